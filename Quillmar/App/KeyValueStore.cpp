/*
 * Gives the process one replaceable store of integers, with one implementation over a local
 * settings file and one over the sync server's store. Callers reach it through defaultStore(),
 * which creates the local store on demand, and both implementations report outside changes through
 * the same didChangeExternally signal.
 */
#include "Quillmar/App/KeyValueStore.h"

#include "Platform/Cloud/KeyValueStore.h"
#include "Platform/Core/Paths.h"

#include <QDir>

namespace {
// A function-local static is built on first use, so the slot does not depend on the initialization
// order of other files.
std::unique_ptr<UbiquitousKeyValueStore>& storeSlot() {
    static std::unique_ptr<UbiquitousKeyValueStore> s;
    return s;
}
} // namespace

// The reference holds only until the next setDefaultStore(), which destroys the current store;
// fetch it again instead of keeping it.
UbiquitousKeyValueStore& UbiquitousKeyValueStore::defaultStore() {
    auto& s = storeSlot();
    if (!s) s = std::make_unique<LocalKeyValueStore>();
    return *s;
}

void UbiquitousKeyValueStore::setDefaultStore(std::unique_ptr<UbiquitousKeyValueStore> store) {
    storeSlot() = std::move(store);
}

bool UbiquitousKeyValueStore::hasDefaultStore() { return storeSlot() != nullptr; }

LocalKeyValueStore::LocalKeyValueStore(const QString& filePath, QObject* parent)
    : UbiquitousKeyValueStore(parent), m_values(filePath) {}

QString LocalKeyValueStore::defaultFilePath() {
    return QDir(platform::paths::configDir()).filePath(QStringLiteral("KeyValueStore.json"));
}

std::optional<qint64> LocalKeyValueStore::longLongValue(const QString& key) const {
    // Asking first keeps a stored 0 distinct from a key that has no value.
    if (!m_values.hasStoredValue(key)) return std::nullopt;
    return m_values.integer(key);
}

void LocalKeyValueStore::setLongLong(const QString& key, qint64 value) { m_values.set(key, value); }

void LocalKeyValueStore::removeObject(const QString& key) { m_values.remove(key); }

void LocalKeyValueStore::applyExternalChange(const QString& key, const std::optional<qint64>& value) {
    if (value) m_values.set(key, *value);
    else m_values.remove(key);
    // Emitted after the store is updated, so a listener that reads the key back gets the new
    // value.
    emit didChangeExternally({key});
}

CloudKeyValueStore::CloudKeyValueStore(ck::KeyValueStore& store, QObject* parent) : UbiquitousKeyValueStore(parent), m_store(store) {
    connect(&m_store, &ck::KeyValueStore::didChangeExternally, this, &UbiquitousKeyValueStore::didChangeExternally);
}

std::optional<qint64> CloudKeyValueStore::longLongValue(const QString& key) const {
    const std::optional<QJsonValue> v = m_store.object(key);
    if (!v) return std::nullopt;
    if (v->isDouble()) {
        const double d = v->toDouble();
        // Outside what a 64-bit number holds (or not a number at all): no value.
        if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
        // The cast drops the fraction: 7.9 gives 7 and -7.9 gives -7.
        return qint64(d);
    }
    if (v->isString()) {
        bool ok = false;
        // The whole string must be an integer: "30" gives 30, while "7.5" clears ok and gives
        // none.
        const qint64 n = v->toString().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

void CloudKeyValueStore::setLongLong(const QString& key, qint64 value) { m_store.setLongLong(key, value); }
void CloudKeyValueStore::removeObject(const QString& key) { m_store.remove(key); }

bool CloudKeyValueStore::synchronize() {
    m_store.synchronize();
    return true;
}
