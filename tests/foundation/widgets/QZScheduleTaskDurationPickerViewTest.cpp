/*
 * Edits the hour, minute and second fields of a duration picker by typing or pasting, and compares
 * the text they show afterwards. An edit is clamped twice, first the field and then the total,
 * while a duration set by code is shown and read back without bounds. Each test builds its own
 * picker, so no value carries over, and fields() joins the three texts so that one comparison
 * covers them all.
 */
#include "foundation/QZScheduleTaskDurationPickerView.h"
#include "libs/QZCustomUI/QZTextField.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// "hh:mm:ss" as the three fields show it.
std::string fields(const QZScheduleTaskDurationPickerView &picker)
{
    return QStringList { picker.mTextHour()->text(), picker.mTextMinute()->text(),
        picker.mTextSecond()->text() }
        .join(QLatin1Char(':'))
        .toStdString();
}

// Replaces the whole text of a field as the user does: typed key by key (each key one edit),
// or pasted at once (one edit), the way text, a sign or a long number gets in whole.
void enter(QZTextField *field, const QString &text, bool pasted)
{
    // With the whole text selected, the first key or the paste replaces it instead of adding to
    // it.
    field->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Backspace);
    } else if (pasted) {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(field, text);
    }
}

TEST(QZScheduleTaskDurationPickerView, EveryEditClampsTheFieldsAndTheTotal)
{
    const struct
    {
        const char *name;
        // The lower bound for the total in seconds. With 1, clearing the fields gives 0, which is
        // raised to 00:00:01.
        double minimum;
        double start; // the duration shown before the edit
        int field; // 0 hours, 1 minutes, 2 seconds
        const char *text;
        // This decides how many edits the picker sees. "-3" in the hours of 00:10:00 pasted whole
        // is -10800 + 600 = -10200 seconds, which rises to 0. Typed, the "-" is rewritten before
        // the "3" arrives, so the hour becomes 3 and the result is 03:10:00.
        bool pasted;
        // The total is worked out from signed fields: -30 seconds beside one hour is 3600 - 30 =
        // 3570, shown as 00:59:30. Above the maximum, 24 hours and 30 minutes is 88200 seconds and
        // falls back to 86400.
        const char *expected;
    } kCases[] = {
        { "one digit takes two", 0, 0, 2, "5", false, "00:00:05" },
        { "minutes above 59", 0, 0, 1, "99", false, "00:59:00" },
        { "hours above 24", 0, 0, 0, "30", false, "24:00:00" },
        { "24 hours and more is the maximum", 0, 24 * 3600, 1, "30", false, "24:00:00" },
        { "cleared fields under a minimum of 1", 1, 0, 2, "", false, "00:00:01" },
        { "text reads as 0", 0, 65, 1, "ab", true, "00:00:05" },
        { "leading digits are read", 0, 0, 1, "7x", true, "00:07:00" },
        { "a minus typed alone is rewritten at once", 0, 600, 0, "-3", false, "03:10:00" },
        { "a negative total rises to the minimum", 0, 600, 0, "-3", true, "00:00:00" },
        { "a negative field beside positive ones", 0, 3600, 2, "-30", true, "00:59:30" },
        { "a huge number saturates and clamps", 0, 0, 2, "99999999999999999999", true, "00:00:59" },
        // in 32 bits -2147483648 hours times 3600 wraps round to 0 and leaves 00:10:00
        { "a huge negative hour cannot wrap round", 0, 600, 0, "-99999999999", true, "00:00:00" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QZScheduleTaskDurationPickerView picker;
        picker.setMinValue(c.minimum);
        picker.setDuration(c.start);
        picker.show();
        QZTextField *field = c.field == 0 ? picker.mTextHour()
            : c.field == 1                ? picker.mTextMinute()
                                          : picker.mTextSecond();
        enter(field, QString::fromLatin1(c.text), c.pasted);
        EXPECT_EQ(fields(picker), c.expected);
    }
}

TEST(QZScheduleTaskDurationPickerView, DurationIsShownAndReadWithoutBounds)
{
    QZScheduleTaskDurationPickerView picker;
    // 3725 is 1 * 3600 + 2 * 60 + 5, so each field gets a different value and a mix-up would show.
    picker.setDuration(3725);
    EXPECT_EQ(fields(picker), "01:02:05");
    EXPECT_DOUBLE_EQ(picker.duration(), 3725);
    picker.setDuration(90000);
    EXPECT_EQ(fields(picker), "25:00:00") << "shown, not clamped";
    EXPECT_DOUBLE_EQ(picker.duration(), 90000);
    EXPECT_DOUBLE_EQ(picker.minValue(), 0);
    EXPECT_DOUBLE_EQ(picker.maxValue(), 86400);
    // what cannot be split into hours, minutes and seconds shows as 0
    picker.setDuration(-5);
    EXPECT_EQ(fields(picker), "00:00:00");
    // NaN is neither below nor above any number, so a test such as "less than 0", which catches
    // -5, would let it through.
    picker.setDuration(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(fields(picker), "00:00:00");
}

TEST(QZScheduleTaskDurationPickerView, DisabledPickerIsFadedAndTakesNoInput)
{
    QZScheduleTaskDurationPickerView picker;
    picker.setDuration(60);
    picker.show();
    picker.setEnable(false);
    EXPECT_DOUBLE_EQ(picker.alphaValue(), 0.3);
    QTest::keyClicks(picker.mTextMinute(), QStringLiteral("5"));
    // The 60 seconds set before are still shown, so the typed 5 was not taken.
    EXPECT_EQ(fields(picker), "00:01:00");
    picker.setEnable(true);
    EXPECT_DOUBLE_EQ(picker.alphaValue(), 1.0);
    EXPECT_TRUE(picker.mTextMinute()->isEnabled());
}

} // namespace
