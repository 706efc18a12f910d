/*
 * Runs the helper as a separate process and checks from outside how it behaves: by the messages it
 * sends back, the lines it prints, its exit code and the files it leaves. A test starts a helper,
 * posts messages with postAndWait, and compares the task list it asks for with requestTaskList or
 * the announcements gathered in a Received object. Replies arrive while the main thread pumps
 * events, so waits go through pumpFor or offMainThread and not through plain sleeps. The tests
 * share one task file, one autostart folder and one socket name, so the fixture clears the files
 * before a test and waits afterwards until no helper is launched.
 */
#include "app/AppService.h"
#include "foundation/AppServiceMessage.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommUtils.h"
#include "platform/LocalLink.h"
#include "tests/helper/HelperTestSupport.h"
#include "tests/libs/QZCommonUtils/LogWatch.h"
#include "tests/support/HeldConnections.h"
#include "tests/support/TestSupport.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace HelperTest;

namespace {

// Goes in front of the short key whenever a test changes a single field of a task. A key written
// without it would add a new entry to the map and leave the real field as it was.
const QString kPrefix = QStringLiteral("screenRecorder.scheduleTask.");

// The file name must match the default identity in autoStart() below, because the tests send that
// identity and then look for the entry here. The folder is read from the environment at each call.
QString autoStartEntry()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME")
        + QStringLiteral("/autostart/com.tarnwick.Stillcast.desktop");
}

// A file that cannot be opened reads the same as an empty one, so a caller that needs the file to
// exist has to check for content first.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Matches the key only at the start of a line and together with its "=", so a line "TryExec=..."
// is not taken for "Exec". What follows the first "=" is returned whole, including later "=" signs
// such as the one in the launch argument. A missing key gives an empty string, and of repeated
// keys the first wins.
QString valueOf(const QByteArray &entry, const QString &key)
{
    for (const QByteArray &line : entry.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.startsWith(key + QLatin1Char('=')))
            return text.mid(key.size() + 1);
    }
    return QString();
}

// Reads an Exec value back the way a desktop reads it: string escapes first, then the
// quoting of arguments, then "%%". Anything the format forbids fails the test.
QStringList parseExec(const QString &value)
{
    // First pass, string escapes only. A backslash in a path is escaped once for the quoting and
    // again for the string, so it stands as four in the file: this pass turns four into two, and
    // the quoting pass turns two into one.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied as it is. The second
        // pass then reports it, both inside and outside quotes.
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == QLatin1Char('s'))
            text += QLatin1Char(' ');
        else if (next == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        else
            ADD_FAILURE() << "an escape the format has no use for here: \\"
                          << QString(next).toStdString();
    }
    // Characters that may appear in an argument only between quotes. Space and the double quote
    // are handled before this set is consulted, so they are never reported from it.
    const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Tells an empty quoted argument from no argument at all: a pair of quotes sets it although
    // nothing is collected, while several spaces in a row leave it false and add nothing to the
    // list.
    bool started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Only these four characters can be escaped inside quotes. A backslash before anything
            // else falls through to the last branch and fails the test there. An escaped quote is
            // consumed here, so it does not end the quoted part.
            if (c == QLatin1Char('\\') && i + 1 < text.size()
                && QStringLiteral("\"`$\\").contains(text[i + 1])) {
                current += text[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                if (c == QLatin1Char('\\') || c == QLatin1Char('`') || c == QLatin1Char('$'))
                    ADD_FAILURE() << "unescaped " << QString(c).toStdString() << " in quotes";
                current += c;
            }
        } else if (c == QLatin1Char(' ')) {
            if (started)
                arguments << current;
            // Both are reset together, otherwise the text of one argument would run on into the
            // next.
            current.clear();
            started = false;
        } else if (c == QLatin1Char('"')) {
            inQuotes = started = true;
        } else {
            if (kReserved.contains(c))
                ADD_FAILURE() << "reserved " << QString(c).toStdString() << " outside quotes";
            current += c;
            started = true;
        }
    }
    // Still being in quotes at the end means the closing quote is absent.
    EXPECT_FALSE(inQuotes);
    // The last argument has no space after it to push it into the list, so it is added here.
    if (started)
        arguments << current;
    // Percent signs are undone last, on the finished arguments. "/opt/100%%u" becomes
    // "/opt/100%u": the index moves to the second sign and that one is copied. A single "%" would
    // be read by a desktop as a field code, so it is reported, then copied all the same.
    for (QString &argument : arguments) {
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] == QLatin1Char('%')) {
                if (i + 1 < argument.size() && argument[i + 1] == QLatin1Char('%'))
                    ++i;
                else
                    ADD_FAILURE() << "a field code in " << argument.toStdString();
            }
            plain += argument[i];
        }
        argument = plain;
    }
    return arguments;
}

