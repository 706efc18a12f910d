// Viewing and revealing the list's files, against a file manager of the test's own on the
// private session bus and an opener of the test's own first on PATH.
#include "tests/files/FileListTestSupport.h"

#include "foundation/QZAlertView.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZModalSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <mutex>

using namespace std::chrono_literals;
using FileListTest::Fixture;
using TestSupport::pumpUntil;

namespace {

// This serves as bus name and as interface name: handleMessage compares the interface with it, and
// tests that need the service gone unregister this same name.
const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// org.freedesktop.FileManager1 on a connection of its own: records every ShowItems and answers
// it, or refuses it with an error.
class FakeFileManager : public QDBusVirtualObject
{
public:
    // Returning false leaves a message to Qt, which then answers with an error of its own. For
    // ShowItems the reply is sent by hand below, so true is returned to keep Qt from adding
    // another.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != kService || message.member() != QStringLiteral("ShowItems"))
            return false;
        QStringList paths;
        for (const QString &uri : message.arguments().value(0).toStringList())
            paths << QUrl(uri).toLocalFile();
        {
            // The call is stored before the reply goes out and whether or not it is refused, so a
            // caller that has its answer can count on calls() showing it. The lock covers only the
            // list, not the sending.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_calls << paths;
        }
        connection.send(m_refuse
                ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                    QStringLiteral("refused by the test"))
                : message.createReply());
        return true;
    }
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.FileManager1\">"
                              "<method name=\"ShowItems\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/></method></interface>");
    }
    // Returns a copy made under the lock, so the caller can inspect it while further calls are
    // recorded.
    QList<QStringList> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void setRefuse(bool refuse) { m_refuse = refuse; }

private:
    std::mutex m_mutex;
    QList<QStringList> m_calls;
    std::atomic<bool> m_refuse { false };
};

// Puts both ways of showing a file under the test's control: the file manager answers over the
// bus, and the opener leaves one file per call. Tests compare the number of recorded calls with an
// expected count, then look at the last one.
class MainFileManagerViewDesktopTest : public Fixture
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestSupport::serviceVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty())
            << "DBUS_SESSION_BUS_ADDRESS is not set: run under scripts/test";
        Fixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be looked up here before going on without a list.
        if (HasFatalFailure())
            return;
        installOpener();
        // A connection of its own name, apart from the shared session connection, so that the fake
        // is a separate peer on the bus and its requests really travel through it.
        m_bus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("stillcast-test-file-manager"));
        ASSERT_TRUE(m_bus.isConnected()) << m_bus.lastError().message().toStdString();
        ASSERT_TRUE(m_bus.registerVirtualObject(kPath, &m_fileManager));
        // A bus name has one owner at a time, so this fails while another process holds the name.
        ASSERT_TRUE(m_bus.registerService(kService)) << "another test owns the file manager";
    }
    // Undoes what outlives the test object: the named connection, which Qt keeps by name, and
    // PATH, which belongs to the whole process. A test that already gave up the service just gets
    // an ignored false from unregisterService.
    void TearDown() override
    {
        m_bus.unregisterService(kService);
        m_bus.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("stillcast-test-file-manager"));
        qputenv("PATH", m_oldPath);
    }

    // An xdg-open that writes its arguments, NUL-separated, into a file of its own per call.
    void installOpener()
    {
        const QString bin = TestSupport::processFolder() + QStringLiteral("/bin");
        m_openerCalls = TestSupport::processFolder() + QStringLiteral("/opener-calls");
        ASSERT_TRUE(QDir().mkpath(bin));
        // Calls left by an earlier test in this process would be counted again, so the folder
        // starts empty.
        QDir(m_openerCalls).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_openerCalls));
        QFile script(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The name starts with the time in nanoseconds, so sorting by name is sorting by time.
        // Writing to a .part file and renaming it means that a reader finds either a complete call
        // or none. NUL cannot occur in an argument, so spaces and quotes in one stay unambiguous.
        script.write("#!/bin/sh\n"
                     "out=\"$STILLCAST_TEST_OPENER_CALLS/$(date +%s%N)-$$\"\n"
                     "printf '%s\\0' \"$@\" > \"$out.part\" && mv \"$out.part\" \"$out\"\n");
        script.close();
        ASSERT_TRUE(script.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("STILLCAST_TEST_OPENER_CALLS", QFile::encodeName(m_openerCalls));
        m_oldPath = qgetenv("PATH");
        // The test's folder goes first so that its xdg-open wins; the old entries stay because the
        // script itself needs date and mv.
        qputenv("PATH", QFile::encodeName(bin) + ':' + m_oldPath);
    }

    // Each call's argument list, in the order the calls came.
    QList<QStringList> openerCalls() const
    {
        QList<QStringList> calls;
        // The pattern wants a digit at the end, which finished calls have from the process id and
        // unfinished .part files do not.
        const QStringList files
            = QDir(m_openerCalls).entryList({ QStringLiteral("*[0-9]") }, QDir::Files, QDir::Name);
        for (const QString &name : files) {
            QFile file(m_openerCalls + QLatin1Char('/') + name);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QStringList arguments;
            // Every argument is followed by a NUL, so "a\0b\0" splits into a, b and an empty
            // piece, which is dropped below.
            for (const QByteArray &argument : file.readAll().split('\0'))
                arguments << QFile::decodeName(argument);
            arguments.removeLast(); // after the last NUL
            calls << arguments;
        }
        return calls;
    }

    QDBusConnection m_bus { QString() };
    FakeFileManager m_fileManager;
    QString m_openerCalls;
    QByteArray m_oldPath;
};

