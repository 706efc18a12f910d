/*
 * Turns shortcut texts into system-wide key grabs and keeps each hot key findable by name.
 * Registering parses the text, has the bindings table grab the combination, and stores the
 * binding's id in an entity on the list; a key press comes back with that id and leads to the
 * action. The entity list and the bindings table are two stores joined only by this id, so
 * registering and unregistering must change both. The functions for flag values work on text alone
 * and touch neither store.
 */
#include "QZToolsKit/Tools/ToolHotKey.h"

#include "platform/SystemLog.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <map>

namespace {

// Serves both directions: text is built from the flags and read back with the same words. Flags
// 0x120000 with key "r" give "shift cmd r", and that text gives 0x120000 again.
const struct
{
    const char *word;
    quint64 flag;
} kFlagWords[] = {
    // the order of the words in a shortcut text
    { "ctrl", ToolHotKey::kControlFlag },
    { "alt", ToolHotKey::kOptionFlag },
    { "shift", ToolHotKey::kShiftFlag },
    { "cmd", ToolHotKey::kCommandFlag },
};

// Wider than the flag words, and lower-case because the text is lower-cased before the comparison.
// "opt r" therefore binds with Alt although its flag value is 0.
const struct
{
    const char *word;
    quint16 modifier;
} kModifierWords[] = {
    { "cmd", X11HotKeys::Super },
    { "command", X11HotKeys::Super },
    { "apple", X11HotKeys::Super },
    { "shift", X11HotKeys::Shift },
    { "alt", X11HotKeys::Alt },
    { "opt", X11HotKeys::Alt },
    { "option", X11HotKeys::Alt },
    { "ctrl", X11HotKeys::Control },
    { "ctl", X11HotKeys::Control },
    { "control", X11HotKeys::Control },
};

// The registration side: bindings by id, each with its grab, its action and its target.
class HotKeyBindings
{
public:
    static HotKeyBindings &shared()
    {
        // Never destroyed, like the grabs it keeps.
        static HotKeyBindings *bindings = new HotKeyBindings;
        return *bindings;
    }

    // Ids start at 1 and grow by one per binding.
    quint64 bind(const QString &shortcut, const ToolHotKey::KeyCombination &combination,
        ToolHotKey::Action action, QObject *target)
    {
        const quint64 id = m_nextId++;
        // The entry exists before the grab is asked for, so a press finds it. A std::map keeps its
        // elements in place, so this reference stays good if other bindings are added meanwhile.
        Binding &binding = m_bindings[id];
        binding.shortcut = shortcut;
        binding.action = std::move(action);
        binding.target = target;
        binding.hasTarget = target != nullptr;
        // The callback carries the id and not the binding, so a press that arrives after unbind
        // finds nothing instead of reaching an erased entry.
        const auto grab = X11HotKeys::shared().grab(
            combination.keysym, combination.modifiers, [this, id] { pressed(id); });
        binding.grabId = grab.id;
        binding.status = grab.status; // a refusal is logged by the grab
        return id;
    }

    // An unknown id is ignored, so unbinding the same id twice does no harm.
    void unbind(quint64 id)
    {
        const auto found = m_bindings.find(id);
        if (found == m_bindings.end())
            return;
        if (found->second.grabId)
            X11HotKeys::shared().ungrab(found->second.grabId);
        m_bindings.erase(found);
    }

    std::optional<X11HotKeys::GrabStatus> status(quint64 id) const
    {
        const auto found = m_bindings.find(id);
        if (found == m_bindings.end())
            return std::nullopt;
        // Grab id 0 means nothing is held, so the refusal stored by bind is the answer. A held
        // grab is asked again because its state can change later.
        if (!found->second.grabId)
            return found->second.status;
        return X11HotKeys::shared().status(found->second.grabId);
    }

private:
    struct Binding
    {
        QString shortcut;
        ToolHotKey::Action action;
        QPointer<QObject> target;
        // A QPointer turns null when its object is destroyed, which looks the same as no target
        // given. This flag tells the two apart: the first silences the hot key, the second does
        // not.
        bool hasTarget = false;
        quint32 grabId = 0;
        X11HotKeys::GrabStatus status = X11HotKeys::GrabStatus::Unavailable;
    };

    void pressed(quint64 id)
    {
        const auto found = m_bindings.find(id);
        if (found == m_bindings.end())
            return;
        if (found->second.hasTarget && !found->second.target)
            return; // the target is gone
        // copies: the action may unregister its own hot key
        const auto action = found->second.action;
        const QString shortcut = found->second.shortcut;
        if (action)
            action(shortcut);
    }

    std::map<quint64, Binding> m_bindings;
    // Ids are not reused, so an old id cannot reach a later binding.
    quint64 m_nextId = 1;
};

QList<std::shared_ptr<HotKeyEntity>> &entities()
{
    static QList<std::shared_ptr<HotKeyEntity>> *list = new QList<std::shared_ptr<HotKeyEntity>>;
    return *list;
}

} // namespace

