#include "recording/RecordSession.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "capture/QZAVRecorder.h"
#include "capture/QZAudioRecorder.h"
#include "capture/QZCameraRecorder.h"
#include "capture/QZScreenRecorder.h"
#include "foundation/AppSettings.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommLog.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/DocktileBadgePresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordFileNaming.h"
#include "recording/RecordLimits.h"
#include "recording/RecordManager.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSchedulePresset.h"
#include "recording/RecordSessionFiles.h"
#include "recording/ScheduleTaskCompletionReceiver.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

// One file of the run: the recorders that write it and how it ended.
struct RecordSession::Part
{
    enum class End {
        Running, // starting or recording
        Split, // stopped by the automatic split; the run goes on
        Stopped, // stopped: the end of the run or of one scheduled recording
        Failed, // the recorder failed or ended by itself; what it wrote is kept
    };

    RecordSessionRecorderKind kind = RecordSessionRecorderKind::Screen;
    std::shared_ptr<QZAVRecorder> recorder;
    std::shared_ptr<QZAVRecorder> sideRecorder; // the microphone, when both sources record
    QString path;
    QString sidePath;
    End end = End::Running;
    bool started = false; // the recorder reported status 2
    bool entryAdded = false;
    bool finishing = false; // its finish report is being handled
    bool stoppedByAuto = false;
};

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString errorText(const AVRecorderErrorInfo &info)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Compact));
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

RecordFailureReport::Cause causeOf(const AVRecorderErrorInfo &info)
{
    const QString cause = info.value(AVRecorderErrorCauseKey).toString();
    if (cause == AVRecorderErrorCauseDiskFull)
        return RecordFailureReport::Cause::DiskFull;
    if (cause == AVRecorderErrorCauseFolderNotWritable)
        return RecordFailureReport::Cause::FolderNotWritable;
    if (cause == AVRecorderErrorCauseFolderMissing)
        return RecordFailureReport::Cause::FolderRemoved;
    return RecordFailureReport::Cause::Failed;
}

} // namespace

std::shared_ptr<RecordSession> RecordSession::initWithRecordPresset(
    const std::shared_ptr<RecordPresset> &presset, RecordSessionServices services)
{
    if (!presset) {
        CommLog::E(QStringLiteral("Can not find record presset."));
        return nullptr;
    }
    return std::shared_ptr<RecordSession>(new RecordSession(presset, std::move(services)));
}

RecordSession::RecordSession(
    const std::shared_ptr<RecordPresset> &presset, RecordSessionServices services)
    : m_presset(presset)
    , m_services(std::move(services))
    , m_finishQueue(std::make_unique<SerialQueue>(QStringLiteral("queue.recordSession.finish")))
    , m_infoQueue(std::make_unique<SerialQueue>(QStringLiteral("queue.recordInfoUpdate")))
{ }

RecordSession::~RecordSession()
{
    // the recorders stop what still runs in their own destructors, without waiting
    m_durationTimer.reset();
}

// --- accessors

bool RecordSession::isRecording() const
{
    std::shared_ptr<QZAVRecorder> recorder;
    {
        auto run = m_run.lock();
        if (run->current)
            recorder = run->current->recorder;
    }
    return recorder && recorder->isRecording();
}

bool RecordSession::isPaused() const
{
    std::shared_ptr<QZAVRecorder> recorder;
    {
        auto run = m_run.lock();
        if (run->current)
            recorder = run->current->recorder;
    }
    return recorder && recorder->isPaused();
}

bool RecordSession::isScheduleTask() const
{
    return schedulePresset() != nullptr;
}

std::shared_ptr<RecordSchedulePresset> RecordSession::schedulePresset() const
{
    return std::dynamic_pointer_cast<RecordSchedulePresset>(m_presset);
}

RecordManager *RecordSession::recordManager() const
{
    return m_recordManager.data();
}

void RecordSession::setRecordManager(RecordManager *manager)
{
    m_recordManager = manager;
}

bool RecordSession::isRunActive() const
{
    return !m_run.lock()->ended;
}

bool RecordSession::hasUnfinishedFiles() const
{
    // a stopped part leaves the list only after its file is finished, listed and mixed
    auto run = m_run.lock();
    return !run->ended || run->current || !run->stopped.empty();
}

bool RecordSession::isFinished() const
{
    auto run = m_run.lock();
    return run->ended && !run->current && run->stopped.empty() && run->nextPartToken == 0
        && !run->durationRecorder;
}

// --- naming

void RecordSession::formatRecordPressetOutputFilePath(RecordPresset &presset) const
{
    const QDateTime date = m_services.now();
    // recreated when it has gone, or the default folder when it cannot be
    const QString folder = AppSettings::FileSaveFolderPath();
    if (!presset.isRecordScreen() && !presset.isRecordCamera())
        presset.setOutputFileType(QStringLiteral("m4a"));
    QString extension = presset.outputFileType();
    if (extension.isEmpty()) {
        // a decoded preset carries no type
        extension = QStringLiteral("mp4");
        presset.setOutputFileType(extension);
    }
    const auto *schedule = dynamic_cast<const RecordSchedulePresset *>(&presset);
    const QString base = RecordFileNaming::baseName(
        date, schedule != nullptr, schedule ? schedule->taskName() : QString());
    presset.setOutputFilePath(RecordFileNaming::outputFilePath(folder, base, extension));
}

