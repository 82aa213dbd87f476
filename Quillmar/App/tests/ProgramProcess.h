#pragma once
// Test helper: the real program started on a test's own folders (config, data, cache, state
// below one home), with settings given through the program's environment overrides, its output
// in home/program.log, and stopped cleanly.
#include "Platform/Desktop/SessionService.h"
#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

namespace qmtest {

inline const char* const kProgramXdgVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};

// Makes the program's four folders below `home` (xdg_config_home ...).
inline void makeProgramHome(const QString& home) {
    for (const char* name : kProgramXdgVariables) QDir().mkpath(home + "/" + QString::fromLatin1(name).toLower());
}

// The program's environment: its folders below `home`, a first launch with sync off, debug log
// lines, and the given settings on top.
inline QProcessEnvironment programEnvironment(const QString& home, const QMap<QString, QString>& settings = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : kProgramXdgVariables) env.insert(name, home + "/" + QString::fromLatin1(name).toLower());
    env.insert("firstLaunched", "true");
    env.insert("enableSync", "false");
    env.insert("QM_LOG_DEBUG", "1");
    env.insert("QT_QPA_PLATFORM", "xcb");
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) env.insert(it.key(), it.value());
    return env;
}

inline QString programLog(const QString& home) {
    QFile f(home + "/program.log");
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Starts the program (its output appended to the log) and waits until its bus service is up.
inline void startProgram(QProcess& program, const QString& home, const QProcessEnvironment& env,
                         std::chrono::milliseconds timeout) {
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(home + "/program.log", QIODevice::Append);
    program.start(QM_BINARY_DIR "/Quillmar/quillmar", {});
    ASSERT_TRUE(program.waitForStarted(10000));
    auto* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(waitUntil([&] { return bus->isServiceRegistered(desktop::kServiceName).value(); }, timeout))
        << programLog(home).toStdString();
}

// Ends the program as the desktop would (terminate, then kill) and waits until its bus service
// is gone, so that another start is the only copy.
inline void stopProgram(QProcess& program) {
    if (program.state() == QProcess::NotRunning) return;
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    auto* bus = QDBusConnection::sessionBus().interface();
    waitUntil([&] { return !bus->isServiceRegistered(desktop::kServiceName).value(); }, std::chrono::seconds(10));
}

} // namespace qmtest
