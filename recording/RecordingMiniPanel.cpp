/*
 * Shows the small control bar of a run, passes its buttons to the target manager and tucks itself
 * into a screen edge when the pointer leaves. Session notifications bring the duration and the
 * state, and a change of state swaps the pause button and starts or stops the blink of the digits.
 * A tuck has two stages: the view slides inside a window that stays the same size, then settle()
 * moves window and view together to their resting place. A generation number drops a settle that a
 * later tuck or exit has overtaken. Frames are worked out in y-up model coordinates and flipped
 * for Qt.
 */
#include "recording/RecordingMiniPanel.h"

#include "QZToolsKit/Tools/ToolScreen.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZImage.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "recording/QZRecordingDurationLabelView.h"
#include "recording/RecordDefines.h"
#include "recording/RecordManager.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

#include <initializer_list>

namespace {

const QString kNotificationRecordMiniPanelRestoreToMainPanel
    = QStringLiteral("notification.recordMiniPanel.restoreToMainPanel");

// The slides in and out of an edge, and the blink's fade: long enough to be followed by eye,
// short enough that the panel answers the pointer at once.
constexpr int kSlideDurationMs = 500;
// Both the timer's interval and the length of a fade, so that one fade ends about when the next
// begins.
constexpr int kBlinkIntervalMs = 500;

// What stays in sight of a tucked panel: 26 points at a side edge while it slides, 20 points at
// every edge once settled, the window then reaching 6 points past the edge.
constexpr double kSideSlideStrip = 26;
constexpr double kEdgeSlideStrip = 20;
constexpr double kSettleOverhang = 6;
// The strip in sight plus the overhang, 20 + 6: the window keeps 26 points of the view, 6 of which
// lie past the edge.
constexpr double kSettledStrip = 26;

constexpr int kButtonSize = 36;
constexpr int kDurationWidth = 110;
// The row of the panel: pause and stop, the duration, screenshot, drawing board and back to the
// main window, 14 points in from the left; the ends add up to the panel's 330 x 70.
constexpr QMargins kRowMargins(14, 0, 6, 0);
// Five gaps between six controls: 14 + 5 x 36 + 110 + 5 x 4 + 6 = 330. A change to one of these
// widths changes the panel's width.
constexpr int kRowSpacing = 4;
constexpr qreal kPanelCornerRadius = 12;

// The desktop's conversion between the model's coordinates and the windows' (Qt's logical
// pixels, top left of the primary monitor's desktop, y down).
ScreenGeometry desktopGeometry()
{
    // Without a main screen from ToolScreen, Qt's primary screen stands in at scale 1.0, or an
    // empty rectangle when there is none either.
    if (const X11ScreenPtr main = ToolScreen::mainScreen())
        return ScreenGeometry(main->pixels, main->scaleFactor);
    const QScreen *primary = QGuiApplication::primaryScreen();
    return ScreenGeometry(primary ? primary->geometry() : QRect(), 1.0);
}

// The settle step of a tuck: the window reaches past the edge and the view keeps a strip in
// sight. The view's origin is in the window's coordinates, y up.
void settle(quint64 direction, const ScreenRect &screen, ScreenRect *window, ScreenPoint *view,
    const ScreenSize &viewSize)
{
    // Each case changes one axis and leaves the other as it came. With a 330-point panel on a
    // screen from 0 to 1920, the right edge gives window x 1920 - 330 + 6 = 1596 and view x 330 -
    // 26 = 304, so the view starts at 1900 and 20 points show. The left edge gives -6 and -304, so
    // the view ends at 20.
    switch (direction) {
    case kPanelIndentDirectionRight:
        window->origin.x = screen.maxX() - window->width() + kSettleOverhang;
        view->x = window->width() - kSettledStrip;
        break;
    case kPanelIndentDirectionLeft:
        window->origin.x = screen.minX() - kSettleOverhang;
        view->x = kSettledStrip - viewSize.width;
        break;
    case kPanelIndentDirectionTop:
        window->origin.y = screen.maxY() - window->height() + kSettleOverhang;
        view->y = viewSize.height - kSettledStrip;
        break;
    case kPanelIndentDirectionBottom:
        window->origin.y = screen.minY() - kSettleOverhang;
        view->y = kSettledStrip - viewSize.height;
        break;
    default:
        break;
    }
}

// The three images share a base name with the endings "Hover" and "Down". An empty base leaves the
// button without images, as for the pause button, whose images follow the state. The parent owns
// the button.
QZHoverButton2 *makeButton(QWidget *parent, const QString &imageBase)
{
    auto *button = new QZHoverButton2(parent);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setCursor(Qt::ArrowCursor);
    if (!imageBase.isEmpty()) {
        button->setImage(QZImage::named(imageBase));
        button->setHoverImage(QZImage::named(imageBase + QStringLiteral("Hover")));
        button->setAlternateImage(QZImage::named(imageBase + QStringLiteral("Down")));
    }
    return button;
}

} // namespace

