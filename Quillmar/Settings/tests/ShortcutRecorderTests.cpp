// The recorder control and the validator as tables.
#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Settings/ShortcutRecorder.h"
#include "Quillmar/Settings/ShortcutValidator.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

using input::KeyEvent;
namespace f = input::flags;
namespace vk = input::vk;

// Uses the same text with and without modifiers; the recorder tests pass none, so they rely on the
// key code and flags alone.
KeyEvent keyDown(std::uint16_t code, input::ModifierFlags flags, const QString& chars = {}) {
    KeyEvent e;
    e.type = KeyEvent::Type::KeyDown;
    e.keyCode = code;
    e.modifierFlags = flags;
    e.characters = chars;
    e.charactersIgnoringModifiers = chars;
    return e;
}

input::Shortcut shortcut(std::uint16_t code, input::ModifierFlags flags) {
    input::Shortcut s;
    s.keyCode = code;
    s.modifierFlags = flags;
    return s;
}

// Allows the F keys with any modifiers and takes what `accept` says, counting the calls.
struct Delegate : ShortcutRecorderDelegate {
    bool canBegin = true;
    bool accept = true;
    int ended = 0;
    int asked = 0;
    // Refusing here keeps beginRecording() from starting a recording at all.
    bool shortcutRecorderShouldBeginRecording(ShortcutRecorderControl*) override { return canBegin; }
    bool shortcutRecorderCanRecordWithAnyModifiers(ShortcutRecorderControl*, std::uint16_t code) override {
        return code == vk::F5 || code == vk::F1;
    }
    bool shortcutRecorderCanTakeShortcut(ShortcutRecorderControl*, const input::Shortcut&) override {
        // Counts each time the control offers a finished shortcut, before the answer is known.
        ++asked;
        return accept;
    }
    void shortcutRecorderDidEndRecording(ShortcutRecorderControl*) override { ++ended; }
};

// One key press sent to a recording control, with the state expected afterwards. stored is
// compared only when taken is true, so it has no effect in the other rows.
struct RecordCase {
    const char* name;
    std::uint16_t code;
    input::ModifierFlags flags;
    bool accept;            // what the delegate answers
    bool taken;             // the control holds the key afterwards
    bool stillRecording;    // the recording goes on
    input::ModifierFlags stored;
};

class RecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTest, KeyPressWhileRecording) {
    const RecordCase& c = GetParam();
    Delegate delegate;
    delegate.accept = c.accept;
    ShortcutRecorderControl control;
    control.setDelegate(&delegate);
    // A value held beforehand separates the outcomes: a new key replaces it, Backspace empties it,
    // and a cancelled or refused press leaves it.
    const input::Shortcut earlier = shortcut(vk::R, f::Command);
    control.setShortcutValue(earlier);
    control.beginRecording();
    ASSERT_TRUE(control.isRecording());
    control.handleKeyEvent(keyDown(c.code, c.flags));
    EXPECT_EQ(control.isRecording(), c.stillRecording);
    // When the press is not taken, Backspace is told apart by its code, vk::Delete, as the one key
    // expected to remove the earlier value.
    if (c.taken) {
        ASSERT_TRUE(control.shortcutValue().has_value());
        EXPECT_EQ(control.shortcutValue()->keyCode, c.code);
        EXPECT_EQ(control.shortcutValue()->modifierFlags, c.stored) << "only the four shortcut modifiers are kept";
    } else if (c.code == vk::Delete) {
        EXPECT_FALSE(control.shortcutValue().has_value());
    } else {
        ASSERT_TRUE(control.shortcutValue().has_value());
        EXPECT_TRUE(*control.shortcutValue() == earlier) << "the earlier value stays";
    }
    // The delegate hears of the end exactly once, whether the recording ended by taking, clearing,
    // cancelling or refusing; a press that is merely ignored reports nothing.
    EXPECT_EQ(delegate.ended, c.stillRecording ? 0 : 1);
}

