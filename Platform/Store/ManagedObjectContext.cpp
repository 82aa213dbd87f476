/*
 * Keeps one set of live objects for a queue, at most one per ObjectID, and moves their data
 * between memory and SQLite. Objects start as faults or are filled by fetches; their changes
 * gather in m_inserted, m_updated and m_deleted until save() writes them with a history row in a
 * single transaction. Fetches on an entity with pending changes merge those changes into the
 * stored matches, while others run as plain SQL. Other contexts learn of a save through its
 * ChangeSet, which mergeChanges() applies to the objects registered there. Objects that vanish are
 * parked in m_graveyard, so pointers to them stay valid until reset() or destruction.
 */
#include "Platform/Store/ManagedObjectContext.h"

#include "Platform/Core/FreedMemory.h"
#include "Platform/Core/Logger.h"
#include "Platform/Store/Database.h"
#include "Platform/Store/Fold.h"
#include "Platform/Store/PersistentContainer.h"
#include "Platform/Store/SortKeys.h"

#include <QDataStream>
#include <QIODevice>
#include <QDateTime>
#include <QThread>

#include <sqlite3.h>

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace store {

namespace {

const platform::Logger& log() {
    static const platform::Logger l(QStringLiteral("ManagedObjectContext"));
    return l;
}

// Large data ("allows external storage") stays in the store until it is read.
bool isDeferred(const Attribute& a) { return a.allowsExternalStorage; }

// Columns of an entity's row, in the order populate() reads them.
QString rowColumns(const Entity& e) {
    // The three fixed columns come first because populate() finds them by position. A deferred
    // attribute is selected as NULL instead of being left out, which keeps the positions of the
    // columns after it.
    QStringList c{QStringLiteral("t0.Z_ID"), QStringLiteral("t0.Z_PK"), QStringLiteral("t0.Z_OPT")};
    for (const auto& a : e.attributes()) c << (isDeferred(a) ? QStringLiteral("NULL") : QStringLiteral("t0.") + quoteIdentifier(a.column()));
    for (const auto& r : e.relationships())
        if (!r.isToMany) c << QStringLiteral("t0.") + quoteIdentifier(r.column());
    return c.join(QStringLiteral(", "));
}

// No preserved values gives empty bytes, which the history blob stores as length 0. The stream
// version is pinned so that a later Qt reads the same layout.
QByteArray encodeTombstone(const QVariantMap& m) {
    if (m.isEmpty()) return {};
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_6_4);
    s << m;
    return b;
}

// Must use the same stream version as encodeTombstone(). A damaged stream gives an empty map, not
// the entries read up to the damage.
QVariantMap decodeTombstone(const QByteArray& b) {
    QVariantMap m;
    if (b.isEmpty()) return m;
    QDataStream s(b);
    s.setVersion(QDataStream::Qt_6_4);
    s >> m;
    if (s.status() != QDataStream::Ok) return {};
    return m;
}

// A save's changes, kept in its history row as one blob (Z_TRANSACTION.changes):
//   format byte (1);
//   varint count of entity names, each a varint length and the UTF-8 name;
//   varint count of changes, each: varint entity number, 16-byte object UUID, kind byte,
//   varint length and UTF-8 of the comma-separated updated properties (0: none),
//   varint length and the tombstone's bytes (0: none).
// Stores written before kept one Z_CHANGE row per change; fetchHistory reads both.
struct HistoryEntry {
    // Not owned: the entry is used within save(), while the context still holds the object.
    const ManagedObject* o;
    ChangeKind kind;
    QStringList keys;
    QByteArray tombstone;
};

constexpr char kChangesFormat = 1;

// A UUID's 16 bytes as QUuid::toRfc4122() gives them, without making a QByteArray.
void putRfc4122(const QUuid& u, unsigned char* out) {
    // The first three fields are integers in the machine's byte order and need converting; data4
    // is a plain byte array and is copied as it stands.
    qToBigEndian(u.data1, out);
    qToBigEndian(u.data2, out + 4);
    qToBigEndian(u.data3, out + 6);
    std::memcpy(out + 8, u.data4, 8);
}

// Seven bits per byte, lowest first, with the top bit set while more follow. For 300 the low seven
// bits are 44, giving 0xAC, and the remaining 2 gives 0x02. Zero takes one byte.
void putVarint(QByteArray& b, quint64 v) {
    while (v >= 0x80) {
        b.append(char(0x80 | (v & 0x7f)));
        v >>= 7;
    }
    b.append(char(v));
}

void putBytes(QByteArray& b, const QByteArray& bytes) {
    putVarint(b, quint64(bytes.size()));
    b.append(bytes);
}

// Entities are written once by name and then referred to by their position in the list, so
// `entities` must contain the entity of every history entry. decodeChanges() reads the fields in
// this same order; a change here needs a new format byte.
QByteArray encodeChanges(const std::vector<HistoryEntry>& history, const std::vector<const Entity*>& entities) {
    QByteArray b;
    b.reserve(qsizetype(16 + history.size() * 21));
    b.append(kChangesFormat);
    putVarint(b, entities.size());
    for (const Entity* e : entities) putBytes(b, e->name().toUtf8());
    putVarint(b, history.size());
    const Entity* last = nullptr;
    quint64 entity = 0;
    for (const HistoryEntry& h : history) {
        // Entries of one entity tend to follow each other, as inserts are written in runs; the
        // search is repeated just when the entity changes.
        if (&h.o->entity() != last) {
            last = &h.o->entity();
            entity = quint64(std::find(entities.begin(), entities.end(), last) - entities.begin());
        }
        putVarint(b, entity);
        unsigned char uuid[16];
        putRfc4122(h.o->objectID().uuid(), uuid);
        b.append(reinterpret_cast<const char*>(uuid), 16);
        b.append(char(int(h.kind)));
        if (h.keys.isEmpty()) b.append('\0');
        else putBytes(b, h.keys.join(QLatin1Char(',')).toUtf8());
        putBytes(b, h.tombstone);
    }
    return b;
}

// Reads forward through a blob without copying. Once a read fails, ok stays false and take()
// returns empty views, so a caller can read several fields and test ok once, before using them.
struct BlobReader {
    const char* p;
    const char* end;
    bool ok = true;
    // Reverses putVarint(): 0xAC 0x02 gives 44 + (2 << 7) = 300. Running out of bytes, or ten
    // bytes that all announce another, counts as a failure.
    quint64 varint() {
        quint64 v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p >= end) break;
            const auto c = quint8(*p++);
            v |= quint64(c & 0x7f) << shift;
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    QByteArrayView take(quint64 n) {
        // Compares with the bytes left instead of computing p + n, which a huge length from a
        // damaged blob could push past the end of memory.
        if (!ok || n > quint64(end - p)) {
            ok = false;
            return {};
        }
        QByteArrayView v(p, qsizetype(n));
        p += n;
        return v;
    }
};

// False when the blob is not one encodeChanges() wrote; `out` then holds what came before the fault.
bool decodeChanges(const QByteArray& blob, const Model& model, QList<HistoryChange>& out) {
    // Appends to `out` as it goes, so the changes before a fault are kept for the caller.
    if (blob.isEmpty() || blob[0] != kChangesFormat) return false;
    BlobReader r{blob.constData() + 1, blob.constData() + blob.size()};
    const quint64 names = r.varint();
    // Each name takes at least its length byte, so a larger count cannot be genuine; this bounds
    // the loop and its memory. The count of changes is tested in the same way below.
    if (!r.ok || names > quint64(blob.size())) return false;
    std::vector<const Entity*> entities;
    for (quint64 i = 0; i < names && r.ok; ++i) {
        const QByteArrayView name = r.take(r.varint());
        // A name the model lacks still takes a place as null, because the changes refer to
        // entities by position.
        entities.push_back(r.ok ? model.entity(QString::fromUtf8(name)) : nullptr);
    }
    const quint64 count = r.varint();
    if (!r.ok || count > quint64(blob.size())) return false;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 entity = r.varint();
        const QByteArrayView uuid = r.take(16);
        const QByteArrayView kind = r.take(1);
        const QByteArrayView keys = r.take(r.varint());
        const QByteArrayView tomb = r.take(r.varint());
        // r.ok has to be tested first: after a failed read `kind` is empty and kind[0] would be
        // out of range.
        if (!r.ok || entity >= entities.size() || quint8(kind[0]) > quint8(ChangeKind::Delete)) return false;
        if (!entities[entity]) continue; // an entity this model no longer has
        HistoryChange h;
        h.objectID = ObjectID(entities[entity], QUuid::fromRfc4122(uuid));
        h.kind = ChangeKind(quint8(kind[0]));
        if (!keys.isEmpty()) h.updatedProperties = QString::fromUtf8(keys).split(QLatin1Char(','));
        h.tombstone = decodeTombstone(tomb.toByteArray());
        out << h;
    }
    // Bytes left over after the last change also mean the blob is not in the expected form.
    return r.ok && r.p == r.end;
}

