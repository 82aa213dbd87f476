#pragma once
// The values of the cloud database: zone and record identifiers, references, assets, field
// values, records with their system fields, change tokens, zones, subscriptions and queries.
// All are plain values: copy them freely and hand them to any thread.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ck {

// The owner name that stands for the signed-in user.
inline const QString kCurrentUserDefaultName = QStringLiteral("__defaultOwner__");
// The zone every database has and nobody can delete (not atomic).
inline const QString kDefaultZoneName = QStringLiteral("_defaultZone");

struct ZoneID {
    QString zoneName = kDefaultZoneName;
    QString ownerName = kCurrentUserDefaultName;

    ZoneID() = default;
    ZoneID(QString name, QString owner = kCurrentUserDefaultName)
        : zoneName(std::move(name)), ownerName(std::move(owner)) {}
    static ZoneID defaultZone() { return ZoneID(); }
    bool isDefaultZone() const { return zoneName == kDefaultZoneName; }
    QString logDescription() const { return zoneName + ":" + ownerName; }
    bool operator==(const ZoneID& o) const { return zoneName == o.zoneName && ownerName == o.ownerName; }
    bool operator<(const ZoneID& o) const { return zoneName != o.zoneName ? zoneName < o.zoneName : ownerName < o.ownerName; }
};

struct RecordID {
    QString recordName;
    ZoneID zoneID;

    RecordID() = default;
    explicit RecordID(QString name, ZoneID zone = ZoneID()) : recordName(std::move(name)), zoneID(std::move(zone)) {}
    QString logDescription() const { return recordName + "/" + zoneID.zoneName; }
    bool operator==(const RecordID& o) const { return recordName == o.recordName && zoneID == o.zoneID; }
    bool operator<(const RecordID& o) const { return recordName != o.recordName ? recordName < o.recordName : zoneID < o.zoneID; }
};

enum class ReferenceAction { None = 0, DeleteSelf = 1 };

// A pointer from one record to another of the same zone. The target need not exist (yet).
// With DeleteSelf the server deletes the record that holds the reference when its target is
// deleted.
struct Reference {
    RecordID recordID;
    ReferenceAction action = ReferenceAction::None;

    Reference() = default;
    Reference(RecordID id, ReferenceAction a) : recordID(std::move(id)), action(a) {}
    bool operator==(const Reference&) const = default;
};

// A file that travels beside a record. To save one, point fileURL at a local file; the upload
// reads it and addresses its content by SHA-256. A fetched asset has its content downloaded
// into the client's own asset cache and fileURL points there; the server never chooses a path
// or name on this machine.
struct Asset {
    QString fileURL;   // a local path (or file:// URL)
    QString sha256;    // lower-case hex of the content, filled in on upload and fetch
    qint64 size = -1;  // bytes, -1 when not known yet

    Asset() = default;
    explicit Asset(QString path) : fileURL(std::move(path)) {}
    QString localPath() const;
    bool operator==(const Asset& o) const { return sha256 == o.sha256 && localPath() == o.localPath(); }
};

// A field value: string, 64-bit integer, double, date, bytes (inline), asset, reference, or a
// list of those. A null value means "no value": setting it removes the field.
class Value {
public:
    enum class Type { Null, String, Int64, Double, Date, Bytes, Asset, Reference, List };

