#pragma once

#include <QString>

class QZShortcutRecorderControl;

// What a hot-key recorder reports to its owner; every method is optional.
class QZRecordShortcutDelegate
{
public:
    virtual ~QZRecordShortcutDelegate() = default;

    // A shortcut was recorded: the key as its X key name ("r", "F5", "space") and the modifier
    // flags (QZShortcutRecorderControl's flag values, OR-ed).
    virtual void shortcutRecordDidDone_keyValue_modifierFlagsValue(
        QZShortcutRecorderControl *recorder, const QString &keyValue, quint64 modifierFlags)
    { }
    // The user cleared the recorder (Backspace or Delete while it waited for keys).
    virtual void shortcutRecordClear(QZShortcutRecorderControl *recorder) { }
    // The user gave up (Escape, or the recorder lost the keyboard).
    virtual void shortcutRecordDidCancel(QZShortcutRecorderControl *recorder) { }
};
