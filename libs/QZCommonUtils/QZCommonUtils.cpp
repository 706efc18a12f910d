/*
 * Keeps one process-wide application record and dialog parent behind a lock, and passes the
 * record's language on to CommLang. Both setters store the record first and apply its language
 * once the lock is released; the getters read under the same lock. The first init also restores
 * the kept sign-in, after the record and language are in place, and later inits skip that step.
 */
#include "libs/QZCommonUtils/QZCommonUtils.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "platform/Guarded.h"

#include <QPointer>
#include <QWidget>

namespace {

struct UtilsState
{
    std::shared_ptr<CommAppInfo> appInfo = std::make_shared<CommAppInfo>();
    QPointer<QWidget> parentWindow;
    bool initialised = false;
};

Guarded<UtilsState> g_state;

void applyLanguage(const std::shared_ptr<CommAppInfo> &appInfo)
{
    // An empty appLang leaves the current language as it is.
    if (!appInfo->appLang().isEmpty())
        CommLang::setCurrentLangName(appInfo->appLang());
}

} // namespace

void QZCommonUtils::initWithCommAppInfo_parentWindow(
    std::shared_ptr<CommAppInfo> appInfo, QWidget *parentWindow)
{
    if (!appInfo)
        appInfo = std::make_shared<CommAppInfo>();
    bool again = false;
    {
        // The flag is read and set under one lock, so of two racing first calls just one sees
        // false and restores the sign-in.
        auto state = g_state.lock();
        again = state->initialised;
        state->initialised = true;
        state->appInfo = appInfo;
        state->parentWindow = parentWindow;
    }
    if (again)
        CommLog::Ex(QStringLiteral("[QZCommonUtils::initWithCommAppInfo_parentWindow] called "
                                   "again; the new record replaces the old one"));
    applyLanguage(appInfo);
    if (!again)
        CommPassport::restoreKeptSignIn();
}

void QZCommonUtils::setAppInfo(std::shared_ptr<CommAppInfo> appInfo)
{
    if (!appInfo) {
        CommLog::E(QStringLiteral("[QZCommonUtils::setAppInfo] no record; the old one stays"));
        return;
    }
    g_state.lock()->appInfo = appInfo;
    applyLanguage(appInfo);
}

std::shared_ptr<CommAppInfo> QZCommonUtils::appInfo()
{
    return g_state.lock()->appInfo;
}

QWidget *QZCommonUtils::parentWindow()
{
    return g_state.lock()->parentWindow.data();
}
