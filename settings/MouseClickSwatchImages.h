#pragma once

#include <QColor>
#include <QPixmap>

// The images of the click-colour swatches, drawn in code at the screen's pixel ratio: a dot of
// each fixed colour, the mark behind the chosen swatch, and the icon of the user's own colour.
namespace MouseClickSwatchImages {

QPixmap colorDot(const QColor &color);
QPixmap selectionMark();
// The icon of the user's own colour in its normal, hover and pressed looks.
QPixmap customIcon(const QColor &tint);
// An empty layer of the swatch's size.
QPixmap emptyLayer();

} // namespace MouseClickSwatchImages
