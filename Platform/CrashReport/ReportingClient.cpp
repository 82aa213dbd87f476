/*
 * Runs the reporting client: it keeps the shared state, writes reports of the living process to
 * disk, watches the main thread for hangs and uploads what lies in the folder. A captured error,
 * message or hang goes through writeReport, which saves a file and then queues a send on the
 * uploader's thread; start also sends files left by earlier runs. State is shared between threads
 * under its mutex, which is not recursive, so functions that take it must not be called while it
 * is held. The files themselves are the queue: one leaves the folder when the server accepts it or
 * when start prunes old ones.
 */
#include "Platform/CrashReport/ReportingClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/CrashReport/Dsn.h"
#include "Platform/CrashReport/FatalHandlers.h"
#include "Platform/CrashReport/Report.h"

namespace crashreport {

namespace {

const platform::Logger& log() {
    static const platform::Logger logger(QStringLiteral("ReportingClient"));
    return logger;
}

// Posts report files, one request each; a file is removed once the server accepted it.
class Uploader : public QObject {
public:
    Uploader(Dsn dsn, QString directory) : m_dsn(std::move(dsn)), m_directory(std::move(directory)) {}

    // May be called again while replies are outstanding: m_inFlight keeps a path from being posted
    // twice. A file that cannot be opened or parsed is skipped and does not hold up the rest.
    void sendPending(const QStringList& files) {
        for (const QString& path : files) {
            if (m_inFlight.contains(path)) continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) continue;
            const auto report = parseReport(file.readAll());
            if (!report) {
                log().error("Report %{public}s is not readable; it stays in the folder", QFileInfo(path).fileName());
                continue;
            }
            QNetworkRequest request(m_dsn.storeEndpoint());
            request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            request.setHeader(QNetworkRequest::UserAgentHeader,
                              QStringLiteral("Quillmar/%1").arg(platform::shortVersionString()));
            request.setRawHeader("X-Report-Auth", "key=" + m_dsn.publicKey.toLatin1() + ", client=quillmar/1");
            // In milliseconds. A stalled transfer is aborted and still emits finished, which takes
            // the path out of m_inFlight so that a later call can retry it.
            request.setTransferTimeout(30000);
            m_inFlight.insert(path);
            QNetworkReply* reply =
                m_network.post(request, QJsonDocument(reportToJson(*report)).toJson(QJsonDocument::Compact));
            connect(reply, &QNetworkReply::finished, this, [this, reply, path] {
                // A reply must not be deleted directly inside a slot of its own finished signal.
                reply->deleteLater();
                m_inFlight.remove(path);
                // Gives 0 when no HTTP answer came at all, for example on a refused connection.
                // The file then stays for the next sendPending.
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
                    QFile::remove(path);
                    log().info("Sent report %{public}s", QFileInfo(path).fileName());
                } else {
                    log().error("Sending report %{public}s failed (status %d): %{public}s", QFileInfo(path).fileName(),
                                status, reply->errorString());
                }
            });
        }
    }

    int inFlight() const { return int(m_inFlight.size()); }

private:
    Dsn m_dsn;
    QString m_directory;
    QNetworkAccessManager m_network;
    QSet<QString> m_inFlight;
};

// Asks the main thread's event loop for a sign of life and reports when none comes in time.
class HangWatchdog {
public:
    using HangHandler = std::function<void(std::chrono::milliseconds waited)>;

