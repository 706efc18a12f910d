// The recording panel's sound choice against a sound server of the test's own: one with a
// speaker and no microphone, then no server at all. The process talks only to that server.

#include "app/MainRecordConfigView.h"
#include "foundation/AppSettings.h"
#include "foundation/QZMultImageButton.h"
#include "libs/CorvellAudioPlugIn/AudioPlugInTool.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "recording/RecordDefines.h"
#include "tests/app/MainRecordConfigViewTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace MainRecordConfigViewTests;

namespace {

// A PulseAudio server with one null sink: an output device whose monitor is the system sound,
// and no input device.
class SpeakerOnlyServer
{
public:
    ~SpeakerOnlyServer() { stop(); }

    ::testing::AssertionResult start()
    {
        if (!m_folder.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        const QString socket = m_folder.filePath(QStringLiteral("native"));
        QFile config(m_folder.filePath(QStringLiteral("speaker.pa")));
        if (!config.open(QIODevice::WriteOnly))
            return ::testing::AssertionFailure() << "cannot write the server's configuration";
        config.write(QStringLiteral(
            "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
            "load-module module-null-sink sink_name=panel_speaker rate=48000 channels=2\n"
            "set-default-sink panel_speaker\n")
                         .arg(socket)
                         .toUtf8());
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // a runtime folder of its own, or it takes the shared server for itself and leaves
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder.path());
        environment.remove(QStringLiteral("PULSE_SERVER"));
        // and off the session bus, where the shared server holds the sound server's name
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        environment.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("pulseaudio"),
            { QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
                QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                QStringLiteral("--disallow-exit"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--log-target=file:") + m_folder.filePath(QStringLiteral("log")) });
        if (!m_process.waitForStarted(10000))
            return ::testing::AssertionFailure() << "cannot start pulseaudio (is it installed?)";
        m_server = QStringLiteral("unix:") + socket;
        const bool up = TestSupport::pumpUntil(
            [&] { return QFile::exists(socket); }, std::chrono::seconds(10));
        return up ? ::testing::AssertionSuccess()
                  : ::testing::AssertionFailure() << "the sound server did not come up";
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }

    QString server() const { return m_server; }
    std::string log() const
    {
        QFile file(m_folder.filePath(QStringLiteral("log")));
        file.open(QIODevice::ReadOnly);
        return file.readAll().toStdString() + " state " + std::to_string(int(m_process.state()));
    }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_server;
};

} // namespace

TEST(MainRecordConfigViewSound, NoMicrophoneThenNoSoundServer)
{
    SpeakerOnlyServer server;
    ASSERT_TRUE(server.start());
    qputenv("PULSE_SERVER", server.server().toUtf8());
    ASSERT_TRUE(TestSupport::pumpUntil([] { return AudioPlugInTool::activateAudioDriver(); }))
        << server.log();
    ASSERT_TRUE(AudioPlugInTool::getAllInputDeviceNames().isEmpty());
    ASSERT_FALSE(AudioPlugInTool::getAllOutputDeviceNames().isEmpty());

    AppSettings::resetRunValuesForTesting();
    AppSettings::SetAudioRecordEnable(true);
    AppSettings::SetSystemAudioRecordEnable(false);
    AppSettings::SetMicrophoneAudioRecordEanble(true);

    QWidget window;
    auto host = std::make_shared<TestHost>(&window, nullptr);
    auto *panel = MainRecordConfigView::LoadFromNib(&window);
    panel->setHost(host);
    window.show();

    // half a second after set-up the choice becomes the one source there is
    ASSERT_TRUE(TestSupport::pumpUntil([] { return AppSettings::SystemAudioRecordEnable(); }))
        << server.log();
    EXPECT_FALSE(AppSettings::MicrophoneAudioRecordEnable());
    EXPECT_TRUE(AppSettings::AudioRecordEnable());
    EXPECT_TRUE(panel->btnAudioDevice()->isEnabled());

    // the menu offers only what exists
    const auto menu = panel->GetRecordAudioTypePopMenu();
    ASSERT_GE(menu->items().size(), 5);
    const struct
    {
        const char *identifier;
        bool enabled;
        bool selected;
    } kItems[] = {
        { "0", true, true },
        { "1", false, false },
        { "2", false, false },
        { "3", true, false },
        { "4", true, false },
    };
    for (const auto &expected : kItems) {
        SCOPED_TRACE(expected.identifier);
        std::shared_ptr<QZMenuItem> found;
        for (const auto &item : menu->items())
            if (item->itemIdentifier() == QLatin1String(expected.identifier))
                found = item;
        ASSERT_TRUE(found);
        EXPECT_EQ(found->isEnabled(), expected.enabled);
        EXPECT_EQ(found->isSelected(), expected.selected);
    }

    // a microphone chosen anyway is dropped at the start; the run records the system sound
    auto sound = QZMenuItem::NewMenuItem();
    sound->setTag(kRecordActionTypeAudio);
    panel->actionForSelectRecordMode(sound.get());
    AppSettings::SetMicrophoneAudioRecordEanble(true);
    panel->actionForStartRecord(nullptr);
    EXPECT_TRUE(host->has("start"));
    EXPECT_TRUE(AppSettings::SystemAudioRecordEnable());
    EXPECT_FALSE(AppSettings::MicrophoneAudioRecordEnable());

    // no sound server at all: no sound choice, and a sound-only run is not started
    server.stop();
    host->calls.clear();
    panel->customAudioAndCameraDeviceSelect();
    EXPECT_FALSE(panel->btnAudioDevice()->isEnabled());
    panel->actionForStartRecord(nullptr);
    EXPECT_FALSE(host->has("start"));
    window.hide();
}
