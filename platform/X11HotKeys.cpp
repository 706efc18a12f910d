/*
 * Grabs key combinations on the X root windows over a connection of its own and runs a callback
 * when one is pressed. Everything lives in a shared State: the connection, the keyboard map, the
 * bindings by id and the keys now held down. Requests go out from grab(), ungrab() and probe();
 * events come back through a socket notifier or a queued call into drain(), which turns presses
 * into callbacks on the main queue and grabs everything again after a keyboard map change. Queued
 * work holds only weak references to State, so it does nothing once the object is gone.
 */
#include "platform/X11HotKeys.h"

#include "platform/DispatchQueue.h"
#include "platform/SystemLog.h"
#include "platform/XcbHandles.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QGuiApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace {

struct KeySymbolsDeleter
{
    void operator()(xcb_key_symbols_t *symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbolsPtr = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

// The modifiers a hot key may have. Requests and key events are both cut down to these bits, so
// the two can be compared for equality.
constexpr quint16 kHotKeyModifiers
    = X11HotKeys::Shift | X11HotKeys::Control | X11HotKeys::Alt | X11HotKeys::Super;
// The X protocol's error code for a grab another client holds.
constexpr uint8_t kBadAccess = 10;

// Names the raw X mask bits for the log: 0x41 reads "Shift+Mod4". The modN bits are not given key
// names, because which keys sit on them depends on the keyboard map.
QString modifierText(quint16 modifiers)
{
    static const struct
    {
        quint16 mask;
        const char *name;
    } kNames[] = { { XCB_MOD_MASK_SHIFT, "Shift" }, { XCB_MOD_MASK_LOCK, "Lock" },
        { XCB_MOD_MASK_CONTROL, "Control" }, { XCB_MOD_MASK_1, "Mod1" }, { XCB_MOD_MASK_2, "Mod2" },
        { XCB_MOD_MASK_3, "Mod3" }, { XCB_MOD_MASK_4, "Mod4" }, { XCB_MOD_MASK_5, "Mod5" } };
    QStringList words;
    for (const auto &n : kNames) {
        if (modifiers & n.mask)
            words << QLatin1String(n.name);
    }
    return words.isEmpty() ? QStringLiteral("no modifier") : words.join(QLatin1Char('+'));
}

QString combinationText(quint32 keysym, quint16 modifiers)
{
    return QStringLiteral("keysym 0x%1 with %2").arg(keysym, 0, 16).arg(modifierText(modifiers));
}

// Why grabs cannot work here, or an empty text when an X display is worth trying.
QString unavailableReason(const QString &displayName)
{
    // This test comes first so that a Wayland session is refused even when DISPLAY is set for
    // Xwayland, whose grabs do not see keys typed into native Wayland windows.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
        return QStringLiteral("the session is Wayland, which lets no program grab keys for the "
                              "whole desktop");
    if (!displayName.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral("the session is Wayland (no X display), which lets no program "
                              "grab keys for the whole desktop");
    return QStringLiteral("there is no X display (DISPLAY is not set)");
}

// One hot key as it was asked for. It stays in the map even when its grab fails, so that status()
// can report it and regrabAll() can try again after a keyboard change.
struct Binding
{
    quint32 keysym = 0;
    quint16 modifiers = 0;
    std::function<void()> pressed;
    std::vector<xcb_keycode_t> keycodes; // grabbed now; empty unless the status is Grabbed
    X11HotKeys::GrabStatus status = X11HotKeys::GrabStatus::Failed;
};

} // namespace

// Held through a shared_ptr so that the notifier and queued calls can refer to it weakly and find
// out whether it still exists.
struct X11HotKeys::State
{
    QString displayName; // for the log
    QString unavailable; // why there is no connection; empty when there is one
    // Built in this order, released in reverse: the notifier before the connection it watches.
    XcbConnectionPtr connection;
    KeySymbolsPtr symbols;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<xcb_window_t> roots;
    quint16 numLockMask = 0;
    std::map<quint32, Binding> bindings;
    // Starts at 1, because grab() returns id 0 when there is no connection and so no binding.
    quint32 nextId = 1;
    // Bound keys pressed and not yet released: the keyboard's repeats of a held key are not
    // new presses.
    std::set<xcb_keycode_t> down;
    // Set while a drain() call is waiting in the event queue, so that several requests in a row
    // queue one call between them.
    bool drainQueued = false;

    std::vector<xcb_keycode_t> keycodesOf(quint32 keysym) const;
    std::vector<quint16> lockVariants() const;
    void readModifierMapping();
    GrabStatus grabKeys(quint32 id, Binding &binding);
    // Grabs every keycode of the combination in every lock state; on any error lets all of
    // them go again. Answers Grabbed, InUse or Failed, and the X error code of a failure.
    GrabStatus grabAll(
        const std::vector<xcb_keycode_t> &keycodes, quint16 modifiers, uint8_t &otherError);
    void ungrabAll(const std::vector<xcb_keycode_t> &keycodes, quint16 modifiers);
    void ungrabKeys(Binding &binding);
    void regrabAll();
    void drain(const std::weak_ptr<State> &self);
    void queueDrain(const std::weak_ptr<State> &self);
    void keyPressed(const xcb_key_press_event_t &event, const std::weak_ptr<State> &self);
    void keyReleased(const xcb_key_release_event_t &event);
    bool isKeyDown(xcb_keycode_t keycode) const;
};

// A keysym can sit on several keys, and all of them are returned, each once. Keysym 0, which
// keysymForKeyName() gives for an unknown name, has to be turned away here because it also stands
// for the empty places in a keyboard map.
std::vector<xcb_keycode_t> X11HotKeys::State::keycodesOf(quint32 keysym) const
{
    std::vector<xcb_keycode_t> keycodes;
    if (!symbols || keysym == 0)
        return keycodes;
    std::unique_ptr<xcb_keycode_t, FreeDeleter> list(
        xcb_key_symbols_get_keycode(symbols.get(), keysym));
    for (const xcb_keycode_t *k = list.get(); k && *k != XCB_NO_SYMBOL; ++k) {
        if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end())
            keycodes.push_back(*k);
    }
    return keycodes;
}

// The server matches a grab's modifiers exactly, so a grab of Control alone would not fire while
// CapsLock or NumLock is on. Each combination is therefore grabbed once per lock state: with
// NumLock on Mod2 the extra bits are 0, 0x02, 0x10 and 0x12. Without a known NumLock modifier only
// the first two remain.
std::vector<quint16> X11HotKeys::State::lockVariants() const
{
    std::vector<quint16> variants { 0, XCB_MOD_MASK_LOCK };
    if (numLockMask) {
        variants.push_back(numLockMask);
        variants.push_back(numLockMask | XCB_MOD_MASK_LOCK);
    }
    return variants;
}

// Finds the modifier bit NumLock sits on. It looks the key up in symbols, which must be allocated
// and current by then. Grabs made with the old mask must be let go before this runs, since
// ungrabbing builds its variants from the mask.
void X11HotKeys::State::readModifierMapping()
{
    xcb_connection_t *c = connection.get();
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    numLockMask = 0;
    if (!reply) {
        SystemLog::write(QStringLiteral("[X11HotKeys::readModifierMapping] no modifier mapping "
                                        "from %1: hot keys miss while NumLock is on")
                             .arg(displayName));
        return;
    }
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    std::vector<std::vector<quint8>> rows(8);
    // The reply is one flat array of eight rows. With 4 keycodes per modifier, row 4, which is
    // Mod2, takes entries 16 to 19.
    for (int row = 0; row < 8; ++row)
        rows[row].assign(codes + row * perModifier, codes + (row + 1) * perModifier);
    const auto numLock = keycodesOf(XK_Num_Lock);
    // Were NumLock on a hot key's own modifier, its variants would change what is grabbed.
    numLockMask = modifierMaskOfKeycodes(rows, std::vector<quint8>(numLock.begin(), numLock.end()))
        & ~(kHotKeyModifiers | XCB_MOD_MASK_LOCK);
}

// Grabs one binding and logs the reason if that fails. The keycodes are stored only on success,
// while the status is left to the caller to store. The binding is already in the map at this
// point, hence the id comparison that keeps it from finding itself.
X11HotKeys::GrabStatus X11HotKeys::State::grabKeys(quint32 id, Binding &binding)
{
    binding.keycodes.clear();
    const QString what = combinationText(binding.keysym, binding.modifiers);
    // X lets one client grab a combination twice, and the first ungrab would end both.
    for (const auto &[otherId, other] : bindings) {
        if (otherId != id && other.status == GrabStatus::Grabbed && other.keysym == binding.keysym
            && other.modifiers == binding.modifiers) {
            SystemLog::write(
                QStringLiteral("[X11HotKeys::grab] %1 is already a hot key of this program")
                    .arg(what));
            return GrabStatus::HeldHere;
        }
    }
    const auto keycodes = keycodesOf(binding.keysym);
    if (keycodes.empty()) {
        // keycode 0 would be AnyKey to the server: every key of the keyboard
        SystemLog::write(
            QStringLiteral("[X11HotKeys::grab] the keyboard map of %1 has no key for %2")
                .arg(displayName, what));
        return GrabStatus::NoKey;
    }

    uint8_t otherError = 0;
    const GrabStatus status = grabAll(keycodes, binding.modifiers, otherError);
    if (status == GrabStatus::Grabbed) {
        binding.keycodes = keycodes;
        return status;
    }
    if (status == GrabStatus::InUse)
        SystemLog::write(QStringLiteral("[X11HotKeys::grab] %1 is in use by another program on "
                                        "%2 (BadAccess)")
                             .arg(what, displayName));
    else
        SystemLog::write(QStringLiteral("[X11HotKeys::grab] the X server %1 refused %2 "
                                        "(xcb error %3)")
                             .arg(displayName, what)
                             .arg(otherError));
    return status;
}

X11HotKeys::GrabStatus X11HotKeys::State::grabAll(
    const std::vector<xcb_keycode_t> &keycodes, quint16 modifiers, uint8_t &otherError)
{
    xcb_connection_t *c = connection.get();
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_window_t root : roots) {
        for (const xcb_keycode_t keycode : keycodes) {
            // All requests are sent before the first answer is awaited, so the grabs do not cost a
            // round trip each. The asynchronous modes keep keyboard and pointer events flowing
            // during a grab; a synchronous one would freeze the device until this client released
            // it.
            for (const quint16 variant : lockVariants())
                cookies.push_back(xcb_grab_key_checked(c, 1, root, modifiers | variant, keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    GrabStatus status = GrabStatus::Grabbed;
    for (const auto cookie : cookies) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (!error)
            continue;
        // InUse replaces only Grabbed, while another error replaces either, so Failed wins
        // whatever order the answers come in. The loop goes on after an error so that each checked
        // request has its answer collected.
        if (error->error_code == kBadAccess) {
            if (status == GrabStatus::Grabbed)
                status = GrabStatus::InUse;
        } else {
            status = GrabStatus::Failed;
            otherError = error->error_code;
        }
    }
    // All or nothing: a combination held in some lock states only would seem to work at
    // random. Ungrabbing touches only this client's own grabs.
    if (status != GrabStatus::Grabbed)
        ungrabAll(keycodes, modifiers);
    return status;
}

// Mirrors grabAll() for keycodes that no binding has stored yet. The ungrabs are unchecked, so
// they wait in xcb's buffer until the flush, and an error from one would arrive in drain() as an
// event.
void X11HotKeys::State::ungrabAll(const std::vector<xcb_keycode_t> &keycodes, quint16 modifiers)
{
    xcb_connection_t *c = connection.get();
    for (const xcb_window_t root : roots) {
        for (const xcb_keycode_t keycode : keycodes) {
            for (const quint16 variant : lockVariants())
                xcb_ungrab_key(c, keycode, root, modifiers | variant);
        }
    }
    xcb_flush(c);
}

// Works from the keycodes stored when the grab was made, not from the current keyboard map, which
// may have moved the key since.
void X11HotKeys::State::ungrabKeys(Binding &binding)
{
    xcb_connection_t *c = connection.get();
    for (const xcb_window_t root : roots) {
        for (const xcb_keycode_t keycode : binding.keycodes) {
            for (const quint16 variant : lockVariants())
                xcb_ungrab_key(c, keycode, root, binding.modifiers | variant);
        }
    }
    // Once ungrabbed, a key's release may no longer be reported here. Left in down, it would make
    // the first press after a new grab look like a repeat.
    for (const xcb_keycode_t keycode : binding.keycodes)
        down.erase(keycode);
    binding.keycodes.clear();
    xcb_flush(c);
}

// After a change of the keyboard map keys may sit on other keycodes and NumLock on another
// modifier, so every binding is grabbed afresh, in the order they were made.
void X11HotKeys::State::regrabAll()
{
    // Everything is let go before the NumLock mask is read again. If NumLock moved from Mod2 to
    // Mod3 first, the ungrabs would miss the grabs made with 0x10. Marking all bindings Failed
    // also matters: grabKeys() then sees as duplicates only those already grabbed again in this
    // pass.
    for (auto &[id, binding] : bindings) {
        ungrabKeys(binding);
        binding.status = GrabStatus::Failed;
    }
    readModifierMapping();
    down.clear();
    for (auto &[id, binding] : bindings)
        binding.status = grabKeys(id, binding);
}

// Asks the server for its key map, a bit per keycode: keycode 38 is bit 6 of byte 4. Without a
// reply the key counts as up. The round trip may pull further events into xcb's queue, which the
// loop in drain() then picks up.
bool X11HotKeys::State::isKeyDown(xcb_keycode_t keycode) const
{
    xcb_connection_t *c = connection.get();
    XcbReply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    return keymap && (keymap->keys[keycode / 8] & (1 << (keycode % 8)));
}

void X11HotKeys::State::keyPressed(
    const xcb_key_press_event_t &event, const std::weak_ptr<State> &self)
{
    // The event's state also carries lock, mouse button and other bits, which must not spoil the
    // comparison. Control held with NumLock on Mod2 arrives as 0x14 and becomes 0x04.
    const quint16 modifiers = event.state & ~(XCB_MOD_MASK_LOCK | numLockMask) & kHotKeyModifiers;
    for (const auto &[id, binding] : bindings) {
        if (binding.status != GrabStatus::Grabbed || binding.modifiers != modifiers
            || std::find(binding.keycodes.begin(), binding.keycodes.end(), event.detail)
                == binding.keycodes.end())
            continue;
        // Reached only for a key that matched a binding, so other keys are not tracked. The entry
        // stays until keyReleased() finds the key really up or the binding is let go.
        if (!down.insert(event.detail).second)
            return; // a repeat of the held key
        // Queued rather than called here, so that a callback may ungrab or grab at will.
        DispatchQueue::main().async([self, id = id] {
            // Between the press and this call the whole object may have been destroyed or the
            // binding ungrabbed. The lookup by id catches the latter, and the callback is then not
            // run.
            const auto state = self.lock();
            if (!state)
                return;
            const auto found = state->bindings.find(id);
            if (found == state->bindings.end())
                return;
            const auto pressed = found->second.pressed; // it may ungrab itself
            if (pressed)
                pressed();
        });
        return;
    }
}

void X11HotKeys::State::keyReleased(const xcb_key_release_event_t &event)
{
    // The keyboard's repeat sends a release before each repeated press while the key stays
    // down; only the server's key map tells the two apart.
    if (down.count(event.detail) && !isKeyDown(event.detail))
        down.erase(event.detail);
}

// Handles the events xcb has ready, without waiting for more. The flag is cleared first, so a
// request for another drain made from here on is queued and not lost.
void X11HotKeys::State::drain(const std::weak_ptr<State> &self)
{
    drainQueued = false;
    xcb_connection_t *c = connection.get();
    if (!c)
        return;
    // An event read ahead while judging a release. When it is not that release's repeat it stays
    // here and is handled in the next round, before polling again, which keeps the events in
    // order.
    XcbReply<xcb_generic_event_t> next;
    while (true) {
        XcbReply<xcb_generic_event_t> event(next ? next.release() : xcb_poll_for_event(c));
        if (!event)
            break;
        // The top bit only marks events sent by another client. A type of 0 is an error, which is
        // how failures of unchecked requests show up.
        switch (event->response_type & 0x7f) {
        case 0: {
            const auto *error = reinterpret_cast<const xcb_generic_error_t *>(event.get());
            SystemLog::write(QStringLiteral("[X11HotKeys::drain] xcb error %1 for request %2.%3")
                                 .arg(error->error_code)
                                 .arg(error->major_code)
                                 .arg(error->minor_code));
            break;
        }
        case XCB_KEY_PRESS:
            keyPressed(*reinterpret_cast<const xcb_key_press_event_t *>(event.get()), self);
            break;
        case XCB_KEY_RELEASE: {
            // A repeat's release comes with the press that follows it, stamped with the same
            // time; when both are already queued (this thread was busy while the key was held)
            // the key map would already say "up" for a key released only later.
            const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event.get());
            next.reset(xcb_poll_for_event(c));
            if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(next.get());
                if (press->detail == release->detail && press->time == release->time) {
                    next.reset(); // the held key goes on: neither event counts
                    break;
                }
            }
            keyReleased(*release);
            break;
        }
        case XCB_MAPPING_NOTIFY: {
            auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event.get());
            if (mapping->request == XCB_MAPPING_POINTER)
                break;
            // The symbols must be refreshed before the new grabs, since both the keycodes and the
            // NumLock modifier are looked up in them.
            xcb_refresh_keyboard_mapping(symbols.get(), mapping);
            regrabAll();
            break;
        }
        default:
            break;
        }
    }
    if (const int error = xcb_connection_has_error(c)) {
        SystemLog::write(QStringLiteral("[X11HotKeys::drain] the connection to %1 broke (xcb "
                                        "error %2): hot keys stop working")
                             .arg(displayName)
                             .arg(error));
        // A broken connection's descriptor can stay readable, and the notifier would then fire
        // again and again with nothing to read.
        notifier->setEnabled(false);
    }
}

