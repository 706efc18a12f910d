/*
 * Keeps at most one settings window and builds a new one instead of showing a hidden one again.
 * GetSettingsWindow returns the kept window while it is visible; otherwise it drops it through
 * closeVisibleShareWindow, then puts a new view into a new frame. Ownership stays here until the
 * drop hands the window to deferred deletion.
 */
#include "settings/QZSettingsManager.h"

#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "settings/QZSettingsView.h"

QZSettingsManager &QZSettingsManager::defaultManager()
{
    static QZSettingsManager manager;
    return manager;
}

QZSettingsManager::QZSettingsManager() = default;

QZSettingsManager::~QZSettingsManager()
{
    // the application's windows are gone by the time statics are destroyed
    (void)_settingsWindow.release();
}

QZSubWindow *QZSettingsManager::GetSettingsWindow()
{
    if (_settingsWindow && _settingsWindow->isVisible())
        return _settingsWindow.get();
    closeVisibleShareWindow();
    QZSettingsView *view = QZSettingsView::LoadFromNib();
    std::unique_ptr<QZSubWindow> window = QZSubWindow::LoadFromNib();
    // The view has no parent yet, so it is deleted by hand; the frame goes with its own pointer.
    // Nothing is kept after a failure.
    if (!view || !window) {
        delete view;
        return nullptr;
    }
    // The view must be in the frame first, because initWindowButton looks for the close button
    // through window().
    window->addDocumentView(view);
    view->initWindowButton();
    window->setTitleIcon(QZImage::named(QStringLiteral("setPopTop")));
    window->setTitleValue(CommLang::GetAppLang(QStringLiteral("Settings")));
    _settingsWindow = std::move(window);
    return _settingsWindow.get();
}

QZSettingsView *QZSettingsManager::settingsView() const
{
    return _settingsWindow ? dynamic_cast<QZSettingsView *>(_settingsWindow->documentView())
                           : nullptr;
}

void QZSettingsManager::closeVisibleShareWindow()
{
    if (_settingsWindow && _settingsWindow->isVisible()) {
        // A modal run of another window is left alone. The code 0 tells this ending from OK, which
        // ends the run with 1.
        if (QZModalSession::modalWindow() == _settingsWindow.get())
            QZModalSession::stopModalWithCode(0);
        _settingsWindow->hide();
        _settingsWindow->close();
    }
    // a window whose modal run is still on the stack is deleted once that run has returned
    if (_settingsWindow)
        _settingsWindow.release()->deleteLater();
}
