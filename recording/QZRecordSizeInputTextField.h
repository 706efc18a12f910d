#pragma once

#include "libs/QZCustomUI/QZTextField.h"

class QZNumberFormatter;

// Posted by a size field when Enter confirms its value; the object is the field (a
// QZRecordSizeInputTextField *), no user info.
inline const QString kNotificationInputSizeValueDidChange
    = QStringLiteral("notification.inputSize.valueDidChange");

// The whole-number field of a size button in the custom-size dialog. It lies hidden over its
// button's face and shows itself for editing when the button is clicked; Enter clamps the value
// to [min, max], makes it the button's title, ends the edit and posts
// "notification.inputSize.valueDidChange"; leaving the field otherwise ends the edit with the
// typed text as the title, without clamping or a post. Only digits can be typed (its own number
// formatter, which it keeps). Lives on the main thread.
class QZRecordSizeInputTextField : public QZTextField
{
public:
    explicit QZRecordSizeInputTextField(QWidget *parent = nullptr);

    // Ignored: the field keeps its own formatter.
    void setFormatter(QZNumberFormatter *formatter);
    void setMax(quint64 max);
    quint64 max() const;
    void setMin(quint64 min) { _min = min; }
    quint64 min() const { return _min; }

    void setEnabled(bool enable);
    bool isEnabled() const { return _isEnable; }
    bool isEditing() const { return m_isEditing; }

    // The host button's click: the field shows with the title and takes the keyboard; nothing
    // while disabled.
    void beginEditing();
    // Enter: clamp and announce.
    void closeEditMode();
    // The edit ends without Enter.
    void controlTextDidEndEditing();
    // Teardown before the field is dropped: no edit, no link to its button.
    bool refusesFirstResponder();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void endEditing(bool takeTitle);

    bool _isEnable = true;
    quint64 _min = 0;
    bool m_isEditing = false;
    bool m_tornDown = false;
};
