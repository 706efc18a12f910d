#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>

// Links, identity, reply decoding and the form POST of the maker's services. Thread-safe.
class CommUtils
{
public:
    // Opens a page in the default browser; only http and https addresses with a host are
    // opened, anything else is refused (false) and logged. The page opens from the main queue.
    static bool OpenURL(const QString &address);
    // Whether OpenURL would open it: an http or https address with a host.
    static bool isWebAddress(const QUrl &url);

    // The running executable's path.
    static QString GetAppPath();
    // The application's identity for the desktop ("com.tarnwick.Stillcast").
    static QString GetAppIdentify();

    // The JSON text inside a reply body of the maker's services: a body that is JSON already
    // (they answer over TLS) is returned trimmed; a body that is Base64 (standard or URL-safe
    // alphabet) of JSON is decoded. Anything else gives an empty text.
    static QString DecryptString(const QString &text);
    // The JSON object in the text; an empty map when the text is not a JSON object.
    static QVariantMap JsonToDictionary(const QString &jsonText);
    // Both steps on a reply body read as UTF-8.
    static QVariantMap dictionaryFromReplyBody(const QByteArray &body);

    // Called once with the error (empty domain on success) and the reply's body.
    using PostReturn = std::function<void(const PlatformError &error, const QByteArray &body)>;

    // Sends the pairs as an application/x-www-form-urlencoded POST with the extra headers and
    // calls back once on the main thread, never blocking it. Only http and https addresses are
    // sent to; TLS is always verified. The whole request may take kPostTimeout.
    static void POSTWithUrl_withDictrionary_withHeaders_withReturn(
        const QString &url, const QVariantMap &form, const QVariantMap &headers, PostReturn done);
    static void postForm(const QString &url, const QVariantMap &form, const QVariantMap &headers,
        std::chrono::milliseconds timeout, PostReturn done);

    // Long enough for a slow mobile link to carry a small form and its reply; short enough that
    // a dead server does not leave a spinner for minutes.
    static constexpr std::chrono::milliseconds kPostTimeout { 30000 };

    // The error domain of requests that did not complete (connection, timeout, HTTP status).
    static constexpr const char *kNetworkErrorDomain = "CommNetworkErrorDomain";

    // A server address from the settings (DefaultsStore::standard()): the text under key when it
    // is an http or https address with a host, otherwise defaultAddress.
    static QString serverAddressForKey(const QString &key, const QString &defaultAddress);
    // What a service with no address set answers (nothing is sent): domain kNotSetUpErrorDomain,
    // a text a person can act on.
    static constexpr const char *kNotSetUpErrorDomain = "CommServiceNotSetUp";
    static PlatformError notSetUpError();

    // The one CA-file setting of every TLS connection of ours (forms, image host, object storage,
    // FTP): a PEM file whose authorities replace the system's when set (a test's own authority).
    // Peer verification is never turned off.
    static constexpr const char *kCAFileKey = "uploadKit.tls.caFile";
    // The file named by kCAFileKey; an empty text when none is set.
    static QString caFilePath();

    // Sleep ("slep") and shut down ("shut") requests, sent to systemd-logind without waiting
    // for its answer. Another id, or no system bus, gives false and a logged error. Main thread.
    // A handler set with setSystemEventHandler takes logind's place (tests never reach it).
    static bool SendAppleEventToSystemProcess(const QString &eventId);
    static void setSystemEventHandler(std::function<bool(const QString &eventId)> handler);
};
