#pragma once
// Logging in the style of the system log: one Logger per source file or class, with a
// subsystem (the bundle identifier) and a category. Format strings are printf-like, as they are
// written throughout the code ("Saved %{public}s, %d items"); every conversion renders its
// argument as plain text, whatever its privacy annotation.
//
// Every message goes to stderr (debug only with QM_LOG_DEBUG=1) and to an in-memory ring
// buffer that keeps at least the last five minutes, which the feedback mail can attach.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

enum class LogLevel { Debug, Info, Error, Fault };

// Text forms of the values a log line can carry.
inline QString logArg(const QString& s) { return s; }
inline QString logArg(const char* s) { return s ? QString::fromUtf8(s) : QStringLiteral("(null)"); }
inline QString logArg(const std::string& s) { return QString::fromStdString(s); }
inline QString logArg(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline QString logArg(const QByteArray& b) { return QString::fromUtf8(b); }
inline QString logArg(const QUrl& u) { return u.toString(); }
inline QString logArg(const QUuid& u) { return u.toString(QUuid::WithoutBraces).toUpper(); }
inline QString logArg(const QDateTime& d) { return d.toString(Qt::ISODateWithMs); }
inline QString logArg(const QStringList& l) { return "[" + l.join(", ") + "]"; }
inline QString logArg(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
inline QString logArg(char c) { return QString(QChar(c)); }
template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
QString logArg(T v) {
    return QString::number(v);
}
template <typename T>
    requires std::is_floating_point_v<T>
QString logArg(T v) {
    return QString::number(double(v), 'g', 10);
}
template <typename T>
    requires std::is_enum_v<T>
QString logArg(T v) {
    return QString::number(static_cast<long long>(v));
}
template <typename T> QString logArg(const std::optional<T>& v) {
    return v ? logArg(*v) : QStringLiteral("nil");
}
template <typename T>
    requires requires(const T& t) { t.logDescription(); }
QString logArg(const T& v) {
    return v.logDescription();
}

// Replaces each conversion of `format` ("%{public}s", "%@", "%d", "%lld", "%.2f", "%%" ...) with
// the next argument in turn. Missing arguments render as "<?>"; extra ones are ignored.
QString formatLogMessage(const QString& format, const QStringList& args);

// A URL as it may be logged: scheme, host and path, without query, fragment or user info.
QString redactedURL(const QUrl& url);
QString redactedURL(const QString& url);
// A copied or outside address as it may be logged: its scheme and host (and port) only; an
// address without a host gives its scheme alone ("file:").
QString loggedURL(const QUrl& url);
QString loggedURL(const QString& url);

struct LogEntry {
    QDateTime time;
    LogLevel level;
    QString subsystem;
    QString category;
    QString message;
};

// The in-memory ring buffer behind every Logger.
class LogStore {
public:
    static LogStore& shared();
    void append(LogEntry entry);
    // The entries of the last `seconds`, oldest first.
    std::vector<LogEntry> recent(std::chrono::seconds seconds) const;
    // "yyyy-MM-dd HH:mm:ss [category] message" lines of the last `seconds`, joined by '\n'.
    QString exportLines(std::chrono::seconds seconds = std::chrono::seconds(300)) const;
    void clear();
    // How long entries are kept at least (older ones are dropped once the buffer is large).
    static constexpr std::chrono::seconds kKeep{600};
    static constexpr size_t kMaxEntries = 50000;

private:
    LogStore() = default;
    struct Impl;
    Impl& impl() const;
};

class Logger {
public:
    Logger(QString subsystem, QString category);
    explicit Logger(QString category); // subsystem: the bundle identifier

    template <typename... A> void debug(const QString& fmt, const A&... a) const { log(LogLevel::Debug, fmt, {logArg(a)...}); }
    template <typename... A> void info(const QString& fmt, const A&... a) const { log(LogLevel::Info, fmt, {logArg(a)...}); }
    template <typename... A> void notice(const QString& fmt, const A&... a) const { log(LogLevel::Info, fmt, {logArg(a)...}); }
    template <typename... A> void error(const QString& fmt, const A&... a) const { log(LogLevel::Error, fmt, {logArg(a)...}); }
    template <typename... A> void fault(const QString& fmt, const A&... a) const { log(LogLevel::Fault, fmt, {logArg(a)...}); }

    void log(LogLevel level, const QString& fmt, const QStringList& args) const;
    const QString& subsystem() const { return m_subsystem; }
    const QString& category() const { return m_category; }

    // Lets tests see what was logged.
    using Sink = std::function<void(const LogEntry&)>;
    static int addSink(Sink sink);
    static void removeSink(int id);

private:
    QString m_subsystem;
    QString m_category;
};

} // namespace platform
