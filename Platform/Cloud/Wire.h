#pragma once
// The requests a client makes of the cloud database and the answers it gets, as values and as
// JSON. The engine answers them in process (LocalDatabase); the server answers the same JSON
// over HTTP (HttpDatabase). Service is the one interface both transports implement; its calls
// block until the answer is there, so operations call them on their queue's thread.

#include "Platform/Cloud/Error.h"
#include "Platform/Cloud/Values.h"

#include <QJsonObject>
#include <QJsonValue>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

namespace ck {

enum class DatabaseScope { Public = 1, Private = 2 };

struct Scope {
    QString container;
    DatabaseScope database = DatabaseScope::Private;
    bool operator==(const Scope&) const = default;
};

enum class SavePolicy { IfServerRecordUnchanged = 0, ChangedKeys = 1, AllKeys = 2 };

struct ModifyZonesRequest {
    std::vector<RecordZone> save;
    std::vector<ZoneID> remove;
};
struct ModifyZonesResult {
    std::vector<RecordZone> saved;
    std::vector<ZoneID> deleted;
    OptionalError error;
};

struct FetchZonesRequest {
    std::optional<std::vector<ZoneID>> zoneIDs; // none: every zone
};
struct FetchZonesResult {
    std::map<ZoneID, RecordZone> zones;
    OptionalError error;
};

struct ModifySubscriptionsRequest {
    std::vector<Subscription> save;
    std::vector<QString> remove;
};
struct ModifySubscriptionsResult {
    std::vector<Subscription> saved;
    std::vector<QString> deleted;
    OptionalError error;
};

struct FetchSubscriptionsRequest {
    std::optional<std::vector<QString>> subscriptionIDs; // none: all
};
struct FetchSubscriptionsResult {
    std::map<QString, Subscription> subscriptions;
    OptionalError error;
};

struct DatabaseChangesRequest {
    ServerChangeToken token; // null: from the beginning
    int limit = 0;           // zones per page; 0: the server's page size
};
struct DatabaseChangesResult {
    std::vector<ZoneID> changed, deleted, purged;
    ServerChangeToken token;
    bool moreComing = false;
    OptionalError error;
};

struct ZoneChangesRequest {
    ZoneID zoneID;
    ServerChangeToken token; // null: from the beginning
    int limit = 0;           // records per page; 0: the server's page size
    std::optional<QStringList> desiredKeys;
};
struct RecordDeletion {
    RecordID recordID;
    QString recordType;
    bool operator==(const RecordDeletion&) const = default;
};
struct ZoneChangesResult {
    std::vector<Record> changed;
    std::vector<RecordDeletion> deleted;
    ServerChangeToken token;
    bool moreComing = false;
    OptionalError error;
};

struct ModifyRecordsRequest {
    std::vector<Record> save; // with the changed-keys policy only the changed keys are sent
    std::vector<RecordID> remove;
    SavePolicy policy = SavePolicy::IfServerRecordUnchanged;
    bool atomic = true; // custom zones only: one failure fails the whole request
};
struct ModifyRecordsResult {
    std::vector<Record> saved;
    std::vector<RecordID> deleted;
    OptionalError error;
};

struct FetchRecordsRequest {
    std::vector<RecordID> recordIDs;
    std::optional<QStringList> desiredKeys;
};
struct FetchedRecord {
    RecordID recordID;
    std::optional<Record> record;
    OptionalError error;
};
struct FetchRecordsResult {
    std::vector<FetchedRecord> results; // in the order asked for
    OptionalError error;
};

struct QueryRequest {
    std::optional<Query> query; // none when a cursor goes on
    QueryCursor cursor;
    std::optional<ZoneID> zoneID;
    int limit = 0; // 0: the server's page size
    std::optional<QStringList> desiredKeys;
};
struct QueryResult {
    std::vector<Record> records;
    QueryCursor cursor; // null at the end
    OptionalError error;
};

struct KeyValueResult {
    std::map<QString, QJsonValue> values;
    OptionalError error;
};

// The answer to a wait for changes: the database's change count now.
struct WaitResult {
    qint64 seq = 0;
    bool changed = false;
    bool subscribed = false; // the database has a subscription that asks for notices
    OptionalError error;
};

class Service {
public:
    virtual ~Service() = default;
    virtual ModifyZonesResult modifyZones(const Scope&, const ModifyZonesRequest&) = 0;
    virtual FetchZonesResult fetchZones(const Scope&, const FetchZonesRequest&) = 0;
    virtual ModifySubscriptionsResult modifySubscriptions(const Scope&, const ModifySubscriptionsRequest&) = 0;
    virtual FetchSubscriptionsResult fetchSubscriptions(const Scope&, const FetchSubscriptionsRequest&) = 0;
    virtual DatabaseChangesResult databaseChanges(const Scope&, const DatabaseChangesRequest&) = 0;
    virtual ZoneChangesResult zoneChanges(const Scope&, const ZoneChangesRequest&) = 0;
    virtual ModifyRecordsResult modifyRecords(const Scope&, const ModifyRecordsRequest&) = 0;
    virtual FetchRecordsResult fetchRecords(const Scope&, const FetchRecordsRequest&) = 0;
    virtual QueryResult query(const Scope&, const QueryRequest&) = 0;
    // Assets by the SHA-256 of their content (lower-case hex). hasAssets answers which of
    // the hashes the server lacks.
    virtual std::vector<QString> missingAssets(const std::vector<QString>& sha256, OptionalError* error) = 0;
    virtual OptionalError putAsset(const QString& sha256, const QByteArray& data) = 0;
    virtual std::optional<QByteArray> getAsset(const QString& sha256, OptionalError* error) = 0;
    // The account's small key-value store of a container.
    virtual KeyValueResult getValues(const QString& container) = 0;
    virtual KeyValueResult setValues(const QString& container, const std::map<QString, QJsonValue>& values) = 0;
    // Blocks until the database changes after `since` (a count from an earlier answer; -1: now),
    // `timeoutMs` passes, or `cancel` becomes true.
    virtual WaitResult waitForChanges(const Scope&, qint64 since, int timeoutMs, const std::atomic<bool>* cancel = nullptr) = 0;
};

// JSON forms, shared by the server and HttpDatabase. Decoders give false and a reason for
// JSON that is not such a request or answer.
namespace wire {
QJsonObject encode(const ModifyZonesRequest&);
QJsonObject encode(const ModifyZonesResult&);
QJsonObject encode(const FetchZonesRequest&);
QJsonObject encode(const FetchZonesResult&);
QJsonObject encode(const ModifySubscriptionsRequest&);
QJsonObject encode(const ModifySubscriptionsResult&);
QJsonObject encode(const FetchSubscriptionsRequest&);
QJsonObject encode(const FetchSubscriptionsResult&);
QJsonObject encode(const DatabaseChangesRequest&);
QJsonObject encode(const DatabaseChangesResult&);
QJsonObject encode(const ZoneChangesRequest&);
QJsonObject encode(const ZoneChangesResult&);
QJsonObject encode(const ModifyRecordsRequest&);
QJsonObject encode(const ModifyRecordsResult&);
// The answer to a save whose records the server stored exactly as sent (policies 0 and 2): the
// saved records carry their system fields only ("systemFieldsOnly": true); the client has the
// fields already.
QJsonObject encodeSystemFieldsOnly(const ModifyRecordsResult&);
// The saved records of such an answer made whole again from the records that were sent.
bool decode(const QJsonObject&, const ModifyRecordsRequest& sent, ModifyRecordsResult*, QString* error);
QJsonObject encode(const FetchRecordsRequest&);
QJsonObject encode(const FetchRecordsResult&);
QJsonObject encode(const QueryRequest&);
QJsonObject encode(const QueryResult&);
QJsonObject encode(const Query&);

bool decode(const QJsonObject&, ModifyZonesRequest*, QString* error);
bool decode(const QJsonObject&, ModifyZonesResult*, QString* error);
bool decode(const QJsonObject&, FetchZonesRequest*, QString* error);
bool decode(const QJsonObject&, FetchZonesResult*, QString* error);
bool decode(const QJsonObject&, ModifySubscriptionsRequest*, QString* error);
bool decode(const QJsonObject&, ModifySubscriptionsResult*, QString* error);
bool decode(const QJsonObject&, FetchSubscriptionsRequest*, QString* error);
bool decode(const QJsonObject&, FetchSubscriptionsResult*, QString* error);
bool decode(const QJsonObject&, DatabaseChangesRequest*, QString* error);
bool decode(const QJsonObject&, DatabaseChangesResult*, QString* error);
bool decode(const QJsonObject&, ZoneChangesRequest*, QString* error);
bool decode(const QJsonObject&, ZoneChangesResult*, QString* error);
bool decode(const QJsonObject&, ModifyRecordsRequest*, QString* error);
bool decode(const QJsonObject&, ModifyRecordsResult*, QString* error);
bool decode(const QJsonObject&, FetchRecordsRequest*, QString* error);
bool decode(const QJsonObject&, FetchRecordsResult*, QString* error);
bool decode(const QJsonObject&, QueryRequest*, QString* error);
bool decode(const QJsonObject&, QueryResult*, QString* error);
bool decode(const QJsonObject&, Query*, QString* error);

QJsonObject zoneToJson(const ZoneID&);
std::optional<ZoneID> zoneFromJson(const QJsonValue&);
QJsonObject recordIdToJson(const RecordID&);
std::optional<RecordID> recordIdFromJson(const QJsonValue&);
QString scopeName(DatabaseScope);
std::optional<DatabaseScope> scopeFromName(const QString&);
} // namespace wire

} // namespace ck
