/*
 * Styles a QLineEdit through its palette and ties an optional formatter to the field. The colour
 * setters each copy the palette, change their own roles and set it back, so they can be called in
 * any order. The formatter serves as the line edit's validator and belongs to the field.
 */
#include "libs/QZCustomUI/QZTextField.h"

#include "libs/QZCustomUI/QZNumberFormatter.h"

QZTextField::QZTextField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    // Latin input only, as the number and name fields expect
    setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText);
    setBackgroundColor(Qt::transparent);
    setTextColor(Qt::white);
}

void QZTextField::setTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

QColor QZTextField::textColor() const
{
    return palette().color(QPalette::Text);
}

void QZTextField::setBackgroundColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
    setAutoFillBackground(false);
}

void QZTextField::setPlaceholderTextColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::PlaceholderText, color);
    setPalette(p);
}

void QZTextField::setFormatter(QZNumberFormatter *formatter)
{
    // Deletes the old formatter only if it is still this field's child and is really being
    // replaced; setting the same one again must not destroy it.
    if (m_formatter && m_formatter->parent() == this && m_formatter != formatter)
        m_formatter->deleteLater();
    m_formatter = formatter;
    if (formatter)
        formatter->setParent(this);
    setValidator(formatter);
}
