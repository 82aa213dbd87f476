/*
 * Translates keys and modifiers between X11, Qt and the program's own virtual key codes and flags.
 * One table of physical positions serves both directions between X keycodes and virtual keys,
 * while Qt keys, which name symbols, go through a separate mapping to the key that carries them.
 * Throughout, the Ctrl key stands for Command, Alt for Option and Super for Control, and the key
 * table, the Qt mapping, the flag conversions and the displayed names must agree on that. All
 * functions are stateless; a key without a counterpart gives nullopt, and a modifier without one
 * is dropped.
 */
#include "Platform/Input/KeyCodes.h"

#include <array>
#include <utility>

namespace input {

namespace {

// {virtual key code, X keycode}: one row per physical key position.
constexpr std::pair<std::uint16_t, std::uint8_t> kKeyTable[] = {
    {vk::Escape, 9},        {vk::Key1, 10},         {vk::Key2, 11},          {vk::Key3, 12},
    {vk::Key4, 13},         {vk::Key5, 14},         {vk::Key6, 15},          {vk::Key7, 16},
    {vk::Key8, 17},         {vk::Key9, 18},         {vk::Key0, 19},          {vk::Minus, 20},
    {vk::Equal, 21},        {vk::Delete, 22},       {vk::Tab, 23},           {vk::Q, 24},
    {vk::W, 25},            {vk::E, 26},            {vk::R, 27},             {vk::T, 28},
    {vk::Y, 29},            {vk::U, 30},            {vk::I, 31},             {vk::O, 32},
    {vk::P, 33},            {vk::LeftBracket, 34},  {vk::RightBracket, 35},  {vk::Return, 36},
    {vk::Command, 37},      {vk::A, 38},            {vk::S, 39},             {vk::D, 40},
    {vk::F, 41},            {vk::G, 42},            {vk::H, 43},             {vk::J, 44},
    {vk::K, 45},            {vk::L, 46},            {vk::Semicolon, 47},     {vk::Quote, 48},
    {vk::Grave, 49},        {vk::Shift, 50},        {vk::Backslash, 51},     {vk::Z, 52},
    {vk::X, 53},            {vk::C, 54},            {vk::V, 55},             {vk::B, 56},
    {vk::N, 57},            {vk::M, 58},            {vk::Comma, 59},         {vk::Period, 60},
    {vk::Slash, 61},        {vk::RightShift, 62},   {vk::KeypadMultiply, 63}, {vk::Option, 64},
    {vk::Space, 65},        {vk::CapsLock, 66},     {vk::F1, 67},            {vk::F2, 68},
    {vk::F3, 69},           {vk::F4, 70},           {vk::F5, 71},            {vk::F6, 72},
    {vk::F7, 73},           {vk::F8, 74},           {vk::F9, 75},            {vk::F10, 76},
    {vk::KeypadClear, 77},  {vk::Keypad7, 79},      {vk::Keypad8, 80},       {vk::Keypad9, 81},
    {vk::KeypadMinus, 82},  {vk::Keypad4, 83},      {vk::Keypad5, 84},       {vk::Keypad6, 85},
    {vk::KeypadPlus, 86},   {vk::Keypad1, 87},      {vk::Keypad2, 88},       {vk::Keypad3, 89},
    {vk::Keypad0, 90},      {vk::KeypadDecimal, 91}, {vk::ISOSection, 94},   {vk::F11, 95},
    {vk::F12, 96},          {vk::KeypadEnter, 104}, {vk::RightCommand, 105}, {vk::KeypadDivide, 106},
    {vk::RightOption, 108}, {vk::Home, 110},        {vk::UpArrow, 111},      {vk::PageUp, 112},
    {vk::LeftArrow, 113},   {vk::RightArrow, 114},  {vk::End, 115},          {vk::DownArrow, 116},
    {vk::PageDown, 117},    {vk::Help, 118},        {vk::ForwardDelete, 119}, {vk::Mute, 121},
    {vk::VolumeDown, 122},  {vk::VolumeUp, 123},    {vk::KeypadEquals, 125}, {vk::Control, 133},
    {vk::RightControl, 134}, {vk::ContextMenu, 135}, {vk::F13, 191},         {vk::F14, 192},
    {vk::F15, 193},         {vk::F16, 194},         {vk::F17, 195},          {vk::F18, 196},
    {vk::F19, 197},         {vk::F20, 198},
};

// X core modifier bits.
constexpr std::uint16_t kShiftMask = 1 << 0, kLockMask = 1 << 1, kControlMask = 1 << 2, kMod1Mask = 1 << 3,
                        kMod4Mask = 1 << 6;

} // namespace

// Scans the table from the top and takes the first match. Keycode 38 gives vk::A whatever the
// active layout prints on that key, because the rows describe positions and the X server's keymap
// is not consulted.
std::optional<std::uint16_t> virtualKeyFromX11Keycode(std::uint8_t keycode) {
    for (const auto& [v, x] : kKeyTable)
        if (x == keycode) return v;
    // Reached for keycodes that have no row, such as 78.
    return std::nullopt;
}

// The same table read the other way: vk::Command gives 37, the left Ctrl key. The hot key monitor
// grabs the keycode returned here, so a changed row moves the shortcut to another physical key.
std::optional<std::uint8_t> x11KeycodeFromVirtualKey(std::uint16_t virtualKey) {
    for (const auto& [v, x] : kKeyTable)
        if (v == virtualKey) return x;
    // addAction() then registers nothing and leaves the status at Unsupported.
    return std::nullopt;
}

// `keypad` separates keys that share one Qt code: Key_Plus gives KeypadPlus with it and the Equal
// key without it. Keypad meanings are tried first, and whatever they don't cover falls through to
// the general mapping.
std::optional<std::uint16_t> virtualKeyFromQtKey(int qtKey, bool keypad) {
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
            static constexpr std::uint16_t pad[] = {vk::Keypad0, vk::Keypad1, vk::Keypad2, vk::Keypad3,
                                                    vk::Keypad4, vk::Keypad5, vk::Keypad6, vk::Keypad7,
                                                    vk::Keypad8, vk::Keypad9};
            // The index is the distance from Key_0, so the array must run from 0 to 9: Key_7 gives
            // index 7, Keypad7.
            return pad[qtKey - Qt::Key_0];
        }
        switch (qtKey) {
        case Qt::Key_Enter: return vk::KeypadEnter;
        case Qt::Key_Plus: return vk::KeypadPlus;
        case Qt::Key_Minus: return vk::KeypadMinus;
        case Qt::Key_Asterisk: return vk::KeypadMultiply;
        case Qt::Key_Slash: return vk::KeypadDivide;
        case Qt::Key_Period:
        // Period and comma share a result because the decimal key yields one or the other
        // depending on the layout.
        case Qt::Key_Comma: return vk::KeypadDecimal;
        case Qt::Key_Equal: return vk::KeypadEquals;
        case Qt::Key_Clear: return vk::KeypadClear;
        default: break; // navigation keys of the pad act as the plain ones
        }
    }
    static constexpr std::uint16_t letters[] = {vk::A, vk::B, vk::C, vk::D, vk::E, vk::F, vk::G, vk::H, vk::I,
                                                vk::J, vk::K, vk::L, vk::M, vk::N, vk::O, vk::P, vk::Q, vk::R,
                                                vk::S, vk::T, vk::U, vk::V, vk::W, vk::X, vk::Y, vk::Z};
    // Qt's letter codes are consecutive, so Key_C is index 2 and gives vk::C. The array has to
    // stay in alphabetical order.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return letters[qtKey - Qt::Key_A];
    // Starts with Key0 as Qt's digit codes do, although 0 comes after 9 in the keyboard row.
    static constexpr std::uint16_t digits[] = {vk::Key0, vk::Key1, vk::Key2, vk::Key3, vk::Key4,
                                               vk::Key5, vk::Key6, vk::Key7, vk::Key8, vk::Key9};
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return digits[qtKey - Qt::Key_0];
    // F21 and above fail this range check and end at the default of the switch below, as nullopt.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20) {
        static constexpr std::uint16_t fk[] = {vk::F1,  vk::F2,  vk::F3,  vk::F4,  vk::F5,  vk::F6,  vk::F7,
                                               vk::F8,  vk::F9,  vk::F10, vk::F11, vk::F12, vk::F13, vk::F14,
                                               vk::F15, vk::F16, vk::F17, vk::F18, vk::F19, vk::F20};
        return fk[qtKey - Qt::Key_F1];
    }
    // The symbol pairs follow the US layout. On a layout that places a symbol elsewhere, the
    // result is still the US position.
    switch (qtKey) {
    // Shifted symbols sit on the key of their unshifted form.
    case Qt::Key_Exclam: return vk::Key1;
    case Qt::Key_At: return vk::Key2;
    case Qt::Key_NumberSign: return vk::Key3;
    case Qt::Key_Dollar: return vk::Key4;
    case Qt::Key_Percent: return vk::Key5;
    case Qt::Key_AsciiCircum: return vk::Key6;
    case Qt::Key_Ampersand: return vk::Key7;
    case Qt::Key_Asterisk: return vk::Key8;
    case Qt::Key_ParenLeft: return vk::Key9;
    case Qt::Key_ParenRight: return vk::Key0;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return vk::Minus;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return vk::Equal;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return vk::LeftBracket;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return vk::RightBracket;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return vk::Semicolon;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return vk::Quote;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return vk::Grave;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return vk::Backslash;
    case Qt::Key_Comma:
    case Qt::Key_Less: return vk::Comma;
    case Qt::Key_Period:
    case Qt::Key_Greater: return vk::Period;
    case Qt::Key_Slash:
    case Qt::Key_Question: return vk::Slash;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_Return: return vk::Return;
    // Key_Enter is the keypad's key in Qt, the main one being Key_Return, so it gives KeypadEnter
    // even without the keypad flag.
    case Qt::Key_Enter: return vk::KeypadEnter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    // vk::Delete is the key that erases backwards, keycode 22 in the table; Qt's Key_Delete is the
    // forward one, keycode 119.
    case Qt::Key_Backspace: return vk::Delete;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Delete: return vk::ForwardDelete;
    case Qt::Key_Insert:
    // Insert shares vk::Help, whose table row is keycode 118, the Insert position on a PC
    // keyboard.
    case Qt::Key_Help: return vk::Help;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_End: return vk::End;
    case Qt::Key_PageUp: return vk::PageUp;
    case Qt::Key_PageDown: return vk::PageDown;
    case Qt::Key_Left: return vk::LeftArrow;
    case Qt::Key_Right: return vk::RightArrow;
    case Qt::Key_Up: return vk::UpArrow;
    case Qt::Key_Down: return vk::DownArrow;
    // Qt's code doesn't tell left from right for Shift, Control and Alt, so the virtual key
    // without a Right prefix stands for both sides.
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Command;
    case Qt::Key_Alt: return vk::Option;
    case Qt::Key_Meta:
    case Qt::Key_Super_L: return vk::Control;
    case Qt::Key_Super_R: return vk::RightControl;
    case Qt::Key_CapsLock: return vk::CapsLock;
    case Qt::Key_Menu: return vk::ContextMenu;
    case Qt::Key_VolumeUp: return vk::VolumeUp;
    case Qt::Key_VolumeDown: return vk::VolumeDown;
    case Qt::Key_VolumeMute: return vk::Mute;
    default: return std::nullopt;
    }
}

