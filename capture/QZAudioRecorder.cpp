#include "capture/QZAudioRecorder.h"

#include "capture/Mp4Encoder.h"
#include "capture/SoundMixBuffer.h"
#include "platform/DispatchQueue.h"
#include "platform/MonotonicClock.h"
#include "platform/PulseAudioCapture.h"
#include "platform/SystemLog.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <utility>

namespace {

// Within this much of where its time stamps put it, a source's sound simply continues the
// file: the stamps jitter by a few ms, and following them would click. Beyond it (sound lost
// in the server) the source is put back in place, by silence or a cut. 30 ms is also below
// what people notice as an echo between two sources.
constexpr qint64 kInputToleranceFrames = QZAudioRecorder::kSampleRate * 30 / 1000;

// With two sources or more, the file waits for the slowest one at most this long (their
// buffers come about every 20 ms); sound of a source later than that is cut. Longer would only
// hold memory for a source that has stalled.
constexpr qint64 kMaxInputLagFrames = QZAudioRecorder::kSampleRate / 2;

// How long a stop waits for its file to be finished: the last sound and the trailer take a few
// milliseconds; two seconds cover a loaded machine. Past that the stop returns and the file is
// finished in the background.
constexpr auto kFinishWait = std::chrono::seconds(2);

const QString kFormatIDKey = QStringLiteral("AVFormatIDKey");
const QString kSampleRateKey = QStringLiteral("AVSampleRateKey");
const QString kNumberOfChannelsKey = QStringLiteral("AVNumberOfChannelsKey");
const QString kEncoderAudioQualityKey = QStringLiteral("AVEncoderAudioQualityKey");
const QString kEncoderBitRateKey = QStringLiteral("AVEncoderBitRateKey");

const QString kDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString kFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString kFilePathKey = QStringLiteral("NSFilePath");

struct InputState
{
    bool started = false;
    bool failed = false;
    qint64 cursor = 0; // the file frame its next sample goes to
};

// A run of kept frames of one buffer.
struct Piece
{
    int firstFrame = 0;
    int frameCount = 0;
    qint64 heardUs = 0; // MonotonicClock time of its first frame
};

qint64 frameTimeUs(qint64 ptsUs, qint64 frame)
{
    return ptsUs + frame * 1000000 / QZAudioRecorder::kSampleRate;
}

// The first frame heard at or after timeUs, in a buffer whose first frame was heard at ptsUs.
qint64 firstFrameAtOrAfter(qint64 ptsUs, qint64 timeUs)
{
    if (timeUs <= ptsUs)
        return 0;
    const qint64 deltaUs = std::min<qint64>(timeUs - ptsUs, qint64(1) << 40);
    return (deltaUs * QZAudioRecorder::kSampleRate + 999999) / 1000000;
}

} // namespace

// One run: shared by the queue's tasks and the captures' callbacks, which may outlive the
// recorder by a little.
struct QZAudioRecorder::Run
{
    // Set at the start, read only afterwards.
    QString path;
    std::weak_ptr<QZAVRecorder> owner; // reports go nowhere once it is gone
    qint32 bitRate = 0;
    QStringList inputNames;

    // Pauses as MonotonicClock intervals [start, end); the last one open (end LLONG_MAX)
    // while paused. Written on the owner's thread, read by the queue.
    Guarded<std::vector<std::pair<qint64, qint64>>> pauses;
    Guarded<std::vector<std::vector<float>>> levels; // by input, as last heard
    std::atomic<bool> stopAsked { false };
    std::atomic<bool> ended { false }; // the file is finished, or the run ended without one
    std::atomic<bool> fileWritten { false };
    std::atomic<qint64> writtenFrames { 0 };
    std::atomic<qint64> firstSampleTimeUs { -1 };

    // The queue's alone.
    std::vector<InputState> inputs;
    SoundMixBuffer mix { kChannelCount };
    std::unique_ptr<Mp4Encoder> encoder;
    qint64 zeroUs = -1; // MonotonicClock time of file frame 0
    std::function<void()> whenFinished; // the waiting stop's, called before the reports

    void signalFinished()
    {
        if (auto finished = std::exchange(whenFinished, nullptr))
            finished();
    }

