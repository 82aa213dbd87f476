#pragma once
// The modifier the user holds to see and use the quick-insert keys (setting quickPaste), and
// the name the labels show for it.

#include <QString>

#include <cstdint>
#include <optional>

enum class HoldModifierKey : std::uint32_t {
    command = 0x100000,
    option = 0x80000,
    control = 0x40000,
    shift = 0x20000,
};

// The hold key stored as this modifier-flag value; none for any other value.
std::optional<HoldModifierKey> holdModifierKeyFromRawValue(qint64 rawValue);
// The key as it is labelled here: "Ctrl", "Alt", "Super" or "Shift".
QString keyName(HoldModifierKey key);
// The key name of the labels for a stored quickPaste value: its hold key's name, "Ctrl" (the
// command key) for anything else.
QString quickInsertKeyName(qint64 storedQuickPaste);
