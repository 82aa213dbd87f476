/*
 * Wraps an SQLite connection and its prepared statements for Qt types, and converts attribute
 * values to and from what SQLite stores. Database::open() sets up the connection and its SQL
 * functions, and prepare() hands out cached statements that are bound, stepped, read and then
 * reset; scalar() and run() do that whole cycle in one call. A Statement keeps the bytes it owns
 * alive while SQLite points at them, so binding, stepping and resetting have to stay in that
 * order. The value functions at the end decide the stored form of an attribute, read it back,
 * check a value's type and compare two stored values.
 */
#include "Platform/Store/Database.h"

#include "Platform/Core/Paths.h"

#include "Platform/Store/Fold.h"
#include "Platform/Store/SearchIndex.h"

#include <QDateTime>
#include <QUuid>

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <thread>

namespace store {

// Makes a name usable inside SQL by doubling its own quotes and wrapping it: a"b becomes "a""b".
QString quoteIdentifier(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

// Picks the SQLite storage form from the variant's type. In Qt 6 a variant holding a null QString
// is not itself null, so it is bound as empty text and not as NULL.
void Statement::bind(int i, const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        sqlite3_bind_null(m_stmt, i);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool: sqlite3_bind_int64(m_stmt, i, v.toBool() ? 1 : 0); break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: sqlite3_bind_int64(m_stmt, i, v.toLongLong()); break;
    case QMetaType::Double:
    case QMetaType::Float: sqlite3_bind_double(m_stmt, i, v.toDouble()); break;
    case QMetaType::QString: bindText(i, v.toString().toUtf8()); break;
    case QMetaType::QByteArray: bindBlob(i, v.toByteArray()); break;
    // A UUID is stored as its 16 raw bytes, the form uuid() accepts when reading.
    case QMetaType::QUuid: bindBlob(i, v.toUuid().toRfc4122()); break;
    // Dates are seconds since 1970 with a fraction: 1500 ms is bound as 1.5.
    case QMetaType::QDateTime: sqlite3_bind_double(m_stmt, i, double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0); break;
    default: {
        // The exact type is tested as well as convertibility, so a value that merely converts to
        // ObjectID takes the text path.
        if (v.canConvert<ObjectID>() && v.metaType() == QMetaType::fromType<ObjectID>())
            bindBlob(i, v.value<ObjectID>().uuid().toRfc4122());
        else
            bindText(i, v.toString().toUtf8());
    }
    }
}

// SQLite reads bound bytes in place (no copy of a large picture) while the statement keeps a
// reference to them until it is reset or finalized.
void Statement::bindBlob(int i, QByteArray bytes) {
    sqlite3_bind_blob(m_stmt, i, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
    // Moving a QByteArray leaves its heap data where it is, so the pointer just given to SQLite
    // stays good. Binding the same index again without reset() keeps the earlier bytes here too.
    m_bound.push_back(std::move(bytes));
}

void Statement::bindText(int i, QByteArray utf8) {
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    m_bound.push_back(std::move(utf8));
}

// SQLite numbers parameters from 1, the list from 0.
void Statement::bindAll(const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) bind(i + 1, values[i]);
}

void Statement::bindNull(int i) { sqlite3_bind_null(m_stmt, i); }
void Statement::bindInt64(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
void Statement::bindDouble(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
// Unlike bindText(), nothing is kept in m_bound: the caller's buffer must stay alive and unchanged
// until the statement is reset or the parameter is bound again. The same holds for bindBytes().
void Statement::bindUtf8(int i, const char* text, qsizetype size) {
    // A null pointer would bind NULL: an empty text stays an empty text.
    sqlite3_bind_text(m_stmt, i, text ? text : "", int(size), SQLITE_STATIC);
}
void Statement::bindBytes(int i, const void* data, qsizetype size) {
    // A null pointer with size 0 gives an empty blob here, not NULL.
    sqlite3_bind_blob(m_stmt, i, data ? data : "", int(size), SQLITE_STATIC);
}

// True only when a row is ready. Both the normal end and an error return false, so callers compare
// lastResult() with SQLITE_DONE to tell them apart.
bool Statement::step() {
    m_rc = sqlite3_step(m_stmt);
    return m_rc == SQLITE_ROW;
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    // Bindings are cleared before m_bound, so SQLite never holds a pointer to bytes already freed.
    sqlite3_clear_bindings(m_stmt);
    m_bound.clear();
    m_rc = 0;
}

// Runs the same statement again with the same parameters: bindings stay in place, and so must the
// bytes in m_bound behind them.
void Statement::rewind() {
    sqlite3_reset(m_stmt);
    m_rc = 0;
}

int Statement::columnCount() const { return sqlite3_column_count(m_stmt); }
bool Statement::isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
qint64 Statement::int64(int c) const { return sqlite3_column_int64(m_stmt, c); }
double Statement::real(int c) const { return sqlite3_column_double(m_stmt, c); }

QString Statement::text(int c) const {
    // The text is fetched before its length, because fetching may convert the column and change
    // the byte count. The pointer lasts only until the next step or reset, hence the copy into a
    // QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
    const int n = sqlite3_column_bytes(m_stmt, c);
    return p ? QString::fromUtf8(p, n) : QString();
}

// SQLite returns a null pointer for an empty blob as well as for NULL, so both give a null
// QByteArray; isNull() tells them apart.
QByteArray Statement::blob(int c) const {
    const void* p = sqlite3_column_blob(m_stmt, c);
    const int n = sqlite3_column_bytes(m_stmt, c);
    return p ? QByteArray(static_cast<const char*>(p), n) : QByteArray();
}

QUuid Statement::uuid(int c) const {
    // Anything other than a 16-byte blob, such as a UUID written as text, gives a null QUuid.
    if (sqlite3_column_type(m_stmt, c) != SQLITE_BLOB || sqlite3_column_bytes(m_stmt, c) != 16) return {};
    return QUuid::fromRfc4122(QByteArrayView(static_cast<const char*>(sqlite3_column_blob(m_stmt, c)), 16));
}

QVariant Statement::sqlValue(int c) const {
    switch (sqlite3_column_type(m_stmt, c)) {
    case SQLITE_INTEGER: return QVariant(qint64(sqlite3_column_int64(m_stmt, c)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(m_stmt, c));
    case SQLITE_TEXT: return QVariant(text(c));
    case SQLITE_BLOB: return QVariant(blob(c));
    default: return QVariant();
    }
}

// ---- Database

namespace {

QString argText(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// SQL function with one or two arguments: text, and optionally the folding options, which default
// to ignoring case and diacritics. NULL in gives NULL out.
void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int opts = argc > 1 ? sqlite3_value_int(argv[1]) : int(CaseDiacriticInsensitive);
    const QByteArray out = foldText(argText(argv[0]), opts).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, since `out` is destroyed when the function
    // returns.
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// A NULL text or search term gives 0, not NULL, so NOT qm_contains(NULL, 'a', 0) is 1 and such
// rows are kept by a negated filter.
void containsFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 3 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    sqlite3_result_int(ctx, containsFolded(argText(argv[0]), argText(argv[1]), sqlite3_value_int(argv[2])) ? 1 : 0);
}

} // namespace

std::unique_ptr<Database> Database::open(const QString& path, bool create, int* rc, QString* message) {
    sqlite3* db = nullptr;
    // NOMUTEX leaves out SQLite's lock on the connection: two threads must not use one Database at
    // the same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create) flags |= SQLITE_OPEN_CREATE;
    // The store holds copied content: it is the owner's alone, whatever the umask. SQLite gives
    // the -wal and -shm files it makes the database file's mode, so a new database is made 0600
    // here, and files left by an earlier run are tightened before they are used again.
    if (!path.isEmpty() && path != QLatin1String(":memory:") && !path.startsWith(QLatin1String("file:"))) {
        platform::paths::makePrivateFile(path, create);
        for (const char* suffix : {"-wal", "-shm", "-journal"}) platform::paths::makePrivateFile(path + QLatin1String(suffix));
    }
    const int r = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (r != SQLITE_OK) {
        if (rc) *rc = r;
        // SQLite usually hands back a connection even when opening fails, and it carries the
        // detailed message. It is null only if memory ran out, and the generic text for the code
        // is used then.
        if (message) *message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(r));
        // The failed connection still has to be closed; closing a null one does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 0);
    // Waits for another connection's write in short steps (the default handler sleeps up to
    // 100 ms at a time), for at most 10 s.
    sqlite3_busy_handler(db, [](void*, int count) -> int {
        // The count starts at 0 for each wait: 50 sleeps of 0.1 ms and then 9950 of 1 ms, 9.955 s
        // of requested sleep in total. Returning 0 gives up, and the caller sees SQLITE_BUSY.
        if (count >= 10000) return 0;
        std::this_thread::sleep_for(std::chrono::microseconds(count < 50 ? 100 : 1000));
        return 1;
    }, nullptr);
    std::unique_ptr<Database> d(new Database(db));
    d->registerFunctions();
    if (rc) *rc = SQLITE_OK;
    return d;
}

Database::~Database() {
    // Statements are finalized before the connection closes. Otherwise sqlite3_close_v2() would
    // leave the connection half open until the last of them was gone.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

// Functions belong to one connection, so every open repeats this. SQLITE_DETERMINISTIC promises
// the same output for the same input, which lets SQLite reuse results and allow the functions in
// indexes: folding must not come to depend on outside state.
void Database::registerFunctions() {
    sqlite3_create_function_v2(m_db, "qm_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "qm_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "qm_contains", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, containsFunction, nullptr, nullptr, nullptr);
    search::registerFunctions(m_db);
}

// Returns a statement owned by the cache, or null if the SQL doesn't compile; the caller must not
// delete it. The exact SQL text is the key, so preparing the same text again resets and returns
// the same object: a loop stepping through it must not prepare that text inside.
Statement* Database::prepare(const QString& sql) {
    const std::string key = sql.toStdString();
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        it->second->reset();
        return it->second.get();
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    // The whole cache goes when a new text arrives with 401 statements held. Every pointer
    // returned earlier then dangles, so don't keep one across a prepare() of other SQL.
    if (m_cache.size() > 400) m_cache.clear(); // generated statements vary with predicates
    auto* s = new Statement(m_db, stmt);
    m_cache.emplace(key, std::unique_ptr<Statement>(s));
    return s;
}

std::optional<Error> Database::exec(const QString& sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err) != SQLITE_OK) {
        Error e(ErrorCode::SQLite, QString::fromUtf8(err ? err : "error"));
        sqlite3_free(err);
        return e;
    }
    return std::nullopt;
}

// Returns the first column of the first row. No row and an SQL NULL both give an invalid QVariant,
// not an error.
Result<QVariant> Database::scalar(const QString& sql, const QVariantList& binds) {
    Statement* s = prepare(sql);
    if (!s) return lastError(sql);
    s->bindAll(binds);
    QVariant v;
    if (s->step()) v = s->sqlValue(0);
    else if (s->lastResult() != SQLITE_DONE) {
        // The message belongs to the connection and a later call can replace it, so it is taken
        // before the reset.
        Error e = lastError();
        s->reset();
        return e;
    }
    // Ends the statement though rows may remain; left active, it would keep its read transaction
    // open.
    s->reset();
    return v;
}

std::optional<Error> Database::run(const QString& sql, const QVariantList& binds) {
    Statement* s = prepare(sql);
    if (!s) return lastError(sql);
    s->bindAll(binds);
    // Rows are discarded, but stepping has to go on to the end for the statement to complete.
    while (s->step()) {}
    const int rc = s->lastResult();
    std::optional<Error> e;
    if (rc != SQLITE_DONE) e = lastError();
    s->reset();
    return e;
}

// An immediate transaction takes the write lock now, so any wait for another writer happens here.
// A plain BEGIN takes no lock until the first read or write.
std::optional<Error> Database::begin(bool immediate) {
    return exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}
std::optional<Error> Database::commit() { return exec(QStringLiteral("COMMIT")); }
void Database::rollback() {
    // SQLite rolls back by itself after some errors, such as a full disk; a second ROLLBACK would
    // then fail, so it is skipped.
    if (inTransaction()) exec(QStringLiteral("ROLLBACK"));
}
bool Database::inTransaction() const { return sqlite3_get_autocommit(m_db) == 0; }

Error Database::lastError(const QString& context) const {
    QString m = QString::fromUtf8(sqlite3_errmsg(m_db));
    // Only the first 200 characters of the SQL are quoted, as generated statements can be long.
    if (!context.isEmpty()) m += QStringLiteral(" (") + context.left(200) + QStringLiteral(")");
    return Error(ErrorCode::SQLite, m);
}
int Database::lastErrorCode() const { return sqlite3_errcode(m_db); }
qint64 Database::changes() const { return sqlite3_changes64(m_db); }

// ---- values

namespace {
// localtime_r's offset from UTC at `utc` (seconds).
bool localOffset(qint64 utc, long* offset) {
    const time_t t = time_t(utc);
    struct tm parts {};
    if (!localtime_r(&t, &parts)) return false;
    *offset = parts.tm_gmtoff;
    return true;
}
} // namespace

// Gives seconds since 1970, using a remembered zone offset for local times. Whatever
// utcFromLocal() declines, and times that aren't local, go through Qt's own conversion.
double DateSeconds::operator()(const QDateTime& dt) {
    if (dt.isValid() && dt.timeSpec() == Qt::LocalTime) {
        // The wall-clock time is what a local QDateTime holds: reading it converts nothing.
        constexpr qint64 kJulianDayOf1970 = 2440588;
        // The wall-clock time counted as if it were UTC: 1970-01-02 01:00 is 1 * 86400000 +
        // 3600000 = 90000000.
        const qint64 local = (dt.date().toJulianDay() - kJulianDayOf1970) * 86400000 + dt.time().msecsSinceStartOfDay();
        if (const std::optional<qint64> utc = utcFromLocal(local)) return double(*utc) / 1000.0;
    }
    return double(dt.toMSecsSinceEpoch()) / 1000.0;
}

// Subtracts the zone's offset, but only where it is beyond doubt; nullopt means the caller must
// convert another way. A call may replace the remembered window, so one object must not be shared
// between threads without a lock.
std::optional<qint64> DateSeconds::utcFromLocal(qint64 localMSecs) {
    // From 1970-01-10 to 2100: the years every C library has the zone's rules for.
    if (localMSecs < qint64(10) * 86400000 || localMSecs >= qint64(4102444800) * 1000) return std::nullopt;
    // The value is positive here, so the division rounds down. The dropped milliseconds aren't
    // lost: both results subtract the offset from localMSecs itself.
    const qint64 local = localMSecs / 1000;
    // A window where the offset is known to hold is used away from its ends by more than any
    // change of offset (a zone once moved by a whole day), so no other instant than the one
    // found here can have this wall-clock time.
    constexpr qint64 kChecked = 4 * 86400;
    constexpr qint64 kMargin = 2 * 86400;
    // m_from > m_to means no window is remembered yet. Once one is, times within two days of its
    // centre need no call to the C library, which pays off when many dates lie close together.
    if (m_from <= m_to) {
        const qint64 utc = local - m_offset;
        if (utc >= m_from + kMargin && utc <= m_to - kMargin) return localMSecs - qint64(m_offset) * 1000;
    }
    if (!m_zoneRead) {
        // localtime_r() isn't required to read the zone setting itself. As it is read once per
        // object, a later change of TZ goes unnoticed here.
        tzset(); // once, as mktime() would for every value
        m_zoneRead = true;
    }
    long offset = 0, at = 0;
    // First guess: the offset found by treating the local time as UTC. The code below checks it at
    // the resulting instant and corrects it once.
    if (!localOffset(local, &offset)) return std::nullopt;
    qint64 utc = local - offset;
    if (!localOffset(utc, &at)) return std::nullopt;
    // Take a zone going from +1 h to +2 h at 01:00 UTC. Local 01:30 guesses +2 h, lands on 23:30
    // UTC where +1 h holds, and settles on 00:30. Local 02:30 doesn't exist: it tries 00:30, then
    // 01:30 where +2 h holds again, and is given up.
    if (at != offset) {
        offset = at;
        utc = local - offset;
        if (!localOffset(utc, &at) || at != offset) return std::nullopt; // in a gap
    }
    // The offset holds days either side (looked at every six hours; no zone changes twice in that).
    for (qint64 t = utc - kChecked; t <= utc + kChecked; t += 6 * 3600)
        if (!localOffset(t, &at) || at != offset) return std::nullopt;
    // Stored only after all 33 probes agreed, so a time that fails leaves the earlier window in
    // use.
    m_from = utc - kChecked;
    m_to = utc + kChecked;
    m_offset = offset;
    return localMSecs - qint64(offset) * 1000;
}

// Gives the form bind() stores and compareSqlValues() expects: integers, doubles, text or bytes.
// `dates` may be null; passing one across many rows lets them share its remembered offset.
QVariant toSqlValue(const QVariant& v, AttributeType t, DateSeconds* dates) {
    if (!v.isValid() || v.isNull()) return {};
    switch (t) {
    case AttributeType::Boolean: return qint64(v.toBool() ? 1 : 0);
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: return v.toLongLong();
    case AttributeType::Double: return v.toDouble();
    case AttributeType::String: return v.toString();
    case AttributeType::Date: return dates ? (*dates)(v.toDateTime()) : double(v.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    case AttributeType::Binary: return v.toByteArray();
    case AttributeType::UUID: return v.toUuid().toRfc4122();
    }
    return {};
}

// The reverse of toSqlValue(), typed by the attribute because SQLite has no boolean, date or UUID
// storage. Dates come back in UTC, whatever zone they were given in.
QVariant fromSqlValue(const QVariant& sql, AttributeType t) {
    if (!sql.isValid() || sql.isNull()) return {};
    switch (t) {
    case AttributeType::Boolean: return sql.toLongLong() != 0;
    case AttributeType::Integer16: return QVariant::fromValue(qint16(sql.toLongLong()));
    case AttributeType::Integer32: return QVariant::fromValue(qint32(sql.toLongLong()));
    case AttributeType::Integer64: return QVariant::fromValue(qint64(sql.toLongLong()));
    case AttributeType::Double: return sql.toDouble();
    case AttributeType::String: return sql.toString();
    // Rounding matters: 1.005 * 1000.0 comes out just under 1005, and cutting it off would lose a
    // millisecond.
    case AttributeType::Date: return QDateTime::fromMSecsSinceEpoch(qint64(qRound64(sql.toDouble() * 1000.0)), Qt::UTC);
    case AttributeType::Binary: return sql.toByteArray();
    case AttributeType::UUID: {
        const QByteArray b = sql.toByteArray();
        return b.size() == 16 ? QVariant(QUuid::fromRfc4122(b)) : QVariant();
    }
    }
    return {};
}

// Two kinds of nothing: nullopt means the type doesn't fit, while an optional holding an invalid
// QVariant is an accepted null. Text is not parsed, so "5" is refused for an integer, but a bool
// counts as a number and true becomes 1.
std::optional<QVariant> coerceValue(const QVariant& v, AttributeType t) {
    if (!v.isValid() || v.isNull()) return QVariant();
    const int id = v.typeId();
    const bool isNumber = id == QMetaType::Int || id == QMetaType::UInt || id == QMetaType::LongLong ||
                          id == QMetaType::ULongLong || id == QMetaType::Long || id == QMetaType::ULong ||
                          id == QMetaType::Short || id == QMetaType::UShort || id == QMetaType::Double ||
                          id == QMetaType::Float || id == QMetaType::Bool || id == QMetaType::Char ||
                          id == QMetaType::SChar || id == QMetaType::UChar;
    switch (t) {
    case AttributeType::Boolean:
        if (!isNumber) return std::nullopt;
        return QVariant(v.toBool());
    case AttributeType::Integer16:
        if (!isNumber) return std::nullopt;
        return QVariant::fromValue(qint16(v.toLongLong()));
    case AttributeType::Integer32:
        if (!isNumber) return std::nullopt;
        return QVariant::fromValue(qint32(v.toLongLong()));
    case AttributeType::Integer64:
        if (!isNumber) return std::nullopt;
        return QVariant::fromValue(qint64(v.toLongLong()));
    case AttributeType::Double:
        if (!isNumber) return std::nullopt;
        return QVariant(v.toDouble());
    case AttributeType::String:
        if (id != QMetaType::QString) return std::nullopt;
        return v;
    case AttributeType::Date:
        if (id != QMetaType::QDateTime) return std::nullopt;
        return v;
    case AttributeType::Binary:
        if (id != QMetaType::QByteArray) return std::nullopt;
        return v;
    case AttributeType::UUID:
        if (id != QMetaType::QUuid) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

namespace {
// SQLite's sort order between storage classes: NULL, numbers, text, blobs. A QUuid or QDateTime
// would rank as a number, so values go through toSqlValue() first.
int storageRank(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return 0;
    switch (v.typeId()) {
    case QMetaType::QString: return 2;
    case QMetaType::QByteArray: return 3;
    default: return 1;
    }
}
} // namespace

int compareSqlValues(const QVariant& a, const QVariant& b) {
    const int ra = storageRank(a), rb = storageRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 0: return 0;
    case 1: {
        // Two integers are compared as integers, since a double can't tell 9007199254740992 from
        // 9007199254740993. Any other pair of numbers is compared as doubles.
        if (a.typeId() == QMetaType::LongLong && b.typeId() == QMetaType::LongLong) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        // SQLite's default collation compares the bytes of UTF-8 text. QString's own order goes by
        // UTF-16 units and differs beyond U+FFFF: U+1F600 sorts before U+FF5E there, but after it
        // here.
        const QByteArray x = a.toString().toUtf8(), y = b.toString().toUtf8();
        return compareSqlBytes(x.constData(), x.size(), y.constData(), y.size());
    }
    default: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return compareSqlBytes(x.constData(), x.size(), y.constData(), y.size());
    }
    }
}

int compareSqlBytes(const char* a, qsizetype na, const char* b, qsizetype nb) {
    // Bytes compare as unsigned over the shared length; if those are equal, the shorter one comes
    // first, so "ab" precedes "abc" and an empty value precedes any other.
    const int c = std::memcmp(a, b, size_t(std::min(na, nb)));
    if (c != 0) return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

} // namespace store
