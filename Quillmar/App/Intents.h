#pragma once
// The two intents that pause and resume the clipboard monitor from outside the program: D-Bus
// methods on the program's session service (StopMonitoringClipboard, ResumeMonitoringClipboard)
// and the command line ("quillmar --stop-monitoring", "quillmar --resume-monitoring"), which
// hands the request to the running copy. The answer is the response code; 4 is success.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The codes of an intent's response, in the generated order.
enum class IntentResponseCode : qint64 {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};
using StopMonitoringClipboardIntentResponseCode = IntentResponseCode;
using ResumeMonitoringClipboardIntentResponseCode = IntentResponseCode;
// 0 to 6 give their code; any other value none.
std::optional<IntentResponseCode> intentResponseCodeFromRawValue(qint64 rawValue);

// An intent of the program; intents have no parameters.
struct Intent {
    QString identifier; // empty when it has none
    virtual ~Intent() = default;
};
struct StopMonitoringClipboardIntent : Intent {};
struct ResumeMonitoringClipboardIntent : Intent {};

struct IntentResponse {
    IntentResponseCode code = IntentResponseCode::unspecified;
    std::optional<QString> userActivity;
    IntentResponse() = default;
    IntentResponse(IntentResponseCode c, std::optional<QString> activity) : code(c), userActivity(std::move(activity)) {}
};
struct StopMonitoringClipboardIntentResponse : IntentResponse {
    using IntentResponse::IntentResponse;
};
struct ResumeMonitoringClipboardIntentResponse : IntentResponse {
    using IntentResponse::IntentResponse;
};

class StopMonitoringClipboardIntentHandling {
public:
    virtual ~StopMonitoringClipboardIntentHandling() = default;
    virtual void handleStopMonitoringClipboard(const StopMonitoringClipboardIntent& intent,
                                               const std::function<void(const StopMonitoringClipboardIntentResponse&)>& completion) = 0;
};
class ResumeMonitoringClipboardIntentHandling {
public:
    virtual ~ResumeMonitoringClipboardIntentHandling() = default;
    virtual void handleResumeMonitoringClipboard(const ResumeMonitoringClipboardIntent& intent,
                                                 const std::function<void(const ResumeMonitoringClipboardIntentResponse&)>& completion) = 0;
};

// The command-line options of the intents.
inline constexpr const char* kStopMonitoringOption = "--stop-monitoring";
inline constexpr const char* kResumeMonitoringOption = "--resume-monitoring";
// The intent method an argument list asks for ("StopMonitoringClipboard" ...), or none.
std::optional<QString> intentMethodForArguments(const QStringList& arguments);
// Calls the intent method on the running copy over the session bus; its response code, or none
// when no copy answers.
std::optional<qint64> forwardIntent(const QString& method);
// The command line's part: forwards the intent, prints the outcome, returns the exit status
// (0 on success, 1 otherwise).
int runIntentCommand(const QString& method);