// --- start and set-up

bool RecordSession::startRecord()
{
    {
        auto run = m_run.lock();
        if (!run->ended || run->current || !run->stopped.empty()) {
            CommLog::E(QStringLiteral("Start refused: this session's run is still under way."));
            return false;
        }
        run->ended = false;
        run->completes = false;
        run->completed = false;
        run->lastFileFound = false;
        run->failuresInRow = 0;
        run->soundLossShown = false;
        run->failureCause = RecordFailureReport::Cause::Failed;
        run->keptPath.clear();
        run->nextPartToken = 0;
    }
    return startPart(false);
}

bool RecordSession::startPart(bool isRetry)
{
    formatRecordPressetOutputFilePath(*m_presset);
    // each part decides by its own end whether the split stopped it
    m_presset->setIsStopByAutoSplit(false);
    if (!isRetry) {
        {
            // a new part starts from zero
            auto run = m_run.lock();
            run->durationRecorder.reset();
            run->lastDurationSeconds = 0;
        }
        setStateAndPost(kRecordSessionStateStarting);
    }

    const std::shared_ptr<Part> part = setupRecorderIsRetry(isRetry);
    if (!part)
        return false;
    if (part->recorder->startRecording_error(QUrl::fromLocalFile(part->path)))
        return true;

    CommLog::E(QStringLiteral("The recorder did not start on %1.").arg(part->path));
    {
        auto run = m_run.lock();
        if (run->current == part)
            run->current.reset();
        part->end = Part::End::Failed;
    }
    if (part->sideRecorder)
        part->sideRecorder->stopRecording();
    keepSideFile(*part);
    releasePart(*part);
    endRun(true);
    return false;
}

std::shared_ptr<RecordSession::Part> RecordSession::setupRecorderIsRetry(bool isRetry)
{
    CommLog::I(QStringLiteral("============Start Setup Recorder============"));
    CommLog::I(QStringLiteral("Setup recorder is retry : %1").arg(yesNo(isRetry)));
    // Nothing is deleted here: every start has a new unique name, so the file of a failed
    // attempt stays beside the new one.
    CommLog::I(QStringLiteral("Record Presset :%1").arg(m_presset->description()));

    auto part = std::make_shared<Part>();
    part->path = m_presset->outputFilePath();
    const auto setupFailed = [this, &part](const QString &error, bool showFailedAlert) {
        CommLog::E(error);
        CommLog::I(QStringLiteral("============Setup Recorder Failed============"));
        releasePart(*part);
        endRun(showFailedAlert);
        return nullptr;
    };

    // the main recorder
    RecordSessionRecorderKind kind = RecordSessionRecorderKind::Audio;
    if (m_presset->isRecordScreen()) {
        CommLog::I(QStringLiteral("Create Screen Recorder"));
        kind = RecordSessionRecorderKind::Screen;
    } else if (m_presset->isRecordCamera()) {
        CommLog::I(QStringLiteral("Create Camera Recorder"));
        kind = RecordSessionRecorderKind::Camera;
    } else {
        CommLog::I(QStringLiteral("Create Audio Recorder"));
    }
    part->kind = kind;
    part->recorder = m_services.makeRecorder(kind);
    if (!part->recorder)
        return setupFailed(QStringLiteral("No recorder could be made for this run."), true);
    QZAVRecorder &recorder = *part->recorder;
    if (kind == RecordSessionRecorderKind::Screen) {
        auto *screen = dynamic_cast<QZScreenRecorder *>(&recorder);
        const auto region = m_presset->regionInfo();
        const X11ScreenPtr display = region ? region->recordScreen() : nullptr;
        if (screen)
            screen->setRecordRect(region ? region->recordRegion() : ScreenRect());
        // a preset read back from an archive may carry no rate, or one out of range: the
        // recorder's own then
        if (AppSettings::isVideoFrameRateInRange(m_presset->frameRate()))
            recorder.setOutputFrameRate(m_presset->frameRate());
        else
            CommLog::E(QStringLiteral("Frame rate %1 is out of range; recording at %2 fps.")
                           .arg(m_presset->frameRate())
                           .arg(recorder.outputFrameRate()));
        recorder.setCapturesCursor(m_presset->isRecordMouse());
        if (screen) {
            screen->setRecordScreenFrame(display ? display->frame : ScreenRect());
            screen->setScreenDisplayId(region ? quint32(region->screenDisplayID()) : 0);
            screen->setScaleFactor(region ? double(region->screenScaleFactor()) : 0.0);
        }
    }
    recorder.setIsShowAudioLevel(kind != RecordSessionRecorderKind::Screen);
    CommLog::I(QStringLiteral("Create recorder completed."));
    recorder.setDelegate(weak_from_this());
    recorder.setOutputVideoQuality(m_presset->quality());
    // the bit rate chosen in the settings, in kbit/s; in range it fits 32 bits as bit/s
    if (AppSettings::isVideoBitRateInRange(m_presset->bitRate()))
        recorder.setOutputBitRate(qint32(qint64(m_presset->bitRate()) * 1000));
    else
        CommLog::E(QStringLiteral("Bit rate %1 kbit/s is out of range; recording at %2 bit/s.")
                       .arg(m_presset->bitRate())
                       .arg(recorder.outputBitRate()));

    // sound inputs; a missing device ends the run before any recorder starts
    bool sideFailed = false;
    const bool system = m_presset->isRecordSystemAudio();
    const bool microphone = m_presset->isRecordMicrophoneAudio();
    if (system) {
        const auto systemDevice = m_services.systemAudioCaptureDevice();
        if (!systemDevice)
            return setupFailed(QStringLiteral("开启录制失败,未获取到虚拟声卡!"), false);
        std::optional<AudioCaptureDevice> microphoneDevice;
        if (microphone) {
            microphoneDevice = m_services.microphoneCaptureDevice();
            if (!microphoneDevice)
                return setupFailed(QStringLiteral("开启录制失败,未获取到麦克风设备"), false);
        }
        recorder.setInputAudioDevices(QList<AudioCaptureDevice> { *systemDevice });
        if (microphoneDevice) {
            part->sidePath = RecordFileNaming::sideFilePath(part->path);
            std::shared_ptr<QZAVRecorder> side
                = m_services.makeRecorder(RecordSessionRecorderKind::SideAudio);
            bool started = false;
            if (side) {
                side->setDelegate(weak_from_this());
                if (auto *audio = dynamic_cast<QZAudioRecorder *>(side.get()))
                    audio->setAudioDevice(*microphoneDevice);
                else
                    side->setInputAudioDevices(QList<AudioCaptureDevice> { *microphoneDevice });
                started = side->startRecording_error(QUrl::fromLocalFile(part->sidePath));
            }
            if (started) {
                part->sideRecorder = std::move(side);
            } else {
                CommLog::E(QStringLiteral(
                    "Record both audio Failed.Error is start append auido recorder failed."));
                sideFailed = true;
                if (side)
                    m_services.releaseRecorder(side);
                part->sidePath.clear();
            }
        }
    } else if (microphone) {
        const auto microphoneDevice = m_services.microphoneCaptureDevice();
        if (!microphoneDevice)
            return setupFailed(QStringLiteral("开启录制失败,未获取到麦克风设备"), false);
        recorder.setInputAudioDevices(QList<AudioCaptureDevice> { *microphoneDevice });
    } else {
        recorder.setInputAudioDevices(std::nullopt);
    }
    CommLog::I(QStringLiteral("Insert audio device completed."));
    CommLog::I(sideFailed ? QStringLiteral("============Setup Recorder Failed============")
                          : QStringLiteral("============Setup Recorder Completed============"));

    auto run = m_run.lock();
    run->current = part;
    run->durationRecorder = part->recorder;
    return part;
}

