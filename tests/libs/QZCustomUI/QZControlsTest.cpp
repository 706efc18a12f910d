/*
 * Drives the custom controls with synthesized clicks, keys and focus events or direct setter
 * calls, then reads back the look, colour, pixel or text they report. Cases that share a rule sit
 * in a table, and a SCOPED_TRACE names the current one in a failure. RecordingDelegate turns the
 * recorder's callbacks into strings, so a test can compare the whole sequence of calls at once.
 * The language test changes a process-wide setting and ends on English, which it also sets at its
 * start.
 */
#include "libs/QZCommonUtils/CommLang.h"
#include "libs/QZCustomUI/QZCheckHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton.h"
#include "libs/QZCustomUI/QZHoverButton2.h"
#include "libs/QZCustomUI/QZLangBinding.h"
#include "libs/QZCustomUI/QZNumberFormatter.h"
#include "libs/QZCustomUI/QZRecordShortcutDelegate.h"
#include "libs/QZCustomUI/QZShortcutRecorderControl.h"
#include "libs/QZCustomUI/QZTextField.h"
#include "libs/QZCustomUI/QZTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/X11HotKeys.h"

#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// One solid colour, so that the pixel at (0, 0) is enough to tell which image a button shows.
QPixmap filled(const QColor &colour)
{
    QPixmap pixmap(8, 8);
    pixmap.fill(colour);
    return pixmap;
}

// The fallback goes from down to hover to normal, for background and title alike. With only hover
// set, a pressed button shows (61, 208, 238); with neither set it shows (64, 64, 64).
TEST(QZHoverButton, EachStateFallsBackToTheStateBeforeIt)
{
    const QColor normal(64, 64, 64), hover(61, 208, 238), down(20, 100, 120);
    const struct
    {
        const char *name;
        bool setHover, setDown;
        QZHoverButton::Look look;
        QColor expected;
    } kCases[] = {
        { "hover with its own", true, false, QZHoverButton::Look::Hover, hover },
        { "hover without its own", false, false, QZHoverButton::Look::Hover, normal },
        { "pressed with its own", true, true, QZHoverButton::Look::Down, down },
        { "pressed without, hover set", true, false, QZHoverButton::Look::Down, hover },
        { "pressed with neither", false, false, QZHoverButton::Look::Down, normal },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A new button for each case, since a colour set for one would still be there in the next.
        QZHoverButton button;
        button.resize(90, 30);
        button.setBackgroundColor(normal);
        button.setTitleColor(normal);
        if (c.setHover) {
            button.setBackgroundHoverColor(hover);
            button.setTitleHoverColor(hover);
        }
        if (c.setDown) {
            button.setBackgroundDownColor(down);
            button.setTitleDownColor(down);
        }
        // Hover comes from the lock and not from a pointer, as the button is not on the screen.
        if (c.look == QZHoverButton::Look::Hover)
            button.setIsHoverStateLock(true);
        else
            button.setDown(true);
        // look() names the state and not the source of the colour: it is Down even where the hover
        // colour fills in.
        EXPECT_EQ(button.look(), c.look);
        EXPECT_EQ(button.currentBackgroundColor(), c.expected);
        EXPECT_EQ(button.currentTitleColor(), c.expected);
    }
}

