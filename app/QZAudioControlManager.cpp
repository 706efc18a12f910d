/*
 * Keeps at most one volume dialog. A request first disposes of the kept one, then builds and fills
 * the view, puts it into a new window and stores that window last, so a failed build leaves
 * nothing kept.
 */
#include "app/QZAudioControlManager.h"

#include "app/QZAudioControlView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZModalSession.h"

QZAudioControlManager &QZAudioControlManager::defaultManager()
{
    static QZAudioControlManager manager;
    return manager;
}

QZAudioControlManager::QZAudioControlManager() = default;

QZAudioControlManager::~QZAudioControlManager()
{
    // the application's windows are gone by the time statics are destroyed
    (void)_audioControlWindow.release();
}

QZSubWindow *QZAudioControlManager::getAudioControlWindow()
{
    closeVisibleShareWindow();
    QZAudioControlView *view = QZAudioControlView::loadForNib();
    std::unique_ptr<QZSubWindow> window = QZSubWindow::LoadFromNib();
    // Either half may be missing: the view is deleted by hand, the window by its unique_ptr.
    if (!view || !window) {
        delete view;
        return nullptr;
    }
    view->showAudioControlWithSystemSound_showMicrophone(true, true);
    window->addDocumentView(view);
    // Looks the dialog up through the view's window(), so the view must be in it by now.
    view->initWindowCloseButton();
    window->setTitleIcon(QZImage::named(QStringLiteral("audioPopTopIcon")));
    window->setTitleValue(QStringLiteral("Volume"));
    _audioControlWindow = std::move(window);
    return _audioControlWindow.get();
}

void QZAudioControlManager::closeVisibleShareWindow()
{
    if (_audioControlWindow && _audioControlWindow->isVisible()) {
        // Only this dialog's own run is ended; another window's run goes on.
        if (QZModalSession::modalWindow() == _audioControlWindow.get())
            QZModalSession::stopModalWithCode(0);
        _audioControlWindow->hide();
        _audioControlWindow->close();
    }
    // A window whose modal run is still on the stack is deleted later, once that run returned.
    if (_audioControlWindow)
        _audioControlWindow.release()->deleteLater();
}
