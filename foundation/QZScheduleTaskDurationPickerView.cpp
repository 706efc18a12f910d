/*
 * Lets the user type a duration as hours, minutes and seconds in three small fields. Those fields
 * are the only store of the value: duration() adds up their texts and setDuration writes them
 * through formatDuration. An edit runs controlTextDidChange, which caps the parts, keeps the sum
 * between m_minValue and m_maxValue and writes all three fields again.
 */
#include "foundation/QZScheduleTaskDurationPickerView.h"

#include "QZToolsKit/Tools/UserDefaults.h"
#include "libs/QZCustomUI/QZTextField.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <cmath>

namespace {

constexpr int kFieldWidth = 28;
constexpr int kColonWidth = 8;
constexpr int kHeight = 26;
constexpr qint64 kMaxHours = 24;
constexpr qint64 kMaxMinutesOrSeconds = 59;
// The largest duration formatDuration splits exactly: the doubles hold every integer up to it.
constexpr double kLargestShownSeconds = 9007199254740992.0; // 2^53

// Meant for values from 0 up: 7 gives "07", 12 gives "12", and 100 keeps its three digits.
QString twoDigits(qint64 value)
{
    return value > 9 ? QString::number(value) : QStringLiteral("0") + QString::number(value);
}

} // namespace

QZScheduleTaskDurationPickerView *QZScheduleTaskDurationPickerView::LoadFromNib()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return nullptr;
    return new QZScheduleTaskDurationPickerView;
}

QZScheduleTaskDurationPickerView::QZScheduleTaskDurationPickerView(QWidget *parent)
    : QWidget(parent)
    , m_textHour(new QZTextField(this))
    , m_labelHourColon(new QLabel(QStringLiteral(":"), this))
    , m_textMinute(new QZTextField(this))
    , m_labelMinuteColon(new QLabel(QStringLiteral(":"), this))
    , m_textSecond(new QZTextField(this))
{
    // The parts are placed side by side without a layout: their left edges are 0, 28, 36, 64 and
    // 72, and x ends at 100, the width of the view.
    int x = 0;
    for (QWidget *part : std::initializer_list<QWidget *> {
             m_textHour, m_labelHourColon, m_textMinute, m_labelMinuteColon, m_textSecond }) {
        const int width = qobject_cast<QLabel *>(part) ? kColonWidth : kFieldWidth;
        part->setGeometry(x, 0, width, kHeight);
        x += width;
    }
    resize(x, kHeight);
    for (QLabel *colon : { m_labelHourColon, m_labelMinuteColon }) {
        colon->setAlignment(Qt::AlignCenter);
        QPalette palette = colon->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        colon->setPalette(palette);
    }
    for (QZTextField *field : { m_textHour, m_textMinute, m_textSecond }) {
        field->setAlignment(Qt::AlignCenter);
        QFont fieldFont = field->font();
        fieldFont.setPixelSize(13);
        field->setFont(fieldFont);
    }
    setup();
    formatDuration(0);
}

void QZScheduleTaskDurationPickerView::setup()
{
    m_minValue = 0.0;
    // 24 hours of 3600 seconds.
    m_maxValue = 86400.0;
    // A repeated call only restores the limits. Connecting again would run controlTextDidChange
    // twice for each edit.
    if (m_fieldsConnected)
        return;
    m_fieldsConnected = true;
    for (QZTextField *field : { m_textHour, m_textMinute, m_textSecond }) {
        // the user's typing only: the rewrite below must not count as an edit
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    }
}

qint64 QZScheduleTaskDurationPickerView::leadingInteger(const QString &text)
{
    // saturating at the 32-bit limits, as a text field's integer value does
    return UserDefaultValue::textIntValue(text);
}

double QZScheduleTaskDurationPickerView::duration() const
{
    // Each part is at most 2147483647, so even the hours times 3600, about 7.7 million million,
    // fit in 64 bits and convert to a double exactly.
    const qint64 total = leadingInteger(m_textHour->text()) * 3600
        + leadingInteger(m_textMinute->text()) * 60 + leadingInteger(m_textSecond->text());
    return double(total);
}

void QZScheduleTaskDurationPickerView::setDuration(double seconds)
{
    // The limits are not applied here: 90000 shows as 25:00:00 and duration() returns 90000. A
    // later edit of the minutes brings it down to 24:00:00.
    formatDuration(seconds);
}

void QZScheduleTaskDurationPickerView::formatDuration(double seconds)
{
    // a negative or non-finite value has no hours, minutes and seconds to show
    const double shown
        = std::isfinite(seconds) ? std::clamp(seconds, 0.0, kLargestShownSeconds) : 0.0;
    // The casts drop fractions: 3725.9 gives 1 hour with 125.9 left, then 2 minutes with 5.9 left,
    // then 5 seconds. It shows as 01:02:05, and duration() then returns 3725.
    const qint64 hours = qint64(shown / 3600);
    const double rest = shown - double(hours) * 3600;
    const qint64 minutes = qint64(rest / 60);
    const qint64 secs = qint64(rest - double(minutes) * 60);
    m_textHour->setText(twoDigits(hours));
    m_textMinute->setText(twoDigits(minutes));
    m_textSecond->setText(twoDigits(secs));
}

void QZScheduleTaskDurationPickerView::controlTextDidChange()
{
    // A typed 75 in the minutes becomes 59. The sum needs its own limit: 24:30:00 passes the caps,
    // but its 88200 seconds exceed 86400, so it turns into 24:00:00. The fields are rewritten
    // after each edit, and setText moves the cursor to the end of the text.
    const qint64 hours = std::min(leadingInteger(m_textHour->text()), kMaxHours);
    const qint64 minutes = std::min(leadingInteger(m_textMinute->text()), kMaxMinutesOrSeconds);
    const qint64 seconds = std::min(leadingInteger(m_textSecond->text()), kMaxMinutesOrSeconds);
    double total = double(hours * 3600 + minutes * 60 + seconds);
    if (m_minValue > total)
        total = m_minValue;
    else if (total > m_maxValue)
        total = m_maxValue;
    formatDuration(total);
}

void QZScheduleTaskDurationPickerView::setEnable(bool enable)
{
    m_enable = enable;
    // An opacity effect already in place is reused. setGraphicsEffect takes ownership of a new one
    // and deletes the one before it. The fading covers the whole view, colons included, while only
    // the fields are disabled.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(enable ? 1.0 : 0.3);
    for (QZTextField *field : { m_textHour, m_textMinute, m_textSecond })
        field->setEnabled(enable);
}

qreal QZScheduleTaskDurationPickerView::alphaValue() const
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(graphicsEffect());
    // There is no effect before the first setEnable, and the view is then fully opaque.
    return effect ? effect->opacity() : 1.0;
}

void QZScheduleTaskDurationPickerView::endEditing()
{
    for (QZTextField *field : { m_textHour, m_textMinute, m_textSecond }) {
        // Only the field being edited gives up the focus; focus elsewhere in the window is left
        // alone.
        if (field->hasFocus())
            field->clearFocus();
    }
}