    std::shared_ptr<QZAVRecorder> ownerForReports() const { return owner.lock(); }

    // The kept pieces of a buffer and their places in the file: what was heard during a pause
    // is dropped, and the time of every pause since the file's zero is taken out.
    std::vector<std::pair<Piece, qint64>> place(qint64 ptsUs, int frameCount)
    {
        std::vector<std::pair<qint64, qint64>> dropped; // frame ranges
        std::vector<std::pair<qint64, qint64>> intervals = *pauses.lock();
        for (const auto &[startUs, endUs] : intervals) {
            const qint64 from = std::min<qint64>(firstFrameAtOrAfter(ptsUs, startUs), frameCount);
            const qint64 to = endUs == LLONG_MAX
                ? frameCount
                : std::min<qint64>(firstFrameAtOrAfter(ptsUs, endUs), frameCount);
            if (to > from)
                dropped.push_back({ from, to });
        }
        std::sort(dropped.begin(), dropped.end());
        std::vector<std::pair<Piece, qint64>> placed;
        qint64 frame = 0;
        const auto keep = [&](qint64 from, qint64 to) {
            if (to <= from)
                return;
            Piece piece { int(from), int(to - from), frameTimeUs(ptsUs, from) };
            if (zeroUs < 0)
                zeroUs = piece.heardUs;
            qint64 pausedUs = 0;
            for (const auto &[startUs, endUs] : intervals)
                pausedUs += std::max<qint64>(
                    0, std::min(endUs, piece.heardUs) - std::max(startUs, zeroUs));
            const qint64 fileUs = piece.heardUs - zeroUs - pausedUs;
            placed.push_back({ piece, (fileUs * kSampleRate + 500000) / 1000000 });
        };
        for (const auto &[from, to] : dropped) {
            keep(frame, from);
            frame = std::max(frame, to);
        }
        keep(frame, frameCount);
        return placed;
    }
};