void RecordSession::startNextPart(quint64 token, bool isRetry)
{
    {
        auto run = m_run.lock();
        // a stop in between has cancelled it
        if (run->nextPartToken != token || run->ended || run->current)
            return;
        run->nextPartToken = 0;
    }
    startPart(isRetry);
}

void RecordSession::queueNextPart(quint64 token, bool isRetry)
{
    DispatchQueue::main().async([weakSelf = weak_from_this(), token, isRetry] {
        if (auto self = weakSelf.lock())
            self->startNextPart(token, isRetry);
    });
}

// --- pause and resume

void RecordSession::pausedRecording()
{
    std::shared_ptr<Part> part;
    {
        auto run = m_run.lock();
        part = run->current;
    }
    if (!part || !part->recorder->isRecording() || part->recorder->isPaused())
        return;
    part->recorder->pauseRecording();
    if (part->sideRecorder)
        part->sideRecorder->pauseRecording();
    setStateAndPost(kRecordSessionStatePaused);
}

void RecordSession::resumeRecording()
{
    std::shared_ptr<Part> part;
    {
        auto run = m_run.lock();
        part = run->current;
    }
    if (!part || !part->recorder->isPaused())
        return;
    part->recorder->resumeRecording();
    if (part->sideRecorder)
        part->sideRecorder->resumeRecording();
    setStateAndPost(kRecordSessionStateRecording);
}

// --- webcam stills

void RecordSession::cameraScreenshotBlock(std::function<void(const QImage &)> block)
{
    std::shared_ptr<QZAVRecorder> recorder;
    {
        auto run = m_run.lock();
        if (run->current)
            recorder = run->current->recorder;
    }
    auto camera = std::dynamic_pointer_cast<QZCameraRecorder>(recorder);
    if (!camera) {
        block(QImage());
        return;
    }
    camera->getCameraScreenshot([block](const QByteArray &png) {
        block(png.isEmpty() ? QImage() : QImage::fromData(png, "PNG"));
    });
}

// --- state post

void RecordSession::setStateAndPost(qint64 state)
{
    const std::lock_guard<std::mutex> lock(m_postMutex);
    m_presset->setState(state);
    queuePostLocked();
}

void RecordSession::postRecordSessionState()
{
    const std::lock_guard<std::mutex> lock(m_postMutex);
    queuePostLocked();
}

