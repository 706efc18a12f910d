// Sharing as a person meets it, on an X server of the test's own with a window manager: a real
// recording in the list, the Upload button and the share menu pressed with XTest, the FTP form
// typed into, the progress window near the top right that closes at the end, and the file on a
// loopback FTP server byte for byte. A second upload of the same file while the first runs is
// refused with a message. The video web-service form, signed in first, sends the recording to a
// loopback service and its storage and opens the page it answers only when asked to; a still of
// the Screenshot tab goes to a loopback image host and its link is opened. A recording still
// being mixed is not shared. The other forms are shown for the gallery and checked for layout.
#include "tests/files/FileListTestSupport.h"

#include "capture/FragmentedMp4.h"
#include "foundation/QZSubWindow.h"
#include "foundation/RecordRegionInfo.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "libs/QZCommonUtils/CommVistaroUpload.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "platform/DefaultsStore.h"
#include "platform/X11Screens.h"
#include "recording/CompletionAlertPresenter.h"
#include "recording/RecordDefines.h"
#include "recording/RecordPresset.h"
#include "recording/RecordSession.h"
#include "share/QZFTPShareView.h"
#include "share/QZFTPUploadEntity.h"
#include "share/QZShareManager.h"
#include "share/QZSnapveilView.h"
#include "share/QZUploadWindow.h"
#include "share/QZVistaroShareView.h"
#include "share/QZVistaroUploadEntity.h"
#include "share/QZYoutubeShareView.h"
#include "share/QZYoutubeUploadEntity.h"
#include "foundation/QZAlertView.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateXServer.h"

#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QProcess>
#include <QScreen>
#include <QWindow>

using namespace std::chrono_literals;
using FileListTest::Fixture;
using TestSupport::pumpUntil;
using WindowLayoutCheck::clickAtWithXTest;
using WindowLayoutCheck::clickWithXTest;
using WindowLayoutCheck::joined;
using WindowLayoutCheck::keyWithXTest;
using WindowLayoutCheck::layoutFaultsOf;
using WindowLayoutCheck::saveShot;
using WindowLayoutCheck::typeWithXTest;

namespace {

// A loaded machine starts a recorder within a second or two; a healthy one in milliseconds.
constexpr auto kRunTimeout = 30s;
constexpr auto kWindowTimeout = 10s;
// The FTP server and the web services' sign-in account share this password, so one string can be
// typed into either form and then looked for in the log.
const QString kUser = QStringLiteral("sharer");
const QString kPassword = QStringLiteral("pa55-in-no-log");

// Runs a test body in two roles. In the parent it starts a display with a window manager, runs the
// same test again in a child on it, takes over that result and returns. In the child the condition
// is false and the body goes on. It is a macro because both the return and the ASSERT must leave
// the test itself. It has to be the first statement, or the parent would do screen work without
// the display.
#define ON_PRIVATE_DISPLAY()                                                                       \
    if (!TestSupport::inPrivateDisplayChild()) {                                                   \
        TestSupport::PrivateXServer server;                                                        \
        TestSupport::PrivateXServer::Options options;                                              \
        options.windowManager = true;                                                              \
        ASSERT_TRUE(server.start(QStringLiteral("1600x900x24"), options));                         \
        EXPECT_TRUE(TestSupport::runCurrentTestOnDisplay(server.display()));                       \
        return;                                                                                    \
    }

// The upload tests' FTP server (tests/libs/QZUploadKit/ftp_server.py) on a loopback port of its
// own, holding back the file's data until release(); it stops when this object goes.
class PausedFtpServer
{
public:
    // Returns once the server has printed its port or has ended, at the latest after thirty
    // seconds. A failed start is not reported here: port() then stays 0, so a test has to assert
    // on it before it goes on.
    explicit PausedFtpServer(const QString &folder)
        : m_root(folder + QStringLiteral("/ftp-root"))
    {
        QDir().mkpath(m_root);
        const QString passwordFile = folder + QStringLiteral("/ftp-password");
        QFile file(passwordFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPassword.toUtf8());
        // Closed before the process starts, so the password is on disk and not still in the buffer
        // when the server reads the file.
        file.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Debian's python3, which sees python3-pyftpdlib, whatever interpreter PATH prefers
        env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Collects whole lines. A part of a line stays in the process's buffer until its newline
        // comes, so m_lines never holds half a message. The lambda runs when events are handled,
        // which is why the tests look for server lines from within pumpUntil.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(STILLCAST_UPLOADKIT_TEST_DIR "/ftp_server.py"),
                QStringLiteral("--root"), m_root, QStringLiteral("--user"), kUser,
                QStringLiteral("--password-file"), passwordFile, QStringLiteral("--pause-after"),
                QStringLiteral("1") });
        // Looking at the process state as well ends the wait at once when python cannot start or
        // the script fails, rather than after the full thirty seconds.
        pumpUntil([this] { return port() > 0 || m_process.state() == QProcess::NotRunning; }, 30s);
    }
    ~PausedFtpServer()
    {
        // The closed input asks the server to end by itself. If it has not done so in ten seconds
        // it is killed, and the second wait collects the killed process so that QProcess is not
        // destroyed while it still runs.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    // Reads the number from the server's own output: the line "port 2121" loses its first five
    // characters and gives 2121. The answer is 0 while no such line has come, which the callers
    // take as not started.
    int port() const
    {
        for (const QString &line : m_lines) {
            if (line.startsWith(QLatin1String("port ")))
                return line.mid(5).toInt();
        }
        return 0;
    }
    // Compares whole trimmed lines, so "paused" does not match a longer line that merely contains
    // it.
    bool has(const QString &line) const { return m_lines.contains(line); }
    // Sends one line to the server's input. QProcess buffers the write, so the caller has to keep
    // handling events afterwards for it to go out; the tests do so by waiting with pumpUntil for
    // the upload's end.
    void release() { m_process.write("go\n"); }
    QString root() const { return m_root; }

private:
    QString m_root;
    QProcess m_process;
    QStringList m_lines;
};

// An unreadable or absent file gives empty bytes, the same as an empty file. A test that compares
// with this should therefore first know that the expected data is not empty.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns the addresses into strings, in the order they were opened, so that a failed comparison
// prints readable text.
QStringList addressesOf(const QList<QUrl> &urls)
{
    QStringList addresses;
    for (const QUrl &url : urls)
        addresses << url.toString();
    return addresses;
}

