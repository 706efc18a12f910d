#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QZHoverButton;
class QZLangBinding;
class QZViewSlider;

// InstallAudioDeviceAlertState
enum InstallAudioDeviceAlertState : qint64 {
    kInstallAudioDeviceAlertStateNotFound = 0,
    kInstallAudioDeviceAlertStateInstalling = 1,
    kInstallAudioDeviceAlertStateFinished = 2,
};

// The sound-device sheet's content in three groups: the device not found (Install, Cancel),
// installing (a progress bar), finished (the result and OK). Lives on the main thread.
class QZInstallAudioDeviceAlertView : public QWidget
{
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 150;

    // Called with 1 for Install, 0 for Cancel.
    using NoFoundBlock = std::function<void(qint64 code)>;
    // Called with 1 by the finished group's OK.
    using InstallCompletedBlock = std::function<void(qint64 code)>;

    // Only the not-found group visible.
    static QZInstallAudioDeviceAlertView *loadForNib();

    explicit QZInstallAudioDeviceAlertView(QWidget *parent = nullptr);

    // 0, 1 or 2 (InstallAudioDeviceAlertState); any other value changes nothing.
    void setAlertState(qint64 state);
    // The bar shows percent / 100.
    void updateInstallingProgress(qint64 percent);
    // The finished group's icon and text for a success or a failure.
    void updateAudioDeviceInstallState(bool success);
    void setAudioDeviceNoFoundButtonBlock_auidoDeviceInstallCompleted(
        NoFoundBlock noFound, InstallCompletedBlock installCompleted);

    void actonForInstallAuido();
    void actionForCancelInstallAudio();
    void actionForRestartApplication();

    QWidget *noFoundView() const { return mAudioDeviceNoFoundView; }
    QLabel *noFoundMessageLabel() const { return mAudioDeviceNoFoundMessageLabel; }
    QZHoverButton *installButton() const { return mAudioDeviceNoFoundBtnInstall; }
    QZHoverButton *cancelButton() const { return mAudioDeviceNoFoundBtnCancel; }
    QWidget *installingView() const { return mAudioDeviceInstallingView; }
    QZViewSlider *progressBar() const { return mAudioDeviceInstallingProgressBar; }
    QWidget *completedView() const { return mAudioDeviceInstallCompletedView; }
    QLabel *completedMessageIcon() const { return mAudioDeviceInstallCompletedMessageIcon; }
    QLabel *completedMessageLabel() const { return mAudioDeviceInstallCompletedMessageLabel; }
    QZHoverButton *restartButton() const { return mAudioDeviceInstallCompletedBtnRestart; }
    // The image name the finished group's icon shows.
    QString completedIconName() const { return m_completedIconName; }

private:
    void customAudioDeviceNoFoundView();
    void customAudioDeviceInstallingView();
    void customAudioDeviceInstallCompletedView();

    QZLangBinding *m_texts;
    QWidget *mAudioDeviceNoFoundView;
    QLabel *mAudioDeviceNoFoundMessageIcon;
    QLabel *mAudioDeviceNoFoundMessageLabel;
    QZHoverButton *mAudioDeviceNoFoundBtnInstall;
    QZHoverButton *mAudioDeviceNoFoundBtnCancel;
    QWidget *mAudioDeviceInstallingView;
    QLabel *mAudioDeviceInstallingTitleLabel;
    QZViewSlider *mAudioDeviceInstallingProgressBar;
    QWidget *mAudioDeviceInstallCompletedView;
    QLabel *mAudioDeviceInstallCompletedMessageIcon;
    QLabel *mAudioDeviceInstallCompletedMessageLabel;
    QZHoverButton *mAudioDeviceInstallCompletedBtnRestart;
    QString m_completedIconName;
    NoFoundBlock noFoundBlock;
    InstallCompletedBlock installCompletedBlock;
};