// The identity decides the name of the entry file. Leave it at its default for tests that look at
// autoStartEntry(); another value is for checking how the helper treats the name itself.
QVariantMap autoStart(const QString &path, bool enable,
    const QString &identify = QStringLiteral("com.tarnwick.Stillcast"))
{
    return message(AppServiceMessageTypeAutoStart,
        { { "app.autoStart.path", path }, { "app.autoStart.identify", identify },
            { "app.autoStart.boolEnable", enable } });
}

// Clears state before a test and not after it, so the files of a failed test stay until the next
// one starts.
class CorvellHelperTest : public ::testing::Test
{
protected:
    // Checked once, ahead of the first test: the service in this process has to be receiving
    // before any helper talks to it.
    static void SetUpTestSuite() { ASSERT_TRUE(AppService::defaultService().isReceiving()); }

    void SetUp() override
    {
        // Whole lists are compared in the tests, so a task left from an earlier run would break
        // them. The autostart folder goes as a whole, because one test writes a foreign entry
        // there and another check expects the folder to hold no files.
        QFile::remove(taskFilePath());
        QDir(QFileInfo(autoStartEntry()).absolutePath()).removeRecursively();
    }

    void TearDown() override
    {
        // The test body's local helpers are already destroyed at this point, even when an ASSERT
        // left the body early. The next test must not start its own helper while the previous one
        // still counts as launched.
        EXPECT_TRUE(pumpFor(5s, [] { return !AppServiceMessage::isServiceHasLaunched(); }));
    }
};

} // namespace

// Walks through the message kinds in one session, each step building on the list the previous one
// left: add two, update one, remove the other, ask for the status, quit, start again.
TEST_F(CorvellHelperTest, EveryMessageKindRoundTrips)
{
    // Held by pointer so that a second process can take its place at the end of the test.
    auto helper = std::make_unique<HelperProcess>();
    ASSERT_TRUE(helper->start());
    Received received;
    LogWatch log;

    // 1: the version
    AppService::defaultService().checkUpdateService();
    // The version text is written out here while the version code below comes from AppSettings, so
    // a new helper version needs this literal changed by hand.
    ASSERT_TRUE(pumpFor(10s, [&] {
        return !log.linesContaining(QStringLiteral("the helper's version: 1.1.3")).isEmpty();
    }));
    EXPECT_FALSE(log.linesContaining(QStringLiteral("\"service.common.intVersionCode\":%1")
                                         .arg(AppSettings::HelperServiceVersionCode()))
                     .isEmpty());

    // 102, 105 and 103, seen through the list (101); the dictionaries come back unchanged
    const QDateTime hour = QDateTime::currentDateTimeUtc().addSecs(3600);
    // The comparisons cover order as well as content: the tasks are expected back in the order
    // they were added.
    const QVariantMap a = taskDictionary(QStringLiteral("task-a"), hour);
    const QVariantMap b = taskDictionary(QStringLiteral("task-b"), hour.addSecs(3600));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, a));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, b));
    EXPECT_EQ(requestTaskList(received), QVariantList({ a, b }));

    // Same task id as the first task, other name. The expected list shows that an update replaces
    // the task at its place and does not move it behind the second one.
    QVariantMap renamed = a;
    renamed[kPrefix + "taskName"] = QStringLiteral("Renamed");
    postAndWait(message(AppServiceMessageTypeUpdateScheduleTask, renamed));
    EXPECT_EQ(requestTaskList(received), QVariantList({ renamed, b }));

    postAndWait(message(AppServiceMessageTypeRemoveScheduleTask, b));
    EXPECT_EQ(requestTaskList(received), QVariantList({ renamed }));

    // 106: the status request is answered with the list
    const size_t lists = received.taskLists().size();
    // The lists from the steps above are already in the collector, so the wait compares against
    // the count taken before the request. Waiting for "not empty" would end at once and read an
    // old reply.
    AppService::defaultService().checkScheduleTaskStatus();
    ASSERT_TRUE(pumpFor(10s, [&] { return received.taskLists().size() > lists; }));
    const QVariantMap status = received.taskLists().back();
    EXPECT_EQ(status.value(AppServiceMessage::kTypeKey).toInt(), 101);
    EXPECT_EQ(status.value(AppServiceMessage::kAppendInfoKey).toList(), QVariantList({ renamed }));

    // a list request's own id comes back with its reply
    QVariantMap tagged = message(AppServiceMessageTypeScheduleTaskList);
    // Only the reply to this request can carry the id, so waiting for it on the newest list ties
    // reply and request together. Earlier replies guarantee that there is a newest list to look
    // at.
    tagged.insert(QStringLiteral("appService.message.requestId"), QStringLiteral("request-7"));
    postAndWait(tagged);
    ASSERT_TRUE(pumpFor(10s, [&] {
        return received.taskLists().back().value("appService.message.requestId")
            == QStringLiteral("request-7");
    }));

    // 3: the helper quits, cleanly
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper->waitForExit(), 0);
    // The launched state must be clear once the process has gone, otherwise senders would go on
    // addressing a helper that no longer exists.
    EXPECT_FALSE(AppServiceMessage::isServiceHasLaunched());

    // the list outlives the helper
    helper = std::make_unique<HelperProcess>();
    ASSERT_TRUE(helper->start());
    // The new process has received no task message, so what it lists can only come from what the
    // first one stored.
    EXPECT_EQ(requestTaskList(received), QVariantList({ renamed }));
}

