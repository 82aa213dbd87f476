/*
 * Holds the record values and carries them between memory, JSON and query predicates. Writing a
 * record puts its system fields and its typed values into one object; reading goes back through
 * Value::fromJson() for each field and stops at the first fault, with a reason in the optional
 * error text. Record::fromJson() fills the record through Record::set(), which notes each key as
 * changed, and toJson(true) writes just the changed keys. compareFieldValues() gives the order
 * that Predicate::matches() tests, and it is looser than Value's own ==.
 */
#include "Platform/Cloud/Values.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace ck {

namespace {
constexpr int kMaxValueDepth = 8;
// Marks the blob from encodeSystemFields(), so that fromSystemFields() can refuse other data
// before parsing it.
const QByteArray kSystemFieldsMagic = "CKSF1:";

QString refActionName(ReferenceAction a) { return a == ReferenceAction::DeleteSelf ? "DELETE_SELF" : "NONE"; }

// Lowercase only: the hashes are compared as text, so each content must have one spelling.
bool isHex64(const QString& s) {
    if (s.size() != 64) return false;
    for (QChar c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}
} // namespace

QDateTime dateFromMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }
// An invalid date gives 0, the same as 1970-01-01 UTC; code that must tell them apart checks
// isValid() first, as systemFieldsJson() does.
qint64 msFromDate(const QDateTime& d) { return d.isValid() ? d.toMSecsSinceEpoch() : 0; }

QString makeRecordName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString Asset::localPath() const {
    if (fileURL.startsWith("file:")) return QUrl(fileURL).toLocalFile();
    return fileURL;
}

Value Value::stringList(const QStringList& l) {
    std::vector<Value> v;
    v.reserve(size_t(l.size()));
    for (const auto& s : l) v.emplace_back(s);
    return Value(std::move(v));
}

std::optional<QString> Value::string() const {
    if (m_type == Type::String) return m_string;
    return std::nullopt;
}
std::optional<qint64> Value::int64() const {
    if (m_type == Type::Int64) return m_int;
    return std::nullopt;
}
// Integers widen to double, but int64() does not narrow: a Double of 3.0 has no int64().
std::optional<double> Value::number() const {
    if (m_type == Type::Double) return m_double;
    if (m_type == Type::Int64) return double(m_int);
    return std::nullopt;
}
std::optional<QDateTime> Value::date() const {
    if (m_type == Type::Date) return m_date;
    return std::nullopt;
}
std::optional<QByteArray> Value::bytes() const {
    if (m_type == Type::Bytes) return m_bytes;
    return std::nullopt;
}

// Strict equality: the types must match, so Int64 3 and Double 3.0 differ here though
// compareFieldValues() calls them equal.
bool Value::operator==(const Value& o) const {
    if (m_type != o.m_type) return false;
    switch (m_type) {
    case Type::Null: return true;
    case Type::String: return m_string == o.m_string;
    case Type::Int64: return m_int == o.m_int;
    // NaN equals NaN here, unlike in plain C++, so that a value holding one equals its own copy.
    case Type::Double: return m_double == o.m_double || (std::isnan(m_double) && std::isnan(o.m_double));
    case Type::Date: return msFromDate(m_date) == msFromDate(o.m_date);
    case Type::Bytes: return m_bytes == o.m_bytes;
    case Type::Asset: return m_asset.sha256 == o.m_asset.sha256 && m_asset.size == o.m_asset.size;
    case Type::Reference: return m_reference == o.m_reference;
    case Type::List: return m_list == o.m_list;
    }
    return false;
}

