/*
 * Keeps one menu that is emptied and refilled through the filler and, where the desktop has a
 * tray, an icon that shows it. The constructor, the menu's aboutToShow and a change of the
 * application's language all lead to a refill. The badge text is stored with or without an icon,
 * so toolTip() answers the same either way.
 */
#include "app/DockMenu.h"

#include "foundation/AppSettings.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

const QString kApplicationName = QStringLiteral("Stillcast");

QIcon trayIconImage()
{
    const QImage logo = AppSettings::AppLogo();
    if (!logo.isNull())
        return QIcon(QPixmap::fromImage(logo));
    // a red record dot where no logo is installed
    QPixmap dot(32, 32);
    // A new QPixmap holds undefined pixels, so it is cleared before the dot is drawn: 24 pixels
    // across with a margin of 4 on each side, 32 in all.
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(230, 60, 60));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(4, 4, 24, 24));
    return QIcon(dot);
}

} // namespace

DockMenu::DockMenu(Filler filler, std::function<void()> activated)
    : m_filler(std::move(filler))
    , m_activated(std::move(activated))
    , m_menu(std::make_unique<QMenu>())
{
    connect(m_menu.get(), &QMenu::aboutToShow, this, &DockMenu::rebuild);
    rebuild();
    // A desktop tray may show the exported menu without asking it to be rebuilt first.
    NotificationCenter::defaultCenter().addObserver(
        this, QZLangBinding::kNotificationAppLangDidChange, [this](const Notification &) {
            if (DispatchQueue::isMainThread()) {
                rebuild();
                return;
            }
            // The menu may be gone by the time the main queue gets here, so the QPointer is tested
            // there.
            DispatchQueue::main().async([self = QPointer<DockMenu>(this)] {
                if (self)
                    self->rebuild();
            });
        });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        SystemLog::write(QStringLiteral(
            "[DockMenu] the desktop has no system tray; the tray icon and its menu are absent"));
        return;
    }
    m_trayIcon = std::make_unique<QSystemTrayIcon>(trayIconImage());
    m_trayIcon->setContextMenu(m_menu.get());
    m_trayIcon->setToolTip(toolTip());
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                && m_activated)
                m_activated();
        });
    m_trayIcon->show();
}

DockMenu::~DockMenu()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (m_trayIcon) {
        m_trayIcon->hide();
        // The icon does not own its context menu, so the two are parted before either is
        // destroyed.
        m_trayIcon->setContextMenu(nullptr);
    }
}

void DockMenu::rebuild()
{
    m_menu->clear();
    if (m_filler)
        m_filler(m_menu.get());
}

void DockMenu::setBadgeLabel(const QString &label)
{
    m_badgeLabel = label;
    if (m_trayIcon)
        m_trayIcon->setToolTip(toolTip());
}

QString DockMenu::toolTip() const
{
    // With the label "00:01:05" the result is "Stillcast 00:01:05".
    return m_badgeLabel.isEmpty() ? kApplicationName
                                  : kApplicationName + QStringLiteral(" ") + m_badgeLabel;
}
