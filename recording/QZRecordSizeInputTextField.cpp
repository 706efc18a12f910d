/*
 * Runs an in-place edit over a button: beginEditing copies the button's title into the field, and
 * endEditing copies the text back and hides the field. Enter goes through closeEditMode, which
 * clamps and posts; losing focus goes through controlTextDidEndEditing, which does neither. After
 * refusesFirstResponder no edit can begin again.
 */
#include "recording/QZRecordSizeInputTextField.h"

#include "QZToolsKit/Tools/UserDefaults.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "platform/NotificationCenter.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <limits>

QZRecordSizeInputTextField::QZRecordSizeInputTextField(QWidget *parent)
    : QZTextField(parent)
{
    // Calls the base version by name, since this class's own setFormatter does not install what it
    // is given.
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
    // the leading whole number, as a text field's integer value reads it; saturates
    const qint64 value = UserDefaultValue::integerValue(QCborValue(text()));
    const quint64 largest = max();
    // The sign is tested before each cast, since a negative number would turn huge as quint64.
    // With min 100 and max 1920, 5000 becomes 1920, 20 becomes 100 and 640 keeps its text.
    if (value > 0 && quint64(value) > largest)
        setText(QString::number(largest));
    else if (value < 0 || quint64(value) < _min)
        setText(QString::number(_min));
    // Comes before the post, so observers find the button's title already updated.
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
    // Both flags change before clearFocus, so the focus-out it causes cannot write the title.
    m_tornDown = true;
    m_isEditing = false;
    clearFocus();
    hide();
    return true;
}

void QZRecordSizeInputTextField::endEditing(bool takeTitle)
{
    // Cleared before hide, because hiding a focused field sends a focus-out that would end the
    // edit a second time.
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
