/*
 * Turns a printf-like format and its already rendered arguments into one message and hands it on.
 * Logger::log() stamps and formats the entry, writes it to stderr, passes it to the registered
 * sinks and last moves it into the shared LogStore, from which recent() and exportLines() read
 * copies. The sinks and the store have a lock each, and the two are not held together.
 */
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QRegularExpression>

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

// One pass over the format; arguments are inserted without being scanned, so a percent sign inside
// one stays text. With the arguments a.txt and 3, "Saved %{public}s, %d items" becomes "Saved
// a.txt, 3 items".
QString formatLogMessage(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size() + 32);
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < n && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && format[j] == '{') { // privacy annotation: {public}, {private}, {public, mask.hash}
            const qsizetype close = format.indexOf('}', j);
            if (close < 0) {
                out += format.mid(i);
                break;
            }
            j = close + 1;
        }
        // flags, width, precision, length modifiers
        while (j < n && QStringLiteral("-+ #0123456789.*").contains(format[j])) ++j;
        while (j < n && QStringLiteral("hlqLzjt").contains(format[j])) ++j;
        if (j < n && QStringLiteral("sSdDiuUoxXfFeEgGcCp@aA").contains(format[j])) {
            out += next < args.size() ? args[next] : QStringLiteral("<?>");
            ++next;
            i = j;
        } else {
            // Not a known conversion: the text before j is copied and the loop's ++i resumes at j.
            // "%5y" gives "%5", then y as an ordinary character.
            out += format.mid(i, j - i);
            i = j - 1;
        }
    }
    return out;
}

QString redactedURL(const QUrl& url) {
    if (!url.isValid()) return QStringLiteral("<invalid URL>");
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString redactedURL(const QString& url) { return redactedURL(QUrl(url)); }

QString loggedURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("<invalid URL>");
    if (url.host().isEmpty()) return url.scheme() + QLatin1Char(':');
    QUrl out;
    out.setScheme(url.scheme());
    out.setHost(url.host());
    // port() is -1 when the address names none, and setPort(-1) leaves it out again.
    out.setPort(url.port());
    return out.toString();
}

QString loggedURL(const QString& url) { return loggedURL(QUrl(url)); }

struct LogStore::Impl {
    mutable std::mutex mutex;
    std::deque<LogEntry> entries;
};

LogStore& LogStore::shared() {
    static LogStore* store = new LogStore; // never destroyed: logging may happen during exit
    return *store;
}

LogStore::Impl& LogStore::impl() const {
    static Impl* impl = new Impl;
    return *impl;
}

void LogStore::append(LogEntry entry) {
    auto& d = impl();
    std::lock_guard lock(d.mutex);
    d.entries.push_back(std::move(entry));
    // Nothing is dropped up to 50000 entries. At 50001 the front goes if it is older than 600
    // seconds; if it is younger, the buffer grows until entry 100001 pushes out the oldest
    // whatever its age.
    if (d.entries.size() > kMaxEntries) {
        const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-kKeep.count());
        while (d.entries.size() > kMaxEntries && d.entries.front().time < limit) d.entries.pop_front();
        // Even within the window the buffer stays bounded: twice the cap at the most.
        while (d.entries.size() > 2 * kMaxEntries) d.entries.pop_front();
    }
}

std::vector<LogEntry> LogStore::recent(std::chrono::seconds seconds) const {
    auto& d = impl();
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-seconds.count());
    std::lock_guard lock(d.mutex);
    std::vector<LogEntry> out;
    // Walks back from the newest entry and stops at the first one too old, which relies on entries
    // being appended in time order; the cost follows the window, not the buffer.
    for (auto it = d.entries.rbegin(); it != d.entries.rend() && it->time >= limit; ++it) out.push_back(*it);
    std::reverse(out.begin(), out.end());
    return out;
}

QString LogStore::exportLines(std::chrono::seconds seconds) const {
    QStringList lines;
    for (const auto& e : recent(seconds))
        lines << e.time.toLocalTime().toString("yyyy-MM-dd HH:mm:ss") + " [" + e.category + "] " + e.message;
    return lines.join('\n');
}

void LogStore::clear() {
    auto& d = impl();
    std::lock_guard lock(d.mutex);
    d.entries.clear();
}

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
// Use only with sinkMutex() held. The map is never destroyed, so logging during exit still finds
// it.
std::map<int, Logger::Sink>& sinks() {
    static auto* s = new std::map<int, Logger::Sink>;
    return *s;
}
const char* levelName(LogLevel l) {
    switch (l) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
    }
    return "?";
}
bool debugToStderr() {
    // Read once, so a later change of the variable has no effect; a value that is no number counts
    // as 0.
    static const bool on = qEnvironmentVariableIntValue("QM_LOG_DEBUG") != 0;
    return on;
}
} // namespace

Logger::Logger(QString subsystem, QString category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category)) {}

Logger::Logger(QString category) : Logger(QString::fromLatin1(kBundleIdentifier), std::move(category)) {}

void Logger::log(LogLevel level, const QString& fmt, const QStringList& args) const {
    LogEntry e{QDateTime::currentDateTimeUtc(), level, m_subsystem, m_category, formatLogMessage(fmt, args)};
    if (level != LogLevel::Debug || debugToStderr()) {
        const QByteArray line = (e.time.toLocalTime().toString("HH:mm:ss.zzz") + " " + levelName(level) + " [" +
                                 m_category + "] " + e.message + "\n")
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    {
        // Sinks run in order of their ids with the lock held, so once removeSink() returns the
        // sink is no longer running. A sink must not log, or add or remove sinks itself: the mutex
        // is not recursive.
        std::lock_guard lock(sinkMutex());
        for (auto& [id, sink] : sinks()) sink(e);
    }
    LogStore::shared().append(std::move(e));
}

int Logger::addSink(Sink sink) {
    // Guarded by the same lock as the map; ids start at 1 and are not reused.
    static int next = 0;
    std::lock_guard lock(sinkMutex());
    sinks()[++next] = std::move(sink);
    return next;
}

void Logger::removeSink(int id) {
    std::lock_guard lock(sinkMutex());
    sinks().erase(id);
}

} // namespace platform
