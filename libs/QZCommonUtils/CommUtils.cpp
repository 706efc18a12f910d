/*
 * Opens web pages, decodes service replies, posts forms and passes on sleep and shutdown requests.
 * A form goes through postForm, which settles the cases where nothing can be sent and queues the
 * rest to the main thread; there startPost sends it and reports through one callback. Reply bodies
 * are unwrapped by DecryptString and then parsed by JsonToDictionary, where unusable input becomes
 * an empty result rather than an error. isWebAddress is the common gate for addresses to open, to
 * send to or to read from the settings. The system event handler is the only state kept here,
 * behind a lock.
 */
#include "libs/QZCommonUtils/CommUtils.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommNetwork.h"
#include "platform/DefaultsStore.h"
#include "platform/Guarded.h"
#include "platform/LogindPower.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

Guarded<std::function<bool(const QString &)>> g_systemEventHandler;

using CommNetwork::addressForLog;

QByteArray encodeForm(const QVariantMap &form)
{
    // Pairs come out in key order, since the map is sorted. {"a b": "1+1", "c": "x&y"} becomes
    // a%20b=1%2B1&c=x%26y.
    QByteArray body;
    for (auto it = form.cbegin(); it != form.cend(); ++it) {
        if (!body.isEmpty())
            body += '&';
        // toPercentEncoding leaves only unreserved characters, so "+" and "&" survive.
        body += QUrl::toPercentEncoding(it.key()) + '='
            + QUrl::toPercentEncoding(it.value().toString());
    }
    return body;
}

// Runs on the main thread with a checked address and a callable done; postForm sees to both.
void startPost(const QUrl &url, const QVariantMap &form, const QVariantMap &headers,
    std::chrono::milliseconds timeout, const CommUtils::PostReturn &done)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
    // Set after the content type, so an extra header of the same name replaces it.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    CommNetwork::applyTls(request);
    // a form may carry a password or a token: a redirect never takes it to another host
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkReply *reply = CommNetwork::manager()->post(request, encodeForm(form));

    // abort() makes the reply finish with an ordinary cancel error, so this flag, set before the
    // abort, is what tells the finished handler that time ran out.
    auto timedOut = std::make_shared<bool>(false);
    // Covers the whole request, not just silence: a reply still arriving when the time is up is
    // cut off. As a child of the reply, the timer goes with it.
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(timeout);

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, url, timeout, timedOut, done] {
        reply->deleteLater();
        const QByteArray body = reply->readAll();
        if (*timedOut) {
            const PlatformError error = CommNetwork::error(QNetworkReply::TimeoutError,
                QStringLiteral("The server did not answer within %1 s.")
                    .arg(double(timeout.count()) / 1000.0),
                url);
            CommLog::E(QStringLiteral("[CommUtils::POST] %1: %2")
                           .arg(addressForLog(url), error.localizedDescription));
            done(error, QByteArray());
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            PlatformError error = CommNetwork::error(reply->error(), reply->errorString(), url);
            // The status exists only if a server answered: a 404 reply adds statusCode 404, a
            // refused connection adds nothing. The error's body is not passed on.
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (status.isValid())
                error.userInfo.insert(QStringLiteral("statusCode"), status.toInt());
            CommLog::E(QStringLiteral("[CommUtils::POST] %1: %2")
                           .arg(addressForLog(url), error.localizedDescription));
            done(error, QByteArray());
            return;
        }
        done(PlatformError(), body);
    });
}

} // namespace

bool CommUtils::isWebAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool CommUtils::OpenURL(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(url)) {
        CommLog::E(QStringLiteral("[CommUtils::OpenURL] refused \"%1\": only http and https "
                                  "addresses with a host are opened")
                       .arg(addressForLog(url).isEmpty() ? QStringLiteral("(empty)")
                                                         : addressForLog(url)));
        return false;
    }
    // The cast also fails for a console application, which has no desktop to open pages with.
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app) {
        CommLog::E(QStringLiteral("[CommUtils::OpenURL] no desktop session to open %1")
                       .arg(addressForLog(url)));
        return false;
    }
    // Queued, so true means that the request was accepted; a desktop that then fails to open the
    // page shows up in the log alone.
    QMetaObject::invokeMethod(
        app,
        [url] {
            if (!QDesktopServices::openUrl(url))
                CommLog::E(QStringLiteral("[CommUtils::OpenURL] the desktop could not open %1")
                               .arg(addressForLog(url)));
        },
        Qt::QueuedConnection);
    return true;
}

