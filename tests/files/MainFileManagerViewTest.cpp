// The recorded-files list over the real file lists and real files: cells, stripes, buttons by
// selection, tabs, the progress of a mix, the newest row selected, deleting and renaming.
#include "tests/files/FileListTestSupport.h"

#include "QZToolsKit/Tools/ToolString.h"
#include "files/QZFileManagerTableRowView.h"
#include "files/QZShowFileListTipsView.h"
#include "foundation/QZAlertView.h"
#include "foundation/QZRenameWindow.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "libs/QZCustomUI/QZScroller.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZFileManager/QZFileManager.h"
#include "libs/QZFileManager/QZFileManagerDefines.h"
#include "platform/NotificationCenter.h"
#include "recording/RecordSessionFiles.h"
#include "recording/RecordSessionServices.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;
using FileListTest::Fixture;
using TestSupport::pumpUntil;

namespace {

using MainFileManagerViewTest = Fixture;

// Gives null for a null window, for a window of another kind and for a sub-window that shows
// something else, so it can be polled before any alert exists.
QZAlertView *alertViewOf(QWidget *window)
{
    auto *sub = dynamic_cast<QZSubWindow *>(window);
    return sub ? dynamic_cast<QZAlertView *>(sub->documentView()) : nullptr;
}

// What the delete alert's user does, once it is the modal window.
enum class AlertAnswer { None, Ok, Cancel, TickThenCancel };

// Must be called before the action that raises the alert: the alert's modal run blocks that
// action, and the queued step answers from inside the run. The flag is written later, so it has to
// outlive the run.
void answerAlertWhenModal(AlertAnswer answer, bool *shown)
{
    *shown = false;
    // Nothing is queued, so the flag stays false and the caller can check that no alert was
    // expected.
    if (answer == AlertAnswer::None)
        return;
    QTimer::singleShot(0, [answer, shown] {
        // The timer may fire before the alert is up, so the step keeps handling events until the
        // modal window really is an alert.
        ASSERT_TRUE(pumpUntil([] { return alertViewOf(QZModalSession::modalWindow()); }));
        *shown = true;
        QZAlertView *view = alertViewOf(QZModalSession::modalWindow());
        // The tick has to come before the closing click, which ends the alert. Cancel follows it,
        // to show that the tick counts even when the delete does not go ahead.
        if (answer == AlertAnswer::TickThenCancel)
            QTest::mouseClick(view->checkButton(), Qt::LeftButton);
        QTest::mouseClick(
            answer == AlertAnswer::Ok ? view->okButton() : view->cancelButton(), Qt::LeftButton);
    });
}

// Counts the stores of one list.
class ListChanges
{
public:
    // The notification is shared by the lists and carries the changed list's key as its object;
    // comparing it keeps stores of another list out of the count.
    explicit ListChanges(const QString &key)
    {
        NotificationCenter::defaultCenter().addObserver(
            this, kNotificationFileDidChangeName, [this, key](const Notification &n) {
                if (n.object.toString() == key)
                    ++m_count;
            });
    }
    // The handler holds a pointer to this object, so it must be unregistered before the object
    // goes away.
    ~ListChanges() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count() const { return m_count; }

private:
    // Atomic, so the count holds whichever thread the notification is handled on.
    std::atomic<int> m_count { 0 };
};

// While it lives, this thread acts without the rights that let root ignore file modes, so a
// read-only folder keeps its files as it would for any user.
class WithoutFileModeOverride
{
public:
    // Reads the thread's capabilities, keeps them for the destructor and sets a copy with three of
    // them switched off. A failure of either call leaves ok() false, and the test stops there
    // instead of passing because root may remove anything.
    WithoutFileModeOverride()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        // Zero means the calling thread. Capabilities belong to a thread, so threads already
        // running keep theirs.
        m_header.pid = 0;
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        // Version 3 of the interface splits the capabilities over two 32-bit words, hence two
        // elements.
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        // Word and bit come from the capability's number: CAP_FOWNER is 3, so word 3 / 32 = 0 and
        // bit 3. Only the effective set is reduced; the permitted set stays, and that is what lets
        // the destructor raise them again.
        for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER })
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutFileModeOverride()
    {
        // Restored only if the reduction took effect. After a failed read the saved words are all
        // zero, and setting them would drop every capability.
        if (m_ok)
            syscall(SYS_capset, &m_header, m_saved);
    }
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_ok = false;
};

// A sound file of the given length, made by ffmpeg.
QString makeSound(const QString &folder, const QString &name, double seconds)
{
    const QString path = folder + QLatin1Char('/') + name;
    QProcess ffmpeg;
    // The lavfi source makes the tone, so no input file is needed, and -y lets a name be used
    // again. The output format is named outright, so it does not hang on the extension, which one
    // test writes in upper case.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), QStringLiteral("-c:a"),
            QStringLiteral("aac"), QStringLiteral("-f"), QStringLiteral("ipod"), path });
    // A failed start, a run of over 30 seconds and a non-zero exit all give an empty string, which
    // the callers assert on.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

