#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"

#include <QPointer>
#include <QString>

class QLabel;
class QPixmap;
class QPropertyAnimation;
class QZColorView;
class QZUploadEntity;
class QZViewSlider;

// The small window that follows one upload: icon and title, a bar and the percent sent, and a
// close button at the top left. It never takes the keyboard and fades out at the end. Lives on
// the main thread except where marked.
class QZUploadWindow : public QZCustomWindow
{
public:
    // A new, hidden window; nullptr without a desktop application.
    static QZUploadWindow *LoadFromNib();

    QZUploadWindow();
    ~QZUploadWindow() override;

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }

    // The entity the close button reports to; not owned.
    void setDelegate(QZUploadEntity *entity) { m_delegate = entity; }
    QZUploadEntity *delegate() const { return m_delegate; }

    void setUploadTitle(const QString &title);
    QString uploadTitle() const;
    void setUploadIcon(const QPixmap &icon);

    // A fraction of 0 to 1; thread-safe (it moves to the main queue).
    void setProgress(double fraction);
    double progress() const;
    QString progressText() const;

    // "50%" for 0.5: the whole percent, truncated; outside 0 to 1, or not a number, the nearer end.
    static QString percentText(double fraction);

    // The close button's action.
    void actionForCloseWindow();
    // Fades out in 0.5 s and closes; the flag is accepted and does the same either way.
    void closeUploadWindowWithAnimation(bool animate);
    // Whether a fade was started and the window has not been shown again since.
    bool isClosing() const { return m_closing; }

    // What tests press.
    QWidget *closeButtonWidget() const;
    QZViewSlider *progressView() const { return mProgressView; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QZColorView *mContentView;
    QLabel *mUploadIcon;
    QLabel *mUploadTitle;
    QZViewSlider *mProgressView;
    QLabel *mProgressLabel;
    QZUploadEntity *m_delegate = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    bool m_closing = false;
};
