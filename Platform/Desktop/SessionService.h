#pragma once
// The program's service on the session bus: name "app.quillmar.Quillmar", object
// "/app/quillmar/Quillmar", interface "app.quillmar.Quillmar".
//
// Methods:
//   Activate(as arguments)  a second start's command line: each "quillmar:" URL in it is
//                           opened, and without one the running program is reopened
//   Reopen()                the running program is started again
//   OpenURL(s url)          a "quillmar:" URL (other schemes are ignored)
//   StopMonitoringClipboard() -> i, ResumeMonitoringClipboard() -> i
//                           the two intents; the answer is the handler's response code
//                           (5, failure, while no handler is set)
//
// The service only carries requests; the application sets the handlers. Requests that arrive
// before a handler is set are kept and handed over when it is set.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

namespace desktop {

inline constexpr const char* kServiceName = "app.quillmar.Quillmar";
inline constexpr const char* kServicePath = "/app/quillmar/Quillmar";
inline constexpr const char* kServiceInterface = "app.quillmar.Quillmar";
inline constexpr const char* kURLScheme = "quillmar";

// Intent names as the methods spell them.
inline constexpr const char* kStopMonitoringIntent = "StopMonitoringClipboard";
inline constexpr const char* kResumeMonitoringIntent = "ResumeMonitoringClipboard";
inline constexpr int kIntentResponseFailure = 5;

class SessionService : public QObject {
    Q_OBJECT
public:
    static SessionService& shared();

    void setReopenHandler(std::function<void()> handler);
    void setOpenURLHandler(std::function<void(const QString& url)> handler);
    void setIntentHandler(const QString& intent, std::function<int()> handler);

    // Whether this process owns the bus name.
    bool isRegistered() const { return m_registered; }

    // Whether the text is a URL of our scheme ("quillmar:...", any case).
    static bool isOwnURL(const QString& text);

public slots: // exported on the bus
    void Activate(const QStringList& arguments);
    void Reopen();
    void OpenURL(const QString& url);
    int StopMonitoringClipboard();
    int ResumeMonitoringClipboard();

private:
    friend class SingleInstance;
    SessionService() = default;
    int handleIntent(const QString& intent);

    std::function<void()> m_reopen;
    std::function<void(const QString&)> m_openURL;
    std::map<QString, std::function<int()>> m_intents;
    int m_pendingReopens = 0;
    QStringList m_pendingURLs;
    bool m_registered = false;
};

// One running copy of the program per session.
class SingleInstance {
public:
    // Call first thing in main(), once the QApplication exists and before anything is written.
    // Claims the bus name and answers true: this is the running copy (its own "quillmar:" URL
    // arguments wait for the URL handler). When another copy owns the name, hands it `arguments`
    // (without the program name) and answers false: the caller exits at once. Without a session
    // bus the program runs (true). `arguments` as QCoreApplication::arguments() gives them.
    static bool claimOrForward(const QStringList& arguments);
    // Gives the name up again (tests).
    static void release();
};

// The notice between the program and its login launcher: a session-bus signal
// "killLauncher" (object "/app/quillmar/Quillmar", interface
// "app.quillmar.Quillmar.Launcher") whose one argument is the program's bundle identifier. The
// launcher owns the bus name "app.quillmar.Quillmar.Helper" while it runs.
namespace launcher {
inline constexpr const char* kLauncherServiceName = "app.quillmar.Quillmar.Helper";
inline constexpr const char* kSignalInterface = "app.quillmar.Quillmar.Launcher";
inline constexpr const char* kSignalName = "killLauncher";

// Whether a launcher runs (someone owns the launcher's bus name).
bool isLauncherRunning();
// Whether the main program runs (someone owns its bus name).
bool isMainApplicationRunning();
// Sends "killLauncher" once, with the bundle identifier as its argument.
bool postKillLauncher();
// For the launcher: takes its bus name; false when another launcher has it.
bool claimLauncherName();
// For the launcher: calls `handler` on each "killLauncher" whose argument is the main
// program's bundle identifier, while `context` lives.
bool observeKillLauncher(QObject* context, std::function<void()> handler);
} // namespace launcher

} // namespace desktop