// Five entries cover the two tabs, sound and picture, and the states that replace the size. Each
// is checked twice: in the cell the list hands out and in what the table shows.
TEST_F(MainFileManagerViewTest, CellsShowNameDurationAndSizeByKindAndState)
{
    // A real sound file, because its duration is read from the media: 2.5 seconds must show as
    // 00:00:02, with the fraction dropped.
    const QString sound = makeSound(folder(), QStringLiteral("voice.M4A"), 2.5);
    ASSERT_FALSE(sound.isEmpty()) << "ffmpeg could not make a sound file";
    auto voice = QZMediaFileEntity::initWithMediaFilePath(sound);
    // Sizes are rounded to whole units of 1000: 2,400,000 bytes read 2 MB, and the still's 1500
    // bytes read 2 KB.
    auto clip = record(QStringLiteral("clip.mp4"), 2'400'000, 50);
    auto marked = record(QStringLiteral("marked.m4a"), 1000, 40);
    marked->setEntityState(1);
    auto mixing = record(QStringLiteral("mixing.mp4"), 1000, 30);
    mixing->setEntityState(kMediaFileEntityStateMixing);
    // Progress is cut to a whole percent, not rounded: 0.427 shows as 42%, where rounding would
    // give 43%.
    mixing->setProgress(0.427);
    auto shot = still(QStringLiteral("shot.png"), 1500, 20);
    AppSettings::SetRecordFileArray({ clip, marked, mixing, voice });
    AppSettings::SetScreenshotFileArray({ shot });
    open();

    // The size column depends on the state: a ready file shows its size, a mixing one its
    // percentage, and state 1 two dashes. The image name is set for sound files alone, and a
    // screenshot has no duration.
    const struct
    {
        const char *name;
        bool screenshotTab;
        std::shared_ptr<QZFileEntity> entity;
        QString fileName;
        QString image;
        QString duration;
        QString size;
    } kCases[] = {
        { "sound only, upper-case extension", false, voice, "voice.M4A", "musicIcon", "00:00:02",
            ToolString::formatSizeFromByte(voice->fileSize()).trimmed() },
        { "video shorter than a second", false, clip, "clip.mp4", "", "00:00:00", "2 MB" },
        { "state 1", false, marked, "marked.m4a", "musicIcon", "00:00:00", "--" },
        { "mixing", false, mixing, "mixing.mp4", "", "00:00:00", "42%" },
        { "screenshot", true, shot, "shot.png", "", "", "2 KB" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.screenshotTab)
            m_list->showScreenshotFileList();
        else
            m_list->showRecordFileList();
        // The row is looked up by entity because the table sorts by time, not in the order the
        // entries were stored. It stays -1 if the entry is not listed, which the assertion
        // catches.
        int row = -1;
        for (int i = 0; i < m_list->fileTable()->model()->rowCount(); ++i)
            if (m_list->entityAtRow(i) == c.entity)
                row = i;
        ASSERT_GE(row, 0);
        const auto name
            = m_list->tableView_viewForTableColumn_row(QStringLiteral("File Name"), row);
        const auto duration
            = m_list->tableView_viewForTableColumn_row(QStringLiteral("File Duration"), row);
        const auto size
            = m_list->tableView_viewForTableColumn_row(QStringLiteral("File Size"), row);
        ASSERT_TRUE(name && duration && size);
        EXPECT_EQ(name->text, c.fileName);
        EXPECT_EQ(name->imageName, c.image);
        EXPECT_EQ(duration->text, c.duration);
        EXPECT_EQ(size->text.trimmed(), c.size); // sizes are right-aligned in four places
        for (const auto &cell : { *name, *duration, *size })
            EXPECT_EQ(cell.textColor, QColor(170, 170, 170));
        // the table shows what the cells hold
        EXPECT_EQ(shownColumn(0).at(row), c.fileName);
        EXPECT_EQ(shownColumn(2).at(row), c.size);
        // An unknown column name gives no cell instead of an empty one.
        EXPECT_FALSE(m_list->tableView_viewForTableColumn_row(QStringLiteral("Other"), row));
    }
    // Other tests work out click and pixel positions from this height.
    EXPECT_EQ(m_list->tableView_heightOfRow(0), 36);
}

TEST_F(MainFileManagerViewTest, AnEmptyListIsStripedGreyAndOffersOnlyOpenFolder)
{
    open();
    ASSERT_EQ(m_list->fileTable()->model()->rowCount(), 0);
    EXPECT_EQ(m_list->numberOfRowsInTableView(), 0);
    const QImage drawn = m_list->fileTable()->viewport()->grab().toImage();
    // Four stripes of 36 pixels need a height of 144; a lower view would put the sample points
    // outside the image.
    ASSERT_GE(drawn.height(), 4 * 36);
    for (int stripe = 0; stripe < 4; ++stripe) {
        SCOPED_TRACE(stripe);
        const QColor expected = stripe % 2 == 0 ? QColor(54, 54, 54) : QColor(51, 51, 51);
        // Samples the middle of each stripe, a third of the way across: stripe 2 is read at y = 2
        // * 36 + 18 = 90. That keeps clear of the edges between stripes.
        EXPECT_EQ(QColor(drawn.pixel(drawn.width() / 3, stripe * 36 + 18)), expected);
    }
    EXPECT_FALSE(m_list->btnView()->isEnabled());
    EXPECT_FALSE(m_list->btnDelete()->isEnabled());
    EXPECT_TRUE(m_list->btnOpenFolder()->isEnabled());
    // Upload is offered, for one selected row; Edit only with an owner's action
    EXPECT_FALSE(m_list->btnUpload()->isHidden());
    EXPECT_FALSE(m_list->btnUpload()->isEnabled());
    EXPECT_TRUE(m_list->btnEdit()->isHidden());
}

TEST_F(MainFileManagerViewTest, ALongListHasALightScrollerKnob)
{
    // Thirty rows of 36 pixels make 1080, meant to be more than the table can show at once so that
    // the scroller is needed.
    QZFileEntityArray many;
    for (int i = 0; i < 30; ++i)
        many << record(QStringLiteral("take %1.mp4").arg(i), 10, 100 + i);
    AppSettings::SetRecordFileArray(many);
    open();
    QZScroller *scroller = m_list->fileTableVScroller();
    // A maximum above zero means that the rows overflow the view. The layout settles through the
    // event loop, so this is waited for.
    ASSERT_TRUE(pumpUntil([&] { return scroller->isVisible() && scroller->maximum() > 0; }));
    // the knob at rest, down the middle of the scroller as it is drawn
    const QImage drawn = scroller->grab().toImage();
    ASSERT_FALSE(drawn.isNull());
    int knob = 0;
    // Each comparison adds 0 or 1, so this counts the pixels down the middle column that have
    // exactly the knob's colour.
    for (int y = 0; y < drawn.height(); ++y)
        knob += QColor(drawn.pixel(drawn.width() / 2, y)) == QColor(170, 170, 170);
    // More than ten rows are asked for, so a few matching pixels do not pass for a knob.
    EXPECT_GT(knob, 10) << "no knob of (170, 170, 170) in " << drawn.height() << " rows";
}

