/*
 * Turns key presses into a stored shortcut, with m_recording deciding how nearly everything
 * behaves. startRecording grabs the keyboard, event() then routes each key press straight to
 * keyPressEvent, and that cancels, clears, keeps waiting or takes the shortcut. Every way out of
 * recording goes through stopRecording, except destruction, which releases the grab itself. The
 * delegate is called last, after the state has settled, so it sees an idle control holding its
 * final shortcut.
 */
#include "libs/QZCustomUI/QZShortcutRecorderControl.h"

#include "libs/QZCustomUI/QZRecordShortcutDelegate.h"

#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// The keys a hot key can be bound to besides letters, digits and F1 to F15, by the names the
// hot-key texts use; shifted symbols count as their key (US layout). Other keys are not offered:
// a shortcut recorded on one would never be bound.
const QHash<int, QString> &namedKeys()
{
    // Qt reports Shift+Tab as Key_Backtab and the keypad's Enter as Key_Enter, so each shares a
    // name with its plain key.
    static const QHash<int, QString> keys = {
        { Qt::Key_Space, QStringLiteral("space") },
        { Qt::Key_Return, QStringLiteral("enter") },
        { Qt::Key_Enter, QStringLiteral("enter") },
        { Qt::Key_Tab, QStringLiteral("tab") },
        { Qt::Key_Backtab, QStringLiteral("tab") },
        { Qt::Key_Backspace, QStringLiteral("backspace") },
        { Qt::Key_Escape, QStringLiteral("escape") },
        { Qt::Key_Left, QStringLiteral("left") },
        { Qt::Key_Right, QStringLiteral("right") },
        { Qt::Key_Up, QStringLiteral("up") },
        { Qt::Key_Down, QStringLiteral("down") },
        { Qt::Key_Comma, QStringLiteral(",") },
        { Qt::Key_Less, QStringLiteral(",") },
        { Qt::Key_Period, QStringLiteral(".") },
        { Qt::Key_Greater, QStringLiteral(".") },
        { Qt::Key_Slash, QStringLiteral("/") },
        { Qt::Key_Question, QStringLiteral("/") },
        // the digits' shifted symbols
        { Qt::Key_Exclam, QStringLiteral("1") },
        { Qt::Key_At, QStringLiteral("2") },
        { Qt::Key_NumberSign, QStringLiteral("3") },
        { Qt::Key_Dollar, QStringLiteral("4") },
        { Qt::Key_Percent, QStringLiteral("5") },
        { Qt::Key_AsciiCircum, QStringLiteral("6") },
        { Qt::Key_Ampersand, QStringLiteral("7") },
        { Qt::Key_Asterisk, QStringLiteral("8") },
        { Qt::Key_ParenLeft, QStringLiteral("9") },
        { Qt::Key_ParenRight, QStringLiteral("0") },
    };
    return keys;
}

// Relies on Qt numbering the function keys consecutively; F16 and above count as ordinary unknown
// keys.
bool isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F15;
}

} // namespace

QZShortcutRecorderControl::QZShortcutRecorderControl(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::PointingHandCursor);
    QFont textFont = font();
    textFont.setPixelSize(13);
    setFont(textFont);
}

QZShortcutRecorderControl::~QZShortcutRecorderControl()
{
    // Only a recording control holds the grab. The delegate gets no cancel call from here.
    if (m_recording)
        releaseKeyboard();
}

// Also drops a notice left by a refused shortcut, which would otherwise hide the new one. It does
// not end a recording in progress, so the new value shows once that is over.
void QZShortcutRecorderControl::setOldShortcutKeyValue_OldModifierFlagsMask(
    const QString &keyValue, quint64 modifierFlags)
{
    m_keyValue = keyValue;
    m_modifierFlags = modifierFlags;
    setNotice(QString());
    update();
}

void QZShortcutRecorderControl::setNotice(const QString &text)
{
    m_notice = text;
    setToolTip(text);
    // sizeHint measures the displayed text, so a longer notice needs a new layout pass as well as
    // a repaint.
    updateGeometry();
    update();
}

void QZShortcutRecorderControl::setClickToRecordPrompt(const QString &text)
{
    m_clickPrompt = text;
    update();
}

void QZShortcutRecorderControl::setTypeShortcutPrompt(const QString &text)
{
    m_typePrompt = text;
    update();
}

