#include "Platform/Store/PersistentContainer.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Store/Database.h"
#include "Platform/Store/SearchIndex.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <sqlite3.h>

#include <chrono>

namespace store {

namespace {
const platform::Logger& log() {
    static const platform::Logger l(QStringLiteral("Store"));
    return l;
}
} // namespace

// ---- small value types

QUuid newObjectUuid() {
    QByteArray b(16, Qt::Uninitialized);
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
    for (int i = 0; i < 6; ++i) b[i] = char((ms >> (40 - 8 * i)) & 0xff);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(b.data() + 8), 2);
    const quint32 r = QRandomGenerator::global()->generate();
    b[6] = char(0x70 | (r & 0x0f));
    b[7] = char((r >> 8) & 0xff);
    b[8] = char((b[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(b);
}

QString ObjectID::toString() const {
    if (!isValid()) return QString();
    return m_entity->name() + QLatin1Char('/') + m_uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<ObjectID> ObjectID::fromString(const Model& model, const QString& text) {
    const int slash = text.indexOf(QLatin1Char('/'));
    if (slash <= 0 || text.indexOf(QLatin1Char('/'), slash + 1) >= 0) return std::nullopt;
    const Entity* e = model.entity(text.left(slash));
    const QString u = text.mid(slash + 1);
    if (!e || u.size() != 36) return std::nullopt;
    const QUuid uuid = QUuid::fromString(u);
    if (uuid.isNull()) return std::nullopt;
    return ObjectID(e, uuid);
}

QByteArray HistoryToken::toBytes() const {
    QByteArray b("QMHT");
    b.append(char(1));
    b.append(m_store.toRfc4122());
    for (int shift = 56; shift >= 0; shift -= 8) b.append(char((quint64(m_transaction) >> shift) & 0xff));
    return b;
}

std::optional<HistoryToken> HistoryToken::fromBytes(const QByteArray& b) {
    if (b.size() != 4 + 1 + 16 + 8 || !b.startsWith("QMHT") || b[4] != char(1)) return std::nullopt;
    const QUuid store = QUuid::fromRfc4122(QByteArrayView(b.constData() + 5, 16));
    quint64 n = 0;
    for (int i = 0; i < 8; ++i) n = (n << 8) | quint8(b[21 + i]);
    if (store.isNull() || n == 0 || n > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
    return HistoryToken(store, qint64(n));
}

QString HistoryToken::logDescription() const {
    return QStringLiteral("%1:%2").arg(m_store.toString(QUuid::WithoutBraces).toUpper()).arg(m_transaction);
}

bool ChangeSet::touches(const Entity* e) const {
    for (const auto& id : inserted)
        if (id.entity() == e) return true;
    for (const auto& id : deleted)
        if (id.entity() == e) return true;
    for (auto it = updated.cbegin(); it != updated.cend(); ++it)
        if (it.key().entity() == e) return true;
    return false;
}

// ---- queues

class Queue::Thread : public QThread {
public:
    using QThread::QThread;
};

Queue::Queue() : m_anchor(QCoreApplication::instance()) {}

Queue::Queue(const QString& name) {
    m_thread = new Thread();
    m_thread->setObjectName(name);
    m_anchor = new QObject();
    m_anchor->moveToThread(m_thread);
    m_thread->start();
}

Queue::~Queue() {
    if (!m_thread) return;
    sync([] {});
    m_thread->quit();
    m_thread->wait();
    delete m_anchor;
    delete m_thread;
}

Queue& Queue::main() {
    static Queue q;
    return q;
}

void Queue::async(std::function<void()> block) {
    QMetaObject::invokeMethod(m_anchor, std::move(block), Qt::QueuedConnection);
}

void Queue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    QMetaObject::invokeMethod(m_anchor, block, Qt::BlockingQueuedConnection);
}

bool Queue::isCurrent() const {
    return m_anchor && QThread::currentThread() == m_anchor->thread();
}

// ---- schema

namespace schema {

int fileVersion(Database& db) {
    auto v = db.scalar(QStringLiteral("PRAGMA user_version"));
    return v.ok() ? int(v.value().toLongLong()) : -1;
}

namespace {

QString columnType(AttributeType t) {
    switch (t) {
    case AttributeType::Boolean:
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: return QStringLiteral("INTEGER");
    case AttributeType::Double:
    case AttributeType::Date: return QStringLiteral("REAL");
    case AttributeType::String: return QStringLiteral("TEXT");
    case AttributeType::Binary:
    case AttributeType::UUID: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QStringList existingColumns(Database& db, const QString& table) {
    QStringList cols;
    Statement* s = db.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
    if (!s) return cols;
    s->bind(1, table);
    while (s->step()) cols << s->text(0);
    s->reset();
    return cols;
}

bool tableExists(Database& db, const QString& name) {
    auto v = db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = ?"), {name});
    return v.ok() && v.value().toLongLong() > 0;
}

// A column definition for a literal default: only numbers and quoted text from the model.
QString defaultClause(const Attribute& a) {
    if (!a.defaultValue.isValid() || a.defaultValue.isNull()) return {};
    const QVariant v = toSqlValue(a.defaultValue, a.type);
    switch (v.typeId()) {
    case QMetaType::LongLong: return QStringLiteral(" DEFAULT ") + QString::number(v.toLongLong());
    case QMetaType::Double: return QStringLiteral(" DEFAULT ") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QString: {
        QString t = v.toString();
        t.replace(QLatin1Char('\''), QLatin1String("''"));
        return QStringLiteral(" DEFAULT '") + t + QLatin1Char('\'');
    }
    default: return {};
    }
}

// Indexes end with the row number and the UUID, so that ordered ID lists are read from the
// index alone.
std::optional<Error> createIndex(Database& db, const Entity& e, const QStringList& columns) {
    QStringList cols;
    for (const QString& c : columns) cols << quoteIdentifier(c);
    cols << QStringLiteral("Z_PK") << QStringLiteral("Z_ID");
    return db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                       .arg(quoteIdentifier(QStringLiteral("Z_IDX_") + e.name() + QLatin1Char('_') + columns.join(QLatin1Char('_'))),
                            quoteIdentifier(e.tableName()), cols.join(QStringLiteral(", "))));
}

std::optional<Error> ensureEntity(Database& db, const Entity& e) {
    const QString table = quoteIdentifier(e.tableName());
    if (!tableExists(db, e.tableName())) {
        if (auto err = db.exec(QStringLiteral("CREATE TABLE %1 (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, Z_ID BLOB NOT NULL UNIQUE, "
                                              "Z_OPT INTEGER NOT NULL DEFAULT 1)").arg(table)))
            return err;
    }
    const QStringList have = existingColumns(db, e.tableName());
    auto addColumn = [&](const QString& name, const QString& def) -> std::optional<Error> {
        if (have.contains(name)) return std::nullopt;
        return db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, quoteIdentifier(name), def));
    };
    // Small values first, long texts and data last: a row's short columns are then read without
    // walking its overflow pages.
    auto isLong = [](const Attribute& a) { return a.type == AttributeType::String || a.type == AttributeType::Binary; };
    for (const auto& a : e.attributes())
        if (!isLong(a))
            if (auto err = addColumn(a.column(), columnType(a.type) + defaultClause(a))) return err;
    for (const auto& r : e.relationships()) {
        if (r.isToMany || have.contains(r.column())) continue;
        // Deletes are applied by the contexts (for their rules and tombstones); the foreign key
        // keeps the file consistent whatever happens.
        if (auto err = addColumn(r.column(), QStringLiteral("BLOB REFERENCES %1(Z_ID) ON DELETE SET NULL DEFERRABLE INITIALLY DEFERRED")
                                                 .arg(quoteIdentifier(r.destination->tableName()))))
            return err;
    }
    for (const auto& a : e.attributes())
        if (isLong(a))
            if (auto err = addColumn(a.column(), columnType(a.type) + defaultClause(a))) return err;
    bool newShadow = false;
    for (const auto& a : e.attributes()) {
        if (!a.isSearchable || have.contains(a.foldedColumn())) continue;
        newShadow = true;
        if (auto err = addColumn(a.foldedColumn(), QStringLiteral("TEXT"))) return err;
        if (auto err = db.exec(QStringLiteral("UPDATE %1 SET %2 = qm_fold(%3)")
                                   .arg(table, quoteIdentifier(a.foldedColumn()), quoteIdentifier(a.column()))))
            return err;
    }
    QSet<QString> indexNames;
    auto indexName = [&](const QStringList& columns) { return QStringLiteral("Z_IDX_") + e.name() + QLatin1Char('_') + columns.join(QLatin1Char('_')); };
    for (const auto& a : e.attributes())
        if (a.isIndexed) {
            indexNames.insert(indexName({a.name}));
            if (auto err = createIndex(db, e, {a.name})) return err;
        }
    for (const QStringList& index : e.indexes()) {
        indexNames.insert(indexName(index));
        if (auto err = createIndex(db, e, index)) return err;
    }
    for (const auto& r : e.relationships()) {
        if (r.isToMany) continue;
        // An index that starts with the relationship serves its lookups (the deletes' rules,
        // the foreign key) as well: one index less to update on every insert.
        if (std::any_of(e.indexes().begin(), e.indexes().end(), [&](const QStringList& index) { return index.value(0) == r.name; })) continue;
        indexNames.insert(indexName({r.name}));
        if (auto err = db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                                   .arg(quoteIdentifier(indexName({r.name})), table, quoteIdentifier(r.column()))))
            return err;
    }
    // Indexes the model no longer declares only slow every write down.
    {
        QStringList stale;
        Statement* s = db.prepare(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ? AND name LIKE 'Z\\_IDX\\_%' ESCAPE '\\'"));
        if (!s) return db.lastError(QStringLiteral("indexes"));
        s->bind(1, e.tableName());
        while (s->step())
            if (!indexNames.contains(s->text(0))) stale << s->text(0);
        s->reset();
        for (const QString& name : stale)
            if (auto err = db.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(quoteIdentifier(name)))) return err;
    }
    // The substring search index over the folded shadow columns (SearchIndex.h). Stores of
    // earlier versions had an FTS5 trigram table in its place: it is dropped and the index
    // built again in the background (searches scan the rows not indexed yet meanwhile).
    QStringList cols;
    for (const Attribute* a : e.searchableAttributes()) cols << quoteIdentifier(a->foldedColumn());
    const QString key = QStringLiteral("search:") + e.name();
    auto stored = db.scalar(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = ?"), {key});
    const QString want = cols.isEmpty() ? QString() : QStringLiteral("trigrams/4096/runs:") + cols.join(QLatin1Char(','));
    const QString have_ = stored.ok() ? stored.value().toString() : QString();
    if (want == have_ && !newShadow && (want.isEmpty() || tableExists(db, e.searchTableName()))) return std::nullopt;
    const QString oldFts = e.name() + QStringLiteral("_Z_FTS");
    for (const char* suffix : {"_ai", "_ad", "_au"})
        if (auto err = db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(quoteIdentifier(oldFts + QLatin1String(suffix))))) return err;
    if (auto err = db.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoteIdentifier(oldFts)))) return err;
    const QString search = quoteIdentifier(e.searchTableName());
    const QString reindex = quoteIdentifier(e.searchReindexTableName());
    const QString stale = quoteIdentifier(e.searchStaleTableName());
    const QString trigger = quoteIdentifier(e.searchTableName() + QStringLiteral("_au"));
    if (auto err = db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1; DROP TABLE IF EXISTS %2; DROP TABLE IF EXISTS %3; DROP TABLE IF EXISTS %4;")
                               .arg(trigger, search, reindex, stale)))
        return err;
    if (auto err = db.run(QStringLiteral("DELETE FROM Z_METADATA WHERE key = ?"), {QStringLiteral("fts:") + e.name()})) return err;
    if (!cols.isEmpty()) {
        // New rows reach the index in the background (indexPending); rows already indexed
        // whose text changes are listed for indexing again.
        QString sql = QStringLiteral(
            "CREATE TABLE $SEARCH (gram INTEGER NOT NULL, chunk INTEGER NOT NULL, rows BLOB NOT NULL, PRIMARY KEY (chunk, gram)) WITHOUT ROWID;"
            "CREATE TABLE $REINDEX (Z_PK INTEGER PRIMARY KEY);"
            "CREATE TABLE $STALE (Z_PK INTEGER PRIMARY KEY);"
            "CREATE TRIGGER $AU AFTER UPDATE OF $COLS ON $TABLE WHEN old.Z_PK <= $MARK BEGIN "
            "INSERT OR IGNORE INTO $REINDEX(Z_PK) VALUES (new.Z_PK); END;");
        sql.replace(QStringLiteral("$SEARCH"), search)
            .replace(QStringLiteral("$REINDEX"), reindex)
            .replace(QStringLiteral("$STALE"), stale)
            .replace(QStringLiteral("$AU"), trigger)
            .replace(QStringLiteral("$COLS"), cols.join(QStringLiteral(", ")))
            .replace(QStringLiteral("$TABLE"), table)
            .replace(QStringLiteral("$MARK"), QStringLiteral("(SELECT value FROM Z_METADATA WHERE key = '%1')").arg(e.searchIndexedKey()));
        if (auto err = db.exec(sql)) return err;
    }
    if (auto err = db.run(QStringLiteral("INSERT OR REPLACE INTO Z_METADATA(key, value) VALUES (?, 0)"), {e.searchIndexedKey()})) return err;
    return db.run(QStringLiteral("INSERT OR REPLACE INTO Z_METADATA(key, value) VALUES (?, ?)"), {key, want});
}

} // namespace

