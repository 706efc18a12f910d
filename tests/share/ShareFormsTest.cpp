// The share forms, the share manager and the upload window's pieces as the code reads them:
// what each form starts with, what it hands on, what it asks a person to put right, the
// category reader, the percent text and the image service's answers.
#include "foundation/AppSettings.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCommonUtils/CommAppInfo.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCommonUtils/VistaroUpload.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "platform/DefaultsStore.h"
#include "share/QZFTPShareView.h"
#include "share/QZShareFooter.h"
#include "share/QZShareManager.h"
#include "share/QZSnapveilView.h"
#include "share/QZUploadWindow.h"
#include "share/QZVistaroCategory.h"
#include "share/QZVistaroShareView.h"
#include "share/QZVistaroUploadEntity.h"
#include "share/QZYoutubeShareView.h"
#include "share/QZYoutubeUploadEntity.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Puts the bytes in a file of that name in the folder, replacing one already there, and answers
// its path. A failed open is recorded as a failure but the path still comes back. The file is
// flushed and closed when the local QFile goes out of scope, so the caller can read it at once.
QString write(const QString &folder, const QString &name, const QByteArray &data)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// Answers null both for a null window and for one whose document view is of another class, so a
// single ASSERT_TRUE on the result covers the two. The form still belongs to the window.
template <class Form> Form *formOf(QZSubWindow *window)
{
    return window ? dynamic_cast<Form *>(window->documentView()) : nullptr;
}

// Gives a test a temporary folder, the English interface and known application information. The
// language, the information, the stored settings and the manager's windows are shared by the whole
// process, which is why they are set before a test and the window and language are put back after
// it.
class ShareForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // This needs application information to exist already, because setLanguage copies it. The
        // new object built next replaces that copy whole, so the language is given to it again.
        setLanguage(QStringLiteral("English"));
        auto info = std::make_shared<CommAppInfo>();
        info->setAppLocalizedName(QStringLiteral("Stillcast"));
        info->setUrlProduct(QStringLiteral("https://stillcast.example/"));
        info->setAppLang(QStringLiteral("English"));
        QZCommonUtils::setAppInfo(info);
        // A service address left in the store would change what the forms answer. Tests that want
        // one store it themselves and remove it when done.
        DefaultsStore::standard().removeValue(QStringLiteral("commonUtils.server.vistaro"));
        DefaultsStore::standard().removeValue(QStringLiteral("commonUtils.server.imageUpload"));
    }
    void TearDown() override
    {
        // The last window a test showed may still be open, and the next builder would then begin
        // by closing it.
        QZShareManager::closeVisibleShareWindow();
        setLanguage(QStringLiteral("English"));
    }
    // The language is kept in two places, CommLang's current name and the application information,
    // and both have to agree. The information is copied, changed and set again, so a pointer taken
    // earlier keeps the old language.
    static void setLanguage(const QString &name)
    {
        // A fatal assertion leaves just this function, not its caller: with an unknown name the
        // failure is recorded, the information keeps its earlier language and the test goes on.
        ASSERT_TRUE(CommLang::setCurrentLangName(name));
        auto info = std::make_shared<CommAppInfo>(*QZCommonUtils::appInfo());
        info->setAppLang(name);
        QZCommonUtils::setAppInfo(info);
    }
    // The default bytes are no real video. Tests pass their own data where the size or the format
    // matters, as for the record's videoSize or the unreadable image.
    QString file(const QString &name, const QByteArray &data = "recording")
    {
        return write(m_folder.path(), name, data);
    }

    // Removed with its files when the fixture is destroyed, which is after TearDown has closed the
    // window that may refer to them.
    QTemporaryDir m_folder;
};

// Runs the four builders in turn over one file. A window is shown at the end of its turn, so the
// next builder meets one on screen and has to close it.
TEST_F(ShareForms, EachBuilderGivesItsHeaderAndClosesTheWindowStillShown)
{
    const QString path = file(QStringLiteral("a.mp4"));
    const struct
    {
        const char *name;
        QZSubWindow *(*build)(const QString &);
        QString title;
        // Whether the header carries an icon. Snapveil is the one row without, and its title is a
        // fixed name instead of a translated text.
        bool icon;
    } kBuilders[] = {
        { "YouTube", &QZShareManager::GetYoutubeUploadWindowWithUploadFile,
            CommLang::GetAppLang(QStringLiteral("ToYouTube")), true },
        { "FTP", &QZShareManager::GetFTPWindowWithUploadFile,
            CommLang::GetAppLang(QStringLiteral("ToFTP")), true },
        { "Snapveil", &QZShareManager::GetSnapveilWindowWithUploadFile, QStringLiteral("Snapveil"),
            false },
        { "Vistaro", &QZShareManager::GetVistaroUploadWindowWithUploadFile,
            CommLang::GetAppLang(QStringLiteral("ToVistaro")), true },
    };
    // Null in the first turn, and null again if the closed window has been deleted by then, so the
    // visibility check below never touches a dead window.
    QPointer<QZSubWindow> previous;
    for (const auto &builder : kBuilders) {
        SCOPED_TRACE(builder.name);
        QZSubWindow *window = builder.build(path);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->titleValue(), builder.title);
        EXPECT_EQ(!window->titleIcon().isNull(), builder.icon);
        EXPECT_TRUE(window->documentView());
        EXPECT_FALSE(window->isVisible()) << "built, not shown";
        // The manager takes a window as the current one when it is built, before anyone shows it.
        EXPECT_EQ(QZShareManager::currentShareWindow(), window);
        if (previous) {
            EXPECT_FALSE(previous->isVisible()) << "the window still shown is closed first";
        }
        window->show();
        previous = window;
    }
}

