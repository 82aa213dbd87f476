// The key-event adapter on events as Qt delivers them: with the X keycode and keysym of the
// xcb platform, and without them (offscreen, synthesized).
#include "Platform/Input/KeyEvent.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace input;

namespace {
// What one key press must turn into. The name only labels failure messages. There is no event
// type, because check() expects KeyDown for every row.
struct Expect {
    const char* name;
    std::uint16_t code;
    ModifierFlags flags;
    QString chars;
    QString ignoring;
};

QString u(char16_t c) { return QString(QChar(c)); }

void check(const KeyEvent& e, const Expect& x) {
    EXPECT_EQ(e.type, KeyEvent::Type::KeyDown) << x.name;
    EXPECT_EQ(e.keyCode, x.code) << x.name;
    EXPECT_EQ(e.modifierFlags, x.flags) << x.name << " got 0x" << std::hex << e.modifierFlags;
    EXPECT_EQ(e.characters.value_or("<none>"), x.chars) << x.name;
    EXPECT_EQ(e.charactersIgnoringModifiers.value_or("<none>"), x.ignoring) << x.name;
}
} // namespace

// X state bits: Shift 1, Lock 2, Control 4, Mod1 8, Mod2 (NumLock) 16, Mod4 64.
TEST(KeyEventAdapter, FromX11Events) {
    // The keycode gives the position and the keysym the character: keycode 55 with a Cyrillic
    // keysym is still vk::V but types "м". On the keypad the keysym also picks the key, so keycode
    // 80 with NumLock off is UpArrow. Super turns a letter into its control character, n (0x6E) &
    // 0x1F = 0x0E, but only in the characters. Ignoring modifiers it stays "n", while Shift and
    // CapsLock show in both. NumLock (16) sets no flag: NumericPad comes from the key, as state 0
    // for the arrows shows.
    struct Row { std::uint8_t keycode; std::uint16_t state; std::uint32_t keysym; Expect x; } rows[] = {
        {55, 0, 'v', {"v", vk::V, 0, "v", "v"}},
        {55, 4, 'v', {"ctrl-v", vk::V, flags::Command, "v", "v"}},
        {55, 1 | 4, 'V', {"ctrl-shift-v", vk::V, flags::Shift | flags::Command, "V", "V"}},
        {57, 64, 'n', {"super-n", vk::N, flags::Control, u(0x0E), "n"}},
        {44, 1, 'J', {"shift-j", vk::J, flags::Shift, "J", "J"}},
        {55, 8, 'v', {"alt-v", vk::V, flags::Option, "v", "v"}},
        {36, 0, 0xff0d, {"return", vk::Return, 0, "\r", "\r"}},
        {36, 8, 0xff0d, {"alt-return", vk::Return, flags::Option, "\r", "\r"}},
        {104, 16, 0xff8d, {"keypad enter", vk::KeypadEnter, flags::NumericPad, u(0x03), u(0x03)}},
        {22, 0, 0xff08, {"backspace", vk::Delete, 0, u(0x7F), u(0x7F)}},
        {119, 0, 0xffff, {"delete", vk::ForwardDelete, flags::Function, u(0xF728), u(0xF728)}},
        {9, 0, 0xff1b, {"escape", vk::Escape, 0, u(0x1B), u(0x1B)}},
        {65, 0, ' ', {"space", vk::Space, 0, " ", " "}},
        {111, 0, 0xff52, {"up", vk::UpArrow, flags::NumericPad | flags::Function, u(0xF700), u(0xF700)}},
        {116, 1, 0xff54, {"shift-down", vk::DownArrow, flags::Shift | flags::NumericPad | flags::Function, u(0xF701), u(0xF701)}},
        {113, 0, 0xff51, {"left", vk::LeftArrow, flags::NumericPad | flags::Function, u(0xF702), u(0xF702)}},
        {114, 0, 0xff53, {"right", vk::RightArrow, flags::NumericPad | flags::Function, u(0xF703), u(0xF703)}},
        {112, 0, 0xff55, {"page up", vk::PageUp, flags::Function, u(0xF72C), u(0xF72C)}},
        {117, 0, 0xff56, {"page down", vk::PageDown, flags::Function, u(0xF72D), u(0xF72D)}},
        {110, 0, 0xff50, {"home", vk::Home, flags::Function, u(0xF729), u(0xF729)}},
        {115, 0, 0xff57, {"end", vk::End, flags::Function, u(0xF72B), u(0xF72B)}},
        {67, 0, 0xffbe, {"F1", vk::F1, flags::Function, u(0xF704), u(0xF704)}},
        {87, 16, 0xffb1, {"keypad 1", vk::Keypad1, flags::NumericPad, "1", "1"}},
        {80, 0, 0xff97, {"keypad up, NumLock off", vk::UpArrow, flags::NumericPad | flags::Function, u(0xF700), u(0xF700)}},
        {34, 1, '{', {"shift-[", vk::LeftBracket, flags::Shift, "{", "{"}},
        {51, 0, '\\', {"backslash", vk::Backslash, 0, "\\", "\\"}},
        {18, 0, '9', {"9", vk::Key9, 0, "9", "9"}},
        {38, 2, 'A', {"caps lock a", vk::A, flags::CapsLock, "A", "A"}},
        {55, 0, 0x6cd, {"cyrillic layout: same position", vk::V, 0, QString::fromUtf8("м"), QString::fromUtf8("м")}},
    };
    // The first argument, true, makes each row a press.
    for (const auto& r : rows) check(KeyEvent::fromX11(true, r.keycode, r.state, r.keysym), r.x);
}

