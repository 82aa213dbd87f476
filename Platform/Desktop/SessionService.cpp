#include "Platform/Desktop/SessionService.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

namespace desktop {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("SessionService");
    return l;
}
constexpr int kForwardTimeoutMs = 10000;
} // namespace

SessionService& SessionService::shared() {
    static auto* service = new SessionService; // lives as long as the process
    return *service;
}

bool SessionService::isOwnURL(const QString& text) {
    return text.startsWith(QString(kURLScheme) + ":", Qt::CaseInsensitive);
}

void SessionService::setReopenHandler(std::function<void()> handler) {
    m_reopen = std::move(handler);
    for (; m_pendingReopens > 0 && m_reopen; --m_pendingReopens) m_reopen();
}

void SessionService::setOpenURLHandler(std::function<void(const QString&)> handler) {
    m_openURL = std::move(handler);
    if (!m_openURL) return;
    const QStringList urls = std::exchange(m_pendingURLs, {});
    for (const QString& u : urls) m_openURL(u);
}

void SessionService::setIntentHandler(const QString& intent, std::function<int()> handler) {
    m_intents[intent] = std::move(handler);
}

// Requests are answered at once and carried out from the event loop, so a handler that opens a
// modal alert never keeps the caller (a second start waiting to exit) waiting.
void SessionService::Activate(const QStringList& arguments) {
    bool any = false;
    for (const QString& a : arguments) {
        if (!isOwnURL(a)) continue;
        OpenURL(a);
        any = true;
    }
    if (!any) Reopen();
}

void SessionService::Reopen() {
    log().debug("Reopen requested");
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_reopen) m_reopen();
            else ++m_pendingReopens;
        },
        Qt::QueuedConnection);
}

void SessionService::OpenURL(const QString& url) {
    if (!isOwnURL(url)) {
        log().error("Ignoring URL of another scheme: %{public}s", platform::loggedURL(url));
        return;
    }
    log().debug("Open URL %{public}s", platform::loggedURL(url));
    QMetaObject::invokeMethod(
        this,
        [this, url] {
            if (m_openURL) m_openURL(url);
            else m_pendingURLs << url;
        },
        Qt::QueuedConnection);
}

int SessionService::handleIntent(const QString& intent) {
    auto it = m_intents.find(intent);
    if (it == m_intents.end() || !it->second) {
        log().error("No handler for intent %{public}s", intent);
        return kIntentResponseFailure;
    }
    return it->second();
}

int SessionService::StopMonitoringClipboard() { return handleIntent(kStopMonitoringIntent); }
int SessionService::ResumeMonitoringClipboard() { return handleIntent(kResumeMonitoringIntent); }

bool SingleInstance::claimOrForward(const QStringList& arguments) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log().error("No session bus: running without the single-instance check");
        return true;
    }
    SessionService& service = SessionService::shared();
    const QStringList forwarded = arguments.mid(1);
    // The object first, so a request that arrives right after the name is taken finds it.
    bus.registerObject(kServicePath, kServiceInterface, &service, QDBusConnection::ExportAllSlots);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto reply = bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            service.m_registered = true;
            for (const QString& a : forwarded)
                if (SessionService::isOwnURL(a)) service.m_pendingURLs << a;
            return true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, kServicePath, kServiceInterface, "Activate");
        call << forwarded;
        const QDBusMessage answer = bus.call(call, QDBus::Block, kForwardTimeoutMs);
        if (answer.type() == QDBusMessage::ReplyMessage) {
            log().info("Another instance runs; handed it the request");
            bus.unregisterObject(kServicePath);
            return false;
        }
        log().error("Forwarding to the running instance failed: %{public}s", answer.errorMessage());
        // Only a copy that ended meanwhile is worth another try; one that does not answer may
        // still act on the request, which must not arrive twice.
        const QString error = answer.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            break;
    }
    // The name is taken by a copy that does not answer: a second copy must not run beside it.
    bus.unregisterObject(kServicePath);
    return false;
}

void SingleInstance::release() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.interface()->unregisterService(kServiceName);
    bus.unregisterObject(kServicePath);
    SessionService::shared().m_registered = false;
}

namespace launcher {

namespace {
bool hasOwner(const char* name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const auto r = bus.interface()->isServiceRegistered(name);
    return r.isValid() && r.value();
}

class KillLauncherReceiver : public QObject {
    Q_OBJECT
public:
    KillLauncherReceiver(QObject* parent, std::function<void()> handler) : QObject(parent), m_handler(std::move(handler)) {}
public slots:
    void received(const QString& object) {
        if (object == QLatin1String(platform::kBundleIdentifier) && m_handler) m_handler();
    }

private:
    std::function<void()> m_handler;
};
} // namespace

bool isLauncherRunning() { return hasOwner(kLauncherServiceName); }
bool isMainApplicationRunning() { return hasOwner(kServiceName); }

bool postKillLauncher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(kServicePath, kSignalInterface, kSignalName);
    signal << QString(platform::kBundleIdentifier);
    return bus.send(signal);
}

bool claimLauncherName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    const auto r = bus.interface()->registerService(kLauncherServiceName, QDBusConnectionInterface::DontQueueService,
                                                    QDBusConnectionInterface::DontAllowReplacement);
    return r.isValid() && r.value() == QDBusConnectionInterface::ServiceRegistered;
}

bool observeKillLauncher(QObject* context, std::function<void()> handler) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !context) return false;
    auto* receiver = new KillLauncherReceiver(context, std::move(handler));
    return bus.connect(QString(), kServicePath, kSignalInterface, kSignalName, {platform::kBundleIdentifier}, QString(),
                       receiver, SLOT(received(QString)));
}

} // namespace launcher

} // namespace desktop

#include "SessionService.moc"