    HangWatchdog(QObject* mainThreadObject, std::chrono::milliseconds timeout, HangHandler onHang)
        : m_target(mainThreadObject), m_timeout(timeout), m_onHang(std::move(onHang)) {
        // Started in the constructor body, when the members that run() reads have been
        // initialised.
        m_thread = std::thread([this] { run(); });
    }
    ~HangWatchdog() {
        {
            // Setting the flag under the mutex keeps run() from missing the wake-up between
            // testing m_stop and going to sleep. The join also waits for a hang handler in
            // progress, so the owner must not hold a lock which that handler takes.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    // Numbered pings: one is outstanding at a time, and the main thread answers by storing its
    // number in m_answered. Equal numbers mean the last ping was answered and the next may go; at
    // the start both are 0, so the first pass sends ping 1. A ping left open for m_timeout is
    // reported once, until an answer clears the flag.
    void run() {
        // A timeout of 10 s gives a tick of 2 s, so a hang is noticed after roughly 10 to 12 s. A
        // timeout of 100 ms would give 20 ms and is raised to 50 ms.
        const auto tick = std::clamp(m_timeout / 5, std::chrono::milliseconds(50), std::chrono::milliseconds(2000));
        uint64_t sent = 0;
        auto pingTime = std::chrono::steady_clock::now();
        bool reported = false;
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const auto now = std::chrono::steady_clock::now();
            if (m_answered->load() == sent) {
                if (reported) {
                    reported = false;
                    log().info("Main thread answers again");
                }
                ++sent;
                pingTime = now;
                // Must be queued: a direct call would store the number from this thread and prove
                // nothing about the main thread. The lambda holds its own share of the counter, as
                // it may run after the watchdog is gone.
                QMetaObject::invokeMethod(
                    m_target, [answered = m_answered, n = sent] { answered->store(n); }, Qt::QueuedConnection);
            } else if (!reported && now - pingTime >= m_timeout) {
                reported = true;
                // The handler takes a backtrace and writes a file; with the mutex released, the
                // destructor can set m_stop meanwhile. The continue then tests m_stop again before
                // any wait.
                lock.unlock();
                m_onHang(std::chrono::duration_cast<std::chrono::milliseconds>(now - pingTime));
                lock.lock();
                continue;
            }
            m_wake.wait_for(lock, tick, [this] { return m_stop; });
        }
    }

    QPointer<QObject> m_target;
    std::chrono::milliseconds m_timeout;
    HangHandler m_onHang;
    std::shared_ptr<std::atomic<uint64_t>> m_answered = std::make_shared<std::atomic<uint64_t>>(0);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

// Guarded by mutex. The uploader and heartbeat are owned here as plain pointers: start creates
// them and close deletes them.
struct State {
    std::mutex mutex;
    bool started = false;
    Options options;
    QString directory;
    std::optional<Dsn> dsn;
    QString userId;
    QString release;
    QString system;
    Uploader* uploader = nullptr; // main thread
    QObject* heartbeat = nullptr;  // main thread, pinged by the watchdog
    std::unique_ptr<HangWatchdog> watchdog;
};

State& state() {
    static State* s = new State; // never destroyed: reports may be written during exit
    return *s;
}

// Reads State without locking, so the caller must hold the mutex. The result is a copy handed to
// the fatal handlers and has to be rebuilt when one of these values changes.
QByteArray headerLines(const State& s) {
    QByteArray out;
    out += "Release: " + s.release.toUtf8() + '\n';
    out += "OS: " + s.system.toUtf8() + '\n';
    if (!s.userId.isEmpty()) out += "User: " + s.userId.toUtf8() + '\n';
    return out;
}

// Id128 gives 32 hexadecimal digits without braces or dashes, which also suits a file name.
QString compactUuid() { return QUuid::createUuid().toString(QUuid::Id128); }

QString threadDescription() {
    return QString::number(detail::currentThreadId()) + (detail::isMainThread() ? QStringLiteral(" (main)") : QString());
}

// Can be called from any thread, the watchdog's included, because the sending itself is queued to
// the uploader's thread. After a hang it therefore waits until the main thread answers again; if
// that does not happen, the file stays for the next start. Without an uploader the report just
// stays on disk.
void scheduleSend() {
    State& s = state();
    QPointer<QObject> target;
    {
        std::lock_guard lock(s.mutex);
        if (!s.uploader) return;
        target = s.uploader;
    }
    QMetaObject::invokeMethod(target, [] { ReportingClient::sendPendingReports(); }, Qt::QueuedConnection);
}

// Writes one report of this (living) process and returns its event id.
QString writeReport(const QString& kind, Level level, const QString& reason, const QString& thread,
                    const QStringList& backtrace) {
    State& s = state();
    QString directory;
    Report r;
    const QString event = compactUuid();
    {
        // Held only while copying from State. Collecting modules, writing the file and
        // scheduleSend come after, and scheduleSend locks the same mutex.
        std::lock_guard lock(s.mutex);
        if (!s.started) return {};
        directory = s.directory;
        r.setField("Kind", kind);
        r.setField("Event", event);
        r.setField("Time", QString::number(QDateTime::currentSecsSinceEpoch()));
        r.setField("Level", levelName(level));
        r.setField("Release", s.release);
        r.setField("OS", s.system);
        if (!s.userId.isEmpty()) r.setField("User", s.userId);
    }
    // The reason is scrubbed before it reaches the disk, and breadcrumbs were scrubbed when added.
    // The backtrace and modules are stored as they are and scrubbed in reportToJson.
    r.setField("Reason", scrubText(reason));
    r.setField("Thread", thread);
    r.setSection("Backtrace", backtrace);
    r.setSection("Modules", detail::executableModules());
    r.setSection("Breadcrumbs", detail::breadcrumbLines());

    // Gives names like "hang-1767052800-<event>.report". The suffix is what pendingReports and
    // pruneReports filter by, and the event id keeps two reports of the same second apart.
    const QString path = QStringLiteral("%1/%2-%3-%4%5")
                             .arg(directory, kind)
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(event, QString::fromLatin1(kReportSuffix));
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written report does
    // not appear under its final name. An earlier write error also makes commit fail.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log().error("Cannot write report %{public}s: %{public}s", path, file.errorString());
        return {};
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(formatReport(r));
    if (!file.commit()) {
        log().error("Cannot write report %{public}s: %{public}s", path, file.errorString());
        return {};
    }
    scheduleSend();
    return event;
}

// QDir::Time lists the newest first, so the files from index keep on are the oldest: with 53 files
// and keep 50, those at 50, 51 and 52 go. A keep of 0 or less removes them all.
void pruneReports(const QString& directory, int keep) {
    QDir dir(directory);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*") + kReportSuffix}, QDir::Files, QDir::Time);
    for (qsizetype i = qMax(0, keep); i < files.size(); ++i) QFile::remove(files[i].absoluteFilePath());
}

// Builds lines such as "<time> [Net] warning retry {code: 3}"; the level is left out for Info.
QString breadcrumbLine(const Breadcrumb& b) {
    QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    line += QStringLiteral(" [") + b.category + QStringLiteral("] ");
    if (b.level != Level::Info) line += levelName(b.level) + QLatin1Char(' ');
    line += b.message;
    if (!b.data.isEmpty()) {
        QStringList pairs;
        for (auto it = b.data.cbegin(); it != b.data.cend(); ++it)
            pairs.append(it.key() + QStringLiteral(": ") +
                         (looksLikeCredentialName(it.key()) ? QStringLiteral("<redacted>") : it.value().toString()));
        line += (b.message.isEmpty() ? QStringLiteral("{") : QStringLiteral(" {")) + pairs.join(", ") + "}";
    }
    // simplified() folds line breaks into spaces, so a breadcrumb stays one section line.
    return scrubText(line.simplified());
}

} // namespace

Options::Options() : dsn(configuredDsn()) {}

QString levelName(Level level) {
    switch (level) {
    case Level::Debug: return QStringLiteral("debug");
    case Level::Info: return QStringLiteral("info");
    case Level::Warning: return QStringLiteral("warning");
    case Level::Error: return QStringLiteral("error");
    case Level::Fatal: return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new level has no name here.
    return QStringLiteral("error");
}

void ReportingClient::start(const Options& options) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.started) return;
        // Set under the lock before the rest of the setup, so a second call returns at once.
        s.started = true;
        s.options = options;
        s.directory = options.reportsDirectory.isEmpty() ? platform::paths::stateDir() + QStringLiteral("/crashes")
                                                         : options.reportsDirectory;
        QDir().mkpath(s.directory);
        QFile::setPermissions(s.directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // An empty address and one that fails to parse both leave dsn unset; the check further
        // down logs an error only for the second.
        s.dsn = options.dsn.trimmed().isEmpty() ? std::nullopt : Dsn::parse(options.dsn);
        s.release = QStringLiteral("%1 (%2)").arg(platform::shortVersionString(), platform::buildVersionString());
        s.system = QStringLiteral("%1; %2 %3").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                                   QSysInfo::kernelVersion());
        // Comes before installFatalHandlers, so the header is in place when the first signal can
        // arrive. A user set before start is included, as start leaves userId alone.
        detail::setStaticHeader(headerLines(s));
    }
    pruneReports(s.directory, options.maximumStoredReports);
    detail::installFatalHandlers(s.directory);

    if (!options.dsn.trimmed().isEmpty() && !s.dsn)
        log().error("The reporting address is not valid; reports stay on this machine");
    if (s.dsn) {
        auto* uploader = new Uploader(*s.dsn, s.directory);
        // Queued calls run in the thread the object belongs to, so this decides where
        // scheduleSend's call is carried out.
        if (QCoreApplication::instance()) uploader->moveToThread(QCoreApplication::instance()->thread());
        std::lock_guard lock(s.mutex);
        s.uploader = uploader;
    }

    // The watchdog pings an object that lives on the main thread.
    if (options.appHangTimeoutInterval > 0 && QCoreApplication::instance()) {
        auto* heartbeat = new QObject;
        heartbeat->moveToThread(QCoreApplication::instance()->thread());
        // Seconds to milliseconds: 0.5 becomes 500.
        const auto timeout = std::chrono::milliseconds(qint64(options.appHangTimeoutInterval * 1000));
        // The handler runs on the watchdog's thread, not on the hanging one. A wait of 10400 ms is
        // reported as "10.4 s".
        auto watchdog = std::make_unique<HangWatchdog>(heartbeat, timeout, [](std::chrono::milliseconds waited) {
            const QStringList stack = detail::mainThreadBacktrace(std::chrono::seconds(2));
            writeReport(QStringLiteral("hang"), Level::Error,
                        QStringLiteral("App hanging: the main thread did not answer for %1 s")
                            .arg(double(waited.count()) / 1000.0, 0, 'f', 1),
                        QString::number(detail::mainThreadId()) + QStringLiteral(" (main)"), stack);
            log().error("The main thread did not answer for %lld ms", qint64(waited.count()));
        });
        std::lock_guard lock(s.mutex);
        s.heartbeat = heartbeat;
        s.watchdog = std::move(watchdog);
    }
    log().info("Reporting client started; reports %{public}s", s.dsn ? QStringLiteral("are sent") : QStringLiteral("stay local"));
    sendPendingReports();
}

