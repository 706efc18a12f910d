#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// System-wide hot keys: passive key grabs on the root windows of an X display, through a
// connection of their own whose descriptor is watched by the main thread's event loop. A
// grabbed combination fires whatever the state of NumLock and CapsLock; a key held down fires
// once, not at the keyboard's repeat rate. Without an X display (a Wayland session) hot keys
// are unavailable, which is logged.
// Lives on the main thread: grab and ungrab there; callbacks run on the main queue.
class X11HotKeys
{
public:
    // X's own modifier masks: "alt" is Mod1 and "cmd" is Super on Mod4, as on every common
    // keyboard map.
    enum Modifier : quint16 {
        Shift = 0x0001,
        Control = 0x0004,
        Alt = 0x0008,
        Super = 0x0040,
    };

    enum class GrabStatus {
        Grabbed, // the combination fires its callback
        InUse, // another client holds it
        HeldHere, // another binding of this process holds it, and keeps firing
        NoKey, // the keyboard map has no key for the keysym; nothing is grabbed
        Failed, // the server refused the grab for another reason (logged)
        Unavailable, // no X display to grab on
    };

    struct Grab
    {
        quint32 id = 0; // 0 when nothing was kept
        GrabStatus status = GrabStatus::Unavailable;
    };

    // The process-wide instance on $DISPLAY, made on first use.
    static X11HotKeys &shared();

    // displayName: an X display (":1"); empty for $DISPLAY, unless the session is Wayland.
    explicit X11HotKeys(const QString &displayName = {});
    ~X11HotKeys();
    X11HotKeys(const X11HotKeys &) = delete;
    X11HotKeys &operator=(const X11HotKeys &) = delete;

    bool isAvailable() const;

    // Grabs the key with exactly these modifiers. The binding is kept even when the grab
    // fails, and tried again when the keyboard map changes; ungrab(id) removes it. Without a
    // display nothing is kept (id 0). Each failure is logged.
    Grab grab(quint32 keysym, quint16 modifiers, std::function<void()> pressed);
    // An id that is not bound does nothing.
    void ungrab(quint32 id);
    // Unavailable for an id that is not bound.
    GrabStatus status(quint32 id) const;
    // What a grab of the combination would meet now, found by grabbing it and letting it go at
    // once: Grabbed when it is free, HeldHere when a binding of this process has it, else as
    // grab() answers. Nothing is kept, and no binding of this process is touched.
    GrabStatus probe(quint32 keysym, quint16 modifiers);

    // The keysym of a hot-key key name in lower case: "a" to "z", "0" to "9", ",", ".", "/",
    // "f1" to "f15", "escape", "esc", "space", "enter", "tab", "backspace", "bkspc", "left",
    // "right", "down", "up". 0 for any other text.
    static quint32 keysymForKeyName(const QString &name);

    // The modifier bits (1 << index) whose row of a modifier mapping holds one of the keycodes:
    // how NumLock's bit is found, whichever of Mod1...Mod5 the keyboard map puts it on.
    static quint16 modifierMaskOfKeycodes(
        const std::vector<std::vector<quint8>> &modifierRows, const std::vector<quint8> &keycodes);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