RecordingMiniPanelView::RecordingMiniPanelView(QWidget *parent)
    : QWidget(parent)
{
    // Moves with no button held then reach the view, which passes them up to the panel, where the
    // cursor is chosen.
    setMouseTracking(true);
}

void RecordingMiniPanelView::paintEvent(QPaintEvent *)
{
    // Without the image nothing is drawn; otherwise it is stretched over the whole view.
    const QPixmap image = QZImage::named(QStringLiteral("minBar"));
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(rect()), image, QRectF(image.rect()));
}

// Works out both stages of a tuck from the two rectangles alone and moves nothing. The sides are
// tested before the bottom and the top, so a panel over a corner tucks into the side.
RecordingMiniPanel::IndentPlan RecordingMiniPanel::planIndent(
    const ScreenRect &frame, const ScreenRect &screen)
{
    IndentPlan plan;
    ScreenRect window = frame;
    const double width = frame.width();
    const double height = frame.height();

    // side tucks pull the window vertically inside the screen
    double dy = 0;
    // Used by the side tucks alone: a panel 10 points above the top gets dy -10, one 10 points
    // below the bottom gets 10.
    if (frame.maxY() > screen.maxY())
        dy = screen.maxY() - frame.maxY();
    else if (screen.minY() > frame.minY())
        dy = screen.minY() - frame.minY();

    // The comparisons are strict, so a panel flush with an edge stays out. With width 330 at x
    // 1700 on a screen ending at 1920, 110 points are outside and the view goes to 330 - 110 - 26
    // = 194; it then starts at 1894, with 26 points in sight.
    if (frame.maxX() > screen.maxX()) {
        const double outside = frame.maxX() - screen.maxX();
        window.origin.y += dy;
        plan.direction = kPanelIndentDirectionRight;
        plan.viewOrigin = { width - outside - kSideSlideStrip, 0 };
    } else if (screen.minX() > frame.minX()) {
        const double outside = screen.minX() - frame.minX();
        window.origin.y += dy;
        plan.direction = kPanelIndentDirectionLeft;
        plan.viewOrigin = { outside - width + kSideSlideStrip, 0 };
    } else if (screen.minY() > frame.minY()) {
        plan.direction = kPanelIndentDirectionBottom;
        // The view sinks until its top is 20 points above the screen's bottom: 30 points outside
        // at height 70 give 30 - 70 + 20 = -20.
        plan.viewOrigin = { 0, screen.minY() - frame.minY() - height + kEdgeSlideStrip };
    } else if (frame.maxY() > screen.maxY()) {
        plan.direction = kPanelIndentDirectionTop;
        plan.viewOrigin = { 0, height - (frame.maxY() - screen.maxY()) - kEdgeSlideStrip };
    } else {
        return plan;
    }
    plan.windowFrame = window;
    // The settled stage starts from the slide's values because settle() overwrites one axis; the
    // other keeps the vertical pull of a side tuck.
    plan.settledWindowFrame = window;
    plan.settledViewOrigin = plan.viewOrigin;
    settle(plan.direction, screen, &plan.settledWindowFrame, &plan.settledViewOrigin,
        { width, height });
    return plan;
}

RecordingMiniPanel *RecordingMiniPanel::LoadFromNib()
{
    return new RecordingMiniPanel;
}

