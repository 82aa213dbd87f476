/*
 * Turns the requests and results of the cloud operations into JSON objects and reads them back.
 * Every encode has a decode that fills a structure given by the caller, stops at the first
 * malformed part, returns false and leaves a reason in the optional error text. The small helpers
 * at the top carry the shared rules for lists, errors, tokens, limits and desired keys, so a
 * change there reaches many messages at once. Decoders append to the lists of the target and do
 * not clear them, so hand them a newly made structure and drop it when they fail.
 */
#include "Platform/Cloud/Wire.h"

#include <QJsonArray>

namespace ck::wire {

namespace {
// The result is false in both cases, so a decoder can note its reason and fail in one statement. A
// null error pointer just drops the reason.
bool bad(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// Latin-1 maps one byte to one character of the same number, so token bytes outside ASCII come
// back unchanged: byte 0xE9 travels as U+00E9 and toLatin1() makes it 0xE9 again. UTF-8 decoding
// would damage such bytes.
QString tokenText(const ServerChangeToken& t) { return QString::fromLatin1(t.data()); }
// A missing or non-text value reads as an empty string and so gives a null token. Callers that
// must tell a wrong type from a missing token check it before the call.
ServerChangeToken tokenFrom(const QJsonValue& v) { return ServerChangeToken::fromData(v.toString().toLatin1()); }

void putError(QJsonObject& o, const OptionalError& e) {
    if (e) o["error"] = e->toJson();
}
// The return value tells whether the JSON could be read, not whether the operation succeeded: a
// well-formed error is stored in e and still returns true. Without the key, e stays as it was.
bool getError(const QJsonObject& o, OptionalError* e, QString* error) {
    if (!o.contains("error")) return true;
    auto x = Error::fromJson(o.value("error").toObject());
    if (!x) return bad(error, "malformed error");
    *e = *x;
    return true;
}

template <typename T, typename F> QJsonArray arrayOf(const std::vector<T>& v, F f) {
    QJsonArray a;
    for (const auto& x : v) a.append(f(x));
    return a;
}

// Decodes every element of an array (a missing key is an empty array).
template <typename T, typename F> bool listOf(const QJsonObject& o, const char* key, std::vector<T>* out, F f, QString* error) {
    // Only a missing key counts as empty. An explicit null is neither undefined nor an array, so
    // it is refused like any other wrong type.
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) return true;
    if (!v.isArray()) return bad(error, QString("%1 is not an array").arg(key));
    for (const auto& x : v.toArray()) {
        std::optional<T> e = f(x);
        // One bad element fails the whole list. The elements before it stay in out.
        if (!e) return bad(error, QString("malformed element of %1").arg(key));
        out->push_back(std::move(*e));
    }
    return true;
}

// The reason from Record::fromJson is not passed on here, so list callers report only which key
// held the malformed element.
std::optional<Record> recordFrom(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    return Record::fromJson(v.toObject());
}

// Keeps "not given" (null) apart from an empty list ([]). The encoders here leave the key out
// altogether when the keys are not given.
QJsonValue keysJson(const std::optional<QStringList>& keys) {
    if (!keys) return QJsonValue();
    return QJsonArray::fromStringList(*keys);
}
// Missing and null both leave keys unset, while [] sets it to an empty list; the two states stay
// distinct after a round trip.
bool keysFrom(const QJsonObject& o, std::optional<QStringList>* keys, QString* error) {
    const QJsonValue v = o.value("desiredKeys");
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isArray()) return bad(error, "desiredKeys is not an array");
    // Collected in a local list first, so keys is touched only once every element proved to be
    // text.
    QStringList l;
    for (const auto& x : v.toArray()) {
        if (!x.isString()) return bad(error, "desiredKeys holds a non-text");
        l << x.toString();
    }
    *keys = l;
    return true;
}

// Zero stands for "no limit given", which is why the encoders write a limit only when it is above
// 0. A missing, fractional or non-numeric limit also gives 0, and so does a negative one: -5
// becomes 0.
int limitFrom(const QJsonObject& o) {
    const int n = o.value("limit").toInt(0);
    return n < 0 ? 0 : n;
}

// These texts are the wire form of the operators, and opFrom() compares against them, so changing
// one changes what both directions accept.
const char* opName(Comparison::Op op) {
    switch (op) {
    case Comparison::Op::Equal: return "==";
    case Comparison::Op::NotEqual: return "!=";
    case Comparison::Op::Less: return "<";
    case Comparison::Op::LessOrEqual: return "<=";
    case Comparison::Op::Greater: return ">";
    case Comparison::Op::GreaterOrEqual: return ">=";
    case Comparison::Op::In: return "IN";
    case Comparison::Op::Contains: return "CONTAINS";
    case Comparison::Op::BeginsWith: return "BEGINSWITH";
    }
    return "==";
}
// Finds the operator by trying the name of each one, so the match is exact and case-sensitive:
// "IN" is found, "in" is not. A new operator must be added to this list as well as to opName(), or
// it could be written but not read back.
std::optional<Comparison::Op> opFrom(const QString& s) {
    for (auto op : {Comparison::Op::Equal, Comparison::Op::NotEqual, Comparison::Op::Less, Comparison::Op::LessOrEqual,
                    Comparison::Op::Greater, Comparison::Op::GreaterOrEqual, Comparison::Op::In, Comparison::Op::Contains,
                    Comparison::Op::BeginsWith})
        if (s == opName(op)) return op;
    return std::nullopt;
}
} // namespace

