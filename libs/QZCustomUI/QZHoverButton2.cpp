/*
 * Selecting stores a flag and repaints; look() then answers Down before the base class gets to
 * choose.
 */
#include "libs/QZCustomUI/QZHoverButton2.h"

QZHoverButton2::QZHoverButton2(QWidget *parent)
    : QZHoverButton(parent)
{ }

void QZHoverButton2::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

QZHoverButton::Look QZHoverButton2::look() const
{
    return m_selected ? Look::Down : QZHoverButton::look();
}
