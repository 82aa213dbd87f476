#pragma once
// A thin layer over one SQLite connection: cached prepared statements, bound values, the
// store's SQL functions (qm_fold, qm_contains, and the search index's qm_search). One Database
// per thread that uses the store.

#include "Platform/Store/Types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// Quotes an identifier that comes from the model (never from input).
QString quoteIdentifier(const QString& name);

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}
    Statement(const Statement&) = delete;
    ~Statement();

    // Values: invalid/null QVariant -> NULL; bool and integers -> INTEGER; double -> REAL;
    // QString -> TEXT; QByteArray -> BLOB; QUuid -> 16-byte BLOB; QDateTime -> REAL seconds.
    void bind(int index, const QVariant& v); // 1-based
    void bindAll(const QVariantList& values);
    // Typed binds for hot paths. Texts and blobs are not copied: the bytes must stay as they
    // are until the statement has been stepped and reset.
    void bindNull(int index);
    void bindInt64(int index, qint64 v);
    void bindDouble(int index, double v);
    void bindUtf8(int index, const char* text, qsizetype size);
    void bindBytes(int index, const void* data, qsizetype size);
    // Returns true while a row is available; false at the end or on error (see lastError()).
    bool step();
    // Reset for reuse (keeps the statement in the cache).
    void reset();
    // Reset for another run with every parameter bound again (the bindings are left as they are).
    void rewind();

    int columnCount() const;
    bool isNull(int col) const;
    qint64 int64(int col) const;
    double real(int col) const;
    QString text(int col) const;
    QByteArray blob(int col) const;
    QUuid uuid(int col) const;
    // The value in its SQL storage class: null, qint64, double, QString or QByteArray.
    QVariant sqlValue(int col) const;

    int lastResult() const { return m_rc; }
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    void bindBlob(int index, QByteArray bytes);
    void bindText(int index, QByteArray utf8);

    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    int m_rc = 0;
    // What the bindings point into, kept until reset() or the statement goes.
    std::vector<QByteArray> m_bound;
};

class Database {
public:
    // Opens (creates when `create`) the file. On failure returns null and fills `rc`/`message`.
    static std::unique_ptr<Database> open(const QString& path, bool create, int* rc, QString* message);
    ~Database();

    sqlite3* handle() const { return m_db; }

    // Prepared statement from the cache (reset, bindings cleared). Null on a syntax error.
    Statement* prepare(const QString& sql);
    // Runs one or more statements without results.
    std::optional<Error> exec(const QString& sql);
    // Runs one statement with bound values; returns the first column of the first row.
    Result<QVariant> scalar(const QString& sql, const QVariantList& binds = {});
    std::optional<Error> run(const QString& sql, const QVariantList& binds = {});

    std::optional<Error> begin(bool immediate = true);
    std::optional<Error> commit();
    void rollback();
    bool inTransaction() const;

    Error lastError(const QString& context = {}) const;
    int lastErrorCode() const;
    qint64 changes() const;

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    void registerFunctions();
    sqlite3* m_db;
    std::unordered_map<std::string, std::unique_ptr<Statement>> m_cache;
};

// Seconds since the epoch of dates, as Statement::bind stores them, for many dates in a row (the
// rows of a save). QDateTime turns a local time into UTC with mktime(), which reads the time
// zone again for every value; this reads it once and uses its offsets through localtime_r.
// Dates within days of a change of offset, and any it cannot vouch for, go through QDateTime.
class DateSeconds {
public:
    double operator()(const QDateTime& dt);

private:
    std::optional<qint64> utcFromLocal(qint64 localMSecs);
    bool m_zoneRead = false;
    // UTC seconds in which the local offset is m_offset (none while m_from > m_to).
    qint64 m_from = 1;
    qint64 m_to = 0;
    long m_offset = 0;
};

// Converts a model value to the value bound for it (same rules as Statement::bind, and Boolean
// to 0/1), and a column's storage value back to the attribute's type. Dates go through `dates`
// when given (the many dates of a save).
QVariant toSqlValue(const QVariant& v, AttributeType t, DateSeconds* dates = nullptr);
QVariant fromSqlValue(const QVariant& sql, AttributeType t);
// Coerces a value given by a caller to the attribute's type; nullopt when it does not fit.
std::optional<QVariant> coerceValue(const QVariant& v, AttributeType t);
// Orders two SQL storage values as SQLite does with BINARY collation (NULL < numbers < text < blob).
int compareSqlValues(const QVariant& a, const QVariant& b);
// Orders two texts' or blobs' bytes as that collation does: byte by byte, a prefix first.
int compareSqlBytes(const char* a, qsizetype na, const char* b, qsizetype nb);

} // namespace store
