#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QZCameraPreviewLayer;
class QZWinButton;

// The views of a camera panel (and the settings dialog's preview). Main thread only.

// The dark bar at the top of a camera panel: the camera's name and, 8 pt from its left edge,
// the close button. Its alpha (0 hidden, 1 shown) is an opacity effect, so it fades.
class QZCameraWindowHeaderBar : public QWidget
{
public:
    static constexpr int kHeight = 28;
    static constexpr int kCloseButtonX = 8;

    explicit QZCameraWindowHeaderBar(QWidget *parent = nullptr);

    QLabel *mTitleLabel() const { return m_titleLabel; }
    QZWinButton *closeButton() const { return m_closeButton; }
    // Makes the close button, places it and hands it to the bar's window; its action calls
    // the given function.
    void customWindoButton(std::function<void()> closeAction);

    double alphaValue() const;
    void setAlphaValue(double alpha);
    // Moves the alpha to the value over a short time.
    void animateAlphaValue(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutChildren();

    QLabel *m_titleLabel;
    QZWinButton *m_closeButton = nullptr;
    QGraphicsOpacityEffect *m_opacity;
};

// The panel's rounded dark body.
class QZCameraWindowContentView : public QWidget
{
public:
    explicit QZCameraWindowContentView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The still's flash frame: a white 2-pt frame overdrawn with accent-coloured dashes; shown
// (alpha 1) only during a flash.
class QZCameraPanelScreenshotAnimationView : public QWidget
{
public:
    explicit QZCameraPanelScreenshotAnimationView(QWidget *parent = nullptr);

    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_alpha = 0;
};

// The black preview area: holds the camera recorder's preview layers, the newest on top, and
// draws the top layer's latest picture scaled to fill (aspect fill, edges cut), inside rounded
// corners.
class QZCameraPreviewView : public QWidget
{
public:
    explicit QZCameraPreviewView(QWidget *parent = nullptr);

    void setCornerRadius(double radius);
    double cornerRadius() const { return m_cornerRadius; }

    // Puts the layer on top of the earlier ones; the view repaints with each of its pictures.
    void addPreviewLayer(const std::shared_ptr<QZCameraPreviewLayer> &layer);
    int previewLayerCount() const { return int(m_layers.size()); }
    // The picture the view shows now: the newest layer's last picture; null before one came.
    QImage shownPicture() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<std::shared_ptr<QZCameraPreviewLayer>> m_layers;
    double m_cornerRadius = 0;
};
