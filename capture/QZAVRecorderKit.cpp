#include "capture/QZAVRecorderKit.h"

#include "capture/QZAVRecorder.h"
#include "capture/QZAudioRecorder.h"
#include "capture/QZAudioRecorder2.h"
#include "capture/QZCameraRecorder.h"
#include "capture/QZScreenRecorder.h"
#include "platform/Guarded.h"

#include <QMenu>

#include <utility>

namespace {

struct RecorderSlots
{
    std::shared_ptr<QZAVRecorderKit> sharedInstance;
    std::shared_ptr<QZScreenRecorder> screenRecorder;
    std::shared_ptr<QZAVRecorder> cameraRecorder; // always a QZCameraRecorder
    std::shared_ptr<QZAudioRecorder> audioRecorder;
    std::shared_ptr<QZAudioRecorder2> audioRecorder2;
};

Guarded<RecorderSlots> &recorderSlots()
{
    // Never destroyed: a recorder's queue may still ask for a slot while the process exits.
    static auto *kept = new Guarded<RecorderSlots>;
    return *kept;
}

// Takes the recorder out of the first slot that holds it. The caller lets go of it outside
// the lock: a recorder's destructor stops its sources and must never run under it.
std::shared_ptr<QZAVRecorder> takeFromSlot(const QZAVRecorder *recorder)
{
    if (!recorder)
        return nullptr;
    auto held = recorderSlots().lock();
    if (held->screenRecorder.get() == recorder)
        return std::exchange(held->screenRecorder, nullptr);
    if (held->cameraRecorder.get() == recorder)
        return std::exchange(held->cameraRecorder, nullptr);
    if (held->audioRecorder.get() == recorder)
        return std::exchange(held->audioRecorder, nullptr);
    return nullptr;
}

} // namespace

void AVRecorderKitReleaseRecorder(const QZAVRecorder *recorder)
{
    takeFromSlot(recorder); // released as the statement ends, outside the lock
}

std::shared_ptr<QZScreenRecorder> QZAVRecorderKit::getScreenRecorder()
{
    std::shared_ptr<QZAVRecorder> previous;
    auto recorder = std::make_shared<QZScreenRecorder>();
    {
        auto held = recorderSlots().lock();
        previous = std::exchange(held->screenRecorder, recorder);
    }
    return recorder; // the previous one is let go here, outside the lock
}

std::shared_ptr<QZAudioRecorder> QZAVRecorderKit::getAudioRecorder()
{
    std::shared_ptr<QZAVRecorder> previous;
    std::shared_ptr<QZAudioRecorder> recorder = QZAudioRecorder::create();
    {
        auto held = recorderSlots().lock();
        previous = std::exchange(held->audioRecorder, recorder);
    }
    return recorder;
}

std::shared_ptr<QZAudioRecorder2> QZAVRecorderKit::getAudioRecorder2()
{
    std::shared_ptr<QZAudioRecorder2> previous;
    {
        auto held = recorderSlots().lock();
        previous = std::exchange(held->audioRecorder2, nullptr);
    }
    if (previous)
        previous->clear(); // frees the port, outside the lock
    std::shared_ptr<QZAudioRecorder2> recorder = QZAudioRecorder2::create();
    {
        auto held = recorderSlots().lock();
        std::swap(held->audioRecorder2, previous);
        held->audioRecorder2 = recorder;
    }
    return recorder;
}

std::shared_ptr<QZCameraRecorder> QZAVRecorderKit::getCameraRecorder()
{
    {
        auto held = recorderSlots().lock();
        if (held->cameraRecorder)
            return std::static_pointer_cast<QZCameraRecorder>(held->cameraRecorder);
    }
    // Opening the camera takes a while: not under the lock. When two callers race, the first to
    // fill the slot wins and the other's recorder is let go outside the lock.
    std::shared_ptr<QZCameraRecorder> made = QZCameraRecorder::create();
    if (!made)
        return nullptr;
    std::shared_ptr<QZAVRecorder> shared;
    {
        auto held = recorderSlots().lock();
        if (!held->cameraRecorder)
            held->cameraRecorder = made;
        shared = held->cameraRecorder;
    }
    return std::static_pointer_cast<QZCameraRecorder>(shared);
}

QList<CameraCaptureDevice> QZAVRecorderKit::usableCameraDevices()
{
    return QZCameraRecorder::cameraDevices();
}

QStringList QZAVRecorderKit::FPSList()
{
    return { QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("23"), QStringLiteral("25"),
        QStringLiteral("30"), QStringLiteral("50"), QStringLiteral("60") };
}

std::unique_ptr<QMenu> QZAVRecorderKit::FPSMenu()
{
    auto menu = std::make_unique<QMenu>();
    for (const QString &rate : FPSList())
        menu->addAction(rate);
    return menu;
}

std::shared_ptr<QZAVRecorderKit> QZAVRecorderKit::sharedInstance()
{
    std::shared_ptr<QZAVRecorderKit> previous;
    auto instance = std::make_shared<QZAVRecorderKit>();
    {
        auto held = recorderSlots().lock();
        previous = std::exchange(held->sharedInstance, instance);
    }
    return instance;
}
