/*
 * Builds a check box over a row of seven day buttons and keeps the choice in the buttons' own
 * states. The constructor lays out and connects the buttons, but initCustomWithRepeatEnable_weesks
 * has to run before the picker is of use: until it fills mWeekCbtnArray, day clicks are ignored
 * and selectedWeeks() is empty. A click goes to one of the two action methods, which flips the
 * state and restyles. Filling and clicking the check box both end in setWeekRepeatEnable, which
 * tells the block and dims or restores the days.
 */
#include "schedule/QZScheduleTaskWeeksSetView.h"

#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "schedule/QZScheduleTaskAlpha.h"
#include "schedule/QZScheduleTaskCheckButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

constexpr double kDimmed = 0.3;

// Indexed by weekday number. The order has to match mWeekCbtnArray, because one index picks both
// the button and its text.
const char *const kDayTextIds[] = { "TaskSunday", "TaskMonday", "TaskTuesday", "TaskWednesday",
    "TaskThursday", "TaskFriday", "TaskSaturday" };

QPixmap listSelected()
{
    return QZImage::named(QStringLiteral("listSelected"));
}

} // namespace

QZScheduleTaskWeeksSetView *QZScheduleTaskWeeksSetView::LoadFromNib()
{
    // The cast gives null both when no application exists and when it is not a widgets one; a
    // QWidget cannot be made in either case.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    // Made without a parent, so the caller has to give it one or delete it.
    return new QZScheduleTaskWeeksSetView;
}

QZScheduleTaskWeeksSetView::QZScheduleTaskWeeksSetView()
    : mCbtnRepeat(new QZScheduleTaskCheckButton(this))
    , mCbtnSunday(new QZScheduleTaskCheckButton(this))
    , mCbtnMonday(new QZScheduleTaskCheckButton(this))
    , mCbtnTuesday(new QZScheduleTaskCheckButton(this))
    , mCbtnWednesday(new QZScheduleTaskCheckButton(this))
    , mCbtnThursday(new QZScheduleTaskCheckButton(this))
    , mCbtnFriday(new QZScheduleTaskCheckButton(this))
    , mCbtnSaturday(new QZScheduleTaskCheckButton(this))
    , m_lang(new QZLangBinding(this))
{
    // A local list, because mWeekCbtnArray stays empty until the picker is filled.
    const QList<QZScheduleTaskCheckButton *> days { mCbtnSunday, mCbtnMonday, mCbtnTuesday,
        mCbtnWednesday, mCbtnThursday, mCbtnFriday, mCbtnSaturday };
    // every day keeps the room of its image, so that a day switched on does not move the others
    for (QZScheduleTaskCheckButton *day : days)
        day->setImage(listSelected());

    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    for (QZScheduleTaskCheckButton *day : days)
        row->addWidget(day);
    // Takes the spare width, so the days stay together at the start of the row.
    row->addStretch(1);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addWidget(mCbtnRepeat);
    column->addLayout(row);

    connect(mCbtnRepeat, &QAbstractButton::clicked, this,
        [this] { actionForChangeWeekRepeatStatus(mCbtnRepeat); });
    for (QZScheduleTaskCheckButton *day : days)
        connect(day, &QAbstractButton::clicked, this,
            [this, day] { actionForChangeWeekDayState(day); });
}

QZScheduleTaskWeeksSetView::~QZScheduleTaskWeeksSetView() = default;