// Bits other than the five tested are dropped, among them Mod2, which usually carries NumLock.
// State 0x15 (Shift 1, Control 4, Mod2 16) becomes Shift and Command.
ModifierFlags flagsFromX11State(std::uint16_t state) {
    ModifierFlags f = 0;
    if (state & kShiftMask) f |= flags::Shift;
    if (state & kLockMask) f |= flags::CapsLock;
    if (state & kControlMask) f |= flags::Command;
    if (state & kMod1Mask) f |= flags::Option;
    if (state & kMod4Mask) f |= flags::Control;
    return f;
}

// Command with Shift gives 4 | 1 = 5. NumericPad has no X modifier bit and is lost. The hot key
// monitor compares the result with an event state stripped of the lock bits, so flags passed for a
// shortcut must not include CapsLock, or the combination would never match.
std::uint16_t x11StateFromFlags(ModifierFlags f) {
    std::uint16_t s = 0;
    if (f & flags::Shift) s |= kShiftMask;
    if (f & flags::CapsLock) s |= kLockMask;
    if (f & flags::Command) s |= kControlMask;
    if (f & flags::Option) s |= kMod1Mask;
    if (f & flags::Control) s |= kMod4Mask;
    return s;
}

// Relies on Qt's default meaning on X11, where ControlModifier is the Ctrl key and MetaModifier is
// Super. Qt has no CapsLock modifier, so that flag is never set here.
ModifierFlags flagsFromQt(Qt::KeyboardModifiers m) {
    ModifierFlags f = 0;
    if (m & Qt::ShiftModifier) f |= flags::Shift;
    if (m & Qt::ControlModifier) f |= flags::Command;
    if (m & Qt::AltModifier) f |= flags::Option;
    if (m & Qt::MetaModifier) f |= flags::Control;
    if (m & Qt::KeypadModifier) f |= flags::NumericPad;
    return f;
}