void RecordSession::queuePostLocked()
{
    // Each post carries the state it was queued for: a start's 1 is never overtaken by the
    // recorder's 2, nor a stop's 5 by a late tick.
    const qint64 state = m_presset->state();
    if (state == kRecordSessionStateStarted)
        m_presset->setState(kRecordSessionStateRecording); // 2 is posted once
    std::shared_ptr<QZAVRecorder> recorder;
    double seconds = 0;
    {
        auto run = m_run.lock();
        recorder = run->durationRecorder;
        seconds = run->lastDurationSeconds;
    }
    if (recorder)
        seconds = recorder->recordingDuration();
    m_infoQueue->async([weakSelf = weak_from_this(), state, seconds] {
        if (auto self = weakSelf.lock())
            self->sendStatePost(state, seconds);
    });
}

void RecordSession::sendStatePost(qint64 state, double seconds)
{
    QVariantMap info;
    info.insert(kRecordSessionInfoStateKey, state);
    info.insert(kRecordSessionInfoRecordingDurationKey, ToolString::stringFromDuration(seconds));
    NotificationCenter::defaultCenter().post(
        kNotificationRecordUpdateSessionState, info, QVariantMap(), this);
    DispatchQueue::main().async([weakSelf = weak_from_this(), state, seconds] {
        if (auto self = weakSelf.lock())
            self->updateDocktileBadgeLabelWithRecordingState_duration(state, seconds);
    });
}

void RecordSession::updateDocktileBadgeLabelWithRecordingState_duration(
    qint64 state, double seconds)
{
    QString label;
    switch (state) {
    case kRecordSessionStateStarted:
        m_badgeShown = true;
        label = ToolString::stringFromDuration(seconds);
        break;
    case kRecordSessionStatePaused:
        label = CommLang::GetAppLang(QStringLiteral("Paused"));
        break;
    case kRecordSessionStateStopped:
    case kRecordSessionStateCompleted:
        m_badgeShown = false;
        break;
    default:
        label = ToolString::stringFromDuration(seconds);
        break;
    }
    // the badge appears at the start of the recording and goes at its end
    if (auto *badge = DocktileBadgePresenter::defaultPresenter())
        badge->setDocktileBadgeLabel(m_badgeShown ? label : QString());
}

// --- timer and limits

void RecordSession::startDurationTimer()
{
    closeDurationTimer();
    quint64 token = 0;
    {
        auto run = m_run.lock();
        // a stop or a failure may have come while this waited for the main thread
        if (!run->current || !run->current->started)
            return;
        token = ++run->timerToken;
    }
    m_durationTimer = m_services.startRepeatingTimer(
        kDurationTimerInterval, [weakSelf = weak_from_this(), token] {
            if (auto self = weakSelf.lock())
                self->durationTimerTick(token);
        });
}

void RecordSession::closeDurationTimer()
{
    ++m_run.lock()->timerToken; // no tick of the old timer acts from now on
    if (!DispatchQueue::isMainThread()) {
        DispatchQueue::main().async([weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock())
                self->closeDurationTimer();
        });
        return;
    }
    m_durationTimer.reset();
}

void RecordSession::durationTimerTick(quint64 token)
{
    if (m_run.lock()->timerToken != token)
        return;
    durationTimer();
}

void RecordSession::durationTimer()
{
    std::shared_ptr<Part> part;
    {
        auto run = m_run.lock();
        part = run->current;
    }
    if (!part || !part->recorder->isRecording())
        return;
    postRecordSessionState();
    checkFileStillThere(part);
    if (m_run.lock()->current != part)
        return; // it failed just now

    const double seconds = part->recorder->recordingDuration();
    const qint64 bytes = part->recorder->recordedFileSize();
    if (seconds >= kFailureRowResetSeconds)
        m_run.lock()->failuresInRow = 0;

    if (m_presset->taskType() != kRecordTaskTypeSchedule) {
        const RecordLimits limits = RecordLimits::fromSettings();
        if (limits.autoStopEnabled)
            m_presset->setIsStopByAuto(false);
        switch (limits.actionFor(seconds, bytes)) {
        case RecordLimits::Action::Stop:
            CommLog::I(QStringLiteral("The automatic stop was reached at %1 s, %2 bytes.")
                           .arg(seconds)
                           .arg(bytes));
            m_presset->setIsStopByAuto(true);
            if (m_recordManager)
                m_recordManager->actionForStopRecording(nullptr);
            else
                stopRecordingByManual(true);
            return;
        case RecordLimits::Action::Split:
            CommLog::I(QStringLiteral("The automatic split was reached at %1 s, %2 bytes.")
                           .arg(seconds)
                           .arg(bytes));
            m_presset->setIsStopByAutoSplit(true);
            stopRecording();
            return;
        case RecordLimits::Action::None:
            break;
        }
    }
    if (const auto schedule = schedulePresset(); schedule && seconds >= schedule->duration()) {
        const bool repeat = schedule->isRepeatEnable();
        if (m_recordManager)
            m_recordManager->actionForScheduleTaskStopRecording(repeat);
        else
            stopRecordingByManual(!repeat);
    }
}

// --- stop

void RecordSession::stopRecordingByManual(bool manual)
{
    if (manual)
        m_presset->setIsStopByAutoSplit(false);
    if (const auto schedule = schedulePresset())
        schedule->setStopByManual(manual);
    stopRecording();
}

