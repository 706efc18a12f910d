#pragma once

#include "libs/QZScreenshotService/QZScreenshotService.h"
#include "schedule/QZScheduleTask.h"
#include "schedule/QZScheduleTaskRepeatSetView.h"
#include "schedule/QZScheduleTaskWeeksSetView.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QDateTimeEdit;
class QLabel;
class QZCheckHoverButton;
class QZColorView;
class QZHoverButton;
class QZHoverButton2;
class QZMenu;
class QZMenuItem;
class QZScheduleTaskDurationPickerView;
class QZScheduleTaskManager;
class QZSubWindow;
class QZTextField;
class ScreenInfo;

// The editor face of the schedule window: the form that makes a new scheduled task or changes
// one, over a working task of its own that reaches the manager only on OK. Its four choice
// buttons pop menus of what can be recorded now (displays, cameras); the custom area is chosen
// on screen through the region-selection service, with the schedule window's modal run stopped
// meanwhile and brought back afterwards. Main thread.
class QZScheduleTaskCreateView : public QWidget, public QZScreenshotServiceDelegate
{
public:
    // The modal code with which the schedule window's run is stopped for a region selection;
    // its owner runs the window again once restoreModalWindow says so.
    static constexpr int kModalCodeRegionSelection = 0x5e1;

    QZScheduleTaskCreateView(QZScheduleTaskManager *manager, QWidget *parent = nullptr);
    ~QZScheduleTaskCreateView() override;

    // Told when the editor is left: saved (the task now in the manager's list) or cancelled
    // (nullptr).
    void setFinishHandler(std::function<void(const std::shared_ptr<QZScheduleTask> &)> handler)
    {
        m_finished = std::move(handler);
    }

    // Told when a region selection that stopped the window's modal run has ended.
    void setRegionSelectionEndedHandler(std::function<void()> handler)
    {
        m_regionSelectionEnded = std::move(handler);
    }

    void initCustomScheduleTaskCreateView();
    // A fresh working task, loaded with the defaults and then with the task when one is given.
    void enterWithNeedEditTask(const std::shared_ptr<QZScheduleTask> &task);
    void updateCreateTaskStatusWithNeedEditTask(const std::shared_ptr<QZScheduleTask> &task);
    void setDatePickerFormatWithDailyRepeatState(bool daily);
    // The earliest time the picker may show, kept for its format changes, and its value.
    void setPickerMinimumAndValue(
        QDateTimeEdit *picker, const QDateTime &minimum, const QDateTime &value);
    void applyPickerRange(QDateTimeEdit *picker, const QDateTime &value);
    void setStopTypeDurationEnable(bool durationMode);
    void actionForStopRecordTypeDidChange(QZCheckHoverButton *sender);
    void actionForShowReapetPop();
    void actionForShowWeeksPop();
    // The popover that holds this document view is closing.
    bool popoverShouldClose(QWidget *documentView);
    void completeTheNewTaskData();
    // true when the task was saved.
    bool actionForCreateTask();
    void actionForCancelCreateTask();

    // The choice buttons and their menus.
    void actionForShowRecordAreaMenu();
    void actionForShowAudioInputMenu();
    void actionForShowCamerasMenu();
    void actionForShowCompleteActionMenu();
    std::shared_ptr<QZMenu> RecordAreaMenu();
    std::shared_ptr<QZMenu> AudioInputTypeMenu();
    std::shared_ptr<QZMenu> AvaliableCamerasMenu();
    std::shared_ptr<QZMenu> CompleteActionMenu();
    void menuItemActionForChangeRecordArea(QZMenuItem *item);
    void menuItemActionForChangeRecordAreaToFullScreen(QZMenuItem *item);
    void menuItemActionForChangeAudioInput(QZMenuItem *item);
    void menuItemActionForChangeCameraDevice(QZMenuItem *item);
    void menuItemActionForChangeCompleteAction(QZMenuItem *item);
    void changeRecordAreaToNone();
    void changeRecordAreaToFullScreen(const std::shared_ptr<ScreenInfo> &info);
    void changeRecordAreaToCustomArea_screenInfo(
        const ScreenRect &rect, const std::shared_ptr<ScreenInfo> &info);
    void ScreenshotService_didChangeSelectedRegion_onScreen(ScreenshotServiceManager *service,
        const ScreenRect &region, const X11ScreenPtr &screen) override;
    void ScreenshotServiceDidCancelSelectedRegion(ScreenshotServiceManager *service) override;
    void restoreModalWindow();

