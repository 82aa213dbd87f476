#pragma once
// The eight shortcut actions. Each is stored under its own settings key (its raw value) as a
// shortcut dictionary; four of them are system-wide hot keys, the other four are key
// equivalents of the application's menu commands and work only while one of its windows is
// active.

#include <QString>

#include <array>
#include <optional>

enum class ShortcutKey {
    showInterface,
    resetState,
    showPreviousList,
    showNextList,
    quickSelectList,
    emptyClipboard,
    emptyItems,
    pasteAsPlainText,
};

// Every case in order.
const std::array<ShortcutKey, 8>& allShortcutKeys();
// The system-wide set, in registration order: show interface, empty clipboard, empty items,
// paste as plain text.
const std::array<ShortcutKey, 4>& globalShortcutKeys();
// The menu set: reset state, previous list, next list, quick-select list.
const std::array<ShortcutKey, 4>& menuShortcutKeys();
bool isGlobalShortcut(ShortcutKey key);

// The settings key ("shortcuts-select-interface", ...).
QString rawValue(ShortcutKey key);
// Exactly the eight settings keys give a case.
std::optional<ShortcutKey> shortcutKeyFromRawValue(const QString& rawValue);
