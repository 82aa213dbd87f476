#pragma once
// Identity of the program and the folders it uses (XDG base directories).

#include <QString>

namespace platform {

inline constexpr const char* kBundleIdentifier = "app.quillmar.Quillmar";
inline constexpr const char* kLauncherBundleIdentifier = "app.quillmar.Quillmar.Helper";
inline constexpr const char* kAppName = "Quillmar";

// The team identifier (a build setting) and the application-group suite built from it.
QString teamIdentifier();
QString appGroupIdentifier(); // "<team id>.app.quillmar.Quillmar"

// Version strings from the build.
QString shortVersionString(); // "1.0.0"
QString buildVersionString(); // the build number

namespace paths {
// Each folder is created (with its parents) on first use.
QString configDir();   // $XDG_CONFIG_HOME/Quillmar
QString dataDir();     // $XDG_DATA_HOME/Quillmar: the database folder
QString cacheDir();    // $XDG_CACHE_HOME/Quillmar
QString stateDir();    // $XDG_STATE_HOME/Quillmar
// The private temporary folder, mode 0700: $XDG_RUNTIME_DIR/quillmar, or
// $XDG_CACHE_HOME/Quillmar/tmp when there is no runtime folder. Never the shared /tmp.
QString privateTempDir();

// The XDG base folders themselves, with their standard fall-backs under $HOME.
QString xdgConfigHome();
QString xdgDataHome();
QString xdgCacheHome();
QString xdgStateHome();
QString xdgRuntimeDir(); // empty when unset or unusable
QStringList xdgDataDirs(); // $XDG_DATA_DIRS or /usr/local/share:/usr/share
} // namespace paths

} // namespace platform
