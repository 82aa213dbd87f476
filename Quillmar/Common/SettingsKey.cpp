/*
 * Expands one macro list into both the array of keys and the array of their names, so the two stay
 * in the same order. The reverse lookup is built from these two, and the remaining functions
 * forward to the shared defaults.
 */
#include "Quillmar/Common/SettingsKey.h"

#include <QHash>

const std::array<SettingsKey, kSettingsKeyCount>& allSettingsKeys() {
    static const std::array<SettingsKey, kSettingsKeyCount> keys = {
#define QM_SETTINGS_KEY_ENTRY(name) SettingsKey::name,
        QM_SETTINGS_KEYS(QM_SETTINGS_KEY_ENTRY)
#undef QM_SETTINGS_KEY_ENTRY
    };
    return keys;
}

QString rawValue(SettingsKey key) {
    static const std::array<QString, kSettingsKeyCount> names = {
#define QM_SETTINGS_KEY_NAME(name) QStringLiteral(#name),
        QM_SETTINGS_KEYS(QM_SETTINGS_KEY_NAME)
#undef QM_SETTINGS_KEY_NAME
    };
    // The key's numeric value is the index, so the enum must count from 0 in list order; at()
    // throws for a value past the end.
    return names.at(static_cast<std::size_t>(key));
}

std::optional<SettingsKey> settingsKeyFromRawValue(const QString& raw) {
    // Built once, on the first call; later lookups only read it.
    static const QHash<QString, SettingsKey> byName = [] {
        QHash<QString, SettingsKey> h;
        for (SettingsKey k : allSettingsKeys()) h.insert(rawValue(k), k);
        return h;
    }();
    auto it = byName.constFind(raw);
    if (it == byName.constEnd()) return std::nullopt;
    return *it;
}

defaults::UserDefaults& sharedDefaults() { return defaults::UserDefaults::shared(); }

bool hasValue(SettingsKey key) { return sharedDefaults().hasValue(key); }

void setRect(const std::optional<platform::Rect>& rect, SettingsKey key) { sharedDefaults().setRect(rect, key); }
