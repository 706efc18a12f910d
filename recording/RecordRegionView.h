#pragma once

#include <QPointer>
#include <QWidget>

class QTimer;
class QVariantAnimation;

// The border around a recorded area: a red dashed line while the area is only chosen; while a
// run records, a solid red band with black dashes marching along it. It flashes (fades out and
// back) when a still is taken. Takes no mouse events. Main thread.
class RecordRegionView : public QWidget
{
    Q_OBJECT

public:
    explicit RecordRegionView(QWidget *parent = nullptr);
    ~RecordRegionView() override;

    static QColor borderColor() { return QColor(252, 64, 67); }

    void startAnimation(bool start);
    bool isAnimationing() const { return m_animationing; }
    void setPausedAnimation(bool paused) { m_isPaused = paused; }
    void dashAnimation();
    void startScreenshotAnimation();
    double drawPhase() const { return m_drawPhase; }
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_drawPhase = 0;
    bool m_isPaused = false;
    bool m_animationing = false;
    double m_alpha = 1;
    QPointer<QTimer> m_animationTimer;
    QPointer<QVariantAnimation> m_flash;
};