// Takes the parts out of State under the lock and destroys them after releasing it. Destroying the
// watchdog joins its thread, whose handler may be waiting for this mutex in writeReport; holding
// it here would deadlock. The directory is kept, so pendingReports still works afterwards, while
// the user must be set again after a new start.
void ReportingClient::close() {
    State& s = state();
    std::unique_ptr<HangWatchdog> watchdog;
    Uploader* uploader = nullptr;
    QObject* heartbeat = nullptr;
    {
        std::lock_guard lock(s.mutex);
        if (!s.started) return;
        heartbeat = s.heartbeat;
        s.heartbeat = nullptr;
        s.started = false;
        watchdog = std::move(s.watchdog);
        uploader = s.uploader;
        s.uploader = nullptr;
        s.dsn.reset();
        s.userId.clear();
    }
    // Goes before the heartbeat, which the watchdog's thread pings until it is joined.
    watchdog.reset();
    delete uploader;
    delete heartbeat;
    detail::uninstallFatalHandlers();
    detail::clearBreadcrumbs();
}

bool ReportingClient::isStarted() {
    std::lock_guard lock(state().mutex);
    return state().started;
}

void ReportingClient::setUser(const User& user) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // simplified() removes line breaks, which would otherwise split the "User" header line. The
    // stored id and the handlers' header change under one lock and so stay in step.
    s.userId = user.userId.simplified();
    detail::setStaticHeader(headerLines(s));
}

