#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QZRecordShortcutDelegate;

// The hot-key recorder of the settings: shows the current shortcut; a click makes it wait for
// keys (the keyboard is grabbed, so the desktop's own shortcuts do not take them); the first
// key pressed with Control, Alt or Super (a function key also alone) is recorded and reported
// to the delegate, unless the owner's check refuses it. Escape gives up, Backspace or Delete
// clears. Lives on the main thread.
class QZShortcutRecorderControl : public QWidget
{
public:
    // The modifier flags, with the bit values of the desktop the system was made for, so that
    // stored shortcuts and the settings' defaults keep their meaning.
    static constexpr quint64 kShiftKeyMask = 1ull << 17;
    static constexpr quint64 kControlKeyMask = 1ull << 18;
    static constexpr quint64 kAlternateKeyMask = 1ull << 19;
    static constexpr quint64 kCommandKeyMask = 1ull << 20; // the Super key here

    explicit QZShortcutRecorderControl(QWidget *parent = nullptr);
    ~QZShortcutRecorderControl() override;

    void setDelegate(QZRecordShortcutDelegate *delegate) { m_delegate = delegate; }
    QZRecordShortcutDelegate *delegate() const { return m_delegate; }

    // The shortcut shown until another is recorded; an empty key shows the click prompt.
    void setOldShortcutKeyValue_OldModifierFlagsMask(
        const QString &keyValue, quint64 modifierFlags);
    QString keyValue() const { return m_keyValue; }
    quint64 modifierFlags() const { return m_modifierFlags; }

    // Asked before a recorded shortcut is taken: a text refuses it, and the control keeps the
    // shortcut it had and shows the text until it is clicked again or given another shortcut.
    // The delegate hears nothing of a refused shortcut.
    using ShortcutCheck = std::function<QString(const QString &keyValue, quint64 modifierFlags)>;
    void setShortcutCheck(ShortcutCheck check) { m_shortcutCheck = std::move(check); }
    // What the control says in place of the shortcut; empty for none. Also its tool tip.
    void setNotice(const QString &text);
    QString notice() const { return m_notice; }
    void setNoticeTextColor(const QColor &color) { m_noticeTextColor = color; }

    void setClickToRecordPrompt(const QString &text);
    void setTypeShortcutPrompt(const QString &text);
    void setRadius(qreal radius);
    void setBgColor(const QColor &color);
    void setHoverColor(const QColor &color);
    void setTextColor(const QColor &color);
    void setRecordingTextColor(const QColor &color);

    bool isRecording() const { return m_recording; }
    void startRecording();
    void cancelRecording();
    // What the control shows now.
    QString displayText() const;

    // The shortcut as shown: "Ctrl+Alt+Shift+Super+R", "Super+Space".
    static QString displayTextFor(const QString &keyValue, quint64 modifierFlags);
    // The key name of a key press as hot-key texts name it ("r", "5", "F5", "space", "enter",
    // "left", ","); empty for keys that cannot be a hot key (a modifier alone, a key outside
    // the hot keys' vocabulary).
    static QString keyValueOf(const QKeyEvent *event);
    static quint64 modifierFlagsOf(Qt::KeyboardModifiers modifiers);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void stopRecording();

    QZRecordShortcutDelegate *m_delegate = nullptr;
    ShortcutCheck m_shortcutCheck;
    QString m_notice;
    QColor m_noticeTextColor = QColor(255, 128, 96);
    QString m_keyValue;
    quint64 m_modifierFlags = 0;
    quint64 m_heldFlags = 0; // shown while waiting, before a key comes
    QString m_clickPrompt = QStringLiteral("Click to record shortcut");
    QString m_typePrompt = QStringLiteral("Type shortcut");
    qreal m_radius = 4;
    QColor m_bgColor = QColor(74, 74, 74);
    QColor m_hoverColor = QColor(74, 74, 74, 178);
    QColor m_textColor = Qt::white;
    QColor m_recordingTextColor = QColor(170, 170, 170);
    bool m_recording = false;
    bool m_hovered = false;
};
