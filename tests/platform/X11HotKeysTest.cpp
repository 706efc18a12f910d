#include "platform/X11HotKeys.h"
#include "platform/SystemLog.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using FakeKeyboard::Keyboard;
using Status = X11HotKeys::GrabStatus;

namespace {

// Another X client holding grabs of its own.
class OtherClient
{
public:
    explicit OtherClient(const QString &display)
    {
        const QByteArray name = display.toLocal8Bit();
        m_connection.reset(xcb_connect(name.constData(), nullptr));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
    }
    // The X error code of the grab, 0 when it was granted.
    int grab(xcb_keycode_t keycode, uint16_t modifiers)
    {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection.get(),
            xcb_grab_key_checked(m_connection.get(), 1, m_root, modifiers, keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        return error ? error->error_code : 0;
    }
    // The error codes of the four lock variants of the combination.
    std::vector<int> grabAllLockStates(xcb_keycode_t keycode, uint16_t modifiers)
    {
        std::vector<int> codes;
        const uint16_t kLocks[]
            = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };
        for (const uint16_t lock : kLocks)
            codes.push_back(grab(keycode, modifiers | lock));
        return codes;
    }
    // Whether a KeyPress of the keycode reached this client.
    bool receivedPress(xcb_keycode_t keycode)
    {
        return TestSupport::pumpUntil([&] {
            while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection.get())) {
                XcbReply<xcb_generic_event_t> event(raw);
                if ((event->response_type & 0x7f) == XCB_KEY_PRESS
                    && reinterpret_cast<xcb_key_press_event_t *>(raw)->detail == keycode)
                    return true;
            }
            return false;
        });
    }

private:
    XcbConnectionPtr m_connection;
    xcb_window_t m_root = XCB_NONE;
};

// Counts the presses of one grab; a second grab (Super+E) marks where the presses so far end:
// once its press is seen, every earlier one has been delivered, so a press that did not fire
// never will.
class HotKeyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FakeKeyboard::testDisplay().isEmpty())
            << "STILLCAST_TEST_DISPLAY2 is not set: run under scripts/test";
        ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
        const auto marker = hotKeys.grab(XK_e, X11HotKeys::Super, [this] { ++markerCount; });
        ASSERT_EQ(marker.status, Status::Grabbed);
    }

    // Presses Super+E and waits for it: every earlier press has been delivered by then.
    void settle()
    {
        const int before = markerCount;
        keyboard.chord({ XK_Super_L, XK_e });
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return markerCount > before; }))
            << "the marker hot key did not fire";
    }

    Keyboard keyboard { FakeKeyboard::testDisplay() };
    X11HotKeys hotKeys { FakeKeyboard::testDisplay() };
    int markerCount = 0;
};

// The server's lock state, turned back off when the test ends, failed or not.
class Locks
{
public:
    explicit Locks(Keyboard &keyboard)
        : m_keyboard(keyboard)
    { }
    ~Locks() { set(false, false); }
    void set(bool numLock, bool capsLock)
    {
        const uint16_t state = modifierState();
        if (bool(state & m_numLockMask) != numLock)
            m_keyboard.chord({ XK_Num_Lock });
        if (bool(state & XCB_MOD_MASK_LOCK) != capsLock)
            m_keyboard.chord({ XK_Caps_Lock });
    }
    void setNumLockMask(uint16_t mask) { m_numLockMask = mask; }
    uint16_t modifierState() const
    {
        xcb_connection_t *c = m_keyboard.connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        XcbReply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
        return pointer ? pointer->mask : 0;
    }

private:
    Keyboard &m_keyboard;
    uint16_t m_numLockMask = XCB_MOD_MASK_2;
};

} // namespace

