/*
 * Pins down the conversions between virtual key codes, X11 keycodes and state bits, and Qt keys
 * and modifiers, and the reading of shortcuts from stored dictionaries. Many checks go there and
 * back, so a table entry changed in one direction only makes them fail. The shortcut tests build
 * on the same codes: a stored key code and flag word must come out as the right Qt key sequence
 * and display text. The tests share no state and can run in any order.
 */
#include "Platform/Input/KeyCodes.h"
#include "Platform/Input/Shortcut.h"

#include <gtest/gtest.h>

#include <set>

using namespace input;

// X keycodes on Linux are the kernel's key numbers plus 8: V is 47 + 8 = 55, Escape 1 + 8 = 9.
// They name a place on the keyboard, not a letter. The modifiers cross over here: Command sits on
// Ctrl (37) and Control on Super (133).
TEST(KeyCodes, PositionsMatchTheX11Keyboard) {
    struct Case { std::uint16_t vk; std::uint8_t x; } cases[] = {
        {vk::V, 55}, {vk::Period, 60}, {vk::Return, 36}, {vk::Escape, 9}, {vk::A, 38}, {vk::Q, 24},
        {vk::Z, 52}, {vk::Key1, 10}, {vk::Key0, 19}, {vk::Space, 65}, {vk::Tab, 23}, {vk::Delete, 22},
        {vk::UpArrow, 111}, {vk::DownArrow, 116}, {vk::LeftArrow, 113}, {vk::RightArrow, 114},
        {vk::PageUp, 112}, {vk::PageDown, 117}, {vk::Home, 110}, {vk::End, 115}, {vk::KeypadEnter, 104},
        {vk::F1, 67}, {vk::F12, 96}, {vk::Command, 37}, {vk::Option, 64}, {vk::Control, 133}, {vk::Shift, 50},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x11KeycodeFromVirtualKey(c.vk), c.x) << "vk " << c.vk;
        // The cast makes the message show a number, since a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(virtualKeyFromX11Keycode(c.x), c.vk) << "x " << int(c.x);
    }
}

TEST(KeyCodes, TableIsOneToOne) {
    std::set<std::uint8_t> xs;
    // Codes without an X key are skipped. For the rest, insert() reports false when a keycode was
    // already there, so two virtual keys sharing one X key are caught even if the way back suits
    // one of them.
    for (int v = 0; v < 256; ++v) {
        const auto x = x11KeycodeFromVirtualKey(std::uint16_t(v));
        if (!x) continue;
        EXPECT_TRUE(xs.insert(*x).second) << "x keycode used twice: " << int(*x);
        EXPECT_EQ(virtualKeyFromX11Keycode(*x), v);
    }
    // X keycodes start at 8, so 0 is no real key. The lookup must answer with nothing, not with
    // some default key.
    EXPECT_FALSE(virtualKeyFromX11Keycode(0));
    EXPECT_FALSE(virtualKeyFromX11Keycode(255));
}

TEST(KeyCodes, QtKeysFollowTheUsLayout) {
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_V), vk::V);
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_W), vk::W);
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_5), vk::Key5);
    // The second argument says that the key is on the keypad. It turns 5 into Keypad5, but an
    // arrow key stays the same arrow.
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_5, true), vk::Keypad5);
    // A shifted character leads to the key that carries it: "{" is typed on the "[" key.
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_BraceLeft), vk::LeftBracket);
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_Enter), vk::KeypadEnter);
    EXPECT_EQ(virtualKeyFromQtKey(Qt::Key_Up, true), vk::UpArrow);
    EXPECT_FALSE(virtualKeyFromQtKey(Qt::Key_unknown));
    // Every letter and digit key has a Qt key back.
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) EXPECT_EQ(qtKeyFromVirtualKey(*virtualKeyFromQtKey(k)), k);
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) EXPECT_EQ(qtKeyFromVirtualKey(*virtualKeyFromQtKey(k)), k);
}