QJsonObject Value::toJson() const {
    QJsonObject o;
    switch (m_type) {
    case Type::Null: o["type"] = "NULL"; break;
    case Type::String: o["type"] = "STRING"; o["value"] = m_string; break;
    // Written as text, since JSON readers commonly hold numbers as doubles, which are exact only
    // up to 2^53: 9007199254740993 would come back as 9007199254740992.
    case Type::Int64: o["type"] = "INT64"; o["value"] = QString::number(m_int); break;
    case Type::Double:
        o["type"] = "DOUBLE";
        // JSON has no NaN or infinities, so they travel as the words that fromJson() knows.
        if (std::isfinite(m_double)) o["value"] = m_double;
        else o["value"] = std::isnan(m_double) ? "nan" : (m_double > 0 ? "inf" : "-inf");
        break;
    case Type::Date: o["type"] = "TIMESTAMP"; o["value"] = double(msFromDate(m_date)); break;
    case Type::Bytes: o["type"] = "BYTES"; o["value"] = QString::fromLatin1(m_bytes.toBase64()); break;
    case Type::Asset:
        o["type"] = "ASSET";
        o["value"] = QJsonObject{{"sha256", m_asset.sha256}, {"size", double(m_asset.size)}};
        break;
    case Type::Reference:
        o["type"] = "REFERENCE";
        o["value"] = QJsonObject{{"recordName", m_reference.recordID.recordName},
                                 {"zoneName", m_reference.recordID.zoneID.zoneName},
                                 {"ownerName", m_reference.recordID.zoneID.ownerName},
                                 {"action", refActionName(m_reference.action)}};
        break;
    case Type::List: {
        QJsonArray a;
        for (const auto& v : m_list) a.append(v.toJson());
        o["type"] = "LIST";
        o["value"] = a;
        break;
    }
    }
    return o;
}

std::optional<Value> Value::fromJson(const QJsonValue& json, QString* error, int depth) {
    // A LIST inside a LIST is refused only after the inner list has been parsed, so this bound is
    // what stops the recursion on deeply nested input. Depth 8 still passes, 9 fails.
    if (depth > kMaxValueDepth) {
        fail(error, "value nested too deeply");
        return std::nullopt;
    }
    if (!json.isObject()) {
        fail(error, "value is not an object");
        return std::nullopt;
    }
    const QJsonObject o = json.toObject();
    const QString type = o.value("type").toString();
    const QJsonValue v = o.value("value");
    if (type == "NULL") return Value();
    if (type == "STRING") {
        if (!v.isString()) return fail(error, "STRING without text"), std::nullopt;
        return Value(v.toString());
    }
    if (type == "INT64") {
        bool ok = false;
        qint64 n = 0;
        // toLongLong() clears ok on junk, on empty text and on overflow, such as
        // 9223372036854775808.
        if (v.isString()) n = v.toString().toLongLong(&ok);
        else if (v.isDouble() && std::abs(v.toDouble()) < 9e15 && v.toDouble() == std::floor(v.toDouble())) {
            // A plain number is taken too when it is whole and below 9e15, where a double still
            // holds every integer exactly: 5 passes, 5.5 does not.
            n = qint64(v.toDouble());
            ok = true;
        }
        if (!ok) return fail(error, "INT64 not an integer"), std::nullopt;
        return Value(n);
    }
    if (type == "DOUBLE") {
        if (v.isDouble()) return Value(v.toDouble());
        const QString s = v.toString();
        if (s == "nan") return Value(std::nan(""));
        if (s == "inf") return Value(HUGE_VAL);
        if (s == "-inf") return Value(-HUGE_VAL);
        return fail(error, "DOUBLE not a number"), std::nullopt;
    }
    if (type == "TIMESTAMP") {
        // The bound keeps the cast to qint64 in range, which ends near 9.2e18.
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::abs(v.toDouble()) > 1e16)
            return fail(error, "TIMESTAMP not a number"), std::nullopt;
        return Value(dateFromMs(qint64(v.toDouble())));
    }
    if (type == "BYTES") {
        if (!v.isString()) return fail(error, "BYTES not text"), std::nullopt;
        // Without this option Qt skips characters that are not base64 and would return altered
        // bytes with no error.
        auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return fail(error, "BYTES not base64"), std::nullopt;
        return Value(*r);
    }
    if (type == "ASSET") {
        const QJsonObject a = v.toObject();
        Asset asset;
        asset.sha256 = a.value("sha256").toString();
        asset.size = qint64(a.value("size").toDouble(-1));
        if (!isHex64(asset.sha256) || asset.size < 0) return fail(error, "ASSET without hash or size"), std::nullopt;
        return Value(asset);
    }
    if (type == "REFERENCE") {
        const QJsonObject r = v.toObject();
        Reference ref;
        ref.recordID.recordName = r.value("recordName").toString();
        // A missing zone or owner takes its default; the record name has none and must be given.
        ref.recordID.zoneID.zoneName = r.value("zoneName").toString(kDefaultZoneName);
        ref.recordID.zoneID.ownerName = r.value("ownerName").toString(kCurrentUserDefaultName);
        const QString action = r.value("action").toString("NONE");
        if (action == "DELETE_SELF") ref.action = ReferenceAction::DeleteSelf;
        else if (action != "NONE") return fail(error, "REFERENCE with unknown action"), std::nullopt;
        if (ref.recordID.recordName.isEmpty()) return fail(error, "REFERENCE without record name"), std::nullopt;
        return Value(ref);
    }
    if (type == "LIST") {
        if (!v.isArray()) return fail(error, "LIST not an array"), std::nullopt;
        std::vector<Value> list;
        for (const auto& item : v.toArray()) {
            auto e = fromJson(item, error, depth + 1);
            if (!e) return std::nullopt;
            if (e->type() == Type::List || e->isNull()) return fail(error, "LIST inside LIST or NULL in LIST"), std::nullopt;
            list.push_back(std::move(*e));
        }
        return Value(std::move(list));
    }
    fail(error, "unknown value type");
    return std::nullopt;
}

