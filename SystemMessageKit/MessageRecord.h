#pragma once
// Records of the public message database and their JSON form.
//
// A record in JSON, as the feed and the message folder hold it:
//
//   {"recordName": "notes-2.4.1-de", "recordType": "ReleaseNote",
//    "fields": {"version": "2.4.1", "forVersions": ["2.4.0", "2.4.1"], "locale": "de",
//               "releaseDate": {"type": "TIMESTAMP", "value": "2026-01-05T10:00:00Z"},
//               "title": "…", "body": "…"}}
//
// A field is a string, a number, a Boolean, a list of strings, or a typed value
// {"type": "TIMESTAMP", "value": <ISO 8601 text or milliseconds since 1970>}. Record content is
// outside text: whoever shows it shows it as plain text, never as markup.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <variant>

namespace sysmsg {

struct DatabaseError {
    QString localizedDescription;
    bool operator==(const DatabaseError&) const = default;
};

// A value or the error that prevented it.
template <typename T> class Result {
public:
    Result(T value) : m_v(std::move(value)) {}
    Result(DatabaseError error) : m_v(std::move(error)) {}
    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(m_v); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    DatabaseError error() const { return ok() ? DatabaseError{} : std::get<1>(m_v); }

private:
    std::variant<T, DatabaseError> m_v;
};

struct MessageRecord {
    QString recordName;
    QString recordType;
    QVariantMap fields; // QString, QStringList, QDateTime (UTC), qint64, double, bool

    QVariant value(const QString& key) const { return fields.value(key); }
    // The field when it is text, else none.
    std::optional<QString> string(const QString& key) const;
    // The field as a date: a timestamp, or text in ISO 8601; else none.
    std::optional<QDateTime> date(const QString& key) const;

    static Result<MessageRecord> fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const MessageRecord&) const = default;
};

// A record as a query meets it: readable, or the reason it is not.
using RecordEntry = Result<MessageRecord>;

} // namespace sysmsg