// Any scope other than Public is written as "private"; a further scope would need its own name
// here and in scopeFromName().
QString scopeName(DatabaseScope s) { return s == DatabaseScope::Public ? "public" : "private"; }
std::optional<DatabaseScope> scopeFromName(const QString& s) {
    if (s == "public") return DatabaseScope::Public;
    if (s == "private") return DatabaseScope::Private;
    return std::nullopt;
}

QJsonObject zoneToJson(const ZoneID& z) { return {{"zoneName", z.zoneName}, {"ownerName", z.ownerName}}; }
// The zone name is required and must not be empty. The owner may be left out but not be blank or
// null: {"zoneName": "Notes"} gives Notes of the current user, while {"zoneName": "Notes",
// "ownerName": ""} gives none.
std::optional<ZoneID> zoneFromJson(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject o = v.toObject();
    const QJsonValue n = o.value("zoneName"), w = o.value("ownerName");
    if (!n.isString() || n.toString().isEmpty()) return std::nullopt;
    if (!w.isUndefined() && (!w.isString() || w.toString().isEmpty())) return std::nullopt;
    return ZoneID(n.toString(), w.toString(kCurrentUserDefaultName));
}
// The form is flat: the record name sits beside zoneName and ownerName, not around a nested zone
// object. recordIdFromJson() and deletionJson() rely on this.
QJsonObject recordIdToJson(const RecordID& r) {
    QJsonObject o = zoneToJson(r.zoneID);
    o["recordName"] = r.recordName;
    return o;
}
std::optional<RecordID> recordIdFromJson(const QJsonValue& v) {
    // Without a zoneName the whole zone is replaced by the default zone of the current user, so
    // {"recordName": "a"} is record a in "_defaultZone". A zoneName that is present but malformed
    // is not replaced and fails in zoneFromJson().
    auto z = zoneFromJson(v.isObject() && !v.toObject().contains("zoneName")
                              ? QJsonValue(QJsonObject{{"zoneName", kDefaultZoneName}, {"ownerName", kCurrentUserDefaultName}})
                              : v);
    if (!z || !v.isObject()) return std::nullopt;
    const QJsonValue n = v.toObject().value("recordName");
    if (!n.isString() || n.toString().isEmpty()) return std::nullopt;
    return RecordID(n.toString(), *z);
}

