#pragma once
// One report of the reporting client as it is stored in the crashes folder: a small text format
// that the fatal-signal handler can write without allocating, and that everything else writes
// and reads through these functions.
//
//   Quillmar report
//   Kind: crash
//   Event: 3f2a...            (32 hexadecimal digits)
//   Time: 1767052800         (seconds since 1970, UTC)
//   Release: 1.0.0 (1)
//   OS: Debian GNU/Linux 12 (bookworm); Linux 6.1.0
//   User: <installation identifier>
//   Reason: SIGSEGV (signal 11, code 1) at 0x0
//   Backtrace:
//   <one frame a line>
//   <empty line ends a section>
//
// Header lines are "Key: value"; a line "Name:" with nothing after the colon opens a section
// whose lines run up to the next empty line.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace crashreport {

inline constexpr const char* kReportMagic = "Quillmar report";
inline constexpr const char* kReportSuffix = ".report";

struct Report {
    QList<QPair<QString, QString>> fields;     // header lines in order
    QList<QPair<QString, QStringList>> sections; // sections in order

    QString field(const QString& key) const;
    void setField(const QString& key, const QString& value);
    QStringList section(const QString& name) const;
    void setSection(const QString& name, const QStringList& lines);

    QString kind() const { return field(QStringLiteral("Kind")); }
};

QByteArray formatReport(const Report& report);
// Fails on text that does not start with the magic line.
std::optional<Report> parseReport(const QByteArray& text);

// Text as it may leave the machine: links keep scheme, host and path only (no user, query or
// fragment), the home folder becomes "~", and "key=value" pairs whose key looks like a
// credential lose their value.
QString scrubText(const QString& text);
// Whether a name ("password", "apiKey", "session_token", ...) marks a value that must not be sent.
bool looksLikeCredentialName(const QString& name);

// The body uploaded for one report.
QJsonObject reportToJson(const Report& report);

} // namespace crashreport