// Answers the path it was given, so a file can be written in the middle of an argument list. The
// QFile closes as it leaves scope, so the data is on disk by the time the caller uses the path.
// Empty data still creates the file, which WebServices::release() depends on.
QString writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// Nested QVariantMap values become nested objects, which the storage settings inside the creation
// reply need.
QByteArray json(const QVariantMap &map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

// These values are handed to the loopback service and expected back in the entity, the opened page
// or the storage's report. The secrets among them are long and unlike anything else, so a search
// of the log cannot hit them by accident.
const QString kEmail = QStringLiteral("sharer@example.test");
const QString kAccountToken = QStringLiteral("account-token-4d1c-not-logged");
const QString kAccessSecret = QStringLiteral("storage-secret-0e7b-not-logged");
const QString kSecurityToken = QStringLiteral("storage-token-9a2f-not-logged");
const QString kBucket = QStringLiteral("media-bucket");
const QString kPlayPage = QStringLiteral("https://vistaro.test/p/42");
const QString kImagePage = QStringLiteral("https://images.test/i/7");

// The video service with its storage and the image host (tests/libs/QZCommonUtils/
// vistaro_server.py) on a loopback HTTPS port trusted through the CA-file setting, with one
// account. Every upload it takes is held after its first bytes until release(); it checks the
// bytes it gets against the file named. It stops when this object goes.
class WebServices
{
public:
    // Works in three steps that depend on each other: make the certificates, write the JSON files
    // the service answers from, then start the service with their paths. As with the FTP server, a
    // failed start shows as port() being 0. The expected file has to exist with its final content,
    // since the uploads are checked against it.
    WebServices(const QString &folder, const QString &expectedFile)
        : m_gate(folder + QStringLiteral("/web-gate"))
    {
        const QString conf = folder + QStringLiteral("/web");
        QDir().mkpath(conf);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Debian's python3, which sees python3-cryptography, whatever interpreter PATH prefers
        env.insert(QStringLiteral("PYENV_VERSION"), QStringLiteral("system"));
        QProcess maker;
        maker.setProcessEnvironment(env);
        maker.setProcessChannelMode(QProcess::ForwardedChannels);
        maker.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(STILLCAST_TEST_SUPPORT_DIR "/loopback_https.py"),
                QStringLiteral("certificates"), conf });
        // The service is started with a certificate from this folder, so the maker must have
        // finished first. waitForFinished is false also when python could not start, so one check
        // covers a missing interpreter, a hang and an error exit.
        EXPECT_TRUE(maker.waitForFinished(60000) && maker.exitCode() == 0)
            << "no test certificates";
        // Only the path is kept here. useServices() puts it into the settings so that the
        // application accepts the service's certificate.
        m_authority = conf + QStringLiteral("/ca.pem");
        // The reply is written before the service has a port, so the endpoint carries the marker
        // @PORT@ in place of a number. The id, secret and token are the same as in the credentials
        // file below; the two must be changed together.
        const QVariantMap storage { { QStringLiteral("endpoint"), QStringLiteral("127.0.0.1:@PORT@") },
            { QStringLiteral("access_id"), QStringLiteral("STS.test") },
            { QStringLiteral("access_secret"), kAccessSecret },
            { QStringLiteral("security_token"), kSecurityToken },
            { QStringLiteral("bucket"), kBucket } };
        // The answer to creating a video: the object name reappears in the storage's "put ok"
        // line, and play_url is the page the test expects to be opened.
        const QByteArray created = json({ { QStringLiteral("state"), 1 },
            { QStringLiteral("data"),
                QVariantMap { { QStringLiteral("task_id"), QStringLiteral("task-42") },
                    { QStringLiteral("object_name"), QStringLiteral("videos/talk.mp4") },
                    { QStringLiteral("play_url"), kPlayPage },
                    { QStringLiteral("config"), storage } } } });
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        // The writeFile calls among the arguments are evaluated before start() is entered, so
        // every file named here exists when the process begins. The gate is the exception: its
        // path is passed while nothing is there yet.
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(STILLCAST_COMMONUTILS_TEST_DIR "/vistaro_server.py"),
                QStringLiteral("--cert"), conf + QStringLiteral("/server.pem"),
                QStringLiteral("--credentials"),
                writeFile(conf + QStringLiteral("/credentials.json"),
                    json({ { QStringLiteral("access_id"), QStringLiteral("STS.test") },
                        { QStringLiteral("access_secret"), kAccessSecret },
                        { QStringLiteral("security_token"), kSecurityToken } })),
                QStringLiteral("--reply"), writeFile(conf + QStringLiteral("/reply"), created),
                QStringLiteral("--image-reply"),
                writeFile(conf + QStringLiteral("/image-reply"),
                    json({ { QStringLiteral("state"), 1 }, { QStringLiteral("link"), kImagePage } })),
                QStringLiteral("--account"),
                writeFile(conf + QStringLiteral("/account.json"),
                    json({ { QStringLiteral("email"), kEmail },
                        { QStringLiteral("password"), kPassword },
                        { QStringLiteral("uid"), QStringLiteral("u-7") },
                        { QStringLiteral("nickname"), QStringLiteral("Sharer") },
                        { QStringLiteral("token"), kAccountToken } })),
                QStringLiteral("--expect-file"), expectedFile, QStringLiteral("--hold-file"),
                m_gate });
        pumpUntil([this] { return port() > 0 || m_process.state() == QProcess::NotRunning; }, 30s);
    }
    ~WebServices()
    {
        // Ends the service the same way as the FTP server: closed input first, a kill after ten
        // seconds, then a wait for the killed process.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    int port() const
    {
        for (const QString &line : m_lines) {
            if (line.startsWith(QLatin1String("port ")))
                return line.mid(5).toInt();
        }
        return 0;
    }
    QString authority() const { return m_authority; }
    // Answers the matching lines in the order they were printed. The tests use the count as the
    // number of events so far and an index to pick one upload's report. A trailing space in the
    // prefix, as in "put ", keeps out longer words that begin alike.
    QStringList linesStarting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : m_lines) {
            if (line.startsWith(prefix))
                found << line;
        }
        return found;
    }
    // Lets the held upload go on.
    void release() { writeFile(m_gate, QByteArray()); }

private:
    // Path of the file whose appearance lets a held upload continue. The constructor only names
    // it; release() creates it, empty.
    QString m_gate;
    QString m_authority;
    QProcess m_process;
    QStringList m_lines;
};

