#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QZAudioImageSlider;
class QZAudioLevelCapture;
class QZHoverButton;
class QZMenu;
class QZMenuItem;

// The content of the volume dialog: for system sound and for the microphone, the device (a
// button opening the device menu), its volume on a slider with the live level of the device
// drawn in it, and the volume as a number; OK and Cancel. Volumes are written to the sound
// server while a slider moves; OK makes the chosen devices current, Cancel puts the devices
// and volumes read at opening back. The text "None" stands for a missing device; its row is
// disabled. Lives on the main thread.
class QZAudioControlView : public QWidget
{
public:
    static inline const QString kNoneDeviceName = QStringLiteral("None");

    // A set-up view (captions, buttons, sliders with the live level on at 0).
    static QZAudioControlView *loadForNib(QWidget *parent = nullptr);

    explicit QZAudioControlView(QWidget *parent = nullptr);
    ~QZAudioControlView() override;

    // Reads the devices and volumes, shows them and starts the two meters.
    void showAudioControlWithSystemSound_showMicrophone(bool showSystemSound, bool showMicrophone);
    // The window's close button means Cancel.
    void initWindowCloseButton();

    void actionForShowSystemAudioDeivcesMenu(QObject *sender = nullptr);
    void actionForShowMicAudioDeivcesMenu(QObject *sender = nullptr);
    void actionForChangeSystemAudioDevice(QZMenuItem *item);
    void actionForChangeMicAudioDevice(QZMenuItem *item);
    void actionForSliderValueChange(QZAudioImageSlider *slider);
    void actionForSetAudioSet(QObject *sender = nullptr); // OK
    void actionForCancelAudioSet(QObject *sender = nullptr); // Cancel and the close button

    std::shared_ptr<QZMenu> GetAudioDeviceListMenuWithIsInput(bool isInput);

    // The controls and the state read at opening, for tests.
    QLabel *labelSystemSound() const { return m_labelSystemSound; }
    QZHoverButton *mBtnPopSystemList() const { return m_btnPopSystemList; }
    QZAudioImageSlider *sysVolumeSlider() const { return m_sysVolumeSlider; }
    QLabel *labelCurSysVolume() const { return m_labelCurSysVolume; }
    QLabel *labelMicorphoneSound() const { return m_labelMicorphoneSound; }
    QZHoverButton *mBtnPopMicList() const { return m_btnPopMicList; }
    QZAudioImageSlider *micVolumeSlider() const { return m_micVolumeSlider; }
    QLabel *labelCurMicroVolume() const { return m_labelCurMicroVolume; }
    QZHoverButton *mBtnOK() const { return m_btnOK; }
    QZHoverButton *mBtnCancel() const { return m_btnCancel; }
    QString sysDeviceName() const { return mSysDeviceName; }
    int sysVolume() const { return mSysVolume; }
    QString micDeviceName() const { return mMicDeviceName; }
    int micVolume() const { return mMicVolume; }
    QZAudioLevelCapture *sysAudioLevelCapture() const { return mSysAudioLevelCapture.get(); }
    QZAudioLevelCapture *micAudioLevelCapture() const { return mMicAudioLevelCapture.get(); }

private:
    void setupUI();
    void setPopButtonTitle_isInput(const QString &name, bool isInput);
    void setAudioLevelCaptureWithDeviceName_isInput(const QString &name, bool isInput);
    void saveAudioDeiveSettingsWithIsInput_isCancel(bool isInput, bool isCancel);
    void closeWindowWithModeCode(int code);

    QLabel *m_labelSystemSound = nullptr;
    QZHoverButton *m_btnPopSystemList = nullptr;
    QZAudioImageSlider *m_sysVolumeSlider = nullptr;
    QLabel *m_labelCurSysVolume = nullptr;
    QLabel *m_labelMicorphoneSound = nullptr;
    QZHoverButton *m_btnPopMicList = nullptr;
    QZAudioImageSlider *m_micVolumeSlider = nullptr;
    QLabel *m_labelCurMicroVolume = nullptr;
    QZHoverButton *m_btnOK = nullptr;
    QZHoverButton *m_btnCancel = nullptr;

    QString mSysDeviceName = kNoneDeviceName;
    int mSysVolume = 0;
    QString mMicDeviceName = kNoneDeviceName;
    int mMicVolume = 0;
    std::unique_ptr<QZAudioLevelCapture> mSysAudioLevelCapture;
    std::unique_ptr<QZAudioLevelCapture> mMicAudioLevelCapture;
    // Level reports queued before a meter stopped are dropped: they carry the run they belong to.
    std::shared_ptr<int> m_meterRun;
};
