// The first-use guide: its one-shot flag in the user defaults and the two-step overlay.
#include "app/AppGuideSettings.h"
#include "app/QZShowSelectRecordModelGuideView.h"
#include "foundation/QZMultImageButton.h"
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZMenu.h"
#include "libs/QZCustomUI/QZMenuItem.h"
#include "libs/QZCustomUI/QZModalSession.h"
#include "platform/DefaultsStore.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Checks the guide at two levels: the stored flag that says whether it is due, and the overlay
// widget itself. The flag test writes values straight into the defaults store, asks the setting
// repeatedly and reloads from disk in between. The widget tests share a fixture that loads the
// overlay into a host window and sorts its views into two step groups. The last three tests run
// the host in a real modal session: the clicks are queued first, the blocking call then runs them,
// and its result code is read afterwards.
const QString kGuideKey = QString::fromLatin1(AppGuideSettings::kGuideKey);

// Asking changes the answer: the first question leaves "0" in the store. With nothing stored the
// first call is true, the second false, and the reloaded store reads "0". The text "2" answers
// false at once, yet is replaced by "0" as well.
TEST(GuideSettings, AnswersYesOnlyWhileTheGuideIsDue)
{
    DefaultsStore &store = DefaultsStore::standard();
    const struct
    {
        const char *name;
        // An empty optional means the key is absent from the store, not that it holds an empty
        // value.
        std::optional<QCborValue> stored;
        bool first;
    } kCases[] = {
        { "fresh account", std::nullopt, true },
        { "due", QCborValue(QStringLiteral("1")), true },
        { "shown", QCborValue(QStringLiteral("0")), false },
        { "another text", QCborValue(QStringLiteral("2")), false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The case before left "0" behind, so each case starts from an absent key.
        store.removeValue(kGuideKey);
        if (c.stored)
            store.setValue(kGuideKey, *c.stored);
        // With the starting value on disk, the reload further down would bring it back if the
        // question had changed only the value in memory.
        ASSERT_TRUE(store.synchronize());

        EXPECT_EQ(AppGuideSettings::guideVersion1_3_4(), c.first);
        EXPECT_FALSE(AppGuideSettings::guideVersion1_3_4()) << "asked again";
        // done for good, on disk: a restart asks the file
        store.reload();
        EXPECT_EQ(store.value(kGuideKey), QCborValue(QStringLiteral("0")));
        EXPECT_FALSE(AppGuideSettings::guideVersion1_3_4());
    }
    store.removeValue(kGuideKey);
    store.synchronize();
}

class GuideViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        guide = QZShowSelectRecordModelGuideView::LoadFromNib(&host);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use guide without
        // a null check.
        ASSERT_NE(guide, nullptr);
        host.resize(780, 300);
        // The guide covers the whole host, so a click point such as (700, 280) lies inside its 780
        // by 300 area.
        guide->setGeometry(host.rect());
        // isVisible() is false under a hidden ancestor, so showsStep would fail for both steps
        // without this.
        host.show();
    }

    QList<QWidget *> step1() const
    {
        return { guide->videRecordLabel(), guide->videRecordLabelPop(), guide->IKnowBgView(),
            guide->IKnowLabel(), guide->menuBox(), guide->clickToSwitchTipsLabel(),
            guide->menuScreenRecordLabel(), guide->menuAudioRecordLabel(),
            guide->menuCameraRecordLabel(), guide->guideArrow1Image() };
    }
    QList<QWidget *> step2() const
    {
        return { guide->mBtnScreenRegion(), guide->mBtnScreenRegionPop(), guide->guideArrow2Image(),
            guide->clickToSwitchTipsLabel2(), guide->IKnowBgView2(), guide->IKnowLabel2() };
    }
    // Whether the step's group is on screen and the other's is not.
    bool showsStep(int step) const
    {
        // The two answers exclude each other, and a mix of both groups gives false for step 1 and
        // for step 2.
        const QList<QWidget *> shown = step == 1 ? step1() : step2();
        const QList<QWidget *> hidden = step == 1 ? step2() : step1();
        for (QWidget *view : shown)
            if (!view->isVisible())
                return false;
        for (QWidget *view : hidden)
            if (view->isVisible())
                return false;
        return guide->isStep2HasShow() == (step == 2);
    }
    QAbstractButton *knowButton(QWidget *background) const
    {
        // Searches the whole subtree and gives null when the background holds no button.
        return background->findChild<QAbstractButton *>();
    }

    QWidget host;
    QZShowSelectRecordModelGuideView *guide = nullptr;
};

