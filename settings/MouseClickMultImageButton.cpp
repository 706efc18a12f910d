/*
 * Uses the visibility of the background layer both as the selection mark and as the hover and
 * pressed look. Because the two share one layer, the enter and leave handlers check the selection
 * first.
 */
#include "settings/MouseClickMultImageButton.h"

#include <QLabel>

MouseClickMultImageButton::MouseClickMultImageButton(QWidget *parent)
    : QZMultImageButton(parent)
{
    backImageView()->hide();
}

void MouseClickMultImageButton::setSelected(bool selected)
{
    _isSelected = selected;
    backImageView()->setVisible(selected);
}

void MouseClickMultImageButton::buttonToNormalState()
{
    backImageView()->hide();
}

void MouseClickMultImageButton::buttonToHoverState()
{
    buttonToDownState();
}

void MouseClickMultImageButton::buttonToDownState()
{
    backImageView()->show();
}

void MouseClickMultImageButton::enterEvent(QEnterEvent *event)
{
    // Goes straight to QWidget, past the handler of QZMultImageButton, so the chosen swatch keeps
    // its mark.
    if (_isSelected) {
        QWidget::enterEvent(event);
        return;
    }
    QZMultImageButton::enterEvent(event);
}

void MouseClickMultImageButton::leaveEvent(QEvent *event)
{
    if (_isSelected) {
        QWidget::leaveEvent(event);
        return;
    }
    QZMultImageButton::leaveEvent(event);
}
