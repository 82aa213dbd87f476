/*
 * Turns a stored modifier-flag value into a hold key and then a label, with command as the
 * fallback for unrecognized values.
 */
#include "Quillmar/Browser/HoldModifierKey.h"

#include "Platform/Input/KeyCodes.h"

std::optional<HoldModifierKey> holdModifierKeyFromRawValue(qint64 rawValue) {
    // Exact matches only: two flags combined, such as 0x120000, give nullopt.
    switch (rawValue) {
    case 0x100000: return HoldModifierKey::command;
    case 0x80000: return HoldModifierKey::option;
    case 0x40000: return HoldModifierKey::control;
    case 0x20000: return HoldModifierKey::shift;
    default: return std::nullopt;
    }
}

QString keyName(HoldModifierKey key) { return input::modifierName(input::ModifierFlags(key)); }

QString quickInsertKeyName(qint64 storedQuickPaste) {
    const auto key = holdModifierKeyFromRawValue(storedQuickPaste);
    return keyName(key.value_or(HoldModifierKey::command));
}