TEST_F(GuideViewTest, ShowFillsTheTextsAndStartsAtStepOne)
{
    guide->show();
    EXPECT_TRUE(showsStep(1));
    const struct
    {
        QString shown;
        const char *textId;
    } kCases[] = {
        { guide->videRecordLabel()->title(), "VideoRecord" },
        { guide->menuScreenRecordLabel()->text(), "VideoRecord" },
        { guide->menuAudioRecordLabel()->text(), "AudioRecord" },
        { guide->menuCameraRecordLabel()->text(), "CameraRecord" },
        { guide->clickToSwitchTipsLabel()->text(), "GuideClickToSwitchRecordingMode" },
        { guide->clickToSwitchTipsLabel2()->text(), "GuideClickToSelectRecordRegion" },
        { guide->IKnowLabel()->text(), "IKnow" },
        { guide->IKnowLabel2()->text(), "IKnow" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.textId);
        // Equality alone would also hold if both sides were the bare id, which is why the next
        // check demands a text that differs from it.
        EXPECT_EQ(c.shown, CommLang::GetAppLang(QString::fromLatin1(c.textId)));
        EXPECT_NE(c.shown, QString::fromLatin1(c.textId)) << "the table has the text";
    }
    EXPECT_EQ(guide->IKnowBgView()->backgroundColor(), QColor(170, 170, 170));
    EXPECT_EQ(guide->IKnowBgView2()->radius(), 6.0);
    EXPECT_EQ(guide->IKnowLabel()->palette().color(QPalette::WindowText), QColor(7, 7, 7));
    EXPECT_EQ(
        guide->clickToSwitchTipsLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST_F(GuideViewTest, MenuFrameTakesTheMenusSizeAroundItsTexts)
{
    const QRect nibFrame = guide->menuBox()->geometry();
    guide->show();
    EXPECT_EQ(guide->menuBox()->geometry(), nibFrame) << "no menu: the frame stays";

    auto menu = QZMenu::NewMenu();
    for (const char *title : { "a", "b", "c" }) {
        auto item = QZMenuItem::NewMenuItem();
        item->setTitle(QString::fromLatin1(title));
        menu->addItem(item);
    }
    guide->setRecordModelListMenu(menu);
    guide->show();
    const QRect frame = guide->menuBox()->geometry();
    EXPECT_EQ(frame.size(), menu->menuSize());
    EXPECT_EQ(frame.left(), guide->menuScreenRecordLabel()->geometry().left() - 10);
    // Both bottoms are top + height - 1, so the gap is a true 11 pixels: a label at y 100 and 20
    // high ends at 119, and the frame must end at 130.
    EXPECT_EQ(frame.bottom(), guide->menuCameraRecordLabel()->geometry().bottom() + 11);
}

TEST_F(GuideViewTest, RegionImageShowsInEveryLook)
{
    QPixmap image(20, 20);
    image.fill(Qt::red);
    guide->setSelectRecordRegionImage(image);
    QZMultImageButton *region = guide->mBtnScreenRegion();
    // QPixmap has no comparison of its contents, so both sides are turned into QImage first.
    EXPECT_EQ(region->iconImage().toImage(), image.toImage());
    region->buttonToHoverState();
    EXPECT_EQ(region->iconImageView()->pixmap().toImage(), image.toImage());
    region->buttonToDownState();
    EXPECT_EQ(region->iconImageView()->pixmap().toImage(), image.toImage());
}

// The overlay as the panel runs it: modally, in a window of its own; the steps below happen
// inside the run.
struct ModalRun
{
    // Stays empty until the modal run has returned, and an empty optional equals no result code.
    std::optional<int> result;
    void start(QWidget *window, std::function<void()> inside)
    {
        // The next call blocks until the session ends, so the steps have to be queued before it;
        // the session's own event loop then fires the timer. The steps therefore run within
        // start() and can capture the test's locals by reference.
        QTimer::singleShot(0, window, [inside] { inside(); });
        result = QZModalSession::runModalForWindow(window);
    }
};

TEST_F(GuideViewTest, TwoClicksAnywhereEndTheRun)
{
    guide->show();
    bool stepTwoAfterFirst = false;
    bool stillRunningAfterFirst = false;
    ModalRun run;
    run.start(&host, [&] {
        // QTest delivers the click to the given widget itself, whatever child lies at that point.
        QTest::mouseClick(guide, Qt::LeftButton, Qt::NoModifier, QPoint(700, 280));
        stepTwoAfterFirst = showsStep(2);
        stillRunningAfterFirst = QZModalSession::modalWindow() == &host;
        // on a look-alike: still the overlay's click
        QTest::mouseClick(
            guide, Qt::LeftButton, Qt::NoModifier, guide->mBtnScreenRegion()->geometry().center());
    });
    EXPECT_TRUE(stepTwoAfterFirst);
    EXPECT_TRUE(stillRunningAfterFirst);
    EXPECT_EQ(run.result, QZModalSession::kModalResponseStop);
    EXPECT_TRUE(host.isVisible()) << "the guide closes no window itself";
}

TEST_F(GuideViewTest, TwoPressesOfIKnowEndTheRun)
{
    guide->show();
    int stepAfterFirst = 0;
    ModalRun run;
    run.start(&host, [&] {
        QTest::mouseClick(knowButton(guide->IKnowBgView()), Qt::LeftButton);
        // 0 stands for a mixed state, in which neither step's group is shown alone.
        stepAfterFirst = showsStep(2) ? 2 : (showsStep(1) ? 1 : 0);
        QTest::mouseClick(knowButton(guide->IKnowBgView2()), Qt::LeftButton);
    });
    EXPECT_EQ(stepAfterFirst, 2) << "one press advances one step";
    EXPECT_EQ(run.result, QZModalSession::kModalResponseStop);
}

TEST_F(GuideViewTest, OneClickLeavesItOnStepTwo)
{
    guide->show();
    ModalRun run;
    bool stillRunning = false;
    run.start(&host, [&] {
        QTest::mouseClick(guide, Qt::LeftButton, Qt::NoModifier, QPoint(400, 150));
        // Gives a stop that was merely queued by the click the chance to take effect before the
        // state is read.
        QCoreApplication::processEvents();
        stillRunning = QZModalSession::modalWindow() == &host && showsStep(2);
        // The guide must not have ended the run, so the test does it with a code of its own;
        // without this call start() would not return.
        QZModalSession::stopModalWithCode(7);
    });
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(run.result, 7);
    // shown again it starts over
    guide->show();
    EXPECT_TRUE(showsStep(1));
}

} // namespace
