#pragma once

#include "QZToolsKit/Tools/HotKeyEntity.h"
#include "platform/X11HotKeys.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// The program's named system-wide hot keys, and the text form of a shortcut ("shift cmd r").
// Class-level; the registry is made on first use and lives for the process. Runs on the main
// thread, where the actions are performed too.
class ToolHotKey
{
public:
    ToolHotKey() = delete;

    // The key-event modifier flags a shortcut's words stand for.
    static constexpr quint64 kShiftFlag = 0x20000;
    static constexpr quint64 kControlFlag = 0x40000;
    static constexpr quint64 kOptionFlag = 0x80000;
    static constexpr quint64 kCommandFlag = 0x100000;

    // Called with the shortcut text as it was registered (its letter case kept).
    using Action = std::function<void(const QString &shortcut)>;

    // "ctrl ", "alt ", "shift ", "cmd " for the flags that are set, in that order, then the
    // key unchanged; other bits are ignored. The empty text for a null key.
    static QString stringFromHotModifiterFlagsValue_hotkeyValue(quint64 flags, const QString &key);
    // The last blank-separated word (the key name); null for null.
    static QString getKeyValueOfShortcut(const QString &shortcut);
    // The flags of every word but the last: "ctrl", "alt", "shift", "cmd", compared exactly;
    // other words add nothing. 0 for null or a single word.
    static quint64 getModifiterFlagsValueOfShortcut(const QString &shortcut);

    // Binds the shortcut system-wide and files it under the name (not a settings key, despite
    // the keyword). The action runs while the target lives; a null target never stops it. An
    // empty text binds nothing; a text without a key name is refused and logged. A name still
    // registered loses its earlier binding first. A combination the system refuses (another
    // program holds it, no such key) is filed all the same and logged;
    // grabStatusWithUserDefineName tells.
    static void registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
        const QString &shortcut, const QString &name, Action action, QObject *target);
    // Unbinds the name's hot key and drops its entity; nothing when the name is not registered.
    static void unregisterHotKeyMonitorWithUserDefineName(const QString &name);

    // Appends the entity (nullptr is ignored; duplicates are not looked for).
    static void addNewHotKeyEntity(const std::shared_ptr<HotKeyEntity> &entity);
    // The first entity, in list order, whose name is exactly this; nullptr when none.
    static std::shared_ptr<HotKeyEntity> findEntityWithUserDefineName(const QString &name);

    // How the system took the name's hot key (it may change with the keyboard map); nullopt
    // when the name is not registered.
    static std::optional<X11HotKeys::GrabStatus> grabStatusWithUserDefineName(const QString &name);
    // What a grab of the shortcut would meet now, found without keeping one (HeldHere when a
    // hot key of this program has it); nullopt for a text without a key name.
    static std::optional<X11HotKeys::GrabStatus> probeShortcut(const QString &shortcut);

    struct KeyCombination
    {
        quint32 keysym = 0;
        quint16 modifiers = 0; // X11HotKeys::Modifier bits
        bool operator==(const KeyCombination &) const = default;
    };
    // How a shortcut text is bound: lower-cased and split at blanks; modifier words combine
    // ("cmd", "command", "apple": Super; "shift"; "alt", "opt", "option"; "ctrl", "ctl",
    // "control"), the last key name wins, other words are ignored. nullopt without a key name.
    static std::optional<KeyCombination> keyCombinationOfShortcut(const QString &shortcut);
};
