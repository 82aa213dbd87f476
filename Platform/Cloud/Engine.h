#pragma once
// The record-store engine: the one implementation of the cloud database's semantics, over a
// SqlStore (SQLite here, PostgreSQL in the server). Transport-free and synchronous; every call
// names the account it acts for. Thread-safe: calls on one engine run one at a time.
//
// What it keeps, per account, container and database ("scope"):
//  - zones with an epoch (a recreated zone starts a new epoch, and older tokens expire with 21);
//    a zone deleted by the user (admin command or fault) answers 28 until it is saved again;
//  - records with a change tag, the system fields and their fields; deletions leave tombstones
//    that keep the record type; one change sequence numbers every change of the scope, so zone
//    changes come in pages with intermediate tokens and the latest state per record only;
//  - deleteSelf references: deleting a target deletes the records that point at it, in turn;
//  - subscriptions; and per account the assets (by SHA-256) and a small key-value store.
// Limits: at most 400 items and about 2 MB of fields a request (27), about 1 MB a record (27 for
// that item), an optional quota per account (25). Deleting a missing record succeeds; references
// to records that do not exist (yet) are accepted.
// Tokens and cursors are signed with a secret of the database, so forged or stale ones are
// refused with 21 (tokens) or 12 (cursors).

#include "Platform/Cloud/SqlStore.h"
#include "Platform/Cloud/Wire.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ck {

// Who makes a call: an account of the database, and whether it may publish to the public
// database (the server's admin commands only).
struct Caller {
    qint64 accountID = 0;
    bool admin = false;
};

struct EngineLimits {
    int maxItemsPerRequest = 400;
    qint64 maxRequestBytes = 2 * 1000 * 1000;
    qint64 maxRecordBytes = 1000 * 1000;
    qint64 maxAssetBytes = 256LL * 1024 * 1024;
    int zoneChangesPageSize = 400;
    int databaseChangesPageSize = 400;
    int queryPageSize = 100;
    qint64 defaultQuotaBytes = 0; // 0: no quota
};

// Faults a test asks for. Reachable only in process and through a server started for tests.
struct Fault {
    enum class Kind {
        FailNext,       // the next `count` calls (of `operation`, or any) fail with code and retry-after
        FailItems,      // the next modify answers `code` for the named records (per-item)
        AccountState,   // every call of the account fails with `code` (9 or 36) until cleared (code 0)
    };
    Kind kind = Kind::FailNext;
    int count = 1;
    int code = int(ErrorCode::ServiceUnavailable);
    std::optional<double> retryAfter;
    QString operation; // "modifyRecords", "zoneChanges", ... ; empty: any
    QStringList recordNames;
    qint64 accountID = 0; // 0: any account
};