// A press that is no shortcut, such as V alone or with Shift, keeps the recording going, whereas
// one the delegate refuses ends it. F5 needs no modifier because the delegate allows it, and F6
// does because the delegate does not. Escape cancels only without a modifier: with Command it is
// recorded like any other key. For J with Control, CapsLock and NumericPad, only Control is
// stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordTest,
    ::testing::Values(
        RecordCase{"CtrlShiftV", vk::V, f::Command | f::Shift, true, true, false, f::Command | f::Shift},
        RecordCase{"SuperKeepsOnlyShortcutFlags", vk::J, f::Control | f::CapsLock | f::NumericPad, true, true, false, f::Control},
        RecordCase{"AltLetter", vk::K, f::Option, true, true, false, f::Option},
        RecordCase{"LetterAloneIsNoShortcut", vk::V, 0, true, false, true, 0},
        RecordCase{"ShiftOnlyIsNoShortcut", vk::V, f::Shift, true, false, true, 0},
        RecordCase{"F5AloneAllowed", vk::F5, 0, true, true, false, 0},
        RecordCase{"F5WithShiftAllowed", vk::F5, f::Shift, true, true, false, f::Shift},
        RecordCase{"F6AloneNotAllowed", vk::F6, 0, true, false, true, 0},
        RecordCase{"RefusedEndsWithTheEarlierValue", vk::V, f::Command, false, false, false, 0},
        RecordCase{"EscapeCancels", vk::Escape, 0, true, false, false, 0},
        RecordCase{"CtrlEscapeIsAShortcut", vk::Escape, f::Command, true, true, false, f::Command},
        RecordCase{"BackspaceClears", vk::Delete, 0, true, false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShortcutRecorder, ShowsTheKeysAsThisDesktopNamesThem) {
    // The flags have other names on this desktop: Command shows as Ctrl, Option as Alt and Control
    // as Super. The order is fixed at Ctrl, Alt, Super, Shift, whatever order the flags are
    // combined in.
    EXPECT_EQ(shortcutDisplayText(shortcut(vk::V, f::Shift | f::Command)), "Ctrl+Shift+V");
    EXPECT_EQ(shortcutDisplayText(shortcut(vk::J, f::Control | f::Option)), "Alt+Super+J");
    EXPECT_EQ(shortcutDisplayText(shortcut(vk::F5, 0)), "F5");
    EXPECT_EQ(shortcutDisplayText(shortcut(vk::Space, f::Command | f::Option | f::Control | f::Shift)),
              "Ctrl+Alt+Super+Shift+Space");
    ShortcutRecorderControl control;
    EXPECT_EQ(control.displayText(), "Record Shortcut");
    control.setShortcutValue(shortcut(vk::V, f::Command));
    EXPECT_EQ(control.displayText(), "Ctrl+V");
    control.beginRecording();
    // A change of modifiers alone carries no key, so the text shows what is held so far with a
    // trailing plus, in place of the stored "Ctrl+V".
    KeyEvent held;
    held.type = KeyEvent::Type::FlagsChanged;
    held.modifierFlags = f::Command | f::Shift;
    control.handleKeyEvent(held);
    EXPECT_EQ(control.displayText(), "Ctrl+Shift+");
}

TEST(ShortcutRecorder, TheDelegateDecidesWhetherRecordingStartsAndClearEndsIt) {
    Delegate delegate;
    ShortcutRecorderControl control;
    control.setDelegate(&delegate);
    delegate.canBegin = false;
    control.beginRecording();
    EXPECT_FALSE(control.isRecording());
    // The recording was refused, so this otherwise valid shortcut must not be taken.
    control.handleKeyEvent(keyDown(vk::V, f::Command));
    EXPECT_FALSE(control.shortcutValue().has_value()) << "keys outside a recording are ignored";
    delegate.canBegin = true;
    control.setShortcutValue(shortcut(vk::V, f::Command));
    // No recording is running at this point, yet clear() still notifies the delegate. The refused
    // start above did not, which is why the count is 1.
    control.clear();
    EXPECT_FALSE(control.shortcutValue().has_value());
    EXPECT_EQ(delegate.ended, 1) << "a clear ends as a recording, so the delegate stores the empty value";
}

// ---- the validator ----

struct FakeDelegate : ShortcutValidatorDelegate {
    QString reason;
    bool menu = true, system = true;
    int asked = 0;
    bool shortcutValidatorIsShortcutValid(const input::Shortcut&, QString* r) override {
        ++asked;
        // The out parameter is written only on refusal, as an accepted shortcut needs no reason.
        if (!reason.isEmpty()) *r = reason;
        return reason.isEmpty();
    }
    bool shortcutValidatorShouldCheckMenu() override { return menu; }
    bool shortcutValidatorShouldCheckSystemShortcuts() override { return system; }
};

TEST(ShortcutValidator, ChecksTheDelegateThenTheDesktopThenTheMenus) {
    FakeDelegate delegate;
    ShortcutValidator validator(&delegate);
    // Records which keys reach the desktop check, which shows where the validator stopped.
    QList<int> systemAsked;
    validator.setSystemWideCheck([&](const input::Shortcut& s) {
        systemAsked << s.keyCode;
        // K counts as taken by the desktop with any modifiers, as only the key code is compared.
        return s.keyCode == vk::K;
    });
    validator.setMenuKeyEquivalents([] {
        return QList<MenuKeyEquivalent>{{"Quillmar › Settings...", shortcut(vk::Comma, f::Command)}};
    });

    // J passes all three checks, so it leaves the first entry in systemAsked.
    EXPECT_FALSE(validator.validate(shortcut(vk::J, f::Command))) << "free everywhere";

    // The desktop holds K as well, so the delegate kind below proves that the delegate is asked
    // first and its refusal wins. The reason text is inserted after "because" in the description.
    delegate.reason = "it's already used";
    auto e = validator.validate(shortcut(vk::K, f::Command));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ShortcutValidationError::Kind::delegate);
    EXPECT_EQ(e->localizedFailureReason, "The \"Ctrl+K\" shortcut can't be used!");
    EXPECT_EQ(e->localizedDescription, "The \"Ctrl+K\" shortcut can't be used because it's already used.");
    EXPECT_EQ(systemAsked, QList<int>{vk::J}) << "a refusal by the delegate asks nothing further";

    delegate.reason.clear();
    // The same shortcut again, now without a delegate reason, gets one step further and fails at
    // the desktop check.
    e = validator.validate(shortcut(vk::K, f::Command));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ShortcutValidationError::Kind::systemWide);
    // Only the beginning is compared, which leaves room for further text after this sentence.
    EXPECT_TRUE(e->localizedDescription.startsWith(
        "The \"Ctrl+K\" shortcut can't be used because it's already used by a system-wide keyboard shortcut."));
    EXPECT_FALSE(e->localizedDescription.contains("System Preferences"));

    // The delegate accepts the comma and the desktop does not hold it, so this one reaches the
    // menu check, whose message quotes the item's path.
    e = validator.validate(shortcut(vk::Comma, f::Command));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ShortcutValidationError::Kind::menuItem);
    EXPECT_EQ(e->localizedDescription,
              "The \"Ctrl+,\" shortcut can't be used because it's already used by the \"Quillmar › Settings...\" menu item.");
    // A menu match needs equal modifiers as well as the same key, so adding Shift frees the
    // shortcut.
    EXPECT_FALSE(validator.validate(shortcut(vk::Comma, f::Command | f::Shift))) << "other modifiers, other shortcut";

    // With both switches off, the two shortcuts refused above pass, since only the delegate is
    // still asked.
    delegate.system = false;
    delegate.menu = false;
    EXPECT_FALSE(validator.validate(shortcut(vk::K, f::Command)));
    EXPECT_FALSE(validator.validate(shortcut(vk::Comma, f::Command)));
}

TEST(ShortcutValidator, ReadsTheKeyEquivalentsOfAMenuTree) {
    // The title of the top menu becomes the first part of each path.
    QMenu menu("Quillmar");
    menu.addAction("Settings...")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // This action and the separator have no key equivalent, so they must not appear in the result.
    menu.addAction("No Shortcut");
    menu.addSeparator();
    // The ampersand marks the mnemonic and is left out of the path, which reads "View".
    QMenu* sub = menu.addMenu("&View");
    sub->addAction("Next")->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N));
    const auto items = ShortcutValidator::keyEquivalents(&menu);
    // Stops the test on a wrong count, because the lines below index both items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].path, "Quillmar › Settings...");
    EXPECT_TRUE(items[0].shortcut == shortcut(vk::Comma, f::Command));
    EXPECT_EQ(items[1].path, "Quillmar › View › Next");
    // Qt's CTRL becomes Command and its ALT becomes Option, so the result can be compared directly
    // with a recorded shortcut.
    EXPECT_TRUE(items[1].shortcut == shortcut(vk::N, f::Command | f::Option));
}

} // namespace
