/*
 * Keeps the ordered IDs and sort keys of a fetch request current as its context announces saves. A
 * fetch reads the whole list, or a first part on the calling thread and then the whole list again
 * on a reader connection, whose result is posted back to the context's thread. A later save is
 * either merged row by row or answered by a new query that is compared with the old list. These
 * paths swap in the new list with adopt() before announce() emits, so slots already see the new
 * state, while the shared old list supplies the IDs of deleted rows.
 */
#include "Platform/Store/FetchedResultsController.h"

#include "Platform/Core/FreedMemory.h"
#include "Platform/Core/Logger.h"
#include "Platform/Store/Database.h"
#include "Platform/Store/PersistentContainer.h"

#include <QPointer>

#include <sqlite3.h>

#include <algorithm>

namespace store {

namespace {
const platform::Logger& log() {
    static const platform::Logger l(QStringLiteral("FetchedResultsController"));
    return l;
}
// Above this many changed objects of the entity the controller refetches and compares.
constexpr int kIncrementalLimit = 500;
// Lists longer than this leave enough freed memory behind to give it back.
constexpr size_t kLongList = 20000;
} // namespace

// Set withRowNumbers before calling this, or pks gets no room. Keys lie in one flat run, keyCount
// per row, hence rows * keyCount.
void FetchedResultsController::Rows::reserve(size_t rows, size_t keyCount) {
    ids.reserve(rows);
    if (withRowNumbers) pks.reserve(rows);
    keys.reserve(rows * keyCount);
}

void FetchedResultsController::Rows::shrinkToFit() {
    ids.shrink_to_fit();
    pks.shrink_to_fit();
    keys.shrinkToFit();
}

// ---- ID lists

ObjectID ObjectIDList::at(int index) const {
    if (index < 0 || index >= size()) return {};
    return ObjectID(m_entity, (*m_uuids)[size_t(index)]);
}

const std::vector<QUuid>& ObjectIDList::uuids() const {
    static const std::vector<QUuid> none;
    return m_uuids ? *m_uuids : none;
}

// A linear search, so the cost grows with the list. The entity is compared first because the list
// stores bare UUIDs.
int ObjectIDList::indexOf(const ObjectID& id) const {
    if (!m_uuids || id.entity() != m_entity) return -1;
    auto it = std::find(m_uuids->begin(), m_uuids->end(), id.uuid());
    return it == m_uuids->end() ? -1 : int(it - m_uuids->begin());
}

QList<ObjectID> ObjectIDList::toList() const {
    QList<ObjectID> out;
    out.reserve(size());
    for (const QUuid& u : uuids()) out << ObjectID(m_entity, u);
    return out;
}

// Two empty lists are equal whatever their entities. Otherwise a shared vector settles the
// comparison without looking at the IDs, which are compared only when the vectors differ.
bool ObjectIDList::operator==(const ObjectIDList& o) const {
    if (isEmpty() && o.isEmpty()) return true;
    return m_entity == o.m_entity && (m_uuids == o.m_uuids || uuids() == o.uuids());
}

// ---- Controller

FetchedResultsController::FetchedResultsController(FetchRequest request, ManagedObjectContext* context, QObject* parent)
    : QObject(parent), m_request(std::move(request)), m_context(context) {
    connect(m_context, &ManagedObjectContext::changesCommitted, this, &FetchedResultsController::onChanges);
}

FetchedResultsController::~FetchedResultsController() { cancelRest(); }

// Raises the flag that the running read polls, then drops this side's reference; the read holds
// its own. A result already posted to this thread is not stopped by the flag, which is why
// restArrived() also compares generations.
void FetchedResultsController::cancelRest() {
    if (m_restCancelled) *m_restCancelled = true;
    m_restCancelled.reset();
}

std::optional<Error> FetchedResultsController::performFetch() {
    cancelRest();
    // A rest read started under an earlier number is ignored when it arrives.
    ++m_generation;
    m_restWaiting = false;
    m_restStale = false;
    m_restAttempts = 0;
    m_complete = true;
    m_entity = m_context->model().entity(m_request.entityName);
    if (!m_entity) return Error(ErrorCode::InvalidPredicate, QStringLiteral("unknown entity \"%1\"").arg(m_request.entityName));
    m_keyCount = size_t(m_request.sortDescriptors.size());
    // The entity, key count and directions are copied from the request here, because later merges
    // compare rows with these copies. A changed request therefore needs a new performFetch()
    // before the next save is merged.
    m_ascending.clear();
    m_tieAscending = m_request.tieBreakAscending();
    for (const auto& sd : m_request.sortDescriptors) m_ascending << sd.ascending;
    // A request with a limit or offset of its own is read at once.
    const bool inParts = m_initialLimit > 0 && m_request.fetchLimit <= 0 && m_request.fetchOffset <= 0 && m_context->container();
    Rows rows;
    if (auto err = query(rows, nullptr, inParts ? m_initialLimit : -1)) {
        // With m_fetched false, onChanges() ignores saves until a fetch succeeds.
        m_fetched = false;
        return err;
    }
    // Fewer rows than asked for proves that the list ended. With an initial limit of 50, 49 rows
    // are complete, but exactly 50 leave it open, so the rest is read even if it turns out to add
    // nothing.
    m_complete = !inParts || rows.ids.size() < size_t(m_initialLimit);
    adopt(std::move(rows));
    m_fetched = true;
    if (!m_complete) {
        if (m_restHeld) m_restWaiting = true;
        else fetchRest();
    }
    return std::nullopt;
}

void FetchedResultsController::startRest() {
    if (!m_restWaiting) return;
    m_restWaiting = false;
    if (m_complete) return;
    // The read begins now and sees every save merged so far.
    m_restStale = false;
    fetchRest();
}

// Builds the SQL for three uses: the whole request (limit below 0), its first rows (limit above
// 0), or just the rows in `only`. The column order is a contract with readRows(): ID, row number,
// then one column per sort descriptor.
FetchedResultsController::Query FetchedResultsController::buildQuery(const QList<QUuid>* only, int limit) const {
    Query q;
    // The first part (a limit of its own) and a check of a few changed rows count the search's
    // candidates to choose their plan; the rest reads all rows and needs no count.
    int wanted = 0;
    // For a limited request the offset counts too, since the skipped rows must be found as well:
    // limit 20 with offset 40 wants 60. Zero means no count, and then no database is handed to the
    // compiler.
    if (only) wanted = int(only->size());
    else if (limit > 0) wanted = limit;
    else if (!only && limit < 0 && m_request.fetchLimit > 0) wanted = m_request.fetchLimit + std::max(0, m_request.fetchOffset);
    const CompiledPredicate where = compilePredicate(m_request.predicate, *m_entity, CompileOptions{wanted > 0 ? &m_context->db() : nullptr, wanted});
    if (where.error) {
        q.error = where.error;
        return q;
    }
    QStringList cols{QStringLiteral("t0.Z_ID"), QStringLiteral("t0.Z_PK")};
    QStringList order;
    for (const auto& sd : m_request.sortDescriptors) {
        const CompiledKeyPath kp = compileKeyPath(sd.keyPath, *m_entity);
        if (kp.error) {
            q.error = kp.error;
            return q;
        }
        cols << kp.sql;
        order << kp.sql + (sd.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    // The row number as last term makes the order total, so equal keys cannot come back in a
    // different order from one read to the next. compareKept() has to apply the same tie rule.
    order << (m_request.tieBreakAscending() ? QStringLiteral("t0.Z_PK ASC") : QStringLiteral("t0.Z_PK DESC"));
    q.sql = QStringLiteral("SELECT ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + where.from + QStringLiteral(" WHERE (") +
            where.sql + QLatin1Char(')');
    q.binds = where.binds;
    if (only) {
        // Three IDs give "(?,?,?)". The list must not be empty, which query() ensures. The IDs are
        // bound after the predicate's values because their placeholders come later in the text.
        q.sql += QStringLiteral(" AND t0.Z_ID IN (?") + QStringLiteral(",?").repeated(int(only->size()) - 1) + QLatin1Char(')');
        for (const QUuid& u : *only) q.binds << u;
    }
    q.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    // The request's own limit and offset are not applied to a check of single rows; onChanges()
    // sends such requests to refetchAndDiff() instead.
    if (only) return q;
    if (limit > 0) {
        q.sql += QStringLiteral(" LIMIT ?");
        q.binds << qint64(limit);
    } else if (limit < 0 && (m_request.fetchLimit > 0 || m_request.fetchOffset > 0)) {
        // SQLite accepts OFFSET only after a LIMIT, and a negative LIMIT means none. An offset of
        // 40 without a limit thus becomes LIMIT -1 OFFSET 40.
        q.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        q.binds << qint64(m_request.fetchLimit > 0 ? m_request.fetchLimit : -1) << qint64(std::max(0, m_request.fetchOffset));
    }
    return q;
}

// Static, and given all it needs, because it also runs on the reader's thread, where the
// controller's members must not be touched.
std::optional<Error> FetchedResultsController::readRows(Database& db, const Query& q, size_t keyCount, Rows& out,
                                                         const std::atomic<bool>* cancelled, bool passingThrough) {
    Statement* s = db.prepare(q.sql);
    if (!s) return db.lastError(QStringLiteral("results"));
    s->bindAll(q.binds);
    size_t n = 0;
    while (s->step()) {
        out.ids.push_back(s->uuid(0));
        if (out.withRowNumbers) out.pks.push_back(s->int64(1));
        for (size_t k = 0; k < keyCount; ++k) out.keys.append(*s, int(2 + k));
        ++n;
        // The flag is looked at once every 1024 rows. A cancelled read ends with a partial list
        // and no error, so the caller must check the flag again before using the rows.
        if (cancelled && (n & 1023) == 0 && *cancelled) break;
        // Pages read once leave the cache as the read goes on, instead of all at its end.
        if (passingThrough && (n & 8191) == 0) sqlite3_db_release_memory(db.handle());
    }
    const int rc = s->lastResult();
    s->reset();
    // SQLITE_DONE is the normal end; SQLITE_ROW is what remains after the break for a cancelled
    // read.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db.lastError(QStringLiteral("results"));
    // A long list is kept as long as it is shown: without the room its growth left.
    if (out.ids.capacity() > out.ids.size() + 1024) out.shrinkToFit();
    return std::nullopt;
}

std::optional<Error> FetchedResultsController::query(Rows& out, const QList<QUuid>* only, int limit) {
    // No candidates means no matches, as after a save that only deleted objects.
    if (only && only->isEmpty()) return std::nullopt;
    const Query q = buildQuery(only, limit);
    if (q.error) return q.error;
    return readRows(m_context->db(), q, m_keyCount, out, nullptr, false);
}

void FetchedResultsController::fetchRest() {
    PersistentContainer* container = m_context->container();
    // Built here, on the controller's thread, since it uses the request and the context's model.
    // The reader then gets finished SQL and values.
    Query q = buildQuery(nullptr, -1);
    if (q.error) {
        log().error("Reading the rest of the results failed: %{public}s", q.error->message);
        return;
    }
    cancelRest();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_restCancelled = cancelled;
    const quint64 generation = m_generation;
    const size_t keyCount = m_keyCount;
    // The controller can be destroyed while the read runs. The pointer is tested only in the
    // posted call, on the thread the controller lives on, so it cannot vanish between test and
    // use.
    QPointer<FetchedResultsController> self(this);
    QObject* home = m_context; // lives on this controller's thread
    container->performRead([q = std::move(q), keyCount, cancelled, generation, self = std::move(self), home](Database* db) mutable {
        if (*cancelled) return;
        Rows rows;
        std::optional<Error> error;
        if (db) {
            // The pages of a whole list are read once: the reader's cache does not keep them.
            error = readRows(*db, q, keyCount, rows, cancelled.get(), true);
            sqlite3_db_release_memory(db->handle());
        } else {
            error = Error(ErrorCode::CannotOpen, QStringLiteral("no reader connection"));
        }
        if (*cancelled) return;
        // Posted to the context, not to the controller, because the reader's thread cannot know
        // whether the controller still exists.
        QMetaObject::invokeMethod(home, [self = std::move(self), generation, rows = std::move(rows), error = std::move(error)]() mutable {
            if (self) self->restArrived(generation, std::move(rows), std::move(error));
        }, Qt::QueuedConnection);
    });
}

// Takes the whole list, not just the rows behind the first part. It uses the rows, starts another
// read if a save has outdated them, or reads on this thread after an error or the third outdated
// read.
void FetchedResultsController::restArrived(quint64 generation, Rows rows, std::optional<Error> error) {
    if (generation != m_generation || m_complete) return;
    m_restCancelled.reset();
    Rows now;
    // The counter rises only for outdated reads, as an error ends the test first. The first and
    // second outdated reads lead to another try; the third is replaced by a query here, which no
    // save merged on this thread can overtake.
    if (error || (m_restStale && ++m_restAttempts >= 3)) {
        // Read on this thread instead (the reader failed, or changes keep outdating its reads).
        if (error) log().error("Reading the rest of the results failed: %{public}s", error->message);
        if (auto err = query(now, nullptr, -1)) {
            log().error("Reading the results failed: %{public}s", err->message);
            return;
        }
    } else if (m_restStale) {
        // A save reached this context after the read began: read again.
        m_restStale = false;
        fetchRest();
        return;
    } else {
        now = std::move(rows);
    }
    // Usually the first results are the head of the whole list: one insertion at the end.
    const std::vector<QUuid>& shown = *m_ids;
    // With 50 rows shown and 200 read, matching IDs in the first 50 places give insertions 50 to
    // 199 and spare the general comparison with its hashes.
    bool head = now.ids.size() >= shown.size();
    for (size_t i = 0; head && i < shown.size(); ++i) head = now.ids[i] == shown[i];
    Diff diff;
    if (head) {
        diff.inserted.reserve(qsizetype(now.ids.size() - shown.size()));
        for (size_t j = shown.size(); j < now.ids.size(); ++j) diff.inserted << int(j);
    } else {
        // No touched IDs are passed, so no updates are reported: saves that came meanwhile were
        // already announced against the first results.
        diff = diffOf(shown, now, {});
    }
    // Set before announcing, so slots see a complete list, and later saves can be merged
    // incrementally. fetchCompleted() follows even when the difference is empty and announce()
    // emits nothing.
    m_complete = true;
    m_restStale = false;
    const auto oldIds = adopt(std::move(now));
    announce(diff, *oldIds);
    emit fetchCompleted();
    // The copies a long list passed through on its way in are freed by now.
    if (m_ids->size() > kLongList) platform::releaseFreedMemorySoon();
}

// Negative when the kept row sorts before row j, with each key's direction applied. Key k of row i
// is at i * m_keyCount + k: with two keys, row 3 has entries 6 and 7. `b` must have been read with
// row numbers.
int FetchedResultsController::compareKept(size_t index, const Rows& b, size_t j, bool& unknown) const {
    for (size_t k = 0; k < m_keyCount; ++k) {
        const int c = SortKeys::compare(m_keys, index * m_keyCount + k, b.keys, j * m_keyCount + k);
        if (c != 0) return m_ascending[qsizetype(k)] ? c : -c;
    }
    // Reached only when all keys are equal. The list keeps no row numbers, so a tie costs one
    // query by ID.
    const std::optional<qint64> pk = rowNumberOf((*m_ids)[index]);
    if (!pk) {
        unknown = true;
        return 0;
    }
    const int c = *pk < b.pks[j] ? -1 : (*pk > b.pks[j] ? 1 : 0);
    return m_tieAscending ? c : -c;
}

std::optional<qint64> FetchedResultsController::rowNumberOf(const QUuid& id) const {
    Statement* s = m_context->db().prepare(QStringLiteral("SELECT Z_PK FROM ") + quoteIdentifier(m_entity->tableName()) +
                                           QStringLiteral(" WHERE Z_ID = ?"));
    if (!s) return std::nullopt;
    s->bind(1, id);
    std::optional<qint64> pk;
    if (s->step()) pk = s->int64(0);
    // The statement is shared through the cache, so it is reset here and not left standing on a
    // row.
    s->reset();
    return pk;
}

ObjectID FetchedResultsController::objectIDAt(int index) const {
    if (index < 0 || size_t(index) >= m_ids->size()) return {};
    return ObjectID(m_entity, (*m_ids)[size_t(index)]);
}

ManagedObject* FetchedResultsController::objectAt(int index) const {
    const ObjectID id = objectIDAt(index);
    return id.isValid() ? m_context->objectWithID(id) : nullptr;
}

int FetchedResultsController::indexOf(const ObjectID& id) const {
    if (id.entity() != m_entity) return -1;
    auto it = std::find(m_ids->begin(), m_ids->end(), id.uuid());
    return it == m_ids->end() ? -1 : int(it - m_ids->begin());
}

QList<ObjectID> FetchedResultsController::fetchedObjectIDs() const { return fetchedIDList().toList(); }

// The caller must hold the returned list while it announces: it keeps the old IDs alive, including
// references taken into the old list before the swap. Row numbers are dropped here.
std::shared_ptr<const std::vector<QUuid>> FetchedResultsController::adopt(Rows&& rows) {
    auto old = std::move(m_ids);
    m_ids = std::make_shared<const std::vector<QUuid>>(std::move(rows.ids));
    m_keys = std::move(rows.keys);
    return old;
}

size_t FetchedResultsController::memoryFootprint() const {
    return m_ids->capacity() * sizeof(QUuid) + m_keys.bytes();
}

// Chooses between merging and reading again. Deleted objects are not counted as candidates because
// they need no query. Exactly 500 candidates are still merged; 501 cause a new read.
void FetchedResultsController::onChanges(const ChangeSet& changes) {
    if (!m_fetched || !changes.touches(m_entity)) return;
    int candidates = 0;
    for (const auto& id : changes.inserted) candidates += id.entity() == m_entity;
    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it) candidates += it.key().entity() == m_entity;
    // Tells restArrived() that the read under way may not include this save.
    if (!m_complete) m_restStale = true;
    // A part of a list cannot be merged into: when a row leaves it, the row that moves up from
    // behind is not known here.
    if (!m_complete || m_request.fetchLimit > 0 || m_request.fetchOffset > 0 || candidates > kIncrementalLimit) refetchAndDiff(changes);
    else applyIncrementally(changes);
}

void FetchedResultsController::announce(const Diff& diff, const std::vector<QUuid>& oldIds) {
    if (diff.isEmpty()) return;
    emit willChangeContent();
    // Deleted rows are looked up in the old list, since m_ids already holds the new one. The other
    // kinds use new indexes.
    for (int i : diff.deleted) emit didChangeObject(ObjectID(m_entity, oldIds[size_t(i)]), ChangeType::Delete, i, -1);
    for (int j : diff.inserted) emit didChangeObject(objectIDAt(j), ChangeType::Insert, -1, j);
    for (const auto& [from, to] : diff.moved) emit didChangeObject(objectIDAt(to), ChangeType::Move, from, to);
    for (const auto& [from, to] : diff.updated) emit didChangeObject(objectIDAt(to), ChangeType::Update, from, to);
    emit didChangeContent(diff);
}

// Takes the changed rows out of the list, asks the store which of them match now, and puts those
// back at their sorted places. The other rows are neither read nor moved, apart from row number
// lookups on ties.
void FetchedResultsController::applyIncrementally(const ChangeSet& changes) {
    QSet<QUuid> changed, touched;
    QList<QUuid> candidates;
    for (const auto& id : changes.deleted)
        if (id.entity() == m_entity) changed.insert(id.uuid());
    for (const auto& id : changes.inserted)
        if (id.entity() == m_entity) changed.insert(id.uuid()), candidates << id.uuid(), touched.insert(id.uuid());
    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it)
        if (it.key().entity() == m_entity) changed.insert(it.key().uuid()), candidates << it.key().uuid(), touched.insert(it.key().uuid());

    Rows matched;
    // Must be set before the query: compareKept() needs these numbers when keys are equal.
    matched.withRowNumbers = true;
    if (auto err = query(matched, &candidates)) {
        log().error("Updating results failed: %{public}s", err->message);
        return;
    }
    // The rows that did not change keep their order (the rest); the changed ones leave and
    // come back.
    const std::vector<QUuid>& ids = *m_ids;
    const size_t n = ids.size();
    QHash<QUuid, int> oldIndex, oldGap;
    std::vector<size_t> left; // old indexes of the changed rows, ascending
    for (size_t i = 0; i < n; ++i) {
        if (!changed.isEmpty() && changed.contains(ids[i])) {
            oldIndex.insert(ids[i], int(i));
            // A gap is the number of unchanged rows before a row. In A B C D E with B and D
            // changed, B has index 1 and gap 1, D index 3 and gap 2.
            oldGap.insert(ids[i], int(i) - int(left.size()));
            left.push_back(i);
        }
    }
    const size_t restCount = n - left.size();
    // Turns a position among the unchanged rows into an old index by stepping over each changed
    // row at or before it. In the same example the rest is A C E, and position 2 steps over 1 and
    // 3 to give 4, which is E.
    auto oldIndexOfRest = [&left](size_t r) {
        size_t i = r;
        for (size_t l : left) {
            if (l > i) break;
            ++i;
        }
        return i;
    };
    // Where each matching changed row goes among the rest (the matches come sorted).
    std::vector<int> gaps(matched.ids.size());
    bool unknown = false;
    // A binary search for the first unchanged row that does not sort before the match. It relies
    // on the unchanged rows still being in the order of the stored keys.
    for (size_t j = 0; j < matched.ids.size() && !unknown; ++j) {
        size_t lo = 0, hi = restCount;
        while (lo < hi && !unknown) {
            const size_t mid = (lo + hi) / 2;
            if (compareKept(oldIndexOfRest(mid), matched, j, unknown) < 0) lo = mid + 1;
            else hi = mid;
        }
        gaps[j] = int(lo);
    }
    if (unknown) {
        // A kept row is gone from the store (a change not announced yet): read the list.
        refetchAndDiff(changes);
        return;
    }
    Rows next;
    next.reserve(restCount + matched.ids.size(), m_keyCount);
    size_t i = 0, nextLeft = 0, restDone = 0;
    for (size_t j = 0; j <= matched.ids.size(); ++j) {
        // Unchanged rows are copied up to the match's gap, then the match itself. The extra round
        // after the last match copies the remainder. This works in one pass because sorted matches
        // have gaps that never decrease.
        const size_t until = j < matched.ids.size() ? size_t(gaps[j]) : restCount;
        for (; restDone < until; ++i) {
            if (nextLeft < left.size() && left[nextLeft] == i) {
                ++nextLeft;
                continue;
            }
            next.ids.push_back(ids[i]);
            for (size_t k = 0; k < m_keyCount; ++k) next.keys.appendFrom(m_keys, i * m_keyCount + k);
            ++restDone;
        }
        if (j < matched.ids.size()) {
            next.ids.push_back(matched.ids[j]);
            for (size_t k = 0; k < m_keyCount; ++k) next.keys.appendFrom(matched.keys, j * m_keyCount + k);
        }
    }

    Diff diff;
    // Changed rows that were listed but no longer match count as deleted, whether the object is
    // gone or just fails the predicate now.
    QSet<QUuid> staying(matched.ids.begin(), matched.ids.end());
    for (auto it = oldIndex.cbegin(); it != oldIndex.cend(); ++it)
        if (!staying.contains(it.key())) diff.deleted << it.value();
    // The hash yields its entries in no useful order.
    std::sort(diff.deleted.begin(), diff.deleted.end());
    // Rank of each staying object within its gap, before and after.
    QHash<int, int> oldRankCounter;
    // Several changed rows can share a gap, so the gap alone does not show whether they swapped
    // places. The rank counts only objects that stay listed; deletions and insertions beside them
    // do not make them look moved.
    QHash<QUuid, int> oldRank;
    {
        std::vector<std::pair<int, QUuid>> byOld;
        for (auto it = oldIndex.cbegin(); it != oldIndex.cend(); ++it)
            if (staying.contains(it.key())) byOld.emplace_back(it.value(), it.key());
        std::sort(byOld.begin(), byOld.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [idx, id] : byOld) oldRank.insert(id, oldRankCounter[oldGap.value(id)]++);
    }
    QHash<int, int> newRankCounter;
    for (size_t j = 0; j < matched.ids.size(); ++j) {
        const QUuid& id = matched.ids[j];
        // The unchanged rows before it plus the j matches already placed. If B in the example now
        // sorts after E, D gets 2 + 0 = 2 and B gets 3 + 1 = 4, for the list A C D E B.
        const int newIdx = gaps[j] + int(j);
        auto old = oldIndex.constFind(id);
        // Also covers an updated object that did not match before and does now.
        if (old == oldIndex.constEnd()) {
            diff.inserted << newIdx;
            continue;
        }
        const int rank = newRankCounter[gaps[j]]++;
        // In the example D keeps gap 2 and rank 0, so it is an update from 3 to 2 although its
        // index changed. B went from gap 1 to gap 3 and is a move.
        if (oldGap.value(id) != gaps[j] || oldRank.value(id) != rank) diff.moved << qMakePair(*old, newIdx);
        else if (touched.contains(id)) diff.updated << qMakePair(*old, newIdx);
    }
    const auto oldIds = adopt(std::move(next));
    announce(diff, *oldIds);
}

void FetchedResultsController::refetchAndDiff(const ChangeSet& changes) {
    Rows now;
    // While only the first part is in, just that many rows are read again. With 50 shown, a new
    // object at the top is announced as an insertion at 0 and a deletion at 49, for the row pushed
    // out.
    if (auto err = query(now, nullptr, effectiveLimit())) {
        log().error("Updating results failed: %{public}s", err->message);
        return;
    }
    QSet<QUuid> touched;
    for (const auto& id : changes.inserted) touched.insert(id.uuid());
    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it) touched.insert(it.key().uuid());
    const Diff diff = diffOf(*m_ids, now, touched);
    const auto oldIds = adopt(std::move(now));
    announce(diff, *oldIds);
}

// Compares two lists by ID alone. Each ID must occur once per list, since the hashes keep one
// position for each.
FetchedResultsController::Diff FetchedResultsController::diffOf(const std::vector<QUuid>& oldIds, const Rows& now,
                                                                const QSet<QUuid>& touched) const {
    QHash<QUuid, int> oldPos, newPos;
    oldPos.reserve(qsizetype(oldIds.size()));
    newPos.reserve(qsizetype(now.ids.size()));
    for (size_t i = 0; i < oldIds.size(); ++i) oldPos.insert(oldIds[i], int(i));
    for (size_t j = 0; j < now.ids.size(); ++j) newPos.insert(now.ids[j], int(j));
    Diff diff;
    for (size_t i = 0; i < oldIds.size(); ++i)
        if (!newPos.contains(oldIds[i])) diff.deleted << int(i);
    std::vector<std::pair<int, int>> common; // old, new in new order
    for (size_t j = 0; j < now.ids.size(); ++j) {
        auto it = oldPos.constFind(now.ids[j]);
        if (it == oldPos.constEnd()) diff.inserted << int(j);
        else common.emplace_back(*it, int(j));
    }
    // The longest run that kept its order stays; the others moved.
    std::vector<int> tails, tailIdx, prev(common.size(), -1);
    // Finds the longest increasing run of old positions. tails[p] is the smallest position that
    // can end a run of p + 1 rows, and tailIdx[p] says which row that is. Old positions 2, 0, 1
    // leave tails as 0, 1, so only the row from position 2 is reported as moved.
    for (size_t c = 0; c < common.size(); ++c) {
        const int v = common[c].first;
        auto pos = std::lower_bound(tails.begin(), tails.end(), v);
        const size_t p = size_t(pos - tails.begin());
        if (pos == tails.end()) tails.push_back(v), tailIdx.push_back(int(c));
        else *pos = v, tailIdx[p] = int(c);
        // Links each row to the one before it in its run, because later rows may overwrite
        // tailIdx.
        prev[c] = p > 0 ? tailIdx[p - 1] : -1;
    }
    std::vector<bool> inRun(common.size(), false);
    // Follows the links back from the end of the longest run; -1 marks its start, or that the
    // lists share no rows.
    for (int c = tailIdx.empty() ? -1 : tailIdx.back(); c >= 0; c = prev[size_t(c)]) inRun[size_t(c)] = true;
    for (size_t c = 0; c < common.size(); ++c) {
        // A moved row is reported only as a move, even if the save also changed it.
        if (!inRun[c]) diff.moved << qMakePair(common[c].first, common[c].second);
        else if (touched.contains(now.ids[size_t(common[c].second)])) diff.updated << qMakePair(common[c].first, common[c].second);
    }
    return diff;
}

} // namespace store
