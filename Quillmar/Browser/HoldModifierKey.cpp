#include "Quillmar/Browser/HoldModifierKey.h"

std::optional<HoldModifierKey> holdModifierKeyFromRawValue(qint64 rawValue) {
    switch (rawValue) {
    case 0x100000: return HoldModifierKey::command;
    case 0x80000: return HoldModifierKey::option;
    case 0x40000: return HoldModifierKey::control;
    case 0x20000: return HoldModifierKey::shift;
    default: return std::nullopt;
    }
}

QString symbol(HoldModifierKey key) {
    switch (key) {
    case HoldModifierKey::command: return QStringLiteral("\u2318");
    case HoldModifierKey::option: return QStringLiteral("\u2325");
    case HoldModifierKey::control: return QStringLiteral("\u2303");
    case HoldModifierKey::shift: return QStringLiteral("\u21E7");
    }
    return QStringLiteral("\u2318");
}

QString quickInsertSymbol(qint64 storedQuickPaste) {
    const auto key = holdModifierKeyFromRawValue(storedQuickPaste);
    return symbol(key.value_or(HoldModifierKey::command));
}