// Either the finished clause or the reason a sort key could not be compiled; check error before
// using sql.
struct OrderBy {
    QString sql;
    std::optional<Error> error;
};

// The row number is added as the last key, so rows with equal sort values still have one definite
// order. Without it, pages taken with limit and offset could repeat or miss rows.
OrderBy orderBy(const FetchRequest& r, const Entity& e) {
    OrderBy o;
    QStringList parts;
    for (const auto& sd : r.sortDescriptors) {
        const CompiledKeyPath kp = compileKeyPath(sd.keyPath, e);
        if (kp.error) {
            o.error = kp.error;
            return o;
        }
        parts << kp.sql + (sd.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    parts << (r.tieBreakAscending() ? QStringLiteral("t0.Z_PK ASC") : QStringLiteral("t0.Z_PK DESC"));
    o.sql = QStringLiteral(" ORDER BY ") + parts.join(QStringLiteral(", "));
    return o;
}


// Rows a save inserts with one statement (the rest of a save goes row by row).
constexpr int kRowsPerInsert = 16;

// Columns of an entity's insert, in the order bindInsertRow binds them.
QString insertSql(const Entity& e, int rows) {
    // For three columns and two rows the values part is (?,?,?),(?,?,?). A folded column comes
    // right after its attribute, and to-many relationships have no column; the binding order in
    // save() depends on both.
    QStringList cols{QStringLiteral("Z_ID"), QStringLiteral("Z_OPT")};
    for (const Attribute& a : e.attributes()) {
        cols << quoteIdentifier(a.column());
        if (a.isSearchable) cols << quoteIdentifier(a.foldedColumn());
    }
    for (const Relationship& r : e.relationships())
        if (!r.isToMany) cols << quoteIdentifier(r.column());
    QString row = QStringLiteral("(?");
    row += QStringLiteral(",?").repeated(int(cols.size()) - 1);
    row += QLatin1Char(')');
    QString values = row;
    for (int i = 1; i < rows; ++i) values += QLatin1Char(',') + row;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3").arg(quoteIdentifier(e.tableName()), cols.join(QLatin1Char(',')), values);
}

// The bytes an insert's texts, data and UUIDs are bound from, kept until it has run.
struct InsertBuffers {
    // Growing this vector moves the QByteArray handles but not the heap data they refer to, so
    // pointers already bound stay good.
    std::vector<QByteArray> bytes;
    DateSeconds dates; // for the whole save
    std::vector<std::array<unsigned char, 16>> uuids;
    void clear(size_t uuidCount) {
        bytes.clear();
        uuids.clear();
        uuids.reserve(uuidCount); // the bound pointers must not move
    }
    const unsigned char* uuid(const QUuid& u) {
        std::array<unsigned char, 16>& b = uuids.emplace_back();
        putRfc4122(u, b.data());
        return b.data();
    }
    const QByteArray& keep(QByteArray b) { return bytes.emplace_back(std::move(b)); }
};

// Binds a value as toSqlValue() and Statement::bind() together would store it.
void bindValue(Statement& s, int k, const QVariant& v, AttributeType t, InsertBuffers& buffers) {
    // Both an invalid QVariant and a typed null are stored as NULL.
    if (!v.isValid() || v.isNull()) {
        s.bindNull(k);
        return;
    }
    switch (t) {
    case AttributeType::Boolean: s.bindInt64(k, v.toBool() ? 1 : 0); return;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64: s.bindInt64(k, v.toLongLong()); return;
    case AttributeType::Double: s.bindDouble(k, v.toDouble()); return;
    case AttributeType::Date: s.bindDouble(k, buffers.dates(v.toDateTime())); return;
    case AttributeType::String: {
        const QByteArray& u = buffers.keep(v.toString().toUtf8());
        s.bindUtf8(k, u.constData(), u.size());
        return;
    }
    case AttributeType::Binary: {
        const QByteArray& b = buffers.keep(v.toByteArray());
        s.bindBytes(k, b.constData(), b.size());
        return;
    }
    case AttributeType::UUID: s.bindBytes(k, buffers.uuid(v.toUuid()), 16); return;
    }
    // Reached for a type value outside the cases above; the parameter is still bound, so a value
    // from the statement's previous use cannot stay in it.
    s.bindNull(k);
}

} // namespace

// The context has to live on the queue's thread, because perform() posts to the thread its object
// lives in. Qt allows moving an object just from the thread it currently belongs to, which for a
// new object is the calling one.
ManagedObjectContext::ManagedObjectContext(PersistentContainer* container, Queue* queue, QString name, bool merges)
    : m_container(container), m_queue(queue), m_name(std::move(name)), m_merges(merges) {
    if (QThread::currentThread() != queue->anchor()->thread()) moveToThread(queue->anchor()->thread());
    m_container->registerContext(this);
}

// The three change lists hold plain pointers and go before m_objects and m_graveyard, which own
// the objects.
ManagedObjectContext::~ManagedObjectContext() {
    m_container->unregisterContext(this);
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_objects.clear();
    m_graveyard.clear();
}

const Model& ManagedObjectContext::model() const { return m_container->model(); }
// The connection belongs to the queue, so contexts on the same queue share it, along with its
// transaction state and last error.
Database& ManagedObjectContext::db() const { return m_container->database(m_queue); }

void ManagedObjectContext::releaseCachedMemory() {
    if (m_container) sqlite3_db_release_memory(db().handle());
    platform::releaseFreedMemorySoon();
}

// Returns the former size so that the caller can put it back later; it is read before the new one
// is set. If reading fails, the new size is returned. SQLite takes a positive number as pages and
// a negative one as KiB.
int ManagedObjectContext::setPageCacheSize(int size) {
    if (!m_container) return size;
    Database& d = db();
    const auto current = d.scalar(QStringLiteral("PRAGMA cache_size"));
    d.exec(QStringLiteral("PRAGMA cache_size=%1").arg(size));
    return current.ok() ? int(current.value().toLongLong()) : size;
}

// The call returns at once, even on the context's own thread, and the block runs when the event
// loop gets to it. Qt drops the call if the context is destroyed first.
void ManagedObjectContext::perform(std::function<void()> block) {
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

void ManagedObjectContext::performAndWait(const std::function<void()>& block) { m_queue->sync(block); }

bool ManagedObjectContext::isOnQueue() const { return m_queue->isCurrent(); }

// ---- objects

ManagedObject* ManagedObjectContext::registerObject(const ObjectID& id) {
    // The ID must not be registered yet: emplace keeps an existing entry, and the new object would
    // be destroyed with its unique_ptr. Callers therefore look the ID up first or use a fresh
    // UUID. The result is a fault with all slots sized and no change flags set.
    const Entity* e = id.entity();
    ManagedObject* o = e->factory() ? e->factory()() : new ManagedObject();
    o->m_context = this;
    o->m_entity = e;
    o->m_id = id;
    o->m_values.assign(e->attributes().size(), QVariant());
    o->m_deferred.assign(e->attributes().size(), false);
    o->m_related.assign(e->relationships().size(), ObjectID());
    o->m_changed.assign(e->attributes().size() + e->relationships().size(), false);
    m_objects.emplace(id, std::unique_ptr<ManagedObject>(o));
    return o;
}

// The object gets its permanent ID at once, so others can link to it before it is saved; its row
// number stays 0 until then.
ManagedObject* ManagedObjectContext::insertNewObject(const QString& entityName) {
    const Entity* e = model().entity(entityName);
    if (!e) {
        log().error("Insert into unknown entity %{public}s refused", entityName);
        return nullptr;
    }
    ManagedObject* o = registerObject(ObjectID(e, newObjectUuid()));
    o->m_state = ManagedObject::State::Inserted;
    // There is no row yet, so a later read must not try to load one.
    o->m_loaded = true;
    for (size_t i = 0; i < e->attributes().size(); ++i) {
        const Attribute& a = e->attributes()[i];
        // A default that does not convert to the attribute's type leaves the value nil.
        if (a.defaultValue.isValid()) o->m_values[i] = coerceValue(a.defaultValue, a.type).value_or(QVariant());
    }
    m_inserted.push_back(o);
    return o;
}

ManagedObject* ManagedObjectContext::registeredObject(const ObjectID& id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : it->second.get();
}

// Makes a fault for an unknown ID without touching the store, so a result is no proof that the row
// exists. Use existingObject() where that matters.
ManagedObject* ManagedObjectContext::objectWithID(const ObjectID& id) {
    if (!id.isValid()) return nullptr;
    if (ManagedObject* o = registeredObject(id)) return o;
    return registerObject(id);
}

// Unlike objectWithID(), reads the row before answering. An object already loaded is returned
// without asking the store, which also covers inserted ones that have no row yet.
ManagedObject* ManagedObjectContext::existingObject(const ObjectID& id) {
    if (!id.isValid() || !model().entity(id.entityName())) return nullptr;
    if (ManagedObject* o = registeredObject(id)) {
        if (o->isDeleted()) return nullptr;
        if (o->m_loaded) return o;
        loadRow(o);
        // populate() sets m_pk from the row, so 0 after loading means no row was found. This
        // object stays registered, as others may already hold a pointer to it.
        return o->m_pk != 0 ? o : nullptr;
    }
    ManagedObject* o = registerObject(id);
    loadRow(o);
    if (o->m_pk == 0) {
        // The object was made a moment ago and has not been handed out, so it can be destroyed
        // here instead of going to the graveyard.
        m_objects.erase(id);
        return nullptr;
    }
    return o;
}

namespace {
// A fault let go of its value slots; they come back before it loads.
void ensureSlots(ManagedObject* o, const Entity& e, std::vector<QVariant>& values, std::vector<bool>& deferred,
                 std::vector<ObjectID>& related) {
    Q_UNUSED(o);
    // Lists of the right size are left alone, so unsaved values survive a reload.
    if (values.size() != e.attributes().size()) values.assign(e.attributes().size(), QVariant());
    if (deferred.size() != e.attributes().size()) deferred.assign(e.attributes().size(), false);
    if (related.size() != e.relationships().size()) related.assign(e.relationships().size(), ObjectID());
}
} // namespace

// Copies the current row into the object; c is the index of the first of the rowColumns() columns.
// Slots with unsaved changes keep their values, so after a merge the object shows the store's data
// with its own edits on top.
void ManagedObjectContext::populate(ManagedObject* o, Statement& s, int c) {
    const Entity& e = *o->m_entity;
    ensureSlots(o, e, o->m_values, o->m_deferred, o->m_related);
    o->m_pk = s.int64(c + 1);
    o->m_version = s.int64(c + 2);
    int col = c + 3;
    for (size_t i = 0; i < e.attributes().size(); ++i, ++col) {
        // The column still advances, since the loop header does it.
        if (o->m_changed[i]) continue;
        const Attribute& a = e.attributes()[i];
        o->m_deferred[i] = isDeferred(a);
        o->m_values[i] = o->m_deferred[i] ? QVariant() : fromSqlValue(s.sqlValue(col), a.type);
    }
    const size_t na = e.attributes().size();
    for (size_t i = 0; i < e.relationships().size(); ++i) {
        const Relationship& r = e.relationships()[i];
        // To-many relationships have no column, so col stays where it is. For a to-one link it
        // advances even if the changed slot is kept; otherwise the following links would be read
        // from the wrong columns.
        if (r.isToMany) continue;
        if (!o->m_changed[na + i]) {
            const QUuid u = s.uuid(col);
            o->m_related[i] = u.isNull() ? ObjectID() : ObjectID(r.destination, u);
        }
        ++col;
    }
    o->m_loaded = true;
}

// m_pk is touched just when a row is found; existingObject() and refreshFromRow() rely on that to
// tell whether the row exists.
void ManagedObjectContext::loadRow(ManagedObject* o) {
    const Entity& e = *o->m_entity;
    ensureSlots(o, e, o->m_values, o->m_deferred, o->m_related);
    Statement* s = db().prepare(QStringLiteral("SELECT ") + rowColumns(e) + QStringLiteral(" FROM ") + quoteIdentifier(e.tableName()) +
                                QStringLiteral(" t0 WHERE t0.Z_ID = ?"));
    if (!s) {
        log().error("Loading %{public}s failed: %{public}s", o->m_id.toString(), db().lastError().message);
        // Counting as loaded keeps each later read from repeating the failing query.
        o->m_loaded = true;
        return;
    }
    s->bind(1, o->m_id.uuid());
    if (s->step()) populate(o, *s, 0);
    else o->m_loaded = true; // no such row: every value is nil
    // An unfinished SELECT would keep its read lock, and the statement is shared through the
    // connection's cache, so it is reset right after use.
    s->reset();
}

void ManagedObjectContext::loadDeferred(ManagedObject* o, size_t i) {
    const Entity& e = *o->m_entity;
    // Cleared before the query, so a failure is not retried at every read. A changed value must
    // not be overwritten by the stored one, hence the return that follows.
    o->m_deferred[i] = false;
    if (o->m_changed[i] || o->isInserted()) return;
    const Attribute& a = e.attributes()[i];
    // The row number is known once the row was read or saved; until then the UUID finds it.
    const bool byPk = o->m_pk != 0;
    Statement* s = db().prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(quoteIdentifier(a.column()), quoteIdentifier(e.tableName()),
                                         byPk ? QStringLiteral("Z_PK") : QStringLiteral("Z_ID")));
    if (!s) {
        log().error("Loading %{public}s.%{public}s failed: %{public}s", e.name(), a.name, db().lastError().message);
        return;
    }
    if (byPk) s->bind(1, o->m_pk);
    else s->bind(1, o->m_id.uuid());
    if (s->step()) o->m_values[i] = fromSqlValue(s->sqlValue(0), a.type);
    s->reset();
}

// Gives the memory of an unchanged object back while pointers to it stay valid; the next read
// loads the row again. Objects with changes are refused, since their values exist nowhere else.
void ManagedObjectContext::turnIntoFault(ManagedObject* o) {
    if (!o || o->m_context != this || o->hasChanges() || o->isDeleted() || !o->m_loaded) return;
    // Swapping with an empty vector frees the storage, which clear() would keep allocated.
    std::vector<QVariant>().swap(o->m_values);
    std::vector<bool>().swap(o->m_deferred);
    std::vector<ObjectID>().swap(o->m_related);
    o->m_loaded = false;
}

// Reads the row again. With keepChanges the changed slots survive, because populate() skips them;
// without it the flags are cleared first, so every slot is overwritten.
void ManagedObjectContext::refreshFromRow(ManagedObject* o, bool keepChanges) {
    if (!keepChanges) {
        std::fill(o->m_changed.begin(), o->m_changed.end(), false);
        o->m_hasChanges = false;
        m_updated.remove(o);
    }
    const qint64 pkBefore = o->m_pk;
    // Set to 0 as a probe: it stays 0 if loadRow() finds no row. An object that had a row before
    // is then treated as deleted.
    o->m_pk = 0;
    loadRow(o);
    if (o->m_pk == 0 && pkBefore != 0) forget(o); // deleted in the store
}

// m_updated is a set, so marking an object again for a second change has no effect.
void ManagedObjectContext::markUpdated(ManagedObject* o) { m_updated.insert(o); }

// Takes the object out of all lists and marks it Gone, after which its values read as nil.
// Ownership moves to the graveyard instead of ending, because callers may still hold the pointer.
void ManagedObjectContext::forget(ManagedObject* o) {
    m_updated.remove(o);
    m_inserted.erase(std::remove(m_inserted.begin(), m_inserted.end(), o), m_inserted.end());
    m_deleted.erase(std::remove(m_deleted.begin(), m_deleted.end(), o), m_deleted.end());
    o->m_state = ManagedObject::State::Gone;
    o->m_hasChanges = false;
    auto it = m_objects.find(o->m_id);
    if (it != m_objects.end() && it->second.get() == o) {
        m_graveyard.push_back(std::move(it->second));
        m_objects.erase(it);
    }
}

// Finds members through the to-one link on the other side, so the relationship needs an inverse.
// Stored rows come first in row order, then pending objects. If the store holds members 1, 2 and
// 3, and unsaved edits moved 2 away and 7 in, the result is 1, 3, 7.
QList<ObjectID> ManagedObjectContext::toManyIDs(const ManagedObject* o, const Relationship& r) {
    QList<ObjectID> out;
    const Entity* dest = r.destination;
    const Relationship& inv = *r.inverse;
    const int invIdx = r.inverseIndex();
    QSet<ObjectID> seen;
    // An inserted object is not in the store yet, so no stored row can point to it.
    if (!o->isInserted()) {
        Statement* s = db().prepare(QStringLiteral("SELECT Z_ID FROM %1 WHERE %2 = ? ORDER BY Z_PK")
                                        .arg(quoteIdentifier(dest->tableName()), quoteIdentifier(inv.column())));
        if (s) {
            s->bind(1, o->objectID().uuid());
            while (s->step()) {
                const ObjectID id(dest, s->uuid(0));
                seen.insert(id);
                const ManagedObject* m = registeredObject(id);
                // For a loaded object the link in memory decides, as it may have changed since the
                // row was written; for a fault the row does. m_loaded is tested before m_related,
                // because a fault may have given its slots back.
                if (m && (m->isDeleted() || (m->m_loaded && m->m_related[size_t(invIdx)] != o->objectID()))) continue;
                out << id;
            }
            s->reset();
        }
    }
    // Adds changed objects whose link now points here and which the query did not return.
    // turnIntoFault() refuses objects with changes, so their m_related slots are in place.
    auto consider = [&](const ManagedObject* m) {
        if (m->m_entity != dest || m->isDeleted() || seen.contains(m->m_id)) return;
        if (m->m_related[size_t(invIdx)] == o->objectID()) {
            seen.insert(m->m_id);
            out << m->m_id;
        }
    };
    for (const ManagedObject* m : m_inserted) consider(m);
    for (const ManagedObject* m : m_updated) consider(m);
    return out;
}

// Marks the object deleted in memory and applies the delete rules to the objects it is linked to;
// the row goes at the next save(). The hook runs first, while the object still counts as live and
// its links can be read.
void ManagedObjectContext::deleteObject(ManagedObject* o) {
    if (!o || o->m_context != this || o->isDeleted()) return;
    o->ensureLoaded();
    o->prepareForDeletion();
    const bool wasInserted = o->isInserted();
    // Set before the delete rules run: if a cascade leads back to this object, the isDeleted()
    // test stops it and the recursion ends.
    o->m_state = ManagedObject::State::Deleted;
    m_updated.remove(o);
    // An object that was never saved has no row, so it is dropped from the inserts and save() has
    // nothing to delete for it.
    if (wasInserted) m_inserted.erase(std::remove(m_inserted.begin(), m_inserted.end(), o), m_inserted.end());
    else m_deleted.push_back(o);
    const Entity& e = *o->m_entity;
    for (size_t i = 0; i < e.relationships().size(); ++i) {
        const Relationship& r = e.relationships()[i];
        QList<ManagedObject*> targets;
        if (r.isToMany) {
            // The targets are collected before the loop below changes links, since those changes
            // would alter the list being walked.
            for (const ObjectID& id : toManyIDs(o, r)) targets << objectWithID(id);
        } else if (o->m_related[i].isValid()) {
            targets << objectWithID(o->m_related[i]);
        }
        for (ManagedObject* t : targets) {
            // An earlier cascade in this loop may have deleted the target already.
            if (!t || t->isDeleted()) continue;
            if (r.deleteRule == DeleteRule::Cascade) {
                deleteObject(t);
            } else if (r.deleteRule == DeleteRule::Nullify && r.inverse) {
                const int inv = r.inverseIndex();
                t->ensureLoaded();
                // A to-many inverse holds nothing of its own: the link lives in this row.
                if (!r.inverse->isToMany && t->m_related[size_t(inv)] == o->m_id) t->setRelationshipSlot(inv, ObjectID(), true);
            }
        }
    }
    // Done last, because the rules above still need the object's links.
    if (wasInserted) forget(o);
}

namespace {
// The rows a request wants, for the choice of how its query reads them.
int rowsWanted(const FetchRequest& request) {
    // Skipped rows have to be found too: limit 20 with offset 40 wants 60 rows. 0 stands for no
    // limit.
    return request.fetchLimit > 0 ? request.fetchLimit + std::max(0, request.fetchOffset) : 0;
}

// The request's limit and offset as bound parameters (SQLite takes -1 for "no limit").
void appendLimitAndOffset(const FetchRequest& request, QString& sql, QVariantList& binds) {
    // SQLite accepts OFFSET just after a LIMIT, so offset 40 without a limit becomes LIMIT -1
    // OFFSET 40.
    if (request.fetchLimit <= 0 && request.fetchOffset <= 0) return;
    sql += QStringLiteral(" LIMIT ? OFFSET ?");
    binds << qint64(request.fetchLimit > 0 ? request.fetchLimit : -1) << qint64(std::max(0, request.fetchOffset));
}
} // namespace

// ---- fetching

bool ManagedObjectContext::entityHasPending(const Entity* e) const {
    // Tells the fetch methods whether the store alone can answer. One pending object of the entity
    // is enough to send a request down the slower path that merges changes.
    for (const ManagedObject* o : m_inserted)
        if (o->m_entity == e) return true;
    for (const ManagedObject* o : m_updated)
        if (o->m_entity == e) return true;
    for (const ManagedObject* o : m_deleted)
        if (o->m_entity == e) return true;
    return false;
}

// Runs the request as one SQL statement and turns its rows into registered objects. Limit and
// offset can be left to SQLite here, because no unsaved change of this entity could add, drop or
// reorder matches.
Result<QList<ManagedObject*>> ManagedObjectContext::fetch(const FetchRequest& request) {
    const Entity* e = model().entity(request.entityName);
    if (!e) return Error(ErrorCode::InvalidPredicate, QStringLiteral("unknown entity \"%1\"").arg(request.entityName));
    if (entityHasPending(e)) return fetchWithPending(request, e);
    const CompiledPredicate where = compilePredicate(request.predicate, *e, CompileOptions{&db(), rowsWanted(request)});
    if (where.error) return *where.error;
    const OrderBy ob = orderBy(request, *e);
    if (ob.error) return *ob.error;
    QString sql = QStringLiteral("SELECT ") + rowColumns(*e) + QStringLiteral(" FROM ") + where.from + QStringLiteral(" WHERE ") + where.sql + ob.sql;
    // Bound values go by position: the predicate's come first, then limit and offset, as their
    // markers stand in the SQL.
    QVariantList binds = where.binds;
    appendLimitAndOffset(request, sql, binds);
    Statement* s = db().prepare(sql);
    if (!s) return db().lastError(QStringLiteral("fetch"));
    s->bindAll(binds);
    QList<ManagedObject*> out;
    while (s->step()) {
        const ObjectID id(e, s->uuid(0));
        // A row whose object is already registered gives that same object, so two fetches never
        // yield two copies. A loaded object keeps its values; refresh() or mergeChanges() brings
        // newer ones.
        ManagedObject* o = registeredObject(id);
        if (!o) o = registerObject(id);
        if (o->isDeleted()) continue;
        if (!o->m_loaded) populate(o, *s, 0);
        out << o;
    }
    // step() returns false at the end and on an error alike; SQLITE_DONE tells them apart. The
    // code is read before the reset.
    const int rc = s->lastResult();
    s->reset();
    if (rc != SQLITE_DONE) return db().lastError(QStringLiteral("fetch"));
    return out;
}

// Takes the stored matches, corrects them for unsaved changes and sorts the result in memory. The
// SQL carries no limit: a pending change may remove an early match or add a new one, so the page
// can be cut just after sorting.
Result<QList<ManagedObject*>> ManagedObjectContext::fetchWithPending(const FetchRequest& request, const Entity* e) {
    FetchRequest all = request;
    all.fetchLimit = 0;
    all.fetchOffset = 0;
    QList<ManagedObject*> rows;
    {
        // The stored matches, without this context's pending changes of the entity.
        const CompiledPredicate where = compilePredicate(request.predicate, *e);
        if (where.error) return *where.error;
        const OrderBy ob = orderBy(request, *e);
        if (ob.error) return *ob.error;
        Statement* s = db().prepare(QStringLiteral("SELECT ") + rowColumns(*e) + QStringLiteral(" FROM ") + where.from + QStringLiteral(" WHERE ") +
                                    where.sql + ob.sql);
        if (!s) return db().lastError(QStringLiteral("fetch"));
        s->bindAll(where.binds);
        while (s->step()) {
            const ObjectID id(e, s->uuid(0));
            ManagedObject* o = registeredObject(id);
            if (!o) o = registerObject(id);
            // The row is still in the store, but its object is waiting to be deleted.
            if (o->isDeleted()) continue;
            if (!o->m_loaded) populate(o, *s, 0);
            // The row matched with its stored values; the edited ones may no longer match.
            if (o->m_hasChanges && !request.predicate.evaluate(*o)) continue;
            rows << o;
        }
        const int rc = s->lastResult();
        s->reset();
        if (rc != SQLITE_DONE) return db().lastError(QStringLiteral("fetch"));
    }
    // Objects already found by the query must not be added a second time by the two loops below.
    QSet<ManagedObject*> present(rows.begin(), rows.end());
    for (ManagedObject* o : m_updated)
        if (o->m_entity == e && !present.contains(o) && !o->isDeleted() && request.predicate.evaluate(*o)) rows << o, present.insert(o);
    for (ManagedObject* o : m_inserted)
        if (o->m_entity == e && !present.contains(o) && request.predicate.evaluate(*o)) rows << o, present.insert(o);
    // Repeats in memory the order that orderBy() asks of SQLite, including the final row number,
    // so results keep their order whether or not changes are pending.
    std::stable_sort(rows.begin(), rows.end(), [&](ManagedObject* a, ManagedObject* b) {
        for (const auto& sd : request.sortDescriptors) {
            const int c = compareSqlValues(keyPathSqlValue(*a, sd.keyPath), keyPathSqlValue(*b, sd.keyPath));
            if (c != 0) return sd.ascending ? c < 0 : c > 0;
        }
        // Unsaved objects have row number 0. Taking the highest number instead puts them last in
        // ascending order, where their rows will land once saved, and first in descending order.
        // The stable sort keeps their order of insertion among themselves.
        const qint64 pa = a->m_pk ? a->m_pk : std::numeric_limits<qint64>::max();
        const qint64 pb = b->m_pk ? b->m_pk : std::numeric_limits<qint64>::max();
        return request.tieBreakAscending() ? pa < pb : pa > pb;
    });
    const int offset = std::max(0, request.fetchOffset);
    // Offset before limit: of ten rows, offset 2 and limit 3 leave the third to the fifth.
    if (offset > 0) rows = rows.mid(offset);
    if (request.fetchLimit > 0 && rows.size() > request.fetchLimit) rows = rows.mid(0, request.fetchLimit);
    return rows;
}

// On the SQL paths no objects are created or filled, which makes this cheaper than fetch() for
// long lists. With pending changes it goes through fetch(), as those have to be evaluated on
// objects.
Result<QList<ObjectID>> ManagedObjectContext::fetchObjectIDs(const FetchRequest& request) {
    const Entity* e = model().entity(request.entityName);
    if (!e) return Error(ErrorCode::InvalidPredicate, QStringLiteral("unknown entity \"%1\"").arg(request.entityName));
    QList<ObjectID> out;
    if (entityHasPending(e)) {
        auto r = fetch(request);
        if (!r.ok()) return *r.error();
        for (ManagedObject* o : r.value()) out << o->objectID();
        return out;
    }
    const CompiledPredicate where = compilePredicate(request.predicate, *e, CompileOptions{&db(), rowsWanted(request)});
    if (where.error) return *where.error;
    if (where.fromSearch) return searchedObjectIDs(request, *e, where);
    const OrderBy ob = orderBy(request, *e);
    if (ob.error) return *ob.error;
    QString sql = QStringLiteral("SELECT t0.Z_ID FROM ") + where.from + QStringLiteral(" WHERE ") + where.sql + ob.sql;
    QVariantList binds = where.binds;
    appendLimitAndOffset(request, sql, binds);
    Statement* s = db().prepare(sql);
    if (!s) return db().lastError(QStringLiteral("fetch"));
    s->bindAll(binds);
    while (s->step()) out << ObjectID(e, s->uuid(0));
    const int rc = s->lastResult();
    s->reset();
    if (rc != SQLITE_DONE) return db().lastError(QStringLiteral("fetch"));
    return out;
}

// A search's matches come in row order and are sorted here: for the thousands of rows a search
// can give, SQLite's sorter costs as much as reading them.
Result<QList<ObjectID>> ManagedObjectContext::searchedObjectIDs(const FetchRequest& request, const Entity& e, const CompiledPredicate& where) {
    // The ID and row number take columns 0 and 1, so sort key k is read from column 2 + k.
    QStringList cols{QStringLiteral("t0.Z_ID"), QStringLiteral("t0.Z_PK")};
    QList<bool> ascending;
    for (const auto& sd : request.sortDescriptors) {
        const CompiledKeyPath kp = compileKeyPath(sd.keyPath, e);
        if (kp.error) return *kp.error;
        cols << kp.sql;
        ascending << sd.ascending;
    }
    const bool pkAscending = request.tieBreakAscending();
    Statement* s = db().prepare(QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + where.from +
                                QStringLiteral(" WHERE ") + where.sql);
    if (!s) return db().lastError(QStringLiteral("fetch"));
    s->bindAll(where.binds);
    struct Row {
        QUuid id;
        qint64 pk;
    };
    const qsizetype keys = ascending.size();
    std::vector<Row> rows;
    // All keys lie in one flat list, row after row: with two keys per row, key 1 of row 3 is at 3
    // * 2 + 1 = 7.
    SortKeys values; // read once a row, not converted at every comparison
    while (s->step()) {
        rows.push_back({s->uuid(0), s->int64(1)});
        for (int k = 0; k < keys; ++k) values.append(*s, 2 + k);
    }
    const int rc = s->lastResult();
    s->reset();
    if (rc != SQLITE_DONE) return db().lastError(QStringLiteral("fetch"));
    // Positions are sorted instead of the rows, so rows and values stay where they are and the
    // index arithmetic holds.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto before = [&](size_t a, size_t b) {
        for (qsizetype k = 0; k < keys; ++k) {
            const int c = SortKeys::compare(values, a * size_t(keys) + size_t(k), values, b * size_t(keys) + size_t(k));
            if (c != 0) return ascending[k] ? c < 0 : c > 0;
        }
        // Row numbers differ, so no two rows compare equal and the result is definite although the
        // sorts used below are not stable.
        return pkAscending ? rows[a].pk < rows[b].pk : rows[a].pk > rows[b].pk;
    };
    // An offset beyond the matches is cut to their number, which makes the result empty instead of
    // reading past the end.
    const size_t offset = std::min(order.size(), size_t(std::max(0, request.fetchOffset)));
    size_t end = order.size();
    if (request.fetchLimit > 0) end = std::min(end, offset + size_t(request.fetchLimit));
    // Just the rows up to the end of the page need ordering: of 5000 matches with offset 0 and
    // limit 50, the first 50 are sorted and the rest left as they fall.
    if (end < order.size()) std::partial_sort(order.begin(), order.begin() + qsizetype(end), order.end(), before);
    else std::sort(order.begin(), order.end(), before);
    QList<ObjectID> out;
    out.reserve(qsizetype(end - offset));
    for (size_t i = offset; i < end; ++i) out << ObjectID(&e, rows[order[i]].id);
    return out;
}

