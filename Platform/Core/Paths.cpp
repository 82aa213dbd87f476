/*
 * Works out the program's identity strings and its folders from build settings and the
 * environment, and keeps private files and folders to their owner. The base folder functions
 * create nothing; the program's own folders go through ensure(), which makes them at each call if
 * missing. No path is cached. tightenPrivateFolders() narrows the modes of what already exists,
 * from each root down.
 */
#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString teamIdentifier() { return QStringLiteral(QM_TEAM_ID); }
QString appGroupIdentifier() { return teamIdentifier() + "." + kBundleIdentifier; }
QString shortVersionString() { return QStringLiteral(QM_VERSION); }
QString buildVersionString() { return QStringLiteral(QM_BUILD_NUMBER); }

namespace paths {
namespace {
QString home() {
    const QString h = qEnvironmentVariable("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}
QString envDir(const char* name, const QString& fallback) {
    const QString v = qEnvironmentVariable(name);
    // The base directory specification ignores relative paths.
    return (!v.isEmpty() && QDir::isAbsolutePath(v)) ? v : fallback;
}
QString ensure(const QString& path, bool privateFolder = false) {
    if (privateFolder)
        makePrivateFolder(path);
    else
        QDir().mkpath(path);
    return path;
}

// Bounds the recursion and the open descriptors, two for each level. The root's entries count as
// depth 0, so folders nested past depth 64 are not read.
constexpr int kMaxWalkDepth = 64;

// Below a folder that is already 0700, no other user can swap an entry between the check and
// the change, so entries are changed by name relative to the folder's descriptor.
void tightenEntries(int dirFd, int depth) {
    if (depth > kMaxWalkDepth) return;
    // fdopendir() takes over its descriptor and closedir() closes it; the copy leaves dirFd open
    // for the calls by name and for the caller, who closes it.
    const int listFd = ::dup(dirFd);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me) continue;
        if (S_ISDIR(st.st_mode)) {
            // The mode is set before the folder is opened, since one without owner read permission
            // could not be opened. The mask takes in the setgid and sticky bits, so 02700 is reset
            // to 0700 as well.
            if ((st.st_mode & 07777) != 0700 && ::fchmodat(dirFd, name, 0700, 0) != 0) continue;
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) continue;
            tightenEntries(sub, depth + 1);
            ::close(sub);
        } else if (S_ISREG(st.st_mode) && (st.st_mode & 077)) {
            ::fchmodat(dirFd, name, st.st_mode & 07700, 0);
        }
    }
    ::closedir(dir);
}
} // namespace

bool makePrivateFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    // The mode is given at creation, so a new folder is at no time open to others. Parents are
    // made only after a first failure and get ordinary modes from the umask.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 07777) != 0700 && st.st_uid == ::getuid()) ::chmod(native.constData(), 0700);
    return true;
}

bool makePrivateFile(const QString& path, bool create) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    // An existing file is never opened here: closing any descriptor of a file drops every lock
    // the process holds on it, and SQLite keeps its locks on the store's files that way.
    if (create) {
        // O_EXCL lets only a new file be opened; an existing one, or a link, gives EEXIST and goes
        // on to the lstat() check below.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & 077) == 0) return true;
    // 07700 keeps the owner's and the special bits: 0644 becomes 0600, 0755 becomes 0700.
    return st.st_uid == ::getuid() && ::chmod(native.constData(), st.st_mode & 07700) == 0;
}

void tightenPrivateFolder(const QString& root) {
    if (root.isEmpty()) return;
    // Unlike the entries below it, the root may itself be a link; from here on the descriptor
    // stands for it, so check and change meet the same folder.
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid()) {
        // The root comes first because the walk relies on the parent of each entry being 0700.
        if ((st.st_mode & 07777) != 0700) ::fchmod(fd, 0700);
        tightenEntries(fd, 0);
    }
    ::close(fd);
}

// Asking for the folders also creates them. The configuration folder is not among them and keeps
// its ordinary mode.
void tightenPrivateFolders() {
    // The private temporary folder may lie inside the cache folder; walking it twice is harmless.
    for (const QString& root : {dataDir(), cacheDir(), stateDir(), privateTempDir()}) tightenPrivateFolder(root);
}

QString xdgConfigHome() { return envDir("XDG_CONFIG_HOME", home() + "/.config"); }
QString xdgDataHome() { return envDir("XDG_DATA_HOME", home() + "/.local/share"); }
QString xdgCacheHome() { return envDir("XDG_CACHE_HOME", home() + "/.cache"); }
QString xdgStateHome() { return envDir("XDG_STATE_HOME", home() + "/.local/state"); }
// Has no fall-back of its own: an empty result makes privateTempDir() turn to the cache folder.
QString xdgRuntimeDir() {
    const QString v = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (v.isEmpty() || !QDir::isAbsolutePath(v)) return {};
    struct stat st {};
    if (::stat(QFile::encodeName(v).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {};
    return v;
}
QStringList xdgDataDirs() {
    const QString v = qEnvironmentVariable("XDG_DATA_DIRS");
    QStringList out;
    // Empty and relative entries are dropped: "/opt/share::data" leaves /opt/share alone.
    for (const QString& d : v.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) out << d;
    if (out.isEmpty()) out << "/usr/local/share" << "/usr/share";
    return out;
}

QString configDir() { return ensure(xdgConfigHome() + "/" + kAppName); }
QString dataDir() { return ensure(xdgDataHome() + "/" + kAppName, true); }
QString cacheDir() { return ensure(xdgCacheHome() + "/" + kAppName, true); }
QString stateDir() { return ensure(xdgStateHome() + "/" + kAppName, true); }

QString privateTempDir() {
    const QString runtime = xdgRuntimeDir();
    const QString dir = runtime.isEmpty() ? cacheDir() + "/tmp" : runtime + "/quillmar";
    return ensure(dir, true);
}
} // namespace paths

} // namespace platform
