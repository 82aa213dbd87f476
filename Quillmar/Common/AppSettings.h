#pragma once
// Start-up registration of the settings defaults, environment overrides, migrations of older
// keys, the plain-text settings export attached to feedback mails, and the fixed web addresses
// of the About page.

#include "Quillmar/Common/SettingsKey.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// Whether this process is the one that keeps running. A second start that hands its request to
// the running instance must change no setting, so it gets the registered defaults only.
enum class AppInstance { primary, secondary };

// The table of registered defaults: thirteen plain settings, quickPaste, plainTextMode and the
// four default shortcut dictionaries.
QVariantMap appRegisteredDefaults();

// Once at start-up, before anything reads a setting: registers appRegisteredDefaults() on
// sharedDefaults() and, in the primary instance, applies the environment overrides of the
// process and migrates the two older keys.
void registerAppDefaults(AppInstance instance = AppInstance::primary);
void registerAppDefaults(defaults::UserDefaults& store, const QProcessEnvironment& environment, AppInstance instance);

// Every environment variable named like a settings key sets that key for good: "true" and
// "false" store Booleans, an empty value removes the key, a whole decimal 64-bit integer is
// stored as an integer, anything else as a string ("0.5" stays text).
void applyEnvironmentDefaults(defaults::UserDefaults& store, const QProcessEnvironment& environment);

// The lines of the settings export: "key: value" in a fixed order, numbers as text (Booleans as
// 1 or 0), dictionaries in their property-list description; unset keys get no line. Joined by
// line feeds, no trailing one.
QString appSettingsExportText(const defaults::UserDefaults& store);

// Writes appSettingsExportText(sharedDefaults()) to "AppSettings.txt" in the private temporary
// folder, replacing an earlier one, and returns its address; none when the file could not be
// written (logged).
std::optional<QUrl> exportAppSettings();
std::optional<QUrl> exportAppSettings(const defaults::UserDefaults& store, const QString& folder);

// Fixed web addresses opened from the About page; build settings with these fall-backs.
struct AppURL {
    static QUrl appStore();      // the product's download page
    static QUrl website();       // the product's home page
    static QUrl privacyPolicy(); // the privacy policy page
    // The names the About page uses for the first two.
    static QUrl appStorePage() { return appStore(); }
    static QUrl homepage() { return website(); }
};
