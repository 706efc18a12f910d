/*
 * Pins down what the recorder's menu, bit rate list, preset and frame holder give a caller. The
 * first test compares the offered texts with literal lists, so a changed order fails as much as a
 * changed value. The second reads a default-built preset and then reads back what its setters were
 * given. The third builds frames from nothing, from raw bytes, from an image and from a sample
 * buffer, and checks that raw bytes leave the image null and an image leaves the length at zero.
 * The tests share no state.
 */
#include "capture/AVRecorderPreset.h"
#include "capture/AVRecorderFrame.h"
#include "capture/QZAVRecorderKit.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// The engine's menu and value classes, as a caller meets them.

TEST(AVRecorderPreset, MenuAndListsOfferTheirChoicesInOrder)
{
    const QStringList rates { "15", "20", "23", "25", "30", "50", "60" };
    std::unique_ptr<QMenu> menu = QZAVRecorderKit::FPSMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->title().isEmpty());
    const QList<QAction *> items = menu->actions();
    // Stops the test on a different count, because the loop below indexes rates by the menu's
    // positions.
    ASSERT_EQ(items.size(), rates.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(rates[i].toStdString());
        EXPECT_EQ(items[i]->text(), rates[i]);
        EXPECT_TRUE(items[i]->shortcut().isEmpty());
    }
    // The first menu is still owned here, so a newly allocated one cannot turn up at the same
    // address.
    EXPECT_NE(QZAVRecorderKit::FPSMenu().get(), menu.get()) << "a new menu on every call";

    EXPECT_EQ(AVRecorderPreset::availableVideoBitrate(),
        (QStringList {
            "512", "1000", "5000", "8000", "10000", "12000", "15000", "18000", "20000" }));
}

TEST(AVRecorderPreset, StartsEmptyAndKeepsWhatItIsGiven)
{
    AVRecorderPreset preset;
    EXPECT_EQ(preset.recordBitrate(), 0);
    EXPECT_EQ(preset.frameRate(), 0);
    EXPECT_EQ(preset.recordType(), 0);
    EXPECT_EQ(preset.videoType(), 0);
    EXPECT_EQ(preset.recordScreen(), nullptr);
    EXPECT_EQ(preset.recordRegion(), ScreenRect());

    auto screen = std::make_shared<X11Screen>();
    screen->displayId = 7;
    preset.setRecordBitrate(8000);
    preset.setFrameRate(30);
    preset.setRecordType(2);
    preset.setVideoType(1);
    preset.setRecordScreen(screen);
    preset.setRecordRegion(ScreenRect(10, 20, 640, 480));
    EXPECT_EQ(preset.recordBitrate(), 8000);
    EXPECT_EQ(preset.frameRate(), 30);
    EXPECT_EQ(preset.recordType(), 2);
    EXPECT_EQ(preset.videoType(), 1);
    EXPECT_EQ(preset.recordScreen()->displayId, 7u);
    EXPECT_EQ(preset.recordRegion(), ScreenRect(10, 20, 640, 480));
}

TEST(AVRecorderFrame, EachFormKeepsItsOwnData)
{
    const AVRecorderFrame empty;
    EXPECT_EQ(empty.frame(), nullptr);
    EXPECT_EQ(empty.length(), 0);
    EXPECT_TRUE(empty.imageRef().isNull());
    EXPECT_FALSE(empty.cmSampleBufferRef().dataIsReady());
    EXPECT_FALSE(empty.time().isValid());
    EXPECT_EQ(empty.frameType(), 0);

    // The kept count is the length the frame must report: 4 stays 4, while zero, a negative length
    // and a null pointer with length 16 give 0.
    const struct
    {
        const char *name;
        const char *bytes;
        int length;
        int kept;
    } kCases[] = {
        { "bytes", "\x01\x02\x00\x04", 4, 4 },
        { "no bytes", "abc", 0, 0 },
        { "negative length", "abc", -5, 0 },
        { "null bytes", nullptr, 16, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Copying four bytes stays in bounds for "abc" too, since its terminating zero is the
        // fourth.
        char source[8] = {};
        if (c.bytes)
            std::memcpy(source, c.bytes, 4);
        const QDateTime before = QDateTime::currentDateTime();
        AVRecorderFrame frame(c.bytes ? source : nullptr, c.length);
        std::memset(source, 0x7f, sizeof source); // the frame holds a copy of its own
        EXPECT_EQ(frame.length(), c.kept);
        if (c.kept > 0) {
            ASSERT_NE(frame.frame(), nullptr);
            // Both arrays are built with an explicit length, because the first case has a zero
            // byte at index 2 that would otherwise end the comparison early.
            EXPECT_EQ(QByteArray(frame.frame(), c.kept), QByteArray(c.bytes, c.kept));
            // A terminator follows the data without being counted in the length: for the four kept
            // bytes it sits at index 4.
            EXPECT_EQ(frame.frame()[c.kept], '\0');
        }
        EXPECT_GE(frame.time(), before);
        EXPECT_TRUE(frame.imageRef().isNull());
    }

    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    AVRecorderFrame pictured(image);
    // Column 3, row 1 is the last pixel of the 4 x 2 image.
    EXPECT_EQ(pictured.imageRef().pixelColor(3, 1), QColor(Qt::red));
    EXPECT_EQ(pictured.length(), 0);
    EXPECT_TRUE(pictured.time().isValid());

    auto picture = std::make_shared<QZVideoFrame>(2, 2);
    picture->fill(16, 128, 128);
    AVRecorderFrame buffered(QZSampleBuffer::videoBuffer(picture, 1000, 33333));
    EXPECT_TRUE(buffered.cmSampleBufferRef().isVideo());
    EXPECT_TRUE(buffered.time().isValid());
    buffered.setFrameType(3);
    EXPECT_EQ(buffered.frameType(), 3);
}
