#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

// The application's tray icon and its menu, filled anew each time it is shown. The tool tip
// carries the running duration (the badge). Where the desktop has no tray the icon is absent
// and the menu still exists, so that it can be built and its actions run. Main thread.
class DockMenu : public QObject
{
public:
    using Filler = std::function<void(QMenu *menu)>;

    // filler fills the emptied menu; activated runs on a click on the icon.
    DockMenu(Filler filler, std::function<void()> activated);
    ~DockMenu() override;

    QMenu *menu() const { return m_menu.get(); }
    // Empties the menu and fills it again.
    void rebuild();

    bool hasTrayIcon() const { return m_trayIcon != nullptr; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon.get(); }

    // An empty label shows the application's name alone.
    void setBadgeLabel(const QString &label);
    QString badgeLabel() const { return m_badgeLabel; }
    QString toolTip() const;

private:
    Filler m_filler;
    std::function<void()> m_activated;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QString m_badgeLabel;
};
