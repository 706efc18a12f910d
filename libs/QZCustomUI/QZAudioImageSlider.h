#pragma once

#include <QColor>
#include <QSlider>

// The volume slider of the volume dialog: 0 to 100, with the live level of the device drawn
// along the track while the dynamic volume is on. The value is QSlider's. Lives on the main
// thread.
class QZAudioImageSlider : public QSlider
{
public:
    explicit QZAudioImageSlider(QWidget *parent = nullptr);

    void setDynamicVolumeEnable(bool enable);
    bool isDynamicVolumeEnable() const { return m_dynamicEnable; }
    // The live level, 0 to 100 (clamped).
    void setDynamicVolume(double volume);
    double dynamicVolume() const { return m_dynamicVolume; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dynamicEnable = false;
    double m_dynamicVolume = 0;
};