// Inverse of flagsFromQt() for the five modifiers both sides know; CapsLock is dropped.
Qt::KeyboardModifiers qtFromFlags(ModifierFlags f) {
    Qt::KeyboardModifiers m;
    if (f & flags::Shift) m |= Qt::ShiftModifier;
    if (f & flags::Command) m |= Qt::ControlModifier;
    if (f & flags::Option) m |= Qt::AltModifier;
    if (f & flags::Control) m |= Qt::MetaModifier;
    if (f & flags::NumericPad) m |= Qt::KeypadModifier;
    return m;
}

// Expects exactly one flag. A combination such as Command with Shift equals none of the cases and
// gives an empty string, which is why modifierNames() asks flag by flag.
QString modifierName(ModifierFlags flag) {
    switch (flag) {
    case flags::Command: return QStringLiteral("Ctrl");
    case flags::Option: return QStringLiteral("Alt");
    case flags::Control: return QStringLiteral("Super");
    case flags::Shift: return QStringLiteral("Shift");
    default: return {};
    }
}

QString modifierNames(ModifierFlags f) {
    // This order fixes how a shortcut reads, whatever the bit values are: Shift with Command
    // becomes "Ctrl+Shift". CapsLock and NumericPad are absent and so never shown.
    static constexpr ModifierFlags kOrder[] = {flags::Command, flags::Option, flags::Control, flags::Shift};
    QString s;
    for (ModifierFlags flag : kOrder) {
        if (!(f & flag)) continue;
        // The separator goes in only once something precedes it, so there is no leading or
        // trailing plus, and no flags give an empty string.
        if (!s.isEmpty()) s += QLatin1Char('+');
        s += modifierName(flag);
    }
    return s;
}

} // namespace input