// Gives the number of objects fetch() would return for the request. Pending changes have to be
// evaluated on objects, so in that case it does fetch.
Result<int> ManagedObjectContext::count(const FetchRequest& request) {
    const Entity* e = model().entity(request.entityName);
    if (!e) return Error(ErrorCode::InvalidPredicate, QStringLiteral("unknown entity \"%1\"").arg(request.entityName));
    if (entityHasPending(e)) {
        auto r = fetch(request);
        if (!r.ok()) return *r.error();
        return int(r.value().size());
    }
    const CompiledPredicate where = compilePredicate(request.predicate, *e);
    if (where.error) return *where.error;
    auto v = db().scalar(QStringLiteral("SELECT count(*) FROM ") + where.from + QStringLiteral(" WHERE ") + where.sql, where.binds);
    if (!v.ok()) return *v.error();
    qint64 n = v.value().toLongLong();
    // The limit and offset are applied by hand, since count(*) yields a single row. With offset 8
    // and limit 5, 10 matches give 2 and 30 matches give 5.
    n = std::max<qint64>(0, n - std::max(0, request.fetchOffset));
    if (request.fetchLimit > 0) n = std::min<qint64>(n, request.fetchLimit);
    return int(n);
}

// Deletes in a temporary context that works on stored data, so this context's unsaved changes are
// neither used for matching nor saved along. Delete rules, tombstones and history work as in any
// save. The result counts the matching objects, not those removed by cascades.
Result<int> ManagedObjectContext::batchDelete(const FetchRequest& request) {
    ManagedObjectContext tmp(m_container, m_queue, m_name + QStringLiteral(" (batch delete)"), false);
    tmp.setTransactionAuthor(m_author);
    auto r = tmp.fetch(request);
    if (!r.ok()) return *r.error();
    for (ManagedObject* o : r.value()) tmp.deleteObject(o);
    std::optional<ChangeSet> saved;
    connect(&tmp, &ManagedObjectContext::didSave, &tmp, [&](const ChangeSet& c) { saved = c; });
    if (auto err = tmp.save()) return *err;
    // Brings this context's objects in line with the deletion. `saved` stays empty when nothing
    // matched, because save() then returns without a signal.
    if (saved) mergeChanges(*saved);
    return int(r.value().size());
}

