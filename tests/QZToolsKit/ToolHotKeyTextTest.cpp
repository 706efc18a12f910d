/*
 * Checks the parts of ToolHotKey that need no keyboard: turning modifier flags and a key into a
 * shortcut text and back, turning a text into an X11 keysym with modifiers, and filing entities by
 * name. Two readings of a text are tested apart, a strict one that compares words exactly and a
 * lenient one that takes other spellings and either case. Entities live in a list shared by the
 * whole process, so tests that add one remove it again, and the last test changes the environment
 * of the process.
 */
#include "QZToolsKit/Tools/ToolHotKey.h"
#include "platform/SystemLog.h"
#include "tests/support/LogCapture.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

constexpr quint64 kCtrl = ToolHotKey::kControlFlag;
constexpr quint64 kAlt = ToolHotKey::kOptionFlag;
constexpr quint64 kShift = ToolHotKey::kShiftFlag;
constexpr quint64 kCmd = ToolHotKey::kCommandFlag;

} // namespace

TEST(ToolHotKey, ShortcutTextFromFlagsAndKey)
{
    const struct
    {
        quint64 flags;
        const char *key; // nullptr: no key
        const char *text;
    } kCases[] = {
        { kShift | kCmd, "r", "shift cmd r" },
        { 0, "F2", "F2" },
        { kCtrl | kAlt, "5", "ctrl alt 5" },
        // the fixed order, whatever the bits' order
        { kCmd | kShift | kAlt | kCtrl, "R", "ctrl alt shift cmd R" },
        // bits that are no modifier word are ignored
        { kCmd | 0x10000 | 0x1 | (quint64(1) << 40), "e", "cmd e" },
        { kCmd, "", "cmd " },
        { kCmd, nullptr, "" },
        { 0, nullptr, "" },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // A null key and an empty key differ: with the cmd flag the null one gives an empty text,
        // the empty one gives "cmd " with its trailing blank.
        const QString key = c.key ? QString::fromLatin1(c.key) : QString();
        const QString text = ToolHotKey::stringFromHotModifiterFlagsValue_hotkeyValue(c.flags, key);
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        // QString compares null and empty as equal, so the line above would let a null text pass.
        EXPECT_FALSE(text.isNull());
    }
}