TEST_F(HotKeyFixture, FiresInEveryLockStateAndOnlyWithItsModifiers)
{
    int count = 0;
    const auto grab = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++count; });
    ASSERT_EQ(grab.status, Status::Grabbed);
    EXPECT_EQ(hotKeys.status(grab.id), Status::Grabbed);

    Locks locks(keyboard);
    const struct
    {
        const char *name;
        bool numLock, capsLock;
    } kLockStates[] = {
        { "no lock", false, false },
        { "NumLock on", true, false },
        { "CapsLock on", false, true },
        { "both on", true, true },
    };
    for (const auto &row : kLockStates) {
        SCOPED_TRACE(row.name);
        locks.set(row.numLock, row.capsLock);
        const int before = count;
        // more modifiers, or none, are other combinations
        keyboard.chord({ XK_Shift_L, XK_Super_L, XK_r });
        keyboard.chord({ XK_r });
        keyboard.chord({ XK_Super_L, XK_r });
        settle();
        EXPECT_EQ(count, before + 1);
    }
}

TEST_F(HotKeyFixture, AKeyHeldDownFiresOnce)
{
    int count = 0;
    ASSERT_EQ(hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++count; }).status, Status::Grabbed);
    keyboard.press(XK_Super_L);
    keyboard.press(XK_r);
    // past the server's repeat delay (660 ms), so that its repeats come in
    QThread::msleep(1200);
    TestSupport::pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    keyboard.release(XK_r);
    keyboard.release(XK_Super_L);
    settle();
    EXPECT_EQ(count, 1);

    // a new press after the release is a new press
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(count, 2);
}

TEST_F(HotKeyFixture, UngrabStopsItAndFreesTheCombination)
{
    int count = 0;
    const auto grab = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++count; });
    ASSERT_EQ(grab.status, Status::Grabbed);
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    ASSERT_EQ(count, 1);

    hotKeys.ungrab(grab.id);
    EXPECT_EQ(hotKeys.status(grab.id), Status::Unavailable);
    hotKeys.ungrab(grab.id); // again: nothing
    hotKeys.ungrab(4242); // never bound: nothing
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(count, 1);

    // no lock variant is left behind
    OtherClient other(FakeKeyboard::testDisplay());
    EXPECT_EQ(other.grabAllLockStates(keyboard.keycodeOf(XK_r), XCB_MOD_MASK_4),
        (std::vector<int> { 0, 0, 0, 0 }));
}

TEST_F(HotKeyFixture, AGrabHeldByAnotherClientIsReportedInUse)
{
    const struct
    {
        const char *name;
        bool allLockStates; // else the plain combination only
    } kCases[] = {
        { "all lock states taken", true },
        { "only the plain combination taken", false },
    };
    const xcb_keycode_t r = keyboard.keycodeOf(XK_r);
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        auto other = std::make_unique<OtherClient>(FakeKeyboard::testDisplay());
        if (row.allLockStates)
            ASSERT_EQ(
                other->grabAllLockStates(r, XCB_MOD_MASK_4), (std::vector<int> { 0, 0, 0, 0 }));
        else
            ASSERT_EQ(other->grab(r, XCB_MOD_MASK_4), 0);

        LogCapture log;
        int count = 0;
        const auto grab = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++count; });
        EXPECT_EQ(grab.status, Status::InUse);
        EXPECT_NE(grab.id, 0u);
        EXPECT_EQ(hotKeys.status(grab.id), Status::InUse);
        EXPECT_EQ(log.count("in use by another program"), 1);

        // the press is the other client's; and nothing of ours is left in the lock states
        keyboard.chord({ XK_Super_L, XK_r });
        EXPECT_TRUE(other->receivedPress(r));
        settle();
        EXPECT_EQ(count, 0);
        if (!row.allLockStates) {
            OtherClient third(FakeKeyboard::testDisplay());
            EXPECT_EQ(third.grab(r, XCB_MOD_MASK_4 | XCB_MOD_MASK_LOCK), 0);
        }

        // once the other client is gone, a new grab works
        other.reset();
        hotKeys.ungrab(grab.id);
        const auto again = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++count; });
        EXPECT_EQ(again.status, Status::Grabbed);
        keyboard.chord({ XK_Super_L, XK_r });
        settle();
        EXPECT_EQ(count, 1);
        hotKeys.ungrab(again.id);
    }
}

