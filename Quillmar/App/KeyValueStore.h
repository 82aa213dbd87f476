#pragma once
// The key-value store shared between the user's machines. The program shares one value through
// it: "removeHistoryItemsAfter". With sync on and an account, the sync server's key-value store
// (CloudKeyValueStore); otherwise the values stay on this machine (LocalKeyValueStore).

#include "Platform/Defaults/UserDefaults.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ck {
class KeyValueStore;
}

class UbiquitousKeyValueStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The store of the process (a LocalKeyValueStore unless one was set).
    static UbiquitousKeyValueStore& defaultStore();
    // Replaces the store of the process (takes ownership); null: a new local store again.
    static void setDefaultStore(std::unique_ptr<UbiquitousKeyValueStore> store);
    static bool hasDefaultStore();

    // The integer under the key; none when the store holds none.
    virtual std::optional<qint64> longLongValue(const QString& key) const = 0;
    virtual void setLongLong(const QString& key, qint64 value) = 0;
    virtual void removeObject(const QString& key) = 0;
    // Exchanges values with the other machines now; true when it could.
    virtual bool synchronize() = 0;

signals:
    // Values changed on another machine (or the store's contents were replaced).
    void didChangeExternally(const QStringList& changedKeys);
};

// Keeps the values in a file of the settings folder ("KeyValueStore.json").
class LocalKeyValueStore : public UbiquitousKeyValueStore {
    Q_OBJECT
public:
    explicit LocalKeyValueStore(const QString& filePath = defaultFilePath(), QObject* parent = nullptr);
    static QString defaultFilePath();

    std::optional<qint64> longLongValue(const QString& key) const override;
    void setLongLong(const QString& key, qint64 value) override;
    void removeObject(const QString& key) override;
    bool synchronize() override { return true; }

    // A change as another machine would make it: the value is stored (none removes it) and
    // didChangeExternally is emitted.
    void applyExternalChange(const QString& key, const std::optional<qint64>& value);

private:
    defaults::UserDefaults m_values;
};

// The sync server's key-value store of the account (ck::KeyValueStore): values set here go out
// on synchronize(), values other installations set arrive with didChangeExternally.
class CloudKeyValueStore : public UbiquitousKeyValueStore {
    Q_OBJECT
public:
    explicit CloudKeyValueStore(ck::KeyValueStore& store, QObject* parent = nullptr);

    // A number (or a string of one) under the key; none for anything else.
    std::optional<qint64> longLongValue(const QString& key) const override;
    void setLongLong(const QString& key, qint64 value) override;
    void removeObject(const QString& key) override;
    bool synchronize() override;

private:
    ck::KeyValueStore& m_store;
};