void RecordSession::stopRecording()
{
    const bool splitOn = RecordLimits::fromSettings().autoSplitEnabled;
    const auto schedule = schedulePresset();
    const bool repeats = schedule && schedule->isRepeatEnable();
    const bool manual = schedule && schedule->stopByManual();
    std::shared_ptr<Part> part;
    bool split = false;
    bool taskEndsNow = false;
    quint64 token = 0;
    {
        // The state is set and posted before the recorders stop: their finish reports may
        // end the run (a task's 7) at once, and must find this state already posted.
        const std::lock_guard<std::mutex> lock(m_postMutex);
        {
            auto run = m_run.lock();
            part = run->current;
            if (!part && run->nextPartToken == 0)
                return; // nothing runs
            split = part && splitOn && m_presset->isStopByAutoSplit();
            if (part) {
                part->end = split ? Part::End::Split : Part::End::Stopped;
                part->stoppedByAuto = m_presset->isStopByAuto();
                run->stopped.push_back(part);
                run->current.reset();
            }
            // a stop between two parts or recordings cancels the next one
            run->nextPartToken = split ? (token = ++run->lastToken) : 0;
            // between two recordings of a task no finish report follows: the task ends here
            taskEndsNow = schedule && !part;
            if (!split) {
                if (!schedule || !repeats || manual || taskEndsNow)
                    run->ended = true;
                run->completes = !schedule;
            }
        }
        if (!split) {
            if (!schedule || !repeats)
                m_presset->setState(kRecordSessionStateStopped);
            else if (!manual)
                m_presset->setState(kRecordSessionStateRecording);
            queuePostLocked();
        }
    }
    if (!split)
        closeDurationTimer();
    if (part) {
        CommLog::I(QStringLiteral("Stop recording %1%2")
                       .arg(part->path, split ? QStringLiteral(" (split)") : QString()));
        // the side file is complete when its stop returns, before the recording's finish
        if (part->sideRecorder)
            part->sideRecorder->stopRecording();
        part->recorder->stopRecording();
        // the webcam recorder reports no finish when it never began a file
        if (part->kind == RecordSessionRecorderKind::Camera && !part->started
            && !isFile(part->path))
            AVRecorder_didFinishRecorderWithOutputFilePath_error(part->recorder.get(), part->path,
                AVRecorderErrorInfo { { QStringLiteral("error"),
                    QStringLiteral("stopped before the webcam began a file") } });
    }
    if (split) {
        // the part is over, the run goes on: its state, timer and posts are the next part's
        m_services.afterOnMain(kNextPartDelay, [weakSelf = weak_from_this(), token] {
            if (auto self = weakSelf.lock())
                self->startNextPart(token, false);
        });
        return;
    }
    announceSystemAudioDevice();
    if (taskEndsNow)
        scheduleTaskCompleted();
    completeIfIdle();
    releaseIfIdle();
}

void RecordSession::announceSystemAudioDevice()
{
    if (m_presset->isRecordSystemAudio())
        AppSettings::PostNotificationAudioDeviceDidChange_volume_isSystemDevice(
            m_presset->systemAudioDeviceName(), m_presset->systemAudioDeviceVolume(), true);
}

void RecordSession::endRun(bool showFailedAlert)
{
    closeDurationTimer();
    RecordFailureReport report;
    report.folderPath = QFileInfo(m_presset->outputFilePath()).absolutePath();
    {
        const std::lock_guard<std::mutex> lock(m_postMutex);
        {
            auto run = m_run.lock();
            report.cause = run->failureCause;
            report.keptFilePath = run->keptPath;
            run->ended = true;
            run->completes = false;
            run->nextPartToken = 0;
        }
        m_presset->setState(kRecordSessionStateStopped);
        queuePostLocked();
    }
    announceSystemAudioDevice();
    if (showFailedAlert) {
        CommLog::E(report.keptFilePath.isEmpty()
                ? QStringLiteral(
                    "The run ended by a failure; nothing of it plays, nothing is kept.")
                : QStringLiteral("The run ended by a failure; what plays is kept in %1.")
                      .arg(report.keptFilePath));
        DispatchQueue::main().async([report] {
            if (auto *presenter = CompletionAlertPresenter::defaultPresenter())
                presenter->showRecordFailureAlert(report);
        });
    }
    // a task whose run cannot go on is over too, or it would stay "running" for ever
    if (isScheduleTask())
        scheduleTaskCompleted();
    releaseIfIdle();
}

// --- recorder reports

void RecordSession::AVRecorder_didStartRecordWithOutputFilePath(
    QZAVRecorder *recorder, const QString &path)
{
    {
        auto run = m_run.lock();
        const std::shared_ptr<Part> &part = run->current;
        if (!part || part->recorder.get() != recorder || part->entryAdded)
            return; // the side recorder, or a part already handled
        part->entryAdded = true;
    }
    CommLog::I(QStringLiteral("成功开启录制"));
    m_finishQueue->async([path] { RecordSessionFiles::recordFileEntry(path); });
}

