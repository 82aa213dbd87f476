#pragma once
// The program's own updater: it reads the update feed (Appcast.h) over HTTPS, offers the newest
// release that is newer than this build, downloads it, and hands it to the system's package
// installer only after the download's Ed25519 signature matched the key built into the program.
// Without a key nothing is ever installed; without a feed address nothing is checked.
//
//   StandardUpdaterController controller(true, &updaterDelegate, &userDriverDelegate);
//   controller.updater().setUserAgentString("Quillmar 42");
//   controller.updater().setUpdateCheckInterval(86400);
//   controller.updater().checkForUpdatesInBackground();
//   ...
//   controller.checkForUpdates(); // "Check for Updates"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

#include "Platform/Updater/Appcast.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace updater {

class Updater;

class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    // The feed address for the check about to start; asked before every check.
    virtual QString feedURLString(Updater& updater) = 0;
};

class UserDriverDelegate {
public:
    virtual ~UserDriverDelegate() = default;
    // Whether the offer shows the notes of every newer release or of the newest one only.
    virtual bool standardUserDriverShouldShowVersionHistory(const AppcastItem& item) = 0;
};

enum class UpdateChoice { install, later };

// What the user sees of the updater.
class UserDriver {
public:
    virtual ~UserDriver() = default;
    // An update was found. `notes` holds the releases whose notes to show, newest first.
    // `reply` must be called once.
    virtual void showUpdateFound(const AppcastItem& update, const QList<AppcastItem>& notes, bool userInitiated,
                                 std::function<void(UpdateChoice)> reply) = 0;
    // Only for checks the user asked for.
    virtual void showUpdateNotFound() = 0;
    // For checks the user asked for, and for every failed or refused installation.
    virtual void showUpdaterError(const QString& message) = 0;
    // The verified package was handed to the installer.
    virtual void showInstallStarted(const AppcastItem& update) = 0;
};

// Takes a downloaded package whose signature has been checked.
class Installer {
public:
    virtual ~Installer() = default;
    virtual bool install(const QString& verifiedFile, const AppcastItem& item, QString* error) = 0;
};

// Opens the package with the desktop's handler for its type (the software installer), which
// asks for the rights it needs itself.
class SystemInstaller : public Installer {
public:
    bool install(const QString& verifiedFile, const AppcastItem& item, QString* error) override;
};

// HTTPS, or plain HTTP to this machine itself (a local test server).
bool isAllowedUpdateURL(const QUrl& url);

class Updater : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        QString publicKey;      // base64 Ed25519 key; empty: nothing is ever installed
        QString hostVersion;    // this build, compared with the items' versions
        QString downloadDirectory; // empty: <private temporary folder>/updates
        qint64 maximumFeedSize = 8 * 1024 * 1024;
        qint64 maximumDownloadSize = qint64(1) << 30;
        Configuration();        // the build's key and build number
    };

    Updater(UserDriver* userDriver, UpdaterDelegate* delegate, Configuration configuration = {},
            QObject* parent = nullptr);
    ~Updater() override;

    void setUserAgentString(const QString& userAgent) { m_userAgent = userAgent; }
    QString userAgentString() const { return m_userAgent; }
    void setUpdateCheckInterval(double seconds);
    double updateCheckInterval() const { return m_interval; }
    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyChecksForUpdates() const { return m_automatic; }
    // Used when there is no delegate or it answers with an empty address.
    void setFeedURL(const QUrl& url) { m_feedURL = url; }
    void setInstaller(std::unique_ptr<Installer> installer);

    // Starts the schedule of automatic checks (one every interval).
    void startUpdater();
    bool isStarted() const { return m_started; }
    // A quiet check: the user hears of it only when an update is found.
    void checkForUpdatesInBackground();
    // A check the user asked for: every outcome is shown.
    void checkForUpdates();
    bool sessionInProgress() const { return m_sessionActive; }
    // The feed address the next check would use.
    QString feedURLString();

signals:
    void didFinishLoadingAppcast(const updater::Appcast& appcast);
    void didFindValidUpdate(const updater::AppcastItem& item);
    void didNotFindUpdate();
    void didAbortWithError(const QString& message);
    void willInstallUpdate(const updater::AppcastItem& item, const QString& file);
    void didFinishUpdateCycle();

private:
    void check(bool userInitiated);
    void feedArrived(QNetworkReply* reply);
    void download(const AppcastItem& item);
    void downloadArrived(QNetworkReply* reply, const AppcastItem& item);
    void fail(const QString& message, bool showAlways);
    void finishSession();
    QNetworkReply* get(const QUrl& url, qint64 limit);

    UserDriver* m_userDriver;
    UpdaterDelegate* m_delegate;
    Configuration m_configuration;
    std::unique_ptr<Installer> m_installer;
    QNetworkAccessManager* m_network = nullptr;
    QTimer m_timer;
    QString m_userAgent;
    QUrl m_feedURL;
    double m_interval = 86400;
    bool m_automatic = true;
    bool m_started = false;
    bool m_sessionActive = false;
    bool m_userInitiated = false;
};

// The standard user interface: dialogs on the desktop.
class StandardUserDriver : public UserDriver {
public:
    explicit StandardUserDriver(UserDriverDelegate* delegate) : m_delegate(delegate) {}
    void showUpdateFound(const AppcastItem& update, const QList<AppcastItem>& notes, bool userInitiated,
                         std::function<void(UpdateChoice)> reply) override;
    void showUpdateNotFound() override;
    void showUpdaterError(const QString& message) override;
    void showInstallStarted(const AppcastItem& update) override;
    UserDriverDelegate* delegate() const { return m_delegate; }

private:
    UserDriverDelegate* m_delegate;
};

// The updater with its standard user interface, made the way the program makes it.
class StandardUpdaterController : public QObject {
    Q_OBJECT
public:
    StandardUpdaterController(bool startingUpdater, UpdaterDelegate* updaterDelegate,
                              UserDriverDelegate* userDriverDelegate, Updater::Configuration configuration = {},
                              QObject* parent = nullptr);
    Updater& updater() { return *m_updater; }
    UserDriver& userDriver() { return *m_userDriver; }
    void startUpdater() { m_updater->startUpdater(); }

public slots:
    // The user's "Check for Updates".
    void checkForUpdates() { m_updater->checkForUpdates(); }

private:
    std::unique_ptr<StandardUserDriver> m_userDriver;
    Updater* m_updater;
};

} // namespace updater