// The port is checked both as the text in the field and as the number read from it, so "21" must
// come out as 21 without the user touching it.
TEST_F(ShareForms, FtpFormStartsWithPort21AndTheRestEmpty)
{
    auto *form = formOf<QZFTPShareView>(
        QZShareManager::GetFTPWindowWithUploadFile(file(QStringLiteral("b.mp4"))));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->textPort()->text(), QStringLiteral("21"));
    EXPECT_EQ(form->metaPort(), 21);
    for (QZTextField *field :
        { form->textHostName(), form->textUserName(), form->textPassword(), form->textDirectory() })
        EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(form->textPassword()->echoMode(), QLineEdit::Password);
}

// Leading blanks are skipped, a sign is accepted, and reading stops at the first character that is
// no digit: "2121abc" gives 2121. Without digits the answer is 0, and a number too large for an
// int also gives 0 instead of being cut to the limit.
TEST_F(ShareForms, PortTextGivesItsLeadingNumber)
{
    const struct
    {
        const char *text;
        int port;
    } kCases[] = {
        { "21", 21 },
        { "2121", 2121 },
        { "2121abc", 2121 },
        { " 990", 990 },
        { "abc", 0 },
        { "", 0 },
        { "-5", -5 },
        { "+7", 7 },
        { "99999999999", 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QZFTPShareView::leadingInteger(QString::fromUtf8(c.text)), c.port);
    }
}

// The upload is stricter than the number reader: "21x" would read as 21 but is refused, because
// the whole text has to be a number. The accepted range is 1 to 65535, so 0 and 65536 fall just
// outside it. A host of blanks counts as none.
TEST_F(ShareForms, FtpUploadAsksForWhatIsMissingAndKeepsTheFormOpen)
{
    const struct
    {
        const char *row;
        const char *host;
        const char *port;
        const char *messageId; // nullptr: the upload goes ahead
    } kCases[] = {
        { "no host", "", "21", "FtpHostMissing" },
        { "blank host", "   ", "21", "FtpHostMissing" },
        { "port of letters", "ftp.example", "abc", "FtpPortInvalid" },
        { "port with letters after it", "ftp.example", "21x", "FtpPortInvalid" },
        { "port 0", "ftp.example", "0", "FtpPortInvalid" },
        { "port past 65535", "ftp.example", "65536", "FtpPortInvalid" },
        { "empty port", "ftp.example", "", "FtpPortInvalid" },
        { "host and port", "ftp.example", "2121", nullptr },
    };
    const QString path = file(QStringLiteral("c.mp4"));
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        QZSubWindow *window = QZShareManager::GetFTPWindowWithUploadFile(path);
        auto *form = formOf<QZFTPShareView>(window);
        ASSERT_TRUE(form);
        // Builders leave the window hidden. Unless it is shown here, the check that a good upload
        // closes it would pass without anything having been closed.
        window->show();
        int calls = 0;
        // Takes the place of the manager's callback, so the row that goes ahead starts no real
        // transfer. A call with false is not counted as a request to create an uploader.
        form->setUploaderCreateBlock([&](bool create) { calls += create ? 1 : 0; });
        form->textHostName()->setText(QString::fromUtf8(c.host));
        form->textPort()->setText(QString::fromUtf8(c.port));
        // User name and directory stay empty in all rows, the accepted one included, so the form
        // does not insist on them.
        form->textPassword()->setText(QStringLiteral("secret"));
        form->actionForUpload();
        if (c.messageId) {
            EXPECT_EQ(form->messageText(), CommLang::GetAppLang(QLatin1String(c.messageId)));
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(calls, 0);
        } else {
            EXPECT_TRUE(form->messageText().isEmpty());
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(calls, 1);
        }
    }
}

