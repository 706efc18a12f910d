#pragma once

// Key presses made with XTest on a test display, as a user's keyboard would make them, and the
// display the keyboard tests share.

#include "platform/XcbHandles.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QString>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace FakeKeyboard {

// The keyboard tests type on scripts/test's second display, where no other test types: a fake
// Super held down here cannot combine with another test's keys.
inline QString testDisplay()
{
    return qEnvironmentVariable("STILLCAST_TEST_DISPLAY2");
}

class Keyboard
{
public:
    explicit Keyboard(const QString &display)
    {
        const QByteArray name = display.toLocal8Bit();
        m_connection.reset(xcb_connect(name.constData(), nullptr));
        if (xcb_connection_has_error(m_connection.get())) {
            m_failure = "cannot connect to the X display " + name.toStdString()
                + " (STILLCAST_TEST_DISPLAY2; scripts/test starts it)";
            m_connection.reset();
            return;
        }
        m_symbols = xcb_key_symbols_alloc(m_connection.get());
    }
    ~Keyboard()
    {
        if (m_symbols)
            xcb_key_symbols_free(m_symbols);
    }
    Keyboard(const Keyboard &) = delete;
    Keyboard &operator=(const Keyboard &) = delete;

    const std::string &failure() const { return m_failure; }
    xcb_connection_t *connection() const { return m_connection.get(); }

    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const
    {
        std::unique_ptr<xcb_keycode_t, FreeDeleter> codes(
            xcb_key_symbols_get_keycode(m_symbols, keysym));
        return codes ? codes.get()[0] : 0;
    }

    void press(xcb_keysym_t keysym) { send(XCB_KEY_PRESS, keysym); }
    void release(xcb_keysym_t keysym) { send(XCB_KEY_RELEASE, keysym); }

    // Presses the keys in order and releases them in reverse, as fingers do.
    void chord(std::initializer_list<xcb_keysym_t> keysyms)
    {
        const std::vector<xcb_keysym_t> keys(keysyms);
        for (const auto k : keys)
            press(k);
        for (auto k = keys.rbegin(); k != keys.rend(); ++k)
            release(*k);
    }

    // Waits until the server has handled everything sent so far.
    void sync() const
    {
        XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(
            m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    }

private:
    void send(uint8_t type, xcb_keysym_t keysym)
    {
        xcb_test_fake_input(
            m_connection.get(), type, keycodeOf(keysym), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    XcbConnectionPtr m_connection;
    xcb_key_symbols_t *m_symbols = nullptr;
    std::string m_failure;
};

} // namespace FakeKeyboard
