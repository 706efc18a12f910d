#pragma once

#include <QWidget>

class QZCheckHoverButton;
class QZColorView;
class QZLangBinding;
class QZScheduleTaskCheckButton;
class QZTextField;

// The loop-recording settings of the task editor's popover: whether each start records several
// times in a row, and whether that ends by hand or after a number of recordings (1 to 100). The
// editor fills it from its task and reads it back when the popover closes; the view stores
// nothing. Main thread.
class QZScheduleTaskRepeatSetView : public QWidget
{
public:
    static constexpr int kLoopCountMin = 1;
    static constexpr int kLoopCountMax = 100;

    // A new view; nullptr without a desktop application.
    static QZScheduleTaskRepeatSetView *LoadFromNib();

    QZScheduleTaskRepeatSetView();
    ~QZScheduleTaskRepeatSetView() override;

    // stopType: 0 by hand, 1 after the count.
    void initCustomWithRepeatEnable_stopType_repeatLoopCount(
        bool repeat, qint64 stopType, qint32 repeatLoopCount);

    void actionForChangeCycleRecordingState(QZCheckHoverButton *sender);
    void actionForChangeStopType(QZCheckHoverButton *sender);
    void setStopByManualEnable(bool enable);
    void setStopByLoopCountEnable(bool enable);
    // Every edit of the count field: its leading integer kept within 1 to 100.
    void controlTextDidChange();

    bool repeatEnable() const { return bIsRepeatEnable; }
    // 0 while the stop-by-hand radio is on, else 1.
    qint64 stopType() const;
    // The count field's leading integer, whichever way of stopping is chosen.
    qint32 repeatLoopCount() const;

    // The leading decimal integer of a text (0 without one; saturates at the 32-bit limits).
    static qint32 leadingInteger(const QString &text);

    QZScheduleTaskCheckButton *cycleRecordingCheckButton() const { return mCbtnCycleRecording; }
    QZScheduleTaskCheckButton *stopByManualRadio() const { return mCbtnStopByManual; }
    QZScheduleTaskCheckButton *frequencyRadio() const { return mCbtnFrequency; }
    QZColorView *frequencyNumView() const { return mFrequencyNumView; }
    QZTextField *frequencyNumberField() const { return mTextFrequencyNumber; }

private:
    QZScheduleTaskCheckButton *mCbtnCycleRecording;
    QZScheduleTaskCheckButton *mCbtnStopByManual;
    QZScheduleTaskCheckButton *mCbtnFrequency;
    QZColorView *mFrequencyNumView;
    QZTextField *mTextFrequencyNumber;
    bool bIsRepeatEnable = false;
    QZLangBinding *m_lang;
};
