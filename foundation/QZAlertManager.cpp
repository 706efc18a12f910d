/*
 * Builds the alert windows of the application and hands them to the caller, who owns them and
 * decides when to show them. The plain notices differ only in a small description that one shared
 * builder turns into a view inside a window; the alert shown after a recording has its own view
 * and setup. Texts are bound by their id rather than set once, so the binding can supply them
 * again. A null result means that the view or the window could not be loaded, so callers have to
 * check for it.
 */
#include "foundation/QZAlertManager.h"

#include "foundation/AppSettings.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZRecordCompletionAlertView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZMaskWindow.h"

#include <QPointer>

namespace {

// Shared by the alert that shows this text and by the fallback in messageText(), which recognises
// it by comparison.
const QString kSoundDeviceTextId = QStringLiteral("VirtualAudioDeviceInstallFailedAlert");

// The alerts below fill this by position, so a new or moved field changes what their values mean.
// Fields left out at the end keep their defaults.
struct NoticeAlert
{
    QString titleTextId;
    QString messageTextId;
    QString checkTitleTextId; // empty: no check box
    bool cancelRemoved = false;
    QString titleIcon; // image name; empty: none
    QList<QPair<QString, QString>> values; // placeholders of the message and their texts
};

// The message of a text id; the sound-device alert has a text of its own where the table has
// none (the table answers the id itself for a missing text).
QString messageText(const QString &textId)
{
    const QString text = CommLang::GetAppLang(textId);
    if (textId == kSoundDeviceTextId && (text.isEmpty() || text == textId))
        return QString::fromUtf8("Virtual sound card can\u2019t be detected, fix it now? "
                                 "Otherwise the program cannot run normally.");
    return text;
}

// Until the view is added to the window nothing owns it, so each early return after loading has to
// delete it.
std::unique_ptr<QZSubWindow> makeNoticeAlert(
    const NoticeAlert &kind, QZAlertView::CheckBlock checkBlock)
{
    QZAlertView *view = QZAlertView::LoadFromNib();
    if (!view)
        return nullptr;
    view->setMessageType(0);
    if (!kind.checkTitleTextId.isEmpty()) {
        view->texts()->bind(QStringLiteral("check"), kind.checkTitleTextId,
            [view](const QString &text) { view->setCheckButtonTitle(text); });
    }
    view->setNoticeTypeIcon(QZImage::named(QStringLiteral("infoErro")));
    const QString messageId = kind.messageTextId;
    const auto values = kind.values;
    // The callback ignores the text it is given and asks messageText() instead, so that the
    // sound-device fallback applies. It holds copies of the id and the values because it can run
    // after the description is gone.
    view->texts()->bind(
        QStringLiteral("message"), messageId, [view, messageId, values](const QString &) {
            QString text = messageText(messageId);
            // Replaced in list order: "A of B" with A as 3 and B as 5 gives "3 of 5". A value that
            // contains a later placeholder has that replaced too.
            for (const auto &[placeholder, value] : values)
                text.replace(placeholder, value);
            view->setNoticeMessage(text);
        });
    if (kind.checkTitleTextId.isEmpty())
        view->setNeedCheckButton(false);
    if (kind.cancelRemoved)
        view->setCancelButtonTitle(QString());
    if (checkBlock)
        view->setCheckBlock(std::move(checkBlock));

    auto window = QZSubWindow::LoadFromNib();
    if (!window) {
        delete view;
        return nullptr;
    }
    if (!kind.titleIcon.isEmpty())
        window->setTitleIcon(QZImage::named(kind.titleIcon));
    // The callback needs a plain pointer, since the owning one moves to the caller on return while
    // the window itself stays where it is.
    QZSubWindow *raw = window.get();
    window->texts()->bind(QStringLiteral("title"), kind.titleTextId,
        [raw](const QString &text) { raw->setTitleValue(text); });
    window->addDocumentView(view);
    return window;
}

} // namespace

