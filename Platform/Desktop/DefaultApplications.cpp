/*
 * Finds the application for a MIME type or URL by turning both into a type name and searching for
 * that. For one name, the association files are read first, in order, and then the installed
 * entries that claim the type are considered. Only when the exact name gives nothing are its
 * ancestor types tried the same way. Nothing is cached here, so the files are read again on each
 * lookup, while the entries come from the shared DesktopEntryIndex.
 */
#include "Platform/Desktop/DefaultApplications.h"

#include "Platform/Core/Paths.h"

#include <QFile>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>

namespace desktop {

namespace {

// The association files in precedence order.
QStringList associationFiles() {
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(':', Qt::SkipEmptyParts))
        desktops << d.toLower();
    QStringList configDirs{platform::paths::xdgConfigHome()};
    const QString envDirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    configDirs << (envDirs.isEmpty() ? QStringList{"/etc/xdg"} : envDirs.split(':', Qt::SkipEmptyParts));
    QStringList dataDirs{platform::paths::xdgDataHome()};
    dataDirs << platform::paths::xdgDataDirs();

    QStringList files;
    // With XDG_CURRENT_DESKTOP set to "ubuntu:GNOME", a folder gives ubuntu-mimeapps.list,
    // gnome-mimeapps.list and then mimeapps.list.
    auto addDir = [&](const QString& dir) {
        for (const QString& d : desktops) files << dir + "/" + d + "-mimeapps.list";
        files << dir + "/mimeapps.list";
    };
    for (const QString& d : configDirs) addDir(d);
    for (const QString& d : dataDirs) addDir(d + "/applications");
    for (const QString& d : dataDirs) files << d + "/applications/defaults.list";
    return files;
}

// The desktop-file IDs a file lists for the type under [Default Applications].
QStringList defaultsIn(const QString& file, const QString& mimeType) {
    QFile f(file);
    // A missing file has size 0 and then fails to open, so it counts as an empty list.
    if (f.size() > (1 << 20) || !f.open(QIODevice::ReadOnly)) return {};
    bool inDefaults = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith('[')) {
            inDefaults = line == QLatin1String("[Default Applications]");
            continue;
        }
        if (!inDefaults) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed() != mimeType) continue;
        // The first line for the type ends the search of this file.
        return line.mid(eq + 1).split(';', Qt::SkipEmptyParts);
    }
    return {};
}

std::optional<DesktopEntry> forExactType(const QString& mimeType) {
    auto& index = DesktopEntryIndex::shared();
    // An ID that is not installed, or is hidden, gives null and the next one is tried. The entry
    // is copied, since the pointer belongs to the index.
    for (const QString& file : associationFiles())
        for (const QString& id : defaultsIn(file, mimeType))
            if (const DesktopEntry* e = index.byId(id.trimmed())) return *e;
    std::vector<DesktopEntry> handlers;
    for (const DesktopEntry& e : index.all())
        if (e.type == QLatin1String("Application") && e.mimeTypes.contains(mimeType)) handlers.push_back(e);
    if (handlers.empty()) return std::nullopt;
    // The index keeps its entries in a hash without a fixed order; sorting by ID makes the choice
    // repeatable.
    std::sort(handlers.begin(), handlers.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return handlers.front();
}

} // namespace

std::optional<DesktopEntry> defaultApplicationForMimeType(const QString& mimeType) {
    if (mimeType.isEmpty()) return std::nullopt;
    if (auto e = forExactType(mimeType)) return e;
    // Names unknown to the MIME database, as scheme handlers usually are, have no ancestors and
    // end here.
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid()) return std::nullopt;
    for (const QString& parent : type.allAncestors())
        if (auto e = forExactType(parent)) return e;
    return std::nullopt;
}

std::optional<DesktopEntry> defaultApplicationForURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
    if (url.isLocalFile()) return defaultApplicationForMimeType(QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name());
    return defaultApplicationForMimeType("x-scheme-handler/" + url.scheme().toLower());
}

} // namespace desktop
