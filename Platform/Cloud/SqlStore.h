#pragma once
// The storage under the record-store engine: one connection to a SQL database. The engine writes
// its statements once, with `?` placeholders, in the SQL both SQLite and PostgreSQL speak; a
// store only runs them. Every value is a bound parameter.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <variant>
#include <vector>

namespace ck {

using SqlValue = std::variant<std::monostate, qint64, double, QString, QByteArray>;

struct SqlRow {
    std::vector<SqlValue> values;
    qint64 integer(size_t i) const;
    double real(size_t i) const;
    QString text(size_t i) const;
    QByteArray blob(size_t i) const;
    bool isNull(size_t i) const { return i >= values.size() || values[i].index() == 0; }
};

// A failure of the store. `transient` failures (busy, lost connection, serialization) are worth
// retrying; the engine answers them with "service unavailable" and a short retry-after.
struct SqlError : std::runtime_error {
    SqlError(const std::string& what, bool transient = false) : std::runtime_error(what), transient(transient) {}
    bool transient;
};

enum class SqlDialect { SQLite, PostgreSQL };

class SqlStore {
public:
    virtual ~SqlStore() = default;
    virtual SqlDialect dialect() const = 0;
    // The statements that create the engine's tables, in this store's dialect.
    virtual void createSchema(const std::vector<QString>& statements) = 0;
    // A write transaction takes the store's write lock at once (SQLite BEGIN IMMEDIATE); a
    // read transaction sees one consistent snapshot.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual std::vector<SqlRow> query(const char* sql, const std::vector<SqlValue>& params = {}) = 0;
    // Rows changed by the statement.
    virtual qint64 exec(const char* sql, const std::vector<SqlValue>& params = {}) = 0;
    // Tells every other server over the same database that a database changed (PostgreSQL
    // NOTIFY, sent on commit); SQLite has one server and nothing to do.
    virtual void notifyChange(const QString& /*payload*/) {}
    // Called with the payload of each change another server announced.
    virtual void setChangeListener(std::function<void(const QString&)> /*listener*/) {}
};

// A SQLite file (":memory:" for a private in-memory database) in WAL mode with full sync, so
// that an acknowledged write survives a crash.
std::unique_ptr<SqlStore> openSqliteStore(const QString& path);

} // namespace ck
