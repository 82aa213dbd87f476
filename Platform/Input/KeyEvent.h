#pragma once
// A key event in the form the program's key tables are written for: the characters, the
// characters ignoring modifiers, the positional virtual key code and the modifier flags.
//
// Differences from what Qt reports on X11, made up here:
//   - arrows carry the numeric-pad and function flags, Home, End, Page Up/Down, forward
//     delete, Help and the F keys the function flag, keypad keys the numeric-pad flag;
//   - those keys have the private-use characters U+F700.. (Up U+F700, Down U+F701, Left U+F702,
//     Right U+F703, F1 U+F704 ..., Home U+F729, End U+F72B, Page Up U+F72C, Page Down U+F72D,
//     forward delete U+F728, Help U+F746), Return is "\r", keypad Enter U+0003, Backspace U+007F;
//   - Command (Ctrl) does not turn letters into control characters; the characters of
//     Command-V are "v". Control (Super) does, as the Control key does there;
//   - pressing or releasing a modifier key alone is a flags-changed event without characters.

#include "Platform/Input/KeyCodes.h"

#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace input {

struct KeyEvent {
    enum class Type { KeyDown, KeyUp, FlagsChanged };
    static constexpr std::uint16_t kUnknownKeyCode = 0xFFFF;

    Type type = Type::KeyDown;
    // Absent for flags-changed events.
    std::optional<QString> characters;
    std::optional<QString> charactersIgnoringModifiers;
    std::uint16_t keyCode = kUnknownKeyCode;
    ModifierFlags modifierFlags = 0;
    bool isARepeat = false;

    bool hasFlags(ModifierFlags f) const { return (modifierFlags & f) == f; }
    // The flags masked with the device-independent mask.
    ModifierFlags deviceIndependentFlags() const { return modifierFlags & flags::DeviceIndependentMask; }

    // KeyPress/KeyRelease/ShortcutOverride events; none for other event types.
    static std::optional<KeyEvent> fromQKeyEvent(const QKeyEvent& event);

    // The same from the raw parts of an X key event: keycode, modifier state before the event,
    // and the keysym the server's keymap gives for that state.
    static KeyEvent fromX11(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t keysym,
                            bool isRepeat = false);

    QString logDescription() const;
};

// The text of a keysym (Latin-1, the Unicode keysyms and the keypad), empty for others.
QString textOfKeysym(std::uint32_t keysym);

} // namespace input
