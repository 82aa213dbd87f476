/*
 * Runs the engine's SQL on PostgreSQL through libpq, with one connection for statements and a
 * second one for change notices. Callers bracket their work with begin() and commit() or
 * rollback(); query() and exec() go through execute(), which prepares a given SQL text once per
 * connection. A statement that fails there or in run() ends in fail(), which throws ck::SqlError
 * and says whether the error was transient. A background thread listens on the channel that
 * notifyChange() sends to and hands payloads to the registered listener, sharing only the URL, the
 * stop flag and the mutex-guarded listener.
 */
#include "CloudServer/PostgresStore.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QString>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace cloudd {

namespace {

// PostgreSQL's type OIDs. query() compares them with PQftype() to choose the C++ type of a column;
// a type not listed comes back as text.
constexpr unsigned kInt8 = 20, kInt4 = 23, kInt2 = 21, kFloat8 = 701, kFloat4 = 700, kBytea = 17, kBool = 16, kNumeric = 1700;
const char* kChannel = "quillmar_cloud";

// The first two characters of a SQLSTATE are its class: 40 covers serialization failures and
// deadlocks (40001, 40P01), 08 connection errors. 57P01 is a server being shut down, 55P03 a lock
// that was not available. A unique violation, 23505, gives false.
bool transientState(const char* sqlstate) {
    if (!sqlstate) return true; // no state: the connection broke
    const std::string s(sqlstate);
    return s.rfind("40", 0) == 0 || s.rfind("08", 0) == 0 || s == "57P01" || s == "55P03";
}

// `?` placeholders to PostgreSQL's numbered ones. The engine's SQL has no `?` in literals.
std::string numbered(const char* sql) {
    // Numbers run from 1 in order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b = $2", so
    // params[0] belongs to the first mark.
    std::string out;
    int n = 0;
    for (const char* p = sql; *p; ++p) {
        if (*p == '?') out += "$" + std::to_string(++n);
        else out += *p;
    }
    return out;
}

class PostgresStore final : public ck::SqlStore {
public:
    // connectMain() comes before the thread: if it throws, no joinable std::thread is left whose
    // destruction would end the process.
    explicit PostgresStore(const QString& url) : m_url(url.toStdString()) {
        connectMain();
        m_listenThread = std::thread([this] { listenLoop(); });
    }
    ~PostgresStore() override {
        // The thread uses m_url and the listener, so it has to be joined before the members go
        // away.
        m_stop = true;
        if (m_listenThread.joinable()) m_listenThread.join();
        if (m_conn) PQfinish(m_conn);
    }

    ck::SqlDialect dialect() const override { return ck::SqlDialect::PostgreSQL; }

    void createSchema(const std::vector<QString>& statements) override {
        begin(true);
        try {
            // Two servers starting at once make the tables one after the other.
            query("SELECT pg_advisory_xact_lock(734211)", {});
            for (const auto& s : statements) run(s.toStdString());
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    void begin(bool write) override {
        // A broken connection is replaced here, where no transaction is open yet. execute() and
        // run() reconnect only when m_conn is null, so a break halfway through a transaction
        // surfaces as an error instead of carrying on in a fresh session.
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) reconnect();
        // A reader keeps one snapshot for all its statements. A writer sees at each statement what
        // others have committed by then, also after waiting for a row lock.
        run(write ? "BEGIN ISOLATION LEVEL READ COMMITTED" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }
    void commit() override { run("COMMIT"); }
    void rollback() override {
        // Does nothing when no transaction is open, and ignores the result, so a catch block can
        // call it without hiding the first error.
        if (m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE) PQclear(PQexec(m_conn, "ROLLBACK"));
    }

    std::vector<ck::SqlRow> query(const char* sql, const std::vector<ck::SqlValue>& params) override {
        PGresult* r = execute(sql, params);
        std::vector<ck::SqlRow> rows;
        const int n = PQntuples(r), cols = PQnfields(r);
        rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            ck::SqlRow row;
            row.values.resize(size_t(cols));
            for (int j = 0; j < cols; ++j) {
                if (PQgetisnull(r, i, j)) continue;
                const char* v = PQgetvalue(r, i, j);
                const int len = PQgetlength(r, i, j);
                switch (PQftype(r, j)) {
                case kInt8:
                case kInt4:
                case kInt2: row.values[size_t(j)] = qint64(std::strtoll(v, nullptr, 10)); break;
                // sum() over a bigint column is numeric, for example. strtoll stops at the decimal
                // point, so 12.75 would give 12.
                case kNumeric: row.values[size_t(j)] = qint64(std::strtoll(v, nullptr, 10)); break;
                case kFloat8:
                case kFloat4: row.values[size_t(j)] = std::strtod(v, nullptr); break;
                case kBool: row.values[size_t(j)] = qint64(v[0] == 't' ? 1 : 0); break;
                case kBytea: {
                    // Results are asked for in text form, so bytea arrives escaped: \x4142 turns
                    // into the two bytes AB. libpq allocates the buffer, hence PQfreemem() after
                    // the copy.
                    size_t out = 0;
                    unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &out);
                    row.values[size_t(j)] = QByteArray(reinterpret_cast<const char*>(b), qsizetype(out));
                    PQfreemem(b);
                    break;
                }
                default: row.values[size_t(j)] = QString::fromUtf8(v, len); break;
                }
            }
            rows.push_back(std::move(row));
        }
        PQclear(r);
        return rows;
    }

