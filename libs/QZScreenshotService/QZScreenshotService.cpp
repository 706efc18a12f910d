/*
 * Runs one region selection at a time. A start posts the will-start notification and opens the
 * window; the window or cancel() then ends it through one of the two finish methods, which close
 * first and tell the delegate last. m_window doubles as the running flag, so a finish that comes
 * when it is null does nothing.
 */
#include "libs/QZScreenshotService/QZScreenshotService.h"

#include "libs/QZScreenshotService/QZRegionSelectionWindow.h"
#include "platform/NotificationCenter.h"

#include <QTimer>

ScreenshotServiceManager &ScreenshotServiceManager::defaultManager()
{
    static ScreenshotServiceManager manager;
    return manager;
}

void ScreenshotServiceManager::startScreenshotWithServiceID(int serviceId)
{
    if (m_window)
        return;
    m_serviceId = serviceId;
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceWillStartName);
    m_window = new QZRegionSelectionWindow(this);
    m_window->begin();
}

bool ScreenshotServiceManager::isRunning() const
{
    return !m_window.isNull();
}

void ScreenshotServiceManager::cancel()
{
    if (m_window)
        finishWithCancel();
}

QZRegionSelectionWindow *ScreenshotServiceManager::selectionWindow() const
{
    return m_window.data();
}

void ScreenshotServiceManager::close()
{
    if (QZRegionSelectionWindow *window = m_window.data()) {
        // Cleared before hiding, so whatever hiding sets off finds no selection to end again;
        // deletion waits because the window itself may be the caller.
        m_window.clear();
        window->releaseKeyboard();
        window->hide();
        window->deleteLater();
    }
    NotificationCenter::defaultCenter().post(kNotificationScreenshotServiceDidCloseName);
}

void ScreenshotServiceManager::finishWithRegion(const ScreenRect &region, const X11ScreenPtr &screen)
{
    if (!m_window)
        return;
    close();
    if (m_delegate)
        m_delegate->ScreenshotService_didChangeSelectedRegion_onScreen(this, region, screen);
}

void ScreenshotServiceManager::finishWithCancel()
{
    if (!m_window)
        return;
    close();
    if (m_delegate)
        m_delegate->ScreenshotServiceDidCancelSelectedRegion(this);
}
