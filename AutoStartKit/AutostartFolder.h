#pragma once
// XDG autostart entries: "<id>.desktop" in $XDG_CONFIG_HOME/autostart, over the system-wide
// ones in each $XDG_CONFIG_DIRS/autostart (default /etc/xdg). The user's entry of an id hides a
// system entry of the same id.

#include "AutoStartKit/DesktopEntry.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace autostart {

// A failed change of an autostart entry.
struct Error {
    QString localizedDescription;
};

class AutostartFolder {
public:
    // The user's folder and the system folders, from the environment.
    AutostartFolder();
    AutostartFolder(QString userFolder, QStringList systemFolders);

    const QString& userFolder() const { return m_user; }
    QString userEntryPath(const QString& id) const;

    // The entry the session would use for the id: the user's, else the first system one.
    std::optional<DesktopEntry> effectiveEntry(const QString& id) const;
    bool isEnabled(const QString& id) const;

    // Makes the session start `program` at login under the id (an entry written atomically).
    std::optional<Error> enable(const QString& id, const QString& name, const QString& program) const;
    // Removes the user's entry; when a system entry would still start the id, writes a user entry
    // with Hidden=true in its place.
    std::optional<Error> disable(const QString& id) const;

    // The bytes of the user's entry, to put back later with restoreUserEntry(). None: no entry.
    std::optional<QByteArray> userEntryBytes(const QString& id) const;
    std::optional<Error> restoreUserEntry(const QString& id, const std::optional<QByteArray>& bytes) const;

    // Entry ids must be plain file names.
    static bool isValidId(const QString& id);

private:
    std::optional<Error> writeUserEntry(const QString& id, const QByteArray& bytes) const;
    std::optional<Error> removeUserEntry(const QString& id) const;

    QString m_user;
    QStringList m_system;
};

} // namespace autostart
