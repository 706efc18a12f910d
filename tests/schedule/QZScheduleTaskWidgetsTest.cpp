// The task editor's two popovers and the task table's look as a person meets them, on an X
// server of the test's own with a window manager: the weekday picker and the loop-recording
// settings opened in a real popover, pressed and typed into with XTest where their controls are
// drawn and read back through their properties; the table's header, rows, selection and lines
// read back from a screenshot after a row was pressed; the layouts in both languages. With
// STILLCAST_GALLERY_DIR set, a screenshot of each state is written there (scripts/gallery).

#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZPopover.h"
#include "libs/QZCustomUI/QZScroller.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "platform/NotificationCenter.h"
#include "schedule/QZScheduleTaskAlpha.h"
#include "schedule/QZScheduleTaskCheckButton.h"
#include "schedule/QZScheduleTaskRepeatSetView.h"
#include "schedule/QZScheduleTaskScrollView.h"
#include "schedule/QZScheduleTaskTableHeaderCell.h"
#include "schedule/QZScheduleTaskTableHeaderView.h"
#include "schedule/QZScheduleTaskTableRowView.h"
#include "schedule/QZScheduleTaskTableView.h"
#include "schedule/QZScheduleTaskWeeksSetView.h"
#include "tests/app/WindowLayoutCheck.h"
#include "tests/schedule/ScheduleTestSupport.h"
#include "tests/support/PrivateDisplayTest.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace WindowLayoutCheck;
using QZScheduleTaskAlpha::alphaOf;
using TestSupport::pumpUntil;

namespace {

void setLanguage(const QString &language)
{
    ASSERT_TRUE(CommLang::setCurrentLangName(language)) << language.toStdString();
    NotificationCenter::defaultCenter().post(QStringLiteral("notification.lang.appLangDidChange"));
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

bool sameImage(const QPixmap &a, const QPixmap &b)
{
    return a.isNull() == b.isNull() && (a.isNull() || a.toImage() == b.toImage());
}

QPixmap image(const char *name)
{
    return QZImage::named(QString::fromLatin1(name));
}

// Moves the pointer without a press (a press outside an open popover would close it). The
// server has moved it when xdotool returns, before anything the test maps next.
::testing::AssertionResult movePointerWithXTest(const QPoint &global)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()) });
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return ::testing::AssertionFailure() << "xdotool mousemove failed";
    return ::testing::AssertionSuccess();
}

// A window with a button, under which the popover opens as the editor opens it.
class PopoverHost
{
public:
    PopoverHost()
    {
        window.resize(700, 420);
        window.move(200, 150);
        auto *layout = new QVBoxLayout(&window);
        anchor = new QPushButton(QStringLiteral("Open"), &window);
        layout->addWidget(anchor);
        layout->addStretch(1);
        window.show();
    }
    ~PopoverHost() { popover.close(); }

    // Shows the content in the popover; the popover owns it from now on.
    ::testing::AssertionResult open(QWidget *content)
    {
        if (!waitUntilDrawn(&window))
            return ::testing::AssertionFailure() << "the host window was not shown";
        // the pointer leaves the place of the popover, so that no control opens hovered
        if (auto moved = movePointerWithXTest(
                window.mapToGlobal(window.rect().bottomRight()) - QPoint(20, 20));
            !moved)
            return moved;
        popover.showContentView_relativeToRect_ofView_preferredEdge(
            content, anchor->rect(), anchor, QZPopover::MinYEdge);
        QWidget *shown = popover.popoverWindow();
        if (!shown)
            return ::testing::AssertionFailure() << "no popover window";
        return waitUntilDrawn(shown);
    }

    QWidget window;
    QPushButton *anchor;
    QZPopover popover;
};

class TaskWidgets : public ::testing::Test
{
protected:
    void TearDown() override { CommLang::setCurrentLangName(kEnglish); }
};

// ---------------------------------------------------------------------------------------------
// The weekday picker

struct WeekdayCase
{
    const char *name;
    bool repeat;
    QList<qint32> weeks;
    // "repeat" presses the check box, a digit the day button of that weekday
    std::vector<std::string> presses;
    bool repeatAfter;
    QList<qint32> weeksAfter;
    // what the callback was told, in order
    std::vector<bool> told;
};

