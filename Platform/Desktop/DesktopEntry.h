#pragma once
// Applications as the desktop knows them: desktop entries (".desktop" files) in the XDG
// application folders. An entry is only ever read; its Exec line is never run.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace desktop {

struct DesktopEntry {
    // The desktop-file ID without ".desktop" ("org.gnome.TextEditor", "vendor-app" for
    // vendor/app.desktop): the application's bundle identifier.
    QString id;
    QString path; // the file
    QString type; // "Application", "Link", "Directory"
    QString name; // localised for the current locale
    QString genericName;
    QString comment;
    QString icon; // a theme icon name or an absolute file path
    QString exec; // kept for matching a process to its entry; never run
    QString tryExec;
    QString startupWMClass;
    QStringList mimeTypes;
    QStringList categories;
    bool noDisplay = false;
    bool hidden = false;

    // Parses the file. None when it cannot be read or has no [Desktop Entry] group with a
    // Type and a Name. `id` is empty unless `idForPath` knows the folder.
    static std::optional<DesktopEntry> load(const QString& path);
    // Parses text (for entries not on disk).
    static std::optional<DesktopEntry> parse(const QByteArray& text, const QString& path = {});

    // The program of the Exec (or TryExec) line: its first word, unquoted ("/usr/bin/gedit",
    // "gedit"). Field codes and arguments are dropped.
    QString program() const;
};

// The desktop-file ID of a file inside one of the application folders (without ".desktop");
// empty for files elsewhere.
QString desktopFileId(const QString& path);

// The application folders in precedence order: $XDG_DATA_HOME/applications, then each
// $XDG_DATA_DIRS entry's applications folder.
QStringList applicationFolders();

// All desktop entries of the application folders, by ID; an ID found in an earlier folder hides
// later ones, and Hidden=true hides it altogether. Re-read when a folder changes.
class DesktopEntryIndex {
public:
    static DesktopEntryIndex& shared();

    const DesktopEntry* byId(const QString& id);
    // StartupWMClass equal to the instance or class (case-insensitive), then an ID whose last
    // dot-separated part equals either (so "org.gnome.TextEditor" for class "TextEditor").
    const DesktopEntry* byWindowClass(const QString& instance, const QString& wmClass);
    // The entry whose program is this executable (same path, or same file name).
    const DesktopEntry* byExecutable(const QString& executablePath);
    // The entry stored at this file path (also outside the folders: then loaded alone).
    std::optional<DesktopEntry> byPath(const QString& path);

    std::vector<DesktopEntry> all();
    void reload();

private:
    DesktopEntryIndex() = default;
    void refreshIfChanged();
    QHash<QString, DesktopEntry> m_entries;
    QStringList m_folders;
    QList<QDateTime> m_stamps;
    bool m_loaded = false;
};

} // namespace desktop