void RecordSession::AVRecorder_updateRecorderStatus_withRecorderInfo(
    QZAVRecorder *recorder, AVRecorderStatus status, const AVRecorderErrorInfo &info)
{
    if (status == AVRecorderStatusStarted) {
        {
            // checked and posted as one step: a stop that comes first is never followed by 2
            const std::lock_guard<std::mutex> lock(m_postMutex);
            {
                auto run = m_run.lock();
                const std::shared_ptr<Part> &part = run->current;
                if (!part || part->recorder.get() != recorder)
                    return;
                part->started = true;
            }
            m_presset->setState(kRecordSessionStateStarted);
            queuePostLocked();
        }
        DispatchQueue::main().async([weakSelf = weak_from_this()] {
            if (auto self = weakSelf.lock())
                self->startDurationTimer();
        });
        return;
    }
    if (status == AVRecorderStatusFailed)
        handleFailure(recorder, info);
}

void RecordSession::AVRecorder_didLoseSoundSourceWithMessage(
    QZAVRecorder *recorder, const QString &message)
{
    {
        auto run = m_run.lock();
        const std::shared_ptr<Part> &part = run->current;
        if (!part || part->recorder.get() != recorder || run->soundLossShown)
            return;
        run->soundLossShown = true;
    }
    CommLog::E(QStringLiteral("The sound source went away during the recording: %1").arg(message));
    DispatchQueue::main().async([] {
        if (auto *presenter = CompletionAlertPresenter::defaultPresenter())
            presenter->showSoundSourceLostAlert();
    });
}

void RecordSession::handleFailure(QZAVRecorder *recorder, const AVRecorderErrorInfo &info)
{
    std::shared_ptr<Part> part;
    bool giveUp = false;
    quint64 token = 0;
    const RecordFailureReport::Cause cause = causeOf(info);
    {
        auto run = m_run.lock();
        if (run->current && run->current->sideRecorder.get() == recorder) {
            // the recording goes on; what the microphone wrote so far is still mixed in
            CommLog::E(QStringLiteral("The microphone recorder failed: %1").arg(errorText(info)));
            return;
        }
        if (!run->current || run->current->recorder.get() != recorder) {
            // A part stopped just after its recorder failed: a failed recorder reports no
            // finish, so this report is its end, or the run would wait for it for ever.
            const auto stopped = std::find_if(run->stopped.begin(), run->stopped.end(),
                [recorder](const std::shared_ptr<Part> &p) {
                    return !p->finishing && p->recorder.get() == recorder;
                });
            if (stopped == run->stopped.end())
                return; // one already failed or finished
            const QString path = (*stopped)->path;
            CommLog::E(QStringLiteral("录制失败，原因 ：%1").arg(errorText(info)));
            std::shared_ptr<QZAVRecorder> keep = recorder->weak_from_this().lock();
            m_finishQueue->async([weakSelf = weak_from_this(), keep, recorder, path, info] {
                if (auto self = weakSelf.lock())
                    self->finishPart(recorder, path, info);
            });
            return;
        }
        part = run->current;
        run->current.reset();
        part->end = Part::End::Failed;
        // the run is not idle until its files are kept
        part->finishing = true;
        run->stopped.push_back(part);
        run->failureCause = cause;
        // a retry would meet the same full disk or missing folder, and leave an empty file
        giveUp = ++run->failuresInRow >= kMaxFailuresInRow
            || cause != RecordFailureReport::Cause::Failed;
        // the retry is due at once; a stop before it cancels it
        if (!giveUp)
            token = run->nextPartToken = ++run->lastToken;
    }
    CommLog::E(giveUp ? QStringLiteral("Start Record Failed.")
                      : QStringLiteral("Start Record Failed. Retrying..."));
    CommLog::E(QStringLiteral("录制失败，原因 ：%1").arg(errorText(info)));
    // off the recorder's own queue: stopping a recorder there could wait on itself
    m_finishQueue->async([weakSelf = weak_from_this(), part, giveUp, token] {
        if (auto self = weakSelf.lock())
            self->failPart(part, giveUp, token);
    });
}

void RecordSession::failPart(const std::shared_ptr<Part> &part, bool giveUp, quint64 token)
{
    // The recorder finishes what it wrote by itself; the side file is complete once stopped.
    // Both stay, each with its list entry: the side file cannot be mixed into a recording
    // whose end is not reported.
    if (part->sideRecorder)
        part->sideRecorder->stopRecording();
    part->recorder->stopRecording();
    keepSideFile(*part);
    judgeFailedFile(part->path);
    releasePart(*part);
    {
        auto run = m_run.lock();
        run->stopped.erase(std::find(run->stopped.begin(), run->stopped.end(), part));
    }
    if (giveUp) {
        logGiveUp();
        endRun(true);
        return;
    }
    queueNextPart(token, true);
    // a stop may have come meanwhile
    completeIfIdle();
    releaseIfIdle();
}

void RecordSession::AVRecorder_didFinishRecorderWithOutputFilePath_error(
    QZAVRecorder *recorder, const QString &path, const AVRecorderErrorInfo &error)
{
    // held until the finish has been handled, so that its address names no other recorder
    std::shared_ptr<QZAVRecorder> keep = recorder->weak_from_this().lock();
    m_finishQueue->async([weakSelf = weak_from_this(), keep, recorder, path, error] {
        if (auto self = weakSelf.lock())
            self->finishPart(recorder, path, error);
    });
}

// --- finish

