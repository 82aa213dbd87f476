#pragma once
// A small key-value store shared by the installations of one account (the service's key-value
// store): values set here reach the server on synchronize(), and values other installations set
// arrive with didChangeExternally(). Reads answer from memory at once.

#include "Platform/Cloud/Container.h"

#include <QJsonValue>
#include <QObject>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace ck {

class KeyValueStore : public QObject {
    Q_OBJECT
public:
    explicit KeyValueStore(std::shared_ptr<Container> container, QObject* parent = nullptr);
    ~KeyValueStore() override;
    // The store of the default container, made on first use.
    static KeyValueStore& defaultStore();

    std::optional<QJsonValue> object(const QString& key) const;
    qint64 longLong(const QString& key) const; // 0 when there is none
    void setObject(const QString& key, const QJsonValue& value);
    void setLongLong(const QString& key, qint64 value) { setObject(key, QJsonValue(double(value))); }
    void remove(const QString& key) { setObject(key, QJsonValue()); }

    // Sends what was set here and fetches what others set, in the background; returns at once.
    void synchronize();
    // Blocks until the synchronizations asked for so far are done (tests).
    void waitForSynchronization();

signals:
    // On the main thread: keys another installation changed (or removed).
    void didChangeExternally(const QStringList& keys);

private:
    void runSync();

    std::shared_ptr<Container> m_container;
    mutable std::mutex m_mutex;
    std::map<QString, QJsonValue> m_values;
    std::map<QString, QJsonValue> m_pending;
    std::unique_ptr<OperationQueue> m_queue;
};

} // namespace ck
