#include "AutoStartKit/AutostartFolder.h"

#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace autostart {

namespace {
std::optional<DesktopEntry> readEntry(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return DesktopEntry::parse(f.read(1 << 20));
}
} // namespace

AutostartFolder::AutostartFolder() {
    m_user = platform::paths::xdgConfigHome() + "/autostart";
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty()) dirs = "/etc/xdg";
    for (const QString& d : dirs.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) m_system << d + "/autostart";
}

AutostartFolder::AutostartFolder(QString userFolder, QStringList systemFolders)
    : m_user(std::move(userFolder)), m_system(std::move(systemFolders)) {}

bool AutostartFolder::isValidId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return id.size() <= 200 && re.match(id).hasMatch();
}

QString AutostartFolder::userEntryPath(const QString& id) const { return m_user + "/" + id + ".desktop"; }

std::optional<DesktopEntry> AutostartFolder::effectiveEntry(const QString& id) const {
    if (!isValidId(id)) return std::nullopt;
    if (QFileInfo::exists(userEntryPath(id))) return readEntry(userEntryPath(id));
    for (const QString& dir : m_system) {
        const QString path = dir + "/" + id + ".desktop";
        if (QFileInfo::exists(path)) return readEntry(path);
    }
    return std::nullopt;
}

bool AutostartFolder::isEnabled(const QString& id) const {
    const auto entry = effectiveEntry(id);
    return entry && entry->startsAtLogin();
}

std::optional<Error> AutostartFolder::enable(const QString& id, const QString& name, const QString& program) const {
    if (!isValidId(id)) return Error{QStringLiteral("Invalid autostart entry name “%1”").arg(id)};
    const auto quoted = quoteExecArgument(program);
    if (program.isEmpty() || !quoted) return Error{QStringLiteral("The program path “%1” cannot be started at login").arg(program)};
    DesktopEntry entry;
    entry.values = {{"Type", "Application"},
                    {"Name", name},
                    {"Exec", *quoted},
                    {"Terminal", "false"},
                    {"X-GNOME-Autostart-enabled", "true"}};
    return writeUserEntry(id, entry.serialize());
}

std::optional<Error> AutostartFolder::disable(const QString& id) const {
    if (!isValidId(id)) return Error{QStringLiteral("Invalid autostart entry name “%1”").arg(id)};
    if (auto e = removeUserEntry(id)) return e;
    if (!isEnabled(id)) return std::nullopt;
    // A system entry starts it still: hide that one for this user.
    DesktopEntry hidden;
    hidden.values = {{"Type", "Application"}, {"Name", id}, {"Exec", "true"}, {"Hidden", "true"}};
    return writeUserEntry(id, hidden.serialize());
}

std::optional<QByteArray> AutostartFolder::userEntryBytes(const QString& id) const {
    if (!isValidId(id)) return std::nullopt;
    QFile f(userEntryPath(id));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

std::optional<Error> AutostartFolder::restoreUserEntry(const QString& id, const std::optional<QByteArray>& bytes) const {
    if (!isValidId(id)) return Error{QStringLiteral("Invalid autostart entry name “%1”").arg(id)};
    return bytes ? writeUserEntry(id, *bytes) : removeUserEntry(id);
}

std::optional<Error> AutostartFolder::writeUserEntry(const QString& id, const QByteArray& bytes) const {
    if (!QDir().mkpath(m_user) || !QFileInfo(m_user).isDir())
        return Error{QStringLiteral("Cannot create the autostart folder %1").arg(m_user)};
    const QString path = userEntryPath(id);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return Error{QStringLiteral("Cannot write %1: %2").arg(path, f.errorString())};
    f.write(bytes);
    if (!f.commit()) return Error{QStringLiteral("Cannot write %1: %2").arg(path, f.errorString())};
    return std::nullopt;
}

std::optional<Error> AutostartFolder::removeUserEntry(const QString& id) const {
    const QString path = userEntryPath(id);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return std::nullopt;
    QFile f(path);
    if (!f.remove()) return Error{QStringLiteral("Cannot remove %1: %2").arg(path, f.errorString())};
    return std::nullopt;
}

} // namespace autostart