TEST(KeyCodes, ModifierFlagsMapToCtrlAltSuperShift) {
    EXPECT_EQ(x11StateFromFlags(flags::Command), 0x4);  // ControlMask
    EXPECT_EQ(x11StateFromFlags(flags::Option), 0x8);   // Mod1 (Alt)
    EXPECT_EQ(x11StateFromFlags(flags::Control), 0x40); // Mod4 (Super)
    EXPECT_EQ(x11StateFromFlags(flags::Shift), 0x1);
    EXPECT_EQ(flagsFromX11State(0x1 | 0x4), flags::Shift | flags::Command);
    EXPECT_EQ(flagsFromX11State(0x10), 0u) << "NumLock is no flag";
    EXPECT_EQ(flagsFromX11State(0x2), flags::CapsLock);
    // The four low bits of f run through all 16 sets of modifiers. For f = 9 they give Shift and
    // Command, which is X state 1 | 4 = 5 and must come back as the same two flags.
    for (ModifierFlags f = 0; f <= 0xF; ++f) {
        const ModifierFlags m = ((f & 1) ? flags::Shift : 0) | ((f & 2) ? flags::Control : 0) |
                                ((f & 4) ? flags::Option : 0) | ((f & 8) ? flags::Command : 0);
        EXPECT_EQ(flagsFromX11State(x11StateFromFlags(m)), m);
        EXPECT_EQ(flagsFromQt(qtFromFlags(m)), m);
    }
    EXPECT_EQ(qtFromFlags(flags::Command), Qt::ControlModifier);
    EXPECT_EQ(qtFromFlags(flags::Control), Qt::MetaModifier);
    EXPECT_EQ(flagsFromQt(Qt::KeypadModifier), flags::NumericPad);
    // The names come in a fixed order, Ctrl, Alt, Super, Shift. Flags that are no shortcut
    // modifiers, such as NumericPad and CapsLock, add nothing.
    EXPECT_EQ(modifierNames(flags::Shift | flags::Command), "Ctrl+Shift");
    EXPECT_EQ(modifierNames(flags::ShortcutMask), "Ctrl+Alt+Super+Shift");
    EXPECT_EQ(modifierNames(flags::Control | flags::NumericPad | flags::CapsLock), "Super");
    EXPECT_EQ(modifierNames(0), "");
    EXPECT_EQ(modifierName(flags::Option), "Alt");
    EXPECT_EQ(modifierName(flags::NumericPad), "");
}

TEST(Shortcut, ReadsTheStoredDictionaries) {
    // 0x120000 is 0x100000 (Command) plus 0x20000 (Shift). Key code 9 is V.
    const QVariantMap showInterface{{"charactersIgnoringModifiers", "v"}, {"keyCode", 9},
                                    {"characters", "V"}, {"modifierFlags", 0x120000}};
    auto s = Shortcut::fromDictionary(showInterface);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->keyCode, 9);
    EXPECT_EQ(s->modifierFlags, flags::Shift | flags::Command);
    // Writing back must give all four entries unchanged, so that loading and saving does not alter
    // stored settings.
    EXPECT_EQ(s->toDictionary(), showInterface);
    EXPECT_EQ(s->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    EXPECT_EQ(s->keyEquivalent(), "v");
    EXPECT_EQ(s->displayString(), "Ctrl+Shift+V");

    // The two character entries are the other way round than above: the shifted one is under
    // charactersIgnoringModifiers. The expected equivalent is "[" all the same, and the key
    // sequence uses BracketLeft, the key at code 33, not BraceLeft.
    const QVariantMap previousList{{"charactersIgnoringModifiers", "{"}, {"keyCode", 33},
                                   {"characters", "["}, {"modifierFlags", 0x120000}};
    s = Shortcut::fromDictionary(previousList);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->keyEquivalent(), "[");
    EXPECT_EQ(s->keySequence(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft));
    // The character entries may be missing. Key code and flags are enough.
    EXPECT_TRUE(Shortcut::fromDictionary(QVariantHash{{"keyCode", 9}, {"modifierFlags", 0x100000}}));
    // Settings files may hand integers back as doubles.
    EXPECT_TRUE(Shortcut::fromDictionary(QVariantMap{{"keyCode", 15.0}, {"modifierFlags", double(0x100000)}}));
}

// Each entry breaks one rule: the wrong container, a missing or textual number, a negative one, a
// fraction, or one too large. 70000 does not fit the 16-bit key code and, if simply cut off, would
// turn into 4464, another key.
TEST(Shortcut, RejectsWhatIsNoShortcut) {
    const QVariant bad[] = {
        QVariant(), QVariant("shortcut"), QVariant(QVariantList{9, 0x100000}),
        QVariantMap{{"keyCode", 9}},                                   // no flags
        QVariantMap{{"modifierFlags", 0x100000}},                      // no key
        QVariantMap{{"keyCode", "9"}, {"modifierFlags", 0x100000}},    // key as text
        QVariantMap{{"keyCode", -1}, {"modifierFlags", 0x100000}},
        QVariantMap{{"keyCode", 9}, {"modifierFlags", -5}},
        QVariantMap{{"keyCode", 9.5}, {"modifierFlags", 0x100000}},
        QVariantMap{{"keyCode", 70000}, {"modifierFlags", 0x100000}},
    };
    for (const auto& v : bad) EXPECT_FALSE(Shortcut::fromDictionary(v)) << v.toString().toStdString();
}
