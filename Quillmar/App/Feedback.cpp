/*
 * Composes a feedback message with diagnostics and attachments and hands it to xdg-email, or shows
 * the user how to send it by hand. sendFeedbackMail reads the Alt key, makeFeedbackMail gathers
 * the content and writes the exports, and deliverFeedbackMail chooses between the launch and the
 * fallback through replaceable functions. The one state shared between calls is the identifier
 * provider behind its mutex; set it before the first message, or the UUID line stays empty.
 */
#include "Quillmar/App/Feedback.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <memory>
#include <mutex>

#include "AppKitExtensions/Bundle.h"
#include "Platform/Core/Paths.h"
#include "Quillmar/Common/AppSettings.h"
#include "Sysctl/Sysctl.h"

#ifndef QM_SUPPORT_EMAIL
#define QM_SUPPORT_EMAIL "support@quillmar.app"
#endif

namespace {

const platform::Logger& log() {
    static const platform::Logger logger(QStringLiteral("Feedback"));
    return logger;
}

// The distribution this build belongs to.
constexpr const char* kDistribution = "Official";
constexpr const char* kFeedbackSubject = "Quillmar Feedback";

// Function-local statics are built on first use, so the mutex and the provider exist however early
// in start-up they are asked for. Touch the provider only while holding this mutex.
std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}
std::function<QString()>& installationIdentifierProvider() {
    static std::function<QString()> provider;
    return provider;
}

} // namespace

QString feedbackSupportAddress() { return QStringLiteral(QM_SUPPORT_EMAIL); }

void setInstallationIdentifierProvider(std::function<QString()> provider) {
    std::lock_guard lock(providerMutex());
    installationIdentifierProvider() = std::move(provider);
}

FeedbackEnvironment FeedbackEnvironment::current() {
    FeedbackEnvironment e;
    std::tie(e.version, e.build) = appkit::versionAndBuild();
    e.system = QStringLiteral("%1 (%2 %3)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                                QSysInfo::kernelVersion());
    e.device = Sysctl::model();
    std::function<QString()> provider;
    {
        // Only the copy is made under the lock and the call comes after it. A provider that calls
        // setInstallationIdentifierProvider itself would otherwise deadlock, and a slow one would
        // block the setter.
        std::lock_guard lock(providerMutex());
        provider = installationIdentifierProvider();
    }
    if (provider) e.installationIdentifier = provider();
    return e;
}

QString feedbackSubject(const std::optional<QString>& suffix) {
    const QString base = QString::fromLatin1(kFeedbackSubject);
    return suffix ? base + QStringLiteral(": ") + *suffix : base;
}

QString feedbackDiagnostics(const std::optional<QString>& body) {
    return feedbackDiagnostics(body, FeedbackEnvironment::current());
}

QString feedbackDiagnostics(const std::optional<QString>& body, const FeedbackEnvironment& e) {
    QString text = body.value_or(QString());
    // Without a body the text starts with these four line feeds, which leaves room to type above
    // the diagnostics.
    text += QStringLiteral("\n\n\n\nQuillmar (");
    text += QString::fromLatin1(kDistribution);
    text += QStringLiteral("): ") + e.version + QStringLiteral(" (") + e.build + QStringLiteral(")");
    text += QStringLiteral("\nSystem: ") + e.system;
    text += QStringLiteral("\nDevice: ") + e.device;
    text += QStringLiteral("\nUUID: ") + e.installationIdentifier;
    return text;
}

QString feedbackMailtoURLString() {
    return feedbackMailtoURLString(feedbackSupportAddress(), FeedbackEnvironment::current());
}

QString feedbackMailtoURLString(const QString& address, const FeedbackEnvironment& environment) {
    auto encode = [](QString value) {
        // CR LF is first folded to LF, then each LF is widened. Without the first step an existing
        // CR LF would become CR CR LF. "a\r\nb\nc" ends up as "a%0D%0Ab%0D%0Ac".
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        value.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // The encoded bytes are plain ASCII, so fromLatin1 loses nothing. "&" and "=" inside a
        // value are encoded too and cannot end the query field early.
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    // The address is inserted as it stands, so it must already be in a form that a mailto link
    // allows.
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") +
           encode(QString::fromLatin1(kFeedbackSubject)) + QStringLiteral("&body=") +
           encode(feedbackDiagnostics(std::nullopt, environment));
}

QString logLine(const platform::LogEntry& entry) {
    QString line = entry.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    line += entry.category.isEmpty() ? QStringLiteral(" ") : QStringLiteral(" [") + entry.category + QStringLiteral("] ");
    return line + entry.message;
}

QString appLogText(const std::vector<platform::LogEntry>& entries, const QString& subsystem) {
    QStringList lines;
    for (const auto& e : entries)
        if (e.subsystem == subsystem) lines.append(logLine(e));
    return lines.join(QLatin1Char('\n'));
}

std::optional<QUrl> exportAppLog() { return exportAppLog(platform::paths::privateTempDir()); }

std::optional<QUrl> exportAppLog(const QString& folder) {
    // With no matching entries the text is empty and an empty file is still written and returned.
    const QString text = appLogText(platform::LogStore::shared().recent(std::chrono::seconds(300)),
                                    QString::fromLatin1(platform::kBundleIdentifier));
    const QString path = folder + QStringLiteral("/AppLog.txt");
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an earlier AppLog.txt whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log().error("Cannot write the log export: %{public}s", file.errorString());
        return std::nullopt;
    }
    // Narrowed to the owner before any log text goes in, not after.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result needs no check here: after a failed write, commit() returns false.
    file.write(text.toUtf8());
    if (!file.commit()) {
        log().error("Cannot write the log export: %{public}s", file.errorString());
        return std::nullopt;
    }
    return QUrl::fromLocalFile(path);
}

FeedbackMail makeFeedbackMail(const std::optional<QString>& subject, const std::optional<QString>& body, bool withLog) {
    FeedbackMail mail;
    mail.recipient = feedbackSupportAddress();
    mail.subject = feedbackSubject(subject);
    mail.body = feedbackDiagnostics(body);
    // A failed export is left out rather than attached as if it had worked.
    if (const auto settings = exportAppSettings()) mail.attachments.append(*settings);
    if (withLog) {
        if (const auto logFile = exportAppLog()) mail.attachments.append(*logFile);
    }
    return mail;
}

QStringList xdgEmailArguments(const FeedbackMail& mail) {
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject, QStringLiteral("--body"), mail.body};
    // Attachments must be local file URLs, since toLocalFile gives an empty string for others. Two
    // files make ten arguments: five before this loop, four from it and the recipient.
    for (const QUrl& file : mail.attachments) args << QStringLiteral("--attach") << file.toLocalFile();
    // The recipient comes last.
    args << mail.recipient;
    return args;
}