TEST(QZHoverButton, HoverLockKeepsTheHoverLookAndSelectedImageButtonsKeepThePressedOne)
{
    QZHoverButton button;
    button.setImage(filled(Qt::red));
    button.setHoverImage(filled(Qt::green));
    EXPECT_EQ(button.look(), QZHoverButton::Look::Normal);
    button.setIsHoverStateLock(true);
    EXPECT_EQ(button.look(), QZHoverButton::Look::Hover);
    EXPECT_EQ(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::green));
    // No pointer is over the button, so without the lock it falls back to its normal image.
    button.setIsHoverStateLock(false);
    EXPECT_EQ(button.currentImage().toImage().pixelColor(0, 0), QColor(Qt::red));

    QZHoverButton2 toggle;
    toggle.setImage(filled(Qt::red));
    toggle.setAlternateImage(filled(Qt::blue));
    // Being selected is enough to bring up the alternate image; nothing is pressed or hovered.
    toggle.setSelected(true);
    EXPECT_EQ(toggle.currentImage().toImage().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(QZCheckHoverButton, ClickSendsTheActionAndLeavesTheStateToTheHandler)
{
    QZCheckHoverButton box;
    box.setImage(filled(Qt::gray));
    box.setDownImage(filled(Qt::cyan));
    // The click aims at the centre of the widget, so the box first gets the size it asks for.
    box.resize(box.sizeHint());
    int clicks = 0;
    QObject::connect(&box, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(box.state(), 0) << "the click alone does not tick the box";
    // This is what a handler of clicked would do. State 1 needs no image of its own, since it
    // borrows the one set for down.
    box.setState(1);
    EXPECT_EQ(box.look(), QZCheckHoverButton::Look::Checked);
    EXPECT_EQ(box.currentImage().toImage().pixelColor(0, 0), QColor(Qt::cyan))
        << "checked shows the pressed image";
}

// Empty text is Intermediate and not Invalid, so a field can be emptied while typing. 10000 is
// Invalid at once, because no further digit could bring it back to 9999 or less.
TEST(QZNumberFormatter, AcceptsDigitsUpToItsMaximum)
{
    QZNumberFormatter formatter;
    formatter.setMax(9999);
    // The long row of nines does not fit a 64-bit integer and must be refused, not wrapped into
    // the range. A sign, a space and a digit outside ASCII are refused as well, although some
    // number parsers take them.
    const struct
    {
        const char *text;
        QValidator::State expected;
    } kCases[] = {
        { "", QValidator::Intermediate },
        { "0", QValidator::Acceptable },
        { "9999", QValidator::Acceptable },
        { "10000", QValidator::Invalid },
        { "12a", QValidator::Invalid },
        { "-5", QValidator::Invalid },
        { " 5", QValidator::Invalid },
        { "٣", QValidator::Invalid }, // an Arabic-Indic digit
        { "99999999999999999999999", QValidator::Invalid },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // validate() takes the text and the position by reference and may change them, so each
        // case gets variables of its own.
        QString text = QString::fromUtf8(c.text);
        int position = 0;
        EXPECT_EQ(formatter.validate(text, position), c.expected);
    }

    // a field with the formatter refuses the keystroke that would break it
    QZTextField field;
    field.setFormatter(new QZNumberFormatter);
    field.formatter()->setMax(100);
    // Key by key: 1 is taken, x is no digit, 0 makes 10, and 5 would make 105, above the maximum
    // of 100, so 10 stays.
    QTest::keyClicks(&field, QStringLiteral("1x05"));
    EXPECT_EQ(field.text(), QStringLiteral("10"));
}

TEST(QZTextView, ChangedSubStringsTakeTheirTextFontAndColour)
{
    QZTextView view;
    view.setString(QStringLiteral("[#Name#] quits in [#seconds#] seconds, [#seconds#]!"));
    QFont big = view.font();
    big.setPixelSize(25);
    // The two lists run in parallel: the attributes at an index belong to the substring at the
    // same index. The name gets only a new text, while the seconds also get a font and a colour.
    view.changeSubStrings_withAttributes(
        { QStringLiteral("[#Name#]"), QStringLiteral("[#seconds#]") },
        { { { QZTextView::kTextViewAttributeReplaceString, QStringLiteral("Stillcast") } },
            { { QZTextView::kTextViewAttributeReplaceString, QStringLiteral("30") },
                { QZTextView::kTextViewAttributeFont, big },
                { QZTextView::kTextViewAttributeFontColor, QColor(Qt::white) } } });
    const QString text = view.string();
    EXPECT_EQ(text, QStringLiteral("Stillcast quits in 30 seconds, 30!"));

    QTextCursor cursor(view.document());
    // charFormat() describes the character before the cursor, so the position is one past the
    // start of the word. Here 30 starts at 19 and the cursor goes to 20.
    cursor.setPosition(text.indexOf(QStringLiteral("30")) + 1);
    EXPECT_EQ(cursor.charFormat().font().pixelSize(), 25);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::white));
    cursor.setPosition(text.indexOf(QStringLiteral("quits")) + 1);
    EXPECT_NE(cursor.charFormat().font().pixelSize(), 25) << "the rest keeps its look";
    cursor.setPosition(text.lastIndexOf(QStringLiteral("30")) + 1);
    EXPECT_EQ(cursor.charFormat().font().pixelSize(), 25) << "every occurrence changes";
}