// Takes the pages the desktop is asked to open, in place of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        // Qt calls the handler by its name, so open() has to stay a slot of a class with Q_OBJECT,
        // and the .moc include at the end of the file has to stay too. With both schemes taken, a
        // page address cannot start a real browser on the test machine.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    ~UrlCatcher() override
    {
        // Qt keeps a pointer to the handler object, so the registration has to end with it, or a
        // later openUrl would call into a destroyed object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // Addresses in the order they were asked for. A test that runs several uploads with one
    // catcher clears the list between them.
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

// Each test runs in a child process on its own display. The fixture prepares a drawn list window
// there and offers the steps a person takes: record, press Upload, choose a row, type into a
// field. The helpers report through the test's failures and, where they answer a pointer, give
// null when the step failed, so callers assert on the answer.
class ShareUploadScreenTest : public Fixture
{
protected:
    void SetUp() override
    {
        if (!TestSupport::inPrivateDisplayChild())
            return; // the parent only starts the display
        Fixture::SetUp();
        // An ASSERT in the base class leaves only the base's SetUp, so the failure has to be
        // looked at here before its window is used.
        if (HasFatalFailure())
            return;
        m_window.move(80, 80);
        // XTest presses go to whatever is on the screen at a position, so the window has to be
        // drawn in its place before any test clicks in it.
        ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(&m_window));
        // The presenter is a member of the fixture, and only its address is handed over. TearDown
        // takes it back before the member is destroyed.
        CompletionAlertPresenter::setDefaultPresenter(&m_alerts);
        AppSettings::SetAutoSplitRecordFileEnable(false);
    }
    void TearDown() override
    {
        if (!TestSupport::inPrivateDisplayChild())
            return;
        // A test that failed halfway can leave a share form open; it is closed here before the
        // fixture goes.
        QZShareManager::closeVisibleShareWindow();
        CompletionAlertPresenter::setDefaultPresenter(nullptr);
        AppSettings::SetAutoStopRecordingEnable(false);
    }

    // A real one-second recording of a part of the screen, listed and selected as the newest.
    QString recordAndSelect()
    {
        // Nobody presses stop in this helper: the auto-stop settings end the run after one second.
        // It waits first for the run to end and then for the file to be finished, and only then
        // opens the list, so row 0 is the complete file. An empty answer means there was no
        // screen; other failures are recorded while the path is still answered.
        const X11ScreenPtr screen = X11Screens().read().mainScreen;
        if (!screen) {
            ADD_FAILURE() << "no screen on the test display";
            return QString();
        }
        AppSettings::SetAutoStopRecordingEnable(true);
        AppSettings::SetAutoStopRecordTypeisDuration(true);
        AppSettings::SetAutoStopRecordDuration(1);
        auto region = RecordRegionInfo::init();
        region->setRecordScreen(screen);
        // A region of 320 by 240 at 40,40 lies well within the 1600 by 900 display and keeps the
        // recorded file small.
        region->setRecordRegion(ScreenRect(40, 40, 320, 240));
        region->setRegionType(kRecordRegionTypeCustom);
        auto run = RecordPresset::init();
        // Camera and both sounds are off, so the run depends on no device that a test machine may
        // lack.
        run->setIsRecordScreen(true);
        run->setIsRecordCamera(false);
        run->setIsRecordSystemAudio(false);
        run->setIsRecordMicrophoneAudio(false);
        run->setRegionInfo(region);
        run->setFrameRate(30);
        auto session = RecordSession::initWithRecordPresset(run);
        EXPECT_TRUE(session->startRecord());
        // Either state counts as the end, since the run may already have moved past stopped when
        // the condition is next looked at.
        EXPECT_TRUE(pumpUntil(
            [&] {
                return run->state() == kRecordSessionStateStopped
                    || run->state() == kRecordSessionStateCompleted;
            },
            kRunTimeout));
        // The setting is stored, not part of this run, so it is put back or a later recording
        // would also stop after a second.
        AppSettings::SetAutoStopRecordingEnable(false);
        // the run's end rewrites the file with one index; what is shared is that file
        EXPECT_TRUE(pumpUntil(
            [&] {
                return FragmentedMp4::layoutOf(run->outputFilePath())
                    == FragmentedMp4::Layout::Finished;
            },
            kRunTimeout));
        open();
        m_list->selectRowIndexes({ 0 });
        EXPECT_TRUE(m_list->entityAtRow(0));
        // The null test comes first because the row may be missing; in that case the failure is
        // recorded instead of a null pointer being followed.
        if (!m_list->entityAtRow(0) || m_list->entityAtRow(0)->filePath() != run->outputFilePath())
            ADD_FAILURE() << "the recording is not the list's first row";
        return run->outputFilePath();
    }

    // Presses Upload and then the share menu's FTP row; answers the FTP form, shown and drawn.
    QZFTPShareView *openFtpFormByHand()
    {
        return openFormByHand<QZFTPShareView>(QStringLiteral("FTP"));
    }

    // Presses Upload and then the share menu's row of that title; answers the form it opened.
    template <typename Form> Form *openFormByHand(const QString &title)
    {
        // A press that could not be made answers null without a message of its own, and the
        // caller's assertion reports it.
        if (!clickWithXTest(m_list->btnUpload()))
            return nullptr;
        const bool menuShown = pumpUntil(
            [&] {
                // Checked from the outside in, since the menu does not exist until the press has
                // been handled and its window may not be exposed yet. A press sent before the
                // exposure could land on the window underneath.
                const auto menu = m_list->shownShareMenu();
                return menu && menu->menuWindow() && menu->menuWindow()->isVisible()
                    && menu->menuWindow()->windowHandle()->isExposed();
            },
            kWindowTimeout);
        if (!menuShown) {
            ADD_FAILURE() << "Upload showed no share menu";
            return nullptr;
        }
        const auto menu = m_list->shownShareMenu();
        saveShot(QStringLiteral("English"), QStringLiteral("share-menu"));
        // The row is found by its title and not by a fixed index, so reordering the menu does not
        // break the tests. Running past the end leaves row equal to the size, which is how a
        // missing title is told.
        int row = 0;
        while (row < menu->items().size() && menu->items().at(row)->title() != title)
            ++row;
        if (row == menu->items().size()) {
            ADD_FAILURE() << "the share menu has no " << title.toStdString();
            return nullptr;
        }
        // rowRect is in the menu window's coordinates while XTest needs a place on the screen,
        // hence the mapping of the row's middle.
        clickAtWithXTest(menu->menuWindow()->mapToGlobal(menu->rowRect(row).center()));
        Form *form = nullptr;
        // The form is looked up anew on each pass, because the share window may not exist yet or
        // may hold a form of another type, for which the cast gives null. A modal window the row
        // opens first, such as the sign-in, is handled while this helper is waiting for events.
        pumpUntil(
            [&] {
                QZSubWindow *window = QZShareManager::currentShareWindow();
                form = window ? dynamic_cast<Form *>(window->documentView()) : nullptr;
                return form && window->isVisible() && window->windowHandle()->isExposed();
            },
            kWindowTimeout);
        if (!form)
            ADD_FAILURE() << "the " << title.toStdString() << " row opened no form";
        else
            EXPECT_TRUE(WindowLayoutCheck::waitUntilDrawn(form->window()));
        return form;
    }

    // The services of the test's own, trusted and addressed as the settings name them.
    static void useServices(const WebServices &services)
    {
        // Must run after the service has reported its port, because the addresses are built from
        // it, and before the step that talks to the service. The video service and the image host
        // are two paths of one server, so both addresses carry the same port.
        DefaultsStore::standard().setValue(
            QString::fromLatin1(CommUtils::kCAFileKey), services.authority());
        DefaultsStore::standard().setValue(
            QString::fromLatin1(CommVistaroUpload::kServiceHostKey),
            QStringLiteral("https://127.0.0.1:%1").arg(services.port()));
        DefaultsStore::standard().setValue(QStringLiteral("commonUtils.server.imageUpload"),
            QStringLiteral("https://127.0.0.1:%1/upload").arg(services.port()));
    }

    // Types into a field where it is drawn, replacing what it held.
    static void typeInto(QLineEdit *field, const QString &text)
    {
        // The order matters: the click gives the focus, ctrl+a then selects the old text in that
        // field, and the typing replaces it. Without the focus wait the keys could go to another
        // window. The last wait is needed because key events travel through the X server and
        // arrive later. A failed ASSERT leaves only this helper, so the calling test goes on with
        // the failure recorded.
        ASSERT_TRUE(clickWithXTest(field));
        ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }, kWindowTimeout))
            << "the field did not take the keyboard";
        ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(typeWithXTest(text));
        ASSERT_TRUE(pumpUntil([&] { return field->text() == text; }, kWindowTimeout))
            << "typed " << text.toStdString() << ", the field holds "
            << field->text().toStdString();
    }

    CompletionAlertPresenter m_alerts;
};

