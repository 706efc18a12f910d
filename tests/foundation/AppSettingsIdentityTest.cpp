/*
 * Pins down what AppSettings answers about the program and its surroundings: identity values,
 * output folders, recorded file lists, launch arguments, the auto-launch message and the power
 * requests sent to logind. The tests drive static functions with real files, the settings store
 * and a private D-Bus, so they share state with one another and depend on the process environment.
 * Values kept for the run are dropped with resetRunValuesForTesting where a case needs a fresh
 * read. Outcomes that show only in the log are read through LogCapture, created before the call it
 * watches.
 */
#include "foundation/AppServiceMessage.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "libs/QZFileManager/QZMediaFileEntity.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemLog.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// Creates the parent folders, then replaces whatever the file held. The local QFile closes on
// return, so the bytes can be read by the time the caller goes on. On a failed open ASSERT_TRUE
// leaves only this helper: the test is marked failed, yet its body continues.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST(AppSettingsIdentity, ChannelTypeFromTheDataFolder)
{
    // A tracking file counts when it is a JSON object with status 200, as number or text, and an
    // apptype that is not empty. Otherwise the trimmed type file answers, and saas is left for
    // when there is none. So " web " gives web, while a type file holding just a newline gives an
    // empty type, not saas.
    const struct
    {
        const char *name;
        const char *track; // nullptr: no tracking file
        const char *type; // nullptr: no type file
        const char *expected;
        const char *trackingId;
    } kCases[] = {
        { "no files", nullptr, nullptr, "saas", "" },
        { "tracking file wins", R"({"status":200,"data":{"apptype":"ads-gg-b-07","gaid":"G-12"}})",
            "web", "ads-gg-b-07", "G-12" },
        { "status as text", R"({"status":"200","data":{"apptype":"store"}})", nullptr, "store",
            "" },
        { "another status, blank type file", R"({"status":404,"data":{"apptype":"x"}})", "\n", "",
            "" },
        { "empty apptype falls through", R"({"status":200,"data":{"apptype":""}})", " web ", "web",
            "" },
        { "tracking file is a JSON array", "[200]", nullptr, "saas", "" },
        { "tracking file is no JSON", "status=200", "beta", "beta", "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The type is kept for the run, so without this reset the later rows would still see the
        // saas of the first one.
        AppSettings::resetRunValuesForTesting();
        const QString folder = AppSettings::ApplicationDirectory();
        // A null track or type in a row means that the file must be absent, and the row before may
        // have left one behind.
        QFile::remove(folder + "/.APP_TRACK");
        QFile::remove(folder + "/.APP_Type");
        if (c.track)
            writeFile(folder + "/.APP_TRACK", c.track);
        if (c.type)
            writeFile(folder + "/.APP_Type", c.type);
        EXPECT_EQ(AppSettings::AppType(), QString::fromUtf8(c.expected));
        EXPECT_EQ(AppSettings::getCommAppInfo()->appqzga(), QString::fromUtf8(c.trackingId));
        // kept for the run
        QFile::remove(folder + "/.APP_TRACK");
        // A second read of the folder would now answer web in the "tracking file wins" row and
        // saas in the "status as text" row, so an unchanged answer proves the first one was kept.
        EXPECT_EQ(AppSettings::AppType(), QString::fromUtf8(c.expected));
    }
    AppSettings::resetRunValuesForTesting();
    // The type file of the last row is still in the folder, so this is asked with beta as the type
    // on disk.
    EXPECT_FALSE(AppSettings::is_ads_gg_b_Type());
}

TEST(AppSettingsIdentity, FixedValuesAndRecord)
{
    EXPECT_EQ(AppSettings::AppID(), 155);
    EXPECT_EQ(AppSettings::HelperServiceVersionCode(), 113);
    EXPECT_TRUE(AppSettings::AppVersion().startsWith("v" STILLCAST_VERSION " (Build "));
    // The dots go and the remaining digits are read as one number: a version 1.2.3 would give 123.
    EXPECT_EQ(AppSettings::AppVersionFullNumber(), QString(STILLCAST_VERSION).remove('.').toInt());
    // the data folder and the helper live in the user's own data folder
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // The data folder is taken from XDG_DATA_HOME, so the run has to set it. The added slash keeps
    // out a sibling folder whose name merely starts the same way.
    EXPECT_TRUE(AppSettings::ApplicationDirectory().startsWith(data + "/"));
    EXPECT_TRUE(QFileInfo(AppSettings::ApplicationDirectory()).isDir());
    EXPECT_FALSE(AppSettings::AppIdentifyName().contains(' '));
    EXPECT_EQ(
        AppSettings::HelperServiceDefaultPath(), data + "/Corvell/Corvell Helper/CorvellHelper");

    EXPECT_FALSE(AppSettings::AppLogo().isNull());

    const auto info = AppSettings::getCommAppInfo();
    EXPECT_EQ(info->appVersion(), AppSettings::AppVersion());
    EXPECT_EQ(info->appLang(), AppSettings::AppLanguage());
    EXPECT_FALSE(info->appName().isEmpty());
}

TEST(AppSettingsIdentity, OutputFolders)
{
    const QString videos = QDir::homePath() + "/Videos/Stillcast";
    // Deleted with its contents from the home folder of the run, so that the isDir check below
    // proves the getter creates it.
    QDir(videos).removeRecursively();
    EXPECT_EQ(AppSettings::defaultFileSaveFolderPath(), videos);
    EXPECT_TRUE(QFileInfo(videos).isDir());

    // a chosen folder that was deleted comes back
    const QString chosen = TestSupport::processFolder() + "/chosen/recordings";
    AppSettings::SetFileSaveFolderPath(chosen);
    EXPECT_EQ(AppSettings::FileSaveFolderPath(), chosen);
    QDir(chosen).removeRecursively();
    EXPECT_EQ(AppSettings::FileSaveFolderPath(), chosen);
    EXPECT_TRUE(QFileInfo(chosen).isDir());

    // one that cannot be made is logged and the default is answered
    writeFile(TestSupport::processFolder() + "/blocked", "a file, not a folder");
    // The parent is a plain file, so making a folder beneath it fails whatever permissions the
    // user has.
    AppSettings::SetFileSaveFolderPath(TestSupport::processFolder() + "/blocked/recordings");
    LogCapture log;
    EXPECT_EQ(AppSettings::FileSaveFolderPath(), videos);
    bool logged = false;
    for (const auto &line : log.lines())
        logged
            = logged || line.contains("Create user selected file selected save folder path failed");
    EXPECT_TRUE(logged);
}

TEST(AppSettingsIdentity, FileListsNewestFirstAndPruned)
{
    const QString folder = TestSupport::processFolder() + "/lists";
    const struct
    {
        const char *name;
        int day;
    } kFiles[] = { { "monday.mp4", 1 }, { "wednesday.mp4", 3 }, { "tuesday.mp4", 2 },
        { "tuesday-too.mp4", 2 } };
    AppSettings::FileEntityList entities;
    for (const auto &f : kFiles) {
        const QString path = folder + "/" + f.name;
        writeFile(path, "not really a video");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Day 1 becomes the 14th, a Monday, and 2 and 3 the days after it, which fits the file
        // names. QFile can set a time only while the file is open, and the date is in place before
        // the entity is made from the path.
        file.setFileTime(QDateTime(QDate(2026, 12, 13 + f.day), QTime(10, 0)),
            QFileDevice::FileModificationTime);
        file.close();
        entities.append(QZMediaFileEntity::initWithMediaFilePath(path));
    }
    // Stored as Monday, Wednesday, Tuesday, Tuesday-too, which is neither sorted order, so the
    // list read back below can be newest first only if the getter sorts it.
    AppSettings::SetRecordFileArray(entities);

    QStringList order;
    for (const auto &entry : AppSettings::GetRecordFileArray())
        order << QFileInfo(entry->filePath()).fileName();
    // equal dates keep their stored order
    EXPECT_EQ(
        order, (QStringList { "wednesday.mp4", "tuesday.mp4", "tuesday-too.mp4", "monday.mp4" }));
    // The lookup must hand back the entity stored third, and the next line shows that the path is
    // compared with regard to case.
    EXPECT_EQ(AppSettings::GetRecordiFileEntityWithFilePath(folder + "/tuesday.mp4"), entities[2]);
    EXPECT_EQ(AppSettings::GetRecordiFileEntityWithFilePath(folder + "/TUESDAY.mp4"), nullptr);

    // files that vanished leave both lists, the rest keep their stored order
    QFile::remove(folder + "/wednesday.mp4");
    // With the key gone before the reload, there is no stored screenshot list when CheckSavedFile
    // runs. It has to write an empty one instead of leaving the key out.
    DefaultsStore::standard().removeValue("userdefault.record.screenshotFileArray");
    QZFileManager::reloadFromDefaults();
    AppSettings::CheckSavedFile();
    QStringList stored;
    for (const auto &entry :
        QZFileManager::GetFileArrayWithKey("userdefault.record.recordFileArray").value())
        stored << QFileInfo(entry->filePath()).fileName();
    EXPECT_EQ(stored, (QStringList { "monday.mp4", "tuesday.mp4", "tuesday-too.mp4" }));
    const auto screenshots
        = QZFileManager::GetFileArrayWithKey("userdefault.record.screenshotFileArray");
    ASSERT_TRUE(screenshots); // written back, empty
    EXPECT_TRUE(screenshots->isEmpty());
}

TEST(AppSettingsIdentity, LaunchArguments)
{
    // Parsing stops at the first argument that begins with the key, even if no = follows: "later"
    // is never logged in either row. The number ends at the first character that is not part of
    // it, so "2&more" gives 2. The "negative" row shows that argv[0] is examined too.
    const struct
    {
        const char *name;
        std::vector<const char *> argv;
        qint64 type;
        int loggedArguments;
    } kCases[] = {
        { "no key", { "stillcast", "-v" }, 0, 2 },
        { "key after a word", { "stillcast", "app.launch.launchType=2&more", "later" }, 2, 2 },
        { "key with a letter instead of =", { "stillcast", "app.launch.launchTypeX=5", "later" }, 0,
            2 },
        { "negative", { "app.launch.launchType=-3" }, -3, 1 },
        { "no arguments", {}, 0, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        AppSettings::resetRunValuesForTesting();
        LogCapture log;
        ParseAppLaunchArguments(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(AppSettings::AppLaunchedType(), c.type);
        int logged = 0;
        for (const auto &line : log.lines())
            logged += line.startsWith("argv[") ? 1 : 0;
        EXPECT_EQ(logged, c.loggedArguments);
    }
}

TEST(AppSettingsIdentity, AutoLaunchIsStoredAndToldToTheHelper)
{
    std::vector<QVariantMap> sent;
    // The first function always answers true and the second keeps each message, so nothing leaves
    // the test.
    AppServiceMessage::setSender(
        { [] { return true; }, [&](const QVariantMap &m) { sent.push_back(m); } });
    // False comes first because the getter answers true on an empty store; only a stored value can
    // make it false.
    AppSettings::SetAppAutoLaunchEnable(false);
    // The sender refers to the local vector, so it is taken out before an ASSERT can end the test
    // early.
    AppServiceMessage::setSender({});
    EXPECT_FALSE(AppSettings::GetAppAutoLaunchEnable());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].value("appService.message.type").toInt(), 2);
    const QVariantMap info = sent[0].value("appService.message.appendInfo").toMap();
    // Compared as a QVariant because toBool() would also give false for a missing entry.
    EXPECT_EQ(info.value("app.autoStart.boolEnable"), QVariant(false));
    EXPECT_FALSE(info.value("app.autoStart.path").toString().isEmpty());

    // no helper: the setting is still stored
    AppSettings::SetAppAutoLaunchEnable(true);
    EXPECT_TRUE(AppSettings::GetAppAutoLaunchEnable());
}

namespace {

// Stands in for systemd-logind on the private bus that plays the system bus.
class MockLogin1 : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    // Filled in order of arrival. The flag is formatted as a number, so an interactive sleep
    // request reads "Suspend 1". QtDBus exports the slots under their own names, which therefore
    // have to match the D-Bus methods.
    QStringList calls;
public slots:
    void Suspend(bool interactive) { calls << QStringLiteral("Suspend %1").arg(interactive); }
    void PowerOff(bool interactive) { calls << QStringLiteral("PowerOff %1").arg(interactive); }
};

} // namespace

