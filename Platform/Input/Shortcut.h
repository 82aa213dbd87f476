#pragma once
// A keyboard shortcut: a virtual key code with modifier flags, in the dictionary form the
// settings store it in ("charactersIgnoringModifiers", "keyCode", "characters",
// "modifierFlags").

#include "Platform/Input/KeyCodes.h"

#include <QKeySequence>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace input {

struct KeyEvent;

struct Shortcut {
    std::uint16_t keyCode = 0;
    ModifierFlags modifierFlags = 0;
    QString characters;
    QString charactersIgnoringModifiers;

    // None unless the value is a dictionary with an integer "keyCode" (0..65534) and an
    // integer "modifierFlags" (not negative); the two texts are optional.
    static std::optional<Shortcut> fromDictionary(const QVariant& value);
    QVariantMap toDictionary() const;
    // What a recorder stores for a key press.
    static Shortcut fromKeyEvent(const KeyEvent& event);

    // The four shortcut modifiers of the flags (Shift, Control, Option, Command).
    ModifierFlags modifierMask() const { return modifierFlags & flags::ShortcutMask; }
    // The key of a menu key equivalent: the lower-case character of the key on a US layout
    // ("v", "[", "\r"); empty when the key has none.
    QString keyEquivalent() const;
    // The same shortcut as Qt spells it (Ctrl for Command, Alt for Option, Meta for Control).
    QKeySequence keySequence() const;
    // The modifiers' names and the key, joined by "+" ("Ctrl+Shift+V", "F5").
    QString displayString() const;

    bool operator==(const Shortcut& o) const { return keyCode == o.keyCode && modifierMask() == o.modifierMask(); }
};

// The Qt key that a US layout puts at a virtual key position; 0 when none.
int qtKeyFromVirtualKey(std::uint16_t virtualKey);

} // namespace input
