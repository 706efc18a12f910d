#include "libs/CorvellAudioPlugIn/AudioPlugInInstaller.h"

#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"

#include <QProcess>
#include <QStandardPaths>

namespace {

// "pulseaudio --start" returns once the daemon it forked is ready, usually within a second or
// two. Ten seconds allow a slow first start (module loading, a cold disk); longer would leave the
// install sheet's progress bar standing still with no sign of what went wrong.
constexpr int kServerStartTimeoutMs = 10000;
constexpr int kProgramStartTimeoutMs = 2000;

// One run of the installer on a worker thread; finish() makes sure only one ending is reported.
class Installation
{
public:
    Installation(std::function<void(int)> progress, std::function<void(const QString &)> failed,
        std::function<void()> completed)
        : m_progress(std::move(progress))
        , m_failed(std::move(failed))
        , m_completed(std::move(completed))
    { }

    void run()
    {
        report(0);
        if (AudioPlugInTool::activateAudioDriver()) {
            complete();
            return;
        }

        // A per-user server only: no system daemon, no privilege.
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            fail(QStringLiteral("No sound server answers, and the PulseAudio program "
                                "(\"pulseaudio\") to start one was not found."));
            return;
        }
        report(20);
        QProcess process;
        process.setProgram(program);
        process.setArguments({ QStringLiteral("--start") });
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(kProgramStartTimeoutMs)) {
            fail(QStringLiteral("%1 could not be run: %2").arg(program, process.errorString()));
            return;
        }
        if (!process.waitForFinished(kServerStartTimeoutMs)) {
            process.kill();
            process.waitForFinished(kProgramStartTimeoutMs);
            fail(QStringLiteral("The sound server did not start in time."));
            return;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
            fail(
                QStringLiteral("The sound server could not be started (%1 --start, exit code %2)%3")
                    .arg(program)
                    .arg(process.exitCode())
                    .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output));
            return;
        }
        report(70);

        if (!AudioPlugInTool::activateAudioDriver()) {
            fail(QStringLiteral("The sound server was started but does not answer, or has no "
                                "output device."));
            return;
        }
        complete();
    }

private:
    void report(int percent)
    {
        if (m_progress)
            m_progress(percent);
    }

    void complete()
    {
        report(100);
        if (m_completed)
            m_completed();
    }

    void fail(const QString &message)
    {
        SystemLog::write(
            QStringLiteral("[AudioPlugInInstaller::AsyncInstallPlugInSilent] ") + message);
        if (m_failed)
            m_failed(message);
    }

    std::function<void(int)> m_progress;
    std::function<void(const QString &)> m_failed;
    std::function<void()> m_completed;
};

} // namespace

void AudioPlugInInstaller::
    AsyncInstallPlugInSilentWithInstallProgressBlock_failedBlock_completedBlock(
        std::function<void(int)> progressBlock, std::function<void(const QString &)> failedBlock,
        std::function<void()> completedBlock)
{
    auto installation = std::make_shared<Installation>(
        std::move(progressBlock), std::move(failedBlock), std::move(completedBlock));
    DispatchQueue::global().async([installation] { installation->run(); });
}
