#include "foundation/ToolTipDelayStyle.h"

#include "QZToolsKit/Tools/ToolSystem.h"

#include <QApplication>

void ToolTipDelayStyle::install()
{
    if (dynamic_cast<ToolTipDelayStyle *>(QApplication::style()))
        return;
    // a style of the same kind as the one in use, so that nothing else changes
    QApplication::setStyle(new ToolTipDelayStyle(QApplication::style()->name()));
}

int ToolTipDelayStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        if (const auto delayMs = ToolSystem::systemDefaultTooltipsShowTimeInterval())
            return *delayMs;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