TEST_F(MainFileManagerViewTest, ButtonsFollowTheSelection)
{
    std::shared_ptr<QZFileEntity> edited;
    // Giving the list an edit action is what makes the Edit button appear; without one it stays
    // hidden, as the test of the empty list shows.
    m_list->setEditAction([&](const std::shared_ptr<QZFileEntity> &e) { edited = e; });
    EXPECT_FALSE(m_list->btnEdit()->isHidden());
    AppSettings::SetRecordFileArray({ record(QStringLiteral("a.mp4"), 10, 30),
        record(QStringLiteral("b.mp4"), 10, 20), record(QStringLiteral("c.mp4"), 10, 10) });
    open();

    // Buttons for one file follow "single", Delete follows "any". Rows 0 and 2 show the
    // difference: Delete is on, View, Edit and Upload are off.
    const struct
    {
        MainFileManagerView::IndexSet rows;
        bool single;
        bool any;
    } kCases[] = {
        { {}, false, false },
        { { 1 }, true, true },
        { { 0, 2 }, false, true },
        { { 0, 1, 2 }, false, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.rows.size());
        m_list->selectRowIndexes(c.rows);
        for (QZHoverButton2 *button :
            { m_list->btnView(), m_list->btnEdit(), m_list->btnUpload() }) {
            EXPECT_EQ(button->isEnabled(), c.single);
            // The dimming is a property of its own beside the enabled state, so the two are
            // checked together: 1.0 when enabled, 0.4 when not.
            EXPECT_EQ(button->property("alphaValue").toDouble(), c.single ? 1.0 : 0.4);
        }
        EXPECT_EQ(m_list->btnDelete()->isEnabled(), c.any);
        EXPECT_EQ(m_list->btnDelete()->property("alphaValue").toDouble(), c.any ? 1.0 : 0.4);
        EXPECT_TRUE(m_list->btnOpenFolder()->isEnabled());
    }
    m_list->selectRowIndexes({ 1 });
    QTest::mouseClick(m_list->btnEdit(), Qt::LeftButton);
    // The action must be handed the very entity shown in the selected row, not a copy.
    EXPECT_EQ(edited, m_list->entityAtRow(1));
}

TEST_F(MainFileManagerViewTest, TabsSwitchShowTheirListAndRememberTheChoice)
{
    auto clip = record(QStringLiteral("clip.mp4"), 10, 20);
    auto shot = still(QStringLiteral("shot.png"), 10, 10);
    AppSettings::SetRecordFileArray({ clip });
    AppSettings::SetScreenshotFileArray({ shot });
    open();
    EXPECT_TRUE(m_list->isRecordFilesShow());
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("clip.mp4") });
    // Gives the tab switch a selection to drop; the disabled View and Delete buttons below show
    // that it is gone.
    m_list->selectRowIndexes({ 0 });

    QTest::mouseClick(m_list->btnHeaderScreenshot(), Qt::LeftButton);
    EXPECT_FALSE(m_list->isRecordFilesShow());
    // The choice is stored at the click, not at closing, so the setting already reads false here.
    EXPECT_FALSE(AppSettings::IsLastRecordFileListShow());
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("shot.png") });
    EXPECT_FALSE(m_list->btnView()->isEnabled());
    EXPECT_FALSE(m_list->btnDelete()->isEnabled());
    // The hover lock marks the tab in use, so one button must hold it while the other has let go.
    EXPECT_TRUE(m_list->btnHeaderScreenshot()->isHoverStateLock());
    EXPECT_FALSE(m_list->btnHeaderRecording()->isHoverStateLock());
    EXPECT_EQ(m_list->btnHeaderScreenshot()->currentTitleColor(), QColor(61, 208, 238));

    // the tab already shown: only the locks, and the kept selection is let go
    m_list->selectRecordFileListIndexSet({ 0 });
    EXPECT_TRUE(m_list->isRecordFilesShow());
    // Has to be checked before events are handled: the kept rows are handed to the table later
    // through the event loop.
    ASSERT_EQ(m_list->keptRecordSelection(), MainFileManagerView::IndexSet { 0 });
    QTest::mouseClick(m_list->btnHeaderRecording(), Qt::LeftButton);
    EXPECT_TRUE(m_list->isRecordFilesShow());
    EXPECT_TRUE(m_list->keptRecordSelection().isEmpty());

    // a reopening restores the stored tab; a new list starts on the Record tab and stores it
    QTest::mouseClick(m_list->btnHeaderScreenshot(), Qt::LeftButton);
    // The list is closed on the Screenshot tab, so a return to that tab can only come from the
    // stored setting.
    m_list->viewDidClose();
    open();
    EXPECT_FALSE(m_list->isRecordFilesShow());
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("shot.png") });
    // A second list made while the stored tab is Screenshot: its own start on Record overwrites
    // the setting, even though it is never opened.
    std::unique_ptr<MainFileManagerView> next(MainFileManagerView::LoadFromNib());
    next->customInit();
    EXPECT_TRUE(next->isRecordFilesShow());
    EXPECT_TRUE(AppSettings::IsLastRecordFileListShow());
    EXPECT_FALSE(next->isOpen());
}

TEST_F(MainFileManagerViewTest, TabsAndToolTipsFollowTheInterfaceLanguage)
{
    // The name is set before the notification is posted, because the list reads its texts again
    // when the notification arrives.
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));
    NotificationCenter::defaultCenter().post(QStringLiteral("notification.lang.appLangDidChange"));
    EXPECT_EQ(
        m_list->btnHeaderRecording()->title(), CommLang::GetAppLang(QStringLiteral("Record")));
    // Guards against a missing translation: if the lookup gave back the key, the comparison above
    // would hold without any change of language.
    EXPECT_NE(m_list->btnHeaderRecording()->title(), QStringLiteral("Record"));
    EXPECT_EQ(m_list->btnDelete()->toolTip(), CommLang::GetAppLang(QStringLiteral("Delete")));
    // Going back shows that the texts follow more than one change and leaves English set for the
    // tests that compare English titles.
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
    NotificationCenter::defaultCenter().post(QStringLiteral("notification.lang.appLangDidChange"));
    EXPECT_EQ(m_list->btnHeaderRecording()->title(), QStringLiteral("Record"));
    EXPECT_EQ(m_list->btnHeaderScreenshot()->title(), QStringLiteral("Screenshot"));
    EXPECT_EQ(m_list->btnView()->toolTip(), QStringLiteral("View"));
    EXPECT_EQ(
        m_list->btnOpenFolder()->toolTip(), CommLang::GetAppLang(QStringLiteral("OpenFolder")));
    EXPECT_TRUE(m_list->btnEdit()->toolTip().isEmpty());
}