// A round trip may have read events into xcb's queue, where the descriptor's notifier cannot
// see them.
void X11HotKeys::State::queueDrain(const std::weak_ptr<State> &self)
{
    if (drainQueued || !notifier)
        return;
    drainQueued = true;
    // Queued, so that events are not handled inside the grab() or ungrab() that asked for it. With
    // the notifier as context, Qt drops the call if the notifier is destroyed first.
    QMetaObject::invokeMethod(
        notifier.get(),
        [self] {
            if (const auto state = self.lock())
                state->drain(self);
        },
        Qt::QueuedConnection);
}

X11HotKeys &X11HotKeys::shared()
{
    // Never destroyed: its notifier must not outlive the application object at exit.
    static X11HotKeys *instance = new X11HotKeys;
    return *instance;
}

// Does not report failure to its caller: without a usable display the object exists with no
// connection and the reason in unavailable, and grab() and probe() answer Unavailable.
X11HotKeys::X11HotKeys(const QString &displayName)
    : m_state(std::make_shared<State>())
{
    State &state = *m_state;
    state.displayName = displayName.isEmpty() ? qEnvironmentVariable("DISPLAY") : displayName;
    state.unavailable = unavailableReason(displayName);
    if (state.unavailable.isEmpty()) {
        const QByteArray name = displayName.toLocal8Bit();
        int screenNumber = 0;
        // xcb_connect() returns a connection object even when it fails, so the error has to be
        // asked for. The connection moves into State only after that check, which lets the rest of
        // the code take a non-null pointer to mean it was established.
        XcbConnectionPtr connection(
            xcb_connect(displayName.isEmpty() ? nullptr : name.constData(), &screenNumber));
        if (const int error = xcb_connection_has_error(connection.get()))
            state.unavailable = QStringLiteral("cannot connect to the X display %1 (xcb error %2)")
                                    .arg(state.displayName)
                                    .arg(error);
        else
            state.connection = std::move(connection);
    }
    if (!state.unavailable.isEmpty()) {
        SystemLog::write(
            QStringLiteral("[X11HotKeys] hot keys are unavailable: %1").arg(state.unavailable));
        return;
    }

    xcb_connection_t *c = state.connection.get();
    // A grab on a root window catches the key whichever window on that screen has the focus, so
    // each screen's root is needed.
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem;
         xcb_screen_next(&screens))
        state.roots.push_back(screens.data->root);
    state.symbols.reset(xcb_key_symbols_alloc(c));
    state.readModifierMapping();
    state.notifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    // The notifier belongs to State, so a shared pointer captured in its handler would form a
    // cycle and State would never be freed.
    std::weak_ptr<State> self = m_state;
    QObject::connect(
        state.notifier.get(), &QSocketNotifier::activated, state.notifier.get(), [self] {
            if (const auto state = self.lock())
                state->drain(self);
        });
    state.queueDrain(self);
}