// Record

Record::Record(QString recordType, RecordID recordID) : m_recordType(std::move(recordType)), m_recordID(std::move(recordID)) {}
Record::Record(QString recordType, ZoneID zoneID)
    : m_recordType(std::move(recordType)), m_recordID(makeRecordName(), std::move(zoneID)) {}

Value Record::object(const QString& key) const {
    auto it = m_fields.find(key);
    return it == m_fields.end() ? Value() : it->second;
}

// Setting a null value removes the field but still marks the key as changed, which is how a
// removal gets written by toJson(true).
void Record::set(const QString& key, Value value) {
    m_changed.insert(key);
    if (value.isNull()) m_fields.erase(key);
    else m_fields[key] = std::move(value);
}

QStringList Record::allKeys() const {
    QStringList l;
    for (const auto& [k, v] : m_fields) l << k;
    return l;
}

QStringList Record::changedKeys() const {
    QStringList l;
    for (const auto& k : m_changed) l << k;
    return l;
}

void Record::setSystemFields(const QString& tag, const QDateTime& created, const QDateTime& modified,
                             const QString& creator, const QString& modifier) {
    m_changeTag = tag;
    m_created = created;
    m_modified = modified;
    m_creator = creator;
    m_modifier = modifier;
}

// Empty members are left out rather than written as empty text or as a date of 0; fromJson() reads
// a missing one back as empty.
static QJsonObject systemFieldsJson(const Record& r) {
    QJsonObject o{{"recordType", r.recordType()},
                  {"recordName", r.recordID().recordName},
                  {"zoneName", r.recordID().zoneID.zoneName},
                  {"ownerName", r.recordID().zoneID.ownerName}};
    if (!r.recordChangeTag().isEmpty()) o["recordChangeTag"] = r.recordChangeTag();
    if (r.creationDate().isValid()) o["created"] = double(msFromDate(r.creationDate()));
    if (r.modificationDate().isValid()) o["modified"] = double(msFromDate(r.modificationDate()));
    if (!r.creatorUserRecordName().isEmpty()) o["creator"] = r.creatorUserRecordName();
    if (!r.lastModifiedUserRecordName().isEmpty()) o["modifier"] = r.lastModifiedUserRecordName();
    return o;
}

QJsonObject Record::systemFieldsToJson() const { return systemFieldsJson(*this); }

QByteArray Record::encodeSystemFields() const {
    return kSystemFieldsMagic + QJsonDocument(systemFieldsJson(*this)).toJson(QJsonDocument::Compact);
}