// The form is built while the file exists and the file is changed afterwards, which shows that the
// check is made when the upload is asked for and not just when the window is built.
TEST_F(ShareForms, AFileGoneBeforeUploadIsNamedInTheMessage)
{
    const QString kept = file(QStringLiteral("kept.mp4"));
    const struct
    {
        const char *row;
        std::function<void(const QString &)> change;
    } kCases[] = {
        { "deleted", [](const QString &path) { QFile::remove(path); } },
        { "renamed",
            [](const QString &path) { QFile::rename(path, path + QStringLiteral(".old")); } },
        { "a folder in its place",
            [](const QString &path) {
                // The folder can be made only once the file is out of the way. The path then
                // exists again, so a plain test for existence would let it through; the form has
                // to find a file there.
                QFile::remove(path);
                QDir().mkpath(path);
            } },
    };
    int serial = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        // A new name per row, since a row can leave a folder or a renamed file behind.
        const QString path = file(QStringLiteral("gone%1.mp4").arg(++serial));
        QZSubWindow *window = QZShareManager::GetFTPWindowWithUploadFile(path);
        auto *form = formOf<QZFTPShareView>(window);
        ASSERT_TRUE(form);
        window->show();
        int calls = 0;
        // Counts a call whatever its flag, so even a call with false would fail the row.
        form->setUploaderCreateBlock([&](bool) { ++calls; });
        // With the host given and the port still at its 21, the file is the one thing left to
        // complain about.
        form->textHostName()->setText(QStringLiteral("ftp.example"));
        c.change(path);
        form->actionForUpload();
        // The path sits inside a translated sentence, so it is searched for, in the platform's own
        // separators, and the sentence itself is not compared.
        EXPECT_TRUE(form->messageText().contains(QDir::toNativeSeparators(path)))
            << form->messageText().toStdString();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(calls, 0);
    }
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(ShareForms, CancelClosesAndStartsNothing)
{
    // The uploader list belongs to the manager and outlives a test, so it is compared with its
    // earlier size and not with zero.
    const int before = int(QZShareManager::GetUploadersArray().size());
    QZSubWindow *window
        = QZShareManager::GetYoutubeUploadWindowWithUploadFile(file(QStringLiteral("d.mp4")));
    auto *form = formOf<QZYoutubeShareView>(window);
    ASSERT_TRUE(form);
    window->show();
    form->actionForCancel();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(QZShareManager::GetUploadersArray().size(), before);
}

// The YouTube title keeps the extension, "demo 1.mp4", where the Vistaro form drops it and starts
// with "demo 1".
TEST_F(ShareForms, YoutubeFormTitleIsTheFileNameAndPrivacyPublicUntilPrivate)
{
    auto *form = formOf<QZYoutubeShareView>(
        QZShareManager::GetYoutubeUploadWindowWithUploadFile(file(QStringLiteral("demo 1.mp4"))));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->metaTitle(), QStringLiteral("demo 1.mp4"));
    EXPECT_EQ(form->btnPopType()->title(), CommLang::GetAppLang(QStringLiteral("Public")));
    EXPECT_TRUE(form->isPublic());
    // the line under the box names the application and its page, and is not the description
    EXPECT_EQ(form->labelDescriptionExtension()->text(), shareFooterText());
    EXPECT_TRUE(shareFooterText().contains(QStringLiteral("Stillcast")));
    EXPECT_TRUE(shareFooterText().contains(QStringLiteral("https://stillcast.example/")));
    {
        // with no home page set, the line ends with the application's name
        const auto info = QZCommonUtils::appInfo();
        // The shared object is edited in place, without setAppInfo, and the footer picks the
        // change up on its next call. The page is kept here so that it can be put back.
        const QString page = info->urlProduct();
        info->setUrlProduct(QString());
        EXPECT_TRUE(shareFooterText().endsWith(QStringLiteral("Stillcast")))
            << shareFooterText().toStdString();
        info->setUrlProduct(page);
    }
    form->textDescription()->setString(QStringLiteral("what I did"));
    EXPECT_EQ(form->metaDescription(), QStringLiteral("what I did"));

    const auto menu = form->GetYoutubePermissionMenu();
    ASSERT_EQ(menu->items().size(), 2);
    EXPECT_EQ(menu->items().at(0)->title(), CommLang::GetAppLang(QStringLiteral("Public")));
    EXPECT_EQ(menu->items().at(1)->title(), CommLang::GetAppLang(QStringLiteral("Private")));
    // performAction does what choosing the item does, so the menu never has to be opened. Item 0
    // is public and item 1 private, in the order checked above.
    menu->items().at(1)->performAction();
    EXPECT_FALSE(form->isPublic());
    menu->items().at(0)->performAction();
    EXPECT_TRUE(form->isPublic());

    // Two blanks count as no title, so the text is judged by its content and not by its length.
    form->textTitle()->setText(QStringLiteral("  "));
    form->actionForUpload();
    EXPECT_EQ(form->messageText(), CommLang::GetAppLang(QStringLiteral("ShareTitleMissing")));
}

