#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QZCheckHoverButton;
class QZHoverButton;
class QZLangBinding;

// The common content of the application's alerts: a notice area (type icon and message), an
// optional check box, and OK and Cancel. OK ends its window's modal run with 1, Cancel with 0;
// both close the window. Laid out at 470 x 150 points at least, larger where its texts need;
// the buttons sit at the bottom right, Cancel right-most. Lives on the main thread.
class QZAlertView : public QWidget
{
public:
    using CheckBlock = std::function<void(bool checked)>;

    // The widest a message is laid out on one line; a longer one takes two lines of this width.
    static constexpr int kMessageMaxWidth = 370;
    // The height of the button row below a custom message view.
    static constexpr int kButtonRowHeight = 56;

    // A new view; nullptr without a desktop application.
    static QZAlertView *LoadFromNib();
    // The dark, bordered look of an alert's Cancel button.
    static void styleCancelButton(QZHoverButton *button);

    explicit QZAlertView(QWidget *parent = nullptr);

    // 0 notice area shown, 1 check-message area shown, 2 neither; any other value changes
    // nothing.
    void setMessageType(qint64 type);
    void setNoticeTypeIcon(const QPixmap &icon);
    // Fits the message on one line, or wraps it at 370 points on as many lines as it needs,
    // beside the type icon and centred on it.
    void setNoticeMessage(const QString &message);
    QString noticeMessage() const;

    void setNeedCheckButton(bool need);
    bool isNeedCheckButton() const;
    void setCheckButtonTitle(const QString &title);
    QString checkButtonTitle() const;
    void setCheckButtonState(bool checked);
    bool checkButtonState() const;
    void setCheckBlock(CheckBlock block) { m_checkBlock = std::move(block); }

    // A non-empty title replaces the OK title; an empty one hides OK.
    void setOKButtonTitle(const QString &title);
    QString OKButtonTitle() const;
    // A non-empty title replaces the Cancel title; an empty one hides Cancel and moves OK into
    // its place.
    void setCancelButtonTitle(const QString &title);
    QString cancelButtonTitle() const;

    // The check box's action: flips its state and tells the check block.
    void actionForCheckStateDidChange();
    void actionForOK();
    void actionForCancel();

    // Shows a caller's view instead of a text message, above the button row.
    void addCustomnAlertMessageView(QWidget *view);

    QZHoverButton *okButton() const { return mBtnOK; }
    QZHoverButton *cancelButton() const { return mBtnCancel; }
    QZCheckHoverButton *checkButton() const { return mCBtn; }
    QWidget *noticeMessageView() const { return mNoticeMessageView; }
    QWidget *checkMessageView() const { return mCheckMessageView; }
    QLabel *noticeTypeIcon() const { return mNoticeTypeIcon; }
    QLabel *noticeTypeMessageLabel() const { return mNoticeTypeMessageLabel; }
    // Texts that follow the interface language (the factories bind the message here).
    QZLangBinding *texts() const { return m_texts; }

protected:
    bool event(QEvent *event) override;

private:
    void customUI();
    void buildLayout();
    // Grows the view to what its texts need; never below the alert's own size.
    void fitToContent();
    // The same from the layout's last measure (once it has been laid out anew).
    void fitToLayout();
    void endWithCode(int code);

    QZHoverButton *mBtnOK;
    QZHoverButton *mBtnCancel;
    QZCheckHoverButton *mCBtn;
    QWidget *mNoticeMessageView;
    QLabel *mNoticeTypeIcon;
    QLabel *mNoticeTypeMessageLabel;
    QWidget *mCheckMessageView;
    QZLangBinding *m_texts;
    CheckBlock m_checkBlock;
    QGridLayout *m_messageArea = nullptr;
    QString m_noticeMessage; // as given; the label's text may carry break points added to it
};
