#pragma once

#include "foundation/QZMultImageButton.h"

// A click-colour swatch: its background layer marks it as the chosen one, and shows while the
// pointer is over it or presses it; over the chosen swatch the pointer changes nothing. Lives on
// the main thread.
class MouseClickMultImageButton : public QZMultImageButton
{
public:
    explicit MouseClickMultImageButton(QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _isSelected; }

    void buttonToNormalState() override;
    void buttonToHoverState() override;
    void buttonToDownState() override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool _isSelected = false;
};