    // What the form refuses on OK: the text id of the alert's reason, or empty when the task
    // may be saved. A task must record something, and a stop time must lie after the start.
    static QString invalidTaskReason(const QZScheduleTask &task);
    // "Task 01" .. "Task 09", then "Task 10" and up.
    static QString autoTaskName(qint64 number);
    // The area button's title of a custom area.
    static QString customAreaTitle(const ScreenRect &rect, const QString &screenName, int screens);
    static QString completedActionTitle(qint64 action);

    std::shared_ptr<QZScheduleTask> workingTask() const { return mTmpScheduleTask; }
    // The menu popped last, while it is up; the invalid-task alert while it runs.
    std::shared_ptr<QZMenu> shownMenu() const { return m_menu; }
    QZSubWindow *invalidAlert() const { return m_alert; }
    bool isSelectingRegion() const { return m_selectingRegion; }

    QDateTimeEdit *startTimePicker() const { return mStartTimePicker; }
    QDateTimeEdit *stopTimePicker() const { return mStopTimePicker; }
    QZScheduleTaskDurationPickerView *durationPicker() const { return mDurationPicker; }
    QZCheckHoverButton *durationRadio() const { return mCbtnDuration; }
    QZCheckHoverButton *stopTimeRadio() const { return mCbtnStopTime; }
    QZHoverButton2 *weeksButton() const { return mBtnWeeksShowPop; }
    QZHoverButton2 *repeatButton() const { return mBtnReapetPop; }
    QZHoverButton *recordAreaButton() const { return mBtnRecordAreaPop; }
    QZHoverButton *audioInputButton() const { return mBtnAudioInputPop; }
    QZHoverButton *cameraButton() const { return mBtnCameraPop; }
    QZHoverButton *completeButton() const { return mBtnCompletePop; }
    QZTextField *taskNameField() const { return mTextTaskName; }
    QZHoverButton *okButton() const { return mBtnOKCreate; }
    QZHoverButton *cancelButton() const { return mBtnCancelCreate; }
    // The popover's view while it is shown.
    QZScheduleTaskRepeatSetView *repeatSetView() const { return m_repeatView.data(); }
    QZScheduleTaskWeeksSetView *weeksSetView() const { return m_weeksView.data(); }

private:
    void popMenu(std::shared_ptr<QZMenu> menu, QZHoverButton *button);
    void showPopover(QWidget *content, QWidget *button);
    void finish(const std::shared_ptr<QZScheduleTask> &saved);

    QZScheduleTaskManager *m_manager;
    QLabel *mLabelStartTime;
    QZColorView *mColorViewStartTime;
    QDateTimeEdit *mStartTimePicker;
    QZHoverButton2 *mBtnWeeksShowPop;
    QZColorView *mColorViewDuration;
    QZCheckHoverButton *mCbtnDuration;
    QZScheduleTaskDurationPickerView *mDurationPicker = nullptr;
    QZHoverButton2 *mBtnReapetPop;
    QZColorView *mColorViewStopTime;
    QZCheckHoverButton *mCbtnStopTime;
    QDateTimeEdit *mStopTimePicker;
    QDateTime mStartMinimum;
    QDateTime mStopMinimum;
    QLabel *mLabelRecordArea;
    QZHoverButton *mBtnRecordAreaPop;
    QLabel *mLabelAudioInput;
    QZHoverButton *mBtnAudioInputPop;
    QLabel *mLabelCamera;
    QZHoverButton *mBtnCameraPop;
    QLabel *mLabelComplete;
    QZHoverButton *mBtnCompletePop;
    QLabel *mLabelTaskName;
    QZColorView *mColorViewTaskName;
    QZTextField *mTextTaskName;
    QZHoverButton *mBtnOKCreate;
    QZHoverButton *mBtnCancelCreate;
    std::shared_ptr<QZScheduleTask> mTmpScheduleTask;

    std::function<void(const std::shared_ptr<QZScheduleTask> &)> m_finished;
    std::function<void()> m_regionSelectionEnded;
    std::shared_ptr<QZMenu> m_menu;
    QPointer<QZScheduleTaskRepeatSetView> m_repeatView;
    QPointer<QZScheduleTaskWeeksSetView> m_weeksView;
    QZSubWindow *m_alert = nullptr;
    bool m_selectingRegion = false;
    bool m_built = false;
};
