#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    QDir().mkpath(path);
    if (privateFolder) ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}
} // namespace

QString xdgConfigHome() { return envDir("XDG_CONFIG_HOME", home() + "/.config"); }
QString xdgDataHome() { return envDir("XDG_DATA_HOME", home() + "/.local/share"); }
QString xdgCacheHome() { return envDir("XDG_CACHE_HOME", home() + "/.cache"); }
QString xdgStateHome() { return envDir("XDG_STATE_HOME", home() + "/.local/state"); }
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
    for (const QString& d : v.split(':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) out << d;
    if (out.isEmpty()) out << "/usr/local/share" << "/usr/share";
    return out;
}

QString configDir() { return ensure(xdgConfigHome() + "/" + kAppName); }
QString dataDir() { return ensure(xdgDataHome() + "/" + kAppName); }
QString cacheDir() { return ensure(xdgCacheHome() + "/" + kAppName); }
QString stateDir() { return ensure(xdgStateHome() + "/" + kAppName); }

QString privateTempDir() {
    const QString runtime = xdgRuntimeDir();
    const QString dir = runtime.isEmpty() ? xdgCacheHome() + "/" + kAppName + "/tmp" : runtime + "/quillmar";
    return ensure(dir, true);
}
} // namespace paths

} // namespace platform