// Follows the form through one round of its public state: public with the password row hidden,
// then not public with the row there, then public again. The window is never shown.
TEST_F(ShareForms, ImageFormOpensPublicAndSendsAPasswordOnlyWhenNotPublic)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString path = m_folder.path() + QStringLiteral("/still.png");
    // A real picture has to be on disk before the form is built, otherwise the preview check would
    // fail for lack of a file.
    ASSERT_TRUE(image.save(path));
    auto *form = formOf<QZSnapveilView>(QZShareManager::GetSnapveilWindowWithUploadFile(path));
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->hasPreview());
    EXPECT_EQ(form->uploadImageFilePath(), path);
    // The picture goes into the image path alone; the path that the other kinds of form use stays
    // empty.
    EXPECT_TRUE(form->uploadFilePath().isEmpty());
    EXPECT_TRUE(form->isPublick());
    // isHidden tells whether the row itself was hidden. isVisible would be false here in either
    // state, because the window around it is not on screen.
    EXPECT_TRUE(form->passwordBackView()->isHidden());
    form->actionForCheckPublicState();
    EXPECT_FALSE(form->isPublick());
    EXPECT_FALSE(form->passwordBackView()->isHidden());
    form->passwordText()->setText(QStringLiteral("pw"));
    form->actionForCheckPublicState();
    EXPECT_TRUE(form->isPublick());
    EXPECT_TRUE(form->passwordBackView()->isHidden());

    // an unreadable image leaves the preview empty; the path is still the one sent
    const QString broken = file(QStringLiteral("broken.png"), "not an image");
    auto *brokenForm
        = formOf<QZSnapveilView>(QZShareManager::GetSnapveilWindowWithUploadFile(broken));
    ASSERT_TRUE(brokenForm);
    EXPECT_FALSE(brokenForm->hasPreview());
    EXPECT_EQ(brokenForm->uploadImageFilePath(), broken);
}