namespace {

using Run = QZAudioRecorder::Run;

void sendFinishReports(Run &run, const AVRecorderErrorInfo &info)
{
    auto owner = run.ownerForReports();
    if (!owner)
        return;
    owner->setIsShowAudioLevel(false);
    if (auto receiver = owner->delegate()) {
        receiver->AVRecorder_updateRecorderStatus_withRecorderInfo(
            owner.get(), AVRecorderStatusStopping, AVRecorderErrorInfo());
        receiver->AVRecorder_didFinishRecorderWithOutputFilePath_error(owner.get(), run.path, info);
    }
}

AVRecorderErrorInfo writerFailureInfo(const Mp4Encoder::Failure &failure, const QString &path)
{
    return Mp4Encoder::errorFor(failure, path).userInfo;
}

// A write failed: what reached the file is kept, playable, and the run is over.
void endAfterWriteFailure(Run &run, const Mp4Encoder::Failure &failure)
{
    SystemLog::write(QStringLiteral("[QZAudioRecorder::write] %1 (%2): %3")
                         .arg(failure.description, run.path, avErrorText(failure.code)));
    if (run.encoder)
        run.encoder->abandon();
    run.ended = true;
    run.signalFinished();
    sendFinishReports(run, writerFailureInfo(failure, run.path));
}

// Writes the mixed sound from the mix's begin up to frame `until`.
bool writeMixed(Run &run, qint64 until)
{
    const qint64 frames = until - run.mix.begin();
    if (frames <= 0)
        return true;
    const qint64 position = run.mix.begin();
    auto buffer = std::make_shared<QZAudioBuffer>();
    buffer->sampleRate = QZAudioRecorder::kSampleRate;
    buffer->channelCount = QZAudioRecorder::kChannelCount;
    buffer->frameCount = int(frames);
    buffer->samples = run.mix.take(frames);

    Mp4Encoder::Failure failure;
    bool firstSound = false;
    if (!run.encoder) {
        Mp4Encoder::Settings settings;
        settings.path = run.path;
        settings.formatName = QStringLiteral("ipod");
        settings.video = Mp4Encoder::Settings::Video::None;
        settings.channelCount = QZAudioRecorder::kChannelCount;
        settings.sampleRate = QZAudioRecorder::kSampleRate;
        settings.audioBitRate = run.bitRate;
        run.encoder = Mp4Encoder::create(settings, &failure);
        if (!run.encoder || !run.encoder->open(&failure)) {
            run.encoder.reset();
            endAfterWriteFailure(run, failure);
            return false;
        }
        firstSound = true;
    }
    const qint64 startUs = position * 1000000 / QZAudioRecorder::kSampleRate;
    if (!run.encoder->writeAudio(*buffer, startUs, &failure)) {
        endAfterWriteFailure(run, failure);
        return false;
    }
    run.writtenFrames += frames;
    if (firstSound) {
        run.firstSampleTimeUs = run.zeroUs + startUs;
        run.fileWritten = true;
        if (auto owner = run.ownerForReports()) {
            if (auto receiver = owner->delegate()) {
                receiver->AVRecorder_updateRecorderStatus_withRecorderInfo(
                    owner.get(), AVRecorderStatusStarted, AVRecorderErrorInfo());
                receiver->AVRecorder_didStartRecordWithOutputFilePath(owner.get(), run.path);
            }
        }
    }
    return true;
}

// Everything every live input has reached can go to the file; a source that lags too far
// behind the others is not waited for.
bool writeWhatIsComplete(Run &run)
{
    qint64 slowest = LLONG_MAX;
    qint64 fastest = LLONG_MIN;
    for (const InputState &input : run.inputs) {
        if (!input.started || input.failed)
            continue;
        slowest = std::min(slowest, input.cursor);
        fastest = std::max(fastest, input.cursor);
    }
    if (slowest == LLONG_MAX)
        return true;
    return writeMixed(run, std::max(slowest, fastest - kMaxInputLagFrames));
}

void handleBuffer(Run &run, int input, const std::vector<float> &samples, int frameCount,
    qint64 ptsUs, std::vector<float> levels)
{
    if (run.ended || input < 0 || size_t(input) >= run.inputs.size())
        return;
    (*run.levels.lock())[size_t(input)] = std::move(levels);
    InputState &state = run.inputs[size_t(input)];
    for (const auto &[piece, wanted] : run.place(ptsUs, frameCount)) {
        qint64 skip = 0;
        if (!state.started) {
            state.started = true;
            state.cursor = wanted;
        } else if (std::abs(wanted - state.cursor) > kInputToleranceFrames) {
            // put back in place: a gap becomes silence, an overlap is cut
            if (wanted > state.cursor)
                state.cursor = wanted;
            else
                skip = state.cursor - wanted;
        }
        if (skip >= piece.frameCount)
            continue;
        const float *first
            = samples.data() + size_t(piece.firstFrame + skip) * QZAudioRecorder::kChannelCount;
        run.mix.add(state.cursor, first, piece.frameCount - skip);
        state.cursor += piece.frameCount - skip;
    }
    writeWhatIsComplete(run);
}

// finished: called once the file is complete, before the reports, which may take long (the
// receiver may mix the file there).
void finishRun(Run &run, const AVRecorderErrorInfo &reason, std::function<void()> finished)
{
    run.whenFinished = std::move(finished);
    if (run.ended) {
        run.signalFinished();
        return;
    }
    // what every source has heard goes in, the slower ones ending in silence
    if (!writeMixed(run, run.mix.end()))
        return;
    run.ended = true;
    AVRecorderErrorInfo info = reason;
    if (run.encoder) {
        Mp4Encoder::Failure failure;
        if (!run.encoder->finish(&failure)) {
            SystemLog::write(QStringLiteral("[QZAudioRecorder::stopRecording] %1 (%2): %3")
                                 .arg(failure.description, run.path, avErrorText(failure.code)));
            if (info.isEmpty())
                info = writerFailureInfo(failure, run.path);
        }
        run.encoder.reset();
    } else if (info.isEmpty()) {
        info = AVRecorderErrorInfo {
            { kDescriptionKey, QStringLiteral("No sound was recorded, so no file was written.") },
            { kFilePathKey, run.path },
        };
    }
    run.signalFinished();
    sendFinishReports(run, info);
}

void handleInputFailure(Run &run, int input, const QString &message)
{
    if (run.ended)
        return;
    if (input >= 0 && size_t(input) < run.inputs.size())
        run.inputs[size_t(input)].failed = true;
    const QString name = input >= 0 && input < run.inputNames.size() ? run.inputNames.at(input)
                                                                     : QStringLiteral("?");
    SystemLog::write(QStringLiteral("[QZAudioRecorder::capture] %1; the recording %2 ends here")
                         .arg(message, run.path));
    const QString description = run.encoder
        ? QStringLiteral("The sound device \"%1\" went away; the recording was finished with the "
                         "sound recorded until then.")
              .arg(name)
        : QStringLiteral("The sound device \"%1\" went away before any sound was recorded, so no "
                         "file was written.")
              .arg(name);
    finishRun(run,
        AVRecorderErrorInfo {
            { kDescriptionKey, description },
            { kFailureReasonKey, message },
            { kFilePathKey, run.path },
        },
        nullptr);
}

} // namespace