TEST(ToolHotKey, KeyAndFlagsOfAShortcutText)
{
    // The last word is the key whatever it is, and the words before it are looked up as modifiers.
    // So "r cmd" has the key "cmd" and no flags, since r is no modifier and cmd stands last.
    const struct
    {
        const char *text; // nullptr: no text
        const char *key; // nullptr: none
        quint64 flags;
    } kCases[] = {
        { "shift cmd r", "r", kShift | kCmd },
        { "ctrl alt 5", "5", kCtrl | kAlt },
        { "cmd R", "R", kCmd },
        { "cmd", "cmd", 0 }, // one word: its key
        { "Cmd r", "r", 0 }, // the words are compared exactly
        { "ctrl foo r", "r", kCtrl },
        { "cmd cmd r", "r", kCmd }, // flags combine; a repeated word adds nothing
        { "r cmd", "cmd", 0 },
        { "cmd  r", "r", kCmd }, // two blanks: an empty word between
        { "cmd r ", "", kCmd }, // the last word is the empty one after the blank
        { "", "", 0 },
        { nullptr, nullptr, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        const QString text = c.text ? QString::fromLatin1(c.text) : QString();
        const QString key = ToolHotKey::getKeyValueOfShortcut(text);
        // Null has its own branch because an equality test would accept an empty key in its place.
        if (c.key)
            EXPECT_EQ(key, QString::fromLatin1(c.key));
        else
            EXPECT_TRUE(key.isNull());
        EXPECT_EQ(ToolHotKey::getModifiterFlagsValueOfShortcut(text), c.flags);
    }
}

TEST(ToolHotKey, EveryModifierSetSurvivesTheTextForm)
{
    const quint64 kFlags[] = { kCtrl, kAlt, kShift, kCmd };
    for (const char *key : { "r", "F2", "5", "/" }) {
        for (int set = 0; set < 16; ++set) {
            quint64 flags = 0;
            // Bit n of set picks kFlags[n]: set 5 is binary 0101 and gives ctrl and shift, so the
            // text for r is "ctrl shift r". Set 0 gives the bare key. With four keys that makes 64
            // round trips.
            for (int bit = 0; bit < 4; ++bit)
                flags |= (set & (1 << bit)) ? kFlags[bit] : 0;
            const QString text = ToolHotKey::stringFromHotModifiterFlagsValue_hotkeyValue(
                flags, QString::fromLatin1(key));
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(ToolHotKey::getKeyValueOfShortcut(text), QString::fromLatin1(key));
            EXPECT_EQ(ToolHotKey::getModifiterFlagsValueOfShortcut(text), flags);
        }
    }
}

// Binding reads a text more freely than the getters above: "Cmd r" gives no flags there, while
// "COMMAND Option F2" binds here. It is also stricter about the key, which must be a known name:
// "cmd f16" is refused, and Return goes by the name enter.
TEST(ToolHotKey, HowAShortcutTextIsBound)
{
    using M = X11HotKeys::Modifier;
    const struct
    {
        const char *text;
        bool bound;
        quint32 keysym;
        quint16 modifiers;
    } kCases[] = {
        // the defaults, in either case
        { "cmd R", true, XK_r, M::Super },
        { "cmd r", true, XK_r, M::Super },
        { "cmd P", true, XK_p, M::Super },
        { "shift cmd r", true, XK_r, M::Shift | M::Super },
        { "ctrl alt 5", true, XK_5, M::Control | M::Alt },
        { "COMMAND Option F2", true, XK_F2, M::Super | M::Alt },
        { "apple ctl Esc", true, XK_Escape, M::Super | M::Control },
        { "control opt shift enter", true, XK_Return, M::Control | M::Alt | M::Shift },
        { "cmd cmd r", true, XK_r, M::Super }, // a repeated word is the same modifier
        { "cmd r e", true, XK_e, M::Super }, // the last key name wins
        { "cmd foo r", true, XK_r, M::Super }, // unknown words are ignored
        { "cmd  bkspc", true, XK_BackSpace, M::Super },
        { "ctrl /", true, XK_slash, M::Control },
        { "f15", true, XK_F15, 0 },
        { "space", true, XK_space, 0 },
        // no key name: refused
        { "cmd", false, 0, 0 },
        { "shift cmd", false, 0, 0 },
        { "cmd f16", false, 0, 0 },
        { "cmd-r", false, 0, 0 },
        { "cmd return", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        const auto combination = ToolHotKey::keyCombinationOfShortcut(QString::fromLatin1(c.text));
        ASSERT_EQ(combination.has_value(), c.bound);
        if (combination) {
            EXPECT_EQ(combination->keysym, c.keysym);
            EXPECT_EQ(combination->modifiers, c.modifiers);
        }
    }
}

TEST(ToolHotKey, EntitiesAreFoundByTheirExactName)
{
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord"), nullptr);
    // A null entity must leave the list usable for the lookups that follow.
    ToolHotKey::addNewHotKeyEntity(nullptr);
    auto first = std::make_shared<HotKeyEntity>();
    first->setUserDefineName("hotkey.startRecord");
    // A name can be filed twice. The lookup answers with the one added first, and each
    // unregistering removes one entity, so the second comes to light after the first is gone.
    auto second = std::make_shared<HotKeyEntity>();
    second->setUserDefineName("hotkey.startRecord");
    ToolHotKey::addNewHotKeyEntity(first);
    ToolHotKey::addNewHotKeyEntity(second);
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord"), first);
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startrecord"), nullptr);
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord "), nullptr);

    // unregistering drops the first, then the second
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
    EXPECT_EQ(first->hotKeyRef(), HotKeyEntity::kUnboundRef);
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord"), second);
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
    EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord"), nullptr);
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord"); // nothing
}

TEST(ToolHotKey, EmptyOrKeylessTextsRegisterNothing)
{
    const struct
    {
        const char *text; // nullptr: no text
        // No text or an empty one passes silently, as no shortcut at all; a text that has words
        // but no key is worth one log line.
        int logged;
    } kCases[] = { { nullptr, 0 }, { "", 0 }, { "cmd", 1 }, { "shift cmd", 1 }, { "cmd f99", 1 } };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        LogCapture log;
        int calls = 0;
        ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
            c.text ? QString::fromLatin1(c.text) : QString(), "hotkey.customRecordArea",
            [&](const QString &) { ++calls; }, nullptr);
        EXPECT_EQ(ToolHotKey::findEntityWithUserDefineName("hotkey.customRecordArea"), nullptr);
        EXPECT_EQ(
            ToolHotKey::grabStatusWithUserDefineName("hotkey.customRecordArea"), std::nullopt);
        EXPECT_EQ(log.count("names no key"), c.logged);
    }
}

// Last in this file: it makes the process-wide grabs without a display.
TEST(ToolHotKey, OnWaylandNamesAreFiledButUnavailable)
{
    // The surroundings must look like a Wayland session before the registration below tries its
    // grab.
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    LogCapture log;
    ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
        "cmd R", "hotkey.startRecord", [](const QString &) {}, nullptr);
    const auto entity = ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->hotKeyName(), "cmd R");
    EXPECT_EQ(entity->userDefineName(), "hotkey.startRecord");
    // Kept to check the next id against. The value 1 holds as long as nothing was bound earlier in
    // the same process.
    const quint64 firstRef = entity->hotKeyRef();
    EXPECT_EQ(firstRef, 1u); // the first binding of the process
    EXPECT_EQ(ToolHotKey::grabStatusWithUserDefineName("hotkey.startRecord"),
        X11HotKeys::GrabStatus::Unavailable);
    EXPECT_GE(log.count("Wayland"), 1);

    // a new registration after the removal is a new entity with the next id
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
    // The pointer kept here outlives the removal. That lets the reset be seen, and it keeps the
    // old address taken, so the new entity cannot land on it and look like the same one.
    EXPECT_EQ(entity->hotKeyRef(), HotKeyEntity::kUnboundRef);
    ToolHotKey::registerHotKeyMonoitorWithName_userDefaultsKey_Action_target(
        "cmd d", "hotkey.startRecord", [](const QString &) {}, nullptr);
    const auto again = ToolHotKey::findEntityWithUserDefineName("hotkey.startRecord");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, entity);
    EXPECT_EQ(again->hotKeyRef(), firstRef + 1);
    EXPECT_EQ(again->hotKeyName(), "cmd d");
    ToolHotKey::unregisterHotKeyMonitorWithUserDefineName("hotkey.startRecord");
}
