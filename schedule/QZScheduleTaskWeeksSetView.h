#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QZCheckHoverButton;
class QZLangBinding;
class QZScheduleTaskCheckButton;

// The weekday picker of the task editor's popover: a "Repeat" check box over seven day buttons,
// Sunday first, so that a button's index is its weekday number (0 Sunday to 6 Saturday). The
// editor fills it from its task and reads it back when the popover closes; the picker stores
// nothing. While the repeat is off the days are dimmed and keep their states. Main thread.
class QZScheduleTaskWeeksSetView : public QWidget
{
public:
    // A new picker; nullptr without a desktop application.
    static QZScheduleTaskWeeksSetView *LoadFromNib();

    QZScheduleTaskWeeksSetView();
    ~QZScheduleTaskWeeksSetView() override;

    void initCustomWithRepeatEnable_weesks(bool repeat, const QList<qint32> &weeks);
    // Told the repeat's state each time it is set, also while the picker is filled.
    void setDailyRepeatCheckStateWithBlock(std::function<void(bool)> block);

    void actionForChangeWeekRepeatStatus(QZCheckHoverButton *sender);
    void actionForChangeWeekDayState(QZCheckHoverButton *sender);
    void setDayCbtn_Selected(QZScheduleTaskCheckButton *button, bool selected);
    void setWeekRepeatEnable(bool enable);

    // The check box's state.
    bool repeatEnable() const;
    // The weekdays whose buttons are on, ascending.
    QList<qint32> selectedWeeks() const;

    QZScheduleTaskCheckButton *repeatCheckButton() const { return mCbtnRepeat; }
    // The day button of a weekday (0 Sunday to 6 Saturday).
    QZScheduleTaskCheckButton *dayButton(int weekday) const
    {
        return mWeekCbtnArray.value(weekday);
    }

private:
    QZScheduleTaskCheckButton *mCbtnRepeat;
    QZScheduleTaskCheckButton *mCbtnSunday;
    QZScheduleTaskCheckButton *mCbtnMonday;
    QZScheduleTaskCheckButton *mCbtnTuesday;
    QZScheduleTaskCheckButton *mCbtnWednesday;
    QZScheduleTaskCheckButton *mCbtnThursday;
    QZScheduleTaskCheckButton *mCbtnFriday;
    QZScheduleTaskCheckButton *mCbtnSaturday;
    std::function<void(bool)> _repeatCheckBlock;
    QList<QZScheduleTaskCheckButton *> mWeekCbtnArray;
    bool bIsRepeatEnable = false;
    QZLangBinding *m_lang;
};
