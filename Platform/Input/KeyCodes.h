#pragma once
// Modifier flags and virtual key codes as the program stores them, and the one table that
// translates them to the X server and to Qt.
//
// Flags: Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000, numeric pad
// 0x200000, function 0x800000 (caps lock 0x10000). On this desktop Command is the Ctrl key,
// Option is Alt, Control is the Super (logo) key, Shift is Shift.
//
// Virtual key codes name a key by its position on an ANSI keyboard (9 is the key that types V
// on a US layout, 36 Return, 53 Escape, 126 Up Arrow), whatever the active keyboard layout.

#include <Qt>
#include <QString>

#include <cstdint>
#include <optional>

namespace input {

using ModifierFlags = std::uint32_t;

namespace flags {
inline constexpr ModifierFlags CapsLock = 0x10000;
inline constexpr ModifierFlags Shift = 0x20000;
inline constexpr ModifierFlags Control = 0x40000;
inline constexpr ModifierFlags Option = 0x80000;
inline constexpr ModifierFlags Command = 0x100000;
inline constexpr ModifierFlags NumericPad = 0x200000;
inline constexpr ModifierFlags Help = 0x400000;
inline constexpr ModifierFlags Function = 0x800000;
// The device-independent part of a flag word: everything else is device specific.
inline constexpr ModifierFlags DeviceIndependentMask = 0xFFFF0000;
// The four keys a shortcut can combine.
inline constexpr ModifierFlags ShortcutMask = Shift | Control | Option | Command;
} // namespace flags

// Virtual key codes (positional).
namespace vk {
inline constexpr std::uint16_t A = 0, S = 1, D = 2, F = 3, H = 4, G = 5, Z = 6, X = 7, C = 8, V = 9,
                               ISOSection = 10, B = 11, Q = 12, W = 13, E = 14, R = 15, Y = 16, T = 17,
                               Key1 = 18, Key2 = 19, Key3 = 20, Key4 = 21, Key6 = 22, Key5 = 23,
                               Equal = 24, Key9 = 25, Key7 = 26, Minus = 27, Key8 = 28, Key0 = 29,
                               RightBracket = 30, O = 31, U = 32, LeftBracket = 33, I = 34, P = 35,
                               Return = 36, L = 37, J = 38, Quote = 39, K = 40, Semicolon = 41,
                               Backslash = 42, Comma = 43, Slash = 44, N = 45, M = 46, Period = 47,
                               Tab = 48, Space = 49, Grave = 50, Delete = 51, Escape = 53,
                               RightCommand = 54, Command = 55, Shift = 56, CapsLock = 57, Option = 58,
                               Control = 59, RightShift = 60, RightOption = 61, RightControl = 62,
                               Function = 63, F17 = 64, KeypadDecimal = 65, KeypadMultiply = 67,
                               KeypadPlus = 69, KeypadClear = 71, VolumeUp = 72, VolumeDown = 73,
                               Mute = 74, KeypadDivide = 75, KeypadEnter = 76, KeypadMinus = 78,
                               F18 = 79, F19 = 80, KeypadEquals = 81, Keypad0 = 82, Keypad1 = 83,
                               Keypad2 = 84, Keypad3 = 85, Keypad4 = 86, Keypad5 = 87, Keypad6 = 88,
                               Keypad7 = 89, F20 = 90, Keypad8 = 91, Keypad9 = 92, F5 = 96, F6 = 97,
                               F7 = 98, F3 = 99, F8 = 100, F9 = 101, F11 = 103, F13 = 105, F16 = 106,
                               F14 = 107, F10 = 109, ContextMenu = 110, F12 = 111, F15 = 113,
                               Help = 114, Home = 115, PageUp = 116, ForwardDelete = 117, F4 = 118,
                               End = 119, F2 = 120, PageDown = 121, F1 = 122, LeftArrow = 123,
                               RightArrow = 124, DownArrow = 125, UpArrow = 126;
} // namespace vk

// Virtual key code <-> X keycode (the evdev keycodes every current X server uses).
std::optional<std::uint16_t> virtualKeyFromX11Keycode(std::uint8_t keycode);
std::optional<std::uint8_t> x11KeycodeFromVirtualKey(std::uint16_t virtualKey);

// Virtual key code of a Qt key as a US layout places it; the fallback when an event carries no
// hardware keycode (offscreen, synthesized events). `keypad` picks the numeric pad's keys.
std::optional<std::uint16_t> virtualKeyFromQtKey(int qtKey, bool keypad = false);

// Flags <-> the core X modifier masks (ShiftMask, ControlMask, Mod1 = Alt, Mod4 = Super).
// `numLockMask` is the modifier that holds NumLock on this server (usually Mod2); its bit
// becomes no flag. LockMask becomes CapsLock.
ModifierFlags flagsFromX11State(std::uint16_t state);
std::uint16_t x11StateFromFlags(ModifierFlags f);

// Flags <-> Qt keyboard modifiers (ControlModifier = Command, AltModifier = Option,
// MetaModifier = Control, KeypadModifier = numeric pad).
ModifierFlags flagsFromQt(Qt::KeyboardModifiers m);
Qt::KeyboardModifiers qtFromFlags(ModifierFlags f);

// The name of one modifier flag as the key is labelled on this desktop: "Ctrl" for Command,
// "Alt" for Option, "Super" for Control, "Shift"; empty for anything else.
QString modifierName(ModifierFlags flag);
// The names of the shortcut modifiers that are set, joined by "+" in the order Ctrl, Alt,
// Super, Shift ("Ctrl+Shift"); empty for none.
QString modifierNames(ModifierFlags f);

} // namespace input
