/*
 * Holds the one signed-in account in memory, keeps a copy of it in the secret store and provides
 * the windows for signing in and out. signIn() posts the form; an accepted reply replaces the
 * account in g_state, queues the copy for the store, posts the update notification and then
 * answers done. restoreKeptSignIn() goes the other way, from the store into g_state, and signOut()
 * clears both. Store access runs on one serial queue, outside the lock on g_state.
 * showSignInWindow() and displayMessage() share one form, which itself goes through signIn().
 */
#include "libs/QZCommonUtils/CommPassport.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommVistaroUpload.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "platform/DispatchQueue.h"
#include "platform/Guarded.h"
#include "platform/NotificationCenter.h"
#include "platform/SecretStore.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// The account lives with the video web service: its sign-in is under the service's address.
const char *const kSignInPath = "/passport/login";
// The whole account is one secret under this name; storing, looking up and removing must agree on
// it.
const char *const kAccountSecret = "passport.account";
const char *const kPassportErrorDomain = "CommPassportErrorDomain";

// The token alone decides the state: an account with an empty token counts as signed out, whatever
// the other fields hold.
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

// Each getter below takes the lock for itself, so values from two calls may belong to different
// sign-ins if the account changes in between.
Guarded<PassportState> g_state;

// The keyring waits on the bus; its calls run here, in the order the sign-in changed.
SerialQueue &secretQueue()
{
    static SerialQueue queue(QStringLiteral("queue.passport.secretStore"));
    return queue;
}

QString signInAddress()
{
    // the password goes where the uploads go, over https only
    const QString base = CommVistaroUpload::serviceAddress();
    // An empty base must stay empty: with the path added it would read "/passport/login", and
    // restoreKeptSignIn() could no longer tell that no service is set.
    if (base.isEmpty())
        return QString();
    return base + QLatin1String(kSignInPath);
}

void keepAccount(const Account &account)
{
    // restoreKeptSignIn() reads these four keys back, so a key renamed here must be renamed there
    // too.
    const QByteArray secret = QJsonDocument(QJsonObject {
                                                { QStringLiteral("uid"), account.uid },
                                                { QStringLiteral("email"), account.email },
                                                { QStringLiteral("nickname"), account.nickName },
                                                { QStringLiteral("token"), account.token },
                                            })
                                  .toJson(QJsonDocument::Compact);
    // The task captures the finished bytes, so it stores this account even if g_state has changed
    // by the time it runs.
    secretQueue().async([secret] {
        SecretStore::store(QString::fromLatin1(kAccountSecret), secret,
            QStringLiteral("Stillcast: account sign-in"));
    });
}

