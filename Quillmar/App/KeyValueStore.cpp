#include "Quillmar/App/KeyValueStore.h"

#include "Platform/Core/Paths.h"

#include <QDir>

namespace {
std::unique_ptr<UbiquitousKeyValueStore>& storeSlot() {
    static std::unique_ptr<UbiquitousKeyValueStore> s;
    return s;
}
} // namespace

UbiquitousKeyValueStore& UbiquitousKeyValueStore::defaultStore() {
    auto& s = storeSlot();
    if (!s) s = std::make_unique<LocalKeyValueStore>();
    return *s;
}

void UbiquitousKeyValueStore::setDefaultStore(std::unique_ptr<UbiquitousKeyValueStore> store) {
    storeSlot() = std::move(store);
}

LocalKeyValueStore::LocalKeyValueStore(const QString& filePath, QObject* parent)
    : UbiquitousKeyValueStore(parent), m_values(filePath) {}

QString LocalKeyValueStore::defaultFilePath() {
    return QDir(platform::paths::configDir()).filePath(QStringLiteral("KeyValueStore.json"));
}

std::optional<qint64> LocalKeyValueStore::longLongValue(const QString& key) const {
    if (!m_values.hasStoredValue(key)) return std::nullopt;
    return m_values.integer(key);
}

void LocalKeyValueStore::setLongLong(const QString& key, qint64 value) { m_values.set(key, value); }

void LocalKeyValueStore::removeObject(const QString& key) { m_values.remove(key); }

void LocalKeyValueStore::applyExternalChange(const QString& key, const std::optional<qint64>& value) {
    if (value) m_values.set(key, *value);
    else m_values.remove(key);
    emit didChangeExternally({key});
}