std::optional<Record> Record::fromSystemFields(const QByteArray& data) {
    if (!data.startsWith(kSystemFieldsMagic) || data.size() > 64 * 1024) return std::nullopt;
    QJsonParseError pe;
    const auto doc = QJsonDocument::fromJson(data.mid(kSystemFieldsMagic.size()), &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    QJsonObject o = doc.object();
    // The blob is meant to carry system fields only; a "fields" member in it would otherwise be
    // read as field values.
    o.remove("fields");
    return fromJson(o);
}

QJsonObject Record::toJson(bool onlyChanged) const {
    QJsonObject o = systemFieldsJson(*this);
    QJsonObject f;
    if (onlyChanged) {
        // A changed key without a field is a removed one: object() gives Null for it, so it goes
        // out as {"type":"NULL"}. The full form below lists only fields that exist and so cannot
        // show a removal.
        for (const auto& k : m_changed) f[k] = object(k).toJson();
    } else {
        for (const auto& [k, v] : m_fields) f[k] = v.toJson();
    }
    o["fields"] = f;
    return o;
}

std::optional<Record> Record::fromJson(const QJsonObject& o, QString* error) {
    // Three outcomes: a missing or null member gives the default, text gives itself, and any other
    // kind gives none, which the check below turns into an error.
    auto text = [&](const char* key, const QString& def = {}) -> std::optional<QString> {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull()) return def;
        if (!v.isString()) return std::nullopt;
        return v.toString();
    };
    const auto type = text("recordType"), name = text("recordName"), zone = text("zoneName", kDefaultZoneName),
               owner = text("ownerName", kCurrentUserDefaultName), tag = text("recordChangeTag"),
               creator = text("creator"), modifier = text("modifier");
    if (!type || !name || !zone || !owner || !tag || !creator || !modifier) {
        fail(error, "record field of the wrong kind");
        return std::nullopt;
    }
    // Only a missing zoneName or ownerName gets the default; an empty one given outright is
    // refused.
    if (type->isEmpty() || name->isEmpty() || zone->isEmpty() || owner->isEmpty()) {
        fail(error, "record without type, name or zone");
        return std::nullopt;
    }
    Record r(*type, RecordID(*name, ZoneID(*zone, *owner)));
    // Unlike the texts, a missing or wrong date is no error: the record just has an invalid one.
    auto date = [&](const char* key) {
        const QJsonValue v = o.value(key);
        if (!v.isDouble() || !std::isfinite(v.toDouble())) return QDateTime();
        return dateFromMs(qint64(v.toDouble()));
    };
    r.setSystemFields(*tag, date("created"), date("modified"), *creator, *modifier);
    const QJsonValue fv = o.value("fields");
    if (!fv.isUndefined() && !fv.isObject()) {
        fail(error, "fields is not an object");
        return std::nullopt;
    }
    const QJsonObject fields = fv.toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.key().isEmpty()) {
            fail(error, "empty field name");
            return std::nullopt;
        }
        auto v = Value::fromJson(it.value(), error);
        if (!v) return std::nullopt;
        // set() marks each key read as changed, and a NULL value leaves only that mark:
        // {"type":"NULL"} under "a" yields no field, but "a" is in changedKeys().
        r.set(it.key(), std::move(*v));
    }
    return r;
}

// Changed keys do not count: two records with the same content are equal whatever was set on them.
// Dates compare by their millisecond, so the time zone they are held in does not matter.
bool Record::operator==(const Record& o) const {
    return m_recordType == o.m_recordType && m_recordID == o.m_recordID && m_changeTag == o.m_changeTag &&
           msFromDate(m_created) == msFromDate(o.m_created) && msFromDate(m_modified) == msFromDate(o.m_modified) &&
           m_creator == o.m_creator && m_modifier == o.m_modifier && m_fields == o.m_fields;
}

// Shows eight hex digits of a hash, enough to tell tokens apart in a log without printing their
// data.
QString ServerChangeToken::logDescription() const {
    if (m_data.isEmpty()) return "nil";
    return "<token " + QString::fromLatin1(QCryptographicHash::hash(m_data, QCryptographicHash::Sha256).toHex().left(8)) + ">";
}

// Subscription

QJsonObject Subscription::toJson() const {
    QJsonObject o{{"subscriptionID", subscriptionID}, {"kind", int(kind)}};
    if (!recordType.isEmpty()) o["recordType"] = recordType;
    if (zoneID) o["zone"] = QJsonObject{{"zoneName", zoneID->zoneName}, {"ownerName", zoneID->ownerName}};
    // contentAvailable is written even when false; the others only when set, and fromJson() reads
    // a missing one as false or empty.
    QJsonObject n{{"contentAvailable", notificationInfo.shouldSendContentAvailable}};
    if (!notificationInfo.alertBody.isEmpty()) n["alertBody"] = notificationInfo.alertBody;
    if (notificationInfo.shouldBadge) n["badge"] = true;
    if (!notificationInfo.soundName.isEmpty()) n["sound"] = notificationInfo.soundName;
    o["notificationInfo"] = n;
    return o;
}