// The check box asks not to be shown again, so its state is stored inverted: checked saves false
// for showing the alert.
std::unique_ptr<QZSubWindow> QZAlertManager::GetDeleteFileAlertWindow()
{
    return makeNoticeAlert(
        { QStringLiteral("Delete"), QStringLiteral("DeleteTip"), QStringLiteral("DontShowAgain"),
            false, QStringLiteral("deletePopTop") },
        [](bool checked) { AppSettings::SetShowAlertWhenDeleteFileEnable(!checked); });
}

// Only a notice: it has no check box, and the cancel title is emptied.
std::unique_ptr<QZSubWindow> QZAlertManager::GetFileMixingAlertWindow()
{
    return makeNoticeAlert({ QStringLiteral("Delete"), QStringLiteral("DeleteWhileMixing"),
                               QString(), true, QStringLiteral("deletePopTop") },
        nullptr);
}

std::unique_ptr<QZSubWindow> QZAlertManager::GetShareWhileMixingAlertWindow()
{
    return makeNoticeAlert({ QStringLiteral("Share"), QStringLiteral("ShareWhileMixing"),
                               QString(), true, QStringLiteral("uploadPopTop") },
        nullptr);
}

std::unique_ptr<QZSubWindow> QZAlertManager::GetExitAppWhenRecordingAlert()
{
    return makeNoticeAlert(
        { QStringLiteral("CloseActionExitProgram"), QStringLiteral("RecordingWillNotSave"),
            QString(), false, QString() },
        nullptr);
}

std::unique_ptr<QZSubWindow> QZAlertManager::GetSystemSoundDeviceNoFoundAlert()
{
    return makeNoticeAlert(
        { QStringLiteral("DeviceNotDetected"), kSoundDeviceTextId, QString(), false, QString() },
        nullptr);
}

std::unique_ptr<QZSubWindow> QZAlertManager::GetTaskCreateInvalidAlert()
{
    return makeNoticeAlert({ QStringLiteral("InvalidTaskSet"), QStringLiteral("TaskNeedSetRec"),
                               QString(), true, QString() },
        nullptr);
}

// Doesn't use the shared builder, because its view depends on the action type and fills in its own
// content.
std::unique_ptr<QZSubWindow> QZAlertManager::GetRecordCompletionActionAlertWithActionType(
    qint64 type)
{
    QZRecordCompletionAlertView *view
        = QZRecordCompletionAlertView::LoadFromNibWithRecordCompletionActionType(type);
    if (!view)
        return nullptr;
    auto window = QZSubWindow::LoadFromNib();
    if (!window) {
        delete view;
        return nullptr;
    }
    window->setTitleValue(QString());
    // The view is placed in the window before its close button and content are set up; keep this
    // order, since both steps run on a view that already has its window.
    window->addDocumentView(view);
    view->initWindowCloseButton();
    view->initContent();
    return window;
}

// For callers that bring their own text ids. The values replace placeholders in the message only,
// not in the title.
std::unique_ptr<QZSubWindow> QZAlertManager::GetNoticeAlert(const QString &titleTextId,
    const QString &messageTextId, const QList<QPair<QString, QString>> &values)
{
    NoticeAlert kind { titleTextId, messageTextId, QString(), true, QString(), values };
    return makeNoticeAlert(kind, nullptr);
}

QZMaskWindow *QZAlertManager::MaskWindow()
{
    // kept for the process, as offered (the owners make their own masks); never deleted, since
    // a widget must not outlive the application object it was made with
    static QPointer<QZMaskWindow> mask;
    // The guarded pointer turns null if the mask is destroyed elsewhere, so the next call loads a
    // new one instead of returning a dangling pointer. A failed load gives null and is tried again
    // on the next call.
    if (!mask)
        mask = QZMaskWindow::LoadFromNib().release();
    return mask.data();
}