// Runs two services against two kinds of useless address, four passes in all, and expects the same
// message, an open window and no call to the uploader block each time.
TEST_F(ShareForms, ServicesWithoutAnAddressSayTheyAreNotSetUp)
{
    const QString recording = file(QStringLiteral("e.mp4"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString still = m_folder.path() + QStringLiteral("/e.png");
    ASSERT_TRUE(image.save(still));
    const struct
    {
        const char *row;
        // Answers the common base class, which lets one loop drive two different forms.
        std::function<QZShareView *()> open;
        const char *key;
    } kCases[] = {
        { "video web service",
            [&] {
                return formOf<QZShareView>(
                    QZShareManager::GetVistaroUploadWindowWithUploadFile(recording));
            },
            "commonUtils.server.vistaro" },
        { "image service",
            [&] {
                return formOf<QZShareView>(QZShareManager::GetSnapveilWindowWithUploadFile(still));
            },
            "commonUtils.server.imageUpload" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        for (const char *address : { "", "not an address" }) {
            SCOPED_TRACE(address);
            // The first pass stores nothing and leaves the key absent, as SetUp did. The second
            // stores a text that is no address, which must be refused just like a missing one.
            if (*address)
                DefaultsStore::standard().setValue(
                    QLatin1String(c.key), QString::fromUtf8(address));
            // Built after the setting is in place, so the result does not depend on whether the
            // address is read at building or at upload.
            QZShareView *form = c.open();
            ASSERT_TRUE(form);
            form->window()->show();
            int calls = 0;
            form->setUploaderCreateBlock([&](bool) { ++calls; });
            form->actionForUpload();
            EXPECT_EQ(
                form->messageText(), CommLang::GetAppLang(QStringLiteral("ShareServiceNotSetUp")));
            EXPECT_TRUE(form->window()->isVisible());
            EXPECT_EQ(calls, 0);
            // Cleared at the end of a pass, so that the next one starts without a stored value.
            DefaultsStore::standard().removeValue(QLatin1String(c.key));
        }
    }
}

// Pins the defaults a user sends without touching anything: type 4, which is private, and category
// 1, the first of the list.
TEST_F(ShareForms, VistaroFormStartsPrivateWithTheFirstCategoryAndTheTitleWithoutExtension)
{
    auto *form = formOf<QZVistaroShareView>(
        QZShareManager::GetVistaroUploadWindowWithUploadFile(file(QStringLiteral("demo 1.mp4"))));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->openType(), 4);
    EXPECT_EQ(form->openTypePopBtn()->title(), CommLang::GetAppLang(QStringLiteral("Private")));
    EXPECT_TRUE(form->sharePasswordRow()->isHidden());
    EXPECT_EQ(form->metaTitle(), QStringLiteral("demo 1"));
    ASSERT_FALSE(form->categoryList().isEmpty());
    EXPECT_EQ(form->lastSelectCategory(), form->categoryList().first());
    EXPECT_EQ(form->fileCategoryBtn()->title(), QStringLiteral("Education"));
    EXPECT_EQ(form->categroyID(), 1);
    // an empty description is the separator and the footer
    EXPECT_EQ(form->metaDescription(), QStringLiteral(" \n \n") + shareFooterText());
}

// The open type equals the item's identifier, which is its position plus one: position 0 gives
// type 1, protected, and position 2 gives type 3. The password row belongs to type 1.
TEST_F(ShareForms, VistaroPrivacyShowsThePasswordRowOnlyWhenProtected)
{
    auto *form = formOf<QZVistaroShareView>(
        QZShareManager::GetVistaroUploadWindowWithUploadFile(file(QStringLiteral("f.mp4"))));
    ASSERT_TRUE(form);
    const auto menu = form->GetPermissionMenu();
    const struct
    {
        const char *identifier;
        const char *textId;
    } kItems[] = { { "1", "UploadProtected" }, { "2", "Public" }, { "3", "UploadUnPublic" },
        { "4", "Private" } };
    // Fatal, because the loop and the later at() calls index up to 3.
    ASSERT_EQ(menu->items().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(menu->items().at(i)->itemIdentifier(), QLatin1String(kItems[i].identifier));
        EXPECT_EQ(
            menu->items().at(i)->title(), CommLang::GetAppLang(QLatin1String(kItems[i].textId)));
    }
    menu->items().at(0)->performAction();
    EXPECT_EQ(form->openType(), 1);
    EXPECT_FALSE(form->sharePasswordRow()->isHidden());
    form->sharePasswordTextField()->setText(QStringLiteral("open sesame"));
    EXPECT_EQ(form->password(), QStringLiteral("open sesame"));
    // shown in plain or hidden, it is the one text typed
    form->actinForShowOrHiddenSharePassword();
    EXPECT_TRUE(form->isPasswordShown());
    EXPECT_EQ(form->sharePasswordTextField()->echoMode(), QLineEdit::Normal);
    // Edited while in plain view and read back after hiding. There is one field whose echo mode
    // changes, so no second copy can fall behind.
    form->sharePasswordTextField()->setText(QStringLiteral("changed while shown"));
    form->actinForShowOrHiddenSharePassword();
    EXPECT_EQ(form->password(), QStringLiteral("changed while shown"));
    EXPECT_EQ(form->sharePasswordTextField()->echoMode(), QLineEdit::Password);

    // Position 2 is type 3, which takes no password: password() answers empty although the field
    // keeps its text. What is sent follows the privacy, not the field, so a leftover password does
    // not travel with the upload.
    menu->items().at(2)->performAction();
    EXPECT_EQ(form->openType(), 3);
    EXPECT_TRUE(form->sharePasswordRow()->isHidden());
    EXPECT_TRUE(form->password().isEmpty());
    EXPECT_EQ(form->sharePasswordTextField()->text(), QStringLiteral("changed while shown"));
}

// The menu and the category list run in the same order, so position 2 picks the third category,
// Gaming, whose id is sent as the text "3".
TEST_F(ShareForms, VistaroCategoryChosenFromTheMenuIsSent)
{
    auto *form = formOf<QZVistaroShareView>(
        QZShareManager::GetVistaroUploadWindowWithUploadFile(file(QStringLiteral("g.mp4"))));
    ASSERT_TRUE(form);
    const auto menu = form->GetCategoryListMenu();
    ASSERT_EQ(menu->items().size(), form->categoryList().size());
    menu->items().at(2)->performAction();
    EXPECT_EQ(form->lastSelectCategory(), form->categoryList().at(2));
    EXPECT_EQ(form->fileCategoryBtn()->title(), QStringLiteral("Gaming"));
    EXPECT_EQ(form->uploadRecord()->category(), QStringLiteral("3"));
}

TEST_F(ShareForms, VistaroRecordCarriesTheFormTheApplicationAndTheAccount)
{
    // The size is chosen to be recognisable: 12345 bytes must appear in the record as the decimal
    // text "12345".
    const QString path = file(QStringLiteral("talk.mp4"), QByteArray(12345, 'v'));
    auto *form
        = formOf<QZVistaroShareView>(QZShareManager::GetVistaroUploadWindowWithUploadFile(path));
    ASSERT_TRUE(form);
    form->fileTitleText()->setText(QStringLiteral("My talk"));
    form->describtionTextView()->setString(QStringLiteral("slides"));
    // Taken after the title and the description are typed. Category and permission are left at
    // their defaults, hence the expected "1" and "4".
    const auto record = form->uploadRecord();
    const struct
    {
        const char *field;
        QString value;
        QString expected;
    } kFields[] = {
        { "videoPath", record->videoPath(), path },
        { "videoFileName", record->videoFileName(), QStringLiteral("talk.mp4") },
        { "videoTitle", record->videoTitle(), QStringLiteral("My talk") },
        { "desc", record->desc(), QStringLiteral("slides \n \n") + shareFooterText() },
        { "category", record->category(), QStringLiteral("1") },
        { "permission", record->permission(), QStringLiteral("4") },
        { "password", record->password(), QString() },
        { "platform", record->platform(), QStringLiteral("mac") },
        { "appName", record->appName(), QStringLiteral("Stillcast") },
        { "appVersion", record->appVersion(), AppSettings::AppVersion() },
        { "appLang", record->appLang(), QStringLiteral("en") },
        { "videoSize", record->videoSize(), QStringLiteral("12345") },
        // signed out here: the account's fields are empty, the token the same in both
        { "userCtoken", record->userCtoken(), record->userSylogin() },
    };
    for (const auto &f : kFields) {
        SCOPED_TRACE(f.field);
        // Compared as standard strings so that a mismatch prints readable text.
        EXPECT_EQ(f.value.toStdString(), f.expected.toStdString());
    }
}

TEST_F(ShareForms, VistaroAsksForATitleAndAProtectingPassword)
{
    // With an address stored, the form has no reason to say the service is not set up, and the
    // title and password checks can be seen. The blocks set below keep the address from being
    // contacted.
    DefaultsStore::standard().setValue(
        QStringLiteral("commonUtils.server.vistaro"), QStringLiteral("https://vws.example/"));
    const QString path = file(QStringLiteral("h.mp4"));
    const struct
    {
        const char *row;
        const char *title;
        const char *privacy;
        const char *password;
        const char *messageId;
    } kCases[] = {
        { "no title", "", "4", "", "ShareTitleMissing" },
        { "protected without password", "t", "1", "", "SharePasswordMissing" },
        { "protected with password", "t", "1", "pw", nullptr },
        { "private, title only", "t", "4", "", nullptr },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        QZSubWindow *window = QZShareManager::GetVistaroUploadWindowWithUploadFile(path);
        auto *form = formOf<QZVistaroShareView>(window);
        ASSERT_TRUE(form);
        window->show();
        int calls = 0;
        form->setUploaderCreateBlock([&](bool) { ++calls; });
        form->fileTitleText()->setText(QString::fromUtf8(c.title));
        const auto menu = form->GetPermissionMenu();
        // The menu counts from 0 and the privacy from 1: "1" picks position 0, protected, and "4"
        // picks position 3, private.
        menu->items().at(QString::fromUtf8(c.privacy).toInt() - 1)->performAction();
        form->sharePasswordTextField()->setText(QString::fromUtf8(c.password));
        form->actionForUpload();
        if (c.messageId) {
            EXPECT_EQ(form->messageText(), CommLang::GetAppLang(QLatin1String(c.messageId)));
            EXPECT_EQ(calls, 0);
        } else {
            // Reached by a protected upload with a password and by a private one without: an empty
            // password matters just when the upload is protected.
            EXPECT_TRUE(form->messageText().isEmpty()) << form->messageText().toStdString();
            EXPECT_EQ(calls, 1);
            EXPECT_FALSE(window->isVisible());
        }
    }
    // Suites outside this fixture do not run its SetUp and would otherwise find the address still
    // stored.
    DefaultsStore::standard().removeValue(QStringLiteral("commonUtils.server.vistaro"));
}

TEST_F(ShareForms, VistaroUploadWithTheServiceNotSetUpStartsNoUploadAndSaysSo)
{
    // the manager's own callback: nothing is started, the form says why
    const auto before = QZShareManager::GetUploadersArray().size();
    QZSubWindow *window
        = QZShareManager::GetVistaroUploadWindowWithUploadFile(file(QStringLiteral("i.mp4")));
    auto *form = formOf<QZVistaroShareView>(window);
    ASSERT_TRUE(form);
    window->show();
    // Clicking the button covers its connection to the upload action as well. No block is set
    // here, unlike in the tests that count calls.
    form->uploadBtn()->click();
    EXPECT_EQ(form->messageText(), CommLang::GetAppLang(QStringLiteral("ShareServiceNotSetUp")));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QZShareManager::GetUploadersArray().size(), before);
}

TEST_F(ShareForms, VistaroCategoriesFollowTheInterfaceLanguage)
{
    // Set before the form is built, so that the form's texts and its category list are made in
    // Chinese.
    setLanguage(QStringLiteral("ChineseSimplified"));
    auto *form = formOf<QZVistaroShareView>(
        QZShareManager::GetVistaroUploadWindowWithUploadFile(file(QStringLiteral("j.mp4"))));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->fileCategoryBtn()->title(), QStringLiteral("教育"));
    EXPECT_EQ(form->openTypePopBtn()->title(), CommLang::GetAppLang(QStringLiteral("Private")));
    // If the lookup fell back to English, both sides of the line above would be "Private" and
    // match. This check rules that out.
    EXPECT_NE(form->openTypePopBtn()->title(), QStringLiteral("Private"));
}