std::shared_ptr<QZAudioRecorder> QZAudioRecorder::create()
{
    auto recorder = std::make_shared<QZAudioRecorder>();
    if (!recorder->hasCaptureSession())
        return nullptr;
    return recorder;
}

QZAudioRecorder::QZAudioRecorder()
    : m_queue(std::make_shared<SerialQueue>(QStringLiteral("audioRecord.queue")))
{
    QZAudioRecorder::initCaptureSession();
}

QZAudioRecorder::~QZAudioRecorder()
{
    Slot slot;
    {
        auto held = m_slot.lock();
        slot.run = std::move(held->run);
        slot.captures = std::move(held->captures);
    }
    for (auto &capture : slot.captures)
        capture->stop();
    slot.captures.clear();
    // The owner is gone, so the finish sends no reports; the queue finishes the file by itself.
    if (slot.run && !slot.run->stopAsked.exchange(true))
        m_queue->async([run = slot.run, queue = m_queue] { finishRun(*run, {}, nullptr); });
}

bool QZAudioRecorder::initCaptureSession(PlatformError *error)
{
    // the session is a flag pair in the base; the "audio file output" is made at each start
    QZAVRecorder::initCaptureSession(error);
    startCaptureRuning();
    return true;
}

void QZAudioRecorder::setAudioBitRate(qint32 bitsPerSecond)
{
    m_audioSettings.lock()->bitRate = bitsPerSecond;
}

void QZAudioRecorder::setAudioQuality(qint64 quality)
{
    m_audioSettings.lock()->quality = quality;
}

QVariantMap QZAudioRecorder::audioSettings() const
{
    return m_audioSettings.lock()->dictionary;
}

qint32 QZAudioRecorder::writeAudioSettings()
{
    auto settings = m_audioSettings.lock();
    QVariantMap &dictionary = settings->dictionary;
    dictionary.insert(kFormatIDKey, kAudioFormatMPEG4AAC);
    dictionary.insert(kSampleRateKey, float(kSampleRate));
    dictionary.insert(kNumberOfChannelsKey, kChannelCount);
    if (settings->bitRate == 0)
        dictionary.insert(kEncoderAudioQualityKey, settings->quality);
    else
        dictionary.insert(kEncoderBitRateKey, settings->bitRate);
    // the quality has no AAC equivalent here: high (and anything else) is the usual 128 kbit/s
    return std::max(settings->bitRate, 0);
}

void QZAudioRecorder::setInputAudioDevices(const std::optional<QList<AudioCaptureDevice>> &devices)
{
    if (!devices || devices->isEmpty())
        return;
    auto inputs = m_inputs.lock();
    inputs->kept.reset();
    for (const AudioCaptureDevice &device : *devices) {
        const bool held = std::any_of(inputs->added.cbegin(), inputs->added.cend(),
            [&](const AudioCaptureDevice &other) { return other.uniqueID == device.uniqueID; });
        if (!held && !device.uniqueID.isEmpty())
            inputs->added.append(device);
    }
}

