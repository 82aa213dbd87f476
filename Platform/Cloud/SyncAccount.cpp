#include "Platform/Cloud/SyncAccount.h"

#include "Platform/Cloud/Database.h"
#include "Platform/Cloud/HttpDatabase.h"
#include "Platform/Defaults/UserDefaults.h"

namespace ck {

static defaults::UserDefaults& settingsOr(defaults::UserDefaults* s) { return s ? *s : defaults::UserDefaults::standard(); }

std::optional<SyncAccount> SyncAccount::load(defaults::UserDefaults* settings) {
    auto& d = settingsOr(settings);
    SyncAccount a;
    a.serverURL = QUrl(d.string(kServerAddressKey));
    a.token = d.string(kTokenKey);
    if (a.token.isEmpty() || !a.serverURL.isValid() || (a.serverURL.scheme() != "http" && a.serverURL.scheme() != "https") ||
        a.serverURL.host().isEmpty())
        return std::nullopt;
    return a;
}

void SyncAccount::save(defaults::UserDefaults* settings) const {
    auto& d = settingsOr(settings);
    d.set(kServerAddressKey, serverURL.toString());
    d.set(kTokenKey, token);
}

void SyncAccount::remove(defaults::UserDefaults* settings) {
    auto& d = settingsOr(settings);
    d.remove(kServerAddressKey);
    d.remove(kTokenKey);
}

std::shared_ptr<Service> SyncAccount::makeService() {
    auto a = load();
    if (!a) return std::make_shared<UnauthenticatedService>();
    return std::make_shared<HttpService>(a->serverURL, a->token);
}

QString SyncAccount::logDescription() const { return serverURL.scheme() + "://" + serverURL.host(); }

} // namespace ck
