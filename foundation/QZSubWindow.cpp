/*
 * Builds a window from a header of fixed height over a content area and keeps both in step with
 * the hosted view: a resized window lays out its parts again, and a document view that changes its
 * own size makes the window follow. The close button takes one path, which ends the window's own
 * modal run, closes the window and then tells the owner through the close block. Callers can only
 * raise the level through setLevel, while the activation notification goes past that guard to
 * lower the window and bring it back.
 */
#include "foundation/QZSubWindow.h"

#include "foundation/AppSettings.h"
#include "foundation/QZSubWindowContentView.h"
#include "foundation/QZSubWindowHeaderBar.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "libs/QZCustomUI/QZWindowLevelRegistry.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qreal kWindowCornerRadius = 12;
// After the application resigns, the window manager is still busy with the newly active
// window; the dialog is put back above the main window once that has settled.
constexpr int kReorderAboveMainWindowDelayMs = 100;

} // namespace

const QString QZSubWindow::kNotificationApplicationActivateStateDidChange
    = QStringLiteral("notification.application.activateStateDidChange");
const QString QZSubWindow::kApplicationActivateStateKey
    = QStringLiteral("key.application.activateState");

std::unique_ptr<QZSubWindow> QZSubWindow::LoadFromNib()
{
    // Widgets need a QApplication, so an application object of a plainer kind is turned down just
    // like a missing one.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return std::make_unique<QZSubWindow>();
}

QZSubWindow::QZSubWindow()
    : mHeaderBar(new QZSubWindowHeaderBar(this))
    , mContentView(new QZSubWindowContentView(this))
    , m_texts(new QZLangBinding(this))
    , m_normalLevel(QZWindowLevelRegistry::kNormalWindowLevel)
    , m_assignedLevel(m_normalLevel)
{
    setCornerRadius(kWindowCornerRadius);
    setMovableByWindowBackground(true);
    resize(400, QZSubWindowHeaderBar::kHeaderHeight + 200);
    mHeaderBar->setGeometry(0, 0, width(), QZSubWindowHeaderBar::kHeaderHeight);
    mContentView->setGeometry(0, QZSubWindowHeaderBar::kHeaderHeight, width(),
        height() - QZSubWindowHeaderBar::kHeaderHeight);

    QZWinButton *close = mHeaderBar->closeButton();
    close->setAction(this, [this] { actionForCloseWindow(); });
    setCloseButton(close);

    // The notification may be posted on another thread, in which case the work moves to the main
    // queue. The QPointer turns that late call into nothing when the window has gone in the
    // meantime.
    NotificationCenter::defaultCenter().addObserver(this,
        kNotificationApplicationActivateStateDidChange, [this](const Notification &notification) {
            if (DispatchQueue::isMainThread()) {
                notificationApplicationActivateStateDidChange(notification);
                return;
            }
            DispatchQueue::main().async([self = QPointer<QZSubWindow>(this), notification] {
                if (self)
                    self->notificationApplicationActivateStateDidChange(notification);
            });
        });
}

