/*
 * Sends one image as a multipart form to the configured image host, and hands videos over to
 * CommYouTubeUpload. An image upload hops to the main queue, where startImageUpload checks address
 * and file, builds the form and posts it through the shared network manager; later work happens in
 * handlers tied to the reply. The upload object itself holds no state, so what the handlers need
 * is copied into them. File, form and reply make an ownership chain that is freed together once
 * the reply has finished.
 */
#include "libs/QZCommonUtils/CommUpload.h"

#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCommonUtils/CommNetwork.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommYouTubeUpload.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

const char *const kImageServerKey = "commonUtils.server.imageUpload";
const char *const kUploadErrorDomain = "CommUploadErrorDomain";

PlatformError uploadError(qint64 code, const QString &description)
{
    PlatformError error;
    error.domain = QString::fromLatin1(kUploadErrorDomain);
    error.code = code;
    error.localizedDescription = description;
    return error;
}

QHttpPart textPart(const QString &name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    return part;
}

// Main thread.
void startImageUpload(const std::shared_ptr<UploadImageMeta> &meta,
    const CommUpload::ProgressBlock &progressChanged,
    const std::function<void(const QVariant &)> &completed, const CommUpload::FailedBlock &failed)
{
    const QUrl address(
        CommUtils::serverAddressForKey(QString::fromLatin1(kImageServerKey), QString()),
        QUrl::StrictMode);
    if (address.isEmpty()) {
        CommLog::I(QStringLiteral("[CommUpload::uploadImage] no image host address is set; "
                                  "nothing is sent"));
        if (failed)
            failed(CommUtils::notSetUpError());
        return;
    }
    // The file has no owner until it is handed to the form below, so the early return has to
    // delete it, after errorString() has been read.
    auto *file = new QFile(meta->metaFileName());
    if (!file->open(QIODevice::ReadOnly)) {
        const PlatformError error = uploadError(1,
            QStringLiteral("The image %1 cannot be read: %2")
                .arg(meta->metaFileName(), file->errorString()));
        delete file;
        CommLog::E(QStringLiteral("[CommUpload::uploadImage] %1").arg(error.localizedDescription));
        if (failed)
            failed(error);
        return;
    }

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(textPart(QStringLiteral("title"), meta->metaTitle()));
    multiPart->append(textPart(QStringLiteral("password"), meta->metaPassword()));
    multiPart->append(
        textPart(QStringLiteral("app_id"), QString::number(QZCommonUtils::appInfo()->appID())));
    QHttpPart filePart;
    const QString fileName = QFileInfo(meta->metaFileName()).fileName();
    filePart.setHeader(QNetworkRequest::ContentTypeHeader,
        QMimeDatabase().mimeTypeForFile(meta->metaFileName()).name());
    // A quote in the name would end the filename value early, so a"b.png is sent as a_b.png.
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
        QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
            .arg(QString(fileName).replace(QLatin1Char('"'), QLatin1Char('_'))));
    // setBodyDevice takes no ownership and the file is read while the form is being sent. Making
    // it a child of the form, and the form a child of the reply, keeps it open that long and lets
    // the reply's deletion free all three.
    filePart.setBodyDevice(file);
    file->setParent(multiPart);
    multiPart->append(filePart);

    QNetworkRequest request(address);
    // the form may carry a viewing password: a redirect never takes it to another host
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(CommUpload::kStallTimeoutMs);
    CommNetwork::applyTls(request);
    QNetworkReply *reply = CommNetwork::manager()->post(request, multiPart);
    multiPart->setParent(reply);

    QObject::connect(
        reply, &QNetworkReply::uploadProgress, reply, [progressChanged](qint64 sent, qint64 total) {
            // total is -1 while the size is unknown, hence the test before dividing; 512 of 2048
            // bytes gives 0.25.
            if (progressChanged)
                progressChanged(total > 0 ? double(sent) / double(total) : 0.0);
        });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, address, completed, failed] {
        // Deletion waits for the event loop, so the reply can still be read below and each return
        // path frees it.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            const PlatformError error
                = CommNetwork::error(reply->error(), reply->errorString(), address);
            CommLog::E(QStringLiteral("[CommUpload::uploadImage] %1: %2")
                           .arg(CommNetwork::addressForLog(address), error.localizedDescription));
            if (failed)
                failed(error);
            return;
        }
        // A body that yields no pairs, an empty JSON object included, is passed on as trimmed
        // text.
        const QByteArray body = reply->readAll();
        const QVariantMap result = CommUtils::dictionaryFromReplyBody(body);
        if (completed)
            completed(
                result.isEmpty() ? QVariant(QString::fromUtf8(body).trimmed()) : QVariant(result));
    });
}

} // namespace

void CommUpload::
    uploadVideoToYouTubeWithVideoMeta_progressChangedBlock_completedBlock_failedBlock_oauthFailedBlock(
        std::shared_ptr<UploadVideoMeta> meta, ProgressBlock progressChanged,
        std::function<void(const QString &)> completed, FailedBlock failed, FailedBlock oauthFailed)
{
    CommYouTubeUpload::start(std::move(meta), std::move(progressChanged), std::move(completed),
        std::move(failed), std::move(oauthFailed));
}

void CommUpload::
    uploadImageToScreenshotWithImageMeta_progressChangedBlock_completedBlock_failedBlock(
        std::shared_ptr<UploadImageMeta> meta, ProgressBlock progressChanged,
        std::function<void(const QVariant &)> completed, FailedBlock failed)
{
    if (!meta) {
        const auto end = [failed] {
            if (failed)
                failed(uploadError(3, QStringLiteral("Nothing to upload.")));
        };
        // If the main queue does not take the call, end runs right here so the caller still gets
        // its answer.
        if (!CommNetwork::onMainQueue(end))
            end();
        return;
    }
    const auto start = [meta, progressChanged, completed, failed] {
        startImageUpload(meta, progressChanged, completed, failed);
    };
    // Unlike above, the refused work is not run in place: startImageUpload belongs on the main
    // thread, so the failure is reported instead.
    if (!CommNetwork::onMainQueue(start) && failed)
        failed(uploadError(4, QStringLiteral("The upload could not start.")));
}
