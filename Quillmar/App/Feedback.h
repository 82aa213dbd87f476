#pragma once
// "Send Feedback": a new message in the user's mail program, addressed to the support address,
// with the diagnostics block, the settings export attached and, with Option (Alt) held, the
// program's log of the last five minutes.

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include "Platform/Core/Logger.h"

// The support address (a deployment setting).
QString feedbackSupportAddress();

// What the diagnostics block tells about this program and machine.
struct FeedbackEnvironment {
    QString version;                // "?" with the build when either is missing
    QString build;
    QString system;                 // the operating system's version text
    QString device;                 // the machine model
    QString installationIdentifier;

    static FeedbackEnvironment current();
};

// The installation identifier comes from the item store's helpers; the shell sets where to get
// it once at start-up. Until then it reads as empty.
void setInstallationIdentifierProvider(std::function<QString()> provider);

// "Quillmar Feedback: <suffix>" when a suffix is given (also an empty one), else "Quillmar Feedback".
QString feedbackSubject(const std::optional<QString>& suffix);

// The body, four line feeds, then "Quillmar (Official): <version> (<build>)", "System: ",
// "Device: " and "UUID: " lines; no trailing line feed.
QString feedbackDiagnostics(const std::optional<QString>& body);
QString feedbackDiagnostics(const std::optional<QString>& body, const FeedbackEnvironment& environment);

// "mailto:<address>?subject=…&body=…" with the diagnostics as the body; the query values are
// percent-encoded (line breaks as CR LF), so the link survives every mail program.
QString feedbackMailtoURLString();
QString feedbackMailtoURLString(const QString& address, const FeedbackEnvironment& environment);

// One log line: "yyyy-MM-dd HH:mm:ss [category] message", or date, one blank and the message
// when the category is empty.
QString logLine(const platform::LogEntry& entry);
// The lines of the entries of `subsystem` (exactly), in order, joined by line feeds.
QString appLogText(const std::vector<platform::LogEntry>& entries, const QString& subsystem);

// Writes the program's log messages of the last 300 seconds to "AppLog.txt" in the private
// temporary folder (replacing an earlier one) and returns its address; none when it could not
// be written.
std::optional<QUrl> exportAppLog();
std::optional<QUrl> exportAppLog(const QString& folder);

struct FeedbackMail {
    QString recipient;
    QString subject;
    QString body;
    QList<QUrl> attachments;
};

// The message "Send Feedback" composes: the settings export always (when it could be written),
// the log export when `withLog`.
FeedbackMail makeFeedbackMail(const std::optional<QString>& subject, const std::optional<QString>& body, bool withLog);
// The arguments for xdg-email (never run through a shell).
QStringList xdgEmailArguments(const FeedbackMail& mail);

// How a message reaches the user's mail program, and what is shown when none takes it.
struct FeedbackMailDelivery {
    // The path of a program on the search path; empty when there is none.
    std::function<QString(const QString& name)> findProgram;
    // Starts the program with an argument list (never through a shell) and calls `finished` at
    // most once, on the main thread: false when it could not be started or soon ended with a
    // failure status. A program that keeps running (a mail program in front) has taken the
    // message, and its later end is not reported.
    std::function<void(const QString& program, const QStringList& arguments, std::function<void(bool ok)> finished)> launch;
    // Tells the user where to send the message by hand.
    std::function<void(const FeedbackMail& mail)> showFallback;

    static FeedbackMailDelivery live();
};

// Hands the message to xdg-email; when it is missing or fails (no program for mailto links), the
// fallback shows the address and the files to attach instead.
void deliverFeedbackMail(const FeedbackMail& mail, const FeedbackMailDelivery& delivery);

// The fallback's text: the address, the subject and the files to attach, one path a line.
QString feedbackFallbackText(const FeedbackMail& mail);

// Opens the message in the user's mail program; with Alt held the log is attached too. Without a
// mail program the address and the files are shown instead.
void sendFeedbackMail(const std::optional<QString>& subject = std::nullopt,
                      const std::optional<QString>& body = std::nullopt);
