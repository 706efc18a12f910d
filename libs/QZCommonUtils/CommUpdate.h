#pragma once

#include "platform/PlatformError.h"

#include <QString>

#include <functional>

// What the update server answered.
struct CommUpdateResult
{
    PlatformError error; // empty domain: the server answered
    bool updateAvailable = false;
    QString latestVersion;
    QString downloadUrl; // an http(s) page; empty when the reply had none usable
    QString releaseNotes;
};

// The update check against the address in setting "commonUtils.server.update" (empty by default:
// then no check is made, and one asked for says so), which answers a JSON object {"version": "1.2.0",
// "url": page, "notes": text}. Main thread.
class CommUpdate
{
public:
    // At launch: logs the outcome; shows a window only when a newer version exists.
    static void checkSilent();
    // From the help menu: always shows the outcome in a window.
    static void check();

    // The check itself, no window: calls back once on the main thread.
    static void fetchLatestVersion(std::function<void(const CommUpdateResult &result)> done);

    // The version number inside an application version text ("v1.2.3 (Build ...)" -> "1.2.3").
    static QString versionNumberInText(const QString &versionText);
};
