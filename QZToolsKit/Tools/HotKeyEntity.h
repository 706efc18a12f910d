#pragma once

#include <QString>

#include <limits>

// One registered hot key: the shortcut text that was bound, the caller's name for it and the
// binding's id. Plain data; used on the main thread.
class HotKeyEntity
{
public:
    // What hotKeyRef holds once the hot key is unregistered.
    static constexpr quint64 kUnboundRef = std::numeric_limits<quint64>::max();

    QString hotKeyName() const { return m_hotKeyName; }
    void setHotKeyName(const QString &shortcut) { m_hotKeyName = shortcut; }
    QString userDefineName() const { return m_userDefineName; }
    void setUserDefineName(const QString &name) { m_userDefineName = name; }
    quint64 hotKeyRef() const { return m_hotKeyRef; }
    void setHotKeyRef(quint64 ref) { m_hotKeyRef = ref; }

private:
    QString m_hotKeyName;
    QString m_userDefineName;
    quint64 m_hotKeyRef = 0;
};
