#pragma once
// A database of a container (the private or the public one) as a client sees it: the service it
// talks to, the scope it names, and the folder where fetched assets are kept.

#include "Platform/Cloud/Wire.h"

#include "Platform/Core/OperationQueue.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

namespace ck {

using Operation = platform::Operation;
using OperationQueue = platform::OperationQueue;

class DatabaseOperation;

class Database : public std::enable_shared_from_this<Database> {
public:
    Database(std::shared_ptr<Service> service, Scope scope, QString assetCacheDir);

    DatabaseScope databaseScope() const { return m_scope.database; }
    const Scope& scope() const { return m_scope; }
    Service& service() const { return *m_service; }
    const std::shared_ptr<Service>& servicePointer() const { return m_service; }
    // Where fetched assets are written, one file per content hash; made private (0700).
    QString assetCacheDir() const { return m_assetDir; }

    // Runs the operation on this database's own queue (one at a time).
    void add(const std::shared_ptr<DatabaseOperation>& op);

    // Uploads the assets of the records that the server does not have yet. Answers a per-item
    // error for a record whose asset file cannot be read. Fills in each asset's hash and size.
    std::map<RecordID, Error> uploadAssets(std::vector<Record>& records, OptionalError* error);
    // Downloads the record's assets into the asset cache and points them there; an asset that
    // cannot be downloaded keeps an empty path.
    void downloadAssets(Record& record);

private:
    std::shared_ptr<Service> m_service;
    Scope m_scope;
    QString m_assetDir;
    std::unique_ptr<OperationQueue> m_queue;
    std::once_flag m_queueOnce;
};

// A service that answers every call with "not authenticated" (9): the program without a sync
// account.
class UnauthenticatedService : public Service {
public:
    ModifyZonesResult modifyZones(const Scope&, const ModifyZonesRequest&) override;
    FetchZonesResult fetchZones(const Scope&, const FetchZonesRequest&) override;
    ModifySubscriptionsResult modifySubscriptions(const Scope&, const ModifySubscriptionsRequest&) override;
    FetchSubscriptionsResult fetchSubscriptions(const Scope&, const FetchSubscriptionsRequest&) override;
    DatabaseChangesResult databaseChanges(const Scope&, const DatabaseChangesRequest&) override;
    ZoneChangesResult zoneChanges(const Scope&, const ZoneChangesRequest&) override;
    ModifyRecordsResult modifyRecords(const Scope&, const ModifyRecordsRequest&) override;
    FetchRecordsResult fetchRecords(const Scope&, const FetchRecordsRequest&) override;
    QueryResult query(const Scope&, const QueryRequest&) override;
    std::vector<QString> missingAssets(const std::vector<QString>&, OptionalError* error) override;
    OptionalError putAsset(const QString&, const QByteArray&) override;
    std::optional<QByteArray> getAsset(const QString&, OptionalError* error) override;
    KeyValueResult getValues(const QString&) override;
    KeyValueResult setValues(const QString&, const std::map<QString, QJsonValue>&) override;
    WaitResult waitForChanges(const Scope&, qint64, int, const std::atomic<bool>*) override;
    static Error error();
};

// Listens for changes of a database by long-polling its service, in the service's place of the
// silent push: after each change made elsewhere, while the database has a subscription that
// asks for content-available notices, remoteNotification() is emitted on the main thread.
class PushListener : public QObject {
    Q_OBJECT
public:
    explicit PushListener(std::shared_ptr<Database> database, QObject* parent = nullptr);
    ~PushListener() override;
    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // How long one wait lasts before it is made again (the server's answer comes earlier on a
    // change).
    void setPollTimeout(int ms) { m_pollMs = ms; }

signals:
    // On the listener's thread: a change elsewhere; the server took the wait (the first time,
    // and again after a failure); a wait failed (once until one is taken again).
    void remoteNotification();
    void listening();
    void listeningFailed(const ck::Error& error);

private:
    void loop();

    std::shared_ptr<Database> m_database;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_pollMs{25000};
    std::thread m_thread;
};

} // namespace ck
