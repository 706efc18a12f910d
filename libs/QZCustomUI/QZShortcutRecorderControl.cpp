#include "libs/QZCustomUI/QZShortcutRecorderControl.h"

#include "libs/QZCustomUI/QZRecordShortcutDelegate.h"

#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Keys named as X names them (XStringToKeysym accepts these), shifted symbols by their key.
const QHash<int, QString> &namedKeys()
{
    static const QHash<int, QString> keys = {
        { Qt::Key_Space, QStringLiteral("space") },
        { Qt::Key_Return, QStringLiteral("Return") },
        { Qt::Key_Enter, QStringLiteral("Return") },
        { Qt::Key_Tab, QStringLiteral("Tab") },
        { Qt::Key_Backspace, QStringLiteral("BackSpace") },
        { Qt::Key_Delete, QStringLiteral("Delete") },
        { Qt::Key_Insert, QStringLiteral("Insert") },
        { Qt::Key_Home, QStringLiteral("Home") },
        { Qt::Key_End, QStringLiteral("End") },
        { Qt::Key_PageUp, QStringLiteral("Prior") },
        { Qt::Key_PageDown, QStringLiteral("Next") },
        { Qt::Key_Left, QStringLiteral("Left") },
        { Qt::Key_Right, QStringLiteral("Right") },
        { Qt::Key_Up, QStringLiteral("Up") },
        { Qt::Key_Down, QStringLiteral("Down") },
        { Qt::Key_Minus, QStringLiteral("minus") },
        { Qt::Key_Underscore, QStringLiteral("minus") },
        { Qt::Key_Equal, QStringLiteral("equal") },
        { Qt::Key_Plus, QStringLiteral("equal") },
        { Qt::Key_BracketLeft, QStringLiteral("bracketleft") },
        { Qt::Key_BraceLeft, QStringLiteral("bracketleft") },
        { Qt::Key_BracketRight, QStringLiteral("bracketright") },
        { Qt::Key_BraceRight, QStringLiteral("bracketright") },
        { Qt::Key_Semicolon, QStringLiteral("semicolon") },
        { Qt::Key_Colon, QStringLiteral("semicolon") },
        { Qt::Key_Apostrophe, QStringLiteral("apostrophe") },
        { Qt::Key_QuoteDbl, QStringLiteral("apostrophe") },
        { Qt::Key_QuoteLeft, QStringLiteral("grave") },
        { Qt::Key_AsciiTilde, QStringLiteral("grave") },
        { Qt::Key_Backslash, QStringLiteral("backslash") },
        { Qt::Key_Bar, QStringLiteral("backslash") },
        { Qt::Key_Comma, QStringLiteral("comma") },
        { Qt::Key_Less, QStringLiteral("comma") },
        { Qt::Key_Period, QStringLiteral("period") },
        { Qt::Key_Greater, QStringLiteral("period") },
        { Qt::Key_Slash, QStringLiteral("slash") },
        { Qt::Key_Question, QStringLiteral("slash") },
        // the digits' shifted symbols on a US keyboard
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

bool isFunctionKey(int key)
{
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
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
    if (m_recording)
        releaseKeyboard();
}

void QZShortcutRecorderControl::setOldShortcutKeyValue_OldModifierFlagsMask(
    const QString &keyValue, quint64 modifierFlags)
{
    m_keyValue = keyValue;
    m_modifierFlags = modifierFlags;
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
    if (!keyValue.isEmpty())
        parts << (keyValue.size() == 1 ? keyValue.toUpper() : keyValue);
    return parts.join(QLatin1Char('+'));
}

QString QZShortcutRecorderControl::displayText() const
{
    if (m_recording)
        return m_heldFlags ? displayTextFor(QString(), m_heldFlags) : m_typePrompt;
    return m_keyValue.isEmpty() ? m_clickPrompt : displayTextFor(m_keyValue, m_modifierFlags);
}

void QZShortcutRecorderControl::startRecording()
{
    if (m_recording)
        return;
    m_recording = true;
    m_heldFlags = 0;
    setFocus(Qt::OtherFocusReason);
    // the desktop's own shortcuts (a window manager's Super bindings) would take the keys
    grabKeyboard();
    update();
}

void QZShortcutRecorderControl::stopRecording()
{
    if (!m_recording)
        return;
    m_recording = false;
    m_heldFlags = 0;
    releaseKeyboard();
    update();
}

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
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::KeyRelease) {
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
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    const quint64 flags = modifierFlagsOf(event->modifiers());
    const int key = event->key();
    if (key == Qt::Key_Escape && !flags) {
        cancelRecording();
        return;
    }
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
    const bool hasMainModifier = flags & (kControlKeyMask | kAlternateKeyMask | kCommandKeyMask);
    if (keyValue.isEmpty() || (!hasMainModifier && !isFunctionKey(key))) {
        // a modifier on its own, or a key that would take the user's typing away: keep waiting
        m_heldFlags = flags;
        update();
        return;
    }
    stopRecording();
    m_keyValue = keyValue;
    m_modifierFlags = flags;
    update();
    if (m_delegate)
        m_delegate->shortcutRecordDidDone_keyValue_modifierFlagsValue(this, keyValue, flags);
}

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
    cancelRecording();
    QWidget::focusOutEvent(event);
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
    return QSize(std::max(160, metrics.horizontalAdvance(displayText()) + 24), 28);
}

void QZShortcutRecorderControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.fillPath(path, m_hovered && !m_recording ? m_hoverColor : m_bgColor);
    painter.setPen(m_recording ? m_recordingTextColor : m_textColor);
    painter.drawText(rect(), Qt::AlignCenter, displayText());
}