// Writes each callback as one string, with the flags in hexadecimal, so the order of events is the
// order of the calls.
class RecordingDelegate : public QZRecordShortcutDelegate
{
public:
    void shortcutRecordDidDone_keyValue_modifierFlagsValue(
        QZShortcutRecorderControl *, const QString &key, quint64 flags) override
    {
        events << QStringLiteral("done %1 %2").arg(key).arg(flags, 0, 16);
    }
    void shortcutRecordClear(QZShortcutRecorderControl *) override
    {
        events << QStringLiteral("clear");
    }
    void shortcutRecordDidCancel(QZShortcutRecorderControl *) override
    {
        events << QStringLiteral("cancel");
    }
    QStringList events;
};

// A key is recorded, ends the recording, or is passed over while the control goes on waiting. A
// letter needs Ctrl, Alt or Super, and Shift alone does not count, but a function key needs no
// modifier: Shift A is passed over and F5 then gives "done F5 0".
TEST(QZShortcutRecorderControl, RecordsTheFirstKeyWithAModifierAndReportsIt)
{
    using R = QZShortcutRecorderControl;
    // Letters are reported in lower case, and a shifted digit by its key and not by the sign it
    // types, so Ctrl Shift with the exclamation mark gives 1 with both masks. Return is reported
    // as enter.
    const struct
    {
        const char *name;
        QList<QPair<int, Qt::KeyboardModifiers>> keys;
        QString event;
    } kCases[] = {
        { "Super R", { { Qt::Key_R, Qt::MetaModifier } },
            QStringLiteral("done r %1").arg(R::kCommandKeyMask, 0, 16) },
        { "Ctrl Shift 1 (typed as !)",
            { { Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier } },
            QStringLiteral("done 1 %1").arg(R::kControlKeyMask | R::kShiftKeyMask, 0, 16) },
        { "a plain letter waits, then Alt F2",
            { { Qt::Key_A, Qt::NoModifier }, { Qt::Key_F2, Qt::AltModifier } },
            QStringLiteral("done F2 %1").arg(R::kAlternateKeyMask, 0, 16) },
        { "Shift alone is not enough",
            { { Qt::Key_A, Qt::ShiftModifier }, { Qt::Key_F5, Qt::NoModifier } },
            QStringLiteral("done F5 0") },
        { "Super Return", { { Qt::Key_Return, Qt::MetaModifier } },
            QStringLiteral("done enter %1").arg(R::kCommandKeyMask, 0, 16) },
        { "a key no hot key can have waits, then Ctrl comma",
            { { Qt::Key_Minus, Qt::ControlModifier }, { Qt::Key_Comma, Qt::ControlModifier } },
            QStringLiteral("done , %1").arg(R::kControlKeyMask, 0, 16) },
        { "Escape gives up", { { Qt::Key_Escape, Qt::NoModifier } }, QStringLiteral("cancel") },
        { "Backspace clears", { { Qt::Key_Backspace, Qt::NoModifier } }, QStringLiteral("clear") },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        QZShortcutRecorderControl recorder;
        RecordingDelegate delegate;
        recorder.setDelegate(&delegate);
        // Giving the control its old shortcut must not reach the delegate: the list compared below
        // has room for one event.
        recorder.setOldShortcutKeyValue_OldModifierFlagsMask(
            QStringLiteral("d"), R::kCommandKeyMask);
        recorder.resize(recorder.sizeHint());
        recorder.show();
        QTest::mouseClick(&recorder, Qt::LeftButton);
        // If recording has not begun, the keys below would prove nothing, so the test stops here.
        ASSERT_TRUE(recorder.isRecording());
        for (const auto &[key, modifiers] : c.keys)
            QTest::keyClick(&recorder, Qt::Key(key), modifiers);
        // Comparing the whole list also shows that the keys passed over sent no event of their
        // own.
        EXPECT_EQ(delegate.events, QStringList { c.event });
        // Recording ends whether the shortcut was taken, cleared or given up.
        EXPECT_FALSE(recorder.isRecording());
    }
}