TEST(QZVistaroCategory, ReadsTheItemsOfTheFirstCatOfTheLanguage)
{
    // The first ChineseSimplified list is nested in a group and a second follows at the top level,
    // so the reader must search at any depth and stop at the first: ids 7 and 8, not 9. Item 99
    // lies inside a note and not directly in the list, so it is left out.
    const QByteArray twoChinese = R"(<root>
        <cat name="English"><item id="1" key="a" value="A"/></cat>
        <group><cat name="ChineseSimplified"><item id="7" key="x" value="X"/>
            <item id="8" key="y" value="Y"/><note><item id="99" value="nested"/></note></cat></group>
        <cat name="ChineseSimplified"><item id="9" key="z" value="Z"/></cat></root>)";
    // The language is matched by exact letter case, and an unknown one gives an empty list.
    // Malformed XML also gives an empty list, although an item was opened before the error. An
    // item without an id is kept, with an empty id.
    const struct
    {
        const char *row;
        QByteArray xml;
        const char *language;
        QStringList ids;
        QStringList values;
    } kCases[] = {
        { "first of two same-named cats, anywhere", twoChinese, "ChineseSimplified", { "7", "8" },
            { "X", "Y" } },
        { "english", twoChinese, "English", { "1" }, { "A" } },
        { "letter case differs", twoChinese, "english", {}, {} },
        { "no such language, no fallback", twoChinese, "French", {}, {} },
        { "malformed", "<root><cat name=\"English\"><item id=\"1\"></cat>", "English", {}, {} },
        { "empty", "", "English", {}, {} },
        { "missing attributes", "<r><cat name=\"English\"><item value=\"V\"/></cat></r>", "English",
            { "" }, { "V" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        const auto list = QZVistaroCategory::categorysFromXml(c.xml, QLatin1String(c.language));
        QStringList ids, values;
        // Gathered in the order read, so the comparison covers order and count as well as content.
        for (const auto &category : list) {
            ids << category->categoryId();
            values << category->categoryValue();
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(values, c.values);
    }
}

TEST(QZVistaroCategory, TheShippedResourceHasEnglishAndChinese)
{
    const struct
    {
        const char *language;
        const char *first;
    } kCases[] = { { "English", "Education" }, { "ChineseSimplified", "教育" } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.language);
        const auto list = QZVistaroCategory::categorysWithlangName(QLatin1String(c.language));
        // Fatal, since first() on an empty list is not allowed. Five also leaves room for the menu
        // test, which picks position 2.
        ASSERT_GE(list.size(), 5);
        EXPECT_EQ(list.first()->categoryValue(), QString::fromUtf8(c.first));
        QSet<QString> ids;
        for (const auto &category : list) {
            // toInt answers 0 for text that is no number, so this rejects such ids together with
            // zero and negative ones.
            EXPECT_GT(category->categoryId().toInt(), 0);
            ids.insert(category->categoryId());
        }
        EXPECT_EQ(ids.size(), list.size()) << "ids are unique";
    }
    EXPECT_TRUE(QZVistaroCategory::categorysWithlangName(QStringLiteral("French")).isEmpty());
}

// The percent is cut, not rounded: 0.427 is 42.7 and shows 42%, and 0.999 shows 99%, so 100%
// appears only when all is sent. Values below 0 and above 1 are held to the ends. NaN needs a case
// of its own, as comparisons with it are false.
TEST(QZUploadWindow, PercentTextIsTheWholePercentTruncated)
{
    const struct
    {
        double fraction;
        const char *text;
    } kCases[] = {
        { 0.5, "50%" },
        { 0.999, "99%" },
        { 1.0, "100%" },
        { 0.0, "0%" },
        { 0.427, "42%" },
        { -0.2, "0%" },
        { 1.5, "100%" },
        { std::numeric_limits<double>::quiet_NaN(), "0%" },
    };
    // No upload entity holds this window, so the test owns it and deletes it at the end.
    auto *window = QZUploadWindow::LoadFromNib();
    ASSERT_TRUE(window);
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.fraction);
        EXPECT_EQ(QZUploadWindow::percentText(c.fraction), QLatin1String(c.text));
        // The same value goes through the window, so its label and the static function cannot
        // drift apart.
        window->setProgress(c.fraction);
        EXPECT_EQ(window->progressText(), QLatin1String(c.text));
    }
    delete window;
}

