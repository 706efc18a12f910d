/*
 * Checks how QZMultImageButton picks its images and title colour for the normal, hover and pressed
 * states, and when it reports a click. Each image is a plain colour, so reading one pixel of a
 * layer tells which image the button chose. The action arrives through the event loop and not
 * during the release, so the tests pump events before they look at the recorded senders.
 */
#include "foundation/QZMultImageButton.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Every pixel has the same colour, so one sample is enough to identify the image.
QPixmap image(const QColor &colour)
{
    QPixmap pixmap(4, 4);
    pixmap.fill(colour);
    return pixmap;
}

// The colour a layer shows; invalid for an empty layer.
QColor shown(const QLabel *layer)
{
    const QPixmap pixmap = layer->pixmap();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(0, 0);
}

class QZMultImageButtonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(200, 100);
        // The window owns the button and deletes it.
        button = new QZMultImageButton(&window);
        button->setGeometry(10, 10, 60, 40);
        window.show();
        window.activateWindow();
        // Waits for activation so that the tests start from a settled window, with no activation
        // still to come in the middle of them.
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return window.isActiveWindow(); }));
        QObject::connect(button, &QZMultImageButton::actionTriggered,
            [this](QZMultImageButton *sender) { senders << sender; });
    }

    QWidget window;
    QZMultImageButton *button = nullptr;
    // One entry for each actionTriggered, holding the button that sent it.
    QList<QZMultImageButton *> senders;
};

// A layer without an image for the current state uses its normal one. No hover image is set for
// the back, so in the hover state the icon turns green while the back stays gray.
TEST_F(QZMultImageButtonTest, EachLayerShowsItsStateImageOrFallsBackToItsNormalOne)
{
    const QColor iconN(Qt::red), iconH(Qt::green), iconD(Qt::blue);
    const QColor backN(Qt::gray), backD(Qt::darkGray);
    button->setIconImage(image(iconN));
    button->setIconHoverImage(image(iconH));
    button->setIconDownImage(image(iconD));
    button->setBackImage(image(backN));
    button->setBackDownImage(image(backD));
    // the state layer has no image at all

    const struct
    {
        const char *name;
        std::function<void()> enter;
        QColor icon, back;
    } kCases[] = {
        { "normal", [&] { button->buttonToNormalState(); }, iconN, backN },
        { "hover", [&] { button->buttonToHoverState(); }, iconH, backN },
        { "pressed", [&] { button->buttonToDownState(); }, iconD, backD },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        c.enter();
        EXPECT_EQ(shown(button->iconImageView()), c.icon);
        EXPECT_EQ(shown(button->backImageView()), c.back);
        EXPECT_FALSE(shown(button->stateImageView()).isValid()) << "an empty layer shows nothing";
    }
}

TEST_F(QZMultImageButtonTest, TitleColourFallsBackFromPressedToHoverToNormalToBlack)
{
    const struct
    {
        const char *name;
        QColor normal, hover, down, expectedPressed;
    } kCases[] = {
        { "all set", Qt::white, Qt::cyan, Qt::yellow, Qt::yellow },
        { "no pressed colour", Qt::white, Qt::cyan, QColor(), Qt::cyan },
        { "normal only", Qt::white, QColor(), QColor(), Qt::white },
        { "none", QColor(), QColor(), QColor(), Qt::black },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new button for each row, so no colour is left over from the row before.
        QZMultImageButton b;
        // The normal colour is left untouched when the row has none, so the last row tests the
        // button's own default. Hover and pressed are passed on even when invalid, which has to
        // count as not set: white, cyan and no pressed colour give cyan.
        if (c.normal.isValid())
            b.setTitleColor(c.normal);
        b.setTitleHoverColor(c.hover);
        b.setTitleDownColor(c.down);
        b.setTitle(QStringLiteral("Record"));
        b.buttonToDownState();
        EXPECT_EQ(b.currentTitleColor(), c.expectedPressed);
    }
}

TEST_F(QZMultImageButtonTest, ReleaseInsideSendsTheActionAfterTheReleaseAndOutsideSendsNothing)
{
    button->setIconImage(image(Qt::red));
    button->setIconDownImage(image(Qt::blue));
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(button->isMouseDown());
    EXPECT_EQ(shown(button->iconImageView()), QColor(Qt::blue));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(senders.isEmpty()) << "queued, not sent from inside the release";
    EXPECT_EQ(shown(button->iconImageView()), QColor(Qt::red)) << "normal again, pointer inside";
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return !senders.isEmpty(); }));
    EXPECT_EQ(senders, QList<QZMultImageButton *> { button });

    senders.clear();
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // The point lies outside the 60 by 40 button, yet the release is still delivered to it, as
    // happens when the pointer is dragged off during a press.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(150, 80));
    // Gives an action queued by mistake time to arrive; checking at once would pass even then,
    // because the action is never sent from inside the release.
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_EQ(shown(button->iconImageView()), QColor(Qt::red));
}

// While the lock is on, neither an explicit return to normal nor a full press and release may
// change the look. Taking the lock off brings the normal image back at once, with no mouse event
// needed.
TEST_F(QZMultImageButtonTest, HoverLockKeepsTheHoverLookUntilReleased)
{
    button->setBackImage(image(Qt::gray));
    button->setBackHoverImage(image(Qt::cyan));
    button->hoverStateLock(true);
    EXPECT_EQ(shown(button->backImageView()), QColor(Qt::cyan));
    button->buttonToNormalState(); // what leaving and releasing do
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(shown(button->backImageView()), QColor(Qt::cyan));
    button->hoverStateLock(false);
    EXPECT_EQ(shown(button->backImageView()), QColor(Qt::gray));
}

TEST_F(QZMultImageButtonTest, DisabledButtonIsHalfTransparentAndTakesNoPress)
{
    button->setEnabled(false);
    EXPECT_DOUBLE_EQ(button->alphaValue(), 0.5);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_FALSE(button->isMouseDown());
    button->setEnabled(true);
    EXPECT_DOUBLE_EQ(button->alphaValue(), 1.0);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Exactly one sender also shows that the click made while the button was disabled was dropped
    // and not kept for later.
    EXPECT_TRUE(TestSupport::pumpUntil([&] { return senders.size() == 1; }));
}

} // namespace