TEST_F(CorvellHelperTest, ADamagedTaskFileIsKeptAsideAndTheHelperStartsEmpty)
{
    // The fixture removes only the file, and no helper has run yet in this test, so its folder may
    // not exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(taskFilePath()).absolutePath()));
    {
        // The inner block closes the file, which writes it out, before the helper is started and
        // reads it.
        QFile damaged(taskFilePath());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a task list");
    }
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    Received received;
    EXPECT_TRUE(requestTaskList(received).isEmpty());
    const QStringList aside = QDir(QFileInfo(taskFilePath()).absolutePath())
                                  .entryList({ QStringLiteral("ScheduleTasks.cbor.damaged-*") });
    // Must stop the test on a wrong count, since the first name is used next. The damaged content
    // has to survive unchanged under the new name.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(contentsOf(QFileInfo(taskFilePath()).absolutePath() + '/' + aside[0]),
        QByteArray("not a task list"));
    EXPECT_TRUE(helper.output().contains(QStringLiteral("is not a task list")));

    // and it keeps tasks again from there on
    const QVariantMap task = taskDictionary(
        QStringLiteral("after-damage"), QDateTime::currentDateTimeUtc().addDays(1));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, task));
    EXPECT_EQ(requestTaskList(received), QVariantList({ task }));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(CorvellHelperTest, AnEnabledTaskIsAnnouncedAheadOfItsStartAndNoOtherIs)
{
    // A look-ahead of 2000 ms against a start 5000 ms away leaves about three seconds to add all
    // three tasks before the first of them could be due.
    HelperProcess helper({ QStringLiteral("CORVELL_HELPER_ANNOUNCE_AHEAD_MS=2000") });
    ASSERT_TRUE(helper.start());
    Received received;
    // Counted from this moment, the tasks would be due at 2500 ms (4500 - 2000), 2600 ms (4600 -
    // 2000) and 3000 ms (5000 - 2000). The one that should be announced comes last on purpose.
    const QDateTime start = QDateTime::currentDateTimeUtc().addMSecs(5000);
    // these two start earlier: were they announced, they would arrive first
    postAndWait(message(AppServiceMessageTypeAddScheduleTask,
        taskDictionary(QStringLiteral("disabled"), start.addMSecs(-500), 5)));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask,
        taskDictionary(QStringLiteral("finished"), start.addMSecs(-400), 3)));
    // The three tasks differ in the last argument, their status: 5, 3 and 4. Only the one with 4
    // may be announced.
    const QVariantMap due = taskDictionary(QStringLiteral("due"), start, 4);
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, due));

    ASSERT_TRUE(pumpFor(15s, [&] { return !received.dueWithTimes().empty(); }));
    const auto announced = received.dueWithTimes();
    // One entry at this point is proof enough without waiting longer, because the other two would
    // have arrived before it.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].task, due);
    // ahead of the start, and not before the look-ahead (the same clock, a little slack)
    EXPECT_LT(announced[0].receivedAt, start);
    // The earliest accepted arrival is 2250 ms before the start, that is 2750 ms after the clock
    // was read above.
    EXPECT_GE(announced[0].receivedAt, start.addMSecs(-2000 - 250));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

