#pragma once
// Small value types of the store: object IDs, errors and results.

#include "Platform/Store/Model.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace store {

// The permanent identity of an object: its entity and a UUID chosen at insert. Valid in every
// context of the store, before and after saves. Text form: "<Entity>/<UUID>", e.g.
// "PasteItem/0F8FAD5B-D9CB-469F-A165-70867728950E".
class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const Entity* entity, const QUuid& uuid) : m_entity(entity), m_uuid(uuid) {}

    bool isValid() const { return m_entity != nullptr && !m_uuid.isNull(); }
    const Entity* entity() const { return m_entity; }
    QString entityName() const { return m_entity ? m_entity->name() : QString(); }
    const QUuid& uuid() const { return m_uuid; }

    QString toString() const;
    // Strict parse against a model: a known entity, one '/', a UUID in the canonical form.
    static std::optional<ObjectID> fromString(const Model& model, const QString& text);

    QString logDescription() const { return toString(); }

    bool operator==(const ObjectID& o) const { return m_entity == o.m_entity && m_uuid == o.m_uuid; }
    bool operator!=(const ObjectID& o) const { return !(*this == o); }
    bool operator<(const ObjectID& o) const {
        if (m_entity != o.m_entity) return m_entity < o.m_entity;
        return m_uuid < o.m_uuid;
    }

private:
    const Entity* m_entity = nullptr;
    QUuid m_uuid;
};

// A new object UUID: random, with the creation time in its first 48 bits (the version 7
// layout), so that new rows land next to each other in the store's indexes.
QUuid newObjectUuid();

inline size_t qHash(const ObjectID& id, size_t seed = 0) {
    return qHashMulti(seed, id.entity(), id.uuid());
}

enum class ErrorCode {
    None = 0,
    CannotOpen,        // the file cannot be opened (permissions, locked, I/O)
    Damaged,           // the file was damaged; it was moved aside and an empty store created
    NewerSchema,       // written by a newer version of the program; left untouched
    MigrationFailed,   // migrating an older file failed; the file is unchanged
    InvalidModel,
    InvalidPredicate,  // unknown key path, or a value that does not fit the attribute
    InvalidValue,      // a required value is missing, or a value has the wrong type
    InvalidToken,
    SQLite,            // any other database error
};

struct Error {
    ErrorCode code = ErrorCode::None;
    QString message;
    QString keptFile; // Damaged: where the damaged file was moved

    Error() = default;
    Error(ErrorCode c, QString m, QString kept = {}) : code(c), message(std::move(m)), keptFile(std::move(kept)) {}
    QString logDescription() const { return message; }
};

// A value or an error.
template <typename T> class Result {
public:
    Result(T v) : m_value(std::move(v)) {}
    Result(Error e) : m_error(std::move(e)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return *m_value; }
    T& value() & { return *m_value; }
    T&& value() && { return std::move(*m_value); }
    const T& operator*() const { return *m_value; }
    const T* operator->() const { return &*m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    const std::optional<Error>& error() const { return m_error; }

private:
    std::optional<T> m_value;
    std::optional<Error> m_error;
};

} // namespace store

Q_DECLARE_METATYPE(store::ObjectID)