    Value() = default;
    Value(const char* s) : m_type(Type::String), m_string(QString::fromUtf8(s)) {}
    Value(QString s) : m_type(Type::String), m_string(std::move(s)) {}
    Value(qint64 v) : m_type(Type::Int64), m_int(v) {}
    Value(int v) : m_type(Type::Int64), m_int(v) {}
    Value(double v) : m_type(Type::Double), m_double(v) {}
    Value(bool v) : m_type(Type::Int64), m_int(v ? 1 : 0) {}
    Value(QDateTime d) : m_type(Type::Date), m_date(std::move(d)) {}
    Value(QByteArray b) : m_type(Type::Bytes), m_bytes(std::move(b)) {}
    Value(ck::Asset a) : m_type(Type::Asset), m_asset(std::move(a)) {}
    Value(ck::Reference r) : m_type(Type::Reference), m_reference(std::move(r)) {}
    Value(std::vector<Value> list) : m_type(Type::List), m_list(std::move(list)) {}
    static Value stringList(const QStringList& l);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    // The value when it is of that kind, else none.
    std::optional<QString> string() const;
    std::optional<qint64> int64() const;
    std::optional<double> number() const; // a double, or an integer as double
    std::optional<QDateTime> date() const;
    std::optional<QByteArray> bytes() const;
    const ck::Asset* asset() const { return m_type == Type::Asset ? &m_asset : nullptr; }
    ck::Asset* asset() { return m_type == Type::Asset ? &m_asset : nullptr; }
    const ck::Reference* reference() const { return m_type == Type::Reference ? &m_reference : nullptr; }
    const std::vector<Value>* list() const { return m_type == Type::List ? &m_list : nullptr; }
    std::vector<Value>* list() { return m_type == Type::List ? &m_list : nullptr; }

    bool operator==(const Value& o) const;

    // {"type": "STRING", "value": ...}; see Wire.h for the kinds. Assets carry their hash and
    // size only, never a path.
    QJsonObject toJson() const;
    // Null plus a reason when the JSON is not a value; `depth` bounds nested lists.
    static std::optional<Value> fromJson(const QJsonValue& json, QString* error = nullptr, int depth = 0);

private:
    Type m_type = Type::Null;
    QString m_string;
    qint64 m_int = 0;
    double m_double = 0;
    QDateTime m_date;
    QByteArray m_bytes;
    ck::Asset m_asset;
    ck::Reference m_reference;
    std::vector<Value> m_list;
};

// A record: its type, its ID, its fields and the system fields the server maintains (change
// tag, creation and modification dates, creator and last modifier). The record remembers which
// fields were set since it was made or fetched (changedKeys), for the changed-keys save policy.
class Record {
public:
    Record() = default;
    Record(QString recordType, RecordID recordID);
    // A record of a new random name in the zone.
    Record(QString recordType, ZoneID zoneID = ZoneID());

    QString recordType() const { return m_recordType; }
    const RecordID& recordID() const { return m_recordID; }
    // Empty until the server saved the record.
    QString recordChangeTag() const { return m_changeTag; }
    QDateTime creationDate() const { return m_created; }
    QDateTime modificationDate() const { return m_modified; }
    QString creatorUserRecordName() const { return m_creator; }
    QString lastModifiedUserRecordName() const { return m_modifier; }

    // The field, a null value when missing.
    Value object(const QString& key) const;
    Value operator[](const QString& key) const { return object(key); }
    bool contains(const QString& key) const { return m_fields.count(key) > 0; }
    // Sets the field; a null value removes it. Either way the key counts as changed.
    void set(const QString& key, Value value);
    void remove(const QString& key) { set(key, Value()); }
    QStringList allKeys() const;
    const std::map<QString, Value>& fields() const { return m_fields; }
    QStringList changedKeys() const;
    void clearChangedKeys() { m_changed.clear(); }

    // The system fields alone, as opaque bytes, and back into a record that carries only them
    // (no fields). Bytes that are not such an encoding give none.
    QByteArray encodeSystemFields() const;
    static std::optional<Record> fromSystemFields(const QByteArray& data);

    // The whole record: {"recordType", "recordName", "zoneName", "ownerName", "recordChangeTag",
    // "created", "modified", "creator", "modifier", "fields": {...}}. With onlyChanged, the
    // fields are the changed keys, removed ones as null values.
    QJsonObject toJson(bool onlyChanged = false) const;
    // The system fields alone, in the same form (no "fields").
    QJsonObject systemFieldsToJson() const;
    static std::optional<Record> fromJson(const QJsonObject& json, QString* error = nullptr);

    // Set by the server side (and by decoding).
    void setSystemFields(const QString& tag, const QDateTime& created, const QDateTime& modified,
                         const QString& creator, const QString& modifier);
    void setRecordID(const RecordID& id) { m_recordID = id; }

    QString logDescription() const { return m_recordType + " " + m_recordID.recordName; }
    // Same type, ID, system fields and fields.
    bool operator==(const Record& o) const;

private:
    QString m_recordType;
    RecordID m_recordID;
    QString m_changeTag;
    QDateTime m_created, m_modified;
    QString m_creator, m_modifier;
    std::map<QString, Value> m_fields;
    std::set<QString> m_changed;
};