// A repeating task keeps its first start for good, so the helper has to work out the coming
// occurrence and announce that one in place of the stored times.
TEST_F(CorvellHelperTest, AWeekdayTaskIsAnnouncedWithItsNextOccurrence)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    Received received;
    // set up a week ago for this weekday, a few seconds from now
    const QDateTime soon = QDateTime::currentDateTime().addSecs(3);
    const QDateTime occurrence(soon.date(), soon.time(), Qt::LocalTime);
    // Going back by days in local time keeps the time of day even if the clocks changed during
    // that week, which going back by 168 hours would not.
    const QDateTime firstStart = occurrence.addDays(-7);
    QVariantMap weekly = taskDictionary(QStringLiteral("weekly"), firstStart.toUTC());
    weekly[kPrefix + "stopTime"] = firstStart.addSecs(600).toUTC();
    weekly[kPrefix + "boolDailyTask"] = true;
    // Qt counts Monday as 1 to Sunday as 7, the task format Sunday as 0 to Saturday as 6. The
    // remainder changes only Sunday: 7 % 7 is 0, while Wednesday stays 3.
    weekly[kPrefix + "arrWeeksOn"] = QVariantList { qint64(occurrence.date().dayOfWeek() % 7) };
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, weekly));

    ASSERT_TRUE(pumpFor(15s, [&] { return !received.dueTasks().empty(); }));
    QVariantMap announced = received.dueTasks().front();
    // Date-times compare as moments, so it does not matter whether the announcement carries UTC or
    // local time.
    EXPECT_EQ(announced.value(kPrefix + "startTime").toDateTime(), occurrence);
    EXPECT_EQ(announced.value(kPrefix + "stopTime").toDateTime(), occurrence.addSecs(600));
    // everything else as it was sent
    announced.remove(kPrefix + "startTime");
    announced.remove(kPrefix + "stopTime");
    // From here on the map lacks its times and no longer equals the task the helper was given,
    // which is why the last check goes back to firstStart.
    weekly.remove(kPrefix + "startTime");
    weekly.remove(kPrefix + "stopTime");
    EXPECT_EQ(announced, weekly);
    // the helper's own list keeps the task as it was given
    EXPECT_EQ(requestTaskList(received).value(0).toMap().value(kPrefix + "startTime"),
        QVariant(firstStart.toUTC()));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