TEST_F(MainFileManagerViewTest, AMixShowsItsProgressAndThenTheSizeAgain)
{
    auto older = record(QStringLiteral("older.mp4"), 10, 60);
    auto mixed = record(QStringLiteral("mixed.mp4"), 3'000'000, 10);
    AppSettings::SetRecordFileArray({ older, mixed });
    open();
    m_list->selectRowIndexes({ 0 });
    // The mixed entry was stored second but is newer, 10 against 60, so it is row 0, and the rows
    // read below are its own.
    ASSERT_EQ(m_list->entityAtRow(0), mixed);

    // the recording session's side of a mix, reported from its own thread
    std::thread([&] {
        // The mixing state comes first, since a percentage is shown only in that state.
        mixed->setEntityState(kMediaFileEntityStateMixing);
        mixed->setProgress(0.25);
    }).join();
    // The change was made on another thread, so the table catches up only as this thread handles
    // events; an immediate check could read the old text.
    EXPECT_TRUE(pumpUntil([&] { return shownColumn(2).at(0) == QStringLiteral("25%"); }));
    // Still 99%, as the fraction is cut; 100% is not shown before the mix has ended.
    mixed->setProgress(0.999);
    EXPECT_TRUE(pumpUntil([&] { return shownColumn(2).at(0) == QStringLiteral("99%"); }));
    mixed->setProgress(1.0);
    // The size comes back with the state Ready, not with the progress reaching 1.
    mixed->setEntityState(kMediaFileEntityStateReady);
    EXPECT_TRUE(pumpUntil([&] { return shownColumn(2).at(0) == QStringLiteral("3 MB"); }));
    // the reloads kept the user's selection
    EXPECT_EQ(m_list->selectedRowIndexes(), MainFileManagerView::IndexSet { 0 });
}

// A recording with picture and sound of the given length, made by ffmpeg.
QString makeRecording(const QString &folder, const QString &name, double seconds)
{
    const QString path = folder + QLatin1Char('/') + name;
    // One text for both sources, so picture and sound are equally long.
    const QString length = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("testsrc=size=320x240:rate=30:duration=") + length, QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=220:duration=") + length, QStringLiteral("-c:v"),
            QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"), QStringLiteral("aac"), path });
    // Fails in the same way as makeSound: an empty string on a failed start, a timeout or an error
    // exit. Here the container follows from the path's extension, as no output format is named.
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0)
        return QString();
    return path;
}

// The real mix of a session's side file, held at its first progress report below 1 until the
// test lets it go on.
class HeldMix
{
public:
    // Starts the mix at once on a thread of its own, with the standard services except that the
    // progress callback is wrapped. A test then waits for isHeld(), does what it wants to try
    // during a mix, calls letGo() and waits for isDone().
    HeldMix(
        const std::shared_ptr<QZFileEntity> &entry, const QString &recording, const QString &side)
    {
        RecordSessionServices services = RecordSessionServices::standard();
        // The real function is taken out before its place is filled, otherwise the wrapper would
        // call itself.
        const auto realMix = services.mixSoundFile;
        services.mixSoundFile = [this, realMix](const QString &recordFile, const QString &soundFile,
                                    qint64 offsetUs, const std::function<void(float)> &progress) {
            return realMix(recordFile, soundFile, offsetUs, [this, progress](float value) {
                // The report is passed on before the hold, so the entry already has this progress
                // while the mix stands still.
                progress(value);
                // Strictly between 0 and 1, so the hold falls in the middle of the work and not
                // before its start or after its end.
                if (value > 0 && value < 1)
                    holdOnce();
            });
        };
        // The services, entry and paths are captured by value, because the thread goes on after
        // the constructor's arguments are gone. Only this object is used by pointer, and the
        // destructor waits for the thread.
        m_thread = std::thread([this, services, entry, recording, side] {
            // The result is stored before the done flag, so whoever sees isDone() true reads the
            // final mixed().
            m_mixed = RecordSessionFiles::mixSideFile(services, entry, recording, side, 0);
            m_done = true;
        });
    }
    ~HeldMix()
    {
        // Without this, a test that stops early would leave the mix waiting, and the join would
        // never return.
        letGo();
        m_thread.join();
    }
    bool isHeld() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }
    // The release is a lasting flag, not a single signal: if it is set before the mix reaches its
    // hold, the wait there ends at once.
    void letGo()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }
    bool isDone() const { return m_done; }
    bool mixed() const { return m_mixed; }

private:
    // Runs on the mix's thread at every progress report in range, but stops it only the first
    // time; later reports pass straight through.
    void holdOnce()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_wasHeld)
            return;
        m_wasHeld = m_held = true;
        // The wait gives up the mutex while it sleeps, which lets isHeld() and letGo() in from the
        // test's thread. The condition also covers wake-ups without a release.
        m_changed.wait(lock, [this] { return m_release; });
        m_held = false;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Plain flags, read and written under the mutex. "Held" is true only during the hold, while
    // "was held" stays set so that the hold does not repeat.
    bool m_held = false, m_wasHeld = false, m_release = false;
    // Atomic because the test's thread reads them without the mutex.
    std::atomic<bool> m_done { false }, m_mixed { false };
    std::thread m_thread;
};

