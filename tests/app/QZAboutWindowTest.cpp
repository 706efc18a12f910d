// The about box: what it shows, its copyright wording, its close button and its link.
#include "app/QZAboutWindow.h"
#include "foundation/AppSettings.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCommonUtils/CommProductInfo.h"
#include "libs/QZCommonUtils/QZCommonUtils.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZUnderlinedButton.h"
#include "libs/QZCustomUI/QZWinButton.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationCenter.h"
#include "tests/support/TestSupport.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the addresses the desktop is asked to open, instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Handlers are kept per scheme, so http and https each need registering; an address with
    // another scheme would still go to the desktop.
    UrlCatcher()
    {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    }
    // Handlers are process-wide, so they are removed here; otherwise a later openUrl would still
    // be directed at this object.
    ~UrlCatcher() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    // Addresses in the order they were asked for, empty for a new catcher.
    QList<QUrl> opened;

public slots:
    // Called by name through the meta-object, so it has to stay a slot named "open" that takes a
    // QUrl. That is also why the moc output is included at the end.
    void open(const QUrl &url) { opened << url; }
};

// Reads the colour from the palette, so it sees what was set there and not what a style sheet may
// paint.
QColor textColour(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

class QZAboutWindowTest : public ::testing::Test
{
protected:
    // The app info is shared state that the window's texts are compared with, so it is set afresh
    // before each test.
    void SetUp() override { QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo()); }
};

TEST_F(QZAboutWindowTest, ShowsNameVersionCopyrightAndLink)
{
    QPointer<QZAboutWindow> about = QZAboutWindow::loadForNib();
    ASSERT_TRUE(about);
    const auto product = CommProductInfo::getInfoWithProductID_appLang_appType(
        AppSettings::AppID(), AppSettings::AppLanguage(), AppSettings::AppType());
    ASSERT_TRUE(product);

    // Guards the next check, which would also pass if both names were empty.
    EXPECT_FALSE(QZCommonUtils::appInfo()->appLocalizedName().isEmpty());
    EXPECT_EQ(about->appNameLabel()->text(), QZCommonUtils::appInfo()->appLocalizedName());
    EXPECT_EQ(about->versionLabel()->text(), AppSettings::AppVersion());
    // Only the start is compared, so the version text may carry more after the number.
    EXPECT_TRUE(
        about->versionLabel()->text().startsWith(QStringLiteral("v" STILLCAST_TEST_VERSION)));
    EXPECT_EQ(about->copyrightLabel()->text(), QZAboutWindow::copyrightText(product->copyright()));
    EXPECT_TRUE(about->copyrightLabel()->text().contains(QStringLiteral("Tarnwick")));
    EXPECT_FALSE(about->copyrightLabel()->text().contains(QStringLiteral("Corvell")));
    EXPECT_EQ(about->linkWebBtn()->title(), CommLang::GetAppLang(QStringLiteral("ClickToWebsite")));
    EXPECT_FALSE(about->iconImage()->pixmap().isNull()) << "the logo";

    EXPECT_EQ(textColour(about->appNameLabel()), QColor(170, 170, 170));
    EXPECT_EQ(textColour(about->versionLabel()), QColor(153, 153, 153));
    EXPECT_EQ(textColour(about->copyrightLabel()), QColor(153, 153, 153));
    for (int state : { 0, 1, 2 })
        EXPECT_EQ(about->linkWebBtn()->titleColor(state), QColor(61, 208, 238)) << state;
    EXPECT_EQ(about->backView()->backgroundColor(), QColor(34, 34, 34));
    EXPECT_EQ(about->backView()->radius(), 12);
    EXPECT_TRUE(about->canBecomeKeyWindow());
    EXPECT_FALSE(about->canBecomeMainWindow());
    // This window is never closed, so the test deletes it itself.
    delete about;
}

// The replacement works on plain text: it covers repeated names and a name inside a longer word,
// so "CorvellSoft" becomes "TarnwickSoft". Year, sign and other makers' names stay as given, and
// empty text stays empty.
TEST_F(QZAboutWindowTest, CopyrightNamesTheMakerEverywhere)
{
    const struct
    {
        const char *given;
        const char *shown;
    } kCases[] = {
        { "Copyright © 2026 Example Ltd.", "Copyright © 2026 Example Ltd." },
        { "Copyright © 2026 Corvell Software.", "Copyright © 2026 Tarnwick Software." },
        { "Corvell, Corvell and CorvellSoft", "Tarnwick, Tarnwick and TarnwickSoft" },
        { "", "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(
            QZAboutWindow::copyrightText(QString::fromUtf8(c.given)), QString::fromUtf8(c.shown));
    }
}