// The buttons take the view as their parent, and members are initialised in the order the class
// declares them, so the view has to be declared ahead of the buttons.
RecordingMiniPanel::RecordingMiniPanel()
    : mMiniPanelView(new RecordingMiniPanelView(this))
    , mBtnPause(makeButton(mMiniPanelView, QString()))
    , mBtnStopRecord(makeButton(mMiniPanelView, QStringLiteral("minStopRecord")))
    , mBtnScreenshot(makeButton(mMiniPanelView, QStringLiteral("minScreenshot")))
    , mBtnPanelMax(makeButton(mMiniPanelView, QStringLiteral("minPanelMax")))
    , m_btnDraw(makeButton(mMiniPanelView, QStringLiteral("minDraw")))
{
    setMovableByWindowBackground(true);
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
    setWindowTitle(QStringLiteral("RecordingMiniPanel"));

    connect(mBtnPause, &QAbstractButton::clicked, this, [this] { actionForPauseOrResumeRecording(); });
    connect(mBtnStopRecord, &QAbstractButton::clicked, this, [this] { actionForStopRecording(); });
    connect(mBtnScreenshot, &QAbstractButton::clicked, this, [this] { actionForScreenshot(); });
    connect(m_btnDraw, &QAbstractButton::clicked, this, [this] { actionForOpenDrawToolbar(); });
    connect(mBtnPanelMax, &QAbstractButton::clicked, this, [this] { actionForRestoreRecordPanel(); });

    // The order matters: initCustom makes the duration label that layoutRow puts in the row, and
    // notifications, which write to that label, are asked for last.
    initCustom();
    layoutRow();
    addNotification();
}

void RecordingMiniPanel::layoutRow()
{
    // the view slides inside the window when the panel tucks into an edge, so the window is not
    // its layout's parent: the view takes its row's size, and the window the view's
    auto *row = new QHBoxLayout(mMiniPanelView);
    row->setContentsMargins(kRowMargins);
    row->setSpacing(kRowSpacing);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    for (QWidget *control : std::initializer_list<QWidget *> {
             mBtnPause, mBtnStopRecord, mDurationLabel, mBtnScreenshot, m_btnDraw, mBtnPanelMax })
        row->addWidget(control, 0, Qt::AlignVCenter);
    // kWidth and kHeight are the least size; a row that needs more makes the view and the window
    // larger instead of being cut off.
    const QSize size = row->minimumSize().expandedTo(QSize(kWidth, kHeight));
    mMiniPanelView->setGeometry(QRect(QPoint(0, 0), size));
    resize(size);
}

RecordingMiniPanel::~RecordingMiniPanel()
{
    removeNotification();
    closePausedAnimationTimer();
}

void RecordingMiniPanel::initCustom()
{
    // setIsPaused would not do here: it goes on to the duration label's opacity effect, and the
    // label is made further down.
    updatePauseButtonStateWithPauseRecordingFlag(false);
    setScreenshotEnable(true);
    setDrawboardEnable(true);

    // the compact digits of the background mode, with no background under them
    mDurationLabel = QZRecordingDurationLabelView::loadForNib(mMiniPanelView);
    mDurationLabel->setBackgroundImage(QPixmap());
    mDurationLabel->setFixedSize(kDurationWidth, QZRecordingDurationLabelView::kDefaultHeight);
    // The blink works through this effect, which the label owns once it is set.
    // startPausedAnimation and pausedAnimation use it without a null check, so it must stay in
    // place as long as the label does.
    auto *opacity = new QGraphicsOpacityEffect(mDurationLabel);
    opacity->setOpacity(1.0);
    mDurationLabel->setGraphicsEffect(opacity);
    mDurationLabel->setDuration(0);

    // looked up once, as the panel is built
    m_btnDraw->setToolTip(CommLang::GetAppLang(QStringLiteral("Edit")));
    mBtnScreenshot->setToolTip(CommLang::GetAppLang(QStringLiteral("Screenshot")));
    mBtnPanelMax->setToolTip(CommLang::GetAppLang(QStringLiteral("ShowMainPanel")));
}

