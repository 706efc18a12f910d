/*
 * Checks which digit and separator images the duration display draws and where it puts them, by
 * reading its glyph list instead of comparing pixels. A text or a number of seconds goes in, is
 * cut down to at most two digits for each of three fields, and comes out as named images with
 * rectangles. The layout is picked from the window the view is loaded into, and in the compact one
 * the background mode changes sizes and positions too.
 */
#include "recording/QZRecordingDurationLabelView.h"
#include "recording/RecordingMiniPanel.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// What the display draws, as "name@x,y,w,h" in widget coordinates.
std::vector<std::string> drawn(const QZRecordingDurationLabelView &view)
{
    // Whole coordinates print without decimals, so 51.0 becomes "51", while a fractional position
    // would show up in the string and fail the comparison.
    std::vector<std::string> out;
    for (const auto &glyph : view.glyphs()) {
        const QRectF r = glyph.rect;
        out.push_back(QStringLiteral("%1@%2,%3,%4,%5")
                          .arg(glyph.imageName)
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height())
                          .toStdString());
    }
    return out;
}

// Leaves the rectangles out, for tests that care about the choice and order of the images and not
// about the layout.
std::vector<std::string> names(const QZRecordingDurationLabelView &view)
{
    std::vector<std::string> out;
    for (const auto &glyph : view.glyphs())
        out.push_back(glyph.imageName.toStdString());
    return out;
}

} // namespace

TEST(QZRecordingDurationLabelView, TextsOfAnyShapeDrawOnlyTheirDigits)
{
    // Both separators are drawn whatever the text holds, and a field shows its first two digits or
    // fewer. "9:" gives the 9, then two separators with nothing after them. In the last row the C
    // string ends at the zero character, so the view receives two letters, a colon and a 5.
    const struct
    {
        const char *text;
        std::vector<std::string> glyphs;
    } kCases[] = {
        { "", { "qoute", "qoute" } },
        { "1", { "1", "qoute", "qoute" } },
        { "12:34:56", { "1", "2", "qoute", "3", "4", "qoute", "5", "6" } },
        // three hour digits: the first two are shown
        { "123:45:67", { "1", "2", "qoute", "4", "5", "qoute", "6", "7" } },
        { "00:00:00", { "0", "0", "qoute", "0", "0", "qoute", "0", "0" } },
        // characters that are no digits draw nothing and are never looked up as images
        { "ab:c/:../x", { "qoute", "qoute" } },
        { "9:", { "9", "qoute", "qoute" } },
        { ":::::::", { "qoute", "qoute" } },
        { "\u00e9\u00e9:5\u0000", { "qoute", "5", "qoute" } },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        QZRecordingDurationLabelView view;
        view.setFormatDurationString(QString::fromUtf8(c.text));
        EXPECT_EQ(names(view), c.glyphs);
    }

    // a very long text
    QZRecordingDurationLabelView view;
    // Of the 200000 sevens in the first field two are drawn, and the 1 still lands in the second
    // field. Rendering afterwards checks that painting copes with such a text as well.
    view.setFormatDurationString(QString(200000, QLatin1Char('7')) + QStringLiteral(":1"));
    EXPECT_EQ(names(view), (std::vector<std::string> { "7", "7", "qoute", "1", "qoute" }));
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
}

TEST(QZRecordingDurationLabelView, DurationsAreShownAsHoursMinutesSeconds)
{
    // Seconds are cut, not rounded: 3723.9 is 1 h, 2 min and 3.9 s, shown as 010203. Negative
    // values count as zero, and 360000 s is 100 hours, of which the first two digits remain.
    const struct
    {
        double seconds;
        const char *digits;
    } kCases[] = {
        { 0, "000000" },
        { -5, "000000" },
        { 3723.9, "010203" },
        { 100 * 3600.0, "100000" }, // 100:00:00 shows as 10
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.seconds);
        QZRecordingDurationLabelView view;
        view.setDuration(c.seconds);
        EXPECT_EQ(view.digits().join(QString()).toStdString(), c.digits);
    }
}

TEST(QZRecordingDurationLabelView, LayoutFollowsTheWindowAndTheBackgroundMode)
{
    // a window named MainWindow stands in for the application's main window
    QWidget mainWindow;
    // The name has to be set before the view is loaded, because it decides between the main and
    // the compact layout.
    mainWindow.setObjectName(QStringLiteral("MainWindow"));
    auto *inMain = QZRecordingDurationLabelView::loadForNib(&mainWindow);
    inMain->setFormatDurationString(QStringLiteral("12:34:56"));
    EXPECT_EQ(inMain->layout(), QZRecordingDurationLabelView::Layout::Main);
    // the main layout: digits 24 x 38 and separators 10 x 32 on the line y = 16 (70 high view)
    EXPECT_EQ(drawn(*inMain),
        (std::vector<std::string> { "1@51,16,24,38", "2@77,16,24,38", "qoute@103,22,10,32",
            "3@117,16,24,38", "4@143,16,24,38", "qoute@169,22,10,32", "5@183,16,24,38",
            "6@209,16,24,38" }));
    inMain->setShowBackground(false);
    EXPECT_EQ(drawn(*inMain).front(), "1@51,16,24,38") << "the main layout ignores the mode";

    QWidget other;
    auto *compact = QZRecordingDurationLabelView::loadForNib(&other);
    // The rectangles below hold for this size. Digits and separators end on one line: 32 + 18 and
    // 36 + 14 both give 50, the height of the view.
    compact->resize(120, 50);
    compact->setFormatDurationString(QStringLiteral("12:34:56"));
    EXPECT_EQ(compact->layout(), QZRecordingDurationLabelView::Layout::Compact);
    EXPECT_EQ(drawn(*compact),
        (std::vector<std::string> { "1@13,32,12,18", "2@26,32,12,18", "qoute@38,36,8,14",
            "3@47,32,12,18", "4@59,32,12,18", "qoute@71,36,8,14", "5@80,32,12,18",
            "6@92,32,12,18" }));
    // Without the background the digits grow from 12 x 18 to 16 x 24 and use the full width: the
    // first starts at 0 and the last ends at 104 + 16 = 120.
    compact->setShowBackground(false);
    EXPECT_EQ(drawn(*compact),
        (std::vector<std::string> { "1@0,26,16,24", "2@17,26,16,24", "qoute@34,30,8,20",
            "3@44,26,16,24", "4@61,26,16,24", "qoute@78,30,8,20", "5@87,26,16,24",
            "6@104,26,16,24" }));
}

TEST(QZRecordingDurationLabelView, InTheMiniPanelTheSmallDigitsSit26PointsAboveTheBottom)
{
    RecordingMiniPanel panel;
    QZRecordingDurationLabelView *view = panel.durationLabel();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isShowBackground());
    EXPECT_TRUE(view->backgroundImage().isNull());
    EXPECT_EQ(view->digits().join(QString()), QStringLiteral("000000"));
    const auto glyphs = view->glyphs();
    // Six digits and two separators, drawn as zeros before any duration has been set.
    ASSERT_EQ(glyphs.size(), 8);
    for (const auto &glyph : glyphs) {
        SCOPED_TRACE(glyph.imageName.toStdString());
        EXPECT_EQ(view->height() - glyph.rect.bottom(), 26);
    }
    EXPECT_EQ(glyphs.front().rect.size(), QSizeF(12, 18));
}
