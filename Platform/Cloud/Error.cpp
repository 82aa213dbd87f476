/*
 * Turns error values into names, log text and JSON, and reads them back from JSON. The domain
 * decides how a code is read: only in the cloud domain does it get a name, and only outside it is
 * the domain written to JSON. Per-item errors are full errors themselves, so writing and reading
 * them recurses. Copies of an error share their per-item map and conflict records through shared
 * pointers, so the setters must not change what another copy still sees.
 */
#include "Platform/Cloud/Error.h"

#include <QJsonArray>

#include <cmath>

namespace ck {

// Any int may be passed: a code without a case here, such as 31, comes back as "error31".
QString errorCodeName(int code) {
    switch (ErrorCode(code)) {
    case ErrorCode::InternalError: return "internalError";
    case ErrorCode::PartialFailure: return "partialFailure";
    case ErrorCode::NetworkUnavailable: return "networkUnavailable";
    case ErrorCode::NetworkFailure: return "networkFailure";
    case ErrorCode::BadContainer: return "badContainer";
    case ErrorCode::ServiceUnavailable: return "serviceUnavailable";
    case ErrorCode::RequestRateLimited: return "requestRateLimited";
    case ErrorCode::MissingEntitlement: return "missingEntitlement";
    case ErrorCode::NotAuthenticated: return "notAuthenticated";
    case ErrorCode::PermissionFailure: return "permissionFailure";
    case ErrorCode::UnknownItem: return "unknownItem";
    case ErrorCode::InvalidArguments: return "invalidArguments";
    case ErrorCode::ResultsTruncated: return "resultsTruncated";
    case ErrorCode::ServerRecordChanged: return "serverRecordChanged";
    case ErrorCode::ServerRejectedRequest: return "serverRejectedRequest";
    case ErrorCode::AssetFileNotFound: return "assetFileNotFound";
    case ErrorCode::AssetFileModified: return "assetFileModified";
    case ErrorCode::IncompatibleVersion: return "incompatibleVersion";
    case ErrorCode::ConstraintViolation: return "constraintViolation";
    case ErrorCode::OperationCancelled: return "operationCancelled";
    case ErrorCode::ChangeTokenExpired: return "changeTokenExpired";
    case ErrorCode::BatchRequestFailed: return "batchRequestFailed";
    case ErrorCode::ZoneBusy: return "zoneBusy";
    case ErrorCode::BadDatabase: return "badDatabase";
    case ErrorCode::QuotaExceeded: return "quotaExceeded";
    case ErrorCode::ZoneNotFound: return "zoneNotFound";
    case ErrorCode::LimitExceeded: return "limitExceeded";
    case ErrorCode::UserDeletedZone: return "userDeletedZone";
    case ErrorCode::AccountTemporarilyUnavailable: return "accountTemporarilyUnavailable";
    default: return QString("error%1").arg(code);
    }
}

// Starts from a default error, which is a cloud one, and replaces its domain. With another domain,
// is() answers false even when the number equals a cloud code.
Error Error::foreign(QString domain, int code, QString description) {
    Error e;
    e.m_domain = std::move(domain);
    e.m_code = code;
    e.m_description = std::move(description);
    return e;
}

// A cloud error 27 without a description reads "limitExceeded"; an error of another domain gives
// its domain and number instead.
QString Error::localizedDescription() const {
    if (!m_description.isEmpty()) return m_description;
    return isCloudError() ? errorCodeName(m_code) : QString("%1 error %2").arg(m_domain).arg(m_code);
}

// A cloud error 27 with a retry of 3 seconds and no description gives <CKErrorDomain 27
// (limitExceeded) retryAfter=3>. Outside the cloud domain the parentheses stay empty.
QString Error::logDescription() const {
    QString s = QString("<%1 %2 (%3)").arg(m_domain).arg(m_code).arg(isCloudError() ? errorCodeName(m_code) : QString());
    if (!m_description.isEmpty()) s += " \"" + m_description + "\"";
    if (m_retryAfter) s += QString(" retryAfter=%1").arg(*m_retryAfter);
    if (m_partial && !m_partial->empty()) s += QString(" partial=%1").arg(m_partial->size());
    return s + ">";
}

// The static empty map lets callers iterate without a null check. Don't hold the reference across
// setPartialError, which may move this error to another map.
const std::map<ItemID, Error>& Error::partialErrorsByItemID() const {
    static const std::map<ItemID, Error> kNone;
    return m_partial ? *m_partial : kNone;
}

// A second error for the same item replaces the first.
Error& Error::setPartialError(const ItemID& item, const Error& e) {
    // The map is created on first use and cloned when another copy holds it; without the clone,
    // the write would show up in that copy too.
    if (!m_partial) m_partial = std::make_shared<std::map<ItemID, Error>>();
    else if (m_partial.use_count() > 1) m_partial = std::make_shared<std::map<ItemID, Error>>(*m_partial); // copies share
    (*m_partial)[item] = e;
    return *this;
}

// Sets all three at once, so an absent argument clears the record held before. New objects are
// made instead of writing into the old ones, which copies may still point at.
Error& Error::setConflictRecords(std::optional<Record> client, std::optional<Record> server, std::optional<Record> ancestor) {
    m_client = client ? std::make_shared<Record>(std::move(*client)) : nullptr;
    m_server = server ? std::make_shared<Record>(std::move(*server)) : nullptr;
    m_ancestor = ancestor ? std::make_shared<Record>(std::move(*ancestor)) : nullptr;
    return *this;
}

QJsonObject itemIdToJson(const ItemID& id) {
    switch (id.kind) {
    case ItemID::Kind::Record:
        return {{"kind", "record"}, {"recordName", id.recordID.recordName},
                {"zoneName", id.recordID.zoneID.zoneName}, {"ownerName", id.recordID.zoneID.ownerName}};
    case ItemID::Kind::Zone:
        return {{"kind", "zone"}, {"zoneName", id.zoneID.zoneName}, {"ownerName", id.zoneID.ownerName}};
    case ItemID::Kind::Subscription: return {{"kind", "subscription"}, {"subscriptionID", id.subscriptionID}};
    }
    // Reached only for a kind outside the enum; itemIdFromJson refuses the empty object.
    return {};
}

// Zone and owner names that are missing or not strings fall back to the defaults, while a record
// without a name is refused.
std::optional<ItemID> itemIdFromJson(const QJsonObject& o) {
    const QString kind = o.value("kind").toString();
    const ZoneID zone(o.value("zoneName").toString(kDefaultZoneName), o.value("ownerName").toString(kCurrentUserDefaultName));
    if (kind == "record") {
        const QString name = o.value("recordName").toString();
        if (name.isEmpty()) return std::nullopt;
        return ItemID(RecordID(name, zone));
    }
    if (kind == "zone") return ItemID(zone);
    if (kind == "subscription") return ItemID::subscription(o.value("subscriptionID").toString());
    return std::nullopt;
}

QJsonObject Error::toJson() const {
    QJsonObject o{{"code", m_code}};
    // Left out for cloud errors, because fromJson starts with the cloud domain and replaces it
    // only when the key is present.
    if (!isCloudError()) o["domain"] = m_domain;
    if (!m_description.isEmpty()) o["reason"] = m_description;
    if (m_retryAfter) o["retryAfter"] = *m_retryAfter;
    if (m_partial && !m_partial->empty()) {
        QJsonArray a;
        for (const auto& [item, e] : *m_partial) a.append(QJsonObject{{"item", itemIdToJson(item)}, {"error", e.toJson()}});
        o["partial"] = a;
    }
    if (m_client) o["clientRecord"] = m_client->toJson();
    if (m_server) o["serverRecord"] = m_server->toJson();
    if (m_ancestor) o["ancestorRecord"] = m_ancestor->toJson();
    return o;
}

std::optional<Error> Error::fromJson(const QJsonObject& o, int depth) {
    // The depth bounds recursion on nested input: the outer error is 0, its items 1 and their
    // items 2. Anything deeper is refused, and that refusal fails the whole parse.
    if (depth > 2 || !o.value("code").isDouble()) return std::nullopt;
    Error e;
    e.m_code = o.value("code").toInt();
    if (o.contains("domain")) e.m_domain = o.value("domain").toString();
    e.m_description = o.value("reason").toString();
    if (o.value("retryAfter").isDouble()) {
        const double r = o.value("retryAfter").toDouble();
        // An unusable delay is dropped and the rest of the error kept.
        if (std::isfinite(r) && r >= 0) e.m_retryAfter = r;
    }
    for (const auto& v : o.value("partial").toArray()) {
        const QJsonObject p = v.toObject();
        auto item = itemIdFromJson(p.value("item").toObject());
        auto inner = fromJson(p.value("error").toObject(), depth + 1);
        // One unreadable item rejects the entire error, so a caller never gets a partial list with
        // entries silently missing.
        if (!item || !inner) return std::nullopt;
        e.setPartialError(*item, *inner);
    }
    // A key that is missing or holds no object yields no record, without failing the parse.
    auto rec = [&](const char* key) -> std::optional<Record> {
        if (!o.value(key).isObject()) return std::nullopt;
        return Record::fromJson(o.value(key).toObject());
    };
    if (o.contains("clientRecord") || o.contains("serverRecord") || o.contains("ancestorRecord"))
        e.setConflictRecords(rec("clientRecord"), rec("serverRecord"), rec("ancestorRecord"));
    return e;
}

} // namespace ck