void RecordSession::finishPart(
    QZAVRecorder *recorder, const QString &path, const AVRecorderErrorInfo &error)
{
    std::shared_ptr<Part> part;
    bool endedByItself = false;
    bool giveUp = false;
    quint64 token = 0;
    {
        auto run = m_run.lock();
        const auto found = std::find_if(
            run->stopped.begin(), run->stopped.end(), [recorder](const std::shared_ptr<Part> &p) {
                return !p->finishing && p->recorder.get() == recorder;
            });
        if (found != run->stopped.end()) {
            part = *found;
        } else if (run->current && run->current->recorder.get() == recorder) {
            // the recorder ended without a stop (a source went away, the disk filled up)
            part = run->current;
            run->current.reset();
            run->stopped.push_back(part);
            part->end = Part::End::Failed;
            endedByItself = true;
            run->failureCause = causeOf(error);
            giveUp = ++run->failuresInRow >= kMaxFailuresInRow
                || run->failureCause != RecordFailureReport::Cause::Failed;
            if (!giveUp)
                token = run->nextPartToken = ++run->lastToken;
        } else {
            return; // the side recorder's own report, or a part already handled
        }
        // the run is not idle until this file is complete
        part->finishing = true;
    }
    CommLog::I(QStringLiteral("Record Finished."));
    if (!error.isEmpty())
        CommLog::E(QStringLiteral("录制异常 ： %1").arg(errorText(error)));
    if (endedByItself && part->sideRecorder)
        part->sideRecorder->stopRecording();

    const bool failed = endedByItself || part->end == Part::End::Failed || !error.isEmpty();
    const bool fileFound = completePartFile(*part, path);
    if (failed)
        judgeFailedFile(path);
    if (part->end == Part::End::Stopped && part->stoppedByAuto && fileFound
        && m_presset->taskType() == kRecordTaskTypeNormal
        && AppSettings::GetAutoStopRecordingEnable())
        requestCompletionAlert(path);
    releasePart(*part);
    {
        auto run = m_run.lock();
        run->stopped.erase(std::find(run->stopped.begin(), run->stopped.end(), part));
        run->lastFileFound = fileFound;
    }

    if (endedByItself) {
        if (giveUp) {
            logGiveUp();
            endRun(true);
        } else {
            CommLog::E(QStringLiteral("The recorder ended by itself. Retrying..."));
            queueNextPart(token, true);
        }
        return;
    }
    if (part->end == Part::End::Stopped && isScheduleTask())
        afterScheduledRecording();
    completeIfIdle();
    releaseIfIdle();
}

bool RecordSession::completePartFile(const Part &part, const QString &path)
{
    if (!isFile(path)) {
        CommLog::E(QStringLiteral("OutputFilePath : %1 not found.").arg(path));
        keepSideFile(part);
        return false;
    }
    const std::shared_ptr<QZFileEntity> entry = RecordSessionFiles::recordFileEntry(path);
    if (!part.sidePath.isEmpty())
        mixSideFile(part, entry);
    return true;
}

void RecordSession::mixSideFile(const Part &part, const std::shared_ptr<QZFileEntity> &entry)
{
    if (!isFile(part.sidePath)) {
        CommLog::I(QStringLiteral("No microphone sound was recorded beside %1.").arg(part.path));
        return;
    }
    // lined up by the two recorders' first samples, both on the monotonic clock
    const qint64 recordStartUs = part.recorder->firstSampleTimeUs();
    const qint64 sideStartUs = part.sideRecorder ? part.sideRecorder->firstSampleTimeUs() : 0;
    const qint64 offsetUs = recordStartUs > 0 && sideStartUs > 0 ? sideStartUs - recordStartUs : 0;
    RecordSessionFiles::mixSideFile(m_services, entry, part.path, part.sidePath, offsetUs);
}

void RecordSession::keepSideFile(const Part &part)
{
    RecordSessionFiles::keepFile(part.sidePath);
}

void RecordSession::logGiveUp()
{
    if (m_run.lock()->failureCause == RecordFailureReport::Cause::Failed)
        CommLog::E(QStringLiteral("Recording stopped: the recorder failed %1 times in a row.")
                       .arg(kMaxFailuresInRow));
    else
        CommLog::E(QStringLiteral("Recording stopped: another file would fail the same way."));
}

void RecordSession::judgeFailedFile(const QString &path)
{
    if (path.isEmpty())
        return;
    const bool plays = m_services.holdsPlayableMedia ? m_services.holdsPlayableMedia(path)
                                                     : isFile(path) && QFileInfo(path).size() > 0;
    if (plays) {
        m_run.lock()->keptPath = path;
        return;
    }
    // left where it is, as a start leaves an unfinished file that holds nothing
    if (isFile(path))
        CommLog::E(QStringLiteral("%1 holds nothing that plays; it is not listed.").arg(path));
    RecordSessionFiles::dropFileEntry(path);
}