// The server's pause holds the upload in a known state, so the progress window and the refusal of
// a second upload can be examined without racing the transfer. Only then is the server released
// and the received file compared with the bytes read beforehand.
TEST_F(ShareUploadScreenTest, FtpFormFilledByHandUploadsTheRecordingAndTheProgressWindowCloses)
{
    ON_PRIVATE_DISPLAY();
    LogCapture log;
    const QString recording = recordAndSelect();
    ASSERT_FALSE(recording.isEmpty());
    const QByteArray recorded = contentsOf(recording);
    // contentsOf() gives empty bytes for a file it cannot read, so without this check two
    // unreadable files would compare as equal further down.
    ASSERT_GT(recorded.size(), 1000);
    PausedFtpServer server(folder());
    ASSERT_GT(server.port(), 0) << "the FTP server did not start";

    QZFTPShareView *form = openFtpFormByHand();
    ASSERT_TRUE(form);
    EXPECT_EQ(joined(layoutFaultsOf(form->window())), "");
    typeInto(form->textHostName(), QStringLiteral("127.0.0.1"));
    typeInto(form->textPort(), QString::number(server.port()));
    typeInto(form->textUserName(), kUser);
    typeInto(form->textPassword(), kPassword);
    typeInto(form->textDirectory(), QStringLiteral("talks/today"));
    saveShot(QStringLiteral("English"), QStringLiteral("share-ftp-form"));
    // The list of uploads is shared by the whole process, so the test counts the difference and
    // does not expect a fixed size.
    const qsizetype uploadsBefore = QZShareManager::GetUploadersArray().size();
    QWidget *formWindow = form->window();
    ASSERT_TRUE(clickWithXTest(form->btnOK()));
    // The closing of the form is the sign that the upload was accepted. A refused one stays open
    // with a message, which is printed here if the wait fails.
    ASSERT_TRUE(pumpUntil([&] { return !formWindow->isVisible(); }, kWindowTimeout))
        << "Upload did not close the form: " << form->messageText().toStdString();
    ASSERT_EQ(QZShareManager::GetUploadersArray().size(), uploadsBefore + 1);
    // A new upload is appended, so the last entry is the one this form started. The cast also
    // shows that it is an FTP upload.
    const auto entity
        = std::dynamic_pointer_cast<QZFTPUploadEntity>(QZShareManager::GetUploadersArray().last());
    ASSERT_TRUE(entity);
    EXPECT_EQ(entity->ftpMeta().portNumber(), server.port());
    EXPECT_EQ(entity->ftpMeta().remoteFolderPath(), QStringLiteral("talks/today"));

    // the progress window, near the top right of the main screen, while the server holds back
    QZUploadWindow *progress = entity->existingUploadWindow();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(
        pumpUntil([&] { return progress->isVisible() && progress->windowHandle()->isExposed(); },
            kWindowTimeout))
        << "no progress window";
    EXPECT_TRUE(entity->isUploading());
    EXPECT_EQ(progress->uploadTitle(), QStringLiteral("Upload to FTP"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = progress->geometry();
    // QRect::right() is the last pixel inside, x + width - 1. On the 1600 pixel wide screen that
    // is 1599, so the window has to end at 1589, and its top has to be at 32.
    EXPECT_EQ(frame.right(), screen.right() - 10) << frame.x() << "," << frame.y();
    EXPECT_EQ(frame.top(), screen.top() + 32);
    // The person may be typing elsewhere when the upload starts, so the window must appear without
    // becoming the focus window.
    EXPECT_NE(QGuiApplication::focusWindow(), progress->windowHandle())
        << "the progress window took the keyboard";
    EXPECT_EQ(joined(layoutFaultsOf(progress)), "");
    // From this line on the transfer is known to have begun and to be held, so the second attempt
    // below surely meets a running upload.
    ASSERT_TRUE(pumpUntil([&] { return server.has(QStringLiteral("paused")); }, 30s))
        << "no data reached the server";
    saveShot(QStringLiteral("English"), QStringLiteral("share-ftp-progress"));

    // the same file again while it is being sent: refused, with a message in the form
    QZFTPShareView *again = openFtpFormByHand();
    ASSERT_TRUE(again);
    // Only the host and the port are typed this time; the form has to refuse because of the file
    // and must not start anything.
    typeInto(again->textHostName(), QStringLiteral("127.0.0.1"));
    typeInto(again->textPort(), QString::number(server.port()));
    ASSERT_TRUE(clickWithXTest(again->btnOK()));
    ASSERT_TRUE(pumpUntil([&] { return !again->messageText().isEmpty(); }, kWindowTimeout));
    EXPECT_EQ(again->messageText(), CommLang::GetAppLang(QStringLiteral("ShareFileUploading")));
    EXPECT_TRUE(again->window()->isVisible());
    // Still one more than before the first upload: the refused attempt left no entry in the list.
    EXPECT_EQ(QZShareManager::GetUploadersArray().size(), uploadsBefore + 1);
    EXPECT_EQ(joined(layoutFaultsOf(again->window())), "");
    saveShot(QStringLiteral("English"), QStringLiteral("share-ftp-already-uploading"));
    QWidget *againWindow = again->window();
    // Cancelling the second form must leave the first upload alone, which the rest of the test
    // shows by completing it.
    ASSERT_TRUE(clickWithXTest(again->btnCancel()));
    ASSERT_TRUE(pumpUntil([&] { return !againWindow->isVisible(); }, kWindowTimeout));

    // the server takes the rest: the file arrives whole and the window fades out and closes
    server.release();
    // The test creates only the server's root folder, so talks/today has to come into being in the
    // course of the upload for the file to be found here.
    const QString arrived
        = server.root() + QStringLiteral("/talks/today/") + QFileInfo(recording).fileName();
    ASSERT_TRUE(pumpUntil([&] { return !entity->isUploading(); }, 60s)) << "the upload never ended";
    EXPECT_TRUE(server.has(QStringLiteral("received protected=0")));
    EXPECT_EQ(contentsOf(arrived), recorded) << "what arrived is not the recording";
    // Read before waiting for the window to go, while the end of the upload has just been noted.
    EXPECT_EQ(progress->progressText(), QStringLiteral("100%"));
    ASSERT_TRUE(pumpUntil([&] { return !progress->isVisible(); }, kWindowTimeout))
        << "the progress window stayed";
    // Exactly one start and one completion in the log show that the refused second attempt never
    // reached the transfer.
    EXPECT_EQ(log.count(QStringLiteral("FTP upload completed")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Start FTP Upload. Meta Info")), 1);
    EXPECT_EQ(log.count(kPassword), 0) << "the password reached the log";
    EXPECT_TRUE(entity->ftpMeta().password().isEmpty()) << "the password outlived its upload";
}

// Two uploads of one recording in one signed-in session, differing in the setting that opens the
// page. The first goes through the sign-in window, the second must not ask again. In both the
// storage holds the data back until the progress window has been seen.
TEST_F(ShareUploadScreenTest, VistaroFormFilledByHandSendsTheRecordingAndOpensItsPageWhenAsked)
{
    ON_PRIVATE_DISPLAY();
    LogCapture log;
    const QString recording = recordAndSelect();
    ASSERT_FALSE(recording.isEmpty());
    const qint64 size = QFileInfo(recording).size();
    WebServices services(folder(), recording);
    ASSERT_GT(services.port(), 0) << "the test services did not start";
    useServices(services);

    // the Vistaro row asks for the account first: its window filled by hand, against the service
    bool signInShown = false;
    // The sign-in window is modal and runs its own event loop, so the test's own code does not
    // continue while it is open. Timers still fire in that loop, and this one does the typing and
    // pressing from inside it.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        // The flag is needed because typing handles events, which fires this timer again while the
        // first tick is still at work. It is set before the first such step, so the later ticks
        // return here.
        if (signInShown || !dialog || !dialog->windowHandle()
            || !dialog->windowHandle()->isExposed())
            return;
        signInShown = true;
        ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(dialog));
        const auto fields = dialog->findChildren<QLineEdit *>();
        // An ASSERT in this lambda leaves only the lambda. The sign-in then stays unanswered, and
        // the checks after openFormByHand fail the test.
        ASSERT_EQ(fields.size(), 2) << "the sign-in window has no e-mail and password fields";
        QPushButton *signIn = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            // The button is found by its caption in the current language, since the window offers
            // no accessor for it here.
            if (button->text() == CommLang::GetAppLang(QStringLiteral("Login")))
                signIn = button;
        }
        ASSERT_TRUE(signIn);
        typeInto(fields.at(0), kEmail);
        typeInto(fields.at(1), kPassword);
        saveShot(QStringLiteral("English"), QStringLiteral("share-vistaro-sign-in"));
        EXPECT_TRUE(clickWithXTest(signIn));
    });
    person.start(10);
    // Were an account already signed in, the sign-in window would not come up and the flag checked
    // below would stay false.
    ASSERT_FALSE(CommPassport::isLogged());

    UrlCatcher opener;
    const struct
    {
        bool openWhenDone;
        const char *title;
    } kCases[] = { { true, "Talk, part one" }, { false, "Talk, part two" } };
    // Uploads finished so far. It is the mark that the count of "held" lines has to pass: more
    // than 0 in the first round, more than 1 in the second, so an old line cannot be taken for the
    // new upload.
    int sent = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.openWhenDone ? "the page opened when done" : "no page opened");
        AppSettings::SetUploadCompletedOpenFileEnable(c.openWhenDone);
        // The catcher serves both rounds, so the page of the first has to be forgotten before the
        // second, which expects none.
        opener.opened.clear();
        // In the first round the timer signs in while this call waits for the form. In the second
        // the form opens directly.
        auto *form = openFormByHand<QZVistaroShareView>(QStringLiteral("Vistaro"));
        ASSERT_TRUE(form);
        ASSERT_TRUE(signInShown) << "the form opened without asking for the account";
        ASSERT_TRUE(CommPassport::isLogged());
        // The whole list is compared, so a failed attempt or a second sign-in would show as an
        // additional line in either round.
        EXPECT_EQ(services.linesStarting(QStringLiteral("login ")),
            QStringList { QStringLiteral("login ok") })
            << "signed in once, and not again for the second upload";
        // The title offered is the file name without its last suffix: a name such as a.b.mp4 would
        // give a.b.
        EXPECT_EQ(form->fileTitleText()->text(), QFileInfo(recording).completeBaseName());
        EXPECT_EQ(joined(layoutFaultsOf(form->window())), "");
        typeInto(form->fileTitleText(), QLatin1String(c.title));
        QWidget *formWindow = form->window();
        const qsizetype uploadsBefore = QZShareManager::GetUploadersArray().size();
        ASSERT_TRUE(clickWithXTest(form->uploadBtn()));
        ASSERT_TRUE(pumpUntil([&] { return !formWindow->isVisible(); }, kWindowTimeout))
            << "Upload did not close the form: " << form->messageText().toStdString();
        ASSERT_EQ(QZShareManager::GetUploadersArray().size(), uploadsBefore + 1);
        const auto entity = std::dynamic_pointer_cast<QZVistaroUploadEntity>(
            QZShareManager::GetUploadersArray().last());
        ASSERT_TRUE(entity);
        EXPECT_EQ(entity->vistaroMeta()->videoTitle(), QLatin1String(c.title));
        // The token is known only to the service's account file, so finding it here shows that the
        // sign-in's answer reached the upload.
        EXPECT_EQ(entity->vistaroMeta()->userCtoken(), kAccountToken);

        // the storage holds the file back: the progress window is up meanwhile
        QZUploadWindow *progress = entity->existingUploadWindow();
        ASSERT_TRUE(progress);
        ASSERT_TRUE(pumpUntil(
            [&] { return int(services.linesStarting(QStringLiteral("held")).size()) > sent; },
            30s))
            << "no bytes reached the storage";
        ASSERT_TRUE(pumpUntil(
            [&] { return progress->isVisible() && progress->windowHandle()->isExposed(); },
            kWindowTimeout))
            << "no progress window";
        EXPECT_TRUE(entity->isUploading());
        EXPECT_EQ(joined(layoutFaultsOf(progress)), "");
        if (c.openWhenDone)
            saveShot(QStringLiteral("English"), QStringLiteral("share-vistaro-progress"));
        services.release();
        // Raised before the reports are read, so sent is the number of "put" lines expected and
        // sent - 1 is the index of the newest.
        ++sent;
        ASSERT_TRUE(pumpUntil([&] { return !entity->isUploading(); }, 60s))
            << "the upload never ended";
        ASSERT_TRUE(pumpUntil([&] { return !progress->isVisible(); }, kWindowTimeout))
            << "the progress window stayed";
        // the page is asked for before the window fades, so by now it came or it never will
        EXPECT_EQ(services.linesStarting(QStringLiteral("put ")).size(), sent);
        // value() gives an empty string when the line is missing, so the comparison fails instead
        // of reading past the list. The size at the end is that of the recording on disk.
        EXPECT_EQ(services.linesStarting(QStringLiteral("put ")).value(sent - 1),
            QStringLiteral("put ok %1 videos/talk.mp4 %2").arg(kBucket).arg(size));
        if (c.openWhenDone)
            EXPECT_EQ(addressesOf(opener.opened), QStringList { kPlayPage });
        else
            EXPECT_EQ(addressesOf(opener.opened), QStringList());
    }
    // Searched once after both uploads, so the sign-in, the creation and the transfers to the
    // storage are covered together.
    for (const QString &secret : { kPassword, kAccountToken, kAccessSecret, kSecurityToken })
        EXPECT_EQ(log.count(secret), 0) << "a secret reached the log";
    // Signs out so that the account does not stay behind in the stored state.
    CommPassport::signOut();
}

