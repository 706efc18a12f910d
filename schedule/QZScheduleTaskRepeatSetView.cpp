/*
 * Builds the loop-recording form from a check box, two radio buttons and a count field, and keeps
 * their look and enabled state in step. The widgets hold the settings: stopType and
 * repeatLoopCount read the radio and the field's text directly, and only the check box is
 * mirrored, in bIsRepeatEnable. initCustomWithRepeatEnable_stopType_repeatLoopCount loads a task's
 * values and has to run before they are read back. After that, clicks and edits reach the handlers
 * through the connections made in the constructor.
 */
#include "schedule/QZScheduleTaskRepeatSetView.h"

#include "libs/QZCustomUI/QZColorView.h"
#include "libs/QZCustomUI/QZDarkStyle.h"
#include "libs/QZCustomUI/QZImage.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "schedule/QZScheduleTaskAlpha.h"
#include "schedule/QZScheduleTaskCheckButton.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Opacity of a control that cannot be used at the moment; usable ones are set back to 1.0.
constexpr double kDimmed = 0.3;
const QColor kBoxColor(50, 51, 52);

// The image argument is a name prefix: "radio" loads radio-normal, radio-hover and radio-down. The
// checked look shares the pressed picture.
void styleButton(QZScheduleTaskCheckButton *button, const QString &image)
{
    button->setImage(QZImage::named(image + QStringLiteral("-normal")));
    button->setHoverImage(QZImage::named(image + QStringLiteral("-hover")));
    button->setDownImage(QZImage::named(image + QStringLiteral("-down")));
    button->setCheckedImage(QZImage::named(image + QStringLiteral("-down")));
    button->setTitleColor(Qt::white);
    button->setTitleHoverColor(QZDarkStyle::accent());
}

// The number shown for a count: out-of-range values are brought back to the nearest limit.
qint32 keptInRange(qint32 value)
{
    if (value > QZScheduleTaskRepeatSetView::kLoopCountMax)
        value = QZScheduleTaskRepeatSetView::kLoopCountMax;
    // 250 becomes 100, while 0 and -7 both become 1. The test is against 0 rather than
    // kLoopCountMin, so it matches the lower limit only while that limit is 1.
    if (value <= 0)
        value = QZScheduleTaskRepeatSetView::kLoopCountMin;
    return value;
}

} // namespace

QZScheduleTaskRepeatSetView *QZScheduleTaskRepeatSetView::LoadFromNib()
{
    // Qt widgets cannot be created without a QApplication; the cast also fails for a plain
    // QCoreApplication. The view comes back without a parent, so the caller has to give it one or
    // delete it.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZScheduleTaskRepeatSetView;
}

