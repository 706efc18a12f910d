#pragma once

#include <QSizeF>
#include <QString>
#include <QWidget>

class QLabel;
class QZHoverButton;
class QZHoverButton2;
class QZLangBinding;
class QZRecordSizeInputTextField;
struct Notification;

// Keys of "notification.customInputSizeValueDidChange" (user info, decimal text).
inline const QString kNotificationCustomInputSizeValueDidChange
    = QStringLiteral("notification.customInputSizeValueDidChange");
inline const QString kCustomInputSizeInfoWidthKey = QStringLiteral("width");
inline const QString kCustomInputSizeInfoHeightKey = QStringLiteral("height");

// The custom-size dialog's content: the width and height of a recording area in two size
// fields, optionally linked by the area's aspect ratio. OK posts
// "notification.customInputSizeValueDidChange" (object none, user info {"width", "height"} as
// decimal text) and stops the modal run with 1; Cancel posts nothing and stops it with 0.
// Both tear the size fields down (clear), after which the view is not used again. The link has
// no effect while either side of the filled size is 0. Lives on the main thread.
class QZCustomInputCropView : public QWidget
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 170;

    static QZCustomInputCropView *loadFromNib();

    explicit QZCustomInputCropView(QWidget *parent = nullptr);
    ~QZCustomInputCropView() override;

    // Titles are the sizes truncated to whole numbers; the ratio is width / height.
    void initWithFrameSize(const QSizeF &size);

    void actionForSizeLinkEnable();
    void actionForOK();
    void actionForCancel();
    // Takes the size fields off the view and drops them.
    void clear();

    // The linked recomputation, on "notification.inputSize.valueDidChange".
    void inputSizeValueDidChange(const Notification &notification);

    bool isSizeLinkEnable() const { return bSizeLinkEnable; }
    double sizeScale() const { return mSizeScale; }

    QZHoverButton *widthButton() const { return mBtnCropSizeWidth; }
    QZHoverButton *heightButton() const { return mBtnCropSizeHeight; }
    QZHoverButton2 *linkButton() const { return mBtnCropSizeLink; }
    QZHoverButton *okButton() const { return mBtnOK; }
    QZHoverButton *cancelButton() const { return mBtnCancel; }
    QLabel *headingLabel() const { return mLabelCustomSize; }
    // The size fields of the two buttons; none after clear.
    QZRecordSizeInputTextField *widthField() const;
    QZRecordSizeInputTextField *heightField() const;

private:
    void updateLinkButtonLook();

    // children of the view; the size buttons are dropped by clear
    QZHoverButton *mBtnCropSizeWidth = nullptr;
    QZHoverButton *mBtnCropSizeHeight = nullptr;
    QZHoverButton2 *mBtnCropSizeLink = nullptr;
    QZHoverButton *mBtnOK = nullptr;
    QZHoverButton *mBtnCancel = nullptr;
    QLabel *mLabelCustomSize = nullptr;
    QZLangBinding *m_texts;
    bool bSizeLinkEnable = false;
    double mSizeScale = 1.0;
};
