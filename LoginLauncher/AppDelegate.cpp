#include "LoginLauncher/AppDelegate.h"

#include "Platform/Desktop/SessionService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace loginlauncher {

namespace {
// The launcher keeps no log of its own; what goes wrong is said once on standard error, where
// the session's journal picks it up.
void report(const QString& text) {
    std::fprintf(stderr, "quillmar-launcher: %s\n", qPrintable(text));
    std::fflush(stderr);
}
} // namespace

QString defaultProgramPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/quillmar"); }

std::optional<Options> parseOptions(const QStringList& arguments, QString* error) {
    Options options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (a == QLatin1String("--program") && hasValue) {
            options.program = arguments[++i];
        } else if (a == QLatin1String("--wait-seconds") && hasValue) {
            bool ok = false;
            const double seconds = arguments[++i].toDouble(&ok);
            if (!ok || !(seconds > 0) || seconds > 24 * 3600) {
                if (error) *error = QStringLiteral("--wait-seconds needs a number of seconds above 0");
                return std::nullopt;
            }
            options.wait = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        } else {
            if (error) *error = QStringLiteral("unknown argument \"%1\"").arg(a);
            return std::nullopt;
        }
    }
    if (options.program.isEmpty()) options.program = defaultProgramPath();
    return options;
}

AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &AppDelegate::waitEnded);
}

void AppDelegate::applicationDidFinishLaunching() {
    const bool haveBus = QDBusConnection::sessionBus().isConnected();
    if (haveBus) {
        // Already running: nothing to start.
        if (desktop::launcher::isMainApplicationRunning()) return terminal(kExitRunning);
        // The program sends its notice only while the launcher's name has an owner, so the name
        // is taken and the signal watched before the program starts.
        if (!desktop::launcher::claimLauncherName()) {
            report(QStringLiteral("another launcher is already running"));
            return terminal(kExitRunning);
        }
        desktop::launcher::observeKillLauncher(this, [this] { terminal(kExitRunning); });
    } else {
        report(QStringLiteral("no session bus; starting the program without waiting for it"));
    }

    const QFileInfo program(m_options.program);
    if (!program.isFile() || !program.isExecutable()) {
        report(QStringLiteral("cannot start %1: no such program").arg(m_options.program));
        return terminal(kExitCannotStart);
    }
    QProcess process;
    process.setProgram(program.absoluteFilePath());
    process.setArguments({});
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        report(QStringLiteral("cannot start %1: %2").arg(m_options.program, process.errorString()));
        return terminal(kExitCannotStart);
    }
    if (!haveBus) return terminal(kExitRunning);
    m_deadline.start(m_options.wait);
}

void AppDelegate::waitEnded() {
    // The notice may have been lost while the program came up: its bus name tells.
    if (desktop::launcher::isMainApplicationRunning()) return terminal(kExitRunning);
    report(QStringLiteral("%1 did not come up within %2 seconds")
               .arg(m_options.program)
               .arg(std::chrono::duration<double>(m_options.wait).count()));
    terminal(kExitNotUp);
}

void AppDelegate::terminal(int code) {
    if (m_done) return;
    m_done = true;
    m_deadline.stop();
    QCoreApplication::exit(code);
}

} // namespace loginlauncher
