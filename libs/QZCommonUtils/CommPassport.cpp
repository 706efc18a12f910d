#include "libs/QZCommonUtils/CommPassport.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/Guarded.h"
#include "platform/NotificationCenter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

const char *const kPassportServerKey = "commonUtils.server.passport";
const char *const kPassportErrorDomain = "CommPassportErrorDomain";

struct Account
{
    QString uid;
    QString email;
    QString nickName;
    QString token;
};

struct PassportState
{
    Account account;
    std::function<void(const QImage &)> avatarBlock;
};

Guarded<PassportState> g_state;

void postDidUpdate()
{
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CommPassport::kPassportDidUpdateNotification));
}

// Builds the sign-in window; it signs in itself and accepts once signed in.
QDialog *makeSignInWindow(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(CommLang::GetAppLang(QStringLiteral("Login")));
    auto *form = new QFormLayout(dialog);
    auto *email = new QLineEdit(dialog);
    auto *password = new QLineEdit(dialog);
    password->setEchoMode(QLineEdit::Password);
    auto *status = new QLabel(dialog);
    status->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *signInButton = buttons->addButton(
        CommLang::GetAppLang(QStringLiteral("Login")), QDialogButtonBox::AcceptRole);
    buttons->addButton(
        CommLang::GetAppLang(QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    form->addRow(CommUiSupport::text(QStringLiteral("CommPassportEmail")), email);
    form->addRow(CommLang::GetAppLang(QStringLiteral("Password")), password);
    form->addRow(status);
    form->addRow(buttons);

    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
        signInButton->setEnabled(false);
        QPointer<QDialog> guard(dialog);
        CommPassport::signIn(email->text(), password->text(),
            [guard, status, signInButton](const PlatformError &error) {
                if (!guard)
                    return;
                if (error.domain.isEmpty()) {
                    guard->accept();
                    return;
                }
                status->setText(CommUiSupport::text(QStringLiteral("CommPassportFailed"),
                    { { QStringLiteral("[#reason#]"), error.localizedDescription } }));
                signInButton->setEnabled(true);
            });
    });
    return dialog;
}

} // namespace

bool CommPassport::isLogged()
{
    return !g_state.lock()->account.token.isEmpty();
}

QString CommPassport::email()
{
    return g_state.lock()->account.email;
}

QString CommPassport::uid()
{
    return g_state.lock()->account.uid;
}

QString CommPassport::userNickName()
{
    return g_state.lock()->account.nickName;
}

QString CommPassport::userToken()
{
    return g_state.lock()->account.token;
}

void CommPassport::setUpdateUserAvatarImageBlock(std::function<void(const QImage &)> block)
{
    g_state.lock()->avatarBlock = std::move(block);
}

void CommPassport::signIn(
    const QString &email, const QString &password, std::function<void(const PlatformError &)> done)
{
    if (!done)
        done = [](const PlatformError &) {};
    const QVariantMap form {
        { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("password"), password },
        { QStringLiteral("app_id"), QZCommonUtils::appInfo()->appID() },
        { QStringLiteral("app_lang"), QZCommonUtils::appInfo()->get_lang_code() },
    };
    const QString address = CommUtils::serverAddressForKey(
        QString::fromLatin1(kPassportServerKey), QString());
    CommUtils::POSTWithUrl_withDictrionary_withHeaders_withReturn(
        address, form, {}, [done](const PlatformError &error, const QByteArray &body) {
            if (!error.domain.isEmpty()) {
                done(error);
                return;
            }
            const QVariantMap reply = CommUtils::dictionaryFromReplyBody(body);
            const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
            Account account;
            account.uid = data.value(QStringLiteral("uid")).toString();
            account.email = data.value(QStringLiteral("email")).toString();
            account.nickName = data.value(QStringLiteral("nickname")).toString();
            account.token = data.value(QStringLiteral("token")).toString();
            if (reply.value(QStringLiteral("state")).toLongLong() == 0 || account.token.isEmpty()) {
                PlatformError refusal;
                refusal.domain = QString::fromLatin1(kPassportErrorDomain);
                refusal.code = data.value(QStringLiteral("error_code")).toLongLong();
                refusal.localizedDescription = reply.value(QStringLiteral("info")).toString();
                if (refusal.localizedDescription.isEmpty())
                    refusal.localizedDescription = QStringLiteral("The account server refused.");
                CommLog::E(QStringLiteral("[CommPassport::signIn] refused: %1")
                               .arg(refusal.localizedDescription));
                done(refusal);
                return;
            }
            // The e-mail address and token stay out of the log.
            CommLog::I(
                QStringLiteral("[CommPassport::signIn] signed in, user %1").arg(account.uid));
            g_state.lock()->account = account;
            postDidUpdate();
            done(PlatformError());
        });
}

void CommPassport::signOut()
{
    bool wasLogged = false;
    {
        auto state = g_state.lock();
        wasLogged = !state->account.token.isEmpty();
        state->account = Account();
    }
    if (wasLogged) {
        CommLog::I(QStringLiteral("[CommPassport::signOut] signed out"));
        postDidUpdate();
    }
}

void CommPassport::showSignInWindow(QWidget *parent)
{
    if (!CommUiSupport::canShowWindows("CommPassport::showSignInWindow"))
        return;
    QDialog *dialog = makeSignInWindow(parent);
    dialog->exec();
    delete dialog;
}

void CommPassport::displayMessage()
{
    if (!CommUiSupport::canShowWindows("CommPassport::displayMessage"))
        return;
    QWidget *parent = QZCommonUtils::parentWindow();
    if (!isLogged()) {
        QDialog *dialog = makeSignInWindow(parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return;
    }
    const QString name = userNickName().isEmpty() ? email() : userNickName();
    auto *box
        = new QMessageBox(QMessageBox::Information, CommLang::GetAppLang(QStringLiteral("Account")),
            CommUiSupport::text(
                QStringLiteral("CommPassportSignedInAs"), { { QStringLiteral("[#name#]"), name } }),
            QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *signOutButton = box->addButton(
        CommUiSupport::text(QStringLiteral("CommPassportSignOut")), QMessageBox::DestructiveRole);
    box->addButton(CommLang::GetAppLang(QStringLiteral("OK")), QMessageBox::AcceptRole);
    QObject::connect(signOutButton, &QPushButton::clicked, [] { signOut(); });
    box->open();
}