// The button shows what a click will do, not the present state: a paused run gets the
// "minRerecording" images and the "Resume" tip.
void RecordingMiniPanel::updatePauseButtonStateWithPauseRecordingFlag(bool paused)
{
    const QString base = paused ? QStringLiteral("minRerecording") : QStringLiteral("minStop2");
    mBtnPause->setImage(QZImage::named(base));
    mBtnPause->setHoverImage(QZImage::named(base + QStringLiteral("Hover")));
    mBtnPause->setAlternateImage(QZImage::named(base + QStringLiteral("Down")));
    mBtnPause->setToolTip(
        CommLang::GetAppLang(paused ? QStringLiteral("Resume") : QStringLiteral("Pause")));
    mBtnPause->update();
}

// Leaves mCurrentRecordState alone, so the look changes again when a notification brings a state
// other than the remembered one.
void RecordingMiniPanel::setIsPaused(bool paused)
{
    updatePauseButtonStateWithPauseRecordingFlag(paused);
    startPausedAnimation(paused);
}

void RecordingMiniPanel::setScreenshotEnable(bool enable)
{
    // a disabled button keeps its place, drawn at half opacity
    mBtnScreenshot->setEnabled(enable);
}

void RecordingMiniPanel::setDrawboardEnable(bool enable)
{
    m_btnDraw->setEnabled(enable);
}

void RecordingMiniPanel::reset()
{
    mDurationLabel->setDuration(0);
    setIsPaused(false);
    // Comes after setIsPaused, which does not touch it. With 0 remembered, the first notification
    // of the next run with another state sets the button and the blink afresh.
    mCurrentRecordState = 0;
}

void RecordingMiniPanel::addNotification()
{
    NotificationCenter::defaultCenter().addObserver(this, kNotificationRecordUpdateSessionState,
        [this](const Notification &notification) {
            notificationRecordSessionStateDidChange(notification);
        });
}

void RecordingMiniPanel::removeNotification()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void RecordingMiniPanel::notificationRecordSessionStateDidChange(const Notification &notification)
{
    // A notification without a payload says nothing about the run, so duration and state stay as
    // shown.
    if (!notification.object.isValid() || notification.object.isNull())
        return;
    const QVariantMap info = notification.object.toMap();
    QString duration = info.value(kRecordSessionInfoRecordingDurationKey).toString();
    if (!info.contains(kRecordSessionInfoRecordingDurationKey) || duration.isNull()) {
        duration = QStringLiteral("00:00:00");
        CommLog::E(QStringLiteral("(RecordingMiniPanel) getPostInfo duration error : %1").arg(duration));
    }
    const qint64 state = info.value(kRecordSessionInfoStateKey).toLongLong();

    // The panel is changed in a queued main-thread task that carries copies of the values; the
    // guarded pointer covers a panel destroyed before the task runs.
    DispatchQueue::main().async([panel = QPointer<RecordingMiniPanel>(this), state, duration] {
        if (!panel)
            return;
        // The duration changes far more often than the state. Restarting the blink on every
        // notification would put the digits back to full opacity each time, and they would hardly
        // fade.
        if (state != panel->mCurrentRecordState) {
            const bool paused = state == kRecordSessionStatePaused;
            panel->updatePauseButtonStateWithPauseRecordingFlag(paused);
            panel->startPausedAnimation(paused);
            panel->mCurrentRecordState = state;
        }
        panel->mDurationLabel->setFormatDurationString(duration);
    });
}

void RecordingMiniPanel::startPausedAnimation(bool start)
{
    auto *opacity = static_cast<QGraphicsOpacityEffect *>(mDurationLabel->graphicsEffect());
    // The fade is stopped before the opacity is set, or its next step would overwrite the 1.0.
    // Stopping when nothing blinks is harmless.
    if (!start) {
        closePausedAnimationTimer();
        if (m_blink)
            m_blink->stop();
        opacity->setOpacity(1.0);
        _isPausedAnimationing = false;
        return;
    }
    // Nothing starts for a panel that is both hidden and fully transparent; a hidden panel with
    // some opacity still gets its timer.
    if (!isVisible() && !(windowOpacity() > 0))
        return;
    closePausedAnimationTimer();
    if (m_blink)
        m_blink->stop();
    opacity->setOpacity(1.0);
    // The first tick comes one interval later, so the digits stay fully lit for the first half
    // second of a pause.
    mPausedAnimationTimer = new QTimer(this);
    mPausedAnimationTimer->setInterval(kBlinkIntervalMs);
    connect(mPausedAnimationTimer.data(), &QTimer::timeout, this, [this] { pausedAnimation(); });
    mPausedAnimationTimer->start();
    _isPausedAnimationing = true;
}

