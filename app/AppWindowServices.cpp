/*
 * Passes the recording control's alerts on to the main window and its badge text on to the tray
 * icon. Construction puts the object into both default-presenter slots and destruction takes it
 * out; in between, each call goes straight through on the caller's thread and is dropped when its
 * target is null.
 */
#include "app/AppWindowServices.h"

#include "app/DockMenu.h"
#include "app/MainWindow.h"

AppWindowServices::AppWindowServices(MainWindow *window, DockMenu *dockMenu)
    : m_window(window)
    , m_dockMenu(dockMenu)
{
    CompletionAlertPresenter::setDefaultPresenter(this);
    DocktileBadgePresenter::setDefaultPresenter(this);
}

// A slot is emptied only while it still holds this object, so a presenter registered later stays
// in place.
AppWindowServices::~AppWindowServices()
{
    if (CompletionAlertPresenter::defaultPresenter() == this)
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
    if (DocktileBadgePresenter::defaultPresenter() == this)
        DocktileBadgePresenter::setDefaultPresenter(nullptr);
}

void AppWindowServices::showCompletionAlert(const QString &)
{
    if (m_window)
        m_window->actionForShowRecordCompletionAlert();
}

void AppWindowServices::showRecordFailedAlert(const QString &filePath)
{
    if (m_window)
        m_window->actionForShowRecordFailedAlert(filePath);
}

void AppWindowServices::showSoundSourceLostAlert()
{
    if (m_window)
        m_window->actionForShowSoundSourceLostAlert();
}

void AppWindowServices::showRecordFailureAlert(const RecordFailureReport &report)
{
    if (m_window)
        m_window->actionForShowRecordFailureAlert(report);
}

void AppWindowServices::setDocktileBadgeLabel(const QString &label)
{
    if (m_dockMenu)
        m_dockMenu->setBadgeLabel(label);
}
