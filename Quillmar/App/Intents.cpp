/*
 * Passes a pause or resume request from the command line to the running copy and reports the
 * outcome. intentMethodForArguments() picks the method name; runIntentCommand() sends it through
 * forwardIntent() and turns the numeric reply into a line of text and an exit status.
 */
#include "Quillmar/App/Intents.h"

#include "Platform/Desktop/SessionService.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>

std::optional<IntentResponseCode> intentResponseCodeFromRawValue(qint64 rawValue) {
    // The bounds must follow the first and last codes of the enum: 6 is converted, 7 gives none.
    if (rawValue < 0 || rawValue > 6) return std::nullopt;
    return static_cast<IntentResponseCode>(rawValue);
}

std::optional<QString> intentMethodForArguments(const QStringList& arguments) {
    // The first matching option wins when both are given; other arguments are passed over.
    for (const QString& a : arguments) {
        if (a == QLatin1String(kStopMonitoringOption)) return QString::fromLatin1(desktop::kStopMonitoringIntent);
        if (a == QLatin1String(kResumeMonitoringOption)) return QString::fromLatin1(desktop::kResumeMonitoringIntent);
    }
    return std::nullopt;
}

std::optional<qint64> forwardIntent(const QString& method) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(desktop::kServiceName, desktop::kServicePath,
                                                       desktop::kServiceInterface, method);
    // Blocks the calling thread for up to 10000 ms. A timeout or a D-Bus error comes back as a
    // message of another type and so gives none.
    const QDBusMessage answer = bus.call(call, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 code = answer.arguments().constFirst().toLongLong(&ok);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

int runIntentCommand(const QString& method) {
    const auto code = forwardIntent(method);
    if (!code) {
        std::fprintf(stderr, "Quillmar is not running.\n");
        return 1;
    }
    // Compared as a plain number, so a reply outside the enum can still be printed.
    if (*code != qint64(IntentResponseCode::success)) {
        std::fprintf(stderr, "Quillmar answered %lld.\n", static_cast<long long>(*code));
        return 1;
    }
    std::fprintf(stdout, "%s\n",
                 method == QLatin1String(desktop::kStopMonitoringIntent) ? "Clipboard monitoring stopped."
                                                                          : "Clipboard monitoring resumed.");
    return 0;
}
