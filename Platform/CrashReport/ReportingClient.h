#pragma once
// The crash and error reporting client, started first at launch.
//
//   crashreport::Options options;            // the reporting address of the build, hang 10 s
//   crashreport::ReportingClient::start(options);
//   crashreport::ReportingClient::setUser({installationIdentifier});
//   crashreport::ReportingClient::addBreadcrumb({"Launch", {}, {{"Version", "Official"}}});
//
// Every report (a crash, an uncaught exception, a hang of the main thread, a captured error or
// message) is written into the crashes folder ($XDG_STATE_HOME/Quillmar/crashes). Reports are
// sent only when a reporting address is configured; then they are posted as JSON, one request
// each, and removed once the server took them. Without an address nothing leaves the machine.
//
// A report carries the release, the system, the user id (the installation identifier), the
// reason, a backtrace, the executable mappings and the breadcrumbs. It never carries the
// environment, the command line, memory contents or clipboard data; links lose their query and
// user part, and credential-like "key=value" pairs lose their value.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace crashreport {

enum class Level { Debug, Info, Warning, Error, Fatal };

struct Options {
    // The reporting address ("https://<32 hex>@host/<project id>"); empty or invalid: reports
    // stay in the crashes folder.
    QString dsn;
    // The main thread counts as hanging when its event loop has not answered for this long.
    double appHangTimeoutInterval = 10.0;
    // Kept for the configuration's sake; performance tracing is not collected.
    double tracesSampleRate = 1.0;
    bool enableCoreDataTracing = false;
    bool enableSwizzling = false;
    // Where reports are written; empty: platform::paths::stateDir() + "/crashes".
    QString reportsDirectory;
    // The most reports kept on disk; older ones are removed at start.
    int maximumStoredReports = 50;

    Options();
};

struct User {
    QString userId;
};

struct Breadcrumb {
    QString category;
    QString message;
    QVariantMap data;
    Level level = Level::Info;
};

class ReportingClient {
public:
    // Installs the crash handlers and the hang watchdog, and sends reports left by earlier runs
    // when an address is configured. Call once, on the main thread, after the application object
    // exists. A second call is ignored.
    static void start(const Options& options);
    // Removes the handlers and stops the watchdog (tests; the program never needs it).
    static void close();
    static bool isStarted();

    static void setUser(const User& user);
    static void addBreadcrumb(const Breadcrumb& breadcrumb);

    // Writes an error report with the caller's backtrace. Any thread. Returns the event id.
    static QString captureError(const QString& domain, qint64 code, const QString& description);
    static QString captureMessage(const QString& message, Level level = Level::Info);

    static QString reportsDirectory();
    // Report files waiting in the folder, oldest first.
    static QStringList pendingReports();
    // Posts the pending reports now (when an address is configured). Main thread.
    static void sendPendingReports();
    // True when uploads are on (a valid address is configured).
    static bool sendsReports();
};

QString levelName(Level level);

} // namespace crashreport
