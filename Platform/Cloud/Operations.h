#pragma once
// The operations of the cloud database. Set the inputs and the callback blocks, set `database`
// (or hand the operation to Database::add), and add it to an OperationQueue. Each runs on its
// queue's thread: the callbacks come on that thread, never on the main thread, and the operation
// counts as finished only after its completion block has run, so
// waitUntilAllOperationsAreFinished() sees what the callbacks wrote. A cancelled operation calls
// its completion with operationCancelled (20).

#include "Platform/Cloud/Database.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ck {

class DatabaseOperation : public Operation {
    Q_OBJECT
public:
    std::shared_ptr<Database> database;
    int qualityOfService = 25; // kept for the callers; all operations run alike

    // Cancels: a waiting operation reports operationCancelled when its turn comes; a running one
    // stops before its next request.
    void cancel() override;
    bool isCancelled() const { return m_cancelRequested; }

protected:
    void main() final;
    virtual void run(Database& db) = 0;
    // The error a cancelled or database-less operation reports.
    virtual void failAll(const Error& e) = 0;
    static Error cancelledError() { return Error(ErrorCode::OperationCancelled, "the operation was cancelled"); }

private:
    std::atomic<bool> m_cancelRequested{false};
};

class ModifyRecordZonesOperation : public DatabaseOperation {
    Q_OBJECT
public:
    ModifyRecordZonesOperation() = default;
    ModifyRecordZonesOperation(std::vector<RecordZone> save, std::vector<ZoneID> remove)
        : recordZonesToSave(std::move(save)), recordZoneIDsToDelete(std::move(remove)) {}
    std::vector<RecordZone> recordZonesToSave;
    std::vector<ZoneID> recordZoneIDsToDelete;
    std::function<void(const std::vector<RecordZone>& saved, const std::vector<ZoneID>& deleted, const OptionalError&)>
        modifyRecordZonesCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

class FetchRecordZonesOperation : public DatabaseOperation {
    Q_OBJECT
public:
    FetchRecordZonesOperation() = default;
    explicit FetchRecordZonesOperation(std::vector<ZoneID> ids) : recordZoneIDs(std::move(ids)) {}
    static std::shared_ptr<FetchRecordZonesOperation> fetchAllRecordZonesOperation();
    std::optional<std::vector<ZoneID>> recordZoneIDs; // none: all zones
    std::function<void(const std::map<ZoneID, RecordZone>& zonesByID, const OptionalError&)> fetchRecordZonesCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

class ModifySubscriptionsOperation : public DatabaseOperation {
    Q_OBJECT
public:
    ModifySubscriptionsOperation() = default;
    ModifySubscriptionsOperation(std::vector<Subscription> save, std::vector<QString> remove)
        : subscriptionsToSave(std::move(save)), subscriptionIDsToDelete(std::move(remove)) {}
    std::vector<Subscription> subscriptionsToSave;
    std::vector<QString> subscriptionIDsToDelete;
    std::function<void(const std::vector<Subscription>& saved, const std::vector<QString>& deleted, const OptionalError&)>
        modifySubscriptionsCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

class FetchSubscriptionsOperation : public DatabaseOperation {
    Q_OBJECT
public:
    std::optional<std::vector<QString>> subscriptionIDs; // none: all
    std::function<void(const std::map<QString, Subscription>&, const OptionalError&)> fetchSubscriptionCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

// The zones of the database that changed since a token, page by page: the zone callbacks for
// each page, changeTokenUpdatedBlock between pages, then the completion with the last token.
class FetchDatabaseChangesOperation : public DatabaseOperation {
    Q_OBJECT
public:
    FetchDatabaseChangesOperation() = default;
    explicit FetchDatabaseChangesOperation(std::optional<ServerChangeToken> token) : previousServerChangeToken(std::move(token)) {}
    std::optional<ServerChangeToken> previousServerChangeToken;
    int resultsLimit = 0;
    bool fetchAllChanges = true;
    std::function<void(const ZoneID&)> recordZoneWithIDChangedBlock;
    std::function<void(const ZoneID&)> recordZoneWithIDWasDeletedBlock;
    std::function<void(const ZoneID&)> recordZoneWithIDWasPurgedBlock;
    std::function<void(const ServerChangeToken&)> changeTokenUpdatedBlock;
    std::function<void(const std::optional<ServerChangeToken>& token, bool moreComing, const OptionalError&)>
        fetchDatabaseChangesCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

struct ZoneConfiguration {
    std::optional<ServerChangeToken> previousServerChangeToken;
    int resultsLimit = 0;
    std::optional<QStringList> desiredKeys;
};

// The changes of zones since their tokens: each changed record (latest state only) and each
// deletion with its type; between pages recordZoneChangeTokensUpdatedBlock with the token so
// far; per zone recordZoneFetchCompletionBlock; at the end the operation's completion (a partial
// failure naming the zones that failed).
class FetchRecordZoneChangesOperation : public DatabaseOperation {
    Q_OBJECT
public:
    FetchRecordZoneChangesOperation() = default;
    FetchRecordZoneChangesOperation(std::vector<ZoneID> zones, std::map<ZoneID, ZoneConfiguration> configs)
        : recordZoneIDs(std::move(zones)), configurationsByRecordZoneID(std::move(configs)) {}
    std::vector<ZoneID> recordZoneIDs;
    std::map<ZoneID, ZoneConfiguration> configurationsByRecordZoneID;
    bool fetchAllChanges = true;
    std::function<void(const Record&)> recordChangedBlock;
    std::function<void(const RecordID&, const QString& recordType)> recordWithIDWasDeletedBlock;
    std::function<void(const ZoneID&, const std::optional<ServerChangeToken>&, const QByteArray& clientChangeTokenData)>
        recordZoneChangeTokensUpdatedBlock;
    std::function<void(const ZoneID&, const std::optional<ServerChangeToken>&, const QByteArray& clientChangeTokenData,
                       bool moreComing, const OptionalError&)>
        recordZoneFetchCompletionBlock;
    std::function<void(const OptionalError&)> fetchRecordZoneChangesCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

// Saves and deletes records in one request. Assets are uploaded first. Saved records come back
// with the server's system fields. Deleting a missing record succeeds.
class ModifyRecordsOperation : public DatabaseOperation {
    Q_OBJECT
public:
    ModifyRecordsOperation() = default;
    ModifyRecordsOperation(std::vector<Record> save, std::vector<RecordID> remove)
        : recordsToSave(std::move(save)), recordIDsToDelete(std::move(remove)) {}
    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::IfServerRecordUnchanged;
    bool isAtomic = true;
    // Optional: each saved record (or its error) before the completion.
    std::function<void(const RecordID&, const std::optional<Record>&, const OptionalError&)> perRecordSaveBlock;
    std::function<void(const std::vector<Record>& saved, const std::vector<RecordID>& deleted, const OptionalError&)>
        modifyRecordsCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

class FetchRecordsOperation : public DatabaseOperation {
    Q_OBJECT
public:
    FetchRecordsOperation() = default;
    explicit FetchRecordsOperation(std::vector<RecordID> ids) : recordIDs(std::move(ids)) {}
    std::vector<RecordID> recordIDs;
    std::optional<QStringList> desiredKeys;
    std::function<void(const std::optional<Record>&, const RecordID&, const OptionalError&)> perRecordCompletionBlock;
    std::function<void(const std::map<RecordID, Record>& recordsByID, const OptionalError&)> fetchRecordsCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

// One page of a query; a cursor in the completion means more records wait. Make a new operation
// with that cursor to go on.
class QueryOperation : public DatabaseOperation {
    Q_OBJECT
public:
    QueryOperation() = default;
    explicit QueryOperation(Query q) : query(std::move(q)) {}
    explicit QueryOperation(QueryCursor c) : cursor(std::move(c)) {}
    std::optional<Query> query;
    QueryCursor cursor;
    std::optional<ZoneID> zoneID;
    int resultsLimit = 0; // 0: the server's page size
    std::optional<QStringList> desiredKeys;
    std::function<void(const Record&)> recordFetchedBlock;
    std::function<void(const QueryCursor& cursor, const OptionalError&)> queryCompletionBlock;

protected:
    void run(Database& db) override;
    void failAll(const Error& e) override;
};

} // namespace ck
