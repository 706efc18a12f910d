#include "share/QZUploadEntity.h"

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZImage.h"
#include "share/QZUploadWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Where every progress window stands: near the top right of the main screen.
constexpr int kRightInset = 10;
constexpr int kTopInset = 32;

} // namespace

QZUploadEntity::QZUploadEntity() = default;

QZUploadEntity::~QZUploadEntity()
{
    // the list of uploads lives to the end of the process: past the application, a window can
    // no longer be taken down, and the process's end takes it
    if (mUploadWindow && !QCoreApplication::instance()) {
        (void)mUploadWindow.release();
        return;
    }
    // no fade for a window whose entity is gone
    if (mUploadWindow) {
        mUploadWindow->setDelegate(nullptr);
        mUploadWindow->hide();
    }
}

QZUploadWindow *QZUploadEntity::uploadWindow()
{
    if (!mUploadWindow) {
        mUploadWindow.reset(QZUploadWindow::LoadFromNib());
        if (mUploadWindow)
            mUploadWindow->setDelegate(this);
    }
    return mUploadWindow.get();
}

void QZUploadEntity::openUploadWindow()
{
    QZUploadWindow *window = uploadWindow();
    if (!window)
        return;
    window->setUploadTitle(CommLang::GetAppLang(QStringLiteral("Uploading")));
    window->setUploadIcon(QZImage::named(QStringLiteral("uploadPopTop")));
    window->setProgress(0);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect frame = screen->geometry();
        window->move(
            frame.x() + frame.width() - window->width() - kRightInset, frame.y() + kTopInset);
    }
    window->orderFront();
}

void QZUploadEntity::closeUploadWindowWithAnimation(bool animate)
{
    if (mUploadWindow)
        mUploadWindow->closeUploadWindowWithAnimation(animate);
}