void RecordingMiniPanel::pausedAnimation()
{
    // lit for one step, then a fade out and a fade in: one blink per second
    auto *opacity = static_cast<QGraphicsOpacityEffect *>(mDurationLabel->graphicsEffect());
    // the fade goes from where the last one was heading, so that a tick a little early never
    // leaves the display half lit
    double from = opacity->opacity();
    // Example: the last fade was heading for 0 and the tick comes while the opacity is still 0.05.
    // From is then 0, so the new fade runs from 0.05 up to 1. Taking 0.05 itself would give an end
    // value of 0.95, and the error would stay in later blinks.
    if (m_blink) {
        from = m_blink->endValue().toDouble();
        m_blink->stop();
    }
    auto *fade = new QPropertyAnimation(opacity, "opacity", this);
    fade->setDuration(kBlinkIntervalMs);
    fade->setStartValue(opacity->opacity());
    fade->setEndValue(1.0 - from);
    m_blink = fade;
    // The animation frees itself when it stops, so m_blink must be a pointer that clears itself;
    // the tests of m_blink rest on that.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// May be called when no timer exists, as startPausedAnimation does before every start and stop.
void RecordingMiniPanel::closePausedAnimationTimer()
{
    if (mPausedAnimationTimer) {
        mPausedAnimationTimer->stop();
        mPausedAnimationTimer->deleteLater();
    }
    mPausedAnimationTimer = nullptr;
}

double RecordingMiniPanel::durationAlpha() const
{
    const auto *opacity = static_cast<QGraphicsOpacityEffect *>(mDurationLabel->graphicsEffect());
    return opacity ? opacity->opacity() : 1.0;
}

// The buttons are children of the view, which may have slid, so each one is mapped to the window
// before the test; their own geometry would be off by the view's offset.
bool RecordingMiniPanel::isMousePointInButtonFrame(const QPoint &point) const
{
    for (const QZHoverButton2 *button :
        { mBtnPause, mBtnStopRecord, mBtnScreenshot, m_btnDraw, mBtnPanelMax }) {
        const QRect frame(button->mapTo(this, QPoint(0, 0)), button->size());
        if (frame.contains(point))
            return true;
    }
    return false;
}

ScreenRect RecordingMiniPanel::modelFrame() const
{
    return desktopGeometry().fromX11(QRectF(geometry()));
}

void RecordingMiniPanel::setModelFrame(const ScreenRect &frame)
{
    const QRect pixels = desktopGeometry().toX11(frame);
    setGeometry(pixels);
}

// Takes the screen that shares the largest area with the panel: with 110 of its 330 points on one
// screen and 220 on the next, at height 70, the areas are 7700 and 15400 and the second wins. On a
// tie the first in the list stays, and without any overlap the result is an empty rectangle.
ScreenRect RecordingMiniPanel::screenFrame() const
{
    const ScreenRect frame = modelFrame();
    ScreenRect best;
    double bestArea = 0;
    for (const X11ScreenPtr &screen : ToolScreen::screens()) {
        const ScreenRect common = screen->frame.intersected(frame);
        const double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen->frame;
        }
    }
    return best;
}

