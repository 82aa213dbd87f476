/*
 * Runs one update cycle at a time: fetch the feed, pick the newest release, ask the user,
 * download, verify, save and hand over to the installer. check() opens the session; the network
 * replies and the user's answer carry it on through feedArrived, download and downloadArrived, and
 * it ends in finishSession, directly or through fail. m_sessionActive turns away a second check
 * meanwhile, and m_userInitiated decides whether quiet outcomes are shown. startUpdater has to be
 * called before the timer runs.
 */
#include "Platform/Updater/Updater.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Updater/Signature.h"

namespace updater {

namespace {
const platform::Logger& log() {
    static const platform::Logger logger(QStringLiteral("Updater"));
    return logger;
}

// A file name of our own choosing for the package, from the last part of its address.
QString packageFileName(const AppcastItem& item) {
    QString name = QFileInfo(item.fileURL.path()).fileName();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._+-]")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name = QStringLiteral("update-") + item.version;
    return name;
}
} // namespace

// Applied to an address before its request and again to the final one after redirects. Plain HTTP
// passes for localhost or a literal loopback IP; another host name does not, as QHostAddress
// parses literals and does no lookup.
bool isAllowedUpdateURL(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    const bool loopback = url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
    return scheme == QLatin1String("http") && loopback;
}

bool SystemInstaller::install(const QString& verifiedFile, const AppcastItem&, QString* error) {
    // True means only that xdg-open was started; it runs detached, and its outcome is not reported
    // here.
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {verifiedFile})) return true;
    if (error) *error = QStringLiteral("The package installer could not be started");
    return false;
}

Updater::Configuration::Configuration()
    : publicKey(configuredUpdatePublicKey()), hostVersion(platform::buildVersionString()) {}

Updater::Updater(UserDriver* userDriver, UpdaterDelegate* delegate, Configuration configuration, QObject* parent)
    : QObject(parent), m_userDriver(userDriver), m_delegate(delegate), m_configuration(std::move(configuration)),
      m_installer(std::make_unique<SystemInstaller>()) {
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &Updater::checkForUpdatesInBackground);
    setUpdateCheckInterval(m_interval);
}

Updater::~Updater() = default;

void Updater::setUpdateCheckInterval(double seconds) {
    // Keeps the value asked for, while the timer gets a bounded one: 86400 s gives 86400000 ms,
    // 0.1 s is raised to 1000 ms, and 30 days are cut to 2147483647 ms.
    m_interval = seconds;
    // QTimer counts milliseconds in an int: about 24 days at most.
    const double ms = qBound(1000.0, seconds * 1000.0, double(std::numeric_limits<int>::max()));
    m_timer.setInterval(int(ms));
}

void Updater::setAutomaticallyChecksForUpdates(bool on) {
    m_automatic = on;
    // Before startUpdater the setting is only stored; startUpdater reads it.
    if (!on) m_timer.stop();
    else if (m_started) m_timer.start();
}

void Updater::setInstaller(std::unique_ptr<Installer> installer) { m_installer = std::move(installer); }

void Updater::startUpdater() {
    if (m_started) return;
    m_started = true;
    // The first timed check comes one full interval later, not at once.
    if (m_automatic) m_timer.start();
}

void Updater::checkForUpdatesInBackground() { check(false); }

void Updater::checkForUpdates() { check(true); }

QString Updater::feedURLString() {
    const QString fromDelegate = m_delegate ? m_delegate->feedURLString(*this) : QString();
    return fromDelegate.isEmpty() ? m_feedURL.toString() : fromDelegate;
}

QNetworkReply* Updater::get(const QUrl& url, qint64 limit) {
    QNetworkRequest request(url);
    if (!m_userAgent.isEmpty()) request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setTransferTimeout(60000);
    // Made with the first check: the network stack costs start-up time and memory.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Redirects may not go from HTTPS to HTTP, but HTTP to HTTP is followed, so the callers
        // check the final address again.
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
        // The total is -1 when the server gives no size, so the bytes received are checked too.
        // abort() makes the reply finish with an error, which feedArrived or downloadArrived
        // reports.
        if (received > limit || total > limit) reply->abort();
    });
    return reply;
}

void Updater::check(bool userInitiated) {
    // The session also covers the wait for the user's answer, so timer ticks during an open offer
    // start nothing.
    if (m_sessionActive) {
        // The running check answers the user too.
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    const QString feed = feedURLString();
    const QUrl url(feed, QUrl::StrictMode);
    m_userInitiated = userInitiated;
    if (!isAllowedUpdateURL(url)) {
        // fail ends in finishSession, so the session is opened first; a check made from a slot of
        // didAbortWithError is then absorbed instead of recursing.
        m_sessionActive = true;
        fail(feed.isEmpty() || url.host().isEmpty()
                 ? QStringLiteral("No update feed is configured for this build.")
                 : QStringLiteral("The update feed must be an HTTPS address."),
             false);
        return;
    }
    m_sessionActive = true;
    log().info("Checking for updates at %{public}s", platform::redactedURL(url));
    QNetworkReply* reply = get(url, m_configuration.maximumFeedSize);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { feedArrived(reply); });
}