void deliverFeedbackMail(const FeedbackMail& mail, const FeedbackMailDelivery& delivery) {
    // Each function of the delivery may be unset. A missing findProgram or launch is treated like
    // a missing xdg-email and leads to the fallback.
    const QString program = delivery.findProgram ? delivery.findProgram(QStringLiteral("xdg-email")) : QString();
    if (program.isEmpty() || !delivery.launch) {
        log().error("No mail program can be opened: xdg-email is missing");
        if (delivery.showFallback) delivery.showFallback(mail);
        return;
    }
    // The callback can run after this function has returned and the delivery, often a temporary
    // from live(), is gone. It therefore keeps its own copies of the fallback and the mail.
    auto fallback = delivery.showFallback;
    delivery.launch(program, xdgEmailArguments(mail), [fallback, mail](bool ok) {
        if (ok) return;
        log().error("No mail program took the feedback message");
        if (fallback) fallback(mail);
    });
}

QString feedbackFallbackText(const FeedbackMail& mail) {
    // The two-argument arg() fills both places in one pass, so a subject that itself contains "%2"
    // is left as typed.
    QString text = QStringLiteral("Send your feedback by hand to:\n%1\n\nSubject: %2\n").arg(mail.recipient, mail.subject);
    if (!mail.attachments.isEmpty()) {
        text += mail.attachments.size() == 1 ? QStringLiteral("\nAttach this file:\n") : QStringLiteral("\nAttach these files:\n");
        for (const QUrl& file : mail.attachments) text += file.toLocalFile() + QLatin1Char('\n');
    }
    text += QStringLiteral("\nThe diagnostics for the message are under Show Details.");
    return text;
}

namespace {

// A failure this soon after the start means that nothing took the message; later the program
// is a mail program the user works in, and how it ends is the user's business.
constexpr int kFailureWindowMs = 15000;

// Starts the program and returns at once; the process object deletes itself when the program ends
// or cannot start.
void launchDetachedOnFailure(const QString& program, const QStringList& arguments, std::function<void(bool)> finished) {
    // No parent: a mail program still running at quit is not killed with the process's objects.
    auto* process = new QProcess;
    // Output goes to the null device, as nothing here reads it and QProcess would otherwise keep
    // it in memory.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Both handlers below hold their own copy of `report`, so the flag is shared through a
    // pointer; a plain bool would be separate in each copy.
    auto reported = std::make_shared<bool>(false);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto report = [reported, finished](bool ok) {
        if (*reported) return;
        *reported = true;
        if (finished) finished(ok);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        // Only a failed start is handled here, because finished() does not follow it. A crash also
        // raises finished(), which reports and deletes there.
        if (error != QProcess::FailedToStart) return;
        report(false);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, report, started](int code, QProcess::ExitStatus status) {
        // Exit code 3 after 2 seconds reports false and code 0 after 2 seconds reports true; after
        // 20 seconds neither is reported. A crash inside the window counts as failure whatever the
        // code.
        if (started->elapsed() < kFailureWindowMs) report(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    // Started last, since a failure can be signalled from within start() and the handlers must be
    // connected by then.
    process->start(program, arguments);
}

void showFeedbackFallback(const FeedbackMail& mail) {
    // Widgets need a QApplication; under a plain core or GUI application, or none, nothing is
    // shown.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmar"),
                                QStringLiteral("No mail program took the feedback message"));
    // Both texts are set before the label loop below, which only reaches labels that already
    // exist.
    box->setInformativeText(feedbackFallbackText(mail));
    box->setDetailedText(mail.body);
    box->addButton(QMessageBox::Ok);
    // show() does not block, so the box outlives this function and frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("FeedbackFallback"));
    // The address and the paths can be selected and copied.
    for (QLabel* label : box->findChildren<QLabel*>())
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

FeedbackMailDelivery FeedbackMailDelivery::live() {
    FeedbackMailDelivery d;
    d.findProgram = [](const QString& name) { return QStandardPaths::findExecutable(name); };
    d.launch = launchDetachedOnFailure;
    d.showFallback = showFeedbackFallback;
    return d;
}

void sendFeedbackMail(const std::optional<QString>& subject, const std::optional<QString>& body) {
    // Qt reports the modifiers as of the events handled so far, so call this directly from the
    // click or shortcut handler; deferred, it may find Alt already released.
    const bool withLog = QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier);
    deliverFeedbackMail(makeFeedbackMail(subject, body, withLog), FeedbackMailDelivery::live());
}
