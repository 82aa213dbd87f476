#include "Platform/Input/KeyEvent.h"

#include <QKeyEvent>

#include <xkbcommon/xkbcommon.h>

namespace input {

namespace {

constexpr std::uint16_t kLockMask = 1 << 1;

bool isModifierKey(std::uint16_t code) {
    switch (code) {
    case vk::Shift:
    case vk::RightShift:
    case vk::Command:
    case vk::RightCommand:
    case vk::Option:
    case vk::RightOption:
    case vk::Control:
    case vk::RightControl:
    case vk::CapsLock:
    case vk::Function: return true;
    default: return false;
    }
}

bool isKeypadKey(std::uint16_t code) {
    switch (code) {
    case vk::KeypadDecimal:
    case vk::KeypadMultiply:
    case vk::KeypadPlus:
    case vk::KeypadClear:
    case vk::KeypadDivide:
    case vk::KeypadEnter:
    case vk::KeypadMinus:
    case vk::KeypadEquals:
    case vk::Keypad0:
    case vk::Keypad1:
    case vk::Keypad2:
    case vk::Keypad3:
    case vk::Keypad4:
    case vk::Keypad5:
    case vk::Keypad6:
    case vk::Keypad7:
    case vk::Keypad8:
    case vk::Keypad9: return true;
    default: return false;
    }
}

// The function keys' private-use characters; 0 for keys that type ordinary text.
char16_t functionKeyCharacter(std::uint16_t code) {
    switch (code) {
    case vk::UpArrow: return 0xF700;
    case vk::DownArrow: return 0xF701;
    case vk::LeftArrow: return 0xF702;
    case vk::RightArrow: return 0xF703;
    case vk::F1: return 0xF704;
    case vk::F2: return 0xF705;
    case vk::F3: return 0xF706;
    case vk::F4: return 0xF707;
    case vk::F5: return 0xF708;
    case vk::F6: return 0xF709;
    case vk::F7: return 0xF70A;
    case vk::F8: return 0xF70B;
    case vk::F9: return 0xF70C;
    case vk::F10: return 0xF70D;
    case vk::F11: return 0xF70E;
    case vk::F12: return 0xF70F;
    case vk::F13: return 0xF710;
    case vk::F14: return 0xF711;
    case vk::F15: return 0xF712;
    case vk::F16: return 0xF713;
    case vk::F17: return 0xF714;
    case vk::F18: return 0xF715;
    case vk::F19: return 0xF716;
    case vk::F20: return 0xF717;
    case vk::ForwardDelete: return 0xF728;
    case vk::Home: return 0xF729;
    case vk::End: return 0xF72B;
    case vk::PageUp: return 0xF72C;
    case vk::PageDown: return 0xF72D;
    case vk::ContextMenu: return 0xF735;
    case vk::Help: return 0xF746;
    default: return 0;
    }
}

bool isFunctionFlagKey(std::uint16_t code) { return functionKeyCharacter(code) != 0; }
bool isArrowKey(std::uint16_t code) {
    return code == vk::UpArrow || code == vk::DownArrow || code == vk::LeftArrow || code == vk::RightArrow;
}

// Keys whose characters do not come from the layout.
std::optional<QString> fixedCharacters(std::uint16_t code, ModifierFlags f) {
    if (const char16_t c = functionKeyCharacter(code)) return QString(QChar(c));
    switch (code) {
    case vk::Return: return QStringLiteral("\r");
    case vk::KeypadEnter: return QString(QChar(0x03));
    case vk::Tab: return QString(QChar((f & flags::Shift) ? 0x19 : 0x09));
    case vk::Delete: return QString(QChar(0x7F));
    case vk::Escape: return QString(QChar(0x1B));
    case vk::Space: return QStringLiteral(" ");
    default: return std::nullopt;
    }
}

// The keypad's navigation keysyms (NumLock off) act as the navigation keys themselves.
std::optional<std::uint16_t> keypadNavigationKey(std::uint32_t keysym) {
    switch (keysym) {
    case 0xff95: return vk::Home;        // KP_Home
    case 0xff96: return vk::LeftArrow;   // KP_Left
    case 0xff97: return vk::UpArrow;     // KP_Up
    case 0xff98: return vk::RightArrow;  // KP_Right
    case 0xff99: return vk::DownArrow;   // KP_Down
    case 0xff9a: return vk::PageUp;      // KP_Prior
    case 0xff9b: return vk::PageDown;    // KP_Next
    case 0xff9c: return vk::End;         // KP_End
    case 0xff9e: return vk::Help;        // KP_Insert
    case 0xff9f: return vk::ForwardDelete; // KP_Delete
    default: return std::nullopt;
    }
}

// With the Control flag, letters and a few symbols become control characters.
QString applyControl(const QString& s) {
    if (s.size() != 1) return s;
    const char16_t c = s.at(0).unicode();
    if (c >= 'a' && c <= 'z') return QString(QChar(c - 'a' + 1));
    if (c >= '@' && c <= '_') return QString(QChar(c - '@'));
    return s;
}

KeyEvent build(KeyEvent::Type type, std::uint16_t code, ModifierFlags f, const QString& layoutText,
               bool isRepeat) {
    KeyEvent e;
    e.keyCode = code;
    e.isARepeat = isRepeat;
    f &= ~(flags::NumericPad | flags::Function);
    if (isArrowKey(code)) f |= flags::NumericPad | flags::Function;
    else if (isFunctionFlagKey(code)) f |= flags::Function;
    else if (isKeypadKey(code)) f |= flags::NumericPad;
    e.modifierFlags = f;
    if (isModifierKey(code)) {
        e.type = KeyEvent::Type::FlagsChanged;
        return e;
    }
    e.type = type;
    if (auto fixed = fixedCharacters(code, f)) {
        e.charactersIgnoringModifiers = *fixed;
        e.characters = *fixed;
        return e;
    }
    e.charactersIgnoringModifiers = layoutText;
    e.characters = (f & flags::Control) ? applyControl(layoutText) : layoutText;
    return e;
}

} // namespace

QString textOfKeysym(std::uint32_t keysym) {
    if (keysym == 0) return {};
    const char32_t u = xkb_keysym_to_utf32(keysym);
    // Control characters come from the fixed keys (Return, Tab, ...), never from the layout.
    if (u < 0x20 || u == 0x7F) return {};
    return QString::fromUcs4(&u, 1);
}

KeyEvent KeyEvent::fromX11(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t keysym,
                           bool isRepeat) {
    std::uint16_t code = kUnknownKeyCode;
    if (auto nav = keypadNavigationKey(keysym)) code = *nav;
    else if (auto v = virtualKeyFromX11Keycode(keycode)) code = *v;
    ModifierFlags f = flagsFromX11State(state);
    // The state is the one before the event: a modifier key's own bit changes with it.
    if (isModifierKey(code)) {
        ModifierFlags own = 0;
        switch (code) {
        case vk::Shift:
        case vk::RightShift: own = flags::Shift; break;
        case vk::Command:
        case vk::RightCommand: own = flags::Command; break;
        case vk::Option:
        case vk::RightOption: own = flags::Option; break;
        case vk::Control:
        case vk::RightControl: own = flags::Control; break;
        default: break;
        }
        f = press ? (f | own) : (f & ~own);
    }
    QString text = textOfKeysym(keysym);
    return build(press ? Type::KeyDown : Type::KeyUp, code, f, text, isRepeat);
}

std::optional<KeyEvent> KeyEvent::fromQKeyEvent(const QKeyEvent& event) {
    const bool press = event.type() == QEvent::KeyPress || event.type() == QEvent::ShortcutOverride;
    if (!press && event.type() != QEvent::KeyRelease) return std::nullopt;
    const bool keypad = event.modifiers() & Qt::KeypadModifier;

    std::uint16_t code = kUnknownKeyCode;
    const quint32 keysym = event.nativeVirtualKey();
    if (auto nav = keypadNavigationKey(keysym)) code = *nav;
    else if (auto v = event.nativeScanCode() > 0 && event.nativeScanCode() < 256
                          ? virtualKeyFromX11Keycode(std::uint8_t(event.nativeScanCode()))
                          : std::nullopt)
        code = *v;
    else if (auto q = virtualKeyFromQtKey(event.key(), keypad)) code = *q;

    // modifiers() already holds the state after a modifier key's own press or release.
    ModifierFlags f = flagsFromQt(event.modifiers());
    const bool shift = f & flags::Shift;
    bool caps = false;
    if (event.nativeScanCode() != 0) {
        caps = event.nativeModifiers() & kLockMask;
        if (caps) f |= flags::CapsLock;
    }

    QString text;
    if (event.nativeScanCode() != 0 && keysym != 0) text = textOfKeysym(keysym);
    if (text.isEmpty()) {
        const QString qtText = event.text();
        if (qtText.size() >= 1 && qtText.at(0).unicode() >= 0x20 && qtText.at(0).unicode() != 0x7F) {
            text = qtText;
        } else if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z) {
            // Ctrl turns the text into a control character; the key itself still names the letter.
            const QChar letter(char16_t('a' + (event.key() - Qt::Key_A)));
            text = (shift != caps) ? letter.toUpper() : letter;
        } else if (event.key() >= 0x20 && event.key() <= 0x7e) {
            text = QChar(char16_t(event.key()));
        }
    }
    return build(press ? Type::KeyDown : Type::KeyUp, code, f, text, event.isAutoRepeat());
}

QString KeyEvent::logDescription() const {
    const char* t = type == Type::KeyDown ? "keyDown" : type == Type::KeyUp ? "keyUp" : "flagsChanged";
    QString chars;
    if (charactersIgnoringModifiers) {
        for (QChar c : *charactersIgnoringModifiers)
            chars += (c.unicode() < 0x20 || c.unicode() >= 0xF700) ? QString("\\u%1").arg(c.unicode(), 4, 16, QChar('0'))
                                                                   : QString(c);
    }
    return QString("%1 code %2 flags 0x%3 chars \"%4\"").arg(t).arg(keyCode).arg(modifierFlags, 0, 16).arg(chars);
}

} // namespace input