const WeekdayCase kWeekdayCases[] = {
    { "off with Monday and Friday, switched on", false, { 1, 5 }, { "repeat" }, true, { 1, 5 },
        { false, true } },
    { "off: a press on a dimmed day changes nothing", false, { 1, 5 }, { "3" }, false, { 1, 5 },
        { false } },
    { "on without days: Saturday and Sunday chosen", true, {}, { "6", "0" }, true, { 0, 6 },
        { true } },
    { "on without days, none chosen", true, {}, {}, true, {}, { true } },
    { "a day pressed twice is off again", true, { 2 }, { "4", "2", "4", "6" }, true, { 6 },
        { true } },
    { "off and on again keeps the days", true, { 2, 3 }, { "repeat", "repeat" }, true, { 2, 3 },
        { true, false, true } },
    { "switched off keeps the days, dimmed", true, { 0, 3, 6 }, { "repeat" }, false, { 0, 3, 6 },
        { true, false } },
};

// What each day shows for the picker's state.
void expectDaysShown(QZScheduleTaskWeeksSetView *view, bool enabled, const QList<qint32> &on)
{
    for (int day = 0; day < 7; ++day) {
        SCOPED_TRACE("weekday " + std::to_string(day));
        QZScheduleTaskCheckButton *button = view->dayButton(day);
        ASSERT_NE(button, nullptr);
        const bool isOn = on.contains(day);
        EXPECT_EQ(button->state(), isOn ? 1 : 0);
        EXPECT_EQ(button->isEnabled(), enabled);
        EXPECT_DOUBLE_EQ(alphaOf(button), enabled ? 1.0 : 0.3);
        // a day that is on shows the tick, enabled or not; a day that is off shows its title only
        EXPECT_TRUE(sameImage(button->shownImage(), isOn ? image("listSelected") : QPixmap()));
        EXPECT_EQ(button->titleColor(), isOn ? QZDarkStyle::accent() : QColor(Qt::white));
        EXPECT_EQ(button->titleHoverColor(), QZDarkStyle::accent());
    }
}