TEST_F(MainFileManagerViewDesktopTest, ViewHandsTheOpenerThePathUnchangedWithoutAShell)
{
    // Each name would change on its way if something split, unquoted, expanded or percent-decoded
    // it. The one with touch would also leave a file behind if a shell ran it.
    const QString kNames[] = {
        QStringLiteral("two  spaces.mp4"),
        QStringLiteral("quote \"double\" 'single'.mp4"),
        QStringLiteral("Überraschung 録画.mp4"),
        QStringLiteral("-rf --help.mp4"),
        QStringLiteral("$(touch pwned); `touch pwned2` | cat.mp4"),
        QStringLiteral("back\\slash %20 & *.mp4"),
    };
    int expectedCalls = 0;
    for (const QString &name : kNames) {
        SCOPED_TRACE(name.toStdString());
        auto entry = record(name, 10, 5);
        AppSettings::SetRecordFileArray({ entry });
        open();
        m_list->selectRowIndexes({ 0 });
        QTest::mouseClick(m_list->btnView(), Qt::LeftButton);
        ++expectedCalls;
        ASSERT_TRUE(pumpUntil([&] { return openerCalls().size() == expectedCalls; }));
        // Comparing the whole argument list also shows that the path came as one argument, with no
        // option or second piece beside it.
        EXPECT_EQ(openerCalls().last(), QStringList { entry->filePath() });
    }
    // a double click on a row views it too; with two rows selected it does nothing
    auto other = record(QStringLiteral("other.mp4"), 10, 1);
    // One second old against five for the entry already listed, so the new file sorts into row 0,
    // where the double click below lands.
    AppSettings::SetRecordFileArray(AppSettings::GetRecordFileArray() << other);
    open();
    // expectedCalls is not raised for this, so a call made for the two rows would show up in the
    // final count.
    m_list->selectRowIndexes({ 0, 1 });
    m_list->tableDoubleActionForViewFile();
    // a real double click on the row
    m_list->selectRowIndexes({});
    QWidget *rows = m_list->fileTable()->viewport();
    QTest::mouseClick(rows, Qt::LeftButton, {}, QPoint(30, 18));
    QTest::mouseDClick(rows, Qt::LeftButton, {}, QPoint(30, 18));
    ++expectedCalls;
    ASSERT_TRUE(pumpUntil([&] { return openerCalls().size() == expectedCalls; }));
    EXPECT_EQ(openerCalls().last(), QStringList { other->filePath() });
    // one call for the double click, none for the two rows
    pumpUntil([] { return false; }, 200ms);
    // The wait before this gives a surplus call time to arrive; pumpUntil above returns as soon as
    // the expected number is reached and would miss it.
    EXPECT_EQ(openerCalls().size(), expectedCalls);
    // A command run by a shell would write relative to its working directory, so both the test's
    // own directory and the output folder are checked.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned2")));
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/pwned")));
}

TEST_F(MainFileManagerViewDesktopTest, RevealShowsTheOutputFolderOrTheSelectedFilesInOneWindow)
{
    // Stored oldest first, while the table sorts newest first: row 0 is the newest, row 1 the
    // middle one and row 2 the older. Rows 2 and 0 are therefore expected back as newest, then
    // older.
    auto older = record(QStringLiteral("older take.mp4"), 10, 30);
    auto middle = record(QStringLiteral("middle.mp4"), 10, 20);
    auto newest = record(QStringLiteral("newest \"take\".mp4"), 10, 10);
    AppSettings::SetRecordFileArray({ older, middle, newest });
    open();
    const struct
    {
        const char *name;
        MainFileManagerView::IndexSet rows;
        QStringList shown;
    } kCases[] = {
        { "none selected", {}, { folder() } },
        { "one", { 1 }, { middle->filePath() } },
        { "two, in row order", { 2, 0 }, { newest->filePath(), older->filePath() } },
    };
    int expectedCalls = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        m_list->selectRowIndexes(c.rows);
        QTest::mouseClick(m_list->btnOpenFolder(), Qt::LeftButton);
        ++expectedCalls;
        // The count must grow by exactly one per click, so two selected files have to arrive in a
        // single ShowItems.
        ASSERT_TRUE(pumpUntil([&] { return m_fileManager.calls().size() == expectedCalls; }));
        EXPECT_EQ(m_fileManager.calls().last(), c.shown);
    }
    // the file manager answered: no folder was opened instead
    pumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(openerCalls().isEmpty());
}