// The order matters: the task must have been announced once and the helper must have quit before
// the removal is posted, so that the removal finds no listener.
TEST_F(CorvellHelperTest, ARemovalWhileTheHelperIsDownIsSentWhenItIsBack)
{
    // every task within the minute is due at once: the one removed is announced on return
    const QStringList environment { QStringLiteral("CORVELL_HELPER_ANNOUNCE_AHEAD_MS=60000") };
    auto helper = std::make_unique<HelperProcess>(environment);
    ASSERT_TRUE(helper->start());
    Received received;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Thirty seconds lies inside the look-ahead of 60 seconds, an hour lies outside it. So only
    // this task is announced, and the count of one below is exact.
    const QVariantMap removed
        = taskDictionary(QStringLiteral("removed-while-away"), now.addSecs(30));
    const QVariantMap kept = taskDictionary(QStringLiteral("stays"), now.addSecs(3600));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, removed));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, kept));
    ASSERT_TRUE(pumpFor(10s, [&] { return received.dueTasks().size() == 1; }));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    ASSERT_EQ(helper->waitForExit(), 0);

    // removed on the main thread while nobody listens: kept, not lost
    AppServiceMessage::PostMessage(message(AppServiceMessageTypeRemoveScheduleTask, removed));
    ASSERT_TRUE(pumpFor(10s, [] { return AppServiceMessage::pendingRemovals().size() == 1; }));

    // back again: its first word (the announcement of the removed task) brings the removal
    LogWatch log;
    helper = std::make_unique<HelperProcess>(environment);
    ASSERT_TRUE(helper->start());
    // The pending list empties once the removal has been handed over. Asking for the task list
    // earlier could still show the removed task.
    ASSERT_TRUE(pumpFor(10s, [] { return AppServiceMessage::pendingRemovals().isEmpty(); }));
    EXPECT_EQ(requestTaskList(received), QVariantList({ kept }));
    EXPECT_FALSE(log.linesContaining(QStringLiteral("its start is ignored")).isEmpty());
    EXPECT_EQ(received.dueTasks().size(), 1u); // the early one, before the removal
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper->waitForExit(), 0);
}

