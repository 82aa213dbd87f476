/*
 * Keeps the sync account in the settings and makes the cloud service from it. load() does the
 * checking: makeService() gets its account through it and falls back to UnauthenticatedService
 * when it refuses, while save() writes whatever the fields hold, so a bad address shows up only at
 * the next load().
 */
#include "Platform/Cloud/SyncAccount.h"

#include "Platform/Cloud/Database.h"
#include "Platform/Cloud/HttpDatabase.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QHostAddress>
#include <QSslCertificate>

namespace ck {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Cloud");
    return l;
}
} // namespace

// A null pointer stands for the standard settings.
static defaults::UserDefaults& settingsOr(defaults::UserDefaults* s) { return s ? *s : defaults::UserDefaults::standard(); }

std::optional<SyncAccount> SyncAccount::load(defaults::UserDefaults* settings) {
    auto& d = settingsOr(settings);
    SyncAccount a;
    a.serverURL = QUrl(d.string(kServerAddressKey));
    a.token = d.string(kTokenKey);
    a.certificateFile = d.string(kCertificateKey);
    // An address without its scheme is refused: QUrl reads "localhost:8080" as the scheme
    // "localhost" with no host.
    if (a.token.isEmpty() || !a.serverURL.isValid() || (a.serverURL.scheme() != "http" && a.serverURL.scheme() != "https") ||
        a.serverURL.host().isEmpty())
        return std::nullopt;
    // The token travels in every request: over plain http only to a server on this computer.
    if (a.serverURL.scheme() == "http" && !isLoopbackHost(a.serverURL.host())) {
        log().error("The sync account is not used: its server %{public}s is not reached over https (plain http only for "
                    "a server on this computer)",
                    a.logDescription());
        return std::nullopt;
    }
    return a;
}

bool SyncAccount::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void SyncAccount::save(defaults::UserDefaults* settings) const {
    auto& d = settingsOr(settings);
    d.set(kServerAddressKey, serverURL.toString());
    d.set(kTokenKey, token);
    // Removing the key keeps an earlier server's certificate from staying with the new account.
    if (certificateFile.isEmpty()) d.remove(kCertificateKey);
    else d.set(kCertificateKey, certificateFile);
}

void SyncAccount::remove(defaults::UserDefaults* settings) {
    auto& d = settingsOr(settings);
    d.remove(kServerAddressKey);
    d.remove(kTokenKey);
    d.remove(kCertificateKey);
}

std::shared_ptr<Service> SyncAccount::makeService() {
    auto a = load();
    if (!a) return std::make_shared<UnauthenticatedService>();
    auto service = std::make_shared<HttpService>(a->serverURL, a->token);
    if (!a->certificateFile.isEmpty()) service->setTrustedCertificates(QSslCertificate::fromPath(a->certificateFile, QSsl::Pem));
    return service;
}

QString SyncAccount::logDescription() const { return serverURL.scheme() + "://" + serverURL.host(); }

} // namespace ck
