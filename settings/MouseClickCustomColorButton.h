#pragma once

#include "settings/MouseClickMultImageButton.h"

#include <QPointer>

class MouseClickColorDrawView;

// The swatch of the user's own click colour: its icon until a colour is set, then the colour as
// a ring in its draw view. Without a colour it shows only its icon's looks and never marks
// itself on hover. Lives on the main thread.
class MouseClickCustomColorButton : public MouseClickMultImageButton
{
public:
    explicit MouseClickCustomColorButton(QWidget *parent = nullptr);

    // The view that shows the colour; one made in the state layer is kept in its middle. Held
    // weakly.
    void setColorDrawView(MouseClickColorDrawView *view);
    MouseClickColorDrawView *drawView() const;

    // An invalid colour clears the ring and shows the icon again.
    void setClickColor(const QColor &color);
    // Invalid when there is no view or no colour.
    QColor clickColor() const;

    void buttonToNormalState() override;
    void buttonToHoverState() override;
    void buttonToDownState() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeDrawView();

    QPointer<MouseClickColorDrawView> colorDrawView;
};