// Lets go of the keys explicitly instead of leaving it to the closing connection. A hot key
// callback that destroys this object still holds State, and with it the connection, until the
// callback returns.
X11HotKeys::~X11HotKeys()
{
    if (!m_state->connection)
        return;
    for (auto &[id, binding] : m_state->bindings)
        m_state->ungrabKeys(binding);
}

bool X11HotKeys::isAvailable() const
{
    return m_state->connection != nullptr;
}

// When there is a connection, a binding is made and its id returned even if the grab fails. The
// caller needs that id to remove the binding with ungrab(); until then each keyboard map change
// tries the grab again.
X11HotKeys::Grab X11HotKeys::grab(quint32 keysym, quint16 modifiers, std::function<void()> pressed)
{
    State &state = *m_state;
    if (!state.connection) {
        SystemLog::write(
            QStringLiteral("[X11HotKeys::grab] %1 not grabbed: hot keys are unavailable: %2")
                .arg(combinationText(keysym, modifiers), state.unavailable));
        return { 0, GrabStatus::Unavailable };
    }
    const quint32 id = state.nextId++;
    Binding &binding = state.bindings[id];
    binding.keysym = keysym;
    binding.modifiers = modifiers & kHotKeyModifiers;
    binding.pressed = std::move(pressed);
    binding.status = state.grabKeys(id, binding);
    state.queueDrain(m_state);
    return { id, binding.status };
}