Result<int> indexPending(Database& db, const Entity& e, int maxRows, bool wholeChunks) {
    return search::indexPending(db, e, maxRows, wholeChunks);
}

std::optional<Error> createOrMigrate(Database& db, const Model& model) {
    const int fileVer = fileVersion(db);
    if (fileVer > model.version())
        return Error(ErrorCode::NewerSchema, QStringLiteral("The store was written by a newer version (schema %1, this version reads up to %2).")
                                                 .arg(fileVer)
                                                 .arg(model.version()));
    if (auto err = db.begin(true)) return err;
    auto fail = [&](Error e) -> std::optional<Error> {
        db.rollback();
        if (e.code == ErrorCode::SQLite) e.code = ErrorCode::MigrationFailed;
        return e;
    };
    const char* base =
        "CREATE TABLE IF NOT EXISTS Z_METADATA (key TEXT PRIMARY KEY, value);"
        "CREATE TABLE IF NOT EXISTS Z_TRANSACTION (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, "
        "  author TEXT, contextName TEXT, changes BLOB);"
        "CREATE TABLE IF NOT EXISTS Z_CHANGE (Z_PK INTEGER PRIMARY KEY, "
        "  tx INTEGER NOT NULL REFERENCES Z_TRANSACTION(Z_PK) ON DELETE CASCADE, entity TEXT NOT NULL, "
        "  objectUUID BLOB NOT NULL, kind INTEGER NOT NULL, properties TEXT, tombstone BLOB);"
        "CREATE INDEX IF NOT EXISTS Z_CHANGE_tx ON Z_CHANGE(tx);";
    if (auto err = db.exec(QString::fromLatin1(base))) return fail(*err);
    // A save's changes are kept in its transaction row; earlier stores have only Z_CHANGE rows,
    // which stay and are read as before.
    if (!existingColumns(db, QStringLiteral("Z_TRANSACTION")).contains(QStringLiteral("changes")))
        if (auto err = db.exec(QStringLiteral("ALTER TABLE Z_TRANSACTION ADD COLUMN changes BLOB"))) return fail(*err);
    for (const auto& e : model.entities())
        if (auto err = ensureEntity(db, *e)) return fail(*err);
    if (fileVer < model.version()) {
        bool ranSteps = false;
        for (const auto& step : model.migrationSteps()) {
            if (step.toVersion <= fileVer || step.toVersion > model.version()) continue;
            ranSteps = true;
            if (auto m = step.run(db))
                return fail(Error(ErrorCode::MigrationFailed, QStringLiteral("Migration to schema %1 failed: %2").arg(step.toVersion).arg(*m)));
        }
        // Steps may have rewritten searchable text: fold it again (the
        // search index's trigger lists the rows for indexing again).
        for (const auto& e : model.entities()) {
            if (!ranSteps || !e->hasSearchIndex() || fileVer == 0) continue;
            QStringList sets;
            for (const Attribute* a : e->searchableAttributes())
                sets << quoteIdentifier(a->foldedColumn()) + QStringLiteral(" = qm_fold(") + quoteIdentifier(a->column()) + QLatin1Char(')');
            if (auto err = db.exec(QStringLiteral("UPDATE %1 SET %2").arg(quoteIdentifier(e->tableName()), sets.join(QStringLiteral(", ")))))
                return fail(*err);
        }
        if (auto err = db.exec(QStringLiteral("PRAGMA user_version = %1").arg(model.version()))) return fail(*err);
    }
    auto uuid = db.scalar(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = 'storeUUID'"));
    if (!uuid.ok()) return fail(*uuid.error());
    if (QUuid::fromString(uuid.value().toString()).isNull()) {
        if (auto err = db.run(QStringLiteral("INSERT OR REPLACE INTO Z_METADATA(key, value) VALUES ('storeUUID', ?)"),
                              {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}))
            return fail(*err);
    }
    if (auto err = db.commit()) return fail(*err);
    return std::nullopt;
}

} // namespace schema