QString CommUtils::GetAppPath()
{
    // applicationFilePath() needs an application object; before or after its life the kernel's
    // link to the executable serves instead.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString CommUtils::GetAppIdentify()
{
    return QStringLiteral("com.tarnwick.Stillcast");
}

QString CommUtils::DecryptString(const QString &text)
{
    // Only the first character is looked at. Whether the text is valid JSON is left to the parser
    // in JsonToDictionary.
    const auto looksLikeJson = [](const QString &candidate) {
        return candidate.startsWith(QLatin1Char('{')) || candidate.startsWith(QLatin1Char('['));
    };
    const QString trimmed = text.trimmed();
    if (looksLikeJson(trimmed))
        return trimmed;
    if (trimmed.isEmpty())
        return QString();
    // Base64 is plain ASCII; anything else is no wrapped reply.
    const QByteArray ascii = trimmed.toUtf8();
    // The two encodings agree only for ASCII: "é" is two bytes in UTF-8 and one in Latin-1.
    if (ascii != trimmed.toLatin1())
        return QString();
    // The alphabets differ in two characters, and the abort option makes the wrong one fail
    // instead of skipping them. "eyJhIjoxfQ==" decodes to {"a":1}.
    for (const auto alphabet : { QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding }) {
        const auto decoded = QByteArray::fromBase64Encoding(
            ascii, alphabet | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            continue;
        const QString json = QString::fromUtf8(*decoded).trimmed();
        if (looksLikeJson(json))
            return json;
    }
    return QString();
}

QVariantMap CommUtils::JsonToDictionary(const QString &jsonText)
{
    const QJsonDocument document = QJsonDocument::fromJson(jsonText.toUtf8());
    // A parse error gives a null document and an array is no object, so both end as an empty map.
    return document.isObject() ? document.object().toVariantMap() : QVariantMap();
}

QVariantMap CommUtils::dictionaryFromReplyBody(const QByteArray &body)
{
    return JsonToDictionary(DecryptString(QString::fromUtf8(body)));
}

void CommUtils::POSTWithUrl_withDictrionary_withHeaders_withReturn(
    const QString &url, const QVariantMap &form, const QVariantMap &headers, PostReturn done)
{
    postForm(url, form, headers, kPostTimeout, std::move(done));
}

void CommUtils::postForm(const QString &url, const QVariantMap &form, const QVariantMap &headers,
    std::chrono::milliseconds timeout, PostReturn done)
{
    // Calling an empty function object would throw, so a missing callback becomes one that does
    // nothing.
    if (!done)
        done = [](const PlatformError &, const QByteArray &) {};
    const QUrl address(url, QUrl::StrictMode);
    QCoreApplication *app = QCoreApplication::instance();
    if (url.trimmed().isEmpty()) {
        // a service with no address set: nothing goes out, the caller hears why
        CommLog::I(QStringLiteral("[CommUtils::POST] no address is set for this service; nothing "
                                  "is sent"));
        const PlatformError error = CommUtils::notSetUpError();
        // No application object means no event loop to deliver a queued call, so the answer is
        // given at once, inside this call.
        if (!app) {
            done(error, QByteArray());
            return;
        }
        QMetaObject::invokeMethod(
            app, [error, done] { done(error, QByteArray()); }, Qt::QueuedConnection);
        return;
    }
    if (!app) {
        CommLog::E(QStringLiteral("[CommUtils::POST] no application object; %1 not sent")
                       .arg(addressForLog(address)));
        done(CommNetwork::error(QNetworkReply::UnknownNetworkError,
                 QStringLiteral("The request could not be sent."), address),
            QByteArray());
        return;
    }
    // Always from the main queue: the caller gets its answer later, never inside this call.
    QMetaObject::invokeMethod(
        app,
        [address, form, headers, timeout, done] {
            // Checked inside the queued call so that a refusal, too, reaches the caller later.
            if (!isWebAddress(address)) {
                const PlatformError error = CommNetwork::error(QNetworkReply::ProtocolUnknownError,
                    QStringLiteral("Only http and https addresses are sent to."), address);
                CommLog::E(
                    QStringLiteral("[CommUtils::POST] refused \"%1\"").arg(addressForLog(address)));
                done(error, QByteArray());
                return;
            }
            startPost(address, form, headers, timeout, done);
        },
        Qt::QueuedConnection);
}

PlatformError CommUtils::notSetUpError()
{
    PlatformError error;
    error.domain = QString::fromLatin1(kNotSetUpErrorDomain);
    error.code = 1;
    error.localizedDescription = CommLang::GetAppLang(QStringLiteral("ServiceNotSetUp"));
    return error;
}

QString CommUtils::caFilePath()
{
    const QCborValue stored = DefaultsStore::standard().value(QString::fromLatin1(kCAFileKey));
    return stored.isString() ? stored.toString() : QString();
}

QString CommUtils::serverAddressForKey(const QString &key, const QString &defaultAddress)
{
    const QCborValue stored = DefaultsStore::standard().value(key);
    // Not set is the normal case and is not logged. A stored value that is no web address, even an
    // empty text, is logged before the default is used.
    if (stored.isUndefined())
        return defaultAddress;
    const QString text = stored.toString();
    if (stored.isString() && isWebAddress(QUrl(text, QUrl::StrictMode)))
        return text;
    CommLog::E(QStringLiteral("[CommUtils::serverAddressForKey] \"%1\" holds no http(s) "
                              "address; %2 is used")
                   .arg(key, defaultAddress));
    return defaultAddress;
}

bool CommUtils::SendAppleEventToSystemProcess(const QString &eventId)
{
    // The handler is copied out so that it does not run under the lock and may itself set another
    // handler.
    std::function<bool(const QString &)> handler = *g_systemEventHandler.lock();
    // Tested before the handler is asked, so a handler sees these two ids and no others.
    if (eventId != QLatin1String("slep") && eventId != QLatin1String("shut")) {
        CommLog::E(QStringLiteral("[CommUtils::SendAppleEventToSystemProcess] unknown request "
                                  "\"%1\"")
                       .arg(eventId));
        return false;
    }
    if (handler)
        return handler(eventId);
    const auto action = eventId == QLatin1String("slep") ? LogindPower::Action::Suspend
                                                         : LogindPower::Action::PowerOff;
    if (LogindPower::request(action) != 0) {
        CommLog::E(QStringLiteral("[CommUtils::SendAppleEventToSystemProcess] no system bus to "
                                  "send \"%1\" on")
                       .arg(eventId));
        return false;
    }
    return true;
}

void CommUtils::setSystemEventHandler(std::function<bool(const QString &)> handler)
{
    *g_systemEventHandler.lock() = std::move(handler);
}