// Called only once the lock on g_state is released, so an observer that asks isLogged() does not
// meet a lock held by the poster. The post is made on the thread that changed the sign-in; for a
// restored account that is the secret queue.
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
    // room for a whole usual address: the form would give the fields only their hint
    const int fieldWidth = email->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 32;
    email->setMinimumWidth(fieldWidth);
    password->setMinimumWidth(fieldWidth);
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
    // The accepting button starts the request rather than closing the dialog, so the window stays
    // open to show a refusal.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [=] {
        // Off while the request runs, so a second click cannot start another sign-in; only a
        // failure turns it on again.
        signInButton->setEnabled(false);
        QPointer<QDialog> guard(dialog);
        CommPassport::signIn(email->text(), password->text(),
            [guard, status, signInButton](const PlatformError &error) {
                // The user may close the window before the reply comes. The label and button are
                // children of the dialog, so this one guard covers them as well. Closing does not
                // cancel the request: an accepted reply still signs in.
                if (!guard)
                    return;
                // Success is an error with an empty domain; the code is not tested, since a
                // refusal may carry code 0.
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
    // Calling an empty std::function throws, so a no-op takes its place and the paths below call
    // done without checking.
    if (!done)
        done = [](const PlatformError &) {};
    // Spaces around the e-mail address are dropped, but the password is sent exactly as typed.
    const QVariantMap form {
        { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("password"), password },
        { QStringLiteral("app_id"), QZCommonUtils::appInfo()->appID() },
        { QStringLiteral("app_lang"), QZCommonUtils::appInfo()->get_lang_code() },
    };
    const QString address = signInAddress();
    CommUtils::POSTWithUrl_withDictrionary_withHeaders_withReturn(
        address, form, {}, [done](const PlatformError &error, const QByteArray &body) {
            // A failed request is handed on unchanged; a refusal by the server gets
            // kPassportErrorDomain instead, so the caller can tell the two apart.
            if (!error.domain.isEmpty()) {
                done(error);
                return;
            }
            const QVariantMap reply = CommUtils::dictionaryFromReplyBody(body);
            // A missing "data" gives an empty map and so empty fields, which the token test below
            // turns into a refusal.
            const QVariantMap data = reply.value(QStringLiteral("data")).toMap();
            Account account;
            account.uid = data.value(QStringLiteral("uid")).toString();
            account.email = data.value(QStringLiteral("email")).toString();
            account.nickName = data.value(QStringLiteral("nickname")).toString();
            account.token = data.value(QStringLiteral("token")).toString();
            // Both a nonzero state and a token are required. For example, {"state": 1, "data": {}}
            // leaves the token empty and ends as a refusal with code 0 and the default text,
            // without touching the current account.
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
            // The account is set before the notification and done, so that both find isLogged()
            // true. The lock lasts for this statement only.
            g_state.lock()->account = account;
            keepAccount(account);
            postDidUpdate();
            done(PlatformError());
        });
}

void CommPassport::signOut()
{
    bool wasLogged = false;
    {
        // Reading the old token and clearing the account share one lock, so of two simultaneous
        // calls only one sees the token, removes the secret and posts. The avatar block is left in
        // place.
        auto state = g_state.lock();
        wasLogged = !state->account.token.isEmpty();
        state->account = Account();
    }
    if (wasLogged) {
        // A store queued earlier by signIn() runs before this removal, so it cannot bring the
        // account back.
        secretQueue().async([] { SecretStore::remove(QString::fromLatin1(kAccountSecret)); });
        CommLog::I(QStringLiteral("[CommPassport::signOut] signed out"));
        postDidUpdate();
    }
}

void CommPassport::restoreKeptSignIn(std::function<void()> done)
{
    if (signInAddress().isEmpty()) {
        // no service: no account to restore, and the keyring is not asked
        if (done)
            DispatchQueue::main().async(std::move(done));
        return;
    }
    secretQueue().async([done] {
        // No secret, or one that does not parse as a JSON object, gives an empty token: nothing is
        // restored, yet done is still queued.
        const auto secret = SecretStore::lookup(QString::fromLatin1(kAccountSecret));
        const QJsonObject kept = secret ? QJsonDocument::fromJson(*secret).object() : QJsonObject();
        Account account;
        account.uid = kept.value(QStringLiteral("uid")).toString();
        account.email = kept.value(QStringLiteral("email")).toString();
        account.nickName = kept.value(QStringLiteral("nickname")).toString();
        account.token = kept.value(QStringLiteral("token")).toString();
        bool restored = false;
        if (!account.token.isEmpty()) {
            // The lock covers both the test and the assignment, so no sign-in can slip in between;
            // it ends with this block, before the notification.
            auto state = g_state.lock();
            // a sign-in made meanwhile is newer than the kept one
            if (state->account.token.isEmpty()) {
                state->account = account;
                restored = true;
            }
        }
        if (restored) {
            CommLog::I(QStringLiteral("[CommPassport::restoreKeptSignIn] signed in, user %1")
                           .arg(account.uid));
            postDidUpdate();
        }
        // Queued whether or not an account was restored, and after the notification has been
        // posted.
        if (done)
            DispatchQueue::main().async(done);
    });
}

void CommPassport::showSignInWindow(QWidget *parent)
{
    if (!CommUiSupport::canShowWindows("CommPassport::showSignInWindow"))
        return;
    QDialog *dialog = makeSignInWindow(parent);
    // exec() runs its own event loop, in which the reply to signIn() can arrive. The window has no
    // WA_DeleteOnClose, so it is deleted by hand afterwards.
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
        // open() returns at once and nobody here keeps the pointer, so the window has to delete
        // itself.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        return;
    }
    // An account without a nickname is shown by its e-mail address.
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
    // signOut() is static and the lambda captures nothing, so it does not depend on the box, which
    // closes on the same click.
    QObject::connect(signOutButton, &QPushButton::clicked, [] { signOut(); });
    box->open();
}