TEST_F(QZAboutWindowTest, TextsStayAsLoadedWhenTheLanguageChanges)
{
    QPointer<QZAboutWindow> about = QZAboutWindow::loadForNib();
    ASSERT_TRUE(about);
    about->show();
    // Taken before the switch, as the later checks need the texts as loaded.
    const QString link = about->linkWebBtn()->title();
    const QString copyright = about->copyrightLabel()->text();
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));
    // Posted by hand and followed by an event pass, so that queued listeners also get their chance
    // to change the texts.
    NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
    QCoreApplication::processEvents();
    // Proves that the new language has a different wording; without it, an unchanged title would
    // show nothing.
    ASSERT_NE(CommLang::GetAppLang(QStringLiteral("ClickToWebsite")), link);
    EXPECT_EQ(about->linkWebBtn()->title(), link);
    EXPECT_EQ(about->copyrightLabel()->text(), copyright);
    // The language outlives the window, so it is put back for the tests that follow.
    CommLang::setCurrentLangName(QStringLiteral("English"));
    delete about;
}

TEST_F(QZAboutWindowTest, CloseButtonShowsItsHoverLookAndClosesTheWindow)
{
    QPointer<QZAboutWindow> about = QZAboutWindow::loadForNib();
    ASSERT_TRUE(about);
    about->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    QZWinButton *close = about->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->parentWidget(), about.data());
    // The button's bottom edge lies at y = 26 whatever its height: one 16 high would sit at y =
    // 10.
    EXPECT_EQ(close->pos(), QPoint(14, 26 - close->height()));

    // Enter and leave are sent directly, so the result doesn't depend on where the real pointer
    // is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), close->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(close, &enter);
    EXPECT_TRUE(about->isWinBtnHover());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(close, &leave);
    EXPECT_FALSE(about->isWinBtnHover());

    QTest::mouseClick(close, Qt::LeftButton);
    // The QPointer turns null once the window is destroyed. Events are pumped because that may
    // happen only after the click has returned.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return about.isNull(); }))
        << "a closed about box is gone";
}

TEST_F(QZAboutWindowTest, LinkOpensTheProductPageOnlyWhereAWebHomeIsSet)
{
    const QString key = QStringLiteral("commonUtils.server.webHome");
    const struct
    {
        const char *name;
        const char *webHome; // nullptr: the default, none
        const char *product; // the page the link opens; nullptr: no link
    } kCases[] = {
        { "a web home set", "https://pages.example.test/", "https://pages.example.test/en/stillcast/" },
        { "the default: none", nullptr, nullptr },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.webHome)
            DefaultsStore::standard().setValue(key, QString::fromLatin1(c.webHome));
        else
            DefaultsStore::standard().removeValue(key);
        // SetUp ran before the key changed, so the app info is built again, and before the window
        // is loaded.
        QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo());
        // New for each row, so addresses from an earlier row can't count.
        const UrlCatcher catcher;
        QPointer<QZAboutWindow> about = QZAboutWindow::loadForNib();
        ASSERT_TRUE(about);
        about->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
        // A null product makes an empty Latin-1 string, so this row expects an empty address.
        EXPECT_EQ(QZCommonUtils::appInfo()->urlProduct(), QLatin1String(c.product));
        // isVisible is true only when the parents are shown too, so the window has to be shown
        // first.
        EXPECT_EQ(about->linkWebBtn()->isVisible(), c.product != nullptr);
        if (c.product) {
            QTest::mouseClick(about->linkWebBtn(), Qt::LeftButton);
            ASSERT_TRUE(TestSupport::pumpUntil([&] { return !catcher.opened.isEmpty(); }));
            // Comparing the whole list also catches a second address recorded by then.
            EXPECT_EQ(catcher.opened, QList<QUrl> { QUrl(QString::fromLatin1(c.product)) });
        }
        delete about;
    }
    // Leaves the default behind, in the store and in the shared app info.
    DefaultsStore::standard().removeValue(key);
    QZCommonUtils::setAppInfo(AppSettings::getCommAppInfo());
}

TEST_F(QZAboutWindowTest, SeveralCanBeOpenAtOnce)
{
    QPointer<QZAboutWindow> first = QZAboutWindow::loadForNib();
    QPointer<QZAboutWindow> second = QZAboutWindow::loadForNib();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    first->show();
    second->show();
    // Closing destroys only the window it is called on; the second must stay alive and visible.
    first->close();
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return first.isNull(); }));
    EXPECT_TRUE(second && second->isVisible());
    delete second;
}

} // namespace

#include "QZAboutWindowTest.moc"
