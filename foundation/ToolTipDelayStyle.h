#pragma once

#include <QProxyStyle>

// The application's style with one change: a tool tip shows after the delay stored with
// ToolSystem::setSystemDefaultTooltipsShowTimeInterval, read each time a tip is armed, so a new
// value holds from the next hover on. With none stored, the style's own delay. Main thread.
class ToolTipDelayStyle : public QProxyStyle
{
public:
    // Puts the style over the application's current one.
    static void install();

    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr, QStyleHintReturn *returnData = nullptr) const override;
};
