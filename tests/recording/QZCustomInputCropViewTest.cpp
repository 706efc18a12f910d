/*
 * Drives the custom size dialog through mouse clicks, key presses and posted notifications, then
 * checks the titles on its two size buttons. Clicking a size button opens its text field, and
 * Return commits the text, which is clamped and, with the link on, carried to the other side by
 * the ratio. OK sends the sizes out in a single notification, which the fixture collects, while
 * Cancel sends none. The remaining cases cover zero sizes, letters and notifications that do not
 * come from the dialog's own fields.
 */
#include "foundation/QZDialogPresenter.h"
#include "foundation/QZSubWindow.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "platform/NotificationCenter.h"
#include "recording/QZCustomInputCropView.h"
#include "recording/QZRecordSizeInputTextField.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class QZCustomInputCropViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The callback captures this, so TearDown has to remove the observer before the fixture is
        // destroyed.
        NotificationCenter::defaultCenter().addObserver(this,
            kNotificationCustomInputSizeValueDidChange,
            [this](const Notification &n) { posts.push_back(n); });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }

    // Types the text into the size field of the button, as a click and the keyboard would.
    static void type(QZHoverButton *button, const QString &text, bool enter)
    {
        // The click has to come first: it puts the button's field into editing, which the
        // assertions below rely on. A failed ASSERT here leaves only this helper, and the calling
        // test runs on.
        QTest::mouseClick(button, Qt::LeftButton);
        auto *field = dynamic_cast<QZRecordSizeInputTextField *>(button->textFiled());
        ASSERT_TRUE(field);
        ASSERT_TRUE(field->isEditing());
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        // The two ways of leaving differ: with the link on, Return updates the other side, while
        // ending the edit alone changes just the edited one.
        if (enter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            field->controlTextDidEndEditing(); // the focus went elsewhere
    }

    std::vector<Notification> posts;
};

} // namespace

TEST_F(QZCustomInputCropViewTest, OkPostsTheSizesOnceAndAnswersOneCancelPostsNothing)
{
    const struct
    {
        bool ok;
        int code;
    } kCases[] = { { true, 1 }, { false, 0 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.ok ? "OK" : "Cancel");
        posts.clear();
        auto dialog = QZSubWindow::LoadFromNib();
        auto *view = QZCustomInputCropView::loadFromNib();
        dialog->setHasTitleBar(false);
        dialog->addDocumentView(view);
        view->initWithFrameSize(QSizeF(641.7, 480));
        // 641.7 loses its fraction and stays odd. A starting size is shown as it is; evening
        // applies only to a side computed through the link.
        EXPECT_EQ(view->widthButton()->title(), QStringLiteral("641")) << "not made even";
        // Queued before the modal call because that call blocks until the dialog ends; the timer
        // then fires inside its event loop. Capturing by reference works since the loop finishes
        // within this iteration.
        QTimer::singleShot(0, [&] {
            type(view->widthButton(), QStringLiteral("800"), true);
            QTest::mouseClick(c.ok ? view->okButton() : view->cancelButton(), Qt::LeftButton);
        });
        EXPECT_EQ(QZDialogPresenter::runModalDialog(dialog.get(), nullptr), c.code);
        if (c.ok) {
            ASSERT_EQ(posts.size(), 1u);
            // The post names no sender and carries both sizes as strings. The height is still 480
            // because the link starts switched off, so typing 800 changes the width alone.
            EXPECT_FALSE(posts[0].object.isValid());
            EXPECT_EQ(posts[0].userInfo,
                (QVariantMap { { QStringLiteral("width"), QStringLiteral("800") },
                    { QStringLiteral("height"), QStringLiteral("480") } }));
        } else {
            EXPECT_TRUE(posts.empty());
        }
        EXPECT_FALSE(view->widthButton()) << "the size fields are torn down";
        EXPECT_FALSE(view->heightButton());
    }
}