void QZShortcutRecorderControl::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void QZShortcutRecorderControl::setBgColor(const QColor &color)
{
    m_bgColor = color;
    update();
}

void QZShortcutRecorderControl::setHoverColor(const QColor &color)
{
    m_hoverColor = color;
    update();
}

void QZShortcutRecorderControl::setTextColor(const QColor &color)
{
    m_textColor = color;
    update();
}

void QZShortcutRecorderControl::setRecordingTextColor(const QColor &color)
{
    m_recordingTextColor = color;
    update();
}

// Each modifier sets its own bit, so Ctrl+Shift gives 1<<18 | 1<<17 = 393216. Other Qt modifiers,
// such as the keypad's, are dropped.
quint64 QZShortcutRecorderControl::modifierFlagsOf(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= kControlKeyMask;
    if (modifiers & Qt::AltModifier)
        flags |= kAlternateKeyMask;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftKeyMask;
    if (modifiers & Qt::MetaModifier)
        flags |= kCommandKeyMask;
    return flags;
}

// Works by offset from the first key of each range: Key_C is 2 past Key_A and gives "c", Key_F5 is
// 4 past Key_F1 and gives "F5". Shift does not change a letter's key code, so letters come out in
// lower case. Keys missing from the table give an empty string, which keyPressEvent takes as not
// recordable.
QString QZShortcutRecorderControl::keyValueOf(const QKeyEvent *event)
{
    const int key = event->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(char16_t('a' + (key - Qt::Key_A))));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return QString(QChar(char16_t('0' + (key - Qt::Key_0))));
    if (isFunctionKey(key))
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    return namedKeys().value(key);
}

QString QZShortcutRecorderControl::displayTextFor(const QString &keyValue, quint64 modifierFlags)
{
    QStringList parts;
    if (modifierFlags & kControlKeyMask)
        parts << QStringLiteral("Ctrl");
    if (modifierFlags & kAlternateKeyMask)
        parts << QStringLiteral("Alt");
    if (modifierFlags & kShiftKeyMask)
        parts << QStringLiteral("Shift");
    if (modifierFlags & kCommandKeyMask)
        parts << QStringLiteral("Super");
    // displayText passes an empty key to show only the held modifiers, as in "Ctrl+Alt"; key[0]
    // needs at least one character.
    if (!keyValue.isEmpty()) {
        QString key = keyValue;
        key[0] = key[0].toUpper(); // "R", "F5", "Space"
        parts << key;
    }
    return parts.join(QLatin1Char('+'));
}

// While recording, the held modifiers win over the prompt, and a notice is left out. When idle, a
// notice wins over the shortcut, and the shortcut over the click prompt.
QString QZShortcutRecorderControl::displayText() const
{
    if (!m_notice.isEmpty() && !m_recording)
        return m_notice;
    if (m_recording)
        return m_heldFlags ? displayTextFor(QString(), m_heldFlags) : m_typePrompt;
    return m_keyValue.isEmpty() ? m_clickPrompt : displayTextFor(m_keyValue, m_modifierFlags);
}

void QZShortcutRecorderControl::startRecording()
{
    if (m_recording)
        return;
    // Set before the calls below, so that whatever they trigger already finds the control
    // recording.
    m_recording = true;
    m_heldFlags = 0;
    setNotice(QString());
    setFocus(Qt::OtherFocusReason);
    // the desktop's own shortcuts (a window manager's Super bindings) would take the keys
    grabKeyboard();
    update();
}

void QZShortcutRecorderControl::stopRecording()
{
    if (!m_recording)
        return;
    // Cleared before the keyboard is released, so a focus or hide event arriving from here on
    // finds nothing to cancel.
    m_recording = false;
    m_heldFlags = 0;
    releaseKeyboard();
    update();
}

// Does nothing when idle, so focus loss, hiding and clicks may all call it and the delegate still
// hears of one cancel per recording.
void QZShortcutRecorderControl::cancelRecording()
{
    if (!m_recording)
        return;
    stopRecording();
    if (m_delegate)
        m_delegate->shortcutRecordDidCancel(this);
}