    qint64 exec(const char* sql, const std::vector<ck::SqlValue>& params) override {
        PGresult* r = execute(sql, params);
        const char* t = PQcmdTuples(r);
        const qint64 n = t && *t ? std::strtoll(t, nullptr, 10) : 0;
        PQclear(r);
        return n;
    }

    void notifyChange(const QString& payload) override {
        try {
            query("SELECT pg_notify(?, ?)", {QString(kChannel), payload});
        } catch (const ck::SqlError&) {
            // The waiters of the other servers wake at their next poll instead.
        }
    }

    void setChangeListener(std::function<void(const QString&)> listener) override {
        std::lock_guard l(m_listenerMutex);
        m_listener = std::move(listener);
    }

private:
    void connectMain() {
        m_conn = PQconnectdb(m_url.c_str());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            m_conn = nullptr;
            throw ck::SqlError("cannot connect to PostgreSQL: " + why, true);
        }
        PQclear(PQexec(m_conn, "SET client_min_messages = warning"));
        // Prepared statements live in the server's session, so names from an old connection mean
        // nothing in the new one.
        m_prepared.clear();
    }
    void reconnect() {
        if (m_conn) PQfinish(m_conn);
        m_conn = nullptr;
        connectMain();
    }

    void run(const std::string& sql) {
        if (!m_conn) reconnect();
        PGresult* r = PQexec(m_conn, sql.c_str());
        const auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(r);
        PQclear(r);
    }

    [[noreturn]] void fail(PGresult* r) {
        // The state string belongs to r, so it is judged before PQclear(). A dead connection makes
        // any error transient.
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const bool transient = transientState(state) || PQstatus(m_conn) != CONNECTION_OK;
        const std::string why = m_conn ? PQerrorMessage(m_conn) : "no connection";
        if (r) PQclear(r);
        throw ck::SqlError(why, transient);
    }

    PGresult* execute(const char* sql, const std::vector<ck::SqlValue>& params) {
        if (!m_conn) reconnect();
        auto it = m_prepared.find(sql);
        // The first text is prepared as s1, the next new one as s2. The entry is added only after
        // success, so a failed prepare is tried again.
        if (it == m_prepared.end()) {
            const std::string name = "s" + std::to_string(m_prepared.size() + 1);
            PGresult* p = PQprepare(m_conn, name.c_str(), numbered(sql).c_str(), 0, nullptr);
            if (PQresultStatus(p) != PGRES_COMMAND_OK) fail(p);
            PQclear(p);
            it = m_prepared.emplace(sql, name).first;
        }
        std::vector<std::string> text(params.size());
        std::vector<QByteArray> blobs(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        // The vectors are sized up front so that the pointers in values hold until
        // PQexecPrepared() returns. A nullptr is sent as NULL. Format 0 is text; 1 is binary,
        // which lets a byte array contain zero bytes.
        std::vector<int> lengths(params.size(), 0), formats(params.size(), 0);
        for (size_t i = 0; i < params.size(); ++i) {
            const auto& v = params[i];
            if (auto p = std::get_if<qint64>(&v)) text[i] = std::to_string(*p);
            else if (auto p = std::get_if<double>(&v)) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.17g", *p);
                text[i] = buf;
            } else if (auto p = std::get_if<QString>(&v)) text[i] = p->toStdString();
            else if (auto p = std::get_if<QByteArray>(&v)) {
                blobs[i] = *p;
                values[i] = blobs[i].constData();
                lengths[i] = int(blobs[i].size());
                formats[i] = 1;
                continue;
            } else continue; // NULL
            values[i] = text[i].c_str();
        }
        PGresult* r = PQexecPrepared(m_conn, it->second.c_str(), int(params.size()), values.data(), lengths.data(), formats.data(), 0);
        const auto st = PQresultStatus(r);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(r);
        return r;
    }

    // A connection of its own that LISTENs and hands each notice to the engine.
    void listenLoop() {
        PGconn* c = nullptr;
        while (!m_stop) {
            if (!c || PQstatus(c) != CONNECTION_OK) {
                if (c) PQfinish(c);
                c = PQconnectdb(m_url.c_str());
                if (PQstatus(c) != CONNECTION_OK) {
                    // Waits about a second before the next attempt, in short steps so that m_stop
                    // is noticed soon.
                    for (int i = 0; i < 10 && !m_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                PQclear(PQexec(c, (std::string("LISTEN ") + kChannel).c_str()));
                // Changes made while this connection was down: wake everyone once.
                deliver(QString());
            }
            pollfd fd{PQsocket(c), POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            if (!PQconsumeInput(c)) continue;
            while (PGnotify* n = PQnotifies(c)) {
                deliver(QString::fromUtf8(n->extra));
                PQfreemem(n);
            }
        }
        if (c) PQfinish(c);
    }
    void deliver(const QString& payload) {
        // The listener is copied under the lock and called outside it, so a callback may call
        // setChangeListener() without a deadlock. It runs on the listening thread.
        std::function<void(const QString&)> l;
        {
            std::lock_guard g(m_listenerMutex);
            l = m_listener;
        }
        if (l) l(payload);
    }

    std::string m_url;
    PGconn* m_conn = nullptr;
    std::map<std::string, std::string> m_prepared;
    std::atomic<bool> m_stop{false};
    std::thread m_listenThread;
    std::mutex m_listenerMutex;
    std::function<void(const QString&)> m_listener;
};

} // namespace

std::unique_ptr<ck::SqlStore> openPostgresStore(const QString& url) { return std::make_unique<PostgresStore>(url); }

} // namespace cloudd