TEST_F(TaskWidgets, WeekdayPickerFollowsItsPresses)
{
    ON_PRIVATE_DISPLAY();
    for (const WeekdayCase &c : kWeekdayCases) {
        SCOPED_TRACE(c.name);
        PopoverHost host;
        QZScheduleTaskWeeksSetView *view = QZScheduleTaskWeeksSetView::LoadFromNib();
        ASSERT_NE(view, nullptr);
        std::vector<bool> told;
        view->setDailyRepeatCheckStateWithBlock([&told](bool on) { told.push_back(on); });
        view->initCustomWithRepeatEnable_weesks(c.repeat, c.weeks);
        ASSERT_TRUE(host.open(view));

        EXPECT_EQ(view->repeatCheckButton()->title(), QStringLiteral("Repeat"));
        const QStringList titles { QStringLiteral("Sun"), QStringLiteral("Mon"),
            QStringLiteral("Tue"), QStringLiteral("Wed"), QStringLiteral("Thu"),
            QStringLiteral("Fri"), QStringLiteral("Sat") };
        for (int day = 0; day < 7; ++day)
            EXPECT_EQ(view->dayButton(day)->title(), titles[day]);
        EXPECT_EQ(view->repeatEnable(), c.repeat);
        EXPECT_EQ(view->selectedWeeks(), c.weeks);
        expectDaysShown(view, c.repeat, c.weeks);

        bool repeat = c.repeat;
        for (const std::string &press : c.presses) {
            SCOPED_TRACE("press " + press);
            if (press == "repeat") {
                ASSERT_TRUE(clickWithXTest(view->repeatCheckButton()));
                repeat = !repeat;
                ASSERT_TRUE(pumpUntil([&] { return view->repeatEnable() == repeat; }));
                continue;
            }
            QZScheduleTaskCheckButton *day = view->dayButton(std::stoi(press));
            const int before = day->state();
            ASSERT_TRUE(clickWithXTest(day));
            if (day->isEnabled()) {
                ASSERT_TRUE(pumpUntil([&] { return day->state() != before; }));
            } else {
                // the press reaches the picker before the next one is sent: a later press that
                // changes something shows this one was taken and ignored
                ASSERT_TRUE(clickWithXTest(view->repeatCheckButton()));
                ASSERT_TRUE(pumpUntil([&] { return view->repeatEnable() != repeat; }));
                EXPECT_EQ(day->state(), before);
                ASSERT_TRUE(clickWithXTest(view->repeatCheckButton()));
                ASSERT_TRUE(pumpUntil([&] { return view->repeatEnable() == repeat; }));
                told.pop_back();
                told.pop_back();
            }
        }
        EXPECT_EQ(view->repeatEnable(), c.repeatAfter);
        EXPECT_EQ(view->selectedWeeks(), c.weeksAfter);
        EXPECT_EQ(told, c.told);
        expectDaysShown(view, c.repeatAfter, c.weeksAfter);

        // under the pointer a day's title takes the accent while the days are enabled
        int off = 0;
        while (off < 7 && c.weeksAfter.contains(off))
            ++off;
        if (off < 7 && c.repeatAfter) {
            QZScheduleTaskCheckButton *day = view->dayButton(off);
            EXPECT_EQ(day->shownTitleColor(), QColor(Qt::white));
            ASSERT_TRUE(movePointerWithXTest(day->mapToGlobal(day->rect().center())));
            ASSERT_TRUE(pumpUntil([&] { return day->underMouse(); }));
            EXPECT_EQ(day->shownTitleColor(), QZDarkStyle::accent());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The loop-recording settings

struct LoopCase
{
    const char *name;
    bool repeat;
    qint64 stopType;
    qint32 count;
    // "loop" presses the check box, "manual" and "times" the two radios
    std::vector<std::string> presses;
    bool repeatAfter;
    qint64 stopTypeAfter;
    const char *countShown;
};

const LoopCase kLoopCases[] = {
    { "on, stopped by hand: the count is dimmed", true, 0, 10, {}, true, 0, "10" },
    { "on, after a count: the count is open", true, 1, 5, {}, true, 1, "5" },
    { "off: both ways and the count are dimmed", false, 1, 5, {}, false, 1, "5" },
    { "off, then on: the count way is back", false, 1, 5, { "loop" }, true, 1, "5" },
    { "off, then on: the by-hand way is back", false, 0, 7, { "loop" }, true, 0, "7" },
    { "the count chosen, then by hand again", true, 0, 7, { "times", "manual" }, true, 0, "7" },
    { "the count chosen", true, 0, 42, { "times" }, true, 1, "42" },
    { "switched off after choosing the count", true, 0, 3, { "times", "loop" }, false, 1, "3" },
    { "a count above the range opens as 100", true, 1, 250, {}, true, 1, "100" },
    { "a count of 0 opens as 1", true, 1, 0, {}, true, 1, "1" },
};

void expectLoopShown(QZScheduleTaskRepeatSetView *view, bool repeat, qint64 stopType)
{
    QZScheduleTaskCheckButton *manual = view->stopByManualRadio();
    QZScheduleTaskCheckButton *times = view->frequencyRadio();
    EXPECT_EQ(view->cycleRecordingCheckButton()->state(), repeat ? 1 : 0);
    EXPECT_EQ(manual->state(), stopType == 0 ? 1 : 0);
    EXPECT_EQ(times->state(), stopType == 0 ? 0 : 1);
    for (QZScheduleTaskCheckButton *radio : { manual, times }) {
        SCOPED_TRACE(radio->title().toStdString());
        EXPECT_EQ(radio->isEnabled(), repeat);
        EXPECT_DOUBLE_EQ(alphaOf(radio), repeat ? 1.0 : 0.3);
        // disabled, the chosen way shows the filled radio and the other the empty one
        const bool chosen = radio->state() != 0;
        EXPECT_TRUE(
            sameImage(radio->shownImage(), chosen ? image("radio-down") : image("radio-normal")));
    }
    const bool countOpen = repeat && stopType == 1;
    EXPECT_EQ(view->frequencyNumberField()->isEnabled(), countOpen);
    EXPECT_DOUBLE_EQ(alphaOf(view->frequencyNumberField()), countOpen ? 1.0 : 0.3);
    EXPECT_DOUBLE_EQ(alphaOf(view->frequencyNumView()), countOpen ? 1.0 : 0.3);
    QColor box(50, 51, 52);
    box.setAlphaF(countOpen ? 1.0f : 0.3f);
    EXPECT_EQ(view->frequencyNumView()->backgroundColor(), box);
}

TEST_F(TaskWidgets, LoopSettingsFollowTheirPresses)
{
    ON_PRIVATE_DISPLAY();
    for (const LoopCase &c : kLoopCases) {
        SCOPED_TRACE(c.name);
        PopoverHost host;
        QZScheduleTaskRepeatSetView *view = QZScheduleTaskRepeatSetView::LoadFromNib();
        ASSERT_NE(view, nullptr);
        view->initCustomWithRepeatEnable_stopType_repeatLoopCount(c.repeat, c.stopType, c.count);
        ASSERT_TRUE(host.open(view));

        EXPECT_EQ(view->cycleRecordingCheckButton()->title(), QStringLiteral("Record in a loop"));
        EXPECT_EQ(view->stopByManualRadio()->title(), QStringLiteral("Until stopped by hand"));
        EXPECT_EQ(
            view->frequencyRadio()->title(), QStringLiteral("Stop after this many recordings"));
        expectLoopShown(view, c.repeat, c.stopType);

        bool repeat = c.repeat;
        for (const std::string &press : c.presses) {
            SCOPED_TRACE("press " + press);
            if (press == "loop") {
                ASSERT_TRUE(clickWithXTest(view->cycleRecordingCheckButton()));
                repeat = !repeat;
                ASSERT_TRUE(pumpUntil([&] { return view->repeatEnable() == repeat; }));
            } else {
                const qint64 wanted = press == "manual" ? 0 : 1;
                ASSERT_TRUE(clickWithXTest(
                    wanted == 0 ? view->stopByManualRadio() : view->frequencyRadio()));
                ASSERT_TRUE(pumpUntil([&] { return view->stopType() == wanted; }));
            }
        }
        EXPECT_EQ(view->repeatEnable(), c.repeatAfter);
        EXPECT_EQ(view->stopType(), c.stopTypeAfter);
        EXPECT_EQ(view->frequencyNumberField()->text(), QString::fromLatin1(c.countShown));
        // the count is read also while stopping by hand is chosen
        EXPECT_EQ(view->repeatLoopCount(), QString::fromLatin1(c.countShown).toInt());
        expectLoopShown(view, c.repeatAfter, c.stopTypeAfter);
    }
}

TEST_F(TaskWidgets, CountFieldKeepsOneToAHundred)
{
    ON_PRIVATE_DISPLAY();
    const struct
    {
        bool selectAll; // typed over the whole text, else after it
        const char *typed;
        const char *shown;
    } kTyping[] = {
        { true, "250", "100" },
        { true, "", "1" },
        { true, "0", "1" },
        { true, "42", "42" },
        // letters are refused, so the 7 that follows lands after the 42
        { false, "abc", "42" },
        { false, "7", "100" },
        { true, "99", "99" },
        { true, "5", "5" },
    };
    PopoverHost host;
    QZScheduleTaskRepeatSetView *view = QZScheduleTaskRepeatSetView::LoadFromNib();
    ASSERT_NE(view, nullptr);
    view->initCustomWithRepeatEnable_stopType_repeatLoopCount(true, 1, 10);
    ASSERT_TRUE(host.open(view));
    QZTextField *field = view->frequencyNumberField();
    EXPECT_EQ(field->text(), QStringLiteral("10"));
    ASSERT_TRUE(clickWithXTest(field));
    ASSERT_TRUE(pumpUntil([&] { return field->hasFocus(); }));
    for (const auto &c : kTyping) {
        SCOPED_TRACE(c.typed);
        if (c.selectAll) {
            ASSERT_TRUE(keyWithXTest(QStringLiteral("ctrl+a")));
        }
        if (*c.typed)
            ASSERT_TRUE(typeWithXTest(QString::fromLatin1(c.typed)));
        else
            ASSERT_TRUE(keyWithXTest(QStringLiteral("BackSpace")));
        const QString shown = QString::fromLatin1(c.shown);
        EXPECT_TRUE(pumpUntil([&] { return field->text() == shown; }))
            << field->text().toStdString();
        EXPECT_EQ(view->repeatLoopCount(), shown.toInt());
    }
    // the count stays what was typed when stopping by hand is chosen after it
    ASSERT_TRUE(clickWithXTest(view->stopByManualRadio()));
    ASSERT_TRUE(pumpUntil([&] { return view->stopType() == 0; }));
    EXPECT_FALSE(field->isEnabled());
    EXPECT_EQ(view->repeatLoopCount(), 5);
}

TEST(TaskWidgetsUnit, LeadingIntegerOfATypedCount)
{
    const struct
    {
        const char *text;
        qint32 value;
    } kCases[] = {
        { "", 0 },
        { "abc", 0 },
        { "12", 12 },
        { "12abc", 12 },
        { " 7 ", 7 },
        { "-3", -3 },
        { "+4", 4 },
        { "99999999999", 2147483647 },
        { "-99999999999", -2147483647 - 1 },
    };
    for (const auto &c : kCases)
        EXPECT_EQ(QZScheduleTaskRepeatSetView::leadingInteger(QString::fromLatin1(c.text)), c.value)
            << c.text;
}

// ---------------------------------------------------------------------------------------------
// The table's look

// A task table as the list window builds it: five columns under the dark header, three rows.
class TableWindow
{
public:
    TableWindow()
    {
        window.resize(760, 360);
        window.move(160, 120);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        scroll = new QZScheduleTaskScrollView(&window);
        layout->addWidget(scroll);
        table = new QZScheduleTaskTableView;
        table->setBackgroundColor(QColor(50, 51, 52));
        model.setColumnCount(5);
        const QStringList titles { QStringLiteral("Name"), QStringLiteral("Status"),
            QStringLiteral("Start time"), QStringLiteral("Duration"), QStringLiteral("Repeat") };
        for (int row = 0; row < 3; ++row) {
            QList<QStandardItem *> items;
            for (int column = 0; column < 5; ++column)
                items.append(new QStandardItem(
                    QStringLiteral("%1 %2").arg(titles[column].left(4)).arg(row + 1)));
            model.appendRow(items);
        }
        table->setModel(&model);
        header = new QZScheduleTaskTableHeaderView;
        header->setFixedHeight(40);
        table->setHorizontalHeader(header);
        for (int column = 0; column < 5; ++column) {
            header->setHeaderCell(
                column, std::make_shared<QZScheduleTaskTableHeaderCell>(titles[column]));
            header->resizeSection(column, 140);
        }
        scroll->setDocumentView(table);
        window.show();
    }

    QImage screen() const
    {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    }
    // A point of the table's rows (viewport coordinates) on the screen.
    QPoint global(const QPoint &inViewport) const
    {
        return table->viewport()->mapToGlobal(inViewport);
    }
    QRect rowRect(int row) const
    {
        return QRect(
            0, table->rowViewportPosition(row), table->viewport()->width(), table->rowHeight());
    }

    QWidget window;
    QZScheduleTaskScrollView *scroll;
    QZScheduleTaskTableView *table;
    QZScheduleTaskTableHeaderView *header;
    QStandardItemModel model;
};

::testing::AssertionResult colourNear(const QImage &shot, const QPoint &at, const QColor &wanted)
{
    const QColor seen = shot.pixelColor(at);
    if (std::abs(seen.red() - wanted.red()) <= 2 && std::abs(seen.green() - wanted.green()) <= 2
        && std::abs(seen.blue() - wanted.blue()) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "at (" << at.x() << "," << at.y() << ") " << seen.name().toStdString() << ", wanted "
        << wanted.name().toStdString();
}

// The colour a text is drawn in, from its most saturated or brightest pixel in the rectangle.
QColor textColourIn(const QImage &shot, const QRect &area, const QColor &ground)
{
    QColor best = ground;
    int bestDistance = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int distance = std::abs(c.red() - ground.red())
                + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue());
            if (distance > bestDistance) {
                bestDistance = distance;
                best = c;
            }
        }
    return best;
}

bool close(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The line colour over a row's fill.
QColor lineOver(const QColor &fill)
{
    const QColor line = QZScheduleTaskTableRowView::separatorColor();
    const double a = line.alphaF();
    return QColor(int(std::lround(line.red() * a + fill.red() * (1 - a))),
        int(std::lround(line.green() * a + fill.green() * (1 - a))),
        int(std::lround(line.blue() * a + fill.blue() * (1 - a))));
}

TEST_F(TaskWidgets, TableShowsHeaderRowsSelectionAndLines)
{
    ON_PRIVATE_DISPLAY();
    TableWindow t;
    ASSERT_TRUE(waitUntilDrawn(&t.window));
    // the header first, which also waits until the window is where Qt placed it
    ASSERT_TRUE(clickWithXTest(t.header));
    EXPECT_TRUE(t.table->selectionModel()->selectedRows().isEmpty());

    const QColor selected(52, 63, 72);
    const QColor unselected(51, 51, 51);
    const QColor accent(61, 208, 238);
    const QColor grey(170, 170, 170);
    for (int pressed : { 1, 2 }) {
        SCOPED_TRACE("row " + std::to_string(pressed) + " pressed");
        const QRect row = t.rowRect(pressed);
        ASSERT_TRUE(clickAtWithXTest(t.global(QPoint(300, row.center().y()))));
        ASSERT_TRUE(pumpUntil([&] {
            const auto rows = t.table->selectionModel()->selectedRows();
            return rows.size() == 1 && rows.first().row() == pressed;
        }));
        const QImage shot = t.screen();

        // the header: its dark ground left of the first title and past the last column,
        // the title in grey
        const QPoint headerTop = t.header->mapToGlobal(QPoint(0, 0));
        EXPECT_TRUE(colourNear(shot, headerTop + QPoint(8, 20), QColor(50, 51, 52)));
        EXPECT_TRUE(colourNear(shot, headerTop + QPoint(720, 20), QColor(50, 51, 52)));
        auto cell = t.header->headerCell(0);
        const QRect title = cell->titleRectForFrame(QRect(0, 0, 140, 40))
                                .translated(headerTop)
                                .intersected(QRect(headerTop, QSize(140, 40)));
        EXPECT_TRUE(close(textColourIn(shot, title, QColor(50, 51, 52)), grey, 12))
            << textColourIn(shot, title, QColor(50, 51, 52)).name().toStdString();

        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE("row " + std::to_string(r));
            const QRect rect = t.rowRect(r);
            const QColor fill = r == pressed ? selected : unselected;
            // the fill before the first text and past the last column, the line along the bottom
            EXPECT_TRUE(colourNear(shot, t.global(QPoint(6, rect.center().y())), fill));
            EXPECT_TRUE(colourNear(shot, t.global(QPoint(740, rect.center().y())), fill));
            EXPECT_TRUE(colourNear(shot, t.global(QPoint(6, rect.bottom())), lineOver(fill)));
            EXPECT_TRUE(colourNear(shot, t.global(QPoint(740, rect.bottom())), lineOver(fill)));
            EXPECT_TRUE(colourNear(shot, t.global(QPoint(6, rect.bottom() - 1)), fill));
            // the cells' texts: accent on the selected row, grey on the others
            const QRect text(t.global(QPoint(21, rect.top() + 2)), QSize(110, rect.height() - 4));
            const QColor seen = textColourIn(shot, text, fill);
            EXPECT_TRUE(close(seen, r == pressed ? accent : grey, 14)) << seen.name().toStdString();
        }
        // below the last row: the table's own ground
        const QRect last = t.rowRect(2);
        EXPECT_TRUE(
            colourNear(shot, t.global(QPoint(300, last.bottom() + 30)), QColor(50, 51, 52)));
        // three rows leave nothing to scroll: the scroller takes no room and is not shown
        EXPECT_FALSE(t.scroll->verticalScroller()->isVisible());
        EXPECT_EQ(t.table->geometry(), t.scroll->rect());
    }
    saveShot(kEnglish, QStringLiteral("task-table"));
}

TEST_F(TaskWidgets, ScrollerLiesOverTheRowsWhenTheyOverflow)
{
    ON_PRIVATE_DISPLAY();
    TableWindow t;
    for (int row = 0; row < 30; ++row) {
        QList<QStandardItem *> items;
        for (int column = 0; column < 5; ++column)
            items.append(new QStandardItem(QStringLiteral("more %1").arg(row)));
        t.model.appendRow(items);
    }
    ASSERT_TRUE(waitUntilDrawn(&t.window));
    ASSERT_TRUE(pumpUntil([&] { return t.scroll->verticalScroller()->isVisible(); }));
    // the table keeps the whole width; the scroller lies over its right edge
    EXPECT_EQ(t.table->geometry(), t.scroll->rect());
    const QRect bar = t.scroll->verticalScroller()->geometry();
    EXPECT_EQ(bar.right(), t.scroll->rect().right());
    EXPECT_TRUE(t.table->geometry().contains(bar));
    // scrolling the table moves the scroller with it
    t.table->scrollToBottom();
    EXPECT_EQ(t.scroll->verticalScroller()->value(), t.table->verticalScrollBar()->maximum());
    EXPECT_GT(t.scroll->verticalScroller()->value(), 0);
}

// ---------------------------------------------------------------------------------------------
// Layout in both languages

TEST_F(TaskWidgets, PopoversFitInBothLanguages)
{
    ON_PRIVATE_DISPLAY();
    for (const QString &language : { kEnglish, kChinese }) {
        SCOPED_TRACE(language.toStdString());
        setLanguage(language);
        const struct
        {
            const char *state;
            bool repeat;
            QList<qint32> weeks;
        } kWeekStates[] = {
            { "task-weekdays-off", false, { 1, 5 } },
            { "task-weekdays-on", true, { 0, 1, 2, 3, 4, 5, 6 } },
        };
        for (const auto &s : kWeekStates) {
            SCOPED_TRACE(s.state);
            PopoverHost host;
            auto *view = QZScheduleTaskWeeksSetView::LoadFromNib();
            view->initCustomWithRepeatEnable_weesks(s.repeat, s.weeks);
            ASSERT_TRUE(host.open(view));
            EXPECT_EQ(
                view->repeatCheckButton()->title(), CommLang::GetAppLang(QStringLiteral("Repeat")));
            EXPECT_EQ(
                view->dayButton(6)->title(), CommLang::GetAppLang(QStringLiteral("TaskSaturday")));
            // the popover is as large as the picker asks for, no larger
            EXPECT_EQ(view->size(), view->sizeHint());
            EXPECT_EQ(joined(settledLayoutFaultsOf(host.popover.popoverWindow())), "");
            saveShot(language, QString::fromLatin1(s.state));
        }
        const struct
        {
            const char *state;
            bool repeat;
            qint64 stopType;
        } kLoopStates[] = {
            { "task-loop-off", false, 0 },
            { "task-loop-by-hand", true, 0 },
            { "task-loop-count", true, 1 },
        };
        for (const auto &s : kLoopStates) {
            SCOPED_TRACE(s.state);
            PopoverHost host;
            auto *view = QZScheduleTaskRepeatSetView::LoadFromNib();
            view->initCustomWithRepeatEnable_stopType_repeatLoopCount(s.repeat, s.stopType, 100);
            ASSERT_TRUE(host.open(view));
            EXPECT_EQ(view->frequencyRadio()->title(),
                CommLang::GetAppLang(QStringLiteral("TaskRepeatTimes")));
            EXPECT_EQ(view->size(), view->sizeHint());
            EXPECT_EQ(joined(settledLayoutFaultsOf(host.popover.popoverWindow())), "");
            // the largest count fits its field
            QZTextField *field = view->frequencyNumberField();
            EXPECT_GE(
                field->width(), field->fontMetrics().horizontalAdvance(QStringLiteral("100")));
            saveShot(language, QString::fromLatin1(s.state));
        }
    }
}

} // namespace
