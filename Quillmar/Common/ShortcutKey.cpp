/*
 * Splits the eight shortcut actions into a system-wide set and a menu set, and converts between an
 * action and its settings key. Both conversions read the same table, indexed by the enum value, so
 * the table must keep the order of the enum.
 */
#include "Quillmar/Common/ShortcutKey.h"

#include "Quillmar/Common/SettingsKey.h"

const std::array<ShortcutKey, 8>& allShortcutKeys() {
    static const std::array<ShortcutKey, 8> keys = {
        ShortcutKey::showInterface,   ShortcutKey::resetState,     ShortcutKey::showPreviousList,
        ShortcutKey::showNextList,    ShortcutKey::quickSelectList, ShortcutKey::emptyClipboard,
        ShortcutKey::emptyItems,      ShortcutKey::pasteAsPlainText,
    };
    return keys;
}

const std::array<ShortcutKey, 4>& globalShortcutKeys() {
    static const std::array<ShortcutKey, 4> keys = {ShortcutKey::showInterface, ShortcutKey::emptyClipboard,
                                                    ShortcutKey::emptyItems, ShortcutKey::pasteAsPlainText};
    return keys;
}

// Together with globalShortcutKeys this covers the eight cases without overlap; a new case needs a
// place in one of the two sets.
const std::array<ShortcutKey, 4>& menuShortcutKeys() {
    static const std::array<ShortcutKey, 4> keys = {ShortcutKey::resetState, ShortcutKey::showPreviousList,
                                                    ShortcutKey::showNextList, ShortcutKey::quickSelectList};
    return keys;
}

bool isGlobalShortcut(ShortcutKey key) {
    for (ShortcutKey k : globalShortcutKeys())
        if (k == key) return true;
    return false;
}

QString rawValue(ShortcutKey key) { return QString::fromLatin1(kShortcutSettingsKeys[std::size_t(key)]); }

// The comparison is exact and case-sensitive, and text that matches no key gives nullopt.
std::optional<ShortcutKey> shortcutKeyFromRawValue(const QString& rawValue) {
    for (ShortcutKey k : allShortcutKeys())
        if (QLatin1String(kShortcutSettingsKeys[std::size_t(k)]) == rawValue) return k;
    return std::nullopt;
}