TEST_F(HotKeyFixture, ASecondBindingOfTheSameCombinationLeavesTheFirstWorking)
{
    int first = 0, second = 0;
    const auto a = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++first; });
    const auto b = hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++second; });
    EXPECT_EQ(a.status, Status::Grabbed);
    // told apart from another program's grab
    EXPECT_EQ(b.status, Status::HeldHere);
    hotKeys.ungrab(b.id);
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(HotKeyFixture, AProbeTellsWhatAGrabWouldMeetAndKeepsNothing)
{
    const xcb_keycode_t j = keyboard.keycodeOf(XK_j);
    const xcb_keycode_t k = keyboard.keycodeOf(XK_k);
    OtherClient other(FakeKeyboard::testDisplay());
    ASSERT_EQ(other.grab(j, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 0);
    int ours = 0;
    const auto held = hotKeys.grab(XK_k, X11HotKeys::Super, [&] { ++ours; });
    ASSERT_EQ(held.status, Status::Grabbed);

    const struct
    {
        const char *name;
        quint32 keysym;
        quint16 modifiers;
        Status expected;
    } kCases[] = {
        { "free", XK_j, X11HotKeys::Super, Status::Grabbed },
        { "another program's", XK_j, X11HotKeys::Super | X11HotKeys::Shift, Status::InUse },
        { "ours", XK_k, X11HotKeys::Super, Status::HeldHere },
        { "a key the keyboard lacks", XK_F13, X11HotKeys::Super, Status::NoKey },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hotKeys.probe(row.keysym, row.modifiers), row.expected);
    }

    // nothing was kept: a third client can take the free one in every lock state
    OtherClient third(FakeKeyboard::testDisplay());
    EXPECT_EQ(third.grabAllLockStates(j, XCB_MOD_MASK_4), (std::vector<int> { 0, 0, 0, 0 }));
    // the other program still has its own, and ours still fires
    EXPECT_EQ(third.grab(j, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT), 10);
    keyboard.chord({ XK_Super_L, XK_k });
    settle();
    EXPECT_EQ(ours, 1);
    hotKeys.ungrab(held.id);
}

TEST_F(HotKeyFixture, AKeyTheKeyboardLacksIsNeverGrabbed)
{
    LogCapture log;
    // Xvfb's keyboard map stops at F12
    const auto grab = hotKeys.grab(XK_F13, X11HotKeys::Super, [] {});
    EXPECT_EQ(grab.status, Status::NoKey);
    EXPECT_EQ(log.count("has no key for"), 1);
    // keycode 0 would have been AnyKey: every Super combination would be ours
    OtherClient other(FakeKeyboard::testDisplay());
    EXPECT_EQ(other.grabAllLockStates(keyboard.keycodeOf(XK_t), XCB_MOD_MASK_4),
        (std::vector<int> { 0, 0, 0, 0 }));
}