// The path for images differs from that of recordings: Upload on the Screenshot tab leads straight
// to the image form, with no menu between. The service again holds the data until the progress
// window has been seen.
TEST_F(ShareUploadScreenTest, AStillOfTheScreenshotTabGoesToTheImageHostAndItsLinkOpens)
{
    ON_PRIVATE_DISPLAY();
    LogCapture log;
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    // The space in the name is deliberate input: the path has to survive listing, preview and
    // upload with it.
    const QString still = folder() + QStringLiteral("/shot 1.png");
    ASSERT_TRUE(image.save(still));
    // Replaces the stored list with this one still before the window reads it, so row 0 can be no
    // other file.
    AppSettings::SetScreenshotFileArray({ QZImageFileEntity::initWithImageFilePath(still) });
    WebServices services(folder(), still);
    ASSERT_GT(services.port(), 0) << "the test services did not start";
    useServices(services);
    AppSettings::SetUploadCompletedOpenFileEnable(true);
    UrlCatcher opener;

    open();
    ASSERT_TRUE(clickWithXTest(m_list->btnHeaderScreenshot()));
    // The tab's rows change after the press has been handled. Until then row 0 may be missing or
    // belong to the other tab, so both the row and its path are checked.
    ASSERT_TRUE(pumpUntil(
        [&] { return m_list->entityAtRow(0) && m_list->entityAtRow(0)->filePath() == still; },
        kWindowTimeout))
        << "the Screenshot tab does not list the still";
    m_list->selectRowIndexes({ 0 });
    ASSERT_TRUE(clickWithXTest(m_list->btnUpload()));
    QZSnapveilView *form = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            QZSubWindow *window = QZShareManager::currentShareWindow();
            // Assigned inside the condition, so form is set for the code below as soon as the wait
            // succeeds. It stays null while the share window is missing or holds something else.
            form = window ? dynamic_cast<QZSnapveilView *>(window->documentView()) : nullptr;
            return form && window->isVisible() && window->windowHandle()->isExposed();
        },
        kWindowTimeout))
        << "Upload on the Screenshot tab opened no image form";
    ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(form->window()));
    EXPECT_TRUE(form->hasPreview());
    QWidget *formWindow = form->window();
    ASSERT_TRUE(clickWithXTest(form->btnUpload()));
    ASSERT_TRUE(pumpUntil([&] { return !formWindow->isVisible(); }, kWindowTimeout))
        << "Upload did not close the form: " << form->messageText().toStdString();
    // The image upload runs as a QZYoutubeUploadEntity, so a cast to another upload type would
    // give null here even when everything works.
    const auto entity = std::dynamic_pointer_cast<QZYoutubeUploadEntity>(
        QZShareManager::GetUploadersArray().last());
    ASSERT_TRUE(entity);
    QZUploadWindow *progress = entity->existingUploadWindow();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(pumpUntil([&] { return !services.linesStarting(QStringLiteral("held")).isEmpty(); },
        30s))
        << "no bytes reached the image host";
    ASSERT_TRUE(pumpUntil(
        [&] { return progress->isVisible() && progress->windowHandle()->isExposed(); },
        kWindowTimeout))
        << "no progress window";
    services.release();
    ASSERT_TRUE(pumpUntil([&] { return !entity->isUploading(); }, 60s)) << "the upload never ended";
    ASSERT_TRUE(pumpUntil([&] { return !progress->isVisible(); }, kWindowTimeout));
    // Exactly one report means the image was sent once. The next check then looks only at the
    // beginning of the line, so the remaining text may vary.
    EXPECT_EQ(services.linesStarting(QStringLiteral("image ")).size(), 1);
    EXPECT_TRUE(services.linesStarting(QStringLiteral("image ")).value(0).startsWith(
        QStringLiteral("image ok ")))
        << services.linesStarting(QStringLiteral("image ")).value(0).toStdString();
    EXPECT_EQ(addressesOf(opener.opened), QStringList { kImagePage });
}