// ---- opening

namespace {

bool isDamageCode(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

// Page caches, in KiB. The main connection serves the views' reads: a search's every match reads
// about one row page a match (the folded text is checked in the item's own row), and a cache
// smaller than a search's pages evicts each page before the next run of the same search comes
// back to it, so that every page is read from the file again. Its cache holds the pages of a
// search of some 6 000 matches; the writer's the pages its saves and indexing steps touch.
constexpr int kMainCacheKiB = 32000;
constexpr int kWriterCacheKiB = 16000;

std::unique_ptr<Database> openConnection(const QString& path, bool create, int cacheKiB, int* rc, QString* message) {
    auto db = Database::open(path, create, rc, message);
    if (!db) return nullptr;
    auto wal = db->scalar(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!wal.ok()) {
        *rc = db->lastErrorCode();
        *message = wal.error()->message;
        return nullptr;
    }
    // A log that grew during a long run of saves is cut back to 64 MB when it next starts over,
    // instead of keeping its largest size until the store closes.
    db->exec(QStringLiteral("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA journal_size_limit=67108864"));
    db->exec(QStringLiteral("PRAGMA cache_size=-%1").arg(cacheKiB));
    return db;
}

// Looks at an existing file without changing it: its schema version and, with `check`, whether
// it passes the quick check. 0 = fine, 1 = damaged, 2 = cannot open.
int inspect(const QString& path, bool check, int* version, QString* message) {
    int rc = 0;
    auto db = Database::open(path, false, &rc, message);
    if (!db) return isDamageCode(rc) ? 1 : 2;
    sqlite3_db_config(db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    auto v = db->scalar(QStringLiteral("PRAGMA user_version"));
    if (!v.ok()) {
        *message = v.error()->message;
        return isDamageCode(db->lastErrorCode()) ? 1 : 2;
    }
    *version = int(v.value().toLongLong());
    if (!check) return 0;
    Statement* s = db->prepare(QStringLiteral("PRAGMA quick_check"));
    if (!s) {
        *message = db->lastError().message;
        return isDamageCode(db->lastErrorCode()) ? 1 : 2;
    }
    QStringList problems;
    while (s->step()) problems << s->text(0);
    const int last = s->lastResult();
    s->reset();
    if (last != SQLITE_DONE) {
        *message = db->lastError().message;
        return isDamageCode(db->lastErrorCode()) ? 1 : 2;
    }
    if (problems != QStringList{QStringLiteral("ok")}) {
        *message = problems.mid(0, 3).join(QStringLiteral("; "));
        return 1;
    }
    return 0;
}

} // namespace

QString PersistentContainer::damagedFileName(const QString& path, const QDateTime& when) {
    QString base = path + QStringLiteral(".damaged-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal")); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

PersistentContainer::PersistentContainer(std::shared_ptr<Model> model, QString path)
    : m_model(std::move(model)), m_path(std::move(path)) {}

QString PersistentContainer::runningMarkerPath(const QString& path) { return path + QStringLiteral(".running"); }

PersistentContainer::OpenResult PersistentContainer::open(std::shared_ptr<Model> model, const QString& path, Indexing indexing) {
    OpenResult result;
    if (!model->isFinalized()) {
        if (auto m = model->finalize()) {
            result.error = Error(ErrorCode::InvalidModel, *m);
            return result;
        }
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The whole-file check costs a read of every page (a fifth of a second at 100 000 items), so
    // it runs only when the last run did not end cleanly (its marker is still there), and when
    // opening failed without it (a damaged page met while the schema is read, for one).
    const bool unclean = QFileInfo::exists(runningMarkerPath(path));
    result = openOnce(model, path, unclean, indexing);
    const bool failed = !result.container && !(result.error && result.error->code == ErrorCode::NewerSchema);
    if (!unclean && failed && QFileInfo::exists(path)) {
        log().info("Opening the store failed; checking the file");
        result = openOnce(model, path, true, indexing);
    }
    if (result.container) {
        platform::paths::makePrivateFile(runningMarkerPath(path), true);
        QFile marker(runningMarkerPath(path));
        if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log().error("Cannot write the store's run marker %{public}s", marker.fileName());
        else
            marker.write(QByteArray::number(QCoreApplication::applicationPid()));
        result.container->m_ownsMarker = true;
        PersistentContainer* raw = result.container.get();
        if (QCoreApplication::instance())
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, raw, [raw] { raw->endCleanly(); });
    }
    return result;
}

void PersistentContainer::endCleanly() {
    if (!m_ownsMarker) return;
    if (m_writer) waitForBackgroundWork();
    QFile::remove(runningMarkerPath(m_path));
    m_ownsMarker = false;
}

PersistentContainer::OpenResult PersistentContainer::openOnce(std::shared_ptr<Model> model, const QString& path, bool check, Indexing indexing) {
    OpenResult result;
    std::optional<Error> warning;
    if (QFileInfo::exists(path)) {
        int version = 0;
        QString message;
        const int state = inspect(path, check, &version, &message);
        if (state == 2) {
            log().error("Cannot open the store %{public}s: %{public}s", path, message);
            result.error = Error(ErrorCode::CannotOpen, QStringLiteral("The store cannot be opened: %1").arg(message));
            return result;
        }
        if (state == 0 && version > model->version()) {
            log().error("The store %{public}s has schema %d, newer than %d; left untouched", path, version, model->version());
            result.error = Error(ErrorCode::NewerSchema,
                                 QStringLiteral("The store was written by a newer version of the program (schema %1, this version reads up to %2). It was left as it is.")
                                     .arg(version)
                                     .arg(model->version()));
            return result;
        }
        if (state == 1) {
            const QString kept = damagedFileName(path, QDateTime::currentDateTime());
            bool moved = QFile::rename(path, kept);
            for (const char* suffix : {"-wal", "-shm"}) {
                const QString side = path + QLatin1String(suffix);
                if (moved && QFileInfo::exists(side)) QFile::rename(side, kept + QLatin1String(suffix));
            }
            if (!moved) {
                log().error("The store %{public}s is damaged (%{public}s) and cannot be moved aside", path, message);
                result.error = Error(ErrorCode::CannotOpen, QStringLiteral("The store is damaged and could not be moved aside: %1").arg(message));
                return result;
            }
            log().error("The store was damaged (%{public}s); kept as %{public}s, starting empty", message, kept);
            warning = Error(ErrorCode::Damaged, QStringLiteral("The store was damaged and has been kept as \"%1\". A new, empty store was created.").arg(kept), kept);
        }
    }
    std::shared_ptr<PersistentContainer> c(new PersistentContainer(model, path));
    int rc = 0;
    QString message;
    c->m_mainDb = openConnection(path, true, kMainCacheKiB, &rc, &message);
    if (!c->m_mainDb) {
        result.error = Error(ErrorCode::CannotOpen, QStringLiteral("The store cannot be opened: %1").arg(message));
        return result;
    }
    if (auto err = schema::createOrMigrate(*c->m_mainDb, *model)) {
        log().error("Store schema: %{public}s", err->message);
        result.error = err;
        return result;
    }
    c->m_storeUUID = QUuid::fromString(c->m_mainDb->scalar(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = 'storeUUID'")).valueOr({}).toString());
    c->m_writer = std::make_unique<Queue>(QStringLiteral("StoreWriter"));
    c->m_writer->sync([&] { c->m_writerDb = openConnection(path, false, kWriterCacheKiB, &rc, &message); });
    if (!c->m_writerDb) {
        result.error = Error(ErrorCode::CannotOpen, QStringLiteral("The store cannot be opened: %1").arg(message));
        return result;
    }
    // Checkpoints (copying the write-ahead log into the file, with its syncs) run on the reader
    // queue, not inside the save that fills the log.
    sqlite3_wal_hook(c->m_mainDb->handle(), &PersistentContainer::walHook, c.get());
    sqlite3_wal_hook(c->m_writerDb->handle(), &PersistentContainer::walHook, c.get());
    c->m_viewContext = std::make_unique<ManagedObjectContext>(c.get(), &Queue::main(), QStringLiteral("viewContext"), true);
    c->m_writer->sync([&] {
        c->m_backgroundContext = std::make_unique<ManagedObjectContext>(c.get(), c->m_writer.get(), QStringLiteral("backgroundContext"), true);
    });
    if (indexing == Indexing::HeldBack) c->m_indexingEnabled = false;
    c->scheduleIndexing();
    result.container = c;
    result.error = warning;
    return result;
}

PersistentContainer::~PersistentContainer() {
    // An indexing step that is running now may queue another one behind the closing block
    // below; it must find indexing off, not a closed database.
    m_indexingEnabled = false;
    if (m_writer) {
        m_writer->sync([this] {
            m_backgroundContext.reset();
            m_writerDb.reset();
        });
    }
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        m_closing = true;
    }
    if (m_reader) {
        m_reader->sync([this] { m_readerDb.reset(); });
        m_reader.reset();
    }
    m_viewContext.reset();
    m_writer.reset();
    m_mainDb.reset();
    if (m_ownsMarker) QFile::remove(runningMarkerPath(m_path));
}

void PersistentContainer::performBackgroundTask(std::function<void(ManagedObjectContext&)> task) {
    m_writer->async([this, task = std::move(task)] {
        ManagedObjectContext ctx(this, m_writer.get(), QStringLiteral("backgroundTask"), false);
        task(ctx);
    });
}

void PersistentContainer::waitForBackgroundWork() { m_writer->sync([] {}); }

int PersistentContainer::walHook(void* container, sqlite3*, const char*, int frames) {
    // About 32 MB of log; a larger log means fewer syncs and fewer pages written twice (saves
    // of 1 000 items on a history of 100 000 ran ~15% faster than with 16 MB). While saves
    // follow each other the log cannot start over (a save is always under way when a
    // checkpoint ends), so it is checkpointed every 32 MB it grows, not after every save.
    constexpr int kCheckpointFrames = 8000;
    auto* c = static_cast<PersistentContainer*>(container);
    const int last = c->m_framesAtCheckpoint.load();
    if (frames >= kCheckpointFrames && (frames < last || frames - last >= kCheckpointFrames)) {
        c->m_framesAtCheckpoint = frames;
        c->scheduleCheckpoint();
    }
    return SQLITE_OK;
}

void PersistentContainer::scheduleCheckpoint() {
    if (m_checkpointScheduled.exchange(true)) return;
    performRead([this](Database* db) {
        m_checkpointScheduled = false;
        if (db) sqlite3_wal_checkpoint_v2(db->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
}

void PersistentContainer::performRead(std::function<void(Database*)> block) {
    Queue* reader = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_readerMutex);
        if (m_closing) return;
        if (!m_reader) m_reader = std::make_unique<Queue>(QStringLiteral("StoreReader"));
        reader = m_reader.get();
    }
    reader->async([this, block = std::move(block)] {
        if (!m_readerDb && !m_readerOpenFailed) {
            int rc = 0;
            QString message;
            auto db = Database::open(m_path, false, &rc, &message);
            if (db) {
                db->exec(QStringLiteral("PRAGMA temp_store=MEMORY; PRAGMA cache_size=-4000"));
                m_readerDb = std::move(db);
            } else {
                m_readerOpenFailed = true;
                log().error("Cannot open the store's reader connection: %{public}s", message);
            }
        }
        block(m_readerDb.get());
    });
}

void PersistentContainer::setSearchIndexingEnabled(bool on) {
    m_indexingEnabled = on;
    if (on) scheduleIndexing();
}

void PersistentContainer::scheduleIndexing() {
    if (!m_indexingEnabled || m_indexScheduled.exchange(true)) return;
    m_writer->async([this] {
        m_indexScheduled = false;
        if (m_indexingEnabled && m_writerDb && indexSomeRows()) scheduleIndexing();
    });
}

bool PersistentContainer::indexSomeRows(int maxRows) {
    // One transaction a step. A step of the background indexing is sized to take about
    // kStepTarget, so captures waiting on the writer queue are held up no longer than that; few
    // large steps also keep the index in few segments (every transaction adds one, and merging
    // small ones costs more than writing them).
    using namespace std::chrono;
    constexpr auto kStepTarget = milliseconds(15);
    if (!m_writerDb) return false;
    const int step = maxRows > 0 ? maxRows : m_indexStep;
    bool more = false;
    for (const auto& e : m_model->entities()) {
        if (!e->hasSearchIndex()) continue;
        const auto started = steady_clock::now();
        // The large steps of a catch-up end at chunk boundaries, so that none adds to the index
        // rows of the chunk the step before ended in; such a step may index fewer rows than asked
        // with rows left, so only an empty one ends the catch-up.
        const bool catchUp = maxRows > 0;
        auto n = schema::indexPending(*m_writerDb, *e, step, catchUp);
        if (!n.ok()) {
            log().error("Search index of %{public}s: %{public}s", e->name(), n.error()->message);
            continue;
        }
        const auto took = steady_clock::now() - started;
        if (maxRows <= 0 && n.value() == step) {
            if (took < kStepTarget / 2) m_indexStep = std::min(m_indexStep * 2, 20000);
            else if (took > kStepTarget * 2) m_indexStep = std::max(m_indexStep / 2, 25);
        }
        more = more || (catchUp ? n.value() > 0 : n.value() == step);
    }
    return more;
}

void PersistentContainer::waitForSearchIndex() {
    m_writer->sync([this] {
        while (m_writerDb && indexSomeRows(20000)) {}
    });
}

Database& PersistentContainer::database(const Queue* queue) const {
    return queue == m_writer.get() ? *m_writerDb : *m_mainDb;
}

void PersistentContainer::registerContext(ManagedObjectContext* c) {
    std::lock_guard<std::mutex> lock(m_contextsMutex);
    m_contexts.push_back(c);
}

void PersistentContainer::unregisterContext(ManagedObjectContext* c) {
    std::lock_guard<std::mutex> lock(m_contextsMutex);
    m_contexts.erase(std::remove(m_contexts.begin(), m_contexts.end(), c), m_contexts.end());
}

void PersistentContainer::didCommit(const ChangeSet& changes, ManagedObjectContext* source) {
    {
        std::lock_guard<std::mutex> lock(m_contextsMutex);
        for (ManagedObjectContext* c : m_contexts) {
            if (c == source || !c->automaticallyMergesChanges()) continue;
            QMetaObject::invokeMethod(c, [c, changes] { c->mergeChanges(changes); }, Qt::QueuedConnection);
        }
    }
    for (const ObjectID& id : changes.inserted)
        if (id.entity()->hasSearchIndex()) {
            scheduleIndexing();
            break;
        }
    m_remoteChange.send(RemoteChange{changes.token});
}

} // namespace store