namespace {

// Moves NumLock from Mod2 to Mod3 for the test's length. Only this test changes the map.
class NumLockOnMod3
{
public:
    explicit NumLockOnMod3(xcb_connection_t *c)
        : m_connection(c)
    {
        XcbReply<xcb_get_modifier_mapping_reply_t> reply(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        m_perModifier = reply->keycodes_per_modifier;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
        m_original.assign(codes, codes + 8 * m_perModifier);
        std::vector<xcb_keycode_t> moved = m_original;
        for (int k = 0; k < m_perModifier; ++k) {
            std::swap(moved[5 * m_perModifier + k], moved[4 * m_perModifier + k]); // Mod3, Mod2
        }
        m_ok = set(moved);
    }
    ~NumLockOnMod3() { set(m_original); }
    bool ok() const { return m_ok; }

private:
    bool set(const std::vector<xcb_keycode_t> &codes)
    {
        XcbReply<xcb_set_modifier_mapping_reply_t> reply(
            xcb_set_modifier_mapping_reply(m_connection,
                xcb_set_modifier_mapping(m_connection, m_perModifier, codes.data()), nullptr));
        return reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
    }

    xcb_connection_t *m_connection;
    int m_perModifier = 0;
    std::vector<xcb_keycode_t> m_original;
    bool m_ok = false;
};

} // namespace

TEST_F(HotKeyFixture, NumLockIsFoundOnWhicheverModifierTheMapPutsItOn)
{
    // One grab made before the map changes (it follows the change) and one after.
    int before = 0, after = 0;
    ASSERT_EQ(hotKeys.grab(XK_r, X11HotKeys::Super, [&] { ++before; }).status, Status::Grabbed);
    NumLockOnMod3 mapping(keyboard.connection());
    ASSERT_TRUE(mapping.ok());
    X11HotKeys later(FakeKeyboard::testDisplay());
    ASSERT_EQ(later.grab(XK_t, X11HotKeys::Super, [&] { ++after; }).status, Status::Grabbed);

    Locks locks(keyboard);
    locks.setNumLockMask(XCB_MOD_MASK_3);
    locks.set(true, false);
    ASSERT_TRUE(locks.modifierState() & XCB_MOD_MASK_3)
        << "NumLock did not lock Mod3" << locks.modifierState();

    keyboard.chord({ XK_Super_L, XK_t });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return after == 1; }));
    // The older grab catches up when it has read the map change; until then a press goes
    // past it, so the press is repeated.
    ASSERT_TRUE(TestSupport::pumpUntil([&] {
        if (before == 0)
            keyboard.chord({ XK_Super_L, XK_r });
        return before > 0;
    }));
    locks.set(false, false);
}

TEST(X11HotKeys, WithoutAnXDisplayHotKeysAreUnavailable)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const struct
    {
        const char *name;
        const char *display; // nullptr: unset
        const char *wayland;
        const char *displayName;
        const char *logged;
    } kCases[] = {
        { "Wayland session", nullptr, "wayland-0", "", "Wayland" },
        { "no display at all", nullptr, nullptr, "", "no X display" },
        { "a display that is not there", ":4242", nullptr, ":4242", "cannot connect" },
    };
    for (const auto &row : kCases) {
        SCOPED_TRACE(row.name);
        const auto setOrUnset = [](const char *name, const char *value) {
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        };
        setOrUnset("DISPLAY", row.display);
        setOrUnset("WAYLAND_DISPLAY", row.wayland);
        LogCapture log;
        X11HotKeys hotKeys { QString::fromLatin1(row.displayName) };
        EXPECT_FALSE(hotKeys.isAvailable());
        const auto grab = hotKeys.grab(XK_r, X11HotKeys::Super, [] {});
        EXPECT_EQ(grab.id, 0u);
        EXPECT_EQ(grab.status, Status::Unavailable);
        EXPECT_EQ(hotKeys.probe(XK_r, X11HotKeys::Super), Status::Unavailable);
        EXPECT_EQ(log.count(QString::fromLatin1(row.logged)), 2); // made, and the grab
    }
    qputenv("DISPLAY", display);
    if (wayland.isNull())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);
}

TEST(X11HotKeys, KeyNames)
{
    const struct
    {
        const char *name;
        quint32 keysym;
    } kCases[] = {
        { "a", XK_a },
        { "z", XK_z },
        { "0", XK_0 },
        { "9", XK_9 },
        { ",", XK_comma },
        { ".", XK_period },
        { "/", XK_slash },
        { "f1", XK_F1 },
        { "f15", XK_F15 },
        { "escape", XK_Escape },
        { "esc", XK_Escape },
        { "space", XK_space },
        { "enter", XK_Return },
        { "tab", XK_Tab },
        { "backspace", XK_BackSpace },
        { "bkspc", XK_BackSpace },
        { "left", XK_Left },
        { "right", XK_Right },
        { "down", XK_Down },
        { "up", XK_Up },
        // not in the vocabulary
        { "R", 0 },
        { "f16", 0 },
        { "f0", 0 },
        { "return", 0 },
        { "", 0 },
        { "ab", 0 },
        { ";", 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(X11HotKeys::keysymForKeyName(QString::fromLatin1(c.name)), c.keysym);
    }
}
