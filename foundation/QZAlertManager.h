#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <memory>

class QZMaskWindow;
class QZSubWindow;

// The ready-made alerts of the application. Each factory answers a new sub-window holding its
// view, not yet shown (nullptr without a desktop application); the owner shows it with
// QZDialogPresenter and acts on the run's code (1 OK, 0 Cancel or close). Texts come from the
// language table and follow later changes of the interface language. Main thread only.
class QZAlertManager
{
public:
    QZAlertManager() = delete;

    // "Delete" with the delete icon; "DeleteTip"; a "DontShowAgain" check box whose every toggle
    // stores the opposite of its new state as the delete-confirmation setting at once.
    static std::unique_ptr<QZSubWindow> GetDeleteFileAlertWindow();
    // "Delete" with the delete icon: "DeleteWhileMixing", OK alone in Cancel's place.
    static std::unique_ptr<QZSubWindow> GetFileMixingAlertWindow();
    // "Share" with the upload icon: "ShareWhileMixing", OK alone in Cancel's place.
    static std::unique_ptr<QZSubWindow> GetShareWhileMixingAlertWindow();
    // "CloseActionExitProgram": "RecordingWillNotSave", OK and Cancel.
    static std::unique_ptr<QZSubWindow> GetExitAppWhenRecordingAlert();
    // "DeviceNotDetected": "VirtualAudioDeviceInstallFailedAlert" (an English text when the
    // table has none), OK and Cancel.
    static std::unique_ptr<QZSubWindow> GetSystemSoundDeviceNoFoundAlert();
    // "InvalidTaskSet": "TaskNeedSetRec", OK alone in Cancel's place.
    static std::unique_ptr<QZSubWindow> GetTaskCreateInvalidAlert();
    // An empty title; the 30-second completion view for the action (RecordCompletionActionType).
    static std::unique_ptr<QZSubWindow> GetRecordCompletionActionAlertWithActionType(qint64 type);
    // The title's text id; the message's, each placeholder ("[#FilePath#]") replaced by its
    // text; OK alone. For what the user should know about and act on outside the application.
    static std::unique_ptr<QZSubWindow> GetNoticeAlert(const QString &titleTextId,
        const QString &messageTextId, const QList<QPair<QString, QString>> &values = {});
    // One shared mask, made on the first call and kept for the process.
    static QZMaskWindow *MaskWindow();
};