// Sent over expected, 50 of 100 giving 0.5. A negative count gives 0 instead of a negative
// fraction.
TEST(QZUploadWindow, ByteCountsGiveTheFractionSent)
{
    const struct
    {
        qint64 sent;
        qint64 expected;
        double fraction;
    } kCases[] = {
        { 50, 100, 0.5 },
        { 100, 100, 1.0 },
        { 0, 100, 0.0 },
        { 10, 0, 0.0 }, // nothing expected: 0%, never a division by zero
        { -1, 100, 0.0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::to_string(c.sent) + "/" + std::to_string(c.expected));
        EXPECT_DOUBLE_EQ(QZVistaroUploadEntity::fractionSent(c.sent, c.expected), c.fraction);
    }
}

// The answer may be a text, which is the page itself, or a map, which counts when its state is 1,
// as number or as text, and its link is a text that is not empty. Other shapes give an empty page.
// The link 5 would convert to "5", so its type has to be looked at, not just its converted text.
TEST(QZYoutubeUploadEntity, TheImageServicesAnswerNamesThePageToOpen)
{
    const struct
    {
        const char *row;
        QVariant result;
        const char *page;
    } kCases[] = {
        { "text", QStringLiteral("https://img.example/p"), "https://img.example/p" },
        { "state 1 with link",
            QVariantMap { { "state", 1 }, { "link", QStringLiteral("https://img.example/q") } },
            "https://img.example/q" },
        { "state as text 1",
            QVariantMap { { "state", QStringLiteral("1") },
                { "link", QStringLiteral("https://x.example/") } },
            "https://x.example/" },
        { "state 0",
            QVariantMap { { "state", 0 }, { "link", QStringLiteral("https://x.example/") } }, "" },
        { "state 1, empty link", QVariantMap { { "state", 1 }, { "link", QString() } }, "" },
        { "state 1, link not text", QVariantMap { { "state", 1 }, { "link", 5 } }, "" },
        { "a number", QVariant(3), "" },
        { "nothing", QVariant(), "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(QZYoutubeUploadEntity::pageOfImageResult(c.result), QLatin1String(c.page));
    }
}

// Starts three uploads through the manager, one after another, and follows each from its first 0%
// to its closed window. Failure has to end the upload as surely as success would, or the window
// would stay on screen.
TEST_F(ShareForms, UploadsThatCannotBeSentEndByClosingTheirWindow)
{
    // no service has an address here: each client refuses, from its own thread or the main one
    const QString recording = file(QStringLiteral("k.mp4"));
    const QString still = file(QStringLiteral("k.png"));
    const struct
    {
        const char *row;
        std::function<std::shared_ptr<QZUploadEntity>()> make;
        // The log line to expect, or nullptr where none is looked for. The image row expects the
        // YouTube text because the same entity class carries both.
        const char *logged;
    } kCases[] = {
        { "video web service",
            [&] {
                auto record = std::make_shared<VistaroUpload>();
                record->setVideoPath(recording);
                return QZVistaroUploadEntity::initWithVistaroMeta(record);
            },
            nullptr },
        { "YouTube",
            [&] {
                auto meta = std::make_shared<UploadVideoMeta>();
                meta->setMetaFileName(recording);
                return QZYoutubeUploadEntity::initWithUploadVideoMeta(meta);
            },
            "Upload to YouTube failed. error :" },
        { "image service",
            [&] {
                auto meta = std::make_shared<UploadImageMeta>();
                meta->setMetaFileName(still);
                meta->setMetaPassword(QStringLiteral("img-secret"));
                return QZYoutubeUploadEntity::initWithUploadImageMeta(meta);
            },
            "Upload to YouTube failed. error :" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.row);
        // Made anew for each row and before the entity, so the counts below cover this upload
        // alone from its creation on.
        LogCapture log;
        const auto entity = c.make();
        QZShareManager::startUploader(entity);
        // The manager adds the entity at the end of its list as it starts it, and this is read
        // before the event loop has had a chance to end the upload.
        EXPECT_EQ(QZShareManager::GetUploadersArray().constLast(), entity);
        QZUploadWindow *window = entity->existingUploadWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->uploadTitle(), CommLang::GetAppLang(QStringLiteral("Uploading")));
        EXPECT_EQ(window->progressText(), QStringLiteral("0%"));
        // Answers from another thread or the main queue arrive only while events are processed, so
        // the wait has to pump them; sleeping would never see the end.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return !entity->isUploading(); }))
            << "the upload never ended";
        // A second wait, because the window may close later than the upload ends. The window
        // object has to outlive the upload for this read.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return !window->isVisible(); }))
            << "its window stayed";
        if (c.logged) {
            // Exactly one line, so a failure that is reported twice is caught too.
            EXPECT_EQ(log.count(QLatin1String(c.logged)), 1);
        }
        EXPECT_EQ(log.count(QStringLiteral("img-secret")), 0) << "a password reached the log";
    }
}