TEST_F(MainFileManagerViewDesktopTest, WithoutAFileManagerTheFolderOpensInstead)
{
    // A subfolder, so that the folder of the file differs from the output folder and the cases can
    // tell which one was opened. Its dash, space and quotes must reach the opener intact.
    const QString subfolder = folder() + QStringLiteral("/-odd 'folder'");
    ASSERT_TRUE(QDir().mkpath(subfolder));
    auto inside = QZMediaFileEntity::initWithMediaFilePath(
        FileListTest::makeFile(subfolder, QStringLiteral("inside.mp4"), 10, 5));
    AppSettings::SetRecordFileArray({ inside });
    open();

    // The order matters: once a case has unregistered the service it stays away, so the cases that
    // need it refusing come first.
    const struct
    {
        const char *name;
        bool registered;
        MainFileManagerView::IndexSet rows;
        QString opened;
    } kCases[] = {
        { "refused, output folder", true, {}, folder() },
        { "refused, a file", true, { 0 }, subfolder },
        { "no service, output folder", false, {}, folder() },
        { "no service, a file", false, { 0 }, subfolder },
    };
    int expectedCalls = 0;
    m_fileManager.setRefuse(true);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (!c.registered)
            m_bus.unregisterService(kService);
        m_list->selectRowIndexes(c.rows);
        m_list->menuItemActionForOpenFolder();
        ++expectedCalls;
        ASSERT_TRUE(pumpUntil([&] { return openerCalls().size() == expectedCalls; }));
        EXPECT_EQ(openerCalls().last(), QStringList { c.opened });
    }
}

TEST_F(MainFileManagerViewDesktopTest, AFileDeletedBehindTheListsBackIsStillHandedOver)
{
    auto gone = record(QStringLiteral("gone.mp4"), 10, 5);
    AppSettings::SetRecordFileArray({ gone });
    open();
    // Removed only after the list was opened, so the row is still there to select.
    ASSERT_TRUE(QFile::remove(gone->filePath()));
    m_list->selectRowIndexes({ 0 });
    m_list->actionForViewFile();
    ASSERT_TRUE(pumpUntil([&] { return openerCalls().size() == 1; }));
    EXPECT_EQ(openerCalls().last(), QStringList { gone->filePath() });
    m_list->menuItemActionForOpenFolder();
    ASSERT_TRUE(pumpUntil([&] { return m_fileManager.calls().size() == 1; }));
    EXPECT_EQ(m_fileManager.calls().last(), QStringList { gone->filePath() });
}

TEST_F(MainFileManagerViewDesktopTest, WithNothingToShowItAnAlertSaysWhereTheFileIs)
{
    auto entry = record(QStringLiteral("alone take.mp4"), 10, 5);
    AppSettings::SetRecordFileArray({ entry });
    open();
    // no file manager on the bus, no xdg-open on PATH
    m_bus.unregisterService(kService);
    const QString emptyBin = TestSupport::processFolder() + QStringLiteral("/empty-bin");
    ASSERT_TRUE(QDir().mkpath(emptyBin));
    // PATH now holds nothing but an empty folder, which hides the test's opener as well as any
    // installed one. TearDown brings the old value back.
    qputenv("PATH", QFile::encodeName(emptyBin));

    // Whatever alert becomes modal: its message is kept and its OK pressed. A timer, since the
    // alert runs its own loop a little after the click.
    QStringList messages;
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // On most ticks no alert is up; the casts then give null and the tick does nothing. The
        // visibility check holds the click back until the button can take it.
        auto *sub = dynamic_cast<QZSubWindow *>(QZModalSession::modalWindow());
        auto *view = sub ? dynamic_cast<QZAlertView *>(sub->documentView()) : nullptr;
        if (!view || !view->okButton()->isVisible())
            return;
        // The text is read before the click, since pressing OK ends the alert.
        messages << view->noticeMessage();
        QTest::mouseClick(view->okButton(), Qt::LeftButton);
    });
    answer.start();

    // A file that cannot be viewed is named by its own path, while a failed reveal names the
    // folder, even with a file selected.
    const struct
    {
        const char *name;
        MainFileManagerView::IndexSet rows;
        bool view;
        QString where;
    } kCases[] = {
        { "view a file", { 0 }, true, entry->filePath() },
        { "show a file in its folder", { 0 }, false, folder() },
        { "show the output folder", {}, false, folder() },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        m_list->selectRowIndexes(c.rows);
        QTest::mouseClick(c.view ? m_list->btnView() : m_list->btnOpenFolder(), Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); })) << "no alert";
        EXPECT_TRUE(messages.first().contains(QDir::toNativeSeparators(c.where)))
            << messages.first().toStdString();
        // told once per press
        pumpUntil([] { return false; }, 200ms);
        // The timer keeps running and would answer a second alert too, adding a second message.
        EXPECT_EQ(messages.size(), 1);
    }
    EXPECT_TRUE(openerCalls().isEmpty());
}

} // namespace
