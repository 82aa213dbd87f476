/*
 * Builds containers: picks the service that reaches the server, then gives one private and one
 * public database that same service and asset folder. The provider is global and guarded by a
 * mutex; it is read once per container, so existing containers keep their service.
 */
#include "Platform/Cloud/Container.h"

#include "Platform/Cloud/SyncAccount.h"
#include "Platform/Core/Paths.h"

#include <QDir>
#include <QRegularExpression>

#include <mutex>

namespace ck {

namespace {
std::mutex g_providerMutex;
Container::ServiceProvider g_provider;
} // namespace

QString Container::defaultContainerIdentifier() { return QString("iCloud.") + platform::kBundleIdentifier; }

std::shared_ptr<Container> Container::defaultContainer() { return withIdentifier(defaultContainerIdentifier()); }

std::shared_ptr<Container> Container::withIdentifier(const QString& identifier) {
    ServiceProvider p;
    {
        // The provider is copied under the lock and called after it, so one that calls
        // setServiceProvider() itself does not deadlock.
        std::lock_guard l(g_providerMutex);
        p = g_provider;
    }
    std::shared_ptr<Service> service = p ? p(identifier) : SyncAccount::makeService();
    if (!service) service = std::make_shared<UnauthenticatedService>();
    return std::make_shared<Container>(identifier, std::move(service));
}

void Container::setServiceProvider(ServiceProvider provider) {
    std::lock_guard l(g_providerMutex);
    g_provider = std::move(provider);
}

QString Container::defaultAssetCacheDir(const QString& identifier) {
    QString safe = identifier;
    safe.replace(QRegularExpression("[^A-Za-z0-9._-]"), "_");
    // Keeps the name a plain visible subfolder: "../x" becomes ".._x" and then "c.._x", and an
    // empty identifier becomes "c".
    if (safe.isEmpty() || safe.startsWith('.')) safe.prepend('c');
    return QDir(platform::paths::cacheDir()).filePath("CloudAssets/" + safe);
}

Container::Container(QString identifier, std::shared_ptr<Service> service, QString assetCacheDir)
    : m_identifier(std::move(identifier)), m_service(std::move(service)) {
    if (assetCacheDir.isEmpty()) assetCacheDir = defaultAssetCacheDir(m_identifier);
    m_private = std::make_shared<Database>(m_service, Scope{m_identifier, DatabaseScope::Private}, assetCacheDir);
    m_public = std::make_shared<Database>(m_service, Scope{m_identifier, DatabaseScope::Public}, assetCacheDir);
}

} // namespace ck