// Can be called again: each day is set afresh from the list. Duplicates change nothing, and
// numbers outside 0 to 6 match no button. With repeat off and weeks {1, 3}, Monday and Wednesday
// are switched on, then all seven are dimmed and disabled, and selectedWeeks() still gives {1, 3}.
void QZScheduleTaskWeeksSetView::initCustomWithRepeatEnable_weesks(
    bool repeat, const QList<qint32> &weeks)
{
    bIsRepeatEnable = repeat;
    m_lang->bind(QStringLiteral("repeat"), QStringLiteral("Repeat"),
        [this](const QString &text) { mCbtnRepeat->setTitle(text); });
    mCbtnRepeat->setTitleColor(Qt::white);
    mCbtnRepeat->setImage(QZImage::named(QStringLiteral("check-normal")));
    mCbtnRepeat->setHoverImage(QZImage::named(QStringLiteral("check-hover")));
    mCbtnRepeat->setDownImage(QZImage::named(QStringLiteral("check-down")));
    mCbtnRepeat->setCheckedImage(QZImage::named(QStringLiteral("check-down")));
    mCbtnRepeat->setState(repeat ? 1 : 0);

    mWeekCbtnArray = { mCbtnSunday, mCbtnMonday, mCbtnTuesday, mCbtnWednesday, mCbtnThursday,
        mCbtnFriday, mCbtnSaturday };
    for (int i = 0; i < mWeekCbtnArray.size(); ++i) {
        QZScheduleTaskCheckButton *day = mWeekCbtnArray[i];
        m_lang->bind(QStringLiteral("day%1").arg(i), QString::fromLatin1(kDayTextIds[i]),
            [day](const QString &text) { day->setTitle(text); });
        day->setCheckedImage(listSelected());
        day->setTitleColor(Qt::white);
        day->setTitleHoverColor(QZDarkStyle::accent());
        // Off first, so that a day left on by an earlier fill is cleared when the new list lacks
        // it.
        setDayCbtn_Selected(day, false);
        if (weeks.contains(i))
            setDayCbtn_Selected(day, true);
    }
    // Has to follow the loop: it walks mWeekCbtnArray and chooses each day's disabled image from
    // the state set there.
    setWeekRepeatEnable(repeat);
    // the popover opens at the size the view asks for
    adjustSize();
}

// Setting the block does not call it. To hear the state the picker is filled with, it has to be
// set before the fill; an empty function ends the reports.
void QZScheduleTaskWeeksSetView::setDailyRepeatCheckStateWithBlock(std::function<void(bool)> block)
{
    _repeatCheckBlock = std::move(block);
}

void QZScheduleTaskWeeksSetView::actionForChangeWeekRepeatStatus(QZCheckHoverButton *sender)
{
    const bool on = sender->state() == 0;
    // The box changes before the block is called, so a block that asks repeatEnable() gets the new
    // state.
    sender->setState(on ? 1 : 0);
    bIsRepeatEnable = on;
    setWeekRepeatEnable(on);
}

void QZScheduleTaskWeeksSetView::actionForChangeWeekDayState(QZCheckHoverButton *sender)
{
    // A null sender or a button outside the seven days, such as the repeat box, is ignored here.
    auto *day = dynamic_cast<QZScheduleTaskCheckButton *>(sender);
    if (!day || !mWeekCbtnArray.contains(day))
        return;
    setDayCbtn_Selected(day, day->state() == 0);
}

// The state and the looks change together here. Switching a day off only hides its image and
// leaves it set, which keeps the button's room. Neither the block nor the repeat state is touched.
void QZScheduleTaskWeeksSetView::setDayCbtn_Selected(
    QZScheduleTaskCheckButton *button, bool selected)
{
    button->setState(selected ? 1 : 0);
    if (selected) {
        button->setTitleColor(QZDarkStyle::accent());
        button->setCheckedImage(listSelected());
        button->setImage(listSelected());
        button->setImageShown(true);
    } else {
        button->setTitleColor(Qt::white);
        button->setImageShown(false);
    }
}

// The block runs before the days change. Day states are only read, so switching the repeat off and
// on again brings back the same selection.
void QZScheduleTaskWeeksSetView::setWeekRepeatEnable(bool enable)
{
    if (_repeatCheckBlock)
        _repeatCheckBlock(enable);
    for (QZScheduleTaskCheckButton *day : mWeekCbtnArray) {
        QZScheduleTaskAlpha::setAlpha(day, enable ? 1.0 : kDimmed);
        // A day that is on keeps its mark while disabled; one that is off gets an empty image, so
        // the hidden mark does not come back as its disabled look.
        day->setDisabledImage(day->state() ? listSelected() : QPixmap());
        day->setEnabled(enable);
        if (enable && day->state())
            day->setImage(listSelected());
    }
}

// Reads the check box itself, so a direct call of setWeekRepeatEnable, which leaves the box alone,
// does not change the answer.
bool QZScheduleTaskWeeksSetView::repeatEnable() const
{
    return mCbtnRepeat->state() != 0;
}

// Days that are on count even while the repeat is off, so a caller needs repeatEnable() as well.
// Monday and Friday on give {1, 5}.
QList<qint32> QZScheduleTaskWeeksSetView::selectedWeeks() const
{
    QList<qint32> weeks;
    for (int i = 0; i < mWeekCbtnArray.size(); ++i)
        if (mWeekCbtnArray[i]->state())
            weeks.append(i);
    return weeks;
}
