/*
 * Asks the update server for its newest version and compares it with the running one. Both public
 * checks go through runCheck, which calls fetchLatestVersion and later gets a CommUpdateResult
 * built by resultFromReply, logs it and passes it to showOutcome. A non-empty error domain marks a
 * failure, so it is tested before updateAvailable is read. The silent check and the asked-for one
 * differ in the alwaysShow flag, which decides whether a failure or "no update" reaches a window.
 */
#include "libs/QZCommonUtils/CommUpdate.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommUiSupport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QVersionNumber>

namespace {

const char *const kUpdateServerKey = "commonUtils.server.update";
const char *const kUpdateErrorDomain = "CommUpdateErrorDomain";

// An update check is never urgent; a shorter wait than a form's keeps a dead server from
// holding the help menu's window open.
constexpr std::chrono::milliseconds kUpdateTimeout { 15000 };

void showOutcome(const CommUpdateResult &result, bool alwaysShow)
{
    if (!CommUiSupport::canShowWindows("CommUpdate"))
        return;
    if (!result.error.domain.isEmpty()) {
        if (!alwaysShow)
            return;
        // The not-set-up error carries a text written for a person and is shown as it is; other
        // failures get a general message, since runCheck has already logged their details.
        if (result.error.domain == QLatin1String(CommUtils::kNotSetUpErrorDomain))
            CommUiSupport::showMessage(result.error.localizedDescription);
        else
            CommUiSupport::showMessage(CommUiSupport::text(QStringLiteral("CommUpdateFailed")));
        return;
    }
    if (!result.updateAvailable) {
        if (alwaysShow)
            CommUiSupport::showMessage(CommUiSupport::text(QStringLiteral("CommUpdateLatest")));
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Information, CommUiSupport::appName(),
        CommUiSupport::text(QStringLiteral("CommUpdateAvailable"),
            { { QStringLiteral("[#version#]"), result.latestVersion } }),
        QMessageBox::NoButton, QZCommonUtils::parentWindow());
    // open() below returns at once, so the box outlives this function and has to delete itself
    // when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(result.releaseNotes);
    QPushButton *download = box->addButton(
        CommUiSupport::text(QStringLiteral("CommUpdateDownload")), QMessageBox::AcceptRole);
    box->addButton(CommLang::GetAppLang(QStringLiteral("Cancel")), QMessageBox::RejectRole);
    download->setEnabled(!result.downloadUrl.isEmpty());
    // Copied because result is a reference to an object that is gone by the time the button is
    // clicked.
    const QString address = result.downloadUrl;
    QObject::connect(download, &QPushButton::clicked, [address] { CommUtils::OpenURL(address); });
    box->open();
}

CommUpdateResult resultFromReply(const PlatformError &error, const QByteArray &body)
{
    CommUpdateResult result;
    if (!error.domain.isEmpty()) {
        result.error = error;
        return result;
    }
    const QVariantMap reply = CommUtils::dictionaryFromReplyBody(body);
    const QString latest = reply.value(QStringLiteral("version")).toString().trimmed();
    const QVersionNumber latestNumber = QVersionNumber::fromString(latest);
    // A text that does not start with a number, such as "" or "v1.3", parses to a null version and
    // counts as a failed check rather than as no update.
    if (latestNumber.isNull()) {
        result.error.domain = QString::fromLatin1(kUpdateErrorDomain);
        result.error.code = 1;
        result.error.localizedDescription
            = QStringLiteral("The update server's reply names no version.");
        return result;
    }
    const QVersionNumber current = QVersionNumber::fromString(
        CommUpdate::versionNumberInText(QZCommonUtils::appInfo()->appVersion()));
    result.latestVersion = latest;
    // Compared number by number, so 1.10.0 is newer than 1.9.2. An own version without digits
    // parses to null, and then a version the server names counts as newer.
    result.updateAvailable = latestNumber > current;
    result.releaseNotes = reply.value(QStringLiteral("notes")).toString();
    const QString page = reply.value(QStringLiteral("url")).toString();
    // The page comes from a server: only a web address is ever offered for opening.
    if (CommUtils::isWebAddress(QUrl(page, QUrl::StrictMode)))
        result.downloadUrl = page;
    return result;
}

// caller is kept as a bare pointer until the reply comes, so it must be a string literal, as both
// checks pass.
void runCheck(const char *caller, bool alwaysShow)
{
    CommUpdate::fetchLatestVersion([caller, alwaysShow](const CommUpdateResult &result) {
        if (result.error.domain == QLatin1String(CommUtils::kNotSetUpErrorDomain))
            CommLog::I(QStringLiteral("[%1] no update address is set; no check is made")
                           .arg(QLatin1String(caller)));
        else if (!result.error.domain.isEmpty())
            CommLog::E(QStringLiteral("[%1] the update check failed: %2")
                           .arg(QLatin1String(caller), result.error.localizedDescription));
        else if (result.updateAvailable)
            CommLog::I(QStringLiteral("[%1] version %2 is available")
                           .arg(QLatin1String(caller), result.latestVersion));
        else
            CommLog::I(
                QStringLiteral("[%1] this is the latest version").arg(QLatin1String(caller)));
        showOutcome(result, alwaysShow);
    });
}

} // namespace

void CommUpdate::checkSilent()
{
    runCheck("CommUpdate::checkSilent", false);
}

void CommUpdate::check()
{
    runCheck("CommUpdate::check", true);
}

void CommUpdate::fetchLatestVersion(std::function<void(const CommUpdateResult &)> done)
{
    const auto info = QZCommonUtils::appInfo();
    const QVariantMap form {
        { QStringLiteral("app_id"), info->appID() },
        { QStringLiteral("app_version"), versionNumberInText(info->appVersion()) },
        { QStringLiteral("app_type"), info->appType() },
        { QStringLiteral("app_lang"), info->get_lang_code() },
        { QStringLiteral("platform"), QStringLiteral("linux") },
    };
    // An unset or unusable setting gives an empty address here, which postForm answers with the
    // not-set-up error instead of sending.
    const QString address = CommUtils::serverAddressForKey(
        QString::fromLatin1(kUpdateServerKey), QString());
    CommUtils::postForm(address, form, {}, kUpdateTimeout,
        [done](const PlatformError &error, const QByteArray &body) {
            if (done)
                done(resultFromReply(error, body));
        });
}

QString CommUpdate::versionNumberInText(const QString &versionText)
{
    // The first match wins: "v2.4 build 17" gives "2.4". Without a digit the result is a null
    // text.
    static const QRegularExpression number(QStringLiteral("\\d+(\\.\\d+)*"));
    return number.match(versionText).captured(0);
}