class Engine {
public:
    // The engine over a store; creates the tables when they are missing.
    explicit Engine(std::unique_ptr<SqlStore> store, EngineLimits limits = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A private in-memory engine (tests) or a SQLite file.
    static std::shared_ptr<Engine> inMemory(EngineLimits limits = {});
    static std::shared_ptr<Engine> openSqlite(const QString& path, EngineLimits limits = {});

    EngineLimits limits() const;
    void setLimits(const EngineLimits& l);
    // The clock of modification dates (tests fix it).
    void setClock(std::function<QDateTime()> clock);

    // Accounts. addAccount answers the bearer token, once; only its hash is kept. authenticate
    // answers the account of a token, none for an unknown one (compared in constant time).
    struct NewAccount {
        qint64 accountID = 0;
        QString token;
        OptionalError error;
    };
    NewAccount addAccount(const QString& name);
    std::optional<qint64> authenticate(const QString& token);
    std::optional<qint64> accountID(const QString& name);
    // A token for an existing account, replacing the old one.
    NewAccount resetToken(const QString& name);
    void setQuota(qint64 accountID, qint64 bytes);

    ModifyZonesResult modifyZones(const Caller&, const Scope&, const ModifyZonesRequest&);
    FetchZonesResult fetchZones(const Caller&, const Scope&, const FetchZonesRequest&);
    ModifySubscriptionsResult modifySubscriptions(const Caller&, const Scope&, const ModifySubscriptionsRequest&);
    FetchSubscriptionsResult fetchSubscriptions(const Caller&, const Scope&, const FetchSubscriptionsRequest&);
    DatabaseChangesResult databaseChanges(const Caller&, const Scope&, const DatabaseChangesRequest&);
    ZoneChangesResult zoneChanges(const Caller&, const Scope&, const ZoneChangesRequest&);
    ModifyRecordsResult modifyRecords(const Caller&, const Scope&, const ModifyRecordsRequest&);
    FetchRecordsResult fetchRecords(const Caller&, const Scope&, const FetchRecordsRequest&);
    QueryResult query(const Caller&, const Scope&, const QueryRequest&);
    std::vector<QString> missingAssets(const Caller&, const std::vector<QString>& sha256, OptionalError* error);
    OptionalError putAsset(const Caller&, const QString& sha256, const QByteArray& data);
    std::optional<QByteArray> getAsset(const Caller&, const QString& sha256, OptionalError* error);
    KeyValueResult getValues(const Caller&, const QString& container);
    KeyValueResult setValues(const Caller&, const QString& container, const std::map<QString, QJsonValue>& values);

    // The change count of a database (-1 when it has none yet) and a wait for it to pass `since`.
    qint64 changeSequence(const Caller&, const Scope&);
    WaitResult waitForChanges(const Caller&, const Scope&, qint64 since, int timeoutMs,
                              const std::atomic<bool>* interrupted = nullptr);
    // Whether the database has a subscription that asks for content-available notices.
    bool hasPushSubscription(const Caller&, const Scope&);
    // Called after every committed change: (account, container, database, sequence), on the
    // thread that made it (or the store's notice thread). Public database changes name account 0;
    // account -1 means "any database may have changed". Returns an id for removeChangeObserver.
    int addChangeObserver(std::function<void(qint64, const QString&, DatabaseScope, qint64)> observer);
    void removeChangeObserver(int id);
    // Wakes the waiters after a change another server made (the store's notice).
    void externalChange(const QString& payload);

    // Administration and faults.
    // The user deleted the zone: its records go, and it answers 28 until saved again.
    OptionalError userDeleteZone(qint64 accountID, const Scope&, const ZoneID&);
    // Tokens of the zone (or, with none, of the database and all its zones) expire: the next
    // fetch with one of them answers 21.
    OptionalError expireTokens(qint64 accountID, const Scope&, const std::optional<ZoneID>& zone);
    void injectFault(const Fault& f);
    void clearFaults();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The engine as a Service for one caller: what LocalDatabase calls in process.
class EngineService : public Service {
public:
    EngineService(std::shared_ptr<Engine> engine, Caller caller) : m_engine(std::move(engine)), m_caller(caller) {}
    ModifyZonesResult modifyZones(const Scope& s, const ModifyZonesRequest& r) override { return m_engine->modifyZones(m_caller, s, r); }
    FetchZonesResult fetchZones(const Scope& s, const FetchZonesRequest& r) override { return m_engine->fetchZones(m_caller, s, r); }
    ModifySubscriptionsResult modifySubscriptions(const Scope& s, const ModifySubscriptionsRequest& r) override {
        return m_engine->modifySubscriptions(m_caller, s, r);
    }
    FetchSubscriptionsResult fetchSubscriptions(const Scope& s, const FetchSubscriptionsRequest& r) override {
        return m_engine->fetchSubscriptions(m_caller, s, r);
    }
    DatabaseChangesResult databaseChanges(const Scope& s, const DatabaseChangesRequest& r) override {
        return m_engine->databaseChanges(m_caller, s, r);
    }
    ZoneChangesResult zoneChanges(const Scope& s, const ZoneChangesRequest& r) override { return m_engine->zoneChanges(m_caller, s, r); }
    ModifyRecordsResult modifyRecords(const Scope& s, const ModifyRecordsRequest& r) override {
        return m_engine->modifyRecords(m_caller, s, r);
    }
    FetchRecordsResult fetchRecords(const Scope& s, const FetchRecordsRequest& r) override { return m_engine->fetchRecords(m_caller, s, r); }
    QueryResult query(const Scope& s, const QueryRequest& r) override { return m_engine->query(m_caller, s, r); }
    std::vector<QString> missingAssets(const std::vector<QString>& h, OptionalError* e) override { return m_engine->missingAssets(m_caller, h, e); }
    OptionalError putAsset(const QString& h, const QByteArray& data) override { return m_engine->putAsset(m_caller, h, data); }
    std::optional<QByteArray> getAsset(const QString& h, OptionalError* e) override { return m_engine->getAsset(m_caller, h, e); }
    KeyValueResult getValues(const QString& c) override { return m_engine->getValues(m_caller, c); }
    KeyValueResult setValues(const QString& c, const std::map<QString, QJsonValue>& v) override { return m_engine->setValues(m_caller, c, v); }
    WaitResult waitForChanges(const Scope& s, qint64 since, int timeoutMs, const std::atomic<bool>* cancel) override {
        return m_engine->waitForChanges(m_caller, s, since, timeoutMs, cancel);
    }

    const std::shared_ptr<Engine>& engine() const { return m_engine; }
    const Caller& caller() const { return m_caller; }

private:
    std::shared_ptr<Engine> m_engine;
    Caller m_caller;
};

} // namespace ck