TEST_F(MainFileManagerViewTest, AnEntryBeingMixedIsNotDeletedAndItsMixedFileStaysListed)
{
    // The mix can be under way before Delete is pressed, with the confirmation on or off, or begin
    // while the confirmation is up. In the last case the check made before asking is no longer
    // enough, and the entry's state has to count after the answer as well.
    const struct
    {
        const char *name;
        bool confirm;
        // the mix begins while the delete's confirmation is up
        bool mixStartsDuringConfirmation;
    } kCases[] = {
        { "not asked", false, false },
        { "asked", true, false },
        { "the mix begins while asked", true, true },
    };
    // Numbers the files, so each round has a recording and a side file of its own.
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        const QString recording = makeRecording(folder(), QStringLiteral("take%1.mp4").arg(n), 3);
        const QString side = makeSound(folder(), QStringLiteral("take%1-mic.m4a").arg(n), 3);
        ++n;
        ASSERT_FALSE(recording.isEmpty());
        ASSERT_FALSE(side.isEmpty());
        AppSettings::SetRecordFileArray({});
        // Both makes the entry and puts it in the stored list. As the list was emptied just
        // before, the entry is the only row.
        const auto entry = RecordSessionFiles::recordFileEntry(recording);
        AppSettings::SetShowAlertWhenDeleteFileEnable(c.confirm);
        open();
        m_list->selectRowIndexes({ 0 });
        ASSERT_EQ(m_list->entityAtRow(0), entry);

        std::unique_ptr<HeldMix> mix;
        if (!c.mixStartsDuringConfirmation) {
            mix = std::make_unique<HeldMix>(entry, recording, side);
            // The delete must not start until the mix is known to stand in the middle of its work;
            // otherwise it could come before the start or after the end.
            ASSERT_TRUE(pumpUntil([&] { return mix->isHeld(); }, 30s));
        }
        // the user presses Delete (and confirms); a refusal says why. Each alert is answered
        // once it is the modal window, from a tick that returns at once, so that its modal run
        // can end before the next alert comes.
        QStringList alerts;
        // A mix already running is refused before any question, so even with confirmation on there
        // is one alert. If it begins during the confirmation there are two: the question, then the
        // refusal.
        const int expected = c.confirm && c.mixStartsDuringConfirmation ? 2 : 1;
        QTimer user;
        QObject::connect(&user, &QTimer::timeout, [&] {
            QZAlertView *view = alertViewOf(QZModalSession::modalWindow());
            // Leaves the tick idle when there is no visible alert, when all expected answers are
            // given, or when the alert is the one just answered and still closing, recognised by
            // its message. Otherwise one alert would be counted twice.
            if (!view || !view->isVisible() || alerts.size() >= expected
                || (!alerts.isEmpty() && alerts.last() == view->noticeMessage()))
                return;
            alerts << view->noticeMessage();
            if (c.mixStartsDuringConfirmation && alerts.size() == 1) {
                // Starts the mix while the question is still open and waits for the hold, so the
                // OK click below confirms a delete of an entry already being mixed.
                mix = std::make_unique<HeldMix>(entry, recording, side);
                ASSERT_TRUE(pumpUntil([&] { return mix->isHeld(); }, 30s));
            }
            QTest::mouseClick(view->okButton(), Qt::LeftButton);
        });
        // Has to run before the click, because the alerts block inside it and are answered by this
        // timer.
        user.start(10);
        QTest::mouseClick(m_list->btnDelete(), Qt::LeftButton);
        waitForDeletedRows();
        // In the third round the mix is made only once an alert was seen, so a null pointer here
        // means that no question came.
        ASSERT_TRUE(mix);
        ASSERT_TRUE(pumpUntil([&] { return alerts.size() == expected; }));
        EXPECT_EQ(alerts.last(), CommLang::GetAppLang(QStringLiteral("DeleteWhileMixing")));
        // A refused delete leaves both the file and its entry in place.
        EXPECT_TRUE(QFileInfo::exists(recording));
        EXPECT_TRUE(listedPaths(AppSettings::GetRecordFileArray()).contains(recording));

        // the mix ends in the recording's place, still listed; then the delete goes through
        mix->letGo();
        // The longer limit leaves time for the rest of the mix and for putting its result in
        // place.
        ASSERT_TRUE(pumpUntil([&] { return mix->isDone(); }, 60s));
        EXPECT_TRUE(mix->mixed());
        // Ready again, which is what allows the next delete.
        EXPECT_EQ(entry->entityState(), kMediaFileEntityStateReady);
        EXPECT_TRUE(QFileInfo::exists(recording));
        EXPECT_FALSE(QFileInfo::exists(side)) << "the side file went into the recording";
        EXPECT_TRUE(listedPaths(AppSettings::GetRecordFileArray()).contains(recording));
        // No alert can come in this part, and the timer stays idle, as its expected number has
        // been reached.
        AppSettings::SetShowAlertWhenDeleteFileEnable(false);
        m_list->selectRowIndexes({ 0 });
        ASSERT_EQ(m_list->entityAtRow(0), entry);
        m_list->actionForDeleteFiles();
        waitForDeletedRows();
        EXPECT_FALSE(QFileInfo::exists(recording));
        EXPECT_TRUE(AppSettings::GetRecordFileArray().isEmpty());
    }
}

TEST_F(MainFileManagerViewTest, AMixWhoseEntryWasDeletedBringsNoFileBack)
{
    const QString recording = makeRecording(folder(), QStringLiteral("gone.mp4"), 3);
    const QString side = makeSound(folder(), QStringLiteral("gone-mic.m4a"), 3);
    ASSERT_FALSE(recording.isEmpty());
    ASSERT_FALSE(side.isEmpty());
    // The entry is held here after the list has dropped it, as a recording session would hold it
    // when its mix starts late.
    const auto entry = RecordSessionFiles::recordFileEntry(recording);
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    m_list->selectRowIndexes({ 0 });
    m_list->actionForDeleteFiles();
    waitForDeletedRows();
    ASSERT_FALSE(QFileInfo::exists(recording));

    // the session's mix comes after the delete
    EXPECT_FALSE(RecordSessionFiles::mixSideFile(
        RecordSessionServices::standard(), entry, recording, side, 0));
    // The mix must not write its result to the old path, which would bring back a file the user
    // deleted.
    EXPECT_FALSE(QFileInfo::exists(recording));
    const QStringList listed = listedPaths(AppSettings::GetRecordFileArray());
    EXPECT_FALSE(listed.contains(recording));
    // the microphone's sound is kept and listed
    EXPECT_TRUE(QFileInfo::exists(side));
    // The side file becomes an entry of its own, because there is no recording left for it to go
    // into.
    EXPECT_TRUE(listed.contains(side));
}

TEST_F(MainFileManagerViewTest, TheNewestRecordingIsSelectedOnRequestEvenFromTheScreenshotTab)
{
    AppSettings::SetScreenshotFileArray({ still(QStringLiteral("shot.png"), 10, 5) });
    AppSettings::SetRecordFileArray({ record(QStringLiteral("old.mp4"), 10, 100) });
    open();
    // Leaves the list closed with the Screenshot tab stored and a row selected there, the state
    // the request must override.
    m_list->showScreenshotFileList();
    m_list->selectRowIndexes({ 0 });
    m_list->viewDidClose();

    // a run adds its entry while the list is closed; the panel then opens it on the newest row
    auto newest = record(QStringLiteral("newest.mp4"), 10, 1);
    // Adds to the stored list directly, as the list view is closed and has no part in it.
    QZFileManager::updateFileArrayWithKey(QStringLiteral("userdefault.record.recordFileArray"),
        [&](QZFileEntityArray &list) { list.append(newest); });
    m_list->viewDidOpen();
    open();
    // Row 0 is the newest recording, since rows are sorted newest first; the call also switches to
    // the Record tab and stores that choice.
    m_list->selectRecordFileListIndexSet({ 0 });
    EXPECT_TRUE(m_list->isRecordFilesShow());
    EXPECT_TRUE(AppSettings::IsLastRecordFileListShow());
    EXPECT_EQ(m_list->entityAtRow(0), newest);
    // drawn selected until the table selects it
    EXPECT_TRUE(m_list->tableView_rowViewForRow(0)->isSelected());
    // Only the requested row may be drawn selected in the meantime.
    EXPECT_FALSE(m_list->tableView_rowViewForRow(1)->isSelected());
    // The table takes the selection over later, through the event loop, so it is waited for and
    // not read at once.
    ASSERT_TRUE(pumpUntil(
        [&] { return m_list->selectedRowIndexes() == MainFileManagerView::IndexSet { 0 }; }));
    EXPECT_TRUE(m_list->fileTable()->rowViewForRow(0)->isSelected());
    EXPECT_EQ(m_list->fileTable()->rowViewForRow(0)->textColor(), QColor(61, 208, 238));
    EXPECT_TRUE(m_list->btnView()->isEnabled());
}

