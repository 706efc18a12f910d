#pragma once

#include "libs/QZCustomUI/QZCustomWindow.h"
#include "platform/ScreenGeometry.h"

#include <QPointer>
#include <QTimer>

#include <functional>

class QPropertyAnimation;
class QZHoverButton2;
class QZRecordingDurationLabelView;
class RecordManager;
struct Notification;

// PanelIndentDirection: the screen edge the panel is tucked into.
enum PanelIndentDirection : quint64 {
    kPanelIndentDirectionRight = 0,
    kPanelIndentDirectionLeft = 1,
    kPanelIndentDirectionTop = 2,
    kPanelIndentDirectionBottom = 3,
    kPanelIndentDirectionNone = 4,
};

// The background of the mini panel: draws "minBar" and holds the buttons and the LED display;
// in indent mode it slides inside the panel window.
class RecordingMiniPanelView : public QWidget
{
public:
    explicit RecordingMiniPanelView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The borderless floating panel of a screen recording: the running duration, and pause or
// resume, stop, screenshot, drawing board and back to the main window. It follows the run
// through "notification.record.updateSessionState", blinks the duration while paused, and
// tucks itself into a screen edge it was dropped across, leaving a strip in sight, until the
// pointer comes back. The recording manager owns it, places it and is the target of its
// buttons. Lives on the main thread (the state post is read on the posting queue and applied
// on the main queue).
class RecordingMiniPanel : public QZCustomWindow
{
public:
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 70;

    // The result of the edge tests for a frame F on a screen S, both in the model's coordinates
    // (points, origin at the bottom left, y up); the background view's origin is in the
    // window's coordinates with y up, as the tests compute it.
    struct IndentPlan
    {
        quint64 direction = kPanelIndentDirectionNone;
        ScreenRect windowFrame; // after the slide starts
        ScreenPoint viewOrigin; // where the slide takes the background view
        ScreenRect settledWindowFrame; // after the settle step
        ScreenPoint settledViewOrigin;
    };
    // The edge tests, the slide and the settle step for a background view as large as the
    // window.
    static IndentPlan planIndent(const ScreenRect &frame, const ScreenRect &screen);

    static RecordingMiniPanel *LoadFromNib();

    RecordingMiniPanel();
    ~RecordingMiniPanel() override;

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }

    void initCustom();
    void updatePauseButtonStateWithPauseRecordingFlag(bool paused);
    void setIsPaused(bool paused);
    void setScreenshotEnable(bool enable);
    void setDrawboardEnable(bool enable);
    // Zero duration, not paused, state 0.
    void reset();
    void addNotification();
    void removeNotification();
    // Called on the posting queue.
    void notificationRecordSessionStateDidChange(const Notification &notification);
    void startPausedAnimation(bool start);
    void pausedAnimation();
    void closePausedAnimationTimer();
    bool isPausedAnimationing() const { return _isPausedAnimationing; }
    // The point is in the window's coordinates (Qt's, top left).
    bool isMousePointInButtonFrame(const QPoint &point) const;

    void updatePanelFrameForEnterIndentMode();
    void exitIndentMode();
    bool isIndentMode() const { return m_isIndentMode; }
    quint64 indentDirection() const { return m_indentDirection; }

    // Button actions.
    void actionForPauseOrResumeRecording();
    void actionForStopRecording();
    void actionForScreenshot();
    void actionForOpenDrawToolbar();
    void actionForRestoreRecordPanel();

    RecordManager *target() const;
    void setTarget(RecordManager *target);
    qint64 mCurrentRecordStateValue() const { return mCurrentRecordState; }

    // The window's frame in the model's coordinates; the screen it lies on most (zero when
    // none).
    ScreenRect modelFrame() const;
    void setModelFrame(const ScreenRect &frame);
    ScreenRect screenFrame() const;

    // The opacity of the LED display (the blink).
    double durationAlpha() const;

    RecordingMiniPanelView *miniPanelView() const { return mMiniPanelView; }
    QZHoverButton2 *pauseButton() const { return mBtnPause; }
    QZHoverButton2 *stopButton() const { return mBtnStopRecord; }
    QZHoverButton2 *screenshotButton() const { return mBtnScreenshot; }
    QZHoverButton2 *panelMaxButton() const { return mBtnPanelMax; }
    QZHoverButton2 *mBtnDraw() const { return m_btnDraw; }
    QZRecordingDurationLabelView *durationLabel() const { return mDurationLabel; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutRow();
    void slideViewTo(const QPoint &position, std::function<void()> finished = nullptr);
    void updateIndentShape();

    RecordingMiniPanelView *mMiniPanelView;
    QZHoverButton2 *mBtnPause;
    QZHoverButton2 *mBtnStopRecord;
    QZHoverButton2 *mBtnScreenshot;
    QZHoverButton2 *mBtnPanelMax;
    QZRecordingDurationLabelView *mDurationLabel = nullptr;
    bool _isPausedAnimationing = false;
    QPointer<QTimer> mPausedAnimationTimer;
    bool m_isIndentMode = false;
    QPointer<QObject> m_target; // a RecordManager
    qint64 mCurrentRecordState = 0;
    QZHoverButton2 *m_btnDraw;
    quint64 m_indentDirection = kPanelIndentDirectionNone;
    QPointer<QPropertyAnimation> m_slide;
    QPointer<class QVariantAnimation> m_blink;
    quint64 m_indentGeneration = 0;
};