// Shows both sides of the rule with one file: while its state is mixing, Upload ends in an alert,
// with neither a menu nor a form; after the state changes, the same row opens the FTP form.
TEST_F(ShareUploadScreenTest, ARecordingStillBeingMixedIsNotSharedAndThePersonIsToldWhy)
{
    ON_PRIVATE_DISPLAY();
    const auto mixing = record(QStringLiteral("mixing.mp4"), 5000, 0);
    mixing->setEntityState(kMediaFileEntityStateMixing);
    // The state is set before the list is stored and opened, so the row is in the mixing state
    // from its first display.
    AppSettings::SetRecordFileArray({ mixing });
    open();
    m_list->selectRowIndexes({ 0 });
    // Compares the entity itself and not its path. The later change of state is made on this same
    // object, so the list has to hold it and not a copy.
    ASSERT_EQ(m_list->entityAtRow(0), mixing);
    // the list with a row lays its buttons out anew: pressed where they are drawn now
    ASSERT_TRUE(pumpUntil([&] { return m_list->btnUpload()->isVisible(); }, kWindowTimeout));
    ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(&m_window));

    // the alert is answered by hand once it is the modal window, from a tick of its modal run
    QStringList alerts;
    QTimer person;
    // Works like the sign-in timer of the Vistaro test: the alert runs modally, and the tick
    // inside its loop presses the button. A filled alerts list stops the ticks that arrive while
    // the shot and the press are being made, so the alert is read and answered once.
    QObject::connect(&person, &QTimer::timeout, [&] {
        auto *window = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
        auto *view = window ? dynamic_cast<QZAlertView *>(window->documentView()) : nullptr;
        // The view is tested first because window may be null; a view that is not null proves
        // there is a window to ask.
        if (!view || !window->isVisible() || !window->windowHandle()->isExposed()
            || !alerts.isEmpty())
            return;
        alerts << view->noticeMessage();
        EXPECT_EQ(joined(layoutFaultsOf(window)), "");
        saveShot(QStringLiteral("English"), QStringLiteral("share-while-mixing"));
        EXPECT_TRUE(clickWithXTest(view->okButton()));
    });
    person.start(10);
    ASSERT_TRUE(clickWithXTest(m_list->btnUpload()));
    // Both parts are needed: the message is noted before the button is pressed, so the list alone
    // would end the wait while the alert is still open.
    ASSERT_TRUE(pumpUntil([&] { return !alerts.isEmpty() && !QZModalSession::modalWindow(); },
        kWindowTimeout))
        << "no alert was answered";
    // Stopped here because the lambda refers to this test's locals and has no further alert to
    // answer in the part below.
    person.stop();
    EXPECT_EQ(alerts, QStringList { CommLang::GetAppLang(QStringLiteral("ShareWhileMixing")) });
    // The menu may never have been created, so each pointer is checked before the next. A missing
    // menu counts as not shown.
    EXPECT_FALSE(m_list->shownShareMenu() && m_list->shownShareMenu()->menuWindow()
        && m_list->shownShareMenu()->menuWindow()->isVisible())
        << "the share menu opened for a file being mixed";
    EXPECT_FALSE(QZShareManager::currentShareWindow()
        && QZShareManager::currentShareWindow()->isVisible());

    // once the mix is done it is shared as any recording
    mixing->setEntityState(kMediaFileEntityStateReady);
    auto *form = openFormByHand<QZFTPShareView>(QStringLiteral("FTP"));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->uploadFilePath(), mixing->filePath());
}

