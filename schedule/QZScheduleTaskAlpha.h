#pragma once

class QWidget;

// The opacity of a control of the task popovers. A colour box is dimmed through its own colour,
// so that the field it holds keeps its own opacity instead of compounding with the box's; any
// other control through an opacity effect. Main thread.
namespace QZScheduleTaskAlpha {

void setAlpha(QWidget *widget, double alpha);
// 1 for a control whose opacity was never set.
double alphaOf(const QWidget *widget);

} // namespace QZScheduleTaskAlpha
