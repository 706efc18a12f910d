/*
 * Sends a user's feedback as a form POST and shows the small window where it is written. submit
 * builds the window and passes its text to send, which checks the message, adds facts about the
 * application and the system, posts the form and reads the reply. The outcome returns through one
 * callback carrying a PlatformError, whose empty domain means success. The window closes on
 * success and otherwise stays open with its text, so that the user can try again.
 */
#include "libs/QZCommonUtils/CommFeedback.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommNetwork.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QVBoxLayout>

namespace {

const char *const kFeedbackServerKey = "commonUtils.server.feedback";
const char *const kFeedbackErrorDomain = "CommFeedbackErrorDomain";

// A message longer than this is someone pasting a log; the server would refuse it anyway.
constexpr int kMaxFeedbackCharacters = 10000;

// Code 1 marks an empty message and code 2 a refusal by the server. The domain must not be empty,
// since callers take an empty one as success.
PlatformError feedbackError(qint64 code, const QString &description)
{
    PlatformError error;
    error.domain = QString::fromLatin1(kFeedbackErrorDomain);
    error.code = code;
    error.localizedDescription = description;
    return error;
}

} // namespace

void CommFeedback::send(
    const QString &email, const QString &content, std::function<void(const PlatformError &)> done)
{
    if (!done)
        done = [](const PlatformError &) {};
    // Trimming comes before cutting, so leading blanks do not use up the limit and a message of
    // blanks alone counts as empty. Of 10,050 characters the first 10,000 are sent.
    const QString message = content.trimmed().left(kMaxFeedbackCharacters);
    if (message.isEmpty()) {
        const PlatformError error = feedbackError(1, QStringLiteral("The message is empty."));
        // If the main queue does not take the call, done runs right here, so the caller still gets
        // its answer.
        if (!CommNetwork::onMainQueue([done, error] { done(error); }))
            done(error);
        return;
    }
    const auto info = QZCommonUtils::appInfo();
    const QVariantMap form {
        { QStringLiteral("app_id"), info->appID() },
        { QStringLiteral("app_name"), info->appName() },
        { QStringLiteral("app_version"), info->appVersion() },
        { QStringLiteral("app_type"), info->appType() },
        { QStringLiteral("app_lang"), info->get_lang_code() },
        { QStringLiteral("platform"), QStringLiteral("linux") },
        { QStringLiteral("os_version"), QSysInfo::prettyProductName() },
        { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("content"), message },
    };
    const QString address = CommUtils::serverAddressForKey(
        QString::fromLatin1(kFeedbackServerKey), QString());
    CommUtils::POSTWithUrl_withDictrionary_withHeaders_withReturn(
        address, form, {}, [done](const PlatformError &error, const QByteArray &body) {
            // Errors of the request itself are passed on unchanged, with their own domain and
            // code.
            if (!error.domain.isEmpty()) {
                done(error);
                return;
            }
            // A server that says why it refused answers {"state": 0, "info": text}.
            const QVariantMap reply = CommUtils::dictionaryFromReplyBody(body);
            // A missing "state" would also convert to 0, so its presence is tested first. A reply
            // of {"state": 1}, or one without "state", counts as sent; only a state that is there
            // and reads as 0 is a refusal.
            if (reply.contains(QStringLiteral("state"))
                && reply.value(QStringLiteral("state")).toLongLong() == 0) {
                const PlatformError refusal
                    = feedbackError(2, reply.value(QStringLiteral("info")).toString());
                CommLog::E(QStringLiteral("[CommFeedback::send] refused: %1")
                               .arg(refusal.localizedDescription));
                done(refusal);
                return;
            }
            CommLog::I(QStringLiteral("[CommFeedback::send] sent"));
            done(PlatformError());
        });
}

void CommFeedback::submit()
{
    if (!CommUiSupport::canShowWindows("CommFeedback::submit"))
        return;
    // The window deletes itself when closed, and the widgets below go with it as its children.
    auto *dialog = new QDialog(QZCommonUtils::parentWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(CommLang::GetAppLang(QStringLiteral("Feedback")));
    auto *layout = new QVBoxLayout(dialog);
    auto *email = new QLineEdit(dialog);
    email->setPlaceholderText(CommUiSupport::text(QStringLiteral("CommFeedbackEmail")));
    auto *content = new QPlainTextEdit(dialog);
    content->setPlaceholderText(CommUiSupport::text(QStringLiteral("CommFeedbackMessage")));
    auto *status = new QLabel(dialog);
    status->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *sendButton = buttons->addButton(
        CommUiSupport::text(QStringLiteral("CommFeedbackSend")), QDialogButtonBox::AcceptRole);
    buttons->addButton(
        CommLang::GetAppLang(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    // An empty editor has sent no textChanged yet, so the button has to start disabled by hand.
    sendButton->setEnabled(false);
    layout->addWidget(email);
    layout->addWidget(content);
    layout->addWidget(status);
    layout->addWidget(buttons);

    QObject::connect(content, &QPlainTextEdit::textChanged, sendButton, [content, sendButton] {
        sendButton->setEnabled(!content->toPlainText().trimmed().isEmpty());
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Accepting does not close the dialog by itself; it stays open until the answer arrives.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
        sendButton->setEnabled(false);
        // The user may close the window before the answer arrives. The guard then becomes null,
        // and testing it also covers status and sendButton, which are deleted with the dialog.
        QPointer<QDialog> guard(dialog);
        send(email->text(), content->toPlainText(),
            [guard, status, sendButton](const PlatformError &error) {
                if (!guard)
                    return; // closed while sending; the outcome is in the log
                if (error.domain.isEmpty()) {
                    CommUiSupport::showMessage(
                        CommUiSupport::text(QStringLiteral("CommFeedbackSent")));
                    guard->accept();
                    return;
                }
                // The user sees a general text; a refusal's own wording goes to the log.
                status->setText(CommUiSupport::text(QStringLiteral("CommFeedbackFailed")));
                sendButton->setEnabled(true);
            });
    });
    dialog->resize(420, 300);
    // open() returns at once, unlike exec(), so the rest happens in the handlers connected above.
    dialog->open();
}