TEST_F(QZCustomInputCropViewTest, LinkedSizesFollowTheRatioRoundedUpToEven)
{
    // 1280 x 720 gives 1000 * 720 / 1280 = 562.5, shown as 562: the fraction is dropped first, and
    // only an odd result goes up by one. So 301 * 1280 / 720 = 535.1 becomes 535, then 536. The
    // typed side keeps its odd value.
    const struct
    {
        const char *name;
        bool link;
        bool widthEdited;
        const char *typed;
        bool enter;
        const char *width;
        const char *height;
    } kCases[] = {
        { "width 1000 linked", true, true, "1000", true, "1000", "562" },
        { "height 301 linked", true, false, "301", true, "536", "301" },
        { "width 1001 linked (563.06 is odd)", true, true, "1001", true, "1001", "564" },
        { "link off", false, true, "1000", true, "1000", "720" },
        { "left without Enter", true, true, "1000", false, "1000", "720" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, so that neither the link state nor the sizes carry over.
        QZCustomInputCropView view;
        view.show();
        view.initWithFrameSize(QSizeF(1280, 720));
        if (c.link)
            QTest::mouseClick(view.linkButton(), Qt::LeftButton);
        // For the unlinked case this also confirms that the link is off without a click.
        EXPECT_EQ(view.isSizeLinkEnable(), c.link);
        type(c.widthEdited ? view.widthButton() : view.heightButton(), QString::fromUtf8(c.typed),
            c.enter);
        EXPECT_EQ(view.widthButton()->title().toStdString(), c.width);
        EXPECT_EQ(view.heightButton()->title().toStdString(), c.height);
    }
}

TEST_F(QZCustomInputCropViewTest, EnterClampsToTheFieldsBounds)
{
    QZCustomInputCropView view;
    view.show();
    view.initWithFrameSize(QSizeF(1280, 720));
    view.widthField()->setMax(4096);
    view.widthField()->setMin(16);
    // The bounds are inclusive limits of 16 and 4096. Empty and negative text end at the minimum
    // rather than restoring the earlier title.
    const struct
    {
        const char *text;
        const char *title;
    } kCases[] = { { "5000", "4096" }, { "4", "16" }, { "-30", "16" }, { "", "16" },
        { "12abc", "16" }, { "640", "640" } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        QTest::mouseClick(view.widthButton(), Qt::LeftButton);
        // setText bypasses the digits-only formatter, as a program's text would
        view.widthField()->setText(QString::fromUtf8(c.text));
        QTest::keyClick(view.widthField(), Qt::Key_Return);
        EXPECT_EQ(view.widthButton()->title().toStdString(), c.title);
    }
}

TEST_F(QZCustomInputCropViewTest, TextAndZeroSidesNeverReachTheOtherSide)
{
    // a region of zero size (none stored): the link cannot be switched on
    QZCustomInputCropView empty;
    empty.show();
    empty.initWithFrameSize(QSizeF(0, 0));
    EXPECT_EQ(empty.widthButton()->title(), QStringLiteral("0"));
    QTest::mouseClick(empty.linkButton(), Qt::LeftButton);
    EXPECT_FALSE(empty.isSizeLinkEnable());
    // once both sides are set, the link takes the ratio they show
    type(empty.widthButton(), QStringLiteral("400"), true);
    type(empty.heightButton(), QStringLiteral("200"), true);
    QTest::mouseClick(empty.linkButton(), Qt::LeftButton);
    ASSERT_TRUE(empty.isSizeLinkEnable());
    type(empty.widthButton(), QStringLiteral("1000"), true);
    EXPECT_EQ(empty.heightButton()->title(), QStringLiteral("500"));

    // a side typed as 0 switches the link off and leaves the other side alone
    type(empty.heightButton(), QStringLiteral("0"), true);
    EXPECT_FALSE(empty.isSizeLinkEnable());
    EXPECT_EQ(empty.widthButton()->title(), QStringLiteral("1000"));

    // letters cannot be typed into a size field
    type(empty.widthButton(), QStringLiteral("12ab"), true);
    EXPECT_EQ(empty.widthButton()->title(), QStringLiteral("12"));

    // a post whose object is not one of the dialog's fields, or whose text is no number
    QZCustomInputCropView view;
    view.initWithFrameSize(QSizeF(1280, 720));
    // This view is never shown, so the link is switched on by calling its action instead of
    // clicking.
    view.actionForSizeLinkEnable();
    ASSERT_TRUE(view.isSizeLinkEnable());
    // With the link on, a 10 wrongly taken as the width would give 5.6, then 5, then 6 as the
    // height. The single check at the end covers this post and the two after it, as 720 must
    // survive all three.
    QZRecordSizeInputTextField stranger;
    stranger.setText(QStringLiteral("10"));
    NotificationCenter::defaultCenter().post(
        kNotificationInputSizeValueDidChange, QVariant::fromValue<QObject *>(&stranger));
    NotificationCenter::defaultCenter().post(kNotificationInputSizeValueDidChange, QStringLiteral("x"));
    view.widthField()->setText(QStringLiteral("abc"));
    NotificationCenter::defaultCenter().post(
        kNotificationInputSizeValueDidChange, QVariant::fromValue<QObject *>(view.widthField()));
    EXPECT_EQ(view.heightButton()->title(), QStringLiteral("720"));
}
