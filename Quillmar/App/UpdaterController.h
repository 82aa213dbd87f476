#pragma once
// The application's wiring of its updater: what it configures at start-up and what it answers
// as the updater's delegate and as its interface's delegate.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "Platform/Updater/Updater.h"

// The Boolean in the standard defaults (not the application group's suite) that switches the
// beta channel on; the General tab of the settings window flips it.
inline constexpr const char* kChecksForBetaUpdatesKey = "checksForBetaUpdates";

class UpdaterController : public QObject, public updater::UpdaterDelegate, public updater::UserDriverDelegate {
    Q_OBJECT
public:
    // `feedBase`: the feed server's scheme and host (the build setting by default). Empty: no
    // automatic checks, and a check the user asks for says that no feed is configured.
    explicit UpdaterController(QObject* parent = nullptr);
    UpdaterController(const QString& feedBase, updater::Updater::Configuration configuration,
                      QObject* parent = nullptr);
    ~UpdaterController() override;

    // The standard controller, made on first use: started at once, with this object as its
    // updater delegate and its interface delegate.
    updater::StandardUpdaterController& updaterController();

    // Once at start-up: user agent, one-day interval, a background check now.
    void configureUpdater();
    // The "Check for Updates" command.
    void checkForUpdates();

    // Asked before every check: the feed address for the channel the standard defaults choose.
    QString feedURLString(updater::Updater& updater) override;
    // The offer shows the newest release's notes only.
    bool standardUserDriverShouldShowVersionHistory(const updater::AppcastItem& item) override;

    QString feedBase() const { return m_feedBase; }

    // "Quillmar " followed by the build, "0" when there is none.
    static QString updaterUserAgent(const std::optional<QString>& build);
    // base + "/api/release_manager/app.quillmar.Quillmar.xml", with "?beta=1" for the beta channel.
    static QString feedURLString(const QString& base, bool beta);

private:
    QString m_feedBase;
    updater::Updater::Configuration m_configuration;
    std::unique_ptr<updater::StandardUpdaterController> m_controller;
};