TEST_F(MainFileManagerViewTest, DeleteAsksUnlessToldNotToAndRemovesFilesAndEntries)
{
    // Whether the files go and whether the question comes again are independent: ticking the box
    // and then cancelling deletes nothing, yet turns the question off.
    const struct
    {
        const char *name;
        bool confirm;
        AlertAnswer answer;
        bool deleted;
        bool confirmAfter;
    } kCases[] = {
        { "confirmed", true, AlertAnswer::Ok, true, true },
        { "cancelled", true, AlertAnswer::Cancel, false, true },
        { "don't ask again, then cancelled", true, AlertAnswer::TickThenCancel, false, false },
        { "not asked", false, AlertAnswer::None, true, false },
    };
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Numbered names, because a cancelled round leaves its files on disk.
        auto keep = record(QStringLiteral("keep%1.mp4").arg(n), 10, 100);
        auto gone = record(QStringLiteral("gone%1.mp4").arg(n), 10, 10);
        ++n;
        AppSettings::SetRecordFileArray({ keep, gone });
        AppSettings::SetShowAlertWhenDeleteFileEnable(c.confirm);
        open();
        // Confirms that the newer entry, 10 against 100, is on top, so the selection below means
        // the file that should go.
        ASSERT_EQ(m_list->entityAtRow(0), gone);
        m_list->selectRowIndexes({ 0 });
        bool alertShown = false;
        // Queued before the click, which does not return while the alert is open.
        answerAlertWhenModal(c.answer, &alertShown);
        QTest::mouseClick(m_list->btnDelete(), Qt::LeftButton);
        waitForDeletedRows();
        EXPECT_EQ(alertShown, c.confirm);
        // The disk, the stored list and the table must agree after every answer; a delete reaching
        // only one of them would pass a narrower check.
        EXPECT_EQ(QFileInfo::exists(gone->filePath()), !c.deleted);
        EXPECT_TRUE(QFileInfo::exists(keep->filePath()));
        const QStringList listed = listedPaths(AppSettings::GetRecordFileArray());
        EXPECT_EQ(listed.contains(gone->filePath()), !c.deleted);
        EXPECT_EQ(shownNames().contains(QFileInfo(gone->filePath()).fileName()), !c.deleted);
        EXPECT_EQ(AppSettings::GetShowAlertWhenDeleteFileEnable(), c.confirmAfter);
    }

    // after "don't show again" the next Delete goes through at once
    auto last = record(QStringLiteral("last.mp4"), 10, 1);
    AppSettings::SetRecordFileArray({ last });
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    m_list->selectRowIndexes({ 0 });
    m_list->actionForDeleteFiles();
    waitForDeletedRows();
    EXPECT_FALSE(QFileInfo::exists(last->filePath()));
    EXPECT_EQ(m_list->fileTable()->model()->rowCount(), 0);
}

TEST_F(MainFileManagerViewTest, DeletingThreeRowsStoresTheListOnceAndKeepsTheOrderOfTheRest)
{
    // The times run from 100 for take0 down to 95 for take5, so storage order is the reverse of
    // what the table shows.
    AppSettings::FileEntityList entries;
    for (int i = 0; i < 6; ++i)
        entries << record(QStringLiteral("take%1.mp4").arg(i), 10, 100 - i);
    AppSettings::SetRecordFileArray(entries);
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    // newest first: take5 ... take0
    m_list->selectRowIndexes({ 0, 2, 3 });
    // Created after the list was set up, so those stores are not counted. The rows selected above
    // are take5, take3 and take2.
    ListChanges changes(QStringLiteral("userdefault.record.recordFileArray"));
    m_list->actionForDeleteFiles();
    waitForDeletedRows();
    // Storing after each removed row would count 3, and the row numbers could shift between the
    // steps.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("take4.mp4"), QStringLiteral("take1.mp4"),
            QStringLiteral("take0.mp4") }));
    EXPECT_EQ(QDir(folder()).entryList({ QStringLiteral("*.mp4") }, QDir::Files, QDir::Name),
        (QStringList { QStringLiteral("take0.mp4"), QStringLiteral("take1.mp4"),
            QStringLiteral("take4.mp4") }));
    EXPECT_EQ(listedPaths(AppSettings::GetRecordFileArray()).size(), 3);
    EXPECT_FALSE(m_list->btnDelete()->isEnabled());
}

TEST_F(MainFileManagerViewTest, AFileThatCannotBeRemovedStaysOnDiskWhileItsEntryLeaves)
{
    // A folder of its own, because the right to remove a file comes from its folder's mode, not
    // from the file's. The fixture's main folder stays writable.
    const QString locked = folder() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    auto stuck = QZMediaFileEntity::initWithMediaFilePath(
        FileListTest::makeFile(locked, QStringLiteral("stuck.mp4"), 10, 5));
    AppSettings::SetRecordFileArray({ stuck });
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    m_list->selectRowIndexes({ 0 });
    // Read and execute without write: the file can still be found and opened, but not removed.
    // Done after the list is open and the row selected.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    LogCapture log;
    {
        // The block limits the reduced rights to the delete itself; they are back before the
        // folder's mode is changed.
        WithoutFileModeOverride asAnyUser;
        ASSERT_TRUE(asAnyUser.ok()) << "could not drop the file-mode override";
        m_list->actionForDeleteFiles();
        waitForDeletedRows();
    }
    // Write permission comes back so that the folder and its file can be cleaned up afterwards.
    QFile::setPermissions(
        locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(QFileInfo::exists(stuck->filePath()));
    // The entry goes even though the file could not be removed, so the list and the disk differ
    // here, and the log is what tells of it.
    EXPECT_TRUE(AppSettings::GetRecordFileArray().isEmpty());
    EXPECT_EQ(m_list->fileTable()->model()->rowCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("stuck.mp4"))) << "the failure is logged";
}

