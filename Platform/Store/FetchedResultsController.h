#pragma once
// The ordered object IDs of a fetch request, kept current after every save (of its context, or
// merged from another context) that touches the request's entity. It holds IDs and sort keys
// only; objects load on demand from its context.
//
// After each change it announces, between willChangeContent() and didChangeContent(diff), one
// didChangeObject() per changed object. Indexes follow the batch-update convention: Delete and
// the source of a Move are indexes in the list before the change, Insert and the destination
// of a Move indexes in the list after it; Update carries both. Changes the save made to an object
// that stays where it was arrive as Update, so its cell can redraw.

#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/SortKeys.h"

#include <QObject>
#include <QPair>

#include <atomic>
#include <memory>
#include <vector>

namespace store {

class Database;
class Statement;

// The IDs of one state of a fetched-results list, in order. Copies share the list, which is
// never changed once made: a view keeps the state it shows while the controller moves on,
// without a copy of its own.
class ObjectIDList {
public:
    ObjectIDList() = default;
    ObjectIDList(const Entity* entity, std::shared_ptr<const std::vector<QUuid>> uuids)
        : m_entity(entity), m_uuids(std::move(uuids)) {}

    int size() const { return m_uuids ? int(m_uuids->size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    const Entity* entity() const { return m_entity; }
    // Invalid outside the list.
    ObjectID at(int index) const;
    const std::vector<QUuid>& uuids() const;
    // -1 when the ID is not in the list.
    int indexOf(const ObjectID& id) const;
    QList<ObjectID> toList() const;
    // The same IDs in the same order.
    bool operator==(const ObjectIDList& o) const;
    bool operator!=(const ObjectIDList& o) const { return !(*this == o); }

private:
    const Entity* m_entity = nullptr;
    std::shared_ptr<const std::vector<QUuid>> m_uuids;
};

class FetchedResultsController : public QObject {
    Q_OBJECT
public:
    enum class ChangeType { Insert, Delete, Move, Update };
    Q_ENUM(ChangeType)

    struct Diff {
        QList<int> deleted;               // old indexes
        QList<int> inserted;              // new indexes
        QList<QPair<int, int>> moved;     // old index, new index
        QList<QPair<int, int>> updated;   // old index, new index
        bool isEmpty() const { return deleted.isEmpty() && inserted.isEmpty() && moved.isEmpty() && updated.isEmpty(); }
    };

    FetchedResultsController(FetchRequest request, ManagedObjectContext* context, QObject* parent = nullptr);

    ~FetchedResultsController() override;

    // Runs the request; call it first and after changing the request. With an initial fetch
    // limit (and a request without limit and offset of its own) it reads only that many first
    // results and returns; the rest are read on the store's reader queue and arrive later, on
    // this thread, as one insertion announced like any other change, followed by
    // fetchCompleted(). Until then changes are applied to the first results.
    std::optional<Error> performFetch();
    void setInitialFetchLimit(int rows) { m_initialLimit = rows; }
    int initialFetchLimit() const { return m_initialLimit; }
    // Held: performFetch() reads the first results only and the rest waits for startRest(), so
    // a view can paint its first screen before the reader competes with it for the processor.
    void setRestHeld(bool held) { m_restHeld = held; }
    // Starts reading the rest of the results when it waits; nothing otherwise.
    void startRest();
    bool isRestWaiting() const { return m_restWaiting; }
    // Whether every result is in.
    bool isComplete() const { return m_complete; }
    const FetchRequest& fetchRequest() const { return m_request; }
    void setFetchRequest(FetchRequest r) { m_request = std::move(r); }
    ManagedObjectContext* managedObjectContext() const { return m_context; }

    int count() const { return int(m_ids->size()); }
    ObjectID objectIDAt(int index) const;
    ManagedObject* objectAt(int index) const;
    template <typename T> T* objectAt(int index) const { return dynamic_cast<T*>(objectAt(index)); }
    int indexOf(const ObjectID& id) const;
    QList<ObjectID> fetchedObjectIDs() const;
    // The same IDs, sharing the controller's list (no copy).
    ObjectIDList fetchedIDList() const { return ObjectIDList(m_entity, m_ids); }
    // Bytes held for the list (IDs, row numbers, sort keys).
    size_t memoryFootprint() const;

signals:
    void willChangeContent();
    void didChangeObject(const store::ObjectID& id, store::FetchedResultsController::ChangeType type, int oldIndex, int newIndex);
    void didChangeContent(const store::FetchedResultsController::Diff& diff);
    // The results read behind the first ones are in (after their didChangeContent).
    void fetchCompleted();

private:
    // Rows as read. Row numbers (which order rows of equal keys) are read only when asked:
    // the list keeps none, and looks one up when it meets such a tie.
    struct Rows {
        bool withRowNumbers = false;
        std::vector<QUuid> ids;
        std::vector<qint64> pks;
        SortKeys keys;
        void reserve(size_t rows, size_t keyCount);
        void shrinkToFit();
    };
    struct Query {
        QString sql;
        QVariantList binds;
        std::optional<Error> error;
    };
    void onChanges(const ChangeSet& changes);
    // limit -1: the request's own limit and offset.
    Query buildQuery(const QList<QUuid>* only, int limit) const;
    std::optional<Error> query(Rows& out, const QList<QUuid>* only, int limit = -1);
    // passingThrough: the connection's cache keeps none of the pages read (a whole list read once).
    static std::optional<Error> readRows(Database& db, const Query& q, size_t keyCount, Rows& out, const std::atomic<bool>* cancelled,
                                         bool passingThrough);
    int effectiveLimit() const { return m_complete ? -1 : m_initialLimit; }
    void fetchRest();
    void restArrived(quint64 generation, Rows rows, std::optional<Error> error);
    void cancelRest();
    Diff diffOf(const std::vector<QUuid>& oldIds, const Rows& now, const QSet<QUuid>& touched) const;
    // The kept row at `index` against row j of `b` (which has its row numbers), in the list's
    // order; `unknown` is set when the kept row's number cannot be found.
    int compareKept(size_t index, const Rows& b, size_t j, bool& unknown) const;
    std::optional<qint64> rowNumberOf(const QUuid& id) const;
    void refetchAndDiff(const ChangeSet& changes);
    void applyIncrementally(const ChangeSet& changes);
    void announce(const Diff& diff, const std::vector<QUuid>& oldIds);
    // Keeps `rows` as the list; returns the list it replaces (for the announcement).
    std::shared_ptr<const std::vector<QUuid>> adopt(Rows&& rows);

    FetchRequest m_request;
    ManagedObjectContext* m_context;
    const Entity* m_entity = nullptr;
    size_t m_keyCount = 0;
    QList<bool> m_ascending;
    bool m_tieAscending = true;
    std::shared_ptr<const std::vector<QUuid>> m_ids = std::make_shared<const std::vector<QUuid>>();
    SortKeys m_keys;
    bool m_fetched = false;
    int m_initialLimit = 0;
    bool m_complete = true;
    bool m_restHeld = false;
    bool m_restWaiting = false;
    bool m_restStale = false;
    int m_restAttempts = 0;
    quint64 m_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_restCancelled;
};

} // namespace store

Q_DECLARE_METATYPE(store::FetchedResultsController::Diff)
