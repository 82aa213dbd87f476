#include "Quillmar/App/UpdaterController.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Updater/Signature.h"

namespace {
const platform::Logger& log() {
    static const platform::Logger logger(QStringLiteral("AppDelegate"));
    return logger;
}

constexpr double kUpdateCheckInterval = 86400; // one day
} // namespace

UpdaterController::UpdaterController(QObject* parent)
    : UpdaterController(updater::configuredFeedBase(), {}, parent) {}

UpdaterController::UpdaterController(const QString& feedBase, updater::Updater::Configuration configuration,
                                     QObject* parent)
    : QObject(parent), m_feedBase(feedBase.trimmed()), m_configuration(std::move(configuration)) {
    while (m_feedBase.endsWith(QLatin1Char('/'))) m_feedBase.chop(1);
}

UpdaterController::~UpdaterController() = default;

updater::StandardUpdaterController& UpdaterController::updaterController() {
    if (!m_controller) {
        m_controller = std::make_unique<updater::StandardUpdaterController>(true, this, this, m_configuration);
    }
    return *m_controller;
}

QString UpdaterController::updaterUserAgent(const std::optional<QString>& build) {
    return QStringLiteral("Quillmar ") + (build && !build->isEmpty() ? *build : QStringLiteral("0"));
}

QString UpdaterController::feedURLString(const QString& base, bool beta) {
    const QString path = QStringLiteral("/api/release_manager/");
    return beta ? base + path + QStringLiteral("app.quillmar.Quillmar") + QStringLiteral(".xml?beta=1")
                : base + path + QStringLiteral("app.quillmar.Quillmar.xml");
}

void UpdaterController::configureUpdater() {
    updater::Updater& u = updaterController().updater();
    const QString build = platform::buildVersionString();
    u.setUserAgentString(updaterUserAgent(build.isEmpty() ? std::nullopt : std::optional<QString>(build)));
    u.setUpdateCheckInterval(kUpdateCheckInterval);
    if (m_feedBase.isEmpty()) {
        // A build without a feed server never checks by itself.
        u.setAutomaticallyChecksForUpdates(false);
        log().info("No update feed is configured; automatic update checks are off");
        return;
    }
    u.checkForUpdatesInBackground();
}

void UpdaterController::checkForUpdates() { updaterController().checkForUpdates(); }

QString UpdaterController::feedURLString(updater::Updater&) {
    // Read at every request, so switching the channel needs no restart. Only the standard
    // defaults count: the same key in the application group's suite has no effect.
    return feedURLString(m_feedBase, defaults::UserDefaults::standard().boolValue(QString::fromLatin1(kChecksForBetaUpdatesKey)));
}

bool UpdaterController::standardUserDriverShouldShowVersionHistory(const updater::AppcastItem&) { return false; }
