#pragma once
// Containers: a named home of a private and a public database.
//
// Where a container's databases reach their server is decided by the service provider: by
// default the program's sync account in the standard settings (a server address and a token,
// see SyncAccount.h); without one every operation fails with "not authenticated" (9). Tests
// install a LocalDatabase instead (LocalDatabase::installAsDefault).

#include "Platform/Cloud/Database.h"

#include <functional>
#include <memory>

namespace ck {

class Container {
public:
    // "iCloud." followed by the bundle identifier.
    static QString defaultContainerIdentifier();
    static std::shared_ptr<Container> defaultContainer();
    static std::shared_ptr<Container> withIdentifier(const QString& identifier);

    Container(QString identifier, std::shared_ptr<Service> service, QString assetCacheDir = {});

    QString containerIdentifier() const { return m_identifier; }
    std::shared_ptr<Database> privateCloudDatabase() const { return m_private; }
    std::shared_ptr<Database> publicCloudDatabase() const { return m_public; }
    std::shared_ptr<Database> database(DatabaseScope s) const { return s == DatabaseScope::Public ? m_public : m_private; }
    const std::shared_ptr<Service>& service() const { return m_service; }

    // The service a container of the identifier talks to. Replacing the provider affects the
    // containers made afterwards; nullptr brings back the default.
    using ServiceProvider = std::function<std::shared_ptr<Service>(const QString& identifier)>;
    static void setServiceProvider(ServiceProvider provider);
    // The asset cache of the program: $XDG_CACHE_HOME/Quillmar/CloudAssets/<container>.
    static QString defaultAssetCacheDir(const QString& identifier);

private:
    QString m_identifier;
    std::shared_ptr<Service> m_service;
    std::shared_ptr<Database> m_private, m_public;
};

} // namespace ck
