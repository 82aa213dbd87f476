/*
 * Hands out services and containers that call one shared Engine directly, with no network. An
 * account name is first turned into an id, and the Caller built from it decides whom the engine
 * sees. The fault methods fill in a Fault and give it to that same engine, so they affect the
 * containers already made from it too.
 */
#include "Platform/Cloud/LocalDatabase.h"

namespace ck {

LocalDatabase::LocalDatabase(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}

LocalDatabase::~LocalDatabase() {
    if (m_installed) Container::setServiceProvider(nullptr);
}

// Looks the name up before adding it, so the same name keeps its id. Every method here that takes
// an account goes through this, so merely naming one creates it.
qint64 LocalDatabase::accountID(const QString& account) {
    if (auto id = m_engine->accountID(account)) return *id;
    return m_engine->addAccount(account).accountID;
}

std::shared_ptr<Service> LocalDatabase::service(const QString& account) {
    return std::make_shared<EngineService>(m_engine, Caller{accountID(account), false});
}

std::shared_ptr<Container> LocalDatabase::container(const QString& identifier, const QString& account, QString assetCacheDir) {
    return std::make_shared<Container>(identifier, service(account), std::move(assetCacheDir));
}

std::shared_ptr<Container> LocalDatabase::adminContainer(const QString& identifier) {
    return std::make_shared<Container>(identifier, std::make_shared<EngineService>(m_engine, Caller{0, true}));
}

void LocalDatabase::installAsDefault(const QString& account) {
    auto engine = m_engine;
    const qint64 id = accountID(account);
    // Captures the engine and the id instead of this, so the provider holds no pointer to this
    // object. The identifier is ignored: each container gets the same engine and account.
    Container::setServiceProvider([engine, id](const QString&) { return std::make_shared<EngineService>(engine, Caller{id, false}); });
    m_installed = true;
}

void LocalDatabase::failNext(int count, ErrorCode code, std::optional<double> retryAfter, const QString& operation) {
    Fault f;
    f.kind = Fault::Kind::FailNext;
    f.count = count;
    f.code = int(code);
    f.retryAfter = retryAfter;
    f.operation = operation;
    m_engine->injectFault(f);
}

void LocalDatabase::failItems(const QStringList& names, ErrorCode code, const QString& operation) {
    Fault f;
    f.kind = Fault::Kind::FailItems;
    f.code = int(code);
    f.recordNames = names;
    f.operation = operation;
    m_engine->injectFault(f);
}

void LocalDatabase::setAccountState(const QString& account, int code) {
    Fault f;
    f.kind = Fault::Kind::AccountState;
    f.code = code;
    f.accountID = accountID(account);
    m_engine->injectFault(f);
}

OptionalError LocalDatabase::expireTokens(const QString& account, const std::optional<ZoneID>& zone, const QString& container) {
    // Works on the private database in each case; without a zone, nullopt goes on to the engine.
    return m_engine->expireTokens(accountID(account), Scope{container, DatabaseScope::Private}, zone);
}

OptionalError LocalDatabase::userDeleteZone(const QString& account, const ZoneID& zone, const QString& container) {
    return m_engine->userDeleteZone(accountID(account), Scope{container, DatabaseScope::Private}, zone);
}

} // namespace ck
