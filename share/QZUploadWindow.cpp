/*
 * Shows the progress of one upload in a small frameless-style panel and takes itself down with a
 * fade. Progress arrives through setProgress from whichever thread the upload runs on and is
 * applied to the bar and the label together on the main thread. A press on the close button goes
 * to the delegate if there is one, and otherwise starts the fade directly. m_closing and m_fade
 * tie the fade to showEvent: closing sets them, and a new show cancels the fade and restores full
 * opacity, so the same window can be used again.
 */
#include "share/QZUploadWindow.h"

#include "foundation/WindowLevels.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZViewSlider.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DispatchQueue.h"
#include "share/QZUploadEntity.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace {

// The close button's place: 14 from the left edge, its top 10 below the top edge.
constexpr int kCloseButtonLeft = 14;
constexpr int kCloseButtonTop = 10;
// The space between the close button's right edge and the icon.
constexpr int kTitleGap = 8;
constexpr QMargins kMargins(20, 10, 20, 14);
// Wide enough for a 40-character title at the system font; the bar fills what is left.
constexpr int kLeastWidth = 300;
constexpr int kBarHeight = 10;
// The fade at the end: long enough to be seen, short enough not to hold the screen.
constexpr std::chrono::milliseconds kFadeDuration(500);

QLabel *greyLabel(QWidget *parent, int grey)
{
    auto *label = new QLabel(parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(grey, grey, grey));
    label->setPalette(palette);
    return label;
}

} // namespace

QZUploadWindow *QZUploadWindow::LoadFromNib()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZUploadWindow;
}