// Formatting and scrubbing happen now, on the caller's thread, so the kept line is already in its
// final form when a report takes it.
void ReportingClient::addBreadcrumb(const Breadcrumb& breadcrumb) {
    detail::pushBreadcrumbLine(breadcrumbLine(breadcrumb).toUtf8());
}

// Domain "Net", code -3 and "timed out" give the reason "Net -3: timed out". The id is empty when
// the client is not started or the file could not be written.
QString ReportingClient::captureError(const QString& domain, qint64 code, const QString& description) {
    return writeReport(QStringLiteral("error"), Level::Error,
                       QStringLiteral("%1 %2: %3").arg(domain).arg(code).arg(description), threadDescription(),
                       detail::currentBacktrace(1));
}

QString ReportingClient::captureMessage(const QString& message, Level level) {
    return writeReport(QStringLiteral("message"), level, message, threadDescription(), detail::currentBacktrace(1));
}

QString ReportingClient::reportsDirectory() {
    std::lock_guard lock(state().mutex);
    return state().directory;
}

QStringList ReportingClient::pendingReports() {
    const QString directory = reportsDirectory();
    // Empty until the first start. QDir takes an empty path as the working directory, whose files
    // must not be listed.
    if (directory.isEmpty()) return {};
    QStringList out;
    const QFileInfoList files = QDir(directory).entryInfoList({QStringLiteral("*") + kReportSuffix}, QDir::Files,
                                                              QDir::Time | QDir::Reversed);
    for (const QFileInfo& f : files) out.append(f.absoluteFilePath());
    return out;
}

void ReportingClient::sendPendingReports() {
    Uploader* uploader = nullptr;
    {
        // Released before sendPending, because pendingReports locks the same mutex. The pointer is
        // then used without a lock, which is why this belongs on the main thread, along with
        // close, which deletes the uploader.
        std::lock_guard lock(state().mutex);
        uploader = state().uploader;
    }
    if (uploader) uploader->sendPending(pendingReports());
}

bool ReportingClient::sendsReports() {
    std::lock_guard lock(state().mutex);
    return state().dsn.has_value();
}

} // namespace crashreport
