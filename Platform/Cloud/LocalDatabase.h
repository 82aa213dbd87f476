#pragma once
// The cloud database in process, for tests: the record-store engine called directly, with no
// network in between. Several containers made from one LocalDatabase with the same account act
// as several installations of one user; another account is another user.
//
//   ck::LocalDatabase cloud;                      // a private in-memory engine
//   auto a = cloud.container("iCloud.app.quillmar.Quillmar", "alice", dirA);
//   auto b = cloud.container("iCloud.app.quillmar.Quillmar", "alice", dirB);
//   cloud.failNext(1, ck::ErrorCode::RequestRateLimited, 3.0);   // faults for the next calls
//   cloud.installAsDefault("alice");              // Container::defaultContainer() uses it

#include "Platform/Cloud/Container.h"
#include "Platform/Cloud/Engine.h"

namespace ck {

class LocalDatabase {
public:
    explicit LocalDatabase(std::shared_ptr<Engine> engine = Engine::inMemory());
    ~LocalDatabase();

    const std::shared_ptr<Engine>& engine() const { return m_engine; }
    // The account of that name, made on first use.
    qint64 accountID(const QString& account);
    // A container as one installation of the account sees it; assets it fetches go to
    // assetCacheDir (default: a folder of the program's cache).
    std::shared_ptr<Container> container(const QString& identifier, const QString& account = "local", QString assetCacheDir = {});
    std::shared_ptr<Service> service(const QString& account = "local");
    // The publisher's view: may write the public database.
    std::shared_ptr<Container> adminContainer(const QString& identifier);
    // Makes Container::defaultContainer() and withIdentifier() use this engine as `account`
    // until this LocalDatabase goes (or another is installed).
    void installAsDefault(const QString& account = "local");

    // Faults for tests.
    void failNext(int count, ErrorCode code, std::optional<double> retryAfter = std::nullopt, const QString& operation = {});
    void failItems(const QStringList& names, ErrorCode code, const QString& operation = "modifyRecords");
    // 9 (not authenticated), 36 (temporarily unavailable), or 0 to clear.
    void setAccountState(const QString& account, int code);
    OptionalError expireTokens(const QString& account, const std::optional<ZoneID>& zone = std::nullopt,
                               const QString& container = Container::defaultContainerIdentifier());
    OptionalError userDeleteZone(const QString& account, const ZoneID& zone,
                                 const QString& container = Container::defaultContainerIdentifier());

private:
    std::shared_ptr<Engine> m_engine;
    bool m_installed = false;
};

} // namespace ck
