#include "Quillmar/App/Housekeeping.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
} // namespace

namespace {
// lstat: the entry itself, never what a link points at.
bool entryStat(const QString& path, struct stat& st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}
} // namespace

TemporaryFolderCleaning cleanTemporaryFolder(const QString& folder, const QDateTime& now) {
    TemporaryFolderCleaning result;
    struct stat rootStat {};
    // The folder itself must be a real folder: a link in its place could point anywhere.
    if (folder.isEmpty() || !entryStat(folder, rootStat) || !S_ISDIR(rootStat.st_mode)) return result;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return result;
    auto inside = [&root](const QString& path) {
        const QString parent = QFileInfo(path).canonicalPath();
        return !parent.isEmpty() && (parent == root || parent.startsWith(root + QLatin1Char('/')));
    };
    QStringList selected;
    // Without QDir::Hidden hidden entries are skipped; without FollowSymlinks links to folders
    // are not entered.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (!entryStat(path, st)) {
            log().error("Error while enumerating files %{public}s: %{public}s", path, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue; // folders, links, sockets, pipes stay
        // With relatime or noatime the access time can lag behind: a file written lately counts
        // as read then.
        const qint64 lastUse = std::max<qint64>(st.st_atim.tv_sec, st.st_mtim.tv_sec);
        if (now.toSecsSinceEpoch() - lastUse > 86400) {
            selected << path;
            result.bytes += st.st_size;
        }
    }
    for (const QString& path : selected) {
        // Looked at again right before: still a plain file, and still inside the folder (a
        // folder on its way may have been swapped for a link meanwhile).
        struct stat st {};
        if (!entryStat(path, st) || !S_ISREG(st.st_mode) || !inside(path)) {
            log().error("Error removing file %{public}s: %{public}s", path, QStringLiteral("no longer a file inside the folder"));
            continue;
        }
        if (::unlink(QFile::encodeName(path).constData()) == 0) log().info("Remove file at %{public}s", path);
        else log().error("Error removing file %{public}s: %{public}s", path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    result.removedFiles = int(selected.size());
    log().debug("Clean tmp folder, %ld files removed, %{public}s bytes freed", result.removedFiles,
                QLocale::system().formattedDataSize(result.bytes));
    return result;
}

void cleanTemporaryFolderInBackground() {
    const QString folder = platform::paths::privateTempDir();
    std::thread([folder] { cleanTemporaryFolder(folder); }).detach();
}