bool QZShortcutRecorderControl::event(QEvent *event)
{
    if (m_recording) {
        // while waiting every key is ours: no shortcut fires and Tab moves no focus
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override makes Qt deliver the key as a normal press instead of firing
            // a matching shortcut.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // Called directly because QWidget::event would use Tab and Backtab to move the focus
            // before the handler saw them.
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
            // Letting go of a modifier shrinks the preview: from "Ctrl+Alt" back to "Ctrl", then
            // to the type prompt.
            m_heldFlags = modifierFlagsOf(static_cast<QKeyEvent *>(event)->modifiers());
            update();
            return true;
        }
    }
    return QWidget::event(event);
}

void QZShortcutRecorderControl::keyPressEvent(QKeyEvent *event)
{
    if (!m_recording) {
        // The press that starts recording is used up here and never becomes part of the shortcut.
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    const quint64 flags = modifierFlagsOf(event->modifiers());
    const int key = event->key();
    // Only a bare Escape gives up. Ctrl+Escape goes on and can be recorded as "escape" with
    // Control.
    if (key == Qt::Key_Escape && !flags) {
        cancelRecording();
        return;
    }
    // Clearing also needs the bare key, and it skips the shortcut check. Ctrl+Backspace can be
    // recorded, while Ctrl+Delete keeps waiting because Delete has no name in the table.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !flags) {
        stopRecording();
        m_keyValue.clear();
        m_modifierFlags = 0;
        update();
        if (m_delegate)
            m_delegate->shortcutRecordClear(this);
        return;
    }
    const QString keyValue = keyValueOf(event);
    // Shift does not count as a main modifier: Shift+R keeps waiting, Ctrl+R is taken, and F5 is
    // taken alone or with Shift.
    const bool hasMainModifier = flags & (kControlKeyMask | kAlternateKeyMask | kCommandKeyMask);
    if (keyValue.isEmpty() || (!hasMainModifier && !isFunctionKey(key))) {
        // a modifier on its own, or a key that would take the user's typing away: keep waiting
        m_heldFlags = flags;
        update();
        return;
    }
    // Recording ends before the check runs: the keyboard is free while the owner's code works, and
    // a refusal becomes visible, since displayText hides notices during recording.
    stopRecording();
    // Without a check set, every shortcut that gets this far is accepted.
    if (m_shortcutCheck) {
        // refused: the shortcut in force stays, and the control says why
        const QString refusal = m_shortcutCheck(keyValue, flags);
        if (!refusal.isEmpty()) {
            setNotice(refusal);
            return;
        }
    }
    // Stored before the delegate is told, so keyValue() and modifierFlags() already return the new
    // shortcut inside its callback.
    m_keyValue = keyValue;
    m_modifierFlags = flags;
    update();
    if (m_delegate)
        m_delegate->shortcutRecordDidDone_keyValue_modifierFlagsValue(this, keyValue, flags);
}

// A click toggles: the second one cancels and leaves the stored shortcut as it was.
void QZShortcutRecorderControl::mousePressEvent(QMouseEvent *event)
{
    if (m_recording)
        cancelRecording();
    else
        startRecording();
    event->accept();
}

void QZShortcutRecorderControl::focusOutEvent(QFocusEvent *event)
{
    // The keyboard stays grabbed while the window manager moves activation about (a menu that
    // just closed hands it back late), so only focus taken inside the window gives up.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        cancelRecording();
    QWidget::focusOutEvent(event);
}

void QZShortcutRecorderControl::hideEvent(QHideEvent *event)
{
    cancelRecording(); // a hidden control must not keep the keyboard
    QWidget::hideEvent(event);
}

void QZShortcutRecorderControl::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void QZShortcutRecorderControl::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

QSize QZShortcutRecorderControl::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Allows 24 pixels beyond the text with a floor of 160: text 100 wide gives 160, text 200 wide
    // gives 224. The height is fixed.
    return QSize(std::max(160, metrics.horizontalAdvance(displayText()) + 24), 28);
}

void QZShortcutRecorderControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    // The hover colour is held back while recording, so the control does not look clickable for a
    // new start.
    painter.fillPath(path, m_hovered && !m_recording ? m_hoverColor : m_bgColor);
    const bool notice = !m_notice.isEmpty() && !m_recording;
    painter.setPen(m_recording ? m_recordingTextColor : notice ? m_noticeTextColor : m_textColor);
    painter.drawText(rect(), Qt::AlignCenter, displayText());
}