TEST_F(MainFileManagerViewTest, AFileDeletedBehindTheListsBackStillShowsAndLeavesOnDelete)
{
    auto gone = record(QStringLiteral("gone.mp4"), 2'000'000, 5);
    auto kept = record(QStringLiteral("kept.mp4"), 10, 50);
    AppSettings::SetRecordFileArray({ gone, kept });
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    // Removed after the list has opened and read the size, without telling the list.
    ASSERT_TRUE(QFile::remove(gone->filePath()));
    // a reopening shows the last size seen
    m_list->viewDidClose();
    open();
    // The file is gone, so 2 MB can only come from the size remembered for the entry's 2,000,000
    // bytes.
    EXPECT_EQ(shownColumn(2).at(0), QStringLiteral("2 MB"));
    m_list->selectRowIndexes({ 0 });
    m_list->actionForDeleteFiles();
    waitForDeletedRows();
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("kept.mp4") });
    // A missing file does not keep its entry: the delete clears it like any other and leaves its
    // neighbour alone.
    EXPECT_EQ(listedPaths(AppSettings::GetRecordFileArray()), QStringList { kept->filePath() });
}

TEST_F(MainFileManagerViewTest, ADeleteReachesTheRowsTheUserSeesNotAnEntryAddedSince)
{
    auto older = record(QStringLiteral("older.mp4"), 10, 60);
    auto shown = record(QStringLiteral("shown.mp4"), 10, 30);
    AppSettings::SetRecordFileArray({ older, shown });
    AppSettings::SetShowAlertWhenDeleteFileEnable(false);
    open();
    ASSERT_EQ(
        shownNames(), (QStringList { QStringLiteral("shown.mp4"), QStringLiteral("older.mp4") }));

    // a run adds its entry; the table shows it only at its next reload
    auto added = record(QStringLiteral("added.mp4"), 10, 1);
    // From here on the stored list has three entries while the table still shows two.
    QZFileManager::updateFileArrayWithKey(QStringLiteral("userdefault.record.recordFileArray"),
        [&](QZFileEntityArray &list) { list.append(added); });
    EXPECT_EQ(
        shownNames(), (QStringList { QStringLiteral("shown.mp4"), QStringLiteral("older.mp4") }));
    // Row 0 is shown.mp4 on screen but would be added.mp4 in the stored list sorted newest first.
    // A delete by row number in the stored list would remove the wrong recording.
    m_list->selectRowIndexes({ 0 });
    m_list->actionForDeleteFiles();
    waitForDeletedRows();

    EXPECT_FALSE(QFileInfo::exists(shown->filePath()));
    EXPECT_TRUE(QFileInfo::exists(added->filePath()));
    EXPECT_EQ(listedPaths(AppSettings::GetRecordFileArray()),
        (QStringList { added->filePath(), older->filePath() }));
    // The new entry is kept in the store but still not drawn; the reopening below brings it in.
    EXPECT_EQ(shownNames(), QStringList { QStringLiteral("older.mp4") });
    m_list->viewDidClose();
    open();
    EXPECT_EQ(
        shownNames(), (QStringList { QStringLiteral("added.mp4"), QStringLiteral("older.mp4") }));
}

TEST_F(MainFileManagerViewTest, APruneOnAnotherThreadReachesTheListOnTheMainThread)
{
    auto gone = record(QStringLiteral("gone.mp4"), 10, 5);
    auto kept = record(QStringLiteral("kept.mp4"), 10, 50);
    AppSettings::SetRecordFileArray({ gone, kept });
    open();
    ASSERT_TRUE(QFile::remove(gone->filePath()));
    // The check drops entries whose files no longer exist. The thread is joined first, so the
    // store is already pruned while the table has yet to hear of it.
    std::thread([] { AppSettings::CheckSavedFile(); }).join();
    // the next redraw of the table shows the pruned list
    kept->setProgress(0.5);
    // Waited for, as the redraw comes through the event loop; the row count has to follow the
    // pruned list from two down to one.
    EXPECT_TRUE(
        pumpUntil([&] { return shownNames() == QStringList { QStringLiteral("kept.mp4") }; }));
}

// A rename changes the entry's title in the store and never the file on disk. Each round compares
// the store file's bytes before and after, then reads the list back.
TEST_F(MainFileManagerViewTest, RenameChangesOnlyTheShownTitleAndWritesOnlyAChange)
{
    // Read as raw bytes, so a write that the settings interface would not show is noticed too.
    const QString storeFile = QDir(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                  .filePath(QStringLiteral("Stillcast/defaults.cbor"));
    // The typed names check that a title is plain text: spaces are not trimmed, and quotes, dashes
    // and shell signs come back exactly as typed.
    const struct
    {
        const char *name;
        QString typed;
        bool cancel;
        bool written;
    } kCases[] = {
        { "the same name", QStringLiteral("take"), false, false },
        { "cancelled", QStringLiteral("other"), true, false },
        { "a new name", QStringLiteral("My take"), false, true },
        { "empty", QString(), false, true },
        { "spaces", QStringLiteral("  two  spaces  "), false, true },
        { "quotes", QStringLiteral("say \"cheese\" it's"), false, true },
        { "non-ASCII", QStringLiteral("Überraschung 録画 ✓"), false, true },
        { "leading dash", QStringLiteral("-rf --help"), false, true },
        { "shell text", QStringLiteral("$(touch pwned); `id` | cat"), false, true },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        auto entry = record(QStringLiteral("take.mp4"), 10, 5);
        AppSettings::SetRecordFileArray({ entry });
        // Puts the set-up's own changes on disk first; otherwise they could reach the file later
        // and look like a write by the rename.
        QZFileManager::Sync();
        open();
        m_list->selectRowIndexes({ 0 });
        QFile before(storeFile);
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        const QByteArray stored = before.readAll();

        m_list->menuItemActionForRename();
        QZRenameWindow *sheet = m_list->renameSheet();
        ASSERT_TRUE(sheet);
        // The field starts with the title without its extension, so returning it unchanged is the
        // case where nothing is written.
        EXPECT_EQ(sheet->newRenameString(), QStringLiteral("take"));
        sheet->renameTextField()->setText(c.typed);
        // Escape and Return are sent to the text field itself, so the keys are tested as the user
        // presses them while typing.
        if (c.cancel)
            QTest::keyClick(sheet->renameTextField(), Qt::Key_Escape);
        else
            QTest::keyClick(sheet->renameTextField(), Qt::Key_Return);
        EXPECT_FALSE(m_list->renameSheet());

        const QString title = c.written ? c.typed : QStringLiteral("take");
        EXPECT_EQ(entry->fileTitle(), title);
        // The extension is added only for display: "My take" reads "My take.mp4", and an empty
        // title leaves just ".mp4".
        EXPECT_EQ(shownNames(), QStringList { title + QStringLiteral(".mp4") });
        EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/take.mp4")));
        // Exactly one file, so the rename made no second copy under the new name.
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
        QFile after(storeFile);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll() != stored, c.written);
        // what was written comes back from the store
        QZFileManager::reloadFromDefaults();
        // Read after the store was loaded again, so the title comes from what was written and not
        // from the entry in memory.
        const auto reread = AppSettings::GetRecordFileArray();
        ASSERT_EQ(reread.size(), 1);
        EXPECT_EQ(reread.front()->fileTitle(), title);
        // Every round makes take.mp4 anew, and the count of one file above relies on the folder
        // being empty between rounds.
        ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/take.mp4")));
    }
    // If the typed text had been run by a shell, the touch command would have left this file in
    // the working directory.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
}