// Modifier keys give neither KeyDown nor KeyUp. Their press and release both become FlagsChanged,
// and the flags tell which of the two it was.
TEST(KeyEventAdapter, ModifierKeysAreFlagChanges) {
    // The state of an X event is the one before it: pressing Ctrl reports Command set,
    // releasing it reports it clear.
    KeyEvent down = KeyEvent::fromX11(true, 37, 0, 0xffe3);
    EXPECT_EQ(down.type, KeyEvent::Type::FlagsChanged);
    EXPECT_EQ(down.keyCode, vk::Command);
    EXPECT_EQ(down.modifierFlags, flags::Command);
    // A modifier types nothing, so the characters are absent, not an empty string.
    EXPECT_FALSE(down.charactersIgnoringModifiers);
    // The state still holds Control (4) because it is the one before the release. The adapter has
    // to take the key's own bit out: 4 without 4 leaves 0.
    KeyEvent up = KeyEvent::fromX11(false, 37, 4, 0xffe3);
    EXPECT_EQ(up.type, KeyEvent::Type::FlagsChanged);
    EXPECT_EQ(up.modifierFlags, 0u);
    // The other modifiers come from the state and the key's own flag is added: Control (4) is held
    // and Alt goes down, so both Command and Option are set.
    KeyEvent altWithCtrl = KeyEvent::fromX11(true, 64, 4, 0xffe9);
    EXPECT_EQ(altWithCtrl.modifierFlags, flags::Command | flags::Option);
}

TEST(KeyEventAdapter, FromQKeyEventWithNativeData) {
    // As the xcb platform delivers Ctrl+V: text is the control character, the key is V.
    QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, 55, 'v', 4, QString(QChar(0x16)));
    auto e = KeyEvent::fromQKeyEvent(ctrlV);
    ASSERT_TRUE(e);
    check(*e, {"ctrl-v", vk::V, flags::Command, "v", "v"});

    // Qt gives no text for an arrow key. The character U+F700 is supplied by the adapter, and
    // Function is set although Qt reports only the keypad modifier.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::KeypadModifier, 111, 0xff52, 0, QString());
    e = KeyEvent::fromQKeyEvent(up);
    ASSERT_TRUE(e);
    check(*e, {"up", vk::UpArrow, flags::NumericPad | flags::Function, u(0xF700), u(0xF700)});

    // The xcb platform passes the state before the press; Qt's modifiers() turns it into the
    // state after it.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 50, 0xffe1, 0, QString());
    e = KeyEvent::fromQKeyEvent(shift);
    ASSERT_TRUE(e);
    // Both the Qt modifiers and the native state passed in are empty, yet Shift must be set,
    // because the event is the press of Shift itself.
    EXPECT_EQ(e->type, KeyEvent::Type::FlagsChanged);
    EXPECT_EQ(e->modifierFlags, flags::Shift);

    // The last argument marks the event as an auto-repeat. The mark has to survive the conversion,
    // also on a release.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::NoModifier, 55, 'v', 0, "v", true);
    e = KeyEvent::fromQKeyEvent(release);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, KeyEvent::Type::KeyUp);
    EXPECT_TRUE(e->isARepeat);
}

// This constructor leaves the native keycode, keysym and state at 0, so the adapter has only Qt's
// key, modifiers and text to go by. The expected values are the same as for the X11 events, so
// code that handles keys need not know where an event came from.
TEST(KeyEventAdapter, FromQKeyEventWithoutNativeData) {
    // Qt's text cannot simply be passed on: Backspace brings "\b" and must give U+007F, keypad
    // Enter brings "\r" and must give U+0003, and Ctrl+V brings 0x16 and must give "v". Key_5
    // counts as Keypad5 only because of KeypadModifier, while Down gets NumericPad and Function
    // without it.
    struct Row { int key; Qt::KeyboardModifiers mods; QString text; Expect x; } rows[] = {
        {Qt::Key_V, Qt::ControlModifier, QString(QChar(0x16)), {"ctrl-v", vk::V, flags::Command, "v", "v"}},
        {Qt::Key_J, Qt::ShiftModifier, "J", {"shift-j", vk::J, flags::Shift, "J", "J"}},
        {Qt::Key_J, Qt::NoModifier, "j", {"j", vk::J, 0, "j", "j"}},
        {Qt::Key_Slash, Qt::NoModifier, "/", {"slash", vk::Slash, 0, "/", "/"}},
        {Qt::Key_Down, Qt::NoModifier, "", {"down", vk::DownArrow, flags::NumericPad | flags::Function, u(0xF701), u(0xF701)}},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", {"keypad enter", vk::KeypadEnter, flags::NumericPad, u(0x03), u(0x03)}},
        {Qt::Key_Return, Qt::NoModifier, "\r", {"return", vk::Return, 0, "\r", "\r"}},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", {"backspace", vk::Delete, 0, u(0x7F), u(0x7F)}},
        {Qt::Key_Space, Qt::NoModifier, " ", {"space", vk::Space, 0, " ", " "}},
        {Qt::Key_N, Qt::MetaModifier, "n", {"meta-n", vk::N, flags::Control, u(0x0E), "n"}},
        {Qt::Key_5, Qt::KeypadModifier, "5", {"keypad 5", vk::Keypad5, flags::NumericPad, "5", "5"}},
    };
    for (const auto& r : rows) {
        QKeyEvent ev(QEvent::KeyPress, r.key, r.mods, r.text);
        auto e = KeyEvent::fromQKeyEvent(ev);
        // The adapter may return nothing, so this has to stop the test before the result is
        // dereferenced.
        ASSERT_TRUE(e) << r.x.name;
        check(*e, r.x);
    }
}
