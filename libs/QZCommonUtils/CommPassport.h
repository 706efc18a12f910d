#pragma once

#include "platform/PlatformError.h"

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

// The maker's account. Signing in posts {"email", "password"} to "/passport/login" under the
// video web service's address, setting "commonUtils.server.vistaro" (empty by default: nothing is
// sent, the answer says the service is not set up), which answers
// {"state": 1, "data": {"uid", "email", "nickname", "token"}} or {"state": 0, "info"}.
// The account is kept in the secret store (the keyring where one runs, else memory for the run);
// its token is never logged or written to a file in the clear. Signing out forgets it there too.
// Every change of the sign-in posts "CommonPassportNotificationNamePassportDidUpdate" (object
// nil) on the default notification centre. Thread-safe unless marked.
class CommPassport
{
public:
    static bool isLogged();
    static QString email();
    static QString uid();
    static QString userNickName();
    static QString userToken();

    // The account window: sign-in form while signed out, the account and a sign-out button
    // while signed in. Main thread.
    static void displayMessage();
    // The sign-in window, modal over the parent; returns when it closes. Main thread.
    static void showSignInWindow(QWidget *parent);
    // Kept for an avatar picture; this service has none, so it is never called.
    static void setUpdateUserAvatarImageBlock(std::function<void(const QImage &avatar)> block);

    // Signs in without a window; done is called once on the main thread.
    static void signIn(const QString &email, const QString &password,
        std::function<void(const PlatformError &error)> done);
    static void signOut();
    // Signs in with the account kept by an earlier run, if any and if nobody signed in
    // meanwhile; done comes on the main thread. Nothing is asked while the service has no address.
    static void restoreKeptSignIn(std::function<void()> done = nullptr);

    static constexpr const char *kPassportDidUpdateNotification
        = "CommonPassportNotificationNamePassportDidUpdate";
};
