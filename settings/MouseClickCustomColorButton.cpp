/*
 * Switches a swatch between an icon and a coloured ring, depending on whether the draw view holds
 * a valid colour. The colour is kept only in that view, so without one a colour passed in is not
 * remembered. The three state methods ask clickColor() first: without a colour they swap the
 * icon's pixmap, with one they leave the look to the base class and its background layer.
 */
#include "settings/MouseClickCustomColorButton.h"

#include "settings/MouseClickColorDrawView.h"

#include <QLabel>

namespace {

// The ring keeps clear of the swatch's edge by the button's own padding.
constexpr int kRingInset = 4;

} // namespace

MouseClickCustomColorButton::MouseClickCustomColorButton(QWidget *parent)
    : MouseClickMultImageButton(parent)
{ }

void MouseClickCustomColorButton::setColorDrawView(MouseClickColorDrawView *view)
{
    colorDrawView = view;
    // Placed at once, since no resize need follow the hand-over.
    placeDrawView();
}

MouseClickColorDrawView *MouseClickCustomColorButton::drawView() const
{
    return colorDrawView.data();
}

void MouseClickCustomColorButton::setClickColor(const QColor &color)
{
    if (colorDrawView)
        colorDrawView->setColor(color);
    if (color.isValid()) {
        iconImageView()->hide();
        stateImageView()->show();
    } else {
        iconImageView()->show();
    }
    // Without a colour the state methods leave the background alone, so a mark left from hovering
    // is put right here from the selection.
    backImageView()->setVisible(isSelected());
}

QColor MouseClickCustomColorButton::clickColor() const
{
    return colorDrawView ? colorDrawView->color() : QColor();
}

void MouseClickCustomColorButton::buttonToNormalState()
{
    if (!clickColor().isValid()) {
        iconImageView()->setPixmap(iconImage());
        return;
    }
    MouseClickMultImageButton::buttonToNormalState();
}

void MouseClickCustomColorButton::buttonToHoverState()
{
    if (!clickColor().isValid()) {
        // Without a hover image the normal icon stays, so the swatch does not go blank; the
        // pressed look does the same.
        iconImageView()->setPixmap(iconHoverImage().isNull() ? iconImage() : iconHoverImage());
        return;
    }
    MouseClickMultImageButton::buttonToHoverState();
}

void MouseClickCustomColorButton::buttonToDownState()
{
    if (!clickColor().isValid()) {
        iconImageView()->setPixmap(iconDownImage().isNull() ? iconImage() : iconDownImage());
        return;
    }
    MouseClickMultImageButton::buttonToDownState();
}

void MouseClickCustomColorButton::resizeEvent(QResizeEvent *event)
{
    MouseClickMultImageButton::resizeEvent(event);
    placeDrawView();
}

void MouseClickCustomColorButton::placeDrawView()
{
    // a view of the swatch's own lives in its state layer, square in the layer's middle
    if (!colorDrawView || colorDrawView->parentWidget() != stateImageView())
        return;
    // The view is placed in the state layer's coordinates, hence the parent check above. A layer
    // of 30 by 26 gives a side of 26 - 8 = 18 at (6, 4); one under 8 in either direction gives a
    // side of 0, not a negative one.
    const QRect layer = stateImageView()->rect();
    const int side = std::max(0, std::min(layer.width(), layer.height()) - 2 * kRingInset);
    colorDrawView->setGeometry((layer.width() - side) / 2, (layer.height() - side) / 2, side, side);
}
