#include "recording/RecordRunWindows.h"

#include <QApplication>
#include <QWidget>

bool RecordRunWindows::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void RecordRunWindows::activateIgnoringOtherApps()
{
    // The application is active when one of its windows has the focus; the main window (or
    // whichever was last active) takes it.
    QWidget *window = QApplication::activeWindow();
    if (!window) {
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate->isVisible() && !(candidate->windowFlags() & Qt::ToolTip)) {
                window = candidate;
                break;
            }
        }
    }
    if (window) {
        window->raise();
        window->activateWindow();
    }
}
