#pragma once
// Errors of the cloud database. The codes are the cloud service's published numbers, so code 27
// here is code 27 wherever the sync engine tests for it.

#include "Platform/Cloud/Values.h"

#include <QJsonObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace ck {

inline const QString kErrorDomain = QStringLiteral("CKErrorDomain");

enum class ErrorCode : int {
    InternalError = 1,
    PartialFailure = 2,
    NetworkUnavailable = 3,
    NetworkFailure = 4,
    BadContainer = 5,
    ServiceUnavailable = 6,
    RequestRateLimited = 7,
    MissingEntitlement = 8,
    NotAuthenticated = 9,
    PermissionFailure = 10,
    UnknownItem = 11,
    InvalidArguments = 12,
    ResultsTruncated = 13,
    ServerRecordChanged = 14,
    ServerRejectedRequest = 15,
    AssetFileNotFound = 16,
    AssetFileModified = 17,
    IncompatibleVersion = 18,
    ConstraintViolation = 19,
    OperationCancelled = 20,
    ChangeTokenExpired = 21,
    BatchRequestFailed = 22,
    ZoneBusy = 23,
    BadDatabase = 24,
    QuotaExceeded = 25,
    ZoneNotFound = 26,
    LimitExceeded = 27,
    UserDeletedZone = 28,
    TooManyParticipants = 29,
    AlreadyShared = 30,
    ReferenceViolation = 31,
    ManagedAccountRestricted = 32,
    ParticipantMayNeedVerification = 33,
    ServerResponseLost = 34,
    AssetNotAvailable = 35,
    AccountTemporarilyUnavailable = 36,
};

// What a per-item error belongs to: a record, a zone or a subscription.
struct ItemID {
    enum class Kind { Record, Zone, Subscription };
    Kind kind = Kind::Record;
    RecordID recordID;     // Record
    ZoneID zoneID;         // Zone
    QString subscriptionID; // Subscription

    ItemID() = default;
    ItemID(RecordID r) : kind(Kind::Record), recordID(std::move(r)) {}
    ItemID(ZoneID z) : kind(Kind::Zone), zoneID(std::move(z)) {}
    static ItemID subscription(QString id) {
        ItemID i;
        i.kind = Kind::Subscription;
        i.subscriptionID = std::move(id);
        return i;
    }
    bool operator==(const ItemID& o) const {
        return kind == o.kind && recordID == o.recordID && zoneID == o.zoneID && subscriptionID == o.subscriptionID;
    }
    bool operator<(const ItemID& o) const {
        if (kind != o.kind) return kind < o.kind;
        if (!(recordID == o.recordID)) return recordID < o.recordID;
        if (!(zoneID == o.zoneID)) return zoneID < o.zoneID;
        return subscriptionID < o.subscriptionID;
    }
};

class Error {
public:
    Error() = default;
    Error(ErrorCode code, QString description = {}) : m_code(int(code)), m_description(std::move(description)) {}
    // An error of another domain (a network error of the platform, for instance).
    static Error foreign(QString domain, int code, QString description);

    QString domain() const { return m_domain; }
    bool isCloudError() const { return m_domain == kErrorDomain; }
    int code() const { return m_code; }
    ErrorCode errorCode() const { return ErrorCode(m_code); }
    bool is(ErrorCode c) const { return isCloudError() && m_code == int(c); }
    QString localizedDescription() const;
    QString logDescription() const;

    // Seconds the server asks the client to wait before it tries again; none when it did not say.
    std::optional<double> retryAfterSeconds() const { return m_retryAfter; }
    Error& setRetryAfterSeconds(std::optional<double> s) {
        m_retryAfter = s;
        return *this;
    }

    // The errors of single items of a partial (2) or batch (22) failure.
    const std::map<ItemID, Error>& partialErrorsByItemID() const;
    Error& setPartialError(const ItemID& item, const Error& e);

    // A conflict (14): the record as the client sent it, as the server holds it, and the state
    // the client's change was based on (its system fields; the server keeps no older versions).
    const Record* clientRecord() const { return m_client.get(); }
    const Record* serverRecord() const { return m_server.get(); }
    const Record* ancestorRecord() const { return m_ancestor.get(); }
    Error& setConflictRecords(std::optional<Record> client, std::optional<Record> server, std::optional<Record> ancestor);

    // {"code": 27, "reason": "...", "retryAfter": 3.0, "partial": [{"item": {...}, "error": {...}}],
    //  "clientRecord": {...}, "serverRecord": {...}, "ancestorRecord": {...}}
    QJsonObject toJson() const;
    static std::optional<Error> fromJson(const QJsonObject& json, int depth = 0);

private:
    QString m_domain = kErrorDomain;
    int m_code = int(ErrorCode::InternalError);
    QString m_description;
    std::optional<double> m_retryAfter;
    std::shared_ptr<std::map<ItemID, Error>> m_partial;
    std::shared_ptr<Record> m_client, m_server, m_ancestor;
};

// The name of a code ("limitExceeded"), for descriptions and logs.
QString errorCodeName(int code);

// Optional error results, as the operations' callbacks carry them.
using OptionalError = std::optional<Error>;

QJsonObject itemIdToJson(const ItemID& id);
std::optional<ItemID> itemIdFromJson(const QJsonObject& json);

} // namespace ck