// Only a null key gives the empty text. An empty key keeps the words and their blank: the shift
// flag gives "shift ", which reads back as shift with an empty key.
QString ToolHotKey::stringFromHotModifiterFlagsValue_hotkeyValue(quint64 flags, const QString &key)
{
    if (key.isNull())
        return QStringLiteral("");
    QString text = QStringLiteral("");
    for (const auto &w : kFlagWords) {
        if (flags & w.flag)
            text += QLatin1String(w.word) + QLatin1Char(' ');
    }
    return text + key;
}

QString ToolHotKey::getKeyValueOfShortcut(const QString &shortcut)
{
    if (shortcut.isNull())
        return {};
    // Empty parts are kept in the split, so the list has at least one item and constLast is valid;
    // "cmd " yields an empty key.
    return shortcut.split(QLatin1Char(' ')).constLast();
}

quint64 ToolHotKey::getModifiterFlagsValueOfShortcut(const QString &shortcut)
{
    const QStringList words = shortcut.split(QLatin1Char(' '));
    quint64 flags = 0;
    // The last word is left out because it is the key, even if it spells a modifier: "ctrl shift"
    // gives only the control flag.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        for (const auto &w : kFlagWords) {
            if (words[i] == QLatin1String(w.word))
                flags |= w.flag;
        }
    }
    return flags;
}

std::optional<ToolHotKey::KeyCombination> ToolHotKey::keyCombinationOfShortcut(
    const QString &shortcut)
{
    KeyCombination combination;
    for (const QString &word : shortcut.toLower().split(QLatin1Char(' '))) {
        bool modifier = false;
        for (const auto &m : kModifierWords) {
            if (word == QLatin1String(m.word)) {
                combination.modifiers |= m.modifier;
                modifier = true;
            }
        }
        // A modifier word is not tried as a key name, so "ctrl shift" ends without a keysym and
        // gives nullopt. Word order does not matter: "r cmd" equals "cmd r".
        if (modifier)
            continue;
        if (const quint32 keysym = X11HotKeys::keysymForKeyName(word))
            combination.keysym = keysym;
    }
    if (combination.keysym == 0)
        return std::nullopt;
    return combination;
}

void ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
    const QString &shortcut, const QString &name, Action action, QObject *target)
{
    if (shortcut.isEmpty())
        return; // an empty setting leaves the name unregistered
    const auto combination = keyCombinationOfShortcut(shortcut);
    if (!combination) {
        SystemLog::write(QStringLiteral("[ToolHotKey::register] “%1” for %2 names no key: no "
                                        "hot key is bound")
                             .arg(shortcut, name));
        return;
    }
    HotKeyBindings &bindings = HotKeyBindings::shared();
    auto entity = findEntityWithUserDefineName(name);
    const bool isNew = !entity;
    if (isNew)
        entity = std::make_shared<HotKeyEntity>();
    else
        bindings.unbind(entity->hotKeyRef()); // else its grab would stay, with nothing to end it
    // The name's earlier grab is released by now, so registering the same shortcut again does not
    // meet the program's own grab.
    const quint64 id = bindings.bind(shortcut, *combination, std::move(action), target);
    entity->setHotKeyName(shortcut);
    entity->setUserDefineName(name);
    entity->setHotKeyRef(id);
    // A reused entity is already on the list; appending it again would leave a second entry behind
    // when the name is unregistered.
    if (isNew)
        addNewHotKeyEntity(entity);
}

void ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(const QString &name)
{
    const auto entity = findEntityWithUserDefineName(name);
    if (!entity)
        return;
    HotKeyBindings::shared().unbind(entity->hotKeyRef());
    // Others may still share the entity, so it is marked unbound before it leaves the list.
    entity->setHotKeyRef(HotKeyEntity::kUnboundRef);
    entities().removeOne(entity);
}

void ToolHotKey::addNewHotKeyEntity(const std::shared_ptr<HotKeyEntity> &entity)
{
    if (entity)
        entities().append(entity);
}

std::shared_ptr<HotKeyEntity> ToolHotKey::findEntityWithUserDefineName(const QString &name)
{
    for (const auto &entity : entities()) {
        if (entity->userDefineName() == name)
            return entity;
    }
    return nullptr;
}

std::optional<X11HotKeys::GrabStatus> ToolHotKey::grabStatusWithUserDefineName(const QString &name)
{
    const auto entity = findEntityWithUserDefineName(name);
    if (!entity)
        return std::nullopt;
    return HotKeyBindings::shared().status(entity->hotKeyRef());
}

// Leaves the entity list and the bindings as they are, so a shortcut can be tried before it is
// registered.
std::optional<X11HotKeys::GrabStatus> ToolHotKey::probeShortcut(const QString &shortcut)
{
    const auto combination = keyCombinationOfShortcut(shortcut);
    if (!combination)
        return std::nullopt;
    return X11HotKeys::shared().probe(combination->keysym, combination->modifiers);
}