std::optional<QList<AudioCaptureDevice>> QZAudioRecorder::inputAudioDevices() const
{
    auto inputs = m_inputs.lock();
    QList<AudioCaptureDevice> all = inputs->added;
    if (inputs->kept) {
        const bool held
            = std::any_of(all.cbegin(), all.cend(), [&](const AudioCaptureDevice &other) {
                  return other.uniqueID == inputs->kept->uniqueID;
              });
        if (!held)
            all.append(*inputs->kept);
    }
    if (all.isEmpty())
        return std::nullopt;
    return all;
}

void QZAudioRecorder::setAudioDevice(const std::optional<AudioCaptureDevice> &device)
{
    auto inputs = m_inputs.lock();
    if (device && inputs->kept && inputs->kept->localizedName == device->localizedName)
        return;
    inputs->kept.reset();
    if (device && !device->uniqueID.isEmpty())
        inputs->kept = device;
}

std::optional<AudioCaptureDevice> QZAudioRecorder::currentAudioDevice() const
{
    return m_inputs.lock()->kept;
}

std::shared_ptr<QZAudioRecorder::Run> QZAudioRecorder::currentRun() const
{
    return m_slot.lock()->run;
}

bool QZAudioRecorder::startRecording_error(const QUrl &outputFileURL, PlatformError *)
{
    try {
        if (!outputFileURL.isLocalFile()) {
            SystemLog::write(
                QStringLiteral("[QZAudioRecorder::startRecording_error] not a file: %1")
                    .arg(outputFileURL.toString()));
            return false;
        }
        if (isRecording()) {
            SystemLog::write(
                QStringLiteral("[QZAudioRecorder::startRecording_error] a run is already on"));
            return false;
        }
        const QList<AudioCaptureDevice> devices
            = inputAudioDevices().value_or(QList<AudioCaptureDevice>());
        if (devices.isEmpty()) {
            SystemLog::write(
                QStringLiteral("[QZAudioRecorder::startRecording_error] no sound device was set"));
            return false;
        }
        setOutputFileURL(outputFileURL);

        auto run = std::make_shared<Run>();
        run->path = outputFileURL.toLocalFile();
        run->owner = weak_from_this();
        run->bitRate = writeAudioSettings();
        for (const AudioCaptureDevice &device : devices)
            run->inputNames.append(
                device.localizedName.isEmpty() ? device.uniqueID : device.localizedName);
        run->inputs.resize(size_t(devices.size()));
        run->levels.lock()->resize(size_t(devices.size()));

        std::weak_ptr<Run> weakRun = run;
        std::weak_ptr<SerialQueue> weakQueue = m_queue;
        std::vector<std::unique_ptr<PulseAudioCapture>> captures;
        for (int index = 0; index < devices.size(); ++index) {
            auto capture = std::make_unique<PulseAudioCapture>(
                devices[index].uniqueID, kSampleRate, kChannelCount);
            // Both run on the sound server's thread with its lock held: copy and hand on.
            capture->setBufferCallback([weakRun, weakQueue, index](const PulseAudioBuffer &buffer) {
                auto queue = weakQueue.lock();
                auto target = weakRun.lock();
                if (!queue || !target || buffer.channels != kChannelCount)
                    return;
                QZAudioBuffer copy;
                copy.sampleRate = buffer.rate;
                copy.channelCount = buffer.channels;
                copy.frameCount = buffer.frameCount;
                copy.samples.assign(buffer.samples,
                    buffer.samples + size_t(buffer.frameCount) * size_t(buffer.channels));
                std::vector<float> levels = copy.averagePowerLevels();
                queue->async([target, index, copy = std::move(copy), ptsUs = buffer.ptsUs,
                                 levels = std::move(levels)]() mutable {
                    handleBuffer(
                        *target, index, copy.samples, copy.frameCount, ptsUs, std::move(levels));
                });
            });
            capture->setErrorCallback([weakRun, weakQueue, index](const QString &message) {
                auto queue = weakQueue.lock();
                auto target = weakRun.lock();
                if (queue && target)
                    queue->async(
                        [target, index, message] { handleInputFailure(*target, index, message); });
            });
            if (!capture->start()) {
                SystemLog::write(QStringLiteral("[QZAudioRecorder::startRecording_error] the "
                                                "device \"%1\" is left out: %2")
                                     .arg(run->inputNames.at(index), capture->errorText()));
                continue;
            }
            const auto spec = capture->streamSpec();
            if (!spec || spec->rate != kSampleRate || spec->channels != kChannelCount) {
                // the server converts to what is asked; one that does not is left out
                SystemLog::write(QStringLiteral("[QZAudioRecorder::startRecording_error] the "
                                                "device \"%1\" does not give %2 Hz stereo")
                                     .arg(run->inputNames.at(index))
                                     .arg(kSampleRate));
                capture->stop();
                continue;
            }
            captures.push_back(std::move(capture));
        }
        if (captures.empty())
            return false;

        setPaused(false);
        {
            auto slot = m_slot.lock();
            slot->run = run;
            slot->captures = std::move(captures);
        }
        if (!isCaptureSessionRunning())
            startCaptureRuning();
        return true;
    } catch (const std::exception &error) {
        SystemLog::write(QStringLiteral("[QZAudioRecorder::startRecording_error] %1")
                             .arg(QString::fromLocal8Bit(error.what())));
        return false;
    }
}

