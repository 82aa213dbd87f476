#pragma once
// The login launcher: started by the session at login, it starts the main program unless that
// already runs, then waits for the program's "killLauncher" signal and quits.
//
//   quillmar-launcher [--program PATH] [--wait-seconds N]
//
// PATH is the program to start (default: "quillmar" in the launcher's own folder, where
// `make install` puts both); N bounds the wait for the program to come up (default 60). The
// program is started with an argument list and no arguments, never through a shell.
//
// Exit status: 0 when the program runs (it was running already, or it sent "killLauncher", or
// it owns its bus name when the wait ends), 1 when it did not come up in time, 2 when it could
// not be started, 64 for a bad command line.

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace loginlauncher {

enum ExitCode : int {
    kExitRunning = 0,
    kExitNotUp = 1,
    kExitCannotStart = 2,
    kExitUsage = 64,
};

struct Options {
    QString program;
    std::chrono::milliseconds wait{std::chrono::seconds(60)};
};

// Reads the command line (program name first). None, with `error` set, for a bad one.
std::optional<Options> parseOptions(const QStringList& arguments, QString* error);
// "quillmar" beside the launcher's own executable.
QString defaultProgramPath();

// Named after the application delegate of the launcher's platform; it is no relative of the
// main program's delegate and lives in a namespace of its own so the two never clash.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(Options options, QObject* parent = nullptr);

    // Called once the event loop runs.
    void applicationDidFinishLaunching();
    // Ends the launcher with the given status.
    void terminal(int code = kExitRunning);

private:
    void waitEnded();

    Options m_options;
    QTimer m_deadline;
    bool m_done = false;
};

} // namespace loginlauncher