QZScheduleTaskRepeatSetView::QZScheduleTaskRepeatSetView()
    : mCbtnCycleRecording(new QZScheduleTaskCheckButton(this))
    , mCbtnStopByManual(new QZScheduleTaskCheckButton(this))
    , mCbtnFrequency(new QZScheduleTaskCheckButton(this))
    , mFrequencyNumView(new QZColorView(this))
    , mTextFrequencyNumber(new QZTextField(mFrequencyNumView))
    , m_lang(new QZLangBinding(this))
{
    m_lang->bind(QStringLiteral("cycle"), QStringLiteral("TaskRepeatRec"),
        [this](const QString &text) { mCbtnCycleRecording->setTitle(text); });
    m_lang->bind(QStringLiteral("manual"), QStringLiteral("TaskStopManually"),
        [this](const QString &text) { mCbtnStopByManual->setTitle(text); });
    m_lang->bind(QStringLiteral("times"), QStringLiteral("TaskRepeatTimes"),
        [this](const QString &text) { mCbtnFrequency->setTitle(text); });
    styleButton(mCbtnCycleRecording, QStringLiteral("check"));
    styleButton(mCbtnStopByManual, QStringLiteral("radio"));
    styleButton(mCbtnFrequency, QStringLiteral("radio"));
    mCbtnCycleRecording->setState(1);
    mCbtnStopByManual->setState(1);
    mCbtnFrequency->setState(0);

    mFrequencyNumView->setRadius(4);
    mFrequencyNumView->setBackgroundColor(kBoxColor);
    // room for the largest count with a digit to spare, in the field's own font
    const QFontMetrics metrics(mTextFrequencyNumber->font());
    // With a maximum of 100 the width is measured on "1000", plus 8 pixels of slack.
    mTextFrequencyNumber->setFixedWidth(
        metrics.horizontalAdvance(QString::number(kLoopCountMax) + QStringLiteral("0")) + 8);
    mTextFrequencyNumber->setAlignment(Qt::AlignCenter);
    auto *boxLayout = new QHBoxLayout(mFrequencyNumView);
    boxLayout->setContentsMargins(6, 2, 6, 2);
    boxLayout->addWidget(mTextFrequencyNumber);
    mFrequencyNumView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // the radios sit under the check box's title
    const int indent = mCbtnCycleRecording->sizeHint().width()
        - mCbtnCycleRecording->fontMetrics().horizontalAdvance(mCbtnCycleRecording->text());
    auto *countRow = new QHBoxLayout;
    countRow->setSpacing(10);
    countRow->addWidget(mCbtnFrequency);
    countRow->addWidget(mFrequencyNumView);
    countRow->addStretch(1);
    auto *radios = new QVBoxLayout;
    radios->setSpacing(10);
    radios->addWidget(mCbtnStopByManual);
    radios->addLayout(countRow);
    auto *indented = new QHBoxLayout;
    // The indent is the check box's width without its title text; the lower bound keeps the
    // spacing from going negative if the text measures wider than the size hint.
    indented->addSpacing(std::max(0, indent));
    indented->addLayout(radios);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);
    column->addWidget(mCbtnCycleRecording);
    column->addLayout(indented);

    connect(mCbtnCycleRecording, &QAbstractButton::clicked, this,
        [this] { actionForChangeCycleRecordingState(mCbtnCycleRecording); });
    connect(mCbtnStopByManual, &QAbstractButton::clicked, this,
        [this] { actionForChangeStopType(mCbtnStopByManual); });
    connect(mCbtnFrequency, &QAbstractButton::clicked, this,
        [this] { actionForChangeStopType(mCbtnFrequency); });
    // textEdited fires for the user's typing but not for setText, so controlTextDidChange can
    // rewrite the text without calling itself again.
    connect(mTextFrequencyNumber, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // Return only ends the edit; the text shown is already the value
    connect(mTextFrequencyNumber, &QLineEdit::returnPressed, this,
        [this] { mTextFrequencyNumber->clearFocus(); });
}

QZScheduleTaskRepeatSetView::~QZScheduleTaskRepeatSetView() = default;

// The order of the calls matters. The stop type is set first because setStopByManualEnable and
// setStopByLoopCountEnable read the radio states to pick their pictures. They also correct the
// count field: with repeat off and stopType 1, actionForChangeStopType enables the field and
// setStopByLoopCountEnable(false) then disables and dims it again.
void QZScheduleTaskRepeatSetView::initCustomWithRepeatEnable_stopType_repeatLoopCount(
    bool repeat, qint64 stopType, qint32 repeatLoopCount)
{
    mTextFrequencyNumber->setTextColor(Qt::white);
    // Filling the view again keeps the formatter it already has.
    if (!mTextFrequencyNumber->formatter())
        mTextFrequencyNumber->setFormatter(new QZNumberFormatter(mTextFrequencyNumber));
    mTextFrequencyNumber->setAttribute(Qt::WA_InputMethodEnabled, false);

    bIsRepeatEnable = repeat;
    // a task from elsewhere may carry a count outside the range; it is shown as the field
    // would keep it, so that closing the popover untouched gives back a count it accepts
    mTextFrequencyNumber->setText(QString::number(keptInRange(repeatLoopCount)));
    // Any stopType other than 1 selects stopping by hand.
    actionForChangeStopType(stopType == 1 ? mCbtnFrequency : mCbtnStopByManual);
    mCbtnCycleRecording->setState(repeat ? 1 : 0);
    setStopByManualEnable(repeat);
    setStopByLoopCountEnable(repeat);
    // the popover opens at the size the view asks for
    adjustSize();
}

void QZScheduleTaskRepeatSetView::actionForChangeCycleRecordingState(QZCheckHoverButton *sender)
{
    // The state read here is the one before the click, so 0 means the box is being turned on. The
    // radios keep their choice while repeat is off and show it again when it returns.
    const bool on = sender->state() == 0;
    sender->setState(on ? 1 : 0);
    bIsRepeatEnable = on;
    setStopByManualEnable(on);
    setStopByLoopCountEnable(on);
}