// An unknown id has no effect, which covers 0 and an id already let go.
void X11HotKeys::ungrab(quint32 id)
{
    State &state = *m_state;
    const auto found = state.bindings.find(id);
    if (found == state.bindings.end())
        return;
    state.ungrabKeys(found->second);
    state.bindings.erase(found);
    state.queueDrain(m_state);
}

// Finds out whether a combination is free by grabbing it and letting it go at once. The answer
// holds only for that moment, as another program may take the combination right after.
X11HotKeys::GrabStatus X11HotKeys::probe(quint32 keysym, quint16 modifiers)
{
    State &state = *m_state;
    if (!state.connection)
        return GrabStatus::Unavailable;
    modifiers &= kHotKeyModifiers;
    const auto keycodes = state.keycodesOf(keysym);
    if (keycodes.empty())
        return GrabStatus::NoKey;
    // Letting go of a combination a binding of ours holds would end that binding's grab.
    for (const auto &[id, binding] : state.bindings) {
        if (binding.status != GrabStatus::Grabbed || binding.modifiers != modifiers)
            continue;
        // Compares keycodes, where grabKeys() compares keysyms, because ungrabbing works on keys.
        // XK_a and XK_A usually share one, so probing either would end a grab held for the other.
        for (const xcb_keycode_t keycode : keycodes) {
            if (std::find(binding.keycodes.begin(), binding.keycodes.end(), keycode)
                != binding.keycodes.end())
                return GrabStatus::HeldHere;
        }
    }
    uint8_t otherError = 0;
    const GrabStatus status = state.grabAll(keycodes, modifiers, otherError);
    if (status == GrabStatus::Grabbed)
        state.ungrabAll(keycodes, modifiers);
    else if (status == GrabStatus::Failed)
        SystemLog::write(QStringLiteral("[X11HotKeys::probe] the X server %1 refused %2 "
                                        "(xcb error %3)")
                             .arg(state.displayName, combinationText(keysym, modifiers))
                             .arg(otherError));
    state.queueDrain(m_state);
    return status;
}

