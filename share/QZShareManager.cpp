/*
 * Builds the share window for each service and owns the list of uploads started from them. Each
 * builder closes the visible share window, loads a form, gives it the file and a callback, and
 * wraps it in a new window that becomes the current one. When the user confirms, the callback
 * copies the form's values into an upload record and passes a new entity to startUploader. The
 * current window and the upload list are shared static state, hence the main thread rule.
 */
#include "share/QZShareManager.h"

#include "foundation/AppSettings.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZUploadKit/UploadFTPMeta.h"
#include "share/QZFTPShareView.h"
#include "share/QZFTPUploadEntity.h"
#include "share/QZSnapveilView.h"
#include "share/QZUploadEntity.h"
#include "share/QZVistaroShareView.h"
#include "share/QZVistaroUploadEntity.h"
#include "share/QZYoutubeShareView.h"
#include "share/QZYoutubeUploadEntity.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

// The QPointer turns null by itself when the window is destroyed elsewhere, so callers test it and
// never meet a dangling pointer.
QPointer<QZSubWindow> &currentWindow()
{
    static QPointer<QZSubWindow> window;
    return window;
}

// The same file whatever path names it; a path of no file compares as written.
QString fileIdentity(const QString &path)
{
    // canonicalFilePath resolves symbolic links and ".." parts, so "/a/../b/x.mp4" and "/b/x.mp4"
    // match. It is empty for a file that does not exist, which would make all missing files equal
    // without the fallback.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// Steps 5 to 7 of every builder: the window around the form, its header, kept as current.
QZSubWindow *wrap(QWidget *form, const QString &iconName, const QString &title)
{
    auto window = QZSubWindow::LoadFromNib();
    if (!window)
        return nullptr;
    if (form)
        window->addDocumentView(form);
    if (!iconName.isEmpty())
        window->setTitleIcon(QZImage::named(iconName));
    window->setTitleValue(title);
    // the manager keeps it until the next share window replaces it
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (QZSubWindow *previous = currentWindow().data())
        previous->deleteLater();
    currentWindow() = window.get();
    // Ownership passes to the raw pointer; the next call of wrap deletes the window.
    return window.release();
}

} // namespace

QZShareManager::UploaderArray &QZShareManager::GetUploadersArray()
{
    static UploaderArray uploaders;
    static bool quitHooked = false;
    // A call made before the application object exists leaves the flag false, so a later call can
    // still make the connection, and it is made only once.
    if (!quitHooked && QCoreApplication::instance()) {
        quitHooked = true;
        // the uploads and their windows go while the application can still take windows down
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
            [] { GetUploadersArray().clear(); });
    }
    return uploaders;
}

bool QZShareManager::isUploadingFile(const QString &path)
{
    const QString wanted = fileIdentity(path);
    for (const auto &entity : GetUploadersArray()) {
        // Entries are not removed here when an upload ends, so being in the list is not enough:
        // the entity must also report that it is running.
        if (entity->isUploading() && fileIdentity(entity->uploadFilePath()) == wanted)
            return true;
    }
    return false;
}

void QZShareManager::startUploader(const std::shared_ptr<QZUploadEntity> &entity)
{
    // Appending first gives the entity an owner that outlasts this call; the upload's callbacks
    // hold it only weakly and would otherwise find it gone.
    GetUploadersArray().append(entity);
    entity->startUpload();
}

void QZShareManager::closeVisibleShareWindow()
{
    QZSubWindow *window = currentWindow().data();
    // A hidden window is left alone. A closed one stays current until wrap replaces it.
    if (window && window->isVisible()) {
        window->orderOut();
        window->close();
    }
}

QZSubWindow *QZShareManager::currentShareWindow()
{
    return currentWindow().data();
}

QZSubWindow *QZShareManager::GetYoutubeUploadWindowWithUploadFile(const QString &path)
{
    closeVisibleShareWindow();
    QZYoutubeShareView *form = QZYoutubeShareView::LoadFromNib();
    if (form) {
        form->setUploadFilePath(path);
        // The form stores this callback, so it refers back through a QPointer. The values are read
        // when Upload is pressed, not when the window is built.
        const QPointer<QZYoutubeShareView> view(form);
        form->setUploaderCreateBlock([view](bool create) {
            if (!create || !view)
                return;
            auto meta = std::make_shared<UploadVideoMeta>();
            meta->setMetaFileName(view->uploadFilePath());
            meta->setMetaTitle(view->metaTitle());
            meta->setMetaDescription(view->metaDescription());
            meta->setMetaIsPublic(view->isPublic());
            startUploader(QZYoutubeUploadEntity::initWithUploadVideoMeta(meta));
        });
    }
    return wrap(
        form, QStringLiteral("uploadPopTop"), CommLang::GetAppLang(QStringLiteral("ToYouTube")));
}

QZSubWindow *QZShareManager::GetFTPWindowWithUploadFile(const QString &path)
{
    closeVisibleShareWindow();
    QZFTPShareView *form = QZFTPShareView::LoadFromNib();
    if (form) {
        form->setUploadFilePath(path);
        const QPointer<QZFTPShareView> view(form);
        form->setUploaderCreateBlock([view](bool create) {
            if (!create || !view)
                return;
            // Filled as a plain value and copied into the entity, so later edits in the form
            // cannot change a running upload.
            UploadFTPMeta meta;
            meta.setLocalFilePath(view->uploadFilePath());
            meta.setHostName(view->metaHostName());
            meta.setPortNumber(view->metaPort());
            meta.setUserName(view->metaUserName());
            meta.setPassword(view->metaPassword());
            meta.setRemoteFolderPath(view->metaRemoteDirectory());
            startUploader(QZFTPUploadEntity::initWithUploadMeta(meta));
        });
    }
    return wrap(form, QStringLiteral("ftpPopTop"), CommLang::GetAppLang(QStringLiteral("ToFTP")));
}

QZSubWindow *QZShareManager::GetSnapveilWindowWithUploadFile(const QString &path)
{
    closeVisibleShareWindow();
    QZSnapveilView *form = QZSnapveilView::LoadFromNib();
    if (form) {
        form->setUploadImageFilePath(path);
        const QPointer<QZSnapveilView> view(form);
        form->setUploaderCreateBlock([view, path](bool create) {
            if (!create || !view)
                return;
            auto meta = std::make_shared<UploadImageMeta>();
            meta->setMetaFileName(path);
            meta->setMetaTitle(view->direction());
            // A public image is sent with an empty password, even if one was typed before the
            // choice changed.
            meta->setMetaPassword(view->isPublick() ? QString() : view->password());
            startUploader(QZYoutubeUploadEntity::initWithUploadImageMeta(meta));
        });
    }
    // The empty icon name makes wrap skip setting a title icon.
    return wrap(form, QString(), QStringLiteral("Snapveil"));
}

QZSubWindow *QZShareManager::GetVistaroUploadWindowWithUploadFile(const QString &path)
{
    closeVisibleShareWindow();
    QZVistaroShareView *form = QZVistaroShareView::LoadFromNib();
    if (form) {
        form->setUploadFilePath(path);
        const QPointer<QZVistaroShareView> view(form);
        form->setUploaderCreateBlock([view](bool create) {
            if (!create || !view)
                return;
            // The form assembles the whole record itself here, so this callback copies no single
            // fields.
            startUploader(QZVistaroUploadEntity::initWithVistaroMeta(view->uploadRecord()));
        });
    }
    return wrap(
        form, QStringLiteral("uploadPopTop"), CommLang::GetAppLang(QStringLiteral("ToVistaro")));
}