QZSubWindow::~QZSubWindow()
{
    // The observer's handler captures this, so it must not outlive the window.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void QZSubWindow::setHasTitleBar(bool hasTitleBar)
{
    mHeaderBar->setShowEnable(hasTitleBar);
}

void QZSubWindow::setTitleIcon(const QPixmap &icon)
{
    mHeaderBar->titleIcon()->setPixmap(icon);
    mHeaderBar->layoutTitle();
}

QPixmap QZSubWindow::titleIcon() const
{
    return mHeaderBar->titleIcon()->pixmap();
}

void QZSubWindow::setTitleValue(const QString &title)
{
    mHeaderBar->titleLabel()->setText(title);
    // The width of the new text decides where both the icon and the title sit, so the header is
    // laid out after the text is set.
    mHeaderBar->layoutTitle();
    setWindowTitle(title);
}

QString QZSubWindow::titleValue() const
{
    return mHeaderBar->titleLabel()->text();
}

void QZSubWindow::addDocumentView(QWidget *view)
{
    if (!view)
        return;
    const QSize size = view->size();
    const int header = QZSubWindowHeaderBar::kHeaderHeight;
    // A hidden window gets its resize event only when it is shown, so the header and the content
    // area are sized here as well. A view of 500 x 300 gives a window of 500 x 340, the header
    // taking 40.
    setGeometry(QRect(geometry().topLeft(), QSize(size.width(), size.height() + header)));
    mHeaderBar->setGeometry(0, 0, size.width(), header);
    mContentView->setGeometry(0, header, size.width(), size.height());
    view->setParent(mContentView);
    view->setGeometry(QRect(QPoint(0, 0), size));
    // Reparenting hides a widget, so it has to be shown again.
    view->show();
    // The view held before must no longer steer the window's size.
    if (m_documentView && m_documentView != view)
        m_documentView->removeEventFilter(this);
    m_documentView = view;
    view->installEventFilter(this);
}

bool QZSubWindow::eventFilter(QObject *watched, QEvent *event)
{
    // a view laid out by its fonts grows when its texts need more room (another language, a
    // longer device name): the window follows, keeping its top left
    if (watched == m_documentView && event->type() == QEvent::Resize) {
        const QSize size = m_documentView->size();
        const int header = QZSubWindowHeaderBar::kHeaderHeight;
        // Equal sizes need no change. A view growing from 400 x 200 to 400 x 230 makes the window
        // 400 x 270, and resizeEvent then gives the content area its 230.
        if (size != mContentView->size())
            setGeometry(QRect(geometry().topLeft(), QSize(size.width(), size.height() + header)));
    }
    return QZCustomWindow::eventFilter(watched, event);
}

void QZSubWindow::resizeEvent(QResizeEvent *event)
{
    const int header = QZSubWindowHeaderBar::kHeaderHeight;
    mHeaderBar->setGeometry(0, 0, width(), header);
    // Clamped, because a window lower than the header would give a negative height.
    mContentView->setGeometry(0, header, width(), std::max(0, height() - header));
    QZCustomWindow::resizeEvent(event);
}

void QZSubWindow::actionForCloseWindow()
{
    // only this window's own run: closing another window must not answer a dialog it never saw
    const bool wasModal = QZModalSession::modalWindow() == this;
    // The question above is asked before the run is stopped, as the answer may differ afterwards.
    if (wasModal)
        QZModalSession::stopModalWithCode(0);
    close();
    // Comes last because the block may destroy this window; no member is touched after it.
    closeWithModel_returnCode(wasModal, 0);
}

void QZSubWindow::closeWithModel_returnCode(bool wasModal, int returnCode)
{
    if (!m_closeBlock)
        return;
    // the block may replace itself or drop the window's owner
    const CloseBlock block = m_closeBlock;
    block(wasModal, returnCode);
}

void QZSubWindow::setLevel(qint64 level)
{
    // Once 201 has been assigned, a call with 100 ends here and 201 stays in force.
    if (level < m_assignedLevel)
        return;
    // The normal level gets this far only while nothing higher was assigned, and then
    // m_assignedLevel already equals it.
    if (level != m_normalLevel)
        m_assignedLevel = level;
    QZCustomWindow::setLevel(level);
}

void QZSubWindow::notificationApplicationActivateStateDidChange(const Notification &notification)
{
    // A notification without the key reads as 0 and so counts as resigning.
    const qint64 state = notification.userInfo.value(kApplicationActivateStateKey).toLongLong();
    if (!QZModalSession::hasModalWindow() || !isVisible())
        return;
    if (state != 0) {
        // The base class's setter is used here and below, because this class's own would refuse
        // the drop to the normal level.
        QZCustomWindow::setLevel(m_assignedLevel);
        return;
    }
    QZCustomWindow::setLevel(m_normalLevel);
    // With this as its context the timer is cancelled when the window is destroyed. Visibility is
    // asked again because the window may have been closed during the wait.
    QTimer::singleShot(kReorderAboveMainWindowDelayMs, this, [this] {
        QWidget *mainWindow = AppSettings::AppMainWindow();
        if (mainWindow && mainWindow != this && isVisible())
            orderWindowAbove(mainWindow);
    });
}
