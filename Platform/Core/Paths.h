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
// Each folder is created (with its parents) on first use. The data, cache, state and private
// temporary folders hold copied content and are the owner's alone (mode 0700).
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

// Private files and folders, whatever the umask (the process umask is left alone: the programs
// the application starts inherit it).
//
// Makes the folder and its missing parents; the folder itself gets mode 0700. False when it
// cannot be made.
bool makePrivateFolder(const QString& path);
// Takes group and other access away from the regular file at `path`; with `create`, a missing
// file is made empty with mode 0600 first. A symbolic link at `path` is left as it is. False
// when the file is missing (and not made) or cannot be changed. An existing file is changed
// without being opened, so the locks a database connection of this process holds stay.
bool makePrivateFile(const QString& path, bool create = false);
// Makes `root` 0700 and walks it without following symbolic links: every folder below becomes
// 0700 and every regular file loses its group and other access (0644 becomes 0600). Entries of
// other users and the targets of links are left alone.
void tightenPrivateFolder(const QString& root);
// tightenPrivateFolder() over the data, cache, state and private temporary folders; run at start.
void tightenPrivateFolders();
} // namespace paths

} // namespace platform