TEST_F(MainFileManagerViewTest, ARightClickPicksTheRowAndTheMenuMatchesTheSelection)
{
    AppSettings::SetRecordFileArray({ record(QStringLiteral("a.mp4"), 10, 30),
        record(QStringLiteral("b.mp4"), 10, 20), record(QStringLiteral("c.mp4"), 10, 10) });
    open();
    auto *table = m_list->fileTable();
    // Gives the middle of a row in the list's own coordinates, which rightMouseDown expects: row 2
    // lies at y = 2 * 36 + 18 = 90 in the table's viewport.
    const auto rowPoint
        = [&](int row) { return table->viewport()->mapTo(m_list, QPoint(20, row * 36 + 18)); };
    // Three rows end at 108, so y = 138 is empty space 30 pixels below the last one.
    const QPoint belowLastRow = table->viewport()->mapTo(m_list, QPoint(20, 3 * 36 + 30));
    // Collects identifiers, not the translated titles. The entry without one keeps its place at
    // position 2, so SelectAll is at 3 and Rename at 5.
    const auto titles = [&] {
        QStringList out;
        for (const auto &item : m_list->contextMenu()->items())
            out << item->itemIdentifier();
        return out;
    };
    // Each menu is closed before the next click; the check is needed because a click may have
    // opened none.
    const auto closeMenu = [&] {
        if (m_list->contextMenu())
            m_list->contextMenu()->closeMenu();
    };

    // nothing selected, below the last row: no menu
    m_list->rightMouseDown(belowLastRow);
    EXPECT_FALSE(m_list->contextMenu());
    // on an unselected row while others are selected: that row alone
    m_list->selectRowIndexes({ 0, 1 });
    m_list->rightMouseDown(rowPoint(2));
    // The click replaces the earlier selection instead of adding to it, so the menu acts on the
    // row under the pointer.
    EXPECT_EQ(m_list->selectedRowIndexes(), MainFileManagerView::IndexSet { 2 });
    ASSERT_TRUE(m_list->contextMenu());
    EXPECT_EQ(titles(),
        (QStringList { QStringLiteral("View"), QStringLiteral("Share"), QString(),
            QStringLiteral("SelectAll"), QStringLiteral("Delete"), QStringLiteral("Rename"),
            QStringLiteral("OpenFolder") }));
    closeMenu();
    // below the last row with rows selected: kept; all selected reads DeselectAll and single-row
    // items are off
    m_list->selectRowIndexes({ 0, 1, 2 });
    m_list->rightMouseDown(belowLastRow);
    EXPECT_EQ(m_list->selectedRowIndexes(), (MainFileManagerView::IndexSet { 0, 1, 2 }));
    ASSERT_TRUE(m_list->contextMenu());
    EXPECT_EQ(titles().at(3), QStringLiteral("DeselectAll"));
    // Positions 0, 1 and 5 are View, Share and Rename, which need exactly one selected row; three
    // are selected here.
    EXPECT_FALSE(m_list->contextMenu()->items().at(0)->isEnabled());
    EXPECT_FALSE(m_list->contextMenu()->items().at(1)->isEnabled());
    EXPECT_FALSE(m_list->contextMenu()->items().at(5)->isEnabled());
    // Performed through the same item whose name has changed, which shows that the action changes
    // along with the name.
    m_list->contextMenu()->items().at(3)->performAction();
    EXPECT_TRUE(m_list->selectedRowIndexes().isEmpty());
    closeMenu();
}

TEST_F(MainFileManagerViewTest, TheTablesContextMenuEventReachesTheRightClick)
{
    AppSettings::SetRecordFileArray(
        { record(QStringLiteral("a.mp4"), 10, 30), record(QStringLiteral("b.mp4"), 10, 20) });
    open();
    QWidget *rows = m_list->fileTable()->viewport();
    // The middle of row 1 in the viewport's coordinates, y = 36 + 18 = 54.
    const QPoint onRow1(30, 36 + 18);
    QContextMenuEvent event(QContextMenuEvent::Mouse, onRow1, rows->mapToGlobal(onRow1));
    // Sent straight to the viewport and handled before the call returns, so the selection and the
    // menu can be checked at once.
    QApplication::sendEvent(rows, &event);
    EXPECT_EQ(m_list->selectedRowIndexes(), MainFileManagerView::IndexSet { 1 });
    ASSERT_TRUE(m_list->contextMenu());
    // A menu window exists, so the menu was really opened and not merely built.
    EXPECT_TRUE(m_list->contextMenu()->menuWindow());
    m_list->contextMenu()->closeMenu();
}

TEST_F(MainFileManagerViewTest, TheOneTimeTipEndsAtAClick)
{
    // Queued first, because showing the tip blocks in a modal run until it is clicked. The checks
    // and the click therefore happen inside that run.
    QTimer::singleShot(0, [this] {
        ASSERT_TRUE(
            pumpUntil([this] { return m_list->tipsWindow() && QZModalSession::modalWindow(); }));
        auto *tips = m_list->tipsWindow()->findChild<QZShowFileListTipsView *>();
        ASSERT_TRUE(tips);
        EXPECT_EQ(
            tips->labelTips()->text(), CommLang::GetAppLang(QStringLiteral("ClickViewHideList")));
        EXPECT_EQ(tips->fileListLabel()->text(),
            CommLang::GetAppLang(QStringLiteral("RecordingHistory")));
        // The tip covers the whole window, so a click anywhere in it, here near the corner,
        // reaches the tip and not the list below.
        EXPECT_EQ(tips->size(), m_window.size());
        QTest::mouseClick(tips, Qt::LeftButton, {}, QPoint(10, 10));
    });
    m_list->showOpenRecordFileTips();
    // Reached only once the modal run has ended; the tip's window must be gone and no modal
    // session left to block the list.
    EXPECT_FALSE(m_list->tipsWindow());
    EXPECT_FALSE(QZModalSession::hasModalWindow());
}

} // namespace
