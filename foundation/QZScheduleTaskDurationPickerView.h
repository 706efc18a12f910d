#pragma once

#include <QWidget>

class QLabel;
class QZTextField;

// The hours : minutes : seconds editor of a duration in whole seconds. Every edit keeps the
// fields valid: hours at most 24, minutes and seconds at most 59, the total between the lower
// and the upper bound (0 and 86400 s unless set), and all three fields rewritten with two
// digits. A field is read as its leading integer (0 when it has none, saturating at the 32-bit
// limits); the total is summed in 64 bits, so that a huge negative hour cannot wrap round into
// a valid time. setDuration shows a value without bounds (a negative or non-finite one as 0).
// Lives on the main thread.
class QZScheduleTaskDurationPickerView : public QWidget
{
public:
    // A new picker; nullptr without a desktop application.
    static QZScheduleTaskDurationPickerView *LoadFromNib();

    explicit QZScheduleTaskDurationPickerView(QWidget *parent = nullptr);

    void setup();

    void setDuration(double seconds);
    // Hours * 3600 + minutes * 60 + seconds of the fields, unbounded.
    double duration() const;
    void setMinValue(double seconds) { m_minValue = seconds; }
    double minValue() const { return m_minValue; }
    void setMaxValue(double seconds) { m_maxValue = seconds; }
    double maxValue() const { return m_maxValue; }

    // Opacity 1.0 and editable fields, or 0.3 and fields that take no input.
    void setEnable(bool enable);
    bool enable() const { return m_enable; }
    qreal alphaValue() const;

    // Ends any edit under way (the owner calls it before its dialog closes).
    void endEditing();

    // What every edit of a field does.
    void controlTextDidChange();

    // The leading integer of a text, as the fields are read.
    static qint64 leadingInteger(const QString &text);

    QZTextField *mTextHour() const { return m_textHour; }
    QZTextField *mTextMinute() const { return m_textMinute; }
    QZTextField *mTextSecond() const { return m_textSecond; }

private:
    void formatDuration(double seconds);

    QZTextField *m_textHour;
    QLabel *m_labelHourColon;
    QZTextField *m_textMinute;
    QLabel *m_labelMinuteColon;
    QZTextField *m_textSecond;
    double m_minValue = 0.0;
    double m_maxValue = 86400.0;
    bool m_enable = true;
    bool m_fieldsConnected = false;
};