// An id without a binding also answers Unavailable, the same as having no display.
X11HotKeys::GrabStatus X11HotKeys::status(quint32 id) const
{
    const auto found = m_state->bindings.find(id);
    return found == m_state->bindings.end() ? GrabStatus::Unavailable : found->second.status;
}

// Looks up lower-case names exactly as listed, so "F5" is not found and gives 0, which no grab
// accepts. The letter, digit and function key loops rely on those keysyms being consecutive: "f5"
// is XK_F1 + 4.
quint32 X11HotKeys::keysymForKeyName(const QString &name)
{
    static const std::map<QString, quint32> kKeys = [] {
        std::map<QString, quint32> keys;
        for (char c = 'a'; c <= 'z'; ++c)
            keys[QString(QLatin1Char(c))] = XK_a + (c - 'a');
        for (char c = '0'; c <= '9'; ++c)
            keys[QString(QLatin1Char(c))] = XK_0 + (c - '0');
        for (int n = 1; n <= 15; ++n)
            keys[QStringLiteral("f%1").arg(n)] = XK_F1 + (n - 1);
        const struct
        {
            const char *name;
            quint32 keysym;
        } kNamed[] = { { ",", XK_comma }, { ".", XK_period }, { "/", XK_slash },
            { "escape", XK_Escape }, { "esc", XK_Escape }, { "space", XK_space },
            { "enter", XK_Return }, { "tab", XK_Tab }, { "backspace", XK_BackSpace },
            { "bkspc", XK_BackSpace }, { "left", XK_Left }, { "right", XK_Right },
            { "down", XK_Down }, { "up", XK_Up } };
        for (const auto &k : kNamed)
            keys[QLatin1String(k.name)] = k.keysym;
        return keys;
    }();
    const auto found = kKeys.find(name);
    return found == kKeys.end() ? 0 : found->second;
}

// Sets bit n for each row n that holds one of the keycodes: keycode 77 in row 4 gives 0x10, which
// is Mod2. Keycode 0 only fills unused places in a row and must not match. Rows past the eighth
// are ignored.
quint16 X11HotKeys::modifierMaskOfKeycodes(
    const std::vector<std::vector<quint8>> &modifierRows, const std::vector<quint8> &keycodes)
{
    quint16 mask = 0;
    for (size_t row = 0; row < modifierRows.size() && row < 8; ++row) {
        for (const quint8 keycode : modifierRows[row]) {
            if (keycode != 0
                && std::find(keycodes.begin(), keycodes.end(), keycode) != keycodes.end())
                mask |= quint16(1u << row);
        }
    }
    return mask;
}
