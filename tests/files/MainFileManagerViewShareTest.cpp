// The list's sharing: the share menu by interface language, the Upload button and the Share item
// of the right-click menu on both tabs, and the windows and pages they open.
#include "tests/files/FileListTestSupport.h"

#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommPassport.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "share/QZFTPShareView.h"
#include "share/QZShareManager.h"
#include "share/QZSnapveilView.h"
#include "share/QZYoutubeShareView.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QUrl>

using FileListTest::Fixture;

namespace {

// Adds to the shared fixture the two things these tests change through static calls, the interface
// language and the share window, and hands both back after each test.
class MainFileManagerViewShareTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // the first read on a first launch takes the system's language; later ones what is set
        AppSettings::AppLanguage();
    }
    void TearDown() override
    {
        // Neither the share window nor the language belongs to the list under test, so a window
        // left showing or the language of the last menu case (an empty name) would carry over into
        // the next test.
        QZShareManager::closeVisibleShareWindow();
        AppSettings::SetAppLanguage(QStringLiteral("English"));
    }
};

// Titles come in menu order, so comparing with a list checks order and count as well as wording.
QStringList titlesOf(const std::shared_ptr<QZMenu> &menu)
{
    QStringList titles;
    for (const auto &item : menu->items())
        titles << item->title();
    return titles;
}

// The menu's content is chosen from the stored language name, so each case stores a name first and
// only then asks for a menu.
TEST_F(MainFileManagerViewShareTest, ShareMenuOffersTheServicesOfTheLanguage)
{
    // The order matters beyond this test: others pick items by position, 0 for Vistaro, 1 for
    // YouTube and 5 for FTP.
    const QStringList everyOther { QStringLiteral("Vistaro"), QStringLiteral("YouTube"),
        QStringLiteral("Vimeo"), QStringLiteral("Google Drive"), QStringLiteral("Dropbox"),
        QStringLiteral("FTP") };
    const struct
    {
        const char *language;
        QStringList titles;
    } kCases[] = {
        { "ChineseSimplified",
            { QStringLiteral("Vistaro"), QString::fromUtf8("\u4f18\u9177"),
                QStringLiteral("FTP") } },
        { "English", everyOther },
        // the exact name only
        { "chinesesimplified", everyOther },
        { "", everyOther },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.language);
        AppSettings::SetAppLanguage(QLatin1String(c.language));
        const auto menu = m_list->shareMenu();
        EXPECT_EQ(titlesOf(menu), c.titles);
        for (const auto &item : menu->items()) {
            SCOPED_TRACE(item->title().toStdString());
            EXPECT_FALSE(item->icon().isNull());
            EXPECT_FALSE(item->hoverIcon().isNull());
            EXPECT_TRUE(item->isChoosable());
        }
    }
}

// The page is a plain function of the service's identifier, so no list is opened and no row
// selected.
TEST_F(MainFileManagerViewShareTest, OtherServicesOpenTheirUploadPage)
{
    const struct
    {
        const char *service;
        const char *host;
        const char *path;
    } kCases[] = {
        { "youKu", "www.youku.com", "/" },
        { "vimeo", "vimeo.com", "/upload" },
        { "googleDrive", "drive.google.com", "/drive/my-drive" },
        { "dropbox", "www.dropbox.com", "/home" },
        { "FTP", "", "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.service);
        // Parsed as a URL so that host and path are compared apart; a query string on the page
        // would not fail the test.
        const QUrl page(MainFileManagerView::shareServicePage(QLatin1String(c.service)));
        EXPECT_EQ(page.host(), QLatin1String(c.host));
        EXPECT_EQ(page.path(), QLatin1String(c.path));
        // An empty host marks a service without a web page. "FTP" must give neither host nor path,
        // and has no scheme to check.
        if (*c.host) {
            EXPECT_EQ(page.scheme(), QStringLiteral("https"));
        }
    }
}

// Goes through zero, one and two selected rows: the button stays visible throughout, but is
// enabled for exactly one.
TEST_F(MainFileManagerViewShareTest, UploadButtonIsOfferedForOneSelectedRow)
{
    AppSettings::SetRecordFileArray(
        { record(QStringLiteral("a.mp4"), 10, 20), record(QStringLiteral("b.mp4"), 10, 10) });
    open();
    EXPECT_FALSE(m_list->btnUpload()->isHidden());
    EXPECT_FALSE(m_list->btnUpload()->isEnabled());
    m_list->selectRowIndexes({ 0 });
    EXPECT_TRUE(m_list->btnUpload()->isEnabled());
    m_list->selectRowIndexes({ 0, 1 });
    EXPECT_FALSE(m_list->btnUpload()->isEnabled());
}

TEST_F(MainFileManagerViewShareTest, ShareItemIsTheShareMenuOnRecordsAndTheImageFormOnStills)
{
    AppSettings::SetRecordFileArray({ record(QStringLiteral("a.mp4"), 10, 20) });
    AppSettings::SetScreenshotFileArray({ still(QStringLiteral("s.png"), 10, 20) });
    open();
    m_list->selectRowIndexes({ 0 });
    // Searches by identifier because the title is translated. A menu without the item gives an
    // empty pointer, which the assertions after each call turn into a stop.
    const auto shareItemOf = [](const std::shared_ptr<QZMenu> &menu) {
        for (const auto &item : menu->items()) {
            if (item->itemIdentifier() == QLatin1String("Share"))
                return item;
        }
        return std::shared_ptr<QZMenuItem>();
    };
    const auto onRecords = shareItemOf(m_list->tableViewMenu());
    ASSERT_TRUE(onRecords);
    EXPECT_EQ(m_list->tableViewMenu()->items().at(1)->itemIdentifier(), QStringLiteral("Share"))
        << "second in the menu";
    EXPECT_EQ(onRecords->title(), CommLang::GetAppLang(QStringLiteral("Share")));
    ASSERT_TRUE(onRecords->subMenu());
    // Six holds for English; under the exact name ChineseSimplified the same submenu would have
    // three entries.
    EXPECT_EQ(titlesOf(onRecords->subMenu()).size(), 6);
    EXPECT_FALSE(onRecords->icon().isNull());
    EXPECT_FALSE(onRecords->indicatorImage().isNull());

    // The selection does not carry over to the other tab, so row 0 is selected again, and it is
    // now s.png.
    m_list->showScreenshotFileList();
    m_list->selectRowIndexes({ 0 });
    const auto onStills = shareItemOf(m_list->tableViewMenu());
    ASSERT_TRUE(onStills);
    // Without a submenu the item acts itself, so performing it opens the form directly.
    EXPECT_FALSE(onStills->subMenu());
    onStills->performAction();
    QZSubWindow *window = QZShareManager::currentShareWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->titleValue(), QStringLiteral("Snapveil"));
    EXPECT_TRUE(window->isVisible());
    // The cast tells the image form from the recording forms, and the path must be that of the
    // still, not of the recording selected on the other tab.
    auto *form = dynamic_cast<QZSnapveilView *>(window->documentView());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->uploadImageFilePath(), m_list->entityAtRow(0)->filePath());
}

