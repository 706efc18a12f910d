#pragma once

#include "libs/QZCommonUtils/UploadVideoMeta.h"
#include "platform/PlatformError.h"

#include <QString>

#include <functional>
#include <memory>

// One recording sent to YouTube with the Data API's resumable upload, on a thread of its own.
// The account's OAuth token comes from the installed-application flow: the browser opens the
// authorisation page (CommUtils::OpenURL), the answer comes back to a one-time receiver on
// 127.0.0.1, and the code is exchanged for tokens. The refresh token is kept in the secret store
// and used on the next upload. Every address and the OAuth client are settings, empty by
// default: then nothing is sent and oauthFailed names what is missing. Callbacks come on the
// main thread; exactly one end callback is called.
class CommYouTubeUpload
{
public:
    using ProgressBlock = std::function<void(double fractionSent)>;
    using CompletedBlock = std::function<void(const QString &videoAddress)>;
    using FailedBlock = std::function<void(const PlatformError &error)>;

    static void start(std::shared_ptr<UploadVideoMeta> meta, ProgressBlock progressChanged,
        CompletedBlock completed, FailedBlock failed, FailedBlock oauthFailed);

    // The settings (texts in the defaults store).
    static constexpr const char *kApiServerKey = "commonUtils.youtube.apiServer";
    static constexpr const char *kAuthorizationAddressKey
        = "commonUtils.youtube.authorizationAddress";
    static constexpr const char *kTokenAddressKey = "commonUtils.youtube.tokenAddress";
    static constexpr const char *kClientIdKey = "commonUtils.youtube.clientId";
    static constexpr const char *kClientSecretKey = "commonUtils.youtube.clientSecret";
    // A CA file that TLS peers are verified against instead of the system's (tests).
    static constexpr const char *kCAFileKey = "uploadKit.tls.caFile";
    // The secret store's key of the refresh token.
    static constexpr const char *kRefreshTokenSecret = "youtube.refreshToken";

    static constexpr const char *kErrorDomain = "CommYouTubeUploadErrorDomain";
};