// Adapts zoneFromJson() to listOf(), which needs a function that returns the element type. On the
// wire a zone is nothing more than its ID.
static std::optional<RecordZone> zoneObjectFrom(const QJsonValue& v) {
    auto z = zoneFromJson(v);
    if (!z) return std::nullopt;
    return RecordZone(*z);
}
// Used for subscription IDs, where an empty text is as malformed as a number.
static std::optional<QString> textFrom(const QJsonValue& v) {
    if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

// zones

QJsonObject encode(const ModifyZonesRequest& r) {
    // The member remove travels under the key "delete"; the decoder and the other modify requests
    // use the same pair of names.
    return {{"save", arrayOf(r.save, [](const RecordZone& z) { return zoneToJson(z.zoneID); })},
            {"delete", arrayOf(r.remove, zoneToJson)}};
}
bool decode(const QJsonObject& o, ModifyZonesRequest* r, QString* e) {
    // The && chain stops at the first list that fails, so the error text keeps the reason of that
    // one.
    return listOf(o, "save", &r->save, zoneObjectFrom, e) && listOf(o, "delete", &r->remove, zoneFromJson, e);
}
QJsonObject encode(const ModifyZonesResult& r) {
    QJsonObject o{{"saved", arrayOf(r.saved, [](const RecordZone& z) { return zoneToJson(z.zoneID); })},
                  {"deleted", arrayOf(r.deleted, zoneToJson)}};
    // The error goes beside the lists and does not replace them, so a result can report saved
    // zones and an error together.
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, ModifyZonesResult* r, QString* e) {
    return listOf(o, "saved", &r->saved, zoneObjectFrom, e) && listOf(o, "deleted", &r->deleted, zoneFromJson, e) &&
           getError(o, &r->error, e);
}

QJsonObject encode(const FetchZonesRequest& r) {
    QJsonObject o;
    // An unset list leaves the key out, while an empty one is written as []. The decoder keeps
    // that difference.
    if (r.zoneIDs) o["zones"] = arrayOf(*r.zoneIDs, zoneToJson);
    return o;
}
bool decode(const QJsonObject& o, FetchZonesRequest* r, QString* e) {
    if (!o.contains("zones")) return true;
    // The optional must hold a list before listOf() gets a pointer into it. It also makes "zones":
    // [] arrive as an empty list and not as an unset one.
    r->zoneIDs.emplace();
    return listOf(o, "zones", &*r->zoneIDs, zoneFromJson, e);
}
QJsonObject encode(const FetchZonesResult& r) {
    QJsonArray a;
    for (const auto& [id, z] : r.zones) a.append(zoneToJson(z.zoneID));
    QJsonObject o{{"zones", a}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, FetchZonesResult* r, QString* e) {
    std::vector<RecordZone> zones;
    if (!listOf(o, "zones", &zones, zoneObjectFrom, e)) return false;
    // The map key does not travel; it is rebuilt from the ID of each zone. If an ID occurs twice,
    // the later zone wins.
    for (auto& z : zones) r->zones[z.zoneID] = z;
    return getError(o, &r->error, e);
}

// subscriptions

static std::optional<Subscription> subscriptionFrom(const QJsonValue& v) {
    if (!v.isObject()) return std::nullopt;
    return Subscription::fromJson(v.toObject());
}
static QJsonObject subscriptionJson(const Subscription& s) { return s.toJson(); }
static QJsonValue textJson(const QString& s) { return s; }

QJsonObject encode(const ModifySubscriptionsRequest& r) {
    return {{"save", arrayOf(r.save, subscriptionJson)}, {"delete", arrayOf(r.remove, textJson)}};
}
bool decode(const QJsonObject& o, ModifySubscriptionsRequest* r, QString* e) {
    return listOf(o, "save", &r->save, subscriptionFrom, e) && listOf(o, "delete", &r->remove, textFrom, e);
}
QJsonObject encode(const ModifySubscriptionsResult& r) {
    QJsonObject o{{"saved", arrayOf(r.saved, subscriptionJson)}, {"deleted", arrayOf(r.deleted, textJson)}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, ModifySubscriptionsResult* r, QString* e) {
    return listOf(o, "saved", &r->saved, subscriptionFrom, e) && listOf(o, "deleted", &r->deleted, textFrom, e) &&
           getError(o, &r->error, e);
}
QJsonObject encode(const FetchSubscriptionsRequest& r) {
    QJsonObject o;
    if (r.subscriptionIDs) o["ids"] = arrayOf(*r.subscriptionIDs, textJson);
    return o;
}
bool decode(const QJsonObject& o, FetchSubscriptionsRequest* r, QString* e) {
    if (!o.contains("ids")) return true;
    // As with zones, the list is created first, so an empty "ids" array stays different from a
    // missing one.
    r->subscriptionIDs.emplace();
    return listOf(o, "ids", &*r->subscriptionIDs, textFrom, e);
}
QJsonObject encode(const FetchSubscriptionsResult& r) {
    QJsonArray a;
    for (const auto& [id, s] : r.subscriptions) a.append(s.toJson());
    QJsonObject o{{"subscriptions", a}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, FetchSubscriptionsResult* r, QString* e) {
    std::vector<Subscription> subs;
    if (!listOf(o, "subscriptions", &subs, subscriptionFrom, e)) return false;
    // Keyed again by the subscription's own ID, a later duplicate replacing an earlier one.
    for (auto& s : subs) r->subscriptions[s.subscriptionID] = s;
    return getError(o, &r->error, e);
}

// changes

QJsonObject encode(const DatabaseChangesRequest& r) {
    QJsonObject o;
    // A null token is left out, and a missing key decodes to a null token, so the two ends agree
    // without a special value.
    if (!r.token.isNull()) o["token"] = tokenText(r.token);
    if (r.limit > 0) o["limit"] = r.limit;
    return o;
}
bool decode(const QJsonObject& o, DatabaseChangesRequest* r, QString* e) {
    // tokenFrom() would quietly turn a number or null into a null token, the same as sending none,
    // so a wrong type is refused before it is called.
    if (o.contains("token") && !o.value("token").isString()) return bad(e, "token is not text");
    r->token = tokenFrom(o.value("token"));
    r->limit = limitFrom(o);
    return true;
}
QJsonObject encode(const DatabaseChangesResult& r) {
    QJsonObject o{{"changed", arrayOf(r.changed, zoneToJson)}, {"deleted", arrayOf(r.deleted, zoneToJson)},
                  {"purged", arrayOf(r.purged, zoneToJson)}, {"token", tokenText(r.token)}, {"moreComing", r.moreComing}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, DatabaseChangesResult* r, QString* e) {
    r->token = tokenFrom(o.value("token"));
    r->moreComing = o.value("moreComing").toBool();
    return listOf(o, "changed", &r->changed, zoneFromJson, e) && listOf(o, "deleted", &r->deleted, zoneFromJson, e) &&
           listOf(o, "purged", &r->purged, zoneFromJson, e) && getError(o, &r->error, e);
}

QJsonObject encode(const ZoneChangesRequest& r) {
    QJsonObject o{{"zone", zoneToJson(r.zoneID)}};
    if (!r.token.isNull()) o["token"] = tokenText(r.token);
    if (r.limit > 0) o["limit"] = r.limit;
    if (r.desiredKeys) o["desiredKeys"] = keysJson(r.desiredKeys);
    return o;
}
bool decode(const QJsonObject& o, ZoneChangesRequest* r, QString* e) {
    // The zone is the only required part. It and the token type are checked before r is written
    // to.
    auto z = zoneFromJson(o.value("zone"));
    if (!z) return bad(e, "zone missing");
    if (o.contains("token") && !o.value("token").isString()) return bad(e, "token is not text");
    r->zoneID = *z;
    r->token = tokenFrom(o.value("token"));
    r->limit = limitFrom(o);
    return keysFrom(o, &r->desiredKeys, e);
}
static QJsonObject deletionJson(const RecordDeletion& d) {
    QJsonObject o = recordIdToJson(d.recordID);
    o["recordType"] = d.recordType;
    return o;
}
static std::optional<RecordDeletion> deletionFrom(const QJsonValue& v) {
    auto id = recordIdFromJson(v);
    if (!id) return std::nullopt;
    // The cast to an object holds because recordIdFromJson() has already accepted v as one. A
    // missing recordType becomes an empty text and is no failure.
    return RecordDeletion{*id, v.toObject().value("recordType").toString()};
}
QJsonObject encode(const ZoneChangesResult& r) {
    QJsonObject o{{"changed", arrayOf(r.changed, [](const Record& x) { return x.toJson(); })},
                  {"deleted", arrayOf(r.deleted, deletionJson)},
                  {"token", tokenText(r.token)},
                  {"moreComing", r.moreComing}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, ZoneChangesResult* r, QString* e) {
    r->token = tokenFrom(o.value("token"));
    r->moreComing = o.value("moreComing").toBool();
    return listOf(o, "changed", &r->changed, recordFrom, e) && listOf(o, "deleted", &r->deleted, deletionFrom, e) &&
           getError(o, &r->error, e);
}

// records

QJsonObject encode(const ModifyRecordsRequest& r) {
    // With the ChangedKeys policy a record sends only the fields set since it was made or fetched.
    // If it holds title and note and only note was set, "fields" carries note alone; the other
    // policies send both.
    const bool changedOnly = r.policy == SavePolicy::ChangedKeys;
    return {{"save", arrayOf(r.save, [&](const Record& x) { return x.toJson(changedOnly); })},
            {"delete", arrayOf(r.remove, recordIdToJson)},
            {"policy", int(r.policy)},
            {"atomic", r.atomic}};
}
bool decode(const QJsonObject& o, ModifyRecordsRequest* r, QString* e) {
    // A missing or non-numeric policy becomes -1 and is refused. The policy travels as its enum
    // number, so renumbering SavePolicy changes the wire form, and a further policy needs a higher
    // bound here.
    const int policy = o.value("policy").toInt(-1);
    if (policy < 0 || policy > 2) return bad(e, "unknown save policy");
    r->policy = SavePolicy(policy);
    // Leaving out "atomic" means atomic.
    r->atomic = o.value("atomic").toBool(true);
    // Records are read by hand and not through listOf(), so that the reason from Record::fromJson
    // reaches the error text. A missing "save" is allowed, since a request may only delete.
    if (o.value("save").isArray()) {
        for (const auto& v : o.value("save").toArray()) {
            QString why;
            auto rec = v.isObject() ? Record::fromJson(v.toObject(), &why) : std::nullopt;
            if (!rec) return bad(e, "malformed record: " + why);
            r->save.push_back(std::move(*rec));
        }
    } else if (o.contains("save")) {
        return bad(e, "save is not an array");
    }
    return listOf(o, "delete", &r->remove, recordIdFromJson, e);
}
QJsonObject encode(const ModifyRecordsResult& r) {
    QJsonObject o{{"saved", arrayOf(r.saved, [](const Record& x) { return x.toJson(); })},
                  {"deleted", arrayOf(r.deleted, recordIdToJson)}};
    putError(o, r.error);
    return o;
}
// A shorter reply for a sender that still holds the fields it sent. The mark on each record tells
// the decode that takes the sent request to put those fields back.
QJsonObject encodeSystemFieldsOnly(const ModifyRecordsResult& r) {
    QJsonObject o{{"saved", arrayOf(r.saved, [](const Record& x) {
                       QJsonObject j = x.systemFieldsToJson();
                       j["systemFieldsOnly"] = true;
                       return j;
                   })},
                  {"deleted", arrayOf(r.deleted, recordIdToJson)}};
    putError(o, r.error);
    return o;
}

bool decode(const QJsonObject& o, const ModifyRecordsRequest& sent, ModifyRecordsResult* r, QString* e) {
    // This picks the overload without the request, which reads the records as they came; the loop
    // below then completes the marked ones.
    if (!decode(o, r, e)) return false;
    // Record does not keep the systemFieldsOnly mark, so the raw array is read again. Index i
    // means the same record in both lists only because listOf() appends one record per element in
    // order, to a list that starts empty.
    const QJsonArray saved = o.value("saved").toArray();
    // The pointers lead into sent.save, which does not change during the call. If a record ID was
    // sent twice, the later one is used.
    std::map<RecordID, const Record*> byID;
    for (const auto& x : sent.save) byID[x.recordID()] = &x;
    for (size_t i = 0; i < r->saved.size() && i < size_t(saved.size()); ++i) {
        if (!saved[qsizetype(i)].toObject().value("systemFieldsOnly").toBool()) continue;
        Record& got = r->saved[i];
        auto it = byID.find(got.recordID());
        // Without the sent record there are no fields to restore, so the whole decode fails
        // instead of returning a record that looks empty.
        if (it == byID.end()) return bad(e, "a saved record that was not sent");
        // Takes the fields from the sent record and the system fields from the reply. A record
        // sent with title "x" and no change tag, answered with tag "7", comes out with title "x"
        // and tag "7".
        Record whole = *it->second;
        whole.setSystemFields(got.recordChangeTag(), got.creationDate(), got.modificationDate(), got.creatorUserRecordName(),
                              got.lastModifiedUserRecordName());
        // The copy still carries the changed keys from before the save. Left in place, they would
        // be sent again by the next save with the ChangedKeys policy.
        whole.clearChangedKeys();
        got = std::move(whole);
    }
    return true;
}

bool decode(const QJsonObject& o, ModifyRecordsResult* r, QString* e) {
    return listOf(o, "saved", &r->saved, recordFrom, e) && listOf(o, "deleted", &r->deleted, recordIdFromJson, e) &&
           getError(o, &r->error, e);
}

QJsonObject encode(const FetchRecordsRequest& r) {
    QJsonObject o{{"ids", arrayOf(r.recordIDs, recordIdToJson)}};
    if (r.desiredKeys) o["desiredKeys"] = keysJson(r.desiredKeys);
    return o;
}
bool decode(const QJsonObject& o, FetchRecordsRequest* r, QString* e) {
    return listOf(o, "ids", &r->recordIDs, recordIdFromJson, e) && keysFrom(o, &r->desiredKeys, e);
}
QJsonObject encode(const FetchRecordsResult& r) {
    QJsonArray a;
    for (const auto& f : r.results) {
        // Each entry carries its ID even when it has no record, so a failed fetch can still be
        // matched to what was asked for.
        QJsonObject x{{"id", recordIdToJson(f.recordID)}};
        if (f.record) x["record"] = f.record->toJson();
        if (f.error) x["error"] = f.error->toJson();
        a.append(x);
    }
    QJsonObject o{{"results", a}};
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, FetchRecordsResult* r, QString* e) {
    for (const auto& v : o.value("results").toArray()) {
        const QJsonObject x = v.toObject();
        FetchedRecord f;
        auto id = recordIdFromJson(x.value("id"));
        if (!id) return bad(e, "result without id");
        f.recordID = *id;
        // A missing record is allowed, as the entry may hold an error instead, but one that is
        // present and malformed fails the decode.
        if (x.contains("record")) {
            f.record = recordFrom(x.value("record"));
            if (!f.record) return bad(e, "malformed record");
        }
        // The key "error" occurs at two levels: this one belongs to a single record, the one read
        // after the loop to the fetch as a whole.
        if (!getError(x, &f.error, e)) return false;
        r->results.push_back(std::move(f));
    }
    return getError(o, &r->error, e);
}

QJsonObject encode(const Query& q) {
    QJsonArray preds, sorts;
    for (const auto& c : q.predicate.all) preds.append(QJsonObject{{"key", c.key}, {"op", opName(c.op)}, {"value", c.value.toJson()}});
    for (const auto& s : q.sortDescriptors) sorts.append(QJsonObject{{"key", s.key}, {"ascending", s.ascending}});
    return {{"recordType", q.recordType}, {"predicate", preds}, {"sort", sorts}};
}
bool decode(const QJsonObject& o, Query* q, QString* e) {
    q->recordType = o.value("recordType").toString();
    if (q->recordType.isEmpty()) return bad(e, "query without record type");
    // A missing predicate reads as an empty array and gives the predicate that matches every
    // record.
    for (const auto& v : o.value("predicate").toArray()) {
        const QJsonObject c = v.toObject();
        auto op = opFrom(c.value("op").toString());
        auto value = Value::fromJson(c.value("value"), e);
        // The comparisons are joined by "and", so skipping one that cannot be read would make the
        // query match more records than asked for. An unknown operator therefore fails the whole
        // query.
        if (!op || !value || c.value("key").toString().isEmpty()) return bad(e, "malformed comparison");
        q->predicate.all.push_back(Comparison{c.value("key").toString(), *op, *value});
    }
    for (const auto& v : o.value("sort").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("key").toString().isEmpty()) return bad(e, "sort without key");
        // The descriptors keep their order from the array, and a sort without "ascending" is
        // ascending.
        q->sortDescriptors.push_back(SortDescriptor{s.value("key").toString(), s.value("ascending").toBool(true)});
    }
    return true;
}
QJsonObject encode(const QueryRequest& r) {
    QJsonObject o;
    if (r.query) o["query"] = encode(*r.query);
    if (!r.cursor.isNull()) o["cursor"] = QString::fromLatin1(r.cursor.data());
    if (r.zoneID) o["zone"] = zoneToJson(*r.zoneID);
    if (r.limit > 0) o["limit"] = r.limit;
    if (r.desiredKeys) o["desiredKeys"] = keysJson(r.desiredKeys);
    return o;
}
bool decode(const QJsonObject& o, QueryRequest* r, QString* e) {
    if (o.contains("query")) {
        Query q;
        if (!decode(o.value("query").toObject(), &q, e)) return false;
        r->query = q;
    }
    if (o.contains("cursor")) r->cursor = QueryCursor::fromData(o.value("cursor").toString().toLatin1());
    // One of the two must say what to run. An empty cursor text counts as none, so {"cursor": ""}
    // without a query is refused.
    if (!r->query && r->cursor.isNull()) return bad(e, "neither query nor cursor");
    if (o.contains("zone")) {
        r->zoneID = zoneFromJson(o.value("zone"));
        // A zone that cannot be read is an error; leaving zoneID unset instead would look like a
        // request that named no zone.
        if (!r->zoneID) return bad(e, "malformed zone");
    }
    r->limit = limitFrom(o);
    return keysFrom(o, &r->desiredKeys, e);
}
QJsonObject encode(const QueryResult& r) {
    QJsonObject o{{"records", arrayOf(r.records, [](const Record& x) { return x.toJson(); })}};
    // The cursor is written only when there is one, so its absence in the reply decodes to a null
    // cursor.
    if (!r.cursor.isNull()) o["cursor"] = QString::fromLatin1(r.cursor.data());
    putError(o, r.error);
    return o;
}
bool decode(const QJsonObject& o, QueryResult* r, QString* e) {
    if (o.contains("cursor")) r->cursor = QueryCursor::fromData(o.value("cursor").toString().toLatin1());
    return listOf(o, "records", &r->records, recordFrom, e) && getError(o, &r->error, e);
}

} // namespace ck::wire
