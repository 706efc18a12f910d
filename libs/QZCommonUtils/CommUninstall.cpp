/*
 * Writes a log line and then shows one localized message on how to remove the application; where
 * no window can be shown, it stops after the log line.
 */
#include "libs/QZCommonUtils/CommUninstall.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUiSupport.h"

CommUninstall &CommUninstall::shared()
{
    static CommUninstall instance;
    return instance;
}

void CommUninstall::startUninstall()
{
    CommLog::I(QStringLiteral("[CommUninstall::startUninstall] explained removal through the "
                              "package manager"));
    if (!CommUiSupport::canShowWindows("CommUninstall::startUninstall"))
        return;
    CommUiSupport::showMessage(CommUiSupport::text(QStringLiteral("CommUninstallMessage")));
}
