#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QZCheckHoverButton;
class QZColorView;
class QZHoverButton;
class QZMenu;
class QZScheduleTaskDurationPickerView;
class QZSubWindow;
class QZTextField;

// The auto-stop dialog: whether an ordinary recording stops by itself, after a duration or at a
// file size, and what the computer does after such a stop. It reads its five settings when it
// is built and writes all five on OK; Cancel and the window's close button write nothing. One
// dialog at a time. Lives on the main thread.
class QZAutoStopRecordSettingsView : public QWidget
{
public:
    static constexpr int kFileSizeMin = 1;
    static constexpr int kFileSizeMax = 10240;

    // A new content view with the stored values; nullptr without a desktop application.
    static QZAutoStopRecordSettingsView *loadForNib();
    // Opens the dialog over the parent (dimmed) or on the main screen and runs it modally;
    // returns the run's code (1 OK, 0 Cancel) once it has closed. While one is shown, another
    // call only brings it to the front and answers -1.
    static int ShowAutoStopRecordSetWidowWithParentWindow(QWidget *parent);
    // The dialog shown now, and its content; nullptr when none is.
    static QZSubWindow *shownWindow();
    static QZAutoStopRecordSettingsView *shownView();

    QZAutoStopRecordSettingsView();
    ~QZAutoStopRecordSettingsView() override;

    void initWindowButton();
    void changeAutoStopRecordState(bool on);
    void actionForChangeAutoStopState();
    void actionoForSelectAutoStopMethod(QZCheckHoverButton *radio);
    void actionForShowRecordCompletionMenu();
    std::shared_ptr<QZMenu> completionMenu();
    void menuItemActionForChangeStopRecordAction(qint64 action, const QString &title);
    // Every edit of the size field: its leading integer kept within 1 to 10240.
    void controlTextDidChange();
    void actionForOKSet();
    void actionForCancelSet();
    void closeWindowWithCode(int code);

    // The leading decimal integer of a text (0 without one; saturates at the 32-bit limits).
    static int leadingInteger(const QString &text);
    // The menu's text of a completion action; empty outside 0 to 3.
    static QString completionTitle(qint64 action);

    QZCheckHoverButton *checkAutoStop() const { return mCbtnAutoStopRecording; }
    QZCheckHoverButton *radioDuration() const { return mCbtnLabelRecordTime; }
    QZCheckHoverButton *radioFileSize() const { return mCbtnLabelFileSize; }
    QZColorView *durationBox() const { return mDurationPickerBgView; }
    QZScheduleTaskDurationPickerView *durationPicker() const { return mStopTimeDurationPicker; }
    QZColorView *fileSizeBox() const { return mFileSizeColorView; }
    QZTextField *fileSizeField() const { return mFileSizeNumberText; }
    QLabel *completionLabel() const { return mLabelRecordCompletion; }
    QZHoverButton *completionButton() const { return mBtnRecordCompletion; }
    QZHoverButton *btnOK() const { return mBtnOK; }
    QZHoverButton *btnCancel() const { return mBtnCancel; }
    QLabel *fileSizeUnitLabel() const { return mLabelFileSizeFormat; }
    qint64 recordCompletionAction() const { return mRecordCompletionAction; }
    // The completion menu popped last, while it is up.
    std::shared_ptr<QZMenu> shownMenu() const { return m_shownMenu; }

    // The opacity a control is drawn with.
    static qreal alphaOf(const QWidget *widget);

private:
    void loadSettings();

    QZCheckHoverButton *mCbtnAutoStopRecording;
    QZCheckHoverButton *mCbtnLabelRecordTime;
    QZColorView *mDurationPickerBgView;
    QZScheduleTaskDurationPickerView *mStopTimeDurationPicker;
    QZCheckHoverButton *mCbtnLabelFileSize;
    QZColorView *mFileSizeColorView;
    QZTextField *mFileSizeNumberText;
    QLabel *mLabelRecordCompletion;
    QZHoverButton *mBtnRecordCompletion;
    QZHoverButton *mBtnOK;
    QZHoverButton *mBtnCancel;
    QLabel *mLabelFileSizeFormat;
    qint64 mRecordCompletionAction = 0;
    std::shared_ptr<QZMenu> m_shownMenu;
    bool m_closing = false;
};
