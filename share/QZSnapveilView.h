#pragma once

#include "share/QZShareView.h"

class QLabel;
class QZCheckHoverButton;
class QZColorView;
class QZHoverButton;
class QZTextField;
class QZTextView;

// The image service's form: a preview of the screenshot, a description and a public check box
// (ticked at first); unticked, it asks for an optional password. The sub-window's own close
// button dismisses it. It tells the person when the service has no address set. Lives on the
// main thread.
class QZSnapveilView : public QZShareView
{
public:
    static QZSnapveilView *LoadFromNib();

    QZSnapveilView();

    // Shows the image in the preview (an unreadable one leaves it empty); the upload uses the
    // path as given.
    void setUploadImageFilePath(const QString &path);
    QString uploadImageFilePath() const { return m_imagePath; }

    bool isPublick() const;
    QString direction() const;
    QString password() const;
    void actionForCheckPublicState();

    QZCheckHoverButton *cbtnPublic() const { return mCbtnPublic; }
    QZTextField *passwordText() const { return mPasswordText; }
    QZColorView *passwordBackView() const { return mPasswordBackView; }
    QZTextView *describtionText() const { return mDescribtionText; }
    QZHoverButton *btnUpload() const { return mBtnUpload; }
    bool hasPreview() const;

protected:
    QString fileToSend() const override { return m_imagePath; }
    QString problemBeforeUpload() const override;

private:
    QLabel *mUploadImageView;
    QZColorView *mUploadImageBackView;
    QZTextView *mDescribtionText;
    QZCheckHoverButton *mCbtnPublic;
    QZColorView *mPasswordBackView;
    QZTextField *mPasswordText;
    QZHoverButton *mBtnUpload;
    QString m_imagePath;
};
