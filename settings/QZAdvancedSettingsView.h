#pragma once

#include "settings/MouseClickSwatches.h"
#include "settings/QZContentSettingsView.h"

#include <memory>

class MouseClickCustomColorButton;
class MouseClickEntity;
class MouseClickMultImageButton;
class QLabel;
class QZCheckHoverButton;
class QZHoverButton;
class QZMenu;
class QZMenuItem;
class QZUnderlinedButton;

// The second settings page: mouse and click colour, recording options, video, and the sound
// devices (system-sound output and microphone, from the sound server) with a link to the
// desktop's sound settings. Every change is stored at once. Its texts stay in the language of
// its set-up. Lives on the main thread; only the sound-settings link runs on the global queue.
class QZAdvancedSettingsView : public QZContentSettingsView
{
public:
    // A new page; nullptr without a desktop application.
    static QZAdvancedSettingsView *LoadFromNib();

    explicit QZAdvancedSettingsView(QWidget *parent = nullptr);
    ~QZAdvancedSettingsView() override;

    void customMouseSettingView();
    void customRecordSettingView();
    void customVideoSettingView();
    void customAudioSettingView();

    void actionForChangeMouseRecordEnable();
    void actionForShowMouseClickEnable();
    void actionForChangeMouseClickColorToRed();
    void actionForChangeMouseClickColorToBlue();
    void actionForChangeMouseClickColorToYellow();
    // Opens the colour panel modally; closing it applies the colour it shows, Cancel nothing.
    void actionForChangeMouseClickColorToUserSelect();
    void updateMouseClickState(const std::shared_ptr<MouseClickEntity> &entity);
    void setShowMouseClickEnable(bool enable);
    void actionForChangeShowCountDownEnable();
    void actionForChangePlaySoundBeforeRecordEnable();
    void actionForChangeShowAreaSquareWhenRecording();
    void actionForChangeAutoRecordWhenAppLaunch();

    void actionForShowFrameRateMenu();
    void actionForShowFrameBitRateMenu();
    std::shared_ptr<QZMenu> GetPopMenuVideoFrameRate();
    std::shared_ptr<QZMenu> GetPopMenuVideoBitRate();
    void menuActionForChangeRecordFrameRate(QZMenuItem *item);
    void menuActionForChangeRecordBitRate(QZMenuItem *item);

    void actionForShowSystemSoundDevicesMenu();
    void actionForShowMicrophoneSoundDevicesMenu();
    std::shared_ptr<QZMenu> GetPopMenuSystemOutputAudioDevices();
    std::shared_ptr<QZMenu> GetPopMenuMicrophoneInputAudioDevices();
    void menuActionForChangeAudioOutputDevice(QZMenuItem *item);
    void menuActionForChangeAudioInputDevice(QZMenuItem *item);

    // Returns at once; the desktop's sound settings start from the global queue.
    void actionForOpenSystemAudioConfigWindow();

    void actionForChangeSettingSubContent(QZHoverButton *item) override;
    void scrollBoundsDidChange() override;
    void restoreSet() override;

    // The menu shown last by one of the pop-up buttons (it may be closed by now).
    std::shared_ptr<QZMenu> lastPoppedMenu() const { return m_lastMenu; }

