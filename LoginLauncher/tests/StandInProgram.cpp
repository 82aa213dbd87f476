// Plays the main program for the launcher's tests. What it does comes from the environment the
// launcher hands down:
//   QM_STAND_IN_LOG       a file that gets one line "started <pid>" per start
//   QM_STAND_IN_MODE      "notice": takes the program's bus name and sends "killLauncher" while a
//                                   launcher runs, as the program does at start-up
//                         "silent": takes the bus name and sends nothing
//                         "stranger": sends "killLauncher" for another program, takes no name
//                         "idle":   takes no name and sends nothing
//                         "exit":   ends at once with status 1
//   QM_STAND_IN_LIFETIME_MS  how long it stays (default 20000)
#include "Platform/Desktop/SessionService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QTimer>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString log = qEnvironmentVariable("QM_STAND_IN_LOG");
    if (!log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::Append | QIODevice::Text)) f.write("started " + QByteArray::number(::getpid()) + "\n");
    }
    const QString mode = qEnvironmentVariable("QM_STAND_IN_MODE", QStringLiteral("notice"));
    if (mode == QLatin1String("exit")) return 1;

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (mode == QLatin1String("notice") || mode == QLatin1String("silent")) {
        bus.interface()->registerService(desktop::kServiceName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    }
    if (mode == QLatin1String("notice") && desktop::launcher::isLauncherRunning()) desktop::launcher::postKillLauncher();
    if (mode == QLatin1String("stranger")) {
        QDBusMessage signal = QDBusMessage::createSignal(desktop::kServicePath, desktop::launcher::kSignalInterface,
                                                         desktop::launcher::kSignalName);
        signal << QStringLiteral("org.example.Other");
        bus.send(signal);
    }
    bool ok = false;
    int lifetime = qEnvironmentVariableIntValue("QM_STAND_IN_LIFETIME_MS", &ok);
    if (!ok) lifetime = 20000;
    QTimer::singleShot(lifetime, &app, &QCoreApplication::quit);
    return app.exec();
}
