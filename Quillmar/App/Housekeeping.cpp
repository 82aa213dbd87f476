#include "Quillmar/App/Housekeeping.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <thread>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
} // namespace

TemporaryFolderCleaning cleanTemporaryFolder(const QString& folder, const QDateTime& now) {
    TemporaryFolderCleaning result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return result;
    QStringList selected;
    // Without QDir::Hidden hidden entries are skipped; without FollowSymlinks links to folders
    // are not entered.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (info.isSymLink() || info.isDir() || !info.isFile()) continue;
        const QDateTime accessed = info.lastRead();
        if (!accessed.isValid()) continue;
        if (accessed.secsTo(now) > 86400) {
            selected << path;
            result.bytes += info.size();
        }
    }
    for (const QString& path : selected) {
        QFile f(path);
        if (f.remove()) log().info("Remove file at %{public}s", path);
        else log().error("Error removing file %{public}s: %{public}s", path, f.errorString());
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
