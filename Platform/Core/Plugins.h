#pragma once
// The program's own plugins (parts loaded with their first use so that their libraries are not
// mapped at start): where they are looked for and loading the first that answers.

#include "Platform/Core/Logger.h"

#include <QObject>
#include <QStringList>

#include <functional>

namespace platform::plugins {

// Where the plugin file `fileName` is looked for, in order: the build tree's plugins/ folder
// beside the program, the installed ../lib/quillmar/, then `builtInPath` when it is not empty.
QStringList candidates(const QString& fileName, const QString& builtInPath = {});

// The instance of the first candidate that exists, loads and is `accepted`; its loader is kept
// for the life of the process (a plugin is never unloaded). `beforeLoad`, when given, runs before
// a candidate is loaded. Each candidate that exists but does not load is logged on `logger` as
// "Cannot load the <what> <path>: <reason>". Null when none loads; `loadedPath` gets the path.
QObject* loadFirst(const QStringList& candidates, const std::function<bool(QObject*)>& accepted, const Logger& logger,
                   const QString& what, QString* loadedPath, const std::function<void()>& beforeLoad = {});

// The same for the plugin file `fileName` whose instance is a T.
template <class T>
T* loadFirstOf(const QString& fileName, const QString& builtInPath, const Logger& logger, const QString& what,
               QString* loadedPath, const std::function<void()>& beforeLoad = {}) {
    QObject* instance = loadFirst(
        candidates(fileName, builtInPath), [](QObject* o) { return qobject_cast<T*>(o) != nullptr; }, logger, what,
        loadedPath, beforeLoad);
    return qobject_cast<T*>(instance);
}

} // namespace platform::plugins
