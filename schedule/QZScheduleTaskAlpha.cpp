/*
 * Keeps a widget's opacity twice: as a dynamic property that alphaOf reads back, and in what is
 * drawn, through the colour of a QZColorView or the graphics effect of another widget.
 */
#include "schedule/QZScheduleTaskAlpha.h"

#include "libs/QZCustomUI/QZColorView.h"

#include <QGraphicsOpacityEffect>
#include <QVariant>
#include <QWidget>

namespace {

const char *const kAlphaProperty = "stillcastAlpha";

} // namespace

void QZScheduleTaskAlpha::setAlpha(QWidget *widget, double alpha)
{
    widget->setProperty(kAlphaProperty, alpha);
    if (auto *box = dynamic_cast<QZColorView *>(widget)) {
        QColor colour = box->backgroundColor();
        colour.setAlphaF(float(alpha));
        box->setBackgroundColor(colour);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    // Full opacity needs no effect, so one left from an earlier dimming is removed; Qt deletes it
    // as it is replaced.
    if (alpha >= 1.0) {
        if (effect)
            widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

double QZScheduleTaskAlpha::alphaOf(const QWidget *widget)
{
    const QVariant alpha = widget->property(kAlphaProperty);
    return alpha.isValid() ? alpha.toDouble() : 1.0;
}