// Walks a table of forms in two languages. For each pair it builds the window, brings it into the
// state wanted, waits for the drawing, checks the layout, saves a shot and closes it. Nothing is
// uploaded here, so a small made-up file can stand for the recording.
TEST_F(ShareUploadScreenTest, EveryShareFormIsLaidOutInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    const QString recording
        = FileListTest::makeFile(folder(), QStringLiteral("demo 1.mp4"), 100, 0);
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    const QString still = folder() + QStringLiteral("/still.png");
    ASSERT_TRUE(image.save(still));
    const struct
    {
        // The state names the shot, build makes a new window, and then changes it after it is
        // shown. A row with nullptr for then is checked just as built.
        const char *state;
        std::function<QZSubWindow *()> build;
        std::function<void(QZSubWindow *)> then;
    } kForms[] = {
        { "share-youtube",
            [&] { return QZShareManager::GetYoutubeUploadWindowWithUploadFile(recording); },
            nullptr },
        { "share-image", [&] { return QZShareManager::GetSnapveilWindowWithUploadFile(still); },
            [](QZSubWindow *window) {
                // the password row shown, as a person unticking Public sees it
                auto *form = dynamic_cast<QZSnapveilView *>(window->documentView());
                ASSERT_TRUE(form);
                form->actionForCheckPublicState();
            } },
        { "share-ftp", [&] { return QZShareManager::GetFTPWindowWithUploadFile(recording); },
            nullptr },
        { "share-vistaro",
            [&] { return QZShareManager::GetVistaroUploadWindowWithUploadFile(recording); },
            nullptr },
        { "share-vistaro-protected",
            [&] { return QZShareManager::GetVistaroUploadWindowWithUploadFile(recording); },
            [](QZSubWindow *window) {
                auto *form = dynamic_cast<QZVistaroShareView *>(window->documentView());
                ASSERT_TRUE(form);
                // Performs the first entry of the permission menu in code, as if it had been
                // chosen, so the layout is checked in that state together with the message.
                form->GetPermissionMenu()->items().at(0)->performAction();
                form->actionForUpload(); // the service is not set up: its message shows
                EXPECT_FALSE(form->messageText().isEmpty());
            } },
    };
    for (const char *language : { "English", "ChineseSimplified" }) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(CommLang::setCurrentLangName(QLatin1String(language)));
        // A copy is changed and then set, so the other fields keep their values and the object
        // others may hold is not altered under them. The language has to be changed in CommLang
        // and in this info, and both before the forms are built.
        auto info = std::make_shared<CommAppInfo>(*QZCommonUtils::appInfo());
        info->setAppLang(QLatin1String(language));
        QZCommonUtils::setAppInfo(info);
        for (const auto &f : kForms) {
            SCOPED_TRACE(f.state);
            // Built anew in each language, after the switch, so the texts it is laid out with are
            // those of the language being checked.
            QZSubWindow *window = f.build();
            ASSERT_TRUE(window);
            window->move(300, 120);
            window->show();
            // Runs after show() and before the wait, so the drawing waited for and the layout
            // checked are those of the changed form. An empty std::function tests as false and is
            // skipped.
            if (f.then)
                f.then(window);
            ASSERT_TRUE(WindowLayoutCheck::waitUntilDrawn(window));
            // The settled check is used because the step above may just have shown a row or a
            // message and so moved the others.
            EXPECT_EQ(joined(WindowLayoutCheck::settledLayoutFaultsOf(window)), "");
            saveShot(QLatin1String(language), QLatin1String(f.state));
            // Closed before the next form is built, so each shot and check has a single share
            // window on the screen.
            QZShareManager::closeVisibleShareWindow();
        }
    }
    // Puts back the language that the other tests' shots are filed under.
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
}

