#pragma once

#include "platform/ScreenGeometry.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVariantAnimation;
class QZCountDownRing;

// The countdown before a run: a small transparent window over the area to be recorded (or the
// main screen) that spins its background once in three seconds while the digit counts 3, 2, 1,
// then closes and calls the handler. It keeps itself alive while it counts. Main thread.
class QZCountDownWindow : public QWidget
{
    Q_OBJECT

public:
    static QZCountDownWindow *loadForNib();

    // recordActionType 0 centres the window on the last region, any other on the main screen.
    void showCountDownAnimationWithRecordActionType_completedBlock(
        qint64 recordActionType, std::function<void()> completed);
    void showCountDownAnimationWithCompletedBlock(std::function<void()> completed);

    // The window counting down, none when no countdown runs.
    static QZCountDownWindow *current();

    // The window's origin (model coordinates) centred on the area.
    static ScreenPoint centredOrigin(const ScreenRect &area, const ScreenSize &windowSize);

    void countdownDurationTimer();
    void animationDidStop_finished(bool finished);

private:
    explicit QZCountDownWindow(QWidget *parent = nullptr);
    ~QZCountDownWindow() override;

    QZCountDownRing *m_background = nullptr;
    QLabel *m_digit = nullptr;
    QPointer<QTimer> m_durationTimer;
    QPointer<QVariantAnimation> m_spin;
    std::function<void()> m_completedBlock;
    qint32 m_duration = 0;
};
