#include "Platform/Input/Shortcut.h"

#include "Platform/Input/KeyEvent.h"

namespace input {

namespace {
std::optional<qint64> integerOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d != double(qint64(d))) return std::nullopt;
        return qint64(d);
    }
    default: return std::nullopt;
    }
}

// Qt keys that a US layout types without Shift, the candidates for a key position's key.
constexpr int kPlainKeys[] = {
    Qt::Key_Minus,     Qt::Key_Equal,  Qt::Key_BracketLeft, Qt::Key_BracketRight, Qt::Key_Semicolon,
    Qt::Key_Apostrophe, Qt::Key_QuoteLeft, Qt::Key_Backslash, Qt::Key_Comma,     Qt::Key_Period,
    Qt::Key_Slash,     Qt::Key_Space,  Qt::Key_Return,     Qt::Key_Enter,        Qt::Key_Tab,
    Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Delete,     Qt::Key_Help,         Qt::Key_Home,
    Qt::Key_End,       Qt::Key_PageUp, Qt::Key_PageDown,   Qt::Key_Left,         Qt::Key_Right,
    Qt::Key_Up,        Qt::Key_Down,   Qt::Key_Menu,
};
} // namespace

int qtKeyFromVirtualKey(std::uint16_t virtualKey) {
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k)
        if (virtualKeyFromQtKey(k) == virtualKey) return k;
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k)
        if (virtualKeyFromQtKey(k) == virtualKey) return k;
    for (int k = Qt::Key_F1; k <= Qt::Key_F20; ++k)
        if (virtualKeyFromQtKey(k) == virtualKey) return k;
    for (int k : kPlainKeys)
        if (virtualKeyFromQtKey(k) == virtualKey) return k;
    return 0;
}

std::optional<Shortcut> Shortcut::fromDictionary(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap && value.typeId() != QMetaType::QVariantHash) return std::nullopt;
    const QVariantMap m = value.toMap();
    const auto code = integerOf(m.value("keyCode"));
    const auto mods = integerOf(m.value("modifierFlags"));
    if (!code || !mods || *code < 0 || *code >= KeyEvent::kUnknownKeyCode || *mods < 0 || *mods > 0xFFFFFFFFLL)
        return std::nullopt;
    Shortcut s;
    s.keyCode = std::uint16_t(*code);
    s.modifierFlags = ModifierFlags(*mods);
    s.characters = m.value("characters").toString();
    s.charactersIgnoringModifiers = m.value("charactersIgnoringModifiers").toString();
    return s;
}

QVariantMap Shortcut::toDictionary() const {
    return {{"charactersIgnoringModifiers", charactersIgnoringModifiers},
            {"keyCode", int(keyCode)},
            {"characters", characters},
            {"modifierFlags", qint64(modifierFlags)}};
}

Shortcut Shortcut::fromKeyEvent(const KeyEvent& event) {
    Shortcut s;
    s.keyCode = event.keyCode;
    s.modifierFlags = event.deviceIndependentFlags();
    s.characters = event.characters.value_or(QString());
    s.charactersIgnoringModifiers = event.charactersIgnoringModifiers.value_or(QString());
    return s;
}

QString Shortcut::keyEquivalent() const {
    const int k = qtKeyFromVirtualKey(keyCode);
    if (k == 0) return {};
    if (k >= 0x20 && k <= 0x7e) return QString(QChar(char16_t(k))).toLower();
    if (k == Qt::Key_Return) return QStringLiteral("\r");
    if (k == Qt::Key_Tab) return QStringLiteral("\t");
    if (k == Qt::Key_Escape) return QString(QChar(0x1B));
    if (k == Qt::Key_Backspace) return QString(QChar(0x08));
    // Function keys: the private-use characters of their key events.
    const KeyEvent e = KeyEvent::fromX11(true, x11KeycodeFromVirtualKey(keyCode).value_or(0), 0, 0);
    return e.characters.value_or(QString());
}

QKeySequence Shortcut::keySequence() const {
    const int k = qtKeyFromVirtualKey(keyCode);
    if (k == 0) return {};
    return QKeySequence(QKeyCombination(qtFromFlags(modifierMask()), Qt::Key(k)));
}

QString Shortcut::displayString() const {
    const int k = qtKeyFromVirtualKey(keyCode);
    QString key = k ? QKeySequence(k).toString(QKeySequence::NativeText) : QString("#%1").arg(keyCode);
    const QString modifiers = modifierNames(modifierMask());
    return modifiers.isEmpty() ? key : modifiers + QLatin1Char('+') + key;
}

} // namespace input
