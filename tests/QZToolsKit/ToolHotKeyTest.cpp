#include "QZToolsKit/Tools/ToolHotKey.h"
#include "platform/SystemLog.h"
#include "tests/platform/FakeKeyboard.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using FakeKeyboard::Keyboard;
using Status = X11HotKeys::GrabStatus;

namespace {

// The error code of another client's grab of Super with the key in every lock state; 0 when
// all were granted. The grabs end with the connection.
int otherClientGrab(const QString &display, xcb_keycode_t keycode, XcbConnectionPtr *keep)
{
    const QByteArray name = display.toLocal8Bit();
    XcbConnectionPtr connection(xcb_connect(name.constData(), nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    int code = 0;
    for (const uint16_t lock : { 0, 0x2, 0x10, 0x12 }) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(connection.get(),
            xcb_grab_key_checked(connection.get(), 1, root, XCB_MOD_MASK_4 | lock, keycode,
                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        if (error)
            code = error->error_code;
    }
    if (keep)
        *keep = std::move(connection);
    return code;
}

// The main window's way: the settings' texts bound under fixed names. A marker hot key, Super+E,
// shows where the presses so far end: once it has fired, every earlier press has been handled,
// so one that did not fire never will.
class ToolHotKeyFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FakeKeyboard::testDisplay().isEmpty())
            << "STILLCAST_TEST_DISPLAY2 is not set: run under scripts/test";
        // before the first grab, which connects to $DISPLAY
        qputenv("DISPLAY", FakeKeyboard::testDisplay().toLocal8Bit());
        ASSERT_TRUE(keyboard.failure().empty()) << keyboard.failure();
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
            "cmd e", "test.marker", [this](const QString &) { ++markerCount; }, nullptr);
        ASSERT_EQ(ToolHotKey::grabStatusWithUserDefineName("test.marker"), Status::Grabbed);
    }
    void TearDown() override
    {
        for (const char *name : { "test.marker", "hotkey.startRecord", "hotkey.pauseResumeRecord" })
            ToolHotKey::unregisterHotKeyMonitorWithUserDefineName(name);
    }

    void settle()
    {
        const int before = markerCount;
        keyboard.chord({ XK_Super_L, XK_e });
        ASSERT_TRUE(TestSupport::pumpUntil([&] { return markerCount > before; }))
            << "the marker hot key did not fire";
    }

    void registerStart(const QString &text, QObject *target = nullptr)
    {
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
            text, "hotkey.startRecord", [this](const QString &shortcut) { fired << shortcut; },
            target);
    }

    Keyboard keyboard { FakeKeyboard::testDisplay() };
    int markerCount = 0;
    QStringList fired; // the texts the start action was called with
};

} // namespace

TEST_F(ToolHotKeyFixture, CmdRFiresOnSuperRWithTheTextAsGiven)
{
    registerStart("cmd R");
    ASSERT_EQ(ToolHotKey::grabStatusWithUserDefineName("hotkey.startRecord"), Status::Grabbed);
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return fired.size() == 1; }));
    EXPECT_EQ(fired, QStringList { "cmd R" });

    // NumLock on
    keyboard.chord({ XK_Num_Lock });
    keyboard.chord({ XK_Super_L, XK_r });
    const bool firedWithNumLock = TestSupport::pumpUntil([&] { return fired.size() == 2; });
    keyboard.chord({ XK_Num_Lock });
    EXPECT_TRUE(firedWithNumLock);

    // "cmd r" is the same combination: a second name cannot take it
    LogCapture log;
    ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
        "cmd r", "hotkey.pauseResumeRecord", [](const QString &) {}, nullptr);
    EXPECT_EQ(
        ToolHotKey::grabStatusWithUserDefineName("hotkey.pauseResumeRecord"), Status::HeldHere);
    EXPECT_EQ(log.count("already a hot key of this program"), 1);
    // asked before it is taken: this program has it; a text without a key is no shortcut
    EXPECT_EQ(ToolHotKey::probeShortcut("cmd r"), Status::HeldHere);
    EXPECT_EQ(ToolHotKey::probeShortcut("cmd j"), Status::Grabbed);
    EXPECT_EQ(ToolHotKey::probeShortcut("cmd"), std::nullopt);
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(fired.size(), 3);
}

TEST_F(ToolHotKeyFixture, UnregisteringStopsItAndANewRegistrationIsANewBinding)
{
    registerStart("cmd R");
    const auto entity = ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord");
    ASSERT_NE(entity, nullptr);
    const quint64 ref = entity->hotKeyRef();
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return fired.size() == 1; }));

    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord"), nullptr);
    EXPECT_EQ(entity->hotKeyRef(), HotKeyEntity::kUnboundRef);
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(fired.size(), 1);

    registerStart("cmd R");
    const auto again = ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, entity);
    EXPECT_EQ(again->hotKeyRef(), ref + 1);
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return fired.size() == 2; }));
}

TEST_F(ToolHotKeyFixture, RegisteringANameAgainReleasesItsEarlierShortcut)
{
    registerStart("cmd R");
    registerStart("cmd t");
    keyboard.chord({ XK_Super_L, XK_r });
    keyboard.chord({ XK_Super_L, XK_t });
    settle();
    EXPECT_EQ(fired, QStringList { "cmd t" });
    // Super+R is free for other programs again
    EXPECT_EQ(otherClientGrab(FakeKeyboard::testDisplay(), keyboard.keycodeOf(XK_r), nullptr), 0);
}

TEST_F(ToolHotKeyFixture, AShortcutAnotherProgramHoldsIsReportedInUse)
{
    XcbConnectionPtr other;
    ASSERT_EQ(otherClientGrab(FakeKeyboard::testDisplay(), keyboard.keycodeOf(XK_r), &other), 0);
    LogCapture log;
    registerStart("cmd R");
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName("hotkey.startRecord"), Status::InUse);
    EXPECT_EQ(log.count("in use by another program"), 1);
    EXPECT_EQ(ToolHotKey::probeShortcut("cmd R"), Status::InUse);
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_TRUE(fired.isEmpty());

    // the main window's next round, after the other program let go
    other.reset();
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
    registerStart("cmd R");
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName("hotkey.startRecord"), Status::Grabbed);
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return fired.size() == 1; }));
}

TEST_F(ToolHotKeyFixture, TheActionRunsOnlyWhileItsTargetLives)
{
    auto target = std::make_unique<QObject>();
    registerStart("cmd R", target.get());
    keyboard.chord({ XK_Super_L, XK_r });
    ASSERT_TRUE(TestSupport::pumpUntil([&] { return fired.size() == 1; }));
    target.reset();
    keyboard.chord({ XK_Super_L, XK_r });
    settle();
    EXPECT_EQ(fired.size(), 1);
}