// An opaque position in a change history (a database's or a zone's). Keep data() and make the
// token again with fromData(); never look inside.
class ServerChangeToken {
public:
    ServerChangeToken() = default;
    static ServerChangeToken fromData(const QByteArray& data) {
        ServerChangeToken t;
        t.m_data = data;
        return t;
    }
    QByteArray data() const { return m_data; }
    bool isNull() const { return m_data.isEmpty(); }
    // A short text for logs (a digest of the data, never the data itself).
    QString logDescription() const;
    bool operator==(const ServerChangeToken&) const = default;

private:
    QByteArray m_data;
};

struct RecordZone {
    ZoneID zoneID;
    RecordZone() = default;
    explicit RecordZone(ZoneID id) : zoneID(std::move(id)) {}
    explicit RecordZone(const QString& name) : zoneID(name) {}
    QString logDescription() const { return zoneID.logDescription(); }
    bool operator==(const RecordZone&) const = default;
};

struct NotificationInfo {
    bool shouldSendContentAvailable = false;
    QString alertBody;
    bool shouldBadge = false;
    QString soundName;
    bool operator==(const NotificationInfo&) const = default;
};

// A database subscription: every change in the database notifies the subscriber's clients.
struct Subscription {
    enum class Kind { Database = 0, RecordZone = 1, Query = 2 };
    QString subscriptionID;
    Kind kind = Kind::Database;
    QString recordType; // empty: any
    std::optional<ZoneID> zoneID;
    NotificationInfo notificationInfo;

    Subscription() = default;
    explicit Subscription(QString id, Kind k = Kind::Database) : subscriptionID(std::move(id)), kind(k) {}
    QJsonObject toJson() const;
    static std::optional<Subscription> fromJson(const QJsonObject& json, QString* error = nullptr);
    bool operator==(const Subscription&) const = default;
};

// A query predicate: "all", or a conjunction of comparisons of a field with a value:
// ==, !=, <, <=, >, >=, IN (the field's value is one of a list), CONTAINS (the field's list
// holds the value, or its text holds the text), BEGINSWITH.
struct Comparison {
    enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, In, Contains, BeginsWith };
    QString key;
    Op op = Op::Equal;
    Value value;
    bool operator==(const Comparison&) const = default;
};

struct Predicate {
    std::vector<Comparison> all; // empty: every record
    static Predicate truePredicate() { return {}; }
    static Predicate equal(const QString& key, Value v) { return Predicate{{Comparison{key, Comparison::Op::Equal, std::move(v)}}}; }
    Predicate& andWhere(const QString& key, Comparison::Op op, Value v) {
        all.push_back(Comparison{key, op, std::move(v)});
        return *this;
    }
    bool matches(const Record& r) const;
    bool operator==(const Predicate&) const = default;
};

struct SortDescriptor {
    QString key; // a field, or "creationDate"/"modificationDate"
    bool ascending = true;
    bool operator==(const SortDescriptor&) const = default;
};

struct Query {
    QString recordType;
    Predicate predicate;
    std::vector<SortDescriptor> sortDescriptors;
    QString logDescription() const;
    bool operator==(const Query&) const = default;
};

// Where a query stopped; hand it to a new query operation to go on.
class QueryCursor {
public:
    QueryCursor() = default;
    static QueryCursor fromData(const QByteArray& d) {
        QueryCursor c;
        c.m_data = d;
        return c;
    }
    QByteArray data() const { return m_data; }
    bool isNull() const { return m_data.isEmpty(); }
    bool operator==(const QueryCursor&) const = default;

private:
    QByteArray m_data;
};

// Orders two values of comparable kinds (numbers, texts, dates); none when they do not compare.
std::optional<int> compareFieldValues(const Value& a, const Value& b);

// A random record name in the usual UUID form.
QString makeRecordName();
// Milliseconds since 1970 to a UTC date and back.
QDateTime dateFromMs(qint64 ms);
qint64 msFromDate(const QDateTime& d);

} // namespace ck
