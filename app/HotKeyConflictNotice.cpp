#include "app/HotKeyConflictNotice.h"

#include "QZToolsKit/Tools/ToolHotKey.h"
#include "app/QZShowSelectRecordModelGuideView.h"
#include "foundation/QZAlertManager.h"
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QWidget>

namespace {

QSet<QString> &toldShortcuts()
{
    static QSet<QString> told;
    return told;
}

// Names asked about since the last check, and the window to show the alert over.
struct PendingCheck
{
    QStringList names;
    QPointer<QWidget> parent;
    bool queued = false;
};

PendingCheck &pending()
{
    static PendingCheck check;
    return check;
}

// The first-use guide when it is on screen.
QZShowSelectRecordModelGuideView *shownGuide()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // the guide has no meta-object of its own: findChildren would match any widget
        for (QWidget *child : top->findChildren<QWidget *>())
            if (auto *guide = dynamic_cast<QZShowSelectRecordModelGuideView *>(child);
                guide && guide->isVisible())
                return guide;
    }
    return nullptr;
}

void showAlert(const QString &keys, int count, const QPointer<QWidget> &owner)
{
    // Asked for inside the first-use guide's run, the alert would wait beneath the guide and keep
    // the guide's call from returning: its overlay stayed up after its last step. The guide ends
    // first, as its last "Got it" does (as for a start from a hot key), and the alert comes once
    // the guide has gone.
    if (QZShowSelectRecordModelGuideView *guide = shownGuide()) {
        QObject::connect(
            guide, &QObject::destroyed, qApp,
            [keys, count, owner] {
                DispatchQueue::main().async(
                    [keys, count, owner] { showAlert(keys, count, owner); });
            },
            Qt::SingleShotConnection);
        if (QZModalSession::modalWindow() == guide->window())
            QZModalSession::stopModal();
        return;
    }
    QString appName = QZCommonUtils::appInfo()->appLocalizedName();
    if (appName.isEmpty())
        appName = QStringLiteral("Stillcast");
    // one key or a list of them: each has a text that reads right
    const bool several = count > 1;
    const auto alert = QZAlertManager::GetNoticeAlert(
        several ? QStringLiteral("HotkeysTakenTitle") : QStringLiteral("HotkeyTakenTitle"),
        several ? QStringLiteral("HotkeysTakenMessage") : QStringLiteral("HotkeyTakenMessage"),
        { { QStringLiteral("[#Hotkey#]"), keys }, { QStringLiteral("[#AppName#]"), appName } });
    if (alert)
        QZDialogPresenter::runModalAlert(alert.get(), owner.data());
}

void showPending()
{
    PendingCheck &check = pending();
    const QStringList names = check.names;
    const QPointer<QWidget> owner = check.parent;
    check.names.clear();
    check.queued = false;
    QStringList taken;
    for (const QString &name : names) {
        const auto status = ToolHotKey::grabStatusWithUserDefineName(name);
        const auto entity = ToolHotKey::findEntityWithUserDefineName(name);
        if (!status || *status != X11HotKeys::GrabStatus::InUse || !entity)
            continue;
        const QString text = HotKeyConflictNotice::displayText(entity->hotKeyName());
        if (!toldShortcuts().contains(text) && !taken.contains(text))
            taken << text;
    }
    if (taken.isEmpty())
        return;
    for (const QString &text : taken)
        toldShortcuts().insert(text);
    const QString keys = taken.join(QStringLiteral(", "));
    CommLog::E(QStringLiteral("[HotKeyConflictNotice] held by another program: %1").arg(keys));
    showAlert(keys, int(taken.size()), owner);
}

} // namespace

QString HotKeyConflictNotice::displayText(const QString &shortcut)
{
    const quint64 flags = ToolHotKey::getModifiterFlagsValueOfShortcut(shortcut.toLower());
    QStringList parts;
    if (flags & ToolHotKey::kControlFlag)
        parts << QStringLiteral("Ctrl");
    if (flags & ToolHotKey::kOptionFlag)
        parts << QStringLiteral("Alt");
    if (flags & ToolHotKey::kShiftFlag)
        parts << QStringLiteral("Shift");
    if (flags & ToolHotKey::kCommandFlag)
        parts << QStringLiteral("Super");
    QString key = ToolHotKey::getKeyValueOfShortcut(shortcut.trimmed());
    if (key.size() == 1)
        key = key.toUpper();
    else if (!key.isEmpty())
        key[0] = key[0].toUpper();
    parts << key;
    return parts.join(QLatin1Char('+'));
}

void HotKeyConflictNotice::checkSoon(const QStringList &names, QWidget *parent)
{
    PendingCheck &check = pending();
    for (const QString &name : names)
        if (!check.names.contains(name))
            check.names << name;
    if (parent)
        check.parent = parent;
    if (check.queued)
        return;
    check.queued = true;
    // one alert for every registration of the same change
    DispatchQueue::main().async([] { showPending(); });
}

void HotKeyConflictNotice::resetForTesting()
{
    toldShortcuts().clear();
}