void RecordSession::checkFileStillThere(const std::shared_ptr<Part> &part)
{
    if (!part->started || QFileInfo::exists(part->path))
        return;
    // Writes into a removed file still succeed, and its finish would find no file: what was
    // recorded is lost, and the user is told at once rather than at the stop.
    CommLog::E(
        QStringLiteral("%1 was removed while it was recorded; the folder %2 %3.")
            .arg(part->path, QFileInfo(part->path).absolutePath(),
                QFileInfo(part->path).absoluteDir().exists() ? QStringLiteral("is still there")
                                                             : QStringLiteral("is gone")));
    handleFailure(part->recorder.get(),
        AVRecorderErrorInfo {
            { AVRecorderErrorDomain, QStringLiteral("the file was removed while it was recorded") },
            { AVRecorderErrorCauseKey, AVRecorderErrorCauseFolderMissing } });
}

void RecordSession::afterScheduledRecording()
{
    const auto schedule = schedulePresset();
    if (schedule->stopByManual() || !schedule->isRepeatEnable()) {
        scheduleTaskCompleted();
        return;
    }
    const qint32 done = schedule->repeatLoopCount() + 1;
    schedule->setRepeatLoopCount(done);
    if (done >= schedule->repeatTotalCount()) {
        scheduleTaskCompleted();
        return;
    }
    quint64 token = 0;
    {
        auto run = m_run.lock();
        if (run->ended)
            return;
        token = run->nextPartToken = ++run->lastToken;
    }
    // the next recording starts on the main thread, like every start
    queueNextPart(token, false);
}

void RecordSession::scheduleTaskCompleted()
{
    {
        auto run = m_run.lock();
        run->ended = true;
        run->nextPartToken = 0;
    }
    setStateAndPost(kRecordSessionStateCompleted);
    const auto schedule = schedulePresset();
    const QString taskId = schedule ? schedule->taskId() : QString();
    DispatchQueue::main().async([taskId] {
        if (auto *receiver = ScheduleTaskCompletionReceiver::defaultReceiver())
            receiver->scheduleTaskCompleted(taskId);
    });
    releaseIfIdle();
}

void RecordSession::completeIfIdle()
{
    if (isScheduleTask())
        return; // a task's end is posted by scheduleTaskCompleted
    // under the post lock, so that a stop's 5 is always set before this 7
    const std::lock_guard<std::mutex> lock(m_postMutex);
    {
        auto run = m_run.lock();
        if (!run->ended || !run->completes || run->completed || run->current
            || !run->stopped.empty() || !run->lastFileFound)
            return;
        run->completed = true;
    }
    // not posted: the manager has let the run go, and a new run may already be on
    m_presset->setState(kRecordSessionStateCompleted);
}

void RecordSession::releaseIfIdle()
{
    std::shared_ptr<QZAVRecorder> recorder;
    {
        auto run = m_run.lock();
        if (!run->ended || run->current || !run->stopped.empty())
            return;
        recorder = std::move(run->durationRecorder);
    }
    if (recorder) {
        const double seconds = recorder->recordingDuration();
        m_run.lock()->lastDurationSeconds = seconds;
        m_services.releaseRecorder(recorder);
    }
    announceFinished();
}

void RecordSession::announceFinished()
{
    // Behind the posts on the info queue, so that the last state leaves from a live session;
    // the manager then drops it on the main thread, where its timer lives.
    m_infoQueue->async([weakSelf = weak_from_this()] {
        DispatchQueue::main().async([weakSelf] {
            const auto self = weakSelf.lock();
            if (self && self->m_recordManager && self->isFinished())
                self->m_recordManager->releaseFinishedSessions();
        });
    });
}

void RecordSession::releasePart(Part &part)
{
    if (part.sideRecorder)
        m_services.releaseRecorder(part.sideRecorder);
    part.sideRecorder.reset();
    if (!part.recorder)
        return;
    std::shared_ptr<QZAVRecorder> recorder = std::move(part.recorder);
    bool stillShown = false;
    {
        auto run = m_run.lock();
        stillShown = run->durationRecorder == recorder;
    }
    // the last part's recorder stays for the duration posts until the run is over
    if (!stillShown)
        m_services.releaseRecorder(recorder);
}

void RecordSession::requestCompletionAlert(const QString &filePath)
{
    m_services.afterOnGlobal(kCompletionAlertDelay, [filePath] {
        DispatchQueue::main().async([filePath] {
            if (auto *presenter = CompletionAlertPresenter::defaultPresenter())
                presenter->showCompletionAlert(filePath);
        });
    });
}

// --- archive

namespace {
const QString kSessionPressetKey = QStringLiteral("record.session.presset");
} // namespace

QCborMap RecordSession::encodeWithCoder() const
{
    QCborMap fields;
    // the preset under its own class, so that a scheduled run's reads back as one
    if (const auto schedule = schedulePresset())
        fields.insert(kSessionPressetKey, KeyedArchive::encode(*schedule));
    else
        fields.insert(kSessionPressetKey, KeyedArchive::encode(*m_presset));
    return fields;
}

std::shared_ptr<RecordSession> RecordSession::initWithCoder(const QCborMap &fields)
{
    const QCborValue value = fields.value(kSessionPressetKey);
    std::shared_ptr<RecordPresset> presset = KeyedArchive::decode<RecordSchedulePresset>(value);
    if (!presset)
        presset = KeyedArchive::decode<RecordPresset>(value);
    if (!presset) {
        CommLog::E(QStringLiteral("A recording session archive without a preset was not read."));
        return nullptr;
    }
    return initWithRecordPresset(presset);
}