TEST_F(ShareForms, TwoUploadsShowTwoWindowsInTheSamePlace)
{
    const QString first = file(QStringLiteral("l1.mp4"));
    const QString second = file(QStringLiteral("l2.mp4"));
    // Shares ownership of both entities while their windows are compared and until they have
    // ended.
    QList<std::shared_ptr<QZUploadEntity>> entities;
    for (const QString &path : { first, second }) {
        auto meta = std::make_shared<UploadVideoMeta>();
        meta->setMetaFileName(path);
        entities << QZYoutubeUploadEntity::initWithUploadVideoMeta(meta);
        // shown at once, before the client's answer comes on the main queue
        QZShareManager::startUploader(entities.last());
    }
    QZUploadWindow *a = entities.at(0)->existingUploadWindow();
    QZUploadWindow *b = entities.at(1)->existingUploadWindow();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->isVisible() && b->isVisible());
    EXPECT_EQ(a->pos(), b->pos());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect's right() is the last pixel inside, on both sides of the comparison. On a screen 1920
    // wide starting at 0 it is 1919, so the window's last column is 1909; its top is at 32.
    EXPECT_EQ(a->geometry().right(), screen.right() - 10);
    EXPECT_EQ(a->geometry().top(), screen.top() + 32);
    // Both uploads are waited for so that no late answer lands in the next test. EXPECT lets the
    // second be waited for even if the first never ends.
    for (const auto &entity : entities)
        EXPECT_TRUE(TestSupport::pumpUntil([&] { return !entity->isUploading(); }));
}

} // namespace
