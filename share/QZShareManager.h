#pragma once

#include <QList>
#include <QString>

#include <memory>

class QZSubWindow;
class QZUploadEntity;

// Builds the windows in which the user describes an upload, and keeps every upload started in
// this run. A builder closes the share window still shown, and the window it answers is built,
// not shown (the file list places and shows it). Main thread only.
class QZShareManager
{
public:
    QZShareManager() = delete;

    using UploaderArray = QList<std::shared_ptr<QZUploadEntity>>;
    static UploaderArray &GetUploadersArray();
    // Whether an upload of this file (the same file on the disk) is running.
    static bool isUploadingFile(const QString &path);

    static void closeVisibleShareWindow();
    // The window built last; nullptr before the first or once it was destroyed.
    static QZSubWindow *currentShareWindow();

    static QZSubWindow *GetYoutubeUploadWindowWithUploadFile(const QString &path);
    static QZSubWindow *GetFTPWindowWithUploadFile(const QString &path);
    static QZSubWindow *GetSnapveilWindowWithUploadFile(const QString &path);
    static QZSubWindow *GetVistaroUploadWindowWithUploadFile(const QString &path);

    // Appends the entity to the list and starts it.
    static void startUploader(const std::shared_ptr<QZUploadEntity> &entity);
};
