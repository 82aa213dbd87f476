/*
 * Lists the places a plugin file may be in and loads the first one whose instance the caller
 * accepts; a missing file is passed over silently, a failed or refused one is logged and the next
 * is tried.
 */
#include "Platform/Core/Plugins.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPluginLoader>

namespace platform::plugins {

QStringList candidates(const QString& fileName, const QString& builtInPath) {
    QStringList out;
    // applicationDirPath() needs the application object; without one only builtInPath is left.
    if (QCoreApplication::instance()) {
        const QString dir = QCoreApplication::applicationDirPath();
        out << dir + "/plugins/" + fileName << dir + "/../lib/quillmar/" + fileName;
    }
    if (!builtInPath.isEmpty()) out << builtInPath;
    return out;
}

QObject* loadFirst(const QStringList& candidates, const std::function<bool(QObject*)>& accepted, const Logger& logger,
                   const QString& what, QString* loadedPath, const std::function<void()>& beforeLoad) {
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path)) continue;
        // Runs before each existing candidate is tried, so it may run more than once.
        if (beforeLoad) beforeLoad();
        auto* loader = new QPluginLoader(QFileInfo(path).canonicalFilePath(), QCoreApplication::instance());
        QObject* instance = loader->instance();
        if (instance && accepted(instance)) {
            if (loadedPath) *loadedPath = path;
            return instance;
        }
        logger.error("Cannot load the %{public}s %{public}s: %{public}s", what, path, loader->errorString());
    }
    return nullptr;
}

} // namespace platform::plugins