// The labels and the bar take mContentView as their parent, so it has to stay the first of these
// members in the class.
QZUploadWindow::QZUploadWindow()
    : mContentView(new QZColorView(this))
    , mUploadIcon(new QLabel(mContentView))
    , mUploadTitle(greyLabel(mContentView, 170))
    , mProgressView(new QZViewSlider(mContentView))
    , mProgressLabel(greyLabel(mContentView, 170))
{
    // shown beside the user's work, never taking the keyboard from it
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMovableByWindowBackground(true);
    setCornerRadius(12);
    setLevel(kDialogWindowLevel);

    QZWinButton *close = QZWinButton::winCloseButton();
    close->setParent(mContentView);
    close->setAction(this, [this] { actionForCloseWindow(); });
    setCloseButton(close);

    mProgressView->setLineWith(kBarHeight);
    mProgressView->setProgress(0);
    mProgressView->setProgressColor(QColor(61, 208, 238));
    mProgressView->setBackgroundColor(QColor(65, 65, 65));
    mProgressView->setMinimumHeight(kBarHeight);
    mProgressLabel->setText(percentText(0));
    // "100%" fits, so the bar does not move as the number grows
    mProgressLabel->setMinimumWidth(
        mProgressLabel->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    mProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    mContentView->setRadius(12);
    mContentView->setBackgroundColor(QColor(34, 34, 34));

    auto *titleRow = new QHBoxLayout;
    // The close button is placed by hand, outside the layouts, so the title row must leave room
    // for it. The row already starts at the left margin of 20, which is taken off again: for a
    // button 14 wide the indent is 14 + 14 + 8 - 20 = 16, and the icon starts 36 from the window's
    // edge.
    titleRow->setContentsMargins(
        kCloseButtonLeft + close->sizeHint().width() + kTitleGap - kMargins.left(), 0, 0, 0);
    titleRow->setSpacing(6);
    titleRow->addWidget(mUploadIcon);
    titleRow->addWidget(mUploadTitle, 1);
    auto *barRow = new QHBoxLayout;
    barRow->setSpacing(10);
    barRow->addWidget(mProgressView, 1);
    barRow->addWidget(mProgressLabel);
    auto *column = new QVBoxLayout(mContentView);
    column->setContentsMargins(kMargins);
    column->setSpacing(10);
    column->addLayout(titleRow);
    column->addLayout(barRow);
    auto *whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(mContentView);
    QSize size = whole->sizeHint();
    size.setWidth(std::max(size.width(), kLeastWidth));
    // Leaves at least as much room below the close button as above it, even when the rows need
    // less height.
    size.setHeight(std::max(size.height(), kCloseButtonTop * 2 + close->sizeHint().height()));
    resize(size);
    close->resize(close->sizeHint());
    close->move(kCloseButtonLeft, kCloseButtonTop);
    // Keeps the button above the other children of mContentView, so that none of them covers it
    // and takes its clicks.
    close->raise();
}

QZUploadWindow::~QZUploadWindow() = default;

void QZUploadWindow::setUploadTitle(const QString &title)
{
    mUploadTitle->setText(title);
}

QString QZUploadWindow::uploadTitle() const
{
    return mUploadTitle->text();
}

void QZUploadWindow::setUploadIcon(const QPixmap &icon)
{
    mUploadIcon->setPixmap(icon);
}

QString QZUploadWindow::percentText(double fraction)
{
    if (!(fraction > 0)) // NaN too
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    // Truncation keeps "100%" for a finished upload: 0.999 gives "99%".
    return QStringLiteral("%1%").arg(int(std::trunc(fraction * 100)));
}

void QZUploadWindow::setProgress(double fraction)
{
    // The call may wait in the main queue while the window is deleted, so the lambda holds a
    // guarded pointer and does nothing once it is null.
    const QPointer<QZUploadWindow> self(this);
    const auto apply = [self, fraction] {
        if (!self)
            return;
        // The bar needs its own clamp, as percentText limits only the text. The comparison is
        // false for NaN, which therefore becomes 0.
        const double clamped = fraction > 0 ? std::min(fraction, 1.0) : 0.0;
        self->mProgressView->setProgress(clamped);
        self->mProgressLabel->setText(percentText(fraction));
    };
    // On the main thread the change is made at once, so progress() is current on return; from
    // another thread it follows later.
    if (DispatchQueue::isMainThread())
        apply();
    else
        DispatchQueue::main().async(apply);
}

double QZUploadWindow::progress() const
{
    return mProgressView->progress();
}

QString QZUploadWindow::progressText() const
{
    return mProgressLabel->text();
}

void QZUploadWindow::actionForCloseWindow()
{
    // With a delegate the window does not close itself. QZUploadEntity's own
    // actionForUploadWindowClose is empty, so an entity that should react has to override it.
    if (m_delegate)
        m_delegate->actionForUploadWindowClose();
    else
        closeUploadWindowWithAnimation(true);
}

void QZUploadWindow::closeUploadWindowWithAnimation(bool)
{
    // A second call during the fade would start a competing animation on the same property.
    if (m_closing)
        return;
    m_closing = true;
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(int(kFadeDuration.count()));
    fade->setStartValue(windowOpacity());
    fade->setEndValue(0.0);
    m_fade = fade;
    const QPointer<QZUploadWindow> self(this);
    connect(fade, &QPropertyAnimation::finished, this, [self] {
        // a window that fades under a compositor ends invisible; it is closed either way
        if (self && self->m_closing) {
            self->close();
            // Restored after closing, or the next show would begin with an invisible window.
            self->setWindowOpacity(1.0);
        }
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *QZUploadWindow::closeButtonWidget() const
{
    return closeButton();
}

void QZUploadWindow::showEvent(QShowEvent *event)
{
    QZCustomWindow::showEvent(event);
    // Spontaneous show events come from the window system, not from a call to show the window, and
    // must not cancel a running fade.
    if (!event->spontaneous()) {
        // Cleared before the fade is stopped, so that its finished handler cannot close the window
        // that has just been shown.
        m_closing = false;
        if (m_fade)
            m_fade->stop();
        setWindowOpacity(1.0);
    }
}