TEST(QZShortcutRecorderControl, ShowsTheShortcutItWasGiven)
{
    QZShortcutRecorderControl recorder;
    recorder.setClickToRecordPrompt(QStringLiteral("Click"));
    // With no shortcut set, the prompt takes its place.
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Click"));
    recorder.setOldShortcutKeyValue_OldModifierFlagsMask(QStringLiteral("r"),
        QZShortcutRecorderControl::kCommandKeyMask | QZShortcutRecorderControl::kControlKeyMask);
    // The masks are joined into one number and carry no order, so Ctrl before Super is the
    // control's own choice. The stored r is shown as a capital.
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Ctrl+Super+R"));
    recorder.setOldShortcutKeyValue_OldModifierFlagsMask(
        QStringLiteral("space"), QZShortcutRecorderControl::kAlternateKeyMask);
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Alt+Space"));
    // a stored text of one word: no modifier
    recorder.setOldShortcutKeyValue_OldModifierFlagsMask(QStringLiteral("F5"), 0);
    EXPECT_EQ(recorder.displayText(), QStringLiteral("F5"));
}

// Ties the recorder to the hot key code: each name that keyValueOf() gives must be one that
// keysymForKeyName() knows, or a user could record a shortcut that cannot be bound.
TEST(QZShortcutRecorderControl, EveryKeyItRecordsCanBeBound)
{
    QStringList names;
    const auto tryKey = [&](int key) {
        const QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        const QString name = QZShortcutRecorderControl::keyValueOf(&press);
        // An empty name means that the recorder does not take this key, so there is nothing to
        // bind.
        if (name.isEmpty())
            return;
        names << name;
        // The lookup gets the name in lower case, so F2 is asked for as f2.
        EXPECT_NE(X11HotKeys::keysymForKeyName(name.toLower()), 0u)
            << "key 0x" << std::hex << key << " recorded as " << name.toStdString();
    };
    // Qt numbers the printable ASCII keys by their character codes and the special keys in a
    // separate block that starts at Escape, hence two loops.
    for (int key = Qt::Key_Space; key <= Qt::Key_AsciiTilde; ++key)
        tryKey(key);
    for (int key = Qt::Key_Escape; key <= Qt::Key_Direction_R; ++key)
        tryKey(key);
    // every letter, digit, F1 to F15 and the named keys
    EXPECT_GE(names.size(), 26 + 10 + 15 + 10) << names.join(u' ').toStdString();
}

// What counts is the reason for the lost focus. A change of activation or a pop-up leaves the
// recording on, while a click elsewhere or Tab cancels it and tells the delegate.
TEST(QZShortcutRecorderControl, WaitsForKeysUntilFocusIsTakenInsideTheWindow)
{
    QZShortcutRecorderControl recorder;
    RecordingDelegate delegate;
    recorder.setDelegate(&delegate);
    recorder.resize(recorder.sizeHint());
    recorder.show();
    const struct
    {
        const char *name;
        Qt::FocusReason reason;
        bool stillWaiting;
    } kCases[] = {
        { "the window manager moves activation", Qt::ActiveWindowFocusReason, true },
        { "a pop-up opens", Qt::PopupFocusReason, true },
        { "a click on another control", Qt::MouseFocusReason, false },
        { "Tab", Qt::TabFocusReason, false },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The recorder and the delegate are shared by the cases, so events left by the case before
        // are dropped, including those from its final cancelRecording().
        delegate.events.clear();
        recorder.startRecording();
        // The event is made by hand and sent straight to the control, which lets the test choose
        // the reason without moving the real focus.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QCoreApplication::sendEvent(&recorder, &out);
        EXPECT_EQ(recorder.isRecording(), c.stillWaiting);
        EXPECT_EQ(delegate.events,
            c.stillWaiting ? QStringList {} : QStringList { QStringLiteral("cancel") });
        // Ends the recording where the case left it on, so that the next one starts from the same
        // state.
        recorder.cancelRecording();
    }
    // hidden while waiting: the keyboard is let go
    recorder.startRecording();
    recorder.hide();
    EXPECT_FALSE(recorder.isRecording());
}

