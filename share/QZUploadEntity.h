#pragma once

#include <QString>

#include <memory>

class QZUploadWindow;

// One upload of one file: its record, its client and its progress window. Made by a share
// form's upload callback, kept in the share manager's list and started once. It reports through
// its window, the log and, after a success, the uploaded item's page. Lives on the main thread;
// the clients' callbacks come to it there.
class QZUploadEntity : public std::enable_shared_from_this<QZUploadEntity>
{
public:
    QZUploadEntity();
    virtual ~QZUploadEntity();
    QZUploadEntity(const QZUploadEntity &) = delete;
    QZUploadEntity &operator=(const QZUploadEntity &) = delete;

    // Loaded on the first call and kept; nullptr without a desktop application.
    QZUploadWindow *uploadWindow();
    // The window when it was loaded; never loads it.
    QZUploadWindow *existingUploadWindow() const { return mUploadWindow.get(); }

    virtual void startUpload() { }
    virtual void cancelUpload() { }
    // The progress window's close button.
    virtual void actionForUploadWindowClose() { }
    virtual void openUploadWindow();
    void closeUploadWindowWithAnimation(bool animate);

    // The local file this entity sends.
    virtual QString uploadFilePath() const = 0;
    // Between startUpload and the upload's end.
    bool isUploading() const { return m_uploading; }

protected:
    // The upload ended, however; the file may be sent again.
    void uploadEnded() { m_uploading = false; }
    void uploadBegan() { m_uploading = true; }

private:
    std::unique_ptr<QZUploadWindow> mUploadWindow;
    bool m_uploading = false;
};
