#pragma once
// Launch at login through XDG autostart entries.
//
// The main program starts at login through the entry "<bundle id>.desktop"; older installations
// started it through the login launcher's entry "<bundle id>.<helperSuffix>.desktop". A type
// with a static helperSuffix() gets the operations by deriving from AutoStartProtocol:
//
//   struct AutoStartHelper : AutoStartProtocol<AutoStartHelper> {
//       static QString helperSuffix() { return "Helper"; }
//   };
//   if (auto error = AutoStartHelper::setAutoStart(true)) AutoStartHelper::showSetAutoStartFailedAlert(*error);
//
// The state is always read from the autostart folders; nothing else records it.

#include "AutoStartKit/AutostartFolder.h"
#include "AutoStartKit/LauncherContract.h"

#include "Platform/Core/Paths.h"

#include <QString>

#include <memory>
#include <optional>

class QMessageBox;

namespace defaults {
class UserDefaults;
}

namespace autostart {

using AutoStartError = Error;

// The standard-defaults key that records the finished move from the launcher to the program.
inline constexpr const char* kMigrationKey = "migrate-auto-start-from-helper-to-main-app";

// The operations behind AutoStartProtocol, for a given helper identifier.
struct Operations {
    static bool isAutoStartEnabled();
    static std::optional<Error> setAutoStart(bool on);
    static bool isHelperEnabled(const QString& helperBundleIdentifier);
    static std::optional<Error> setHelperEnabled(const QString& helperBundleIdentifier, bool on);
    static void migrateAutoStartFromHelper(const QString& helperBundleIdentifier);
    // True when the signal was sent.
    static bool killLauncherIfRunning(const QString& helperBundleIdentifier);
    static void showSetAutoStartFailedAlert(const Error& error);
    static std::unique_ptr<QMessageBox> makeSetAutoStartFailedAlert(const Error& error);

    // What an entry starts: the running program, and the login launcher installed beside it
    // (else found on the PATH). Tests set their own (empty: the defaults again).
    static QString mainProgramPath();
    static QString helperProgramPath();
    static void setProgramPathsForTesting(const QString& mainProgram, const QString& helperProgram);
    // Where the migration keeps its flag (default: the standard defaults).
    static void setDefaultsForTesting(defaults::UserDefaults* defaults);
};

} // namespace autostart

template <typename Self> struct AutoStartProtocol {
    static QString helperBundleIdentifier() {
        return QString::fromLatin1(platform::kBundleIdentifier) + "." + QString(Self::helperSuffix());
    }
    static bool isAutoStartEnabled() { return autostart::Operations::isAutoStartEnabled(); }
    [[nodiscard]] static std::optional<autostart::Error> setAutoStart(bool on) {
        return autostart::Operations::setAutoStart(on);
    }
    static bool isHelperEnabled() { return autostart::Operations::isHelperEnabled(helperBundleIdentifier()); }
    [[nodiscard]] static std::optional<autostart::Error> setHelperEnabled(bool on) {
        return autostart::Operations::setHelperEnabled(helperBundleIdentifier(), on);
    }
    static void migrateAutoStartFromHelper() { autostart::Operations::migrateAutoStartFromHelper(helperBundleIdentifier()); }
    static void killLauncherIfRunning() { autostart::Operations::killLauncherIfRunning(helperBundleIdentifier()); }
    static void showSetAutoStartFailedAlert(const autostart::Error& error) {
        autostart::Operations::showSetAutoStartFailedAlert(error);
    }
};