// The old tuck is forgotten at once, but the panel is measured in a queued task, so the plan uses
// the frame as it is when that task runs.
void RecordingMiniPanel::updatePanelFrameForEnterIndentMode()
{
    m_isIndentMode = false;
    m_indentDirection = kPanelIndentDirectionNone;
    DispatchQueue::main().async([panel = QPointer<RecordingMiniPanel>(this)] {
        if (!panel)
            return;
        const ScreenRect screen = panel->screenFrame();
        const IndentPlan plan = planIndent(panel->modelFrame(), screen);
        if (plan.direction == kPanelIndentDirectionNone)
            return;
        panel->m_indentDirection = plan.direction;
        panel->setModelFrame(plan.windowFrame);
        // Raising the number makes any settle still waiting from an earlier tuck drop out.
        const quint64 generation = ++panel->m_indentGeneration;
        // the view's origin from the window's y-up coordinates to Qt's
        const QSize view = panel->mMiniPanelView->size();
        // Qt places the view by its top edge, counted down, so y becomes the window's height minus
        // the view's top. With window and view 70 high, a model y of -20 gives 70 - (-20 + 70) =
        // 20, which is 20 points down.
        panel->slideViewTo(QPoint(qRound(plan.viewOrigin.x),
            qRound(panel->height() - (plan.viewOrigin.y + view.height()))));
        QTimer::singleShot(kSlideDurationMs, panel, [panel, screen, generation] {
            if (!panel || generation != panel->m_indentGeneration)
                return;
            // Window and view are read again, not taken from the plan, because either may have
            // moved during the slide. The screen is the one measured at the start.
            ScreenRect window = panel->modelFrame();
            const QRect viewFrame = panel->mMiniPanelView->geometry();
            ScreenPoint origin { double(viewFrame.x()),
                double(panel->height() - viewFrame.y() - viewFrame.height()) };
            settle(panel->m_indentDirection, screen, &window, &origin,
                { double(viewFrame.width()), double(viewFrame.height()) });
            // The timer and the slide last equally long and may end in either order; a slide still
            // running would pull the view away from its settled place.
            if (panel->m_slide)
                panel->m_slide->stop();
            panel->setModelFrame(window);
            panel->mMiniPanelView->move(qRound(origin.x),
                qRound(panel->height() - (origin.y + viewFrame.height())));
            panel->updateIndentShape();
            // From here on, entering the panel slides it back out, and a leave or a release no
            // longer starts a new tuck.
            panel->m_isIndentMode = true;
        });
    });
}

// Slides back the view alone; the window keeps its 6 points past the edge. That overhang lets
// planIndent find the same edge when the pointer leaves again. Raising the generation drops a
// settle that is still waiting.
void RecordingMiniPanel::exitIndentMode()
{
    m_isIndentMode = false;
    ++m_indentGeneration;
    QPoint target = mMiniPanelView->pos();
    switch (m_indentDirection) {
    case kPanelIndentDirectionRight:
    case kPanelIndentDirectionLeft:
        target.setX(0);
        break;
    case kPanelIndentDirectionTop:
    case kPanelIndentDirectionBottom:
        target.setY(height() - mMiniPanelView->height());
        break;
    default:
        break;
    }
    slideViewTo(target);
}

void RecordingMiniPanel::slideViewTo(const QPoint &position, std::function<void()> finished)
{
    // The new slide starts where the stopped one left the view, so a change of direction midway
    // shows no jump.
    if (m_slide)
        m_slide->stop();
    auto *slide = new QPropertyAnimation(mMiniPanelView, "pos", this);
    slide->setDuration(kSlideDurationMs);
    slide->setEasingCurve(QEasingCurve::InOutQuad);
    slide->setStartValue(mMiniPanelView->pos());
    slide->setEndValue(position);
    // Without a compositor the mask has to follow each step, or the window would be cut to where
    // the view was before.
    connect(slide, &QVariantAnimation::valueChanged, this, [this] { updateIndentShape(); });
    // A slide stopped before its end does not emit finished, so the callback is not run for an
    // interrupted slide.
    if (finished)
        connect(slide, &QAbstractAnimation::finished, this, std::move(finished));
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void RecordingMiniPanel::updateIndentShape()
{
    // without a compositor the window is cut to the view, so that the screen shows where the
    // view has slid away
    if (!isShapedWindow()) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(mMiniPanelView->geometry()), kPanelCornerRadius, kPanelCornerRadius);
    // The part of the view that has slid out of the window is cut away. When nothing is left, a
    // single pixel is used so that setMask does not get an empty region.
    const QRegion shape = QRegion(path.toFillPolygon().toPolygon()) & QRegion(rect());
    setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
}