// Covers the entry file from three sides: how the command is quoted, how the application's own
// setting drives it, and when the helper must leave the disk alone.
TEST_F(CorvellHelperTest, TheAutoStartEntryIsWrittenAndRemovedWithAQuotedCommand)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    // Each path needs a different part of the quoting: none, quotes for the space, escapes inside
    // the quotes, and a doubled percent sign.
    const struct
    {
        const char *name;
        QString path;
    } kCases[] = {
        { "plain", QStringLiteral("/usr/bin/stillcast") },
        { "a space", QStringLiteral("/opt/My Apps/stillcast") },
        { "shell characters",
            QStringLiteral("/opt/a\"b`c$d\\e;f&g|h*i?j(k)l#m~n<o>p'q/stillcast") },
        { "a percent sign", QStringLiteral("/opt/100%u/stillcast") },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        postAndWait(autoStart(c.path, true));
        const QByteArray entry = contentsOf(autoStartEntry());
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
        EXPECT_EQ(valueOf(entry, QStringLiteral("Type")), QStringLiteral("Application"));
        // Reading the command back must give exactly two arguments. The launch argument ends in
        // "&", which is reserved, so it needs quotes even when the path is plain.
        EXPECT_EQ(parseExec(valueOf(entry, QStringLiteral("Exec"))),
            QStringList({ c.path, QStringLiteral("app.launch.launchType=1&") }));
        // Removing the entry in every round means the next round cannot pass on a file left by
        // this one.
        postAndWait(autoStart(c.path, false));
        EXPECT_FALSE(QFileInfo::exists(autoStartEntry()));
    }

    // the application's own path and setting, through its own callers
    AppService::defaultService().checkAutoStart();
    // The check is queued, so the entry is read only after waitForQueuedChecks has returned.
    offMainThread([] {
        AppService::defaultService().waitForQueuedChecks();
        return true;
    });
    EXPECT_EQ(parseExec(valueOf(contentsOf(autoStartEntry()), QStringLiteral("Exec"))).value(0),
        CommUtils::GetAppPath());
    // The setting is switched off and on again with a wait after each change, since the entry
    // follows some time after the setter returns.
    AppSettings::SetAppAutoLaunchEnable(false);
    EXPECT_TRUE(pumpFor(10s, [] { return !QFileInfo::exists(autoStartEntry()); }));
    AppSettings::SetAppAutoLaunchEnable(true);
    EXPECT_TRUE(pumpFor(10s, [] { return QFileInfo::exists(autoStartEntry()); }));
    postAndWait(autoStart(CommUtils::GetAppPath(), false));

    // an entry the helper did not write is never replaced or removed
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
    {
        QFile file(autoStartEntry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    // Enable tries the replacement, disable the removal. One comparison afterwards catches both,
    // because a rewritten file differs and a removed one reads as empty.
    postAndWait(autoStart(QStringLiteral("/usr/bin/stillcast"), true));
    postAndWait(autoStart(QStringLiteral("/usr/bin/stillcast"), false));
    EXPECT_EQ(contentsOf(autoStartEntry()), foreign);
    EXPECT_TRUE(pumpFor(5s,
        [&] { return helper.output().contains(QStringLiteral("belongs to another program")); }));

    // a program path the format cannot carry, and an identity that is not a plain name, write
    // nothing anywhere
    QFile::remove(autoStartEntry());
    // Preceded by deleting the foreign entry by hand: the helper would not touch it, and its
    // presence would spoil the checks for absence that follow.
    postAndWait(autoStart(QStringLiteral("/opt/a=b/stillcast"), true));
    EXPECT_FALSE(QFileInfo::exists(autoStartEntry()));
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    postAndWait(autoStart(QStringLiteral("/usr/bin/stillcast"), true, QStringLiteral("../evil")));
    // Joined to the autostart folder, "../evil" would lead one folder up, so that is where a stray
    // file is looked for, besides the autostart folder itself.
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/evil.desktop")));
    EXPECT_TRUE(QDir(QFileInfo(autoStartEntry()).absolutePath()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(
        pumpFor(5s, [&] { return helper.output().contains(QStringLiteral("not a plain name")); }));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

// Writes raw bytes to the helper's socket, past the normal sending code, which would not produce
// such frames.
TEST_F(CorvellHelperTest, MalformedFramesAreDroppedAndLoggedAndTheHelperStaysUp)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    Received received;
    const QString path = LocalLink::socketPath(LocalLink::helperPostName());
    QCborMap unknownKind;
    unknownKind.insert(LocalLink::kMessageTypeKey, 999);
    QCborMap removalWithoutTask;
    removalWithoutTask.insert(LocalLink::kMessageTypeKey, 103);
    // A frame begins with its length as four bytes, highest first. One byte more than the maximum
    // is the smallest length that has to be turned down.
    QByteArray overLimit(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(LocalLink::kMaxFrameBytes + 1), overLimit.data());

    // The last two flags choose the expected ending. The cut frame keeps 20 bytes of one that
    // announces 100 bytes of content, and the writer closes the connection to end it there. The
    // logged texts differ from row to row, so a line from an earlier case cannot satisfy a later
    // one.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool closeAfterWriting;
        bool refused; // answered "refused"; else the helper closes the connection
        const char *logged;
    } kCases[] = {
        { "over the limit", overLimit + QByteArray(4096, 'x'), false, false, "over the limit" },
        { "cut short", frameOf(QByteArray(100, 'x')).left(20), true, false, "cut short" },
        { "not CBOR", frameOf(QByteArray("\x9f\x01", 2)), false, true, "not CBOR" },
        { "not a map", frameOf(QCborValue(QCborArray { 101 }).toCbor()), false, true,
            "not a CBOR map" },
        { "an unknown kind", frameOf(QCborValue(unknownKind).toCbor()), false, true,
            "kind 999, unknown here" },
        { "a removal without a task", frameOf(QCborValue(removalWithoutTask).toCbor()), false, true,
            "without a task id" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const RawOutcome outcome = offMainThread(
            [&] { return writeRaw(path, c.bytes, c.closeAfterWriting, c.refused ? 1 : 0); });
        if (c.refused) {
            // A refusal is a single byte. For the frame over the limit the helper has to close the
            // connection; for the cut one the test closed it itself, so only the log line tells
            // the outcome.
            EXPECT_EQ(outcome.answer, QByteArray(1, LocalLink::kRefused));
        } else if (!c.closeAfterWriting) {
            EXPECT_TRUE(outcome.closedByListener);
        }
        EXPECT_TRUE(pumpFor(5s, [&] { return helper.output().contains(QLatin1String(c.logged)); }));
        // still up, and still answering
        EXPECT_TRUE(helper.isRunning());
        requestTaskList(received);
    }

    // Only root can take on another user's identity, so this part runs only then.
    if (::geteuid() == 0) {
        // a process of another user, let through the folders for this once, gets no answer
        const QByteArray name = QFile::encodeName(path);
        const QStringList folders { TestSupport::processFolder(),
            qEnvironmentVariable("XDG_RUNTIME_DIR"), QFileInfo(path).absolutePath() };
        // Others get just the right to pass through the folders and to write to the socket, which
        // is what connecting needs. With the file rights out of the way, the refusal has to come
        // from the helper's own check of the peer. The rights are put back after the child has
        // ended.
        for (const QString &folder : folders)
            ::chmod(QFile::encodeName(folder).constData(), 0711);
        ::chmod(name.constData(), 0666);
        const QByteArray frame = frameOf(QCborValue(removalWithoutTask).toCbor());
        // Path and frame are prepared before the fork. The child keeps to plain system calls and
        // leaves with _exit, so it neither waits on locks other threads held at the fork nor runs
        // the test program's exit handlers.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group has to change first: after setuid the process is no longer root and may
            // not change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(2);
            // A failed write means the helper has already closed the connection, which counts as
            // no answer.
            if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
                ::_exit(0);
            // The exit code carries the result to the parent: 0 for no answer, 1 for an answer, 2
            // if connecting failed, 3 if the identity could not be changed.
            char answer = 0;
            ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
        }
        ASSERT_GT(child, 0);
        int status = -1;
        // Polled without blocking, so the main thread goes on handling events while the child
        // runs.
        EXPECT_TRUE(pumpFor(10s, [&] { return ::waitpid(child, &status, WNOHANG) == child; }));
        ::chmod(name.constData(), 0600);
        for (const QString &folder : folders)
            ::chmod(QFile::encodeName(folder).constData(), 0700);
        // Codes 2 and 3 must fail too, because the child then never put the question to the
        // helper.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(pumpFor(5s, [&] {
            return helper.output().contains(QStringLiteral("a peer of user 65534 was refused"));
        }));
        EXPECT_TRUE(helper.isRunning());
        requestTaskList(received);
    }
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(CorvellHelperTest, HeldConnectionsAtItsDescriptorLimitLeaveTheHelperAnswering)
{
    constexpr int kLimit = 1024; // most desktops' limit
    // More than the helper's whole limit of 1024, so it would run out of descriptors if it kept
    // every connection open.
    constexpr int kHeld = 1100;
    // The other ends of the connections belong to this process, which needs 1100 descriptors for
    // them and some to spare for its own work.
    ASSERT_TRUE(TestSupport::allowOwnDescriptors(kHeld + 200));
    HelperProcess helper;
    helper.limitDescriptors(kLimit);
    ASSERT_TRUE(helper.start());
    Received received;
    const QVariantMap task = taskDictionary(
        QStringLiteral("through-the-flood"), QDateTime::currentDateTimeUtc().addDays(1));
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, task));
    // Counted after a first exchange, so descriptors the helper needs for normal work are part of
    // the baseline.
    const int idle = TestSupport::openDescriptorCount(helper.pid());

    TestSupport::HeldConnections held;
    // All connects must succeed on this side, while the count below shows that the helper keeps at
    // most its connection limit open, plus 8 for passing needs.
    EXPECT_EQ(held.open(LocalLink::socketPath(LocalLink::helperPostName()), kHeld), kHeld);
    ASSERT_TRUE(helper.isRunning()) << helper.output().toStdString();
    EXPECT_LE(TestSupport::openDescriptorCount(helper.pid()),
        idle + LocalLink::Server::kMaxConnections + 8);
    // it answers meanwhile, and once they are let go
    EXPECT_EQ(requestTaskList(received), QVariantList({ task }));
    held.closeAll();
    EXPECT_EQ(requestTaskList(received), QVariantList({ task }));
    EXPECT_TRUE(helper.isRunning());
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
}

