/*
 * Converts message records between JSON objects and a name, a type and a map of variant fields.
 * Reading is all or nothing: one field that cannot be decoded rejects the record with an error
 * naming it. Timestamps are wrapped in a typed object when written, so that reading gives a date
 * again and not a string.
 */
#include "SystemMessageKit/MessageRecord.h"

#include <QJsonArray>

namespace sysmsg {

namespace {

std::optional<QDateTime> parseDate(const QJsonValue& v) {
    if (v.isString()) {
        QDateTime d = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!d.isValid()) return std::nullopt;
        return d.toUTC();
    }
    if (v.isDouble()) return QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble()), Qt::UTC);
    return std::nullopt;
}

// JSON has one number type, so whole numbers become qint64 and others stay double: 42 gives an
// integer, 1.5 a double. Null and arrays holding anything but strings give nullopt, which makes
// fromJson reject the record.
std::optional<QVariant> decodeField(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::String: return QVariant(v.toString());
    case QJsonValue::Bool: return QVariant(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)) && qAbs(d) < 9.0e15) return QVariant(qint64(d));
        return QVariant(d);
    }
    case QJsonValue::Array: {
        QStringList list;
        for (const QJsonValue& e : v.toArray()) {
            if (!e.isString()) return std::nullopt;
            list << e.toString();
        }
        return QVariant(list);
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.value("type").toString() == "TIMESTAMP") {
            if (auto d = parseDate(o.value("value"))) return QVariant(*d);
            return std::nullopt;
        }
        // Other typed values carry their plain value.
        if (o.contains("value") && !o.value("value").isObject()) return decodeField(o.value("value"));
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

std::optional<QString> MessageRecord::string(const QString& key) const {
    const QVariant v = fields.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

// A plain string field is parsed on request, but a numeric field is not taken as milliseconds here
// and gives nullopt.
std::optional<QDateTime> MessageRecord::date(const QString& key) const {
    const QVariant v = fields.value(key);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    if (v.typeId() == QMetaType::QString) return parseDate(QJsonValue(v.toString()));
    return std::nullopt;
}

Result<MessageRecord> MessageRecord::fromJson(const QJsonObject& json) {
    MessageRecord r;
    r.recordName = json.value("recordName").toString();
    r.recordType = json.value("recordType").toString();
    if (r.recordName.isEmpty()) return DatabaseError{QStringLiteral("A record has no name")};
    if (r.recordType.isEmpty()) return DatabaseError{QStringLiteral("Record %1 has no type").arg(r.recordName)};
    const QJsonValue fields = json.value("fields");
    // A missing field list is allowed and gives a record without fields; an explicit null is not
    // undefined and is refused.
    if (!fields.isUndefined() && !fields.isObject())
        return DatabaseError{QStringLiteral("Record %1 has no field list").arg(r.recordName)};
    const QJsonObject f = fields.toObject();
    for (auto it = f.begin(); it != f.end(); ++it) {
        auto value = decodeField(it.value());
        if (!value) return DatabaseError{QStringLiteral("Record %1: field %2 cannot be read").arg(r.recordName, it.key())};
        r.fields.insert(it.key(), *value);
    }
    return r;
}

QJsonObject MessageRecord::toJson() const {
    QJsonObject f;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QVariant& v = it.value();
        // Dates are written in UTC with milliseconds. Without the TIMESTAMP wrapper, fromJson
        // would store the text as a QString.
        if (v.typeId() == QMetaType::QDateTime)
            f.insert(it.key(), QJsonObject{{"type", "TIMESTAMP"}, {"value", v.toDateTime().toUTC().toString(Qt::ISODateWithMs)}});
        else if (v.typeId() == QMetaType::QStringList)
            f.insert(it.key(), QJsonArray::fromStringList(v.toStringList()));
        else
            f.insert(it.key(), QJsonValue::fromVariant(v));
    }
    return {{"recordName", recordName}, {"recordType", recordType}, {"fields", f}};
}

} // namespace sysmsg