// ---- changes

bool ManagedObjectContext::hasChanges() const { return !m_inserted.empty() || !m_updated.isEmpty() || !m_deleted.empty(); }

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const { return QList<ManagedObject*>(m_inserted.begin(), m_inserted.end()); }
QList<ManagedObject*> ManagedObjectContext::updatedObjects() const { return QList<ManagedObject*>(m_updated.begin(), m_updated.end()); }
QList<ManagedObject*> ManagedObjectContext::deletedObjects() const { return QList<ManagedObject*>(m_deleted.begin(), m_deleted.end()); }

// Runs the hooks, checks required values, then writes inserts, updates, deletes and the history
// row in one transaction. The objects and change lists are updated after the commit, so a failed
// save leaves the pending changes in place and can be tried again.
std::optional<Error> ManagedObjectContext::save() {
    if (!hasChanges()) return std::nullopt;
    {
        // The hooks may change objects, which can add to the updated set: walk a copy.
        QList<ManagedObject*> pending = insertedObjects() + updatedObjects();
        // An object that first changes because of another's hook is written by this save, but its
        // own willSave() is not called.
        for (ManagedObject* o : pending)
            if (!o->isDeleted()) o->willSave();
    }
    // Required values.
    auto checkRequired = [](const ManagedObject* o) -> std::optional<Error> {
        const Entity& e = *o->m_entity;
        for (size_t i = 0; i < e.attributes().size(); ++i) {
            const Attribute& a = e.attributes()[i];
            // An unread deferred value is empty in memory although the store may hold one, so it
            // is not reported as missing.
            if (!a.isOptional && !o->m_values[i].isValid() && !o->m_deferred[i])
                return Error(ErrorCode::InvalidValue, QStringLiteral("%1.%2 is required").arg(e.name(), a.name));
        }
        const size_t na = e.attributes().size();
        for (size_t i = 0; i < e.relationships().size(); ++i) {
            const Relationship& r = e.relationships()[i];
            // For objects already stored, a required link is checked just when it was changed.
            if (!r.isToMany && !r.isOptional && !o->m_related[i].isValid() && (o->isInserted() || o->m_changed[na + i]))
                return Error(ErrorCode::InvalidValue, QStringLiteral("%1.%2 is required").arg(e.name(), r.name));
        }
        return std::nullopt;
    };
    // Checked before the transaction begins, so an invalid object returns an error with nothing to
    // roll back.
    for (const ManagedObject* o : m_inserted)
        if (auto err = checkRequired(o)) return err;
    for (const ManagedObject* o : m_updated)
        if (auto err = checkRequired(o)) return err;

    Database& d = db();
    if (auto err = d.begin(true)) {
        log().error("Save of %{public}s failed to begin: %{public}s", m_name, err->message);
        return err;
    }
    auto fail = [&](const QString& what) -> std::optional<Error> {
        // The message has to be fetched before the rollback, which runs SQL on the same connection
        // and would replace it.
        Error e = d.lastError(what);
        d.rollback();
        log().error("Save of %{public}s failed: %{public}s", m_name, e.message);
        return e;
    };
    ChangeSet cs;
    cs.author = m_author;
    std::vector<HistoryEntry> history;
    history.reserve(m_inserted.size() + size_t(m_updated.size()) + m_deleted.size());
    // The new row numbers wait here and reach the objects after the commit; on a failure they are
    // dropped with this list.
    std::vector<std::pair<ManagedObject*, qint64>> newPks;
    newPks.reserve(m_inserted.size());
    cs.inserted.reserve(qsizetype(m_inserted.size()));

    // Inserts run as statements of kRowsPerInsert rows, prepared once per entity for the whole
    // save (single-row statements for the rest), with every value bound straight from the
    // objects: a save of a thousand items binds a thousand rows.
    InsertBuffers buffers;
    // The SQL is made once; the statement comes from the connection's cache each time (a
    // pointer kept across other prepares could outlive the cache's entry).
    std::unordered_map<const Entity*, std::pair<QString, QString>> inserts;
    // Holds two texts per entity, one for a single row and one for kRowsPerInsert rows. Those are
    // the sole row counts the loop below asks for, so any count other than 1 can use the second.
    auto insertStatement = [&](const Entity& e, int rows) -> Statement* {
        auto it = inserts.find(&e);
        if (it == inserts.end()) it = inserts.emplace(&e, std::pair<QString, QString>()).first;
        QString& sql = rows == 1 ? it->second.first : it->second.second;
        if (sql.isEmpty()) sql = insertSql(e, rows);
        return d.prepare(sql);
    };
    // Binds one row in the column order of insertSql(). k is passed by reference and runs on
    // through all rows of a statement, as the markers are numbered across it.
    auto bindRow = [&buffers](Statement& s, int& k, const ManagedObject& o) {
        const Entity& e = *o.m_entity;
        s.bindBytes(k++, buffers.uuid(o.m_id.uuid()), 16);
        // Z_OPT starts at 1, the version the object is given after the commit.
        s.bindInt64(k++, 1);
        for (size_t i = 0; i < e.attributes().size(); ++i) {
            const Attribute& a = e.attributes()[i];
            const QVariant& v = o.m_values[i];
            bindValue(s, k++, v, a.type, buffers);
            if (!a.isSearchable) continue;
            if (!v.isValid() || v.isNull()) {
                s.bindNull(k++);
            } else {
                // The folded text is a temporary and must outlive this call until the statement
                // has run, so it is kept in the buffers.
                const QByteArray& f = buffers.keep(foldedUtf8(v.toString()));
                s.bindUtf8(k++, f.constData(), f.size());
            }
        }
        for (size_t i = 0; i < e.relationships().size(); ++i) {
            if (e.relationships()[i].isToMany) continue;
            if (o.m_related[i].isValid()) s.bindBytes(k++, buffers.uuid(o.m_related[i].uuid()), 16);
            else s.bindNull(k++);
        }
    };
    // Goes through the inserts in their order, taking runs of the same entity. 35 objects of one
    // entity give two statements of 16 rows and three of one row.
    for (size_t first = 0; first < m_inserted.size();) {
        const Entity& e = *m_inserted[first]->m_entity;
        size_t n = 1;
        while (n < size_t(kRowsPerInsert) && first + n < m_inserted.size() && m_inserted[first + n]->m_entity == &e) ++n;
        // A run too short for the big statement is written one row at a time; the loop comes back
        // for the others.
        if (n < size_t(kRowsPerInsert)) n = 1;
        Statement* s = insertStatement(e, int(n));
        if (!s) return fail(QStringLiteral("insert"));
        buffers.clear(n * (1 + e.relationships().size()));
        int k = 1;
        for (size_t r = 0; r < n; ++r) bindRow(*s, k, *m_inserted[first + r]);
        s->step();
        const int rc = s->lastResult();
        s->rewind();
        // Besides the result code, the number of rows written must match, as the row numbers
        // worked out below depend on it.
        if (rc != SQLITE_DONE || d.changes() != qint64(n)) return fail(QStringLiteral("insert"));
        // Row numbers of an AUTOINCREMENT table are handed out one after another within a statement.
        const qint64 last = sqlite3_last_insert_rowid(d.handle());
        for (size_t r = 0; r < n; ++r) {
            ManagedObject* o = m_inserted[first + r];
            // Counts back from the last row: if 16 rows end at number 116, r = 0 gets 116 - 15 =
            // 101 and r = 15 gets 116.
            newPks.emplace_back(o, last - qint64(n - 1 - r));
            history.push_back({o, ChangeKind::Insert, {}, {}});
            cs.inserted << o->m_id;
        }
        first += n;
    }
    // The objects whose rows really changed; just these have their version raised after the
    // commit.
    std::vector<ManagedObject*> updatedDone;
    for (ManagedObject* o : m_updated) {
        if (o->isDeleted() || o->isInserted()) continue;
        const Entity& e = *o->m_entity;
        // The store raises the version itself, so the count is right even if another context
        // updated the row since it was read here. Each further entry in `sets` has one value in
        // `vals` in the same order, and the object's UUID comes last for the WHERE.
        QStringList sets{QStringLiteral("Z_OPT = Z_OPT + 1")};
        QVariantList vals;
        const QStringList keys = o->changedKeys();
        if (keys.isEmpty()) continue;
        const size_t na = e.attributes().size();
        for (size_t i = 0; i < o->m_changed.size(); ++i) {
            if (!o->m_changed[i]) continue;
            if (i < na) {
                const Attribute& a = e.attributes()[i];
                sets << quoteIdentifier(a.column()) + QStringLiteral(" = ?");
                vals << toSqlValue(o->m_values[i], a.type, &buffers.dates);
                if (a.isSearchable) {
                    sets << quoteIdentifier(a.foldedColumn()) + QStringLiteral(" = ?");
                    // The folded column is rewritten together with its attribute; otherwise
                    // searches would still find the old text.
                    vals << (o->m_values[i].isValid() ? QVariant(foldText(o->m_values[i].toString(), CaseDiacriticInsensitive)) : QVariant());
                }
            } else {
                const Relationship& r = e.relationships()[i - na];
                if (r.isToMany) continue;
                sets << quoteIdentifier(r.column()) + QStringLiteral(" = ?");
                vals << (o->m_related[i - na].isValid() ? QVariant(o->m_related[i - na].uuid()) : QVariant());
            }
        }
        vals << o->m_id.uuid();
        Statement* s = d.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE Z_ID = ?").arg(quoteIdentifier(e.tableName()), sets.join(QStringLiteral(", "))));
        if (!s) return fail(QStringLiteral("update"));
        s->bindAll(vals);
        s->step();
        const int rc = s->lastResult();
        s->reset();
        if (rc != SQLITE_DONE) return fail(QStringLiteral("update"));
        // The row was deleted by someone else after this object was loaded. That is no failure:
        // the object is left out of the history and the ChangeSet, and the save goes on.
        if (d.changes() == 0) {
            log().info("Update of %{public}s skipped: deleted in the store", o->m_id.toString());
            continue;
        }
        updatedDone.push_back(o);
        history.push_back({o, ChangeKind::Update, keys, {}});
        cs.updated.insert(o->m_id, keys);
    }
    for (ManagedObject* o : m_deleted) {
        const Entity& e = *o->m_entity;
        // Deferred values that the tombstone needs have to be read now, since the DELETE below
        // takes them away.
        for (size_t i = 0; i < e.attributes().size(); ++i)
            if (e.attributes()[i].isPreservedInTombstone) o->ensureAttribute(i);
        Statement* s = d.prepare(QStringLiteral("DELETE FROM %1 WHERE Z_ID = ?").arg(quoteIdentifier(e.tableName())));
        if (!s) return fail(QStringLiteral("delete"));
        s->bind(1, o->m_id.uuid());
        s->step();
        const int rc = s->lastResult();
        s->reset();
        if (rc != SQLITE_DONE) return fail(QStringLiteral("delete"));
        if (d.changes() == 0) continue; // already gone
        QVariantMap tomb;
        // Nil values are left out, so a missing key in a tombstone stands for nil.
        for (size_t i = 0; i < e.attributes().size(); ++i)
            if (e.attributes()[i].isPreservedInTombstone && o->m_values[i].isValid()) tomb.insert(e.attributes()[i].name, o->m_values[i]);
        history.push_back({o, ChangeKind::Delete, {}, encodeTombstone(tomb)});
        cs.deleted << o->m_id;
    }
    // The history transaction, in the same transaction.
    {
        // Lists each entity once, in order of first appearance; the position is the number the
        // blob uses for it. The row is written even when every change was skipped, so a save that
        // commits has a token.
        std::vector<const Entity*> entities;
        for (const HistoryEntry& h : history)
            if (std::find(entities.begin(), entities.end(), &h.o->entity()) == entities.end()) entities.push_back(&h.o->entity());
        const QByteArray changes = encodeChanges(history, entities);
        Statement* s = d.prepare(QStringLiteral("INSERT INTO Z_TRANSACTION(timestamp, author, contextName, changes) VALUES (?, ?, ?, ?)"));
        if (!s) return fail(QStringLiteral("history"));
        // Binds the first three parameters; the blob follows as the fourth. Time is kept in
        // seconds with a fraction, and an empty author as NULL.
        s->bindAll({double(QDateTime::currentMSecsSinceEpoch()) / 1000.0, m_author.isEmpty() ? QVariant() : QVariant(m_author), m_name});
        s->bindBytes(4, changes.constData(), changes.size());
        s->step();
        const int rc = s->lastResult();
        s->reset();
        if (rc != SQLITE_DONE) return fail(QStringLiteral("history"));
        // Read right after the insert, before another one on this connection can replace it. The
        // number becomes the token that fetchHistory() continues from.
        const qint64 tx = sqlite3_last_insert_rowid(d.handle());
        cs.token = HistoryToken(m_container->storeUUID(), tx);
    }
    if (auto err = d.commit()) {
        d.rollback();
        log().error("Save of %{public}s failed to commit: %{public}s", m_name, err->message);
        return err;
    }
    // Committed: the context's objects now match the store.
    for (auto& [o, pk] : newPks) {
        // From here on the object counts as stored, and later changes put it into the updated set.
        o->m_state = ManagedObject::State::Committed;
        o->m_pk = pk;
        o->m_version = 1;
        std::fill(o->m_changed.begin(), o->m_changed.end(), false);
        o->m_hasChanges = false;
    }
    // Covers all of m_updated, including objects whose row was gone, so none of them keeps its
    // change flags.
    for (ManagedObject* o : m_updated) {
        if (o->isDeleted()) continue;
        std::fill(o->m_changed.begin(), o->m_changed.end(), false);
        o->m_hasChanges = false;
    }
    // Matches the Z_OPT + 1 of the UPDATE without reading the row again.
    for (ManagedObject* o : updatedDone) ++o->m_version;
    m_inserted.clear();
    m_updated.clear();
    // Walks a copy, because forget() removes the object from m_deleted itself.
    const std::vector<ManagedObject*> deleted = m_deleted;
    for (ManagedObject* o : deleted) forget(o);
    m_deleted.clear();
    // Sent after the lists are cleared, so a slot that looks at the context finds it without
    // pending changes and may start new ones.
    emit didSave(cs);
    emit changesCommitted(cs);
    m_container->didCommit(cs, this);
    return std::nullopt;
}