TEST_F(CorvellHelperTest, TaskMessagesItCannotReadChangeNothing)
{
    HelperProcess helper;
    ASSERT_TRUE(helper.start());
    Received received;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(1);
    const QVariantMap kept = taskDictionary(QStringLiteral("kept"), start);
    postAndWait(message(AppServiceMessageTypeAddScheduleTask, kept));
    // Builds an otherwise valid new task with one field replaced, so that the logged reason can
    // only be about that field.
    const auto with = [&](const QString &key, const QVariant &value) {
        QVariantMap task = taskDictionary(QStringLiteral("new"), start);
        task[kPrefix + key] = value;
        return task;
    };
    // The lambda above can replace a field but not take one out, hence the separate map.
    QVariantMap withoutStart = taskDictionary(QStringLiteral("new"), start);
    withoutStart.remove(kPrefix + "startTime");
    // An update aimed at the stored task: if it got through, even in part, the kept task would
    // come back changed.
    QVariantMap keptWithTextStart = kept;
    keptWithTextStart[kPrefix + "startTime"] = QStringLiteral("tomorrow");

    // The stop must be strictly later than the start, so equal times are tried as well as a stop
    // 60 seconds earlier. In the weekday list 1 is valid and 7 is not: one bad entry is enough to
    // turn the whole task down.
    const struct
    {
        const char *name;
        QVariantMap message;
        const char *logged;
    } kCases[] = {
        { "no task", message(AppServiceMessageTypeAddScheduleTask), "no task" },
        { "a task that is not a map",
            { { AppServiceMessage::kTypeKey, int(AppServiceMessageTypeAddScheduleTask) },
                { AppServiceMessage::kAppendInfoKey, QVariantList { 1, 2 } } },
            "no task" },
        { "a numeric id", message(AppServiceMessageTypeAddScheduleTask, with("taskId", 7)),
            "no task id" },
        { "no start", message(AppServiceMessageTypeAddScheduleTask, withoutStart),
            "its start is not a date" },
        { "a start in text",
            message(AppServiceMessageTypeAddScheduleTask,
                with("startTime", start.toString(Qt::ISODate))),
            "its start is not a date" },
        { "a stop in text",
            message(
                AppServiceMessageTypeAddScheduleTask, with("stopTime", QStringLiteral("later"))),
            "its stop is not a date" },
        { "a stop at its start", message(AppServiceMessageTypeAddScheduleTask, with("stopTime", start)),
            "its stop is not after its start" },
        { "a stop before its start",
            message(AppServiceMessageTypeAddScheduleTask, with("stopTime", start.addSecs(-60))),
            "its stop is not after its start" },
        { "a status in text",
            message(AppServiceMessageTypeAddScheduleTask, with("status", QStringLiteral("5"))),
            "its status is not an integer" },
        { "a repeat flag that is a number",
            message(AppServiceMessageTypeAddScheduleTask, with("boolDailyTask", 1)),
            "its repeat flag is not a boolean" },
        { "weekdays in text",
            message(
                AppServiceMessageTypeAddScheduleTask, with("arrWeeksOn", QStringLiteral("1,3"))),
            "its weekdays are not a list" },
        { "a weekday past Saturday",
            message(
                AppServiceMessageTypeAddScheduleTask, with("arrWeeksOn", QVariantList { 1, 7 })),
            "a weekday is not 0 to 6" },
        { "an update of a kept task with a start in text",
            message(AppServiceMessageTypeUpdateScheduleTask, keptWithTextStart),
            "its start is not a date" },
    };
    const QString path = LocalLink::socketPath(LocalLink::helperPostName());
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Sent directly through LocalLink so that the helper's answer itself can be compared: the
        // sender has to learn that the message was refused.
        EXPECT_EQ(offMainThread(
                      [&] { return LocalLink::send(path, LocalLink::cborFromMessage(c.message)); }),
            LocalLink::SendResult::Refused);
        EXPECT_TRUE(pumpFor(5s, [&] {
            return helper.output().contains(QStringLiteral("was dropped: %1").arg(c.logged));
        }));
        EXPECT_EQ(requestTaskList(received), QVariantList({ kept }));
    }
    // the list on disk is the one kept, too
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(helper.waitForExit(), 0);
    // Started only after the first helper has exited, so the two never share the socket or the
    // task file. Its list shows what was really stored.
    HelperProcess again;
    ASSERT_TRUE(again.start());
    EXPECT_EQ(requestTaskList(received), QVariantList({ kept }));
    postAndWait(message(AppServiceMessageTypeQuitBeforeUpdate));
    EXPECT_EQ(again.waitForExit(), 0);
}