// Fills the FTP form for the file in code and presses its Upload; answers the entity started.
std::shared_ptr<QZFTPUploadEntity> uploadWithForm(
    const QString &path, int port, const QString &password)
{
    // The short way for tests that are about the upload and not the form: the fields are set
    // directly and no XTest is used. Null is answered when there is no FTP form or when the press
    // did not add exactly one upload. The remote folder is left untouched.
    QZSubWindow *window = QZShareManager::GetFTPWindowWithUploadFile(path);
    auto *form = window ? dynamic_cast<QZFTPShareView *>(window->documentView()) : nullptr;
    if (!form)
        return nullptr;
    window->show();
    form->textHostName()->setText(QStringLiteral("127.0.0.1"));
    form->textPort()->setText(QString::number(port));
    form->textUserName()->setText(kUser);
    form->textPassword()->setText(password);
    const auto before = QZShareManager::GetUploadersArray().size();
    // click() runs the button's handler before it returns, so the list can be counted on the next
    // line without waiting.
    form->btnOK()->click();
    if (QZShareManager::GetUploadersArray().size() != before + 1)
        return nullptr;
    return std::dynamic_pointer_cast<QZFTPUploadEntity>(QZShareManager::GetUploadersArray().last());
}

// Separates the window from the upload: it is closed while the server holds the data, after which
// the transfer has to be still running, complete in full and not bring the window back.
TEST_F(ShareUploadScreenTest, ClosingTheProgressWindowByHandLeavesTheUploadRunning)
{
    ON_PRIVATE_DISPLAY();
    LogCapture log;
    // Known bytes of a fixed length, kept in memory so that the file on the server can be compared
    // with them at the end.
    const QByteArray data(300000, 'r');
    const QString path = folder() + QStringLiteral("/closed early.mp4");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    PausedFtpServer server(folder());
    ASSERT_GT(server.port(), 0) << "the FTP server did not start";
    const auto entity = uploadWithForm(path, server.port(), kPassword);
    ASSERT_TRUE(entity);
    QZUploadWindow *progress = entity->existingUploadWindow();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(
        pumpUntil([&] { return progress->isVisible() && progress->windowHandle()->isExposed(); },
            kWindowTimeout));
    // Waits until the server really holds the data; otherwise the window could be closed before
    // the transfer had begun, and the test would show less than it claims.
    ASSERT_TRUE(pumpUntil([&] { return server.has(QStringLiteral("paused")); }, 30s));
    ASSERT_TRUE(clickWithXTest(progress->closeButtonWidget()));
    ASSERT_TRUE(pumpUntil([&] { return !progress->isVisible(); }, kWindowTimeout))
        << "the close button left the window";
    EXPECT_TRUE(entity->isUploading()) << "closing the window stopped the upload";
    server.release();
    ASSERT_TRUE(pumpUntil([&] { return !entity->isUploading(); }, 60s));
    // No remote folder was typed, so the file is expected directly in the server's root, under its
    // own name with the space.
    EXPECT_EQ(contentsOf(server.root() + QStringLiteral("/closed early.mp4")), data);
    EXPECT_EQ(log.count(QStringLiteral("FTP upload completed")), 1);
    // Looked at once more after the end, because finishing also updates the progress window and
    // must not show it again.
    EXPECT_FALSE(progress->isVisible()) << "the end showed the closed window again";
}

// The failure side of the upload: the login is refused, so isUploading has to turn false and the
// window has to close without anyone pressing it. No release() is needed, because no data is sent
// that the server could hold back.
TEST_F(ShareUploadScreenTest, AWrongPasswordEndsWithTheAuthFailureLoggedAndTheWindowClosed)
{
    ON_PRIVATE_DISPLAY();
    LogCapture log;
    const QString path = FileListTest::makeFile(folder(), QStringLiteral("refused.mp4"), 5000, 0);
    PausedFtpServer server(folder());
    ASSERT_GT(server.port(), 0) << "the FTP server did not start";
    // Unlike the account's password, and distinctive enough that finding it in the log can only
    // come from this attempt.
    const QString wrong = QStringLiteral("not-the-password-42");
    const auto entity = uploadWithForm(path, server.port(), wrong);
    ASSERT_TRUE(entity);
    QZUploadWindow *progress = entity->existingUploadWindow();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(pumpUntil([&] { return !entity->isUploading(); }, 60s));
    ASSERT_TRUE(pumpUntil([&] { return !progress->isVisible(); }, kWindowTimeout));
    EXPECT_EQ(log.count(QStringLiteral("FTP auth failed. error :")), 1);
    EXPECT_EQ(log.count(wrong), 0) << "the password reached the log";
    // The refused login must leave nothing behind on the server, not even an empty file of that
    // name.
    EXPECT_FALSE(QFile::exists(server.root() + QStringLiteral("/refused.mp4")));
}

} // namespace

#include "ShareUploadScreenTest.moc"