TEST_F(MainFileManagerViewShareTest, ShareMenuItemsOpenTheFormForTheSelectedRecording)
{
    AppSettings::SetRecordFileArray(
        { record(QStringLiteral("old.mp4"), 10, 20), record(QStringLiteral("new.mp4"), 10, 10) });
    open();
    // Rows are sorted newest first and the larger last argument is the older file, so row 1 is
    // old.mp4. A form that took the top row would show the wrong path.
    m_list->selectRowIndexes({ 1 });
    const auto menu = m_list->shareMenu();
    const struct
    {
        int item;
        QString title;
    } kCases[] = {
        { 1, CommLang::GetAppLang(QStringLiteral("ToYouTube")) },
        { 5, CommLang::GetAppLang(QStringLiteral("ToFTP")) },
    };
    // Becomes null by itself if the manager destroys the earlier window, so the old window may be
    // either destroyed or hidden. On the first pass it is null and the visibility check is
    // skipped.
    QPointer<QZSubWindow> previous;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.title.toStdString());
        menu->items().at(c.item)->performAction();
        QZSubWindow *window = QZShareManager::currentShareWindow();
        ASSERT_TRUE(window);
        EXPECT_NE(window, previous.data());
        EXPECT_EQ(window->titleValue(), c.title);
        EXPECT_TRUE(window->isVisible());
        // Both forms must be a QZShareView, which lets the upload path be read in the same way for
        // either.
        auto *form = dynamic_cast<QZShareView *>(window->documentView());
        ASSERT_TRUE(form);
        EXPECT_EQ(form->uploadFilePath(), m_list->entityAtRow(1)->filePath());
        if (previous) {
            EXPECT_FALSE(previous->isVisible());
        }
        previous = window;
    }
}

TEST_F(MainFileManagerViewShareTest, VistaroWhileSignedOutAsksToSignInAndOpensNothingWithout)
{
    // A signed-in account would not be asked to sign in, so the test means nothing unless this
    // holds.
    ASSERT_FALSE(CommPassport::isLogged());
    AppSettings::SetRecordFileArray({ record(QStringLiteral("a.mp4"), 10, 20) });
    open();
    m_list->selectRowIndexes({ 0 });
    QZShareManager::closeVisibleShareWindow();
    // Whatever the manager reports after closing, null or a closed window, is the reference; the
    // same pointer afterwards means that no window was built.
    QZSubWindow *before = QZShareManager::currentShareWindow();
    // the person closes the sign-in window without signing in
    bool signInShown = false;
    // A step that runs itself again every 10 ms until a modal dialog is up, then rejects it. It
    // has to name itself to do so, hence the function behind a shared pointer that it also
    // captures.
    auto closeSignIn = std::make_shared<std::function<void()>>();
    *closeSignIn = [&, closeSignIn] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            signInShown = true;
            dialog->reject();
            return;
        }
        QTimer::singleShot(10, *closeSignIn);
    };
    // Queued before the item is performed, because the sign-in window runs its own event loop
    // inside that call and only a timer can reach it there.
    QTimer::singleShot(0, *closeSignIn);
    m_list->shareMenu()->items().at(0)->performAction();
    EXPECT_TRUE(signInShown) << "no sign-in window";
    EXPECT_EQ(QZShareManager::currentShareWindow(), before) << "a share window was built";
}

} // namespace
