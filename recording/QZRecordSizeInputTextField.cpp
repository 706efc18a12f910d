#include "recording/QZRecordSizeInputTextField.h"

#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "platform/NotificationCenter.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <limits>

namespace {

// The leading whole number of a text, as a desktop text field's integer value reads it: blanks
// skipped, an optional sign, then digits; 0 when none follow. Saturates instead of overflowing.
qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        const int digit = text.at(i).unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10) {
            value = std::numeric_limits<qint64>::max();
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

QZRecordSizeInputTextField::QZRecordSizeInputTextField(QWidget *parent)
    : QZTextField(parent)
{
    QZTextField::setFormatter(new QZNumberFormatter(this));
    setAlignment(Qt::AlignCenter);
    setTextColor(Qt::white);
    hide();
}

void QZRecordSizeInputTextField::setFormatter(QZNumberFormatter *formatter)
{
    // the field keeps its own formatter
    if (formatter && formatter != QZTextField::formatter() && !formatter->parent())
        delete formatter;
}

void QZRecordSizeInputTextField::setMax(quint64 max)
{
    if (auto *own = QZTextField::formatter())
        own->setMax(max);
}

quint64 QZRecordSizeInputTextField::max() const
{
    auto *own = QZTextField::formatter();
    return own ? own->max() : std::numeric_limits<quint64>::max();
}

void QZRecordSizeInputTextField::setEnabled(bool enable)
{
    _isEnable = enable;
    QZTextField::setEnabled(enable);
}

void QZRecordSizeInputTextField::beginEditing()
{
    if (!_isEnable || m_tornDown)
        return;
    auto *host = dynamic_cast<QZHoverButton *>(parentWidget());
    setText(host ? host->title() : text());
    show();
    raise();
    setFocus(Qt::MouseFocusReason);
    selectAll();
    m_isEditing = true;
}

void QZRecordSizeInputTextField::closeEditMode()
{
    const qint64 value = leadingInteger(text());
    const quint64 largest = max();
    if (value > 0 && quint64(value) > largest)
        setText(QString::number(largest));
    else if (value < 0 || quint64(value) < _min)
        setText(QString::number(_min));
    endEditing(true);
    NotificationCenter::defaultCenter().post(
        kNotificationInputSizeValueDidChange, QVariant::fromValue<QObject *>(this));
}

void QZRecordSizeInputTextField::controlTextDidEndEditing()
{
    if (m_isEditing)
        endEditing(true);
}

bool QZRecordSizeInputTextField::refusesFirstResponder()
{
    m_tornDown = true;
    m_isEditing = false;
    clearFocus();
    hide();
    return true;
}

void QZRecordSizeInputTextField::endEditing(bool takeTitle)
{
    m_isEditing = false;
    if (takeTitle && !m_tornDown) {
        if (auto *host = dynamic_cast<QZHoverButton *>(parentWidget()))
            host->setTitle(text());
    }
    hide();
}

void QZRecordSizeInputTextField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_isEditing)
            closeEditMode();
        event->accept();
        return;
    }
    QZTextField::keyPressEvent(event);
}

void QZRecordSizeInputTextField::focusOutEvent(QFocusEvent *event)
{
    QZTextField::focusOutEvent(event);
    // a pop-up (the field's own context menu) does not end the edit
    if (event->reason() != Qt::PopupFocusReason)
        controlTextDidEndEditing();
}