void QZAudioRecorder::stopRecording()
{
    std::shared_ptr<Run> run;
    std::vector<std::unique_ptr<PulseAudioCapture>> captures;
    {
        auto slot = m_slot.lock();
        run = slot->run;
        captures = std::move(slot->captures);
    }
    // no sound arrives after this, so the finish below comes after every buffer
    for (auto &capture : captures)
        capture->stop();
    captures.clear();
    setIsShowAudioLevel(false);
    stopCaptureRuning();
    if (!run || run->stopAsked.exchange(true))
        return;
    // The file is complete when this returns (a side file is mixed as soon as the main
    // recording is finished), unless the queue is held up beyond the wait.
    if (m_queue->isCurrent()) {
        finishRun(*run, {}, nullptr);
        return;
    }
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    m_queue->async([run, finished, queue = m_queue] {
        finishRun(*run, {}, [finished] { finished->set_value(); });
    });
    if (done.wait_for(kFinishWait) != std::future_status::ready)
        SystemLog::write(QStringLiteral("[QZAudioRecorder::stopRecording] %1 is still being "
                                        "finished; it will be done in the background")
                             .arg(run->path));
}

void QZAudioRecorder::pauseRecording()
{
    auto run = currentRun();
    if (isPaused() || !isRecording())
        return;
    run->pauses.lock()->push_back({ MonotonicClock::nowUs(), LLONG_MAX });
    setPaused(true);
}

void QZAudioRecorder::resumeRecording()
{
    auto run = currentRun();
    if (!isRecording() || !isPaused())
        return;
    {
        auto pauses = run->pauses.lock();
        if (!pauses->empty() && pauses->back().second == LLONG_MAX)
            pauses->back().second = MonotonicClock::nowUs();
    }
    setPaused(false);
}

bool QZAudioRecorder::isPaused() const
{
    return QZAVRecorder::isPaused();
}

bool QZAudioRecorder::isRecording() const
{
    auto run = currentRun();
    return run && !run->stopAsked && !run->ended;
}

double QZAudioRecorder::recordingDuration() const
{
    auto run = currentRun();
    return run ? double(run->writtenFrames / kSampleRate) : 0;
}

qint64 QZAudioRecorder::recordedFileSize() const
{
    auto run = currentRun();
    if (!run || !run->fileWritten)
        return 0;
    const QFileInfo file(run->path);
    return file.isFile() ? file.size() : 0;
}

qint64 QZAudioRecorder::firstSampleTimeUs() const
{
    auto run = currentRun();
    return run && run->firstSampleTimeUs > 0 ? run->firstSampleTimeUs.load() : 0;
}

std::vector<float> QZAudioRecorder::audioChannelAveragePowerLevels()
{
    auto run = currentRun();
    if (!run || !isRecording())
        return {};
    std::vector<float> all;
    for (const std::vector<float> &input : *run->levels.lock())
        all.insert(all.end(), input.begin(), input.end());
    return all;
}
