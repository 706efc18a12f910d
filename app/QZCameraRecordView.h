#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QZAudioWavePlot;
class QZCameraPreviewView;
class QZAuidoWaveCapture;
class QZAudioFloatBuffer;
class QZHoverButton;
class QZHoverButton2;
class QZMenu;
class QZMenuItem;
class QZRecordingDurationLabelView;

// The webcam-only panel: a live preview of the chosen camera, a camera chooser, a sound-input
// chooser with a 3-bar spectrum of that input, and the start, pause and stop buttons with the
// running duration and size. It records nothing itself: start, stop, pause and close go to its
// owner through the three blocks, and the owner feeds the duration and size back. Its owner
// puts it into a QZSubWindow as the document view. Lives on the main thread.
class QZCameraRecordView : public QWidget
{
public:
    using WindowCloseBlock = std::function<void(const QString &cameraId)>;
    using SendRecordMessageBlock
        = std::function<void(bool start, const QString &cameraId, qint32 audioInputType)>;
    using SendRecordPausedStatusBlock = std::function<void(bool paused)>;

    // A set-up panel: camera capture, the sound input and its spectrum already running.
    static QZCameraRecordView *LoadFromNib(QWidget *parent = nullptr);

    explicit QZCameraRecordView(QWidget *parent = nullptr);
    ~QZCameraRecordView() override;

    // The sound-input menu: items "0" to "3" (RecordAudioInputType) and "4" (volume window).
    void setAudioTypePopMenu(std::shared_ptr<QZMenu> menu);
    // An empty id leaves the stored one; nothing is switched.
    void setLastSelectedCameraId(const QString &cameraId);
    QString lastSelectedCameraId() const { return mLastSelectedCameraId; }
    void setLastSelectedAudioInputType(qint64 audioType) { mLastSelectedAudioType = audioType; }
    qint64 lastSelectedAudioInputType() const { return mLastSelectedAudioType; }

    void setWindowCloseBlock(WindowCloseBlock block) { m_windowCloseBlock = std::move(block); }
    void setSendRecordMessageBlock(SendRecordMessageBlock block)
    {
        m_sendRecordMessageBlock = std::move(block);
    }
    void setSendRecordPausedStatusBlock(SendRecordPausedStatusBlock block)
    {
        m_sendRecordPausedStatusBlock = std::move(block);
    }

    // From outside, without a report through the blocks.
    void setRecordStatus(bool recording);
    void setPausedOrResume();
    bool isRecording() const { return m_isRecording; }
    bool isPaused() const { return m_isPaused; }
    void setRecordingDurationString(const QString &text); // "hh:mm:ss"
    void setRecordingSizeString(const QString &text);

    // Closes the panel: a stop report while recording, the camera capture stopped, the close
    // block, then the window closed.
    void actionForWindowShouldClose(QObject *sender = nullptr);

    // The panel's own controls.
    void actionForShowAvaliableCameraMenu(QObject *sender = nullptr);
    void actionForShowSoundInputMenu(QObject *sender = nullptr);
    void actionForStartRecord(QObject *sender = nullptr);
    void actionForStopRecord(QObject *sender = nullptr);
    void actionForPausedOrResumeRecord(QObject *sender = nullptr);
    void cameraDidChange(QZMenuItem *item);
    void audioTypeDidChange(QZMenuItem *item);
    void actionForShowVolumenSettingsWindow();

    // Called on the wave capture's queue; hops to the main queue.
    void QZAudioWaveCapture_didUpdateAudioWave(
        QZAuidoWaveCapture *capture, const std::shared_ptr<QZAudioFloatBuffer> &buffer);

    // The controls, for the owner's hot keys and for tests.
    QZCameraPreviewView *cameraPreviewView() const { return mCameraPreviewLayer; }
    QZHoverButton *cameraButton() const { return mBtnCamera; }
    QZHoverButton *soundInputButton() const { return mBtnSoundInput; }
    QZHoverButton *startRecordButton() const { return mBtnStartRecord; }
    QZHoverButton2 *stopRecordButton() const { return mBtnStopRecord; }
    QZHoverButton2 *pauseRecordButton() const { return mBtnPauseRecord; }
    QWidget *startRecordView() const { return m_startRecordView; }
    QWidget *recordingView() const { return m_recordingView; }
    QLabel *recordingSizeLabel() const { return mLabelRecordingSize; }
    QZRecordingDurationLabelView *recordDurationView() const { return mRecordDurationView; }
    QZAudioWavePlot *audioWavePlot() const { return mAudioWavePlot; }
    QZAuidoWaveCapture *audioWaveCapture() const { return mAuidoWaveCapture.get(); }
    std::shared_ptr<QZMenu> audioTypeMenu() const { return mAudioTypeMenu; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    class WaveReceiver;

    // The window's close button closes the panel as the panel does it.
    void retargetWindowCloseButton();

    void setupUI();
    void updateRecordStatus();
    void updateBtnCameraStatus();
    void updateBtnSoundInputStatus();
    void updateShowAudioWave();

    QZCameraPreviewView *mCameraPreviewLayer = nullptr;
    QLabel *mLabelCamera = nullptr;
    QZHoverButton *mBtnCamera = nullptr;
    QLabel *mLabelSoundInput = nullptr;
    QZHoverButton *mBtnSoundInput = nullptr;
    QWidget *m_startRecordView = nullptr;
    QZHoverButton *mBtnStartRecord = nullptr;
    QWidget *m_recordingView = nullptr;
    QZHoverButton2 *mBtnStopRecord = nullptr;
    QZHoverButton2 *mBtnPauseRecord = nullptr;
    QLabel *mLabelRecordingSize = nullptr;
    QZRecordingDurationLabelView *mRecordDurationView = nullptr;
    QZAudioWavePlot *mAudioWavePlot = nullptr;

    WindowCloseBlock m_windowCloseBlock;
    SendRecordMessageBlock m_sendRecordMessageBlock;
    SendRecordPausedStatusBlock m_sendRecordPausedStatusBlock;

    std::shared_ptr<WaveReceiver> m_waveReceiver;
    std::unique_ptr<QZAuidoWaveCapture> mAuidoWaveCapture;
    std::shared_ptr<QZMenu> mAudioTypeMenu;
    qint64 mLastSelectedAudioType = 0;
    QString mLastSelectedCameraId;
    bool m_isRecording = false;
    bool m_isPaused = false;
    bool m_closed = false;
};