std::optional<Subscription> Subscription::fromJson(const QJsonObject& o, QString* error) {
    Subscription s;
    s.subscriptionID = o.value("subscriptionID").toString();
    // -1 stands for a missing or non-integer kind, so it fails the same range check that guards
    // the cast to Kind.
    const int kind = o.value("kind").toInt(-1);
    if (s.subscriptionID.isEmpty() || kind < 0 || kind > 2) {
        fail(error, "subscription without ID or kind");
        return std::nullopt;
    }
    s.kind = Kind(kind);
    s.recordType = o.value("recordType").toString();
    if (o.contains("zone")) {
        const QJsonObject z = o.value("zone").toObject();
        s.zoneID = ZoneID(z.value("zoneName").toString(kDefaultZoneName), z.value("ownerName").toString(kCurrentUserDefaultName));
    }
    const QJsonObject n = o.value("notificationInfo").toObject();
    s.notificationInfo.shouldSendContentAvailable = n.value("contentAvailable").toBool();
    s.notificationInfo.alertBody = n.value("alertBody").toString();
    s.notificationInfo.shouldBadge = n.value("badge").toBool();
    s.notificationInfo.soundName = n.value("sound").toString();
    return s;
}

// Predicates

std::optional<int> compareFieldValues(const Value& a, const Value& b) {
    // Numbers compare across Int64 and Double, so Int64 3 and Double 3.0 give 0.
    if (auto x = a.number(), y = b.number(); x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
    // QString::compare() promises only the sign, so callers must not look for exactly -1 or 1.
    if (auto x = a.string(), y = b.string(); x && y) return QString::compare(*x, *y);
    if (auto x = a.date(), y = b.date(); x && y) {
        const qint64 p = msFromDate(*x), q = msFromDate(*y);
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    // Other kinds, and pairs of different kinds, have no order: equal gives 0, unequal gives none.
    if (a == b) return 0;
    return std::nullopt;
}

namespace {
auto compareValues(const Value& a, const Value& b) { return compareFieldValues(a, b); }

Value fieldOf(const Record& r, const QString& key) {
    // These three names are taken first, so a field of the record with the same name cannot be
    // reached from a predicate.
    if (key == "creationDate") return Value(r.creationDate());
    if (key == "modificationDate") return Value(r.modificationDate());
    if (key == "recordName") return Value(r.recordID().recordName);
    return r.object(key);
}
} // namespace

bool Predicate::matches(const Record& r) const {
    // All conditions must hold, so an empty predicate matches every record.
    for (const auto& c : all) {
        const Value f = fieldOf(r, c.key);
        bool ok = false;
        switch (c.op) {
        case Comparison::Op::Equal: ok = compareValues(f, c.value) == 0; break;
        // None differs from 0, so a missing or incomparable field counts as not equal: a missing
        // field against the text "a" matches.
        case Comparison::Op::NotEqual: ok = compareValues(f, c.value) != 0; break;
        // Incomparable values give none, which must fail every ordering test: value_or(0) turns it
        // into a 0 that is neither less nor greater.
        case Comparison::Op::Less: ok = compareValues(f, c.value).value_or(0) < 0 && compareValues(f, c.value); break;
        case Comparison::Op::LessOrEqual: ok = compareValues(f, c.value) && *compareValues(f, c.value) <= 0; break;
        case Comparison::Op::Greater: ok = compareValues(f, c.value).value_or(0) > 0; break;
        case Comparison::Op::GreaterOrEqual: ok = compareValues(f, c.value) && *compareValues(f, c.value) >= 0; break;
        case Comparison::Op::In:
            if (const auto* l = c.value.list())
                for (const auto& v : *l)
                    if (compareValues(f, v) == 0) ok = true;
            break;
        case Comparison::Op::Contains:
            // On a list field this looks for an equal item; on text, for a substring, with case
            // counting.
            if (const auto* l = f.list()) {
                for (const auto& v : *l)
                    if (compareValues(v, c.value) == 0) ok = true;
            } else if (auto s = f.string(), t = c.value.string(); s && t) {
                ok = s->contains(*t);
            }
            break;
        case Comparison::Op::BeginsWith:
            if (auto s = f.string(), t = c.value.string(); s && t) ok = s->startsWith(*t);
            break;
        }
        if (!ok) return false;
    }
    return true;
}

QString Query::logDescription() const {
    // Counts only, so that the values searched for stay out of the log.
    return QString("<Query %1, %2 conditions, %3 sorts>").arg(recordType).arg(predicate.all.size()).arg(sortDescriptors.size());
}

} // namespace ck
