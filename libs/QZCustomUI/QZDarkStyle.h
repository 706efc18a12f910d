#pragma once

#include <QColor>

// The colours the dark dialogs share: background greys 34 and 51, text grey 170, and the accent
// of hover and pressed states.
namespace QZDarkStyle {

inline QColor grey(int level, qreal alpha = 1.0)
{
    QColor colour(level, level, level);
    colour.setAlphaF(alpha);
    return colour;
}

inline QColor accent(qreal alpha = 1.0)
{
    QColor colour(61, 208, 238);
    colour.setAlphaF(alpha);
    return colour;
}

// Pressed states: the accent at alpha 0.8.
inline QColor accentPressed()
{
    return accent(0.8);
}

} // namespace QZDarkStyle