    QZHoverButton *btnLeftMouse() const { return mBtnLeftMouse; }
    QZHoverButton *btnLeftRecord() const { return mBtnLeftRecord; }
    QZHoverButton *btnLeftVideo() const { return mBtnLeftVideo; }
    QZHoverButton *btnLeftAudio() const { return mBtnLeftAudio; }
    QWidget *mouseSettingView() const { return mMouseSettingView; }
    QWidget *recordSettingView() const { return mRecordSettingView; }
    QWidget *videoSettingView() const { return mVideoSettingView; }
    QWidget *audioSettingView() const { return mAudioSettingView; }
    QZCheckHoverButton *cbtnShowMouse() const { return mCbtnShowMouse; }
    QZCheckHoverButton *cbtnRecordMouseClick() const { return mCbtnRecordMouseClick; }
    QZCheckHoverButton *cbtnFillMouseArea() const { return mCbtnFillMouseArea; }
    MouseClickMultImageButton *btnRedMouseClick() const { return mBtnRedMouseClick; }
    MouseClickMultImageButton *btnBlueMouseClick() const { return mBtnBlueMouseClick; }
    MouseClickMultImageButton *btnYellowMouseClick() const { return mBtnYellowMouseClick; }
    MouseClickCustomColorButton *btnUserDefineMouseClick() const
    {
        return mBtnUserDefineMouseClick;
    }
    QZCheckHoverButton *cbtnShowCountdownBeforeRecord() const
    {
        return mCbtnShowCountdownBeforeRecord;
    }
    QZCheckHoverButton *cbtnPlayStartRecordSound() const { return mCbtnPlayStartRecordSound; }
    QZCheckHoverButton *cbtnShowRecordAreaSquare() const { return mCbtnShowRecordAreaSquare; }
    QZCheckHoverButton *cbtnAutoRecordWhenAppLaunch() const { return mCbtnAutoRecordWhenAppLaunch; }
    QZHoverButton *btnPopVideoFrameRate() const { return mBtnPopVideoFrameRate; }
    QZHoverButton *btnPopVideoBitRate() const { return mBtnPopVideoBitRate; }
    QZHoverButton *btnPopSystemSound() const { return mBtnPopSystemSound; }
    QZHoverButton *btnPopMicrophone() const { return mBtnPopMicrophone; }
    QZUnderlinedButton *lbtnOpenSystemSound() const { return mLbtnOpenSystemSound; }
    bool isScrollByLeftKnob() const { return bIsScrollByLeftKnob; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MouseClickSwatches::Swatches swatches() const;
    QWidget *addSection(QZHoverButton *&leftButton, QLabel *&caption);
    std::shared_ptr<QZMenu> newChoiceMenu(const QStringList &titles, const QColor &background,
        void (QZAdvancedSettingsView::*action)(QZMenuItem *));
    void popMenu(const std::shared_ptr<QZMenu> &menu, QZHoverButton *button);
    void applyUserSelectedColor(const QColor &color);
    void chooseOutputDevice(const QString &name, bool isSystemDevice, bool copyVolume);
    void fitBottomRoom();

    QZHoverButton *mBtnLeftMouse = nullptr;
    QZHoverButton *mBtnLeftRecord = nullptr;
    QZHoverButton *mBtnLeftVideo = nullptr;
    QZHoverButton *mBtnLeftAudio = nullptr;
    QWidget *mMouseSettingView = nullptr;
    QWidget *mRecordSettingView = nullptr;
    QWidget *mVideoSettingView = nullptr;
    QWidget *mAudioSettingView = nullptr;
    QLabel *mLabelMouse = nullptr;
    QLabel *mLabelRecord = nullptr;
    QLabel *mLabelVideo = nullptr;
    QLabel *mLabelAudio = nullptr;
    QZCheckHoverButton *mCbtnShowMouse = nullptr;
    QZCheckHoverButton *mCbtnRecordMouseClick = nullptr;
    QZCheckHoverButton *mCbtnFillMouseArea = nullptr;
    MouseClickMultImageButton *mBtnRedMouseClick = nullptr;
    MouseClickMultImageButton *mBtnBlueMouseClick = nullptr;
    MouseClickMultImageButton *mBtnYellowMouseClick = nullptr;
    MouseClickCustomColorButton *mBtnUserDefineMouseClick = nullptr;
    QZCheckHoverButton *mCbtnShowCountdownBeforeRecord = nullptr;
    QZCheckHoverButton *mCbtnPlayStartRecordSound = nullptr;
    QZCheckHoverButton *mCbtnShowRecordAreaSquare = nullptr;
    QZCheckHoverButton *mCbtnAutoRecordWhenAppLaunch = nullptr;
    QLabel *mLabelVideoFrameRate = nullptr;
    QZHoverButton *mBtnPopVideoFrameRate = nullptr;
    QLabel *mLabelVideoBitRate = nullptr;
    QZHoverButton *mBtnPopVideoBitRate = nullptr;
    QLabel *mLabelKbps = nullptr;
    QLabel *mLabelSystemSound = nullptr;
    QZHoverButton *mBtnPopSystemSound = nullptr;
    QLabel *mLabelMicrophone = nullptr;
    QZHoverButton *mBtnPopMicrophone = nullptr;
    QZUnderlinedButton *mLbtnOpenSystemSound = nullptr;
    // room under the last section, so that every section can be scrolled to the top
    QWidget *m_bottomRoom = nullptr;
    std::shared_ptr<QZMenu> m_lastMenu;
    // counts the left-button scrolls under way; the knob follows the scroll only at 0
    int m_knobScrolls = 0;
};