TEST(QZShortcutRecorderControl, ARefusedShortcutLeavesTheOldOneAndSaysWhy)
{
    using R = QZShortcutRecorderControl;
    QZShortcutRecorderControl recorder;
    RecordingDelegate delegate;
    recorder.setDelegate(&delegate);
    QStringList asked;
    // The check's answer decides: a text is the reason for a refusal, and an empty string accepts.
    // Here only j is refused.
    recorder.setShortcutCheck([&](const QString &key, quint64 flags) {
        asked << QStringLiteral("%1 %2").arg(key).arg(flags, 0, 16);
        return key == QStringLiteral("j") ? QStringLiteral("taken") : QString();
    });
    recorder.setOldShortcutKeyValue_OldModifierFlagsMask(QStringLiteral("d"), R::kCommandKeyMask);
    recorder.resize(recorder.sizeHint());
    recorder.show();

    QTest::mouseClick(&recorder, Qt::LeftButton);
    QTest::keyClick(&recorder, Qt::Key_J, Qt::MetaModifier);
    // A refusal ends the recording as well; the control does not wait for another key by itself.
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(asked, QStringList { QStringLiteral("j %1").arg(R::kCommandKeyMask, 0, 16) });
    // The delegate hears nothing of a refusal, not even a cancel.
    EXPECT_TRUE(delegate.events.isEmpty()) << delegate.events.join(u' ').toStdString();
    EXPECT_EQ(recorder.keyValue(), QStringLiteral("d"));
    EXPECT_EQ(recorder.modifierFlags(), R::kCommandKeyMask);
    // The reason covers the shortcut in the display only: keyValue() is still d, as checked above.
    EXPECT_EQ(recorder.displayText(), QStringLiteral("taken"));
    EXPECT_EQ(recorder.toolTip(), QStringLiteral("taken"));

    // the next click asks for keys again; an accepted shortcut is reported
    QTest::mouseClick(&recorder, Qt::LeftButton);
    // The notice goes with the click that starts the recording, before a key is pressed.
    EXPECT_TRUE(recorder.notice().isEmpty());
    QTest::keyClick(&recorder, Qt::Key_K, Qt::MetaModifier);
    // No event came before this one, so the single entry also shows that j was not reported late.
    EXPECT_EQ(delegate.events,
        QStringList { QStringLiteral("done k %1").arg(R::kCommandKeyMask, 0, 16) });
    EXPECT_EQ(recorder.displayText(), QStringLiteral("Super+K"));
    EXPECT_TRUE(recorder.toolTip().isEmpty());
}

TEST(QZLangBinding, BoundTextsFollowTheInterfaceLanguage)
{
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
    QZHoverButton button;
    // Declared after the button, so it is destroyed first and its setter cannot be left with a
    // reference to a button that is gone.
    QZLangBinding texts;
    texts.bind(QStringLiteral("ok"), QStringLiteral("OK"),
        [&](const QString &text) { button.setTitle(text); });
    // bind() sets the text at once, without waiting for a notification.
    EXPECT_EQ(button.title(), QStringLiteral("OK"));

    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("ChineseSimplified")));
    // The test posts the notification itself, and the title is checked with no event loop in
    // between, so the setter has to run within post().
    NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
    EXPECT_EQ(button.title(), QString::fromUtf8("确定"));

    // a text set by hand is not overwritten at the next change
    texts.unbind(QStringLiteral("ok"));
    button.setTitle(QStringLiteral("Upload"));
    // A binding still in place would now write OK over Upload, which is how the check below would
    // catch it.
    ASSERT_TRUE(CommLang::setCurrentLangName(QStringLiteral("English")));
    NotificationCenter::defaultCenter().post(QZLangBinding::kNotificationAppLangDidChange);
    EXPECT_EQ(button.title(), QStringLiteral("Upload"));
}

} // namespace