// The cast holds because setTarget accepts nothing but a RecordManager. The result may be null,
// which the button actions test before each call.
RecordManager *RecordingMiniPanel::target() const
{
    return static_cast<RecordManager *>(m_target.data());
}

void RecordingMiniPanel::setTarget(RecordManager *target)
{
    m_target = target;
}

void RecordingMiniPanel::actionForPauseOrResumeRecording()
{
    if (RecordManager *manager = target())
        manager->actionForPauseOrResumeRecording(mBtnPause);
}

void RecordingMiniPanel::actionForStopRecording()
{
    // on the next turn, so that the button's own click has finished when the panel goes
    DispatchQueue::main().async([target = m_target] {
        // The target is the one copied at the click, so a setTarget made before this turn does not
        // redirect the stop.
        if (target)
            static_cast<RecordManager *>(target.data())->actionForStopRecording(nullptr);
    });
}

void RecordingMiniPanel::actionForScreenshot()
{
    if (RecordManager *manager = target())
        manager->actionForScreenshot(mBtnScreenshot);
}

void RecordingMiniPanel::actionForOpenDrawToolbar()
{
    if (RecordManager *manager = target())
        manager->actionForOpenOrCloseDrawBoard(m_btnDraw);
}

// Goes out as a notification and not through the target, so it works with no manager set.
void RecordingMiniPanel::actionForRestoreRecordPanel()
{
    NotificationCenter::defaultCenter().post(kNotificationRecordMiniPanelRestoreToMainPanel);
}

void RecordingMiniPanel::mousePressEvent(QMouseEvent *event)
{
    // Other buttons do not reach the base class, so they cannot start a drag.
    if (event->button() != Qt::LeftButton) {
        event->accept(); // the right button does nothing
        return;
    }
    setCursor(isMousePointInButtonFrame(event->position().toPoint()) ? Qt::ArrowCursor
                                                                       : Qt::ClosedHandCursor);
    QZCustomWindow::mousePressEvent(event);
}

void RecordingMiniPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QZCustomWindow::mouseReleaseEvent(event);
    setCursor(isMousePointInButtonFrame(event->position().toPoint()) ? Qt::ArrowCursor
                                                                       : Qt::OpenHandCursor);
    // A drag that ends with the panel over an edge tucks it at the release, without waiting for
    // the pointer to leave.
    if (!m_isIndentMode)
        updatePanelFrameForEnterIndentMode();
}

void RecordingMiniPanel::mouseMoveEvent(QMouseEvent *event)
{
    // While the left button is held the closed hand from the press stays.
    if (!(event->buttons() & Qt::LeftButton))
        setCursor(isMousePointInButtonFrame(event->position().toPoint()) ? Qt::ArrowCursor
                                                                           : Qt::OpenHandCursor);
    QZCustomWindow::mouseMoveEvent(event);
}

void RecordingMiniPanel::enterEvent(QEnterEvent *event)
{
    makeKeyAndOrderFront();
    setCursor(Qt::OpenHandCursor);
    // True once a tuck has settled, so entering during the slide does not bring the view back.
    if (m_isIndentMode)
        exitIndentMode();
    QZCustomWindow::enterEvent(event);
}

void RecordingMiniPanel::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    // Also tucks a panel again that enterEvent had slid out, since exitIndentMode cleared the
    // flag.
    if (!m_isIndentMode)
        updatePanelFrameForEnterIndentMode();
    QZCustomWindow::leaveEvent(event);
}

void RecordingMiniPanel::contextMenuEvent(QContextMenuEvent *event)
{
    // Accepted so that the event goes no further and a right click opens no menu from a parent.
    event->accept();
}

void RecordingMiniPanel::hideEvent(QHideEvent *event)
{
    QZCustomWindow::hideEvent(event);
}

void RecordingMiniPanel::showEvent(QShowEvent *event)
{
    QZCustomWindow::showEvent(event);
    updateIndentShape();
}

void RecordingMiniPanel::resizeEvent(QResizeEvent *event)
{
    QZCustomWindow::resizeEvent(event);
    // The mask is cut to the window's rectangle, so a new size needs a new mask.
    updateIndentShape();
}
