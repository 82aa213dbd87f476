#include "Platform/Cloud/SqlStore.h"

#include "Platform/Core/Paths.h"

#include <sqlite3.h>

#include <map>
#include <string>

namespace ck {

// Converts where it can: 2.9 gives 2, the text "42" gives 42. NULL, a blob, unreadable text and a
// column past the end all give 0, so ask isNull() where NULL and 0 differ.
qint64 SqlRow::integer(size_t i) const {
    if (i >= values.size()) return 0;
    if (auto p = std::get_if<qint64>(&values[i])) return *p;
    if (auto p = std::get_if<double>(&values[i])) return qint64(*p);
    if (auto p = std::get_if<QString>(&values[i])) return p->toLongLong();
    return 0;
}
double SqlRow::real(size_t i) const {
    if (i >= values.size()) return 0;
    if (auto p = std::get_if<double>(&values[i])) return *p;
    if (auto p = std::get_if<qint64>(&values[i])) return double(*p);
    if (auto p = std::get_if<QString>(&values[i])) return p->toDouble();
    return 0;
}
QString SqlRow::text(size_t i) const {
    if (i >= values.size()) return {};
    if (auto p = std::get_if<QString>(&values[i])) return *p;
    if (auto p = std::get_if<qint64>(&values[i])) return QString::number(*p);
    if (auto p = std::get_if<QByteArray>(&values[i])) return QString::fromUtf8(*p);
    return {};
}
QByteArray SqlRow::blob(size_t i) const {
    if (i >= values.size()) return {};
    if (auto p = std::get_if<QByteArray>(&values[i])) return *p;
    if (auto p = std::get_if<QString>(&values[i])) return p->toUtf8();
    return {};
}

namespace {

class SqliteStore final : public SqlStore {
public:
    explicit SqliteStore(const QString& path) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        // The owner's alone, whatever the umask; SQLite gives its -wal and -shm the file's mode.
        if (path != ":memory:") {
            platform::paths::makePrivateFile(path, true);
            for (const char* suffix : {"-wal", "-shm", "-journal"}) platform::paths::makePrivateFile(path + suffix);
        }
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr) != SQLITE_OK) {
            // SQLite usually leaves a handle even when opening fails. The message belongs to it,
            // so it is copied before the close.
            const std::string why = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw SqlError("cannot open the database: " + why);
        }
        // Waits up to 5000 ms for another connection's lock before SQLITE_BUSY; set first, since
        // the switch to WAL can itself meet a lock.
        sqlite3_busy_timeout(m_db, 5000);
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=FULL");
        run("PRAGMA foreign_keys=ON");
    }
    ~SqliteStore() override {
        // sqlite3_close() refuses to close while prepared statements remain, so they go first.
        for (auto& [sql, st] : m_cache) sqlite3_finalize(st);
        sqlite3_close(m_db);
    }

    SqlDialect dialect() const override { return SqlDialect::SQLite; }

    void createSchema(const std::vector<QString>& statements) override {
        begin(true);
        try {
            for (const auto& s : statements) run(s.toUtf8().constData());
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }
    void begin(bool write) override { run(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { run("COMMIT"); }
    void rollback() override {
        // Some errors, such as a full disk, can make SQLite roll back by itself; autocommit is
        // then on again and a ROLLBACK would fail. The result is ignored so that the caller's
        // first error gets out.
        if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    std::vector<SqlRow> query(const char* sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* st = prepare(sql, params);
        std::vector<SqlRow> rows;
        for (;;) {
            const int r = sqlite3_step(st);
            if (r == SQLITE_DONE) break;
            if (r != SQLITE_ROW) fail(st, r);
            SqlRow row;
            const int n = sqlite3_column_count(st);
            // New values start as monostate, so a NULL column needs no case below and isNull()
            // sees it.
            row.values.resize(size_t(n));
            for (int i = 0; i < n; ++i) {
                switch (sqlite3_column_type(st, i)) {
                case SQLITE_INTEGER: row.values[size_t(i)] = qint64(sqlite3_column_int64(st, i)); break;
                case SQLITE_FLOAT: row.values[size_t(i)] = sqlite3_column_double(st, i); break;
                case SQLITE_TEXT:
                    row.values[size_t(i)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                                              sqlite3_column_bytes(st, i));
                    break;
                case SQLITE_BLOB:
                    row.values[size_t(i)] = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                    break;
                default: break;
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(st);
        return rows;
    }

    qint64 exec(const char* sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* st = prepare(sql, params);
        const int r = sqlite3_step(st);
        if (r != SQLITE_DONE && r != SQLITE_ROW) fail(st, r);
        sqlite3_reset(st);
        // Counts the last INSERT, UPDATE or DELETE; rows changed by triggers or foreign key
        // actions are not included.
        return sqlite3_changes64(m_db);
    }

private:
    void run(const char* sql) {
        char* err = nullptr;
        const int r = sqlite3_exec(m_db, sql, nullptr, nullptr, &err);
        if (r != SQLITE_OK) {
            const std::string why = err ? err : "error";
            sqlite3_free(err);
            throw SqlError(why, r == SQLITE_BUSY || r == SQLITE_LOCKED);
        }
    }

    sqlite3_stmt* prepare(const char* sql, const std::vector<SqlValue>& params) {
        // Entries live until the store closes, so SQL text should stay fixed and carry its values
        // as parameters.
        sqlite3_stmt*& st = m_cache[sql];
        if (!st && sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            st = nullptr;
            m_cache.erase(sql);
            throw SqlError(std::string("cannot prepare a statement: ") + sqlite3_errmsg(m_db));
        }
        // A reset keeps the old bindings; without this, a call with fewer values would reuse those
        // of the call before.
        sqlite3_clear_bindings(st);
        for (size_t i = 0; i < params.size(); ++i) {
            const int k = int(i) + 1;
            const SqlValue& v = params[i];
            int r = SQLITE_OK;
            if (auto p = std::get_if<qint64>(&v)) r = sqlite3_bind_int64(st, k, *p);
            else if (auto p = std::get_if<double>(&v)) r = sqlite3_bind_double(st, k, *p);
            else if (auto p = std::get_if<QString>(&v)) {
                const QByteArray u = p->toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since u is gone before the
                // statement is stepped.
                r = sqlite3_bind_text64(st, k, u.constData(), sqlite3_uint64(u.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            } else if (auto p = std::get_if<QByteArray>(&v))
                r = sqlite3_bind_blob64(st, k, p->constData(), sqlite3_uint64(p->size()), SQLITE_TRANSIENT);
            else r = sqlite3_bind_null(st, k);
            if (r != SQLITE_OK) throw SqlError("cannot bind a value");
        }
        return st;
    }

    [[noreturn]] void fail(sqlite3_stmt* st, int r) {
        const std::string why = sqlite3_errmsg(m_db);
        // A statement stopped by an error must be reset before it can be bound again; the message
        // is taken first, as later calls may replace it.
        sqlite3_reset(st);
        throw SqlError(why, r == SQLITE_BUSY || r == SQLITE_LOCKED);
    }

    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_cache;
};

} // namespace

std::unique_ptr<SqlStore> openSqliteStore(const QString& path) { return std::make_unique<SqliteStore>(path); }

} // namespace ck
