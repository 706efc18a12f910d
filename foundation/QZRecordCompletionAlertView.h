#pragma once

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QZHoverButton;
class QZLangBinding;
class QZTextView;

// The completion alert's content: after a recording stopped on its own, counts down 30
// seconds and then carries out the completion action (1 quit the application, 2 sleep, 3 shut
// down; RecordCompletionActionType), unless the user cancels; OK carries it out at once.
// The count only runs while its window is the application's modal window, so time spent
// waiting behind another dialog does not count. Carried out, the window closes with code 1 and
// the action follows one second later; cancelled (Cancel, the close button), it closes with 0
// and nothing follows, even for a tick already due. Sleep and shut-down go to systemd-logind
// through AppSettings::SendAppleEventToSystemProcess. Lives on the main thread.
class QZRecordCompletionAlertView : public QWidget
{
public:
    static constexpr int kCountDownSeconds = 30;

    // A new view counting from 30 for the action; nullptr without a desktop application.
    static QZRecordCompletionAlertView *LoadFromNibWithRecordCompletionActionType(qint64 action);

    explicit QZRecordCompletionAlertView(QWidget *parent = nullptr);
    ~QZRecordCompletionAlertView() override;

    qint64 action() const { return m_action; }
    void setAction(qint64 action) { m_action = action; }

    // Points its window's close button at actionForCancelExceute.
    void initWindowCloseButton();
    // The OK title and the message for the action, with the seconds left.
    void initContent();
    void updateAlertWithRecordCompletionActionType();
    QString getMessageWithRecordCompletionActionType() const;
    // The text with "Stillcast" shown as the application's name and "[#seconds#]" as the
    // seconds in a 25-point white font.
    void updateMessageText_withCurrentSeconds(const QString &text, int seconds);

    // One tick of the countdown.
    void updateCountDownOnMainThread();
    void actionForExecuteCompletionAction();
    void actionForCancelExceute();
    void closeWindowWithModeCode(int code);

    int countDown() const { return mCountDown; }
    bool isCancel() const { return bIsCancel; }
    bool isCounting() const { return mCountDownTimer.isActive(); }
    QZTextView *messageTextView() const { return mMessageTextView; }
    QZHoverButton *okButton() const { return mBtnOK; }
    QZHoverButton *cancelButton() const { return mBtnCancel; }

    // What quitting the application means; the application shell installs its own (the
    // default quits the event loop). Tests also shorten the tick and the delay before the
    // action, which are 1 s each.
    static void setTerminateApplicationHandler(std::function<void()> handler);
    static void setTimingForTesting(
        std::chrono::milliseconds tick, std::chrono::milliseconds actionDelay);

    // Carries out an action now: 1 quits, 2 sleeps, 3 shuts down, others do nothing.
    static void performCompletionAction(qint64 action);

protected:
    bool event(QEvent *event) override;

private:
    // Grows the view to what its message and titles need; never below the alert's own size.
    void fitToContent();

    QZTextView *mMessageTextView;
    QZHoverButton *mBtnOK;
    QZHoverButton *mBtnCancel;
    QZLangBinding *m_texts;
    int mCountDown = kCountDownSeconds;
    bool bIsCancel = false;
    QTimer mCountDownTimer;
    qint64 m_action = 1;
};