// Throws the pending changes away: inserted objects are forgotten, updated ones reread, and
// deleted ones become live faults again. The first two loops walk copies, since forget() and
// refreshFromRow() remove entries from the lists.
void ManagedObjectContext::rollback() {
    const std::vector<ManagedObject*> inserted = m_inserted;
    for (ManagedObject* o : inserted) forget(o);
    const QList<ManagedObject*> updated(m_updated.begin(), m_updated.end());
    for (ManagedObject* o : updated) refreshFromRow(o, false);
    for (ManagedObject* o : m_deleted) {
        o->m_state = ManagedObject::State::Committed;
        std::fill(o->m_changed.begin(), o->m_changed.end(), false);
        o->m_hasChanges = false;
        // The slots may hold edits made before the deletion; loading again replaces them, now that
        // the change flags are cleared.
        o->m_loaded = false;
    }
    m_deleted.clear();
    m_updated.clear();
}

// Destroys all objects, the ones in the graveyard too, and drops unsaved changes without a signal.
// Pointers obtained from this context must not be used afterwards.
void ManagedObjectContext::reset() {
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    m_objects.clear();
    m_graveyard.clear();
}

// Rereads one object, keeping its unsaved edits if mergeChanges is true. Inserted and forgotten
// objects have no row to read and are left alone.
void ManagedObjectContext::refresh(ManagedObject* o, bool mergeChanges) {
    if (!o || o->m_context != this || o->isInserted() || o->m_state == ManagedObject::State::Gone) return;
    refreshFromRow(o, mergeChanges);
}