void Updater::feedArrived(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        fail(QStringLiteral("The update feed could not be loaded: %1").arg(reply->errorString()), false);
        return;
    }
    // url() is the address after redirects: a local HTTP server could have led to plain HTTP on
    // another host.
    if (!isAllowedUpdateURL(reply->url())) {
        fail(QStringLiteral("The update feed must be an HTTPS address."), false);
        return;
    }
    const AppcastResult parsed = parseAppcast(reply->readAll());
    if (!parsed.appcast) {
        fail(parsed.error, false);
        return;
    }
    emit didFinishLoadingAppcast(*parsed.appcast);
    const QList<AppcastItem> newer = newerItems(*parsed.appcast, m_configuration.hostVersion);
    if (newer.isEmpty()) {
        log().info("No update newer than %{public}s", m_configuration.hostVersion);
        emit didNotFindUpdate();
        if (m_userInitiated && m_userDriver) m_userDriver->showUpdateNotFound();
        finishSession();
        return;
    }
    const AppcastItem best = newer.first();
    log().info("Update %{public}s (%{public}s) is available", best.displayVersionString(), best.version);
    emit didFindValidUpdate(best);
    if (!m_userDriver) {
        finishSession();
        return;
    }
    // The answer can come long after this call, when the updater may be gone; the QPointer is null
    // then and the answer is dropped.
    QPointer<Updater> self(this);
    m_userDriver->showUpdateFound(best, newer, m_userInitiated, [self, best](UpdateChoice choice) {
        if (!self) return;
        if (choice == UpdateChoice::install) self->download(best);
        else self->finishSession();
    });
}

void Updater::download(const AppcastItem& item) {
    // Refusals that need no download come first. The user has just agreed to install, so they are
    // shown even for background checks.
    if (m_configuration.publicKey.trimmed().isEmpty()) {
        fail(QStringLiteral("This build has no key to check updates with, so the update is not installed."), true);
        return;
    }
    if (item.edSignature.isEmpty()) {
        fail(QStringLiteral("The update is not signed, so it is not installed."), true);
        return;
    }
    if (!isAllowedUpdateURL(item.fileURL)) {
        fail(QStringLiteral("The update's download address must be an HTTPS address."), true);
        return;
    }
    log().info("Downloading update from %{public}s", platform::redactedURL(item.fileURL));
    QNetworkReply* reply = get(item.fileURL, m_configuration.maximumDownloadSize);
    // The lambda holds its own copy of item, which has to last until the reply finishes.
    connect(reply, &QNetworkReply::finished, this, [this, reply, item] { downloadArrived(reply, item); });
}

void Updater::downloadArrived(QNetworkReply* reply, const AppcastItem& item) {
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError || !isAllowedUpdateURL(reply->url())) {
        fail(QStringLiteral("The update could not be downloaded: %1").arg(reply->errorString()), true);
        return;
    }
    // The bytes are checked in memory and only then written, so what is installed is what was checked.
    const QByteArray data = reply->readAll();
    // A length of 0 means there is none to compare, and the signature alone decides. A wrong size
    // is reported first, with both numbers.
    if (item.contentLength > 0 && data.size() != item.contentLength) {
        fail(QStringLiteral("The download has %1 bytes, the feed announced %2; it is not installed.")
                 .arg(data.size())
                 .arg(item.contentLength),
             true);
        return;
    }
    const SignatureCheck check = verifyEd25519(data, item.edSignature, m_configuration.publicKey);
    if (!check.valid) {
        log().error("Update %{public}s refused: %{public}s", item.version, check.error);
        fail(check.error + QStringLiteral("; the update is not installed."), true);
        return;
    }
    const QString directory = m_configuration.downloadDirectory.isEmpty()
                                  ? platform::paths::privateTempDir() + QStringLiteral("/updates")
                                  : m_configuration.downloadDirectory;
    QDir().mkpath(directory);
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = directory + QLatin1Char('/') + packageFileName(item);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("The update could not be saved: %1").arg(file.errorString()), true);
        return;
    }
    // Set on the temporary file that QSaveFile writes; commit() then renames it to path, so a
    // half-written package does not appear there.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    // A failed write() is caught here as well, since QSaveFile remembers the error and commit()
    // then returns false.
    if (!file.commit()) {
        fail(QStringLiteral("The update could not be saved: %1").arg(file.errorString()), true);
        return;
    }
    emit willInstallUpdate(item, path);
    QString error;
    if (!m_installer || !m_installer->install(path, item, &error)) {
        fail(error.isEmpty() ? QStringLiteral("The update could not be installed.") : error, true);
        return;
    }
    log().info("Update %{public}s handed to the installer", item.version);
    if (m_userDriver) m_userDriver->showInstallStarted(item);
    finishSession();
}

void Updater::fail(const QString& message, bool showAlways) {
    log().error("Update check failed: %{public}s", message);
    emit didAbortWithError(message);
    // A background check stays silent here unless the failure came after the user chose to
    // install; the log and the signal get the message either way.
    if ((showAlways || m_userInitiated) && m_userDriver) m_userDriver->showUpdaterError(message);
    finishSession();
}

void Updater::finishSession() {
    // Both flags are reset before the signal, so a slot can start the next check at once, and a
    // user's request does not carry over into a later quiet check.
    m_sessionActive = false;
    m_userInitiated = false;
    emit didFinishUpdateCycle();
}

// The driver is declared before the updater in the class, so it exists when its pointer is passed
// on; the updater is freed as a child of this object.
StandardUpdaterController::StandardUpdaterController(bool startingUpdater, UpdaterDelegate* updaterDelegate,
                                                     UserDriverDelegate* userDriverDelegate,
                                                     Updater::Configuration configuration, QObject* parent)
    : QObject(parent), m_userDriver(std::make_unique<StandardUserDriver>(userDriverDelegate)),
      m_updater(new Updater(m_userDriver.get(), updaterDelegate, std::move(configuration), this)) {
    if (startingUpdater) m_updater->startUpdater();
}

} // namespace updater
