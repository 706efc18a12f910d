/*
 * Fills the table of functions through which a session reaches the capture engine, the sound
 * devices, the timers and the clock. The recorder, microphone and mix slots point at the helpers
 * below, and the others are short lambdas or direct library functions. Repeating ticks come from a
 * QTimer owned by the returned handle, while delayed calls go straight to the dispatch queues and
 * cannot be taken back through this table.
 */
#include "recording/RecordSessionServices.h"

#include "capture/FragmentedMp4.h"
#include "capture/QZAVRecorder.h"
#include "capture/QZAVRecorderKit.h"
#include "capture/QZAudioRecorder.h"
#include "capture/QZCameraRecorder.h"
#include "capture/QZScreenRecorder.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "platform/DispatchQueue.h"

#include <QImage>
#include <QTimer>

#include <atomic>

namespace {

// A QTimer on the main thread. The handle may be dropped on another thread (a session let go
// of there); the timer is then deleted on the main thread, and the flag keeps it from ticking
// meanwhile.
class MainThreadTimer final : public RecordSessionTimer
{
public:
    // Must run on the main thread: a QTimer ticks in the thread it was made in.
    MainThreadTimer(std::chrono::milliseconds interval, std::function<void()> tick)
        : m_live(std::make_shared<std::atomic<bool>>(true))
        , m_timer(new QTimer)
    {
        m_timer->setInterval(interval);
        // The tick holds the flag itself and not the handle, so a timeout that comes between the
        // handle's end and the timer's deletion still reads a valid flag and does nothing.
        QObject::connect(m_timer, &QTimer::timeout, [live = m_live, tick = std::move(tick)] {
            if (*live)
                tick();
        });
        m_timer->start();
    }
    ~MainThreadTimer() override
    {
        *m_live = false;
        if (DispatchQueue::isMainThread()) {
            delete m_timer;
            return;
        }
        // Copied to a local because the handle, and m_timer with it, is gone by the time the
        // queued task runs.
        QTimer *timer = m_timer;
        DispatchQueue::main().async([timer] { delete timer; });
    }
    MainThreadTimer(const MainThreadTimer &) = delete;
    MainThreadTimer &operator=(const MainThreadTimer &) = delete;

private:
    std::shared_ptr<std::atomic<bool>> m_live;
    // Has no parent, so the destructor is what frees it.
    QTimer *m_timer;
};

// Both sound kinds come from the same call; what sets the side recorder apart is how the run uses
// it. The nullptr at the end answers a value outside the enum.
std::shared_ptr<QZAVRecorder> makeEngineRecorder(RecordSessionRecorderKind kind)
{
    switch (kind) {
    case RecordSessionRecorderKind::Screen:
        return QZAVRecorderKit::getScreenRecorder();
    case RecordSessionRecorderKind::Audio:
    case RecordSessionRecorderKind::SideAudio:
        return QZAVRecorderKit::getAudioRecorder();
    case RecordSessionRecorderKind::Camera:
        return QZAVRecorderKit::getCameraRecorder();
    }
    return nullptr;
}

std::optional<AudioCaptureDevice> currentMicrophoneDevice()
{
    const QString name = AudioPlugInTool::getCurrentAudioInputDeviceName();
    if (name.isEmpty())
        return std::nullopt;
    return AudioPlugInTool::getCaptureDeviceWithName_isInput(name, true);
}

// Adapts the engine's list-based call to one sound file: the file and its offset stand at the same
// place in their lists, and a null image goes in the watermark's place. The completion writes to a
// local by reference, so this relies on the call returning after the completion has run.
bool mixWithEngine(const QString &recordFile, const QString &soundFile, qint64 offsetUs,
    const std::function<void(float)> &progress)
{
    bool mixed = false;
    QZAVRecorder::
        addWatermark_andMixAudioFiles_toRecordFile_compositionProgress_compositionCompleted(
            QImage(), QStringList { soundFile }, recordFile,
            [progress](float value) {
                if (progress)
                    progress(value);
            },
            [&mixed](bool success, const QUrl &) { mixed = success; }, QList<qint64> { offsetUs });
    return mixed;
}

} // namespace

// Sets every function of the struct, so a caller that starts from standard() can replace single
// slots and call the rest without testing them.
RecordSessionServices RecordSessionServices::standard()
{
    RecordSessionServices services;
    services.makeRecorder = &makeEngineRecorder;
    services.holdsPlayableMedia = &FragmentedMp4::holdsCompletePacket;
    services.releaseRecorder = [](const std::shared_ptr<QZAVRecorder> &recorder) {
        // the webcam recorder is shared with the previews: the camera manager lets it go
        if (!dynamic_cast<const QZCameraRecorder *>(recorder.get()))
            AVRecorderKitReleaseRecorder(recorder.get());
    };
    services.systemAudioCaptureDevice
        = [] { return AudioPlugInTool::getAudioDriverCaptureDevice(); };
    services.microphoneCaptureDevice = &currentMicrophoneDevice;
    services.startRepeatingTimer
        = [](std::chrono::milliseconds interval, std::function<void()> tick) {
              return std::unique_ptr<RecordSessionTimer>(
                  std::make_unique<MainThreadTimer>(interval, std::move(tick)));
          };
    services.afterOnMain = [](std::chrono::milliseconds delay, std::function<void()> task) {
        DispatchQueue::main().after(delay, std::move(task));
    };
    services.afterOnGlobal = [](std::chrono::milliseconds delay, std::function<void()> task) {
        DispatchQueue::global().after(delay, std::move(task));
    };
    services.mixSoundFile = &mixWithEngine;
    services.now = [] { return QDateTime::currentDateTime(); };
    return services;
}