// Applies a save made elsewhere to the objects registered here. A deletion wins over unsaved
// changes of the object, while an update keeps them. Inserted IDs need no work, as no object here
// can be out of date for them; listeners learn of them through the signal.
void ManagedObjectContext::mergeChanges(const ChangeSet& changes) {
    for (const ObjectID& id : changes.deleted)
        if (ManagedObject* o = registeredObject(id)) forget(o);
    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it) {
        ManagedObject* o = registeredObject(it.key());
        // A fault is skipped because it will read the new row anyway when it loads.
        if (o && o->m_loaded && !o->isDeleted()) refreshFromRow(o, true);
    }
    emit changesCommitted(changes);
}

// ---- history

Result<QList<HistoryTransaction>> ManagedObjectContext::fetchHistory(const std::optional<HistoryToken>& after) {
    if (after && after->storeUUID() != m_container->storeUUID())
        return Error(ErrorCode::InvalidToken, QStringLiteral("The history token belongs to another store."));
    const qint64 from = after ? after->transactionNumber() : 0;
    Database& d = db();
    QList<HistoryTransaction> out;
    // Maps a transaction number to its position in `out`; a position stays right while the list
    // grows, which a pointer would not.
    QHash<qint64, int> index;
    Statement* s = d.prepare(QStringLiteral("SELECT Z_PK, timestamp, author, contextName, changes FROM Z_TRANSACTION WHERE Z_PK > ? ORDER BY Z_PK"));
    if (!s) return d.lastError(QStringLiteral("history"));
    s->bind(1, from);
    while (s->step()) {
        HistoryTransaction t;
        t.token = HistoryToken(m_container->storeUUID(), s->int64(0));
        // Turns the stored seconds back into milliseconds, rounding because the fraction is not
        // exact in binary.
        t.timestamp = QDateTime::fromMSecsSinceEpoch(qRound64(s->real(1) * 1000.0), Qt::UTC);
        t.author = s->text(2);
        t.contextName = s->text(3);
        // A fault in one transaction does not end the fetch: the changes read before it are kept
        // and the loop goes on.
        if (!s->isNull(4) && !decodeChanges(s->blob(4), model(), t.changes))
            log().error("History transaction %lld has unreadable changes; read as far as they go", s->int64(0));
        index.insert(s->int64(0), int(out.size()));
        out << t;
    }
    s->reset();
    Statement* c = d.prepare(QStringLiteral("SELECT tx, entity, objectUUID, kind, properties, tombstone FROM Z_CHANGE WHERE tx > ? ORDER BY tx, Z_PK"));
    if (!c) return d.lastError(QStringLiteral("history"));
    c->bind(1, from);
    while (c->step()) {
        auto it = index.constFind(c->int64(0));
        const Entity* e = model().entity(c->text(1));
        // Changes of an entity the model lacks are left out, as in decodeChanges().
        if (it == index.constEnd() || !e) continue;
        HistoryChange h;
        h.objectID = ObjectID(e, c->uuid(2));
        h.kind = ChangeKind(c->int64(3));
        if (!c->isNull(4)) h.updatedProperties = c->text(4).split(QLatin1Char(','));
        h.tombstone = decodeTombstone(c->blob(5));
        out[*it].changes << h;
    }
    c->reset();
    return out;
}

// The transaction of the token itself stays: with a token for number 10, numbers up to 9 go.
// Reading on from the same token afterwards therefore misses nothing.
Result<int> ManagedObjectContext::deleteHistory(const HistoryToken& before) {
    if (before.storeUUID() != m_container->storeUUID())
        return Error(ErrorCode::InvalidToken, QStringLiteral("The history token belongs to another store."));
    if (auto err = db().run(QStringLiteral("DELETE FROM Z_TRANSACTION WHERE Z_PK < ?"), {before.transactionNumber()})) return *err;
    return int(db().changes());
}

// SQLite keeps the highest number ever given out in sqlite_sequence, even after rows are deleted.
// Taking the maximum of Z_TRANSACTION instead would fall back once its history had been cleared.
Result<HistoryToken> ManagedObjectContext::currentHistoryToken() {
    auto v = db().scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Z_TRANSACTION'"));
    if (!v.ok()) return *v.error();
    return HistoryToken(m_container->storeUUID(), v.value().toLongLong());
}

} // namespace store