TEST(AppSettingsIdentity, SleepAndShutDownGoToLogind)
{
    // Ends the test before anything is sent if the variable is missing, since the requests would
    // otherwise go to the machine's own logind and could put it to sleep.
    ASSERT_FALSE(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS").isEmpty())
        << "DBUS_SYSTEM_BUS_ADDRESS must point at a private bus (scripts/test starts one)";
    QDBusConnection mockBus
        = QDBusConnection::connectToBus(QDBusConnection::SystemBus, "mock-logind");
    ASSERT_TRUE(mockBus.isConnected()) << mockBus.lastError().message().toStdString();

    // without the service the request still goes out, and the refusal is logged
    {
        LogCapture log;
        // Zero means only that the request was sent. The refusal arrives later as a reply, so the
        // event loop has to run before it can be logged.
        EXPECT_EQ(AppSettings::SendAppleEventToSystemProcess(AppSettings::kSystemEventSleep), 0);
        ASSERT_TRUE(TestSupport::pumpUntil([&] {
            for (const auto &line : log.lines())
                if (line.contains("Suspend refused"))
                    return true;
            return false;
        }));
    }

    MockLogin1 mock;
    // The object is registered before the service name, so that a caller who finds the name also
    // finds something to answer it.
    ASSERT_TRUE(
        mockBus.registerObject("/org/freedesktop/login1", &mock, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(mockBus.registerService("org.freedesktop.login1"));
    EXPECT_EQ(AppSettings::SendAppleEventToSystemProcess(AppSettings::kSystemEventSleep), 0);
    EXPECT_EQ(AppSettings::SendAppleEventToSystemProcess(AppSettings::kSystemEventShutDown), 0);
    EXPECT_EQ(AppSettings::SendAppleEventToSystemProcess(0x626f6f6d), -1);
    // The mock lives in this thread, so its slots run while the loop is pumped. Three requests
    // were made but two calls are expected: the unknown code was answered with -1 and must not
    // reach the bus.
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return mock.calls.size() == 2; }));
    EXPECT_EQ(mock.calls, (QStringList { "Suspend 1", "PowerOff 1" }));
    mockBus.unregisterService("org.freedesktop.login1");
    QDBusConnection::disconnectFromBus("mock-logind");
}

#include "AppSettingsIdentityTest.moc"