// Keeps exactly one radio on: clicking the one already chosen leaves it on, and any sender but the
// by-hand radio counts as the count radio. bIsRepeatEnable is not consulted, so when repeat is off
// the field must be disabled afterwards, as the initial fill does.
void QZScheduleTaskRepeatSetView::actionForChangeStopType(QZCheckHoverButton *sender)
{
    const bool manual = sender == mCbtnStopByManual;
    mCbtnStopByManual->setState(manual ? 1 : 0);
    mCbtnFrequency->setState(manual ? 0 : 1);
    mTextFrequencyNumber->setEnabled(!manual);
    QZScheduleTaskAlpha::setAlpha(mTextFrequencyNumber, manual ? kDimmed : 1.0);
    QZScheduleTaskAlpha::setAlpha(mFrequencyNumView, manual ? kDimmed : 1.0);
}

void QZScheduleTaskRepeatSetView::setStopByManualEnable(bool enable)
{
    QZScheduleTaskAlpha::setAlpha(mCbtnStopByManual, enable ? 1.0 : kDimmed);
    // The disabled picture follows the current state, so a greyed-out radio still shows which way
    // was chosen.
    mCbtnStopByManual->setDisabledImage(
        QZImage::named(mCbtnStopByManual->state() ? QStringLiteral("radio-down")
                                                  : QStringLiteral("radio-normal")));
    mCbtnStopByManual->setEnabled(enable);
    // enabled and on it shows the filled radio through its checked image; its own image stays
    // the empty one, or it would still look chosen once the other way is picked
    if (enable && mCbtnStopByManual->state())
        mCbtnStopByManual->setCheckedImage(QZImage::named(QStringLiteral("radio-down")));
}

void QZScheduleTaskRepeatSetView::setStopByLoopCountEnable(bool enable)
{
    if (enable) {
        QZScheduleTaskAlpha::setAlpha(mCbtnFrequency, 1.0);
    } else {
        mCbtnFrequency->setDisabledImage(
            QZImage::named(mCbtnFrequency->state() ? QStringLiteral("radio-down")
                                                   : QStringLiteral("radio-normal")));
        QZScheduleTaskAlpha::setAlpha(mCbtnFrequency, kDimmed);
    }
    mCbtnFrequency->setEnabled(enable);
    // The field needs both conditions: with repeat on but stopping by hand chosen, the count radio
    // can be clicked while the field stays disabled and dimmed.
    const bool countOn = enable && mCbtnFrequency->state();
    mTextFrequencyNumber->setEnabled(countOn);
    QZScheduleTaskAlpha::setAlpha(mTextFrequencyNumber, countOn ? 1.0 : kDimmed);
    QZScheduleTaskAlpha::setAlpha(mFrequencyNumView, countOn ? 1.0 : kDimmed);
    if (countOn)
        mCbtnFrequency->setCheckedImage(QZImage::named(QStringLiteral("radio-down")));
}

// Runs on each keystroke, so the field never keeps an unfinished value: "1000" turns into 100, and
// an emptied field reads as 0 and shows 1.
void QZScheduleTaskRepeatSetView::controlTextDidChange()
{
    mTextFrequencyNumber->setText(
        QString::number(keptInRange(leadingInteger(mTextFrequencyNumber->text()))));
}

qint64 QZScheduleTaskRepeatSetView::stopType() const
{
    // One radio is enough to look at, since actionForChangeStopType always sets the two to
    // opposite states.
    return mCbtnStopByManual->state() ? 0 : 1;
}

qint32 QZScheduleTaskRepeatSetView::repeatLoopCount() const
{
    return leadingInteger(mTextFrequencyNumber->text());
}

// Accepts surrounding spaces, one optional sign and then digits up to the first other character: "
// 42x7" gives 42, while "-" and "abc" give 0.
qint32 QZScheduleTaskRepeatSetView::leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    const int digitsFrom = end;
    // Compares with '0' to '9' directly, so digits of other scripts end the number.
    while (end < trimmed.size() && trimmed[end] >= u'0' && trimmed[end] <= u'9')
        ++end;
    if (end == digitsFrom)
        return 0;
    const bool negative = trimmed[0] == u'-';
    qint64 value = 0;
    for (int i = digitsFrom; i < end; ++i) {
        value = value * 10 + (trimmed[i].unicode() - u'0');
        // Checking after every digit keeps the 64-bit value from overflowing, however long the
        // text is. "2147483648" returns the 32-bit maximum; with a minus sign it returns the
        // minimum, which is its exact value.
        if (value > std::numeric_limits<qint32>::max())
            return negative ? std::numeric_limits<qint32>::min()
                            : std::numeric_limits<qint32>::max();
    }
    return qint32(negative ? -value : value);
}
