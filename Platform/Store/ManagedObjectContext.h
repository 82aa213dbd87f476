#pragma once
// A context: a scratch pad of objects bound to one queue (thread). It keeps an identity map, the
// pending inserts, updates and deletes, and writes them in one transaction on save(). Use a
// context only on its own queue: inside perform()/performAndWait(), or on the main thread for
// the view context.

#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/Types.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace store {

class PersistentContainer;
struct CompiledPredicate;
class Database;
class Queue;

struct ObjectIDHash {
    size_t operator()(const ObjectID& id) const { return qHash(id); }
};

class ManagedObjectContext : public QObject {
    Q_OBJECT
public:
    // A context on `queue` of `container`. Contexts that merge changes pick up the saves of the
    // store's other contexts on their own queue.
    ManagedObjectContext(PersistentContainer* container, Queue* queue, QString name, bool mergesChanges);
    ~ManagedObjectContext() override;

    PersistentContainer* container() const { return m_container; }
    const Model& model() const;
    QString name() const { return m_name; }
    // Written into the history transaction of each save ("app", "sync", ...).
    void setTransactionAuthor(const QString& a) { m_author = a; }
    QString transactionAuthor() const { return m_author; }
    bool automaticallyMergesChanges() const { return m_merges; }
    void setAutomaticallyMergesChanges(bool on) { m_merges = on; }

    // Runs `block` on the context's queue: perform() returns at once, performAndWait() when the
    // block has run (directly when already on that queue).
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()>& block);
    bool isOnQueue() const;

    // Objects.
    ManagedObject* insertNewObject(const QString& entityName);
    template <typename T> T* insert() { return static_cast<T*>(insertNewObject(T::entityName())); }
    // The registered object, or a fault for it that loads on first access (not checked).
    ManagedObject* objectWithID(const ObjectID& id);
    // The object when it exists in this context or the store; null otherwise.
    ManagedObject* existingObject(const ObjectID& id);
    template <typename T> T* existingObject(const ObjectID& id) { return dynamic_cast<T*>(existingObject(id)); }
    ManagedObject* registeredObject(const ObjectID& id) const;
    // Marks an object deleted and applies the delete rules of its relationships (cascade:
    // the related objects are deleted too; nullify: their inverse is cleared).
    void deleteObject(ManagedObject* object);

    // Fetching. Results include this context's unsaved changes.
    Result<QList<ManagedObject*>> fetch(const FetchRequest& request);
    template <typename T> QList<T*> fetch(const FetchRequest& request) {
        QList<T*> out;
        auto r = fetch(request);
        if (r.ok())
            for (ManagedObject* o : r.value())
                if (auto* t = dynamic_cast<T*>(o)) out << t;
        return out;
    }
    Result<QList<ObjectID>> fetchObjectIDs(const FetchRequest& request);
    Result<int> count(const FetchRequest& request);
    // Deletes every object the request matches in one save of its own (delete rules and
    // history as for any delete); other pending changes of this context stay pending.
    Result<int> batchDelete(const FetchRequest& request);
    Result<int> deleteAllObjects(const QString& entityName) { return batchDelete(FetchRequest(entityName)); }

    // Changes.
    bool hasChanges() const;
    std::optional<Error> save();
    void rollback();
    // Forgets every object (pointers to them become invalid).
    void reset();
    // Reloads an object from the store; with mergeChanges its unsaved changes are kept.
    void refresh(ManagedObject* object, bool mergeChanges);
    // Lets go of the values of an object without unsaved changes; they load again on the next
    // read (the object and pointers to it stay valid). For views that page through many rows.
    void turnIntoFault(ManagedObject* object);
    // Gives back the memory of the pages its connection holds and no longer needs (after a
    // large value went through it, say), and the memory the program freed with them.
    void releaseCachedMemory();
    // Sets how much its connection (shared by the contexts of its thread) keeps of the store's
    // pages in memory, as SQLite counts it (negative: KiB, positive: pages), and returns the
    // size it had. With a small cache a save of a large value writes the value's pages out as
    // they fill up instead of holding all of them until the commit.
    int setPageCacheSize(int size);
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;
    int registeredObjectCount() const { return int(m_objects.size()); }

    // Persistent history of the store.
    Result<QList<HistoryTransaction>> fetchHistory(const std::optional<HistoryToken>& after);
    Result<int> deleteHistory(const HistoryToken& before);
    Result<HistoryToken> currentHistoryToken();

    // Applies another context's save: changed objects are refreshed (unsaved changes here win,
    // property by property), deleted ones leave the context. Called by the store.
    void mergeChanges(const ChangeSet& changes);

signals:
    // After every save of this context and every merge of another context's save, on this
    // context's thread.
    void changesCommitted(const store::ChangeSet& changes);
    void didSave(const store::ChangeSet& changes);

private:
    friend class ManagedObject;
    friend class FetchedResultsController;
    Database& db() const;
    ManagedObject* registerObject(const ObjectID& id);
    void loadRow(ManagedObject* o);
    void loadDeferred(ManagedObject* o, size_t attribute);
    void populate(ManagedObject* o, class Statement& s, int firstColumn);
    void markUpdated(ManagedObject* o);
    void forget(ManagedObject* o);
    bool entityHasPending(const Entity* e) const;
    void refreshFromRow(ManagedObject* o, bool keepChanges);
    Result<QList<ManagedObject*>> fetchWithPending(const FetchRequest& request, const Entity* e);
    Result<QList<ObjectID>> searchedObjectIDs(const FetchRequest& request, const Entity& e, const CompiledPredicate& where);
    QList<ObjectID> toManyIDs(const ManagedObject* o, const Relationship& r);

    PersistentContainer* m_container;
    Queue* m_queue;
    QString m_name;
    QString m_author;
    bool m_merges;
    std::unordered_map<ObjectID, std::unique_ptr<ManagedObject>, ObjectIDHash> m_objects;
    std::vector<std::unique_ptr<ManagedObject>> m_graveyard;
    std::vector<ManagedObject*> m_inserted; // in insertion order
    QSet<ManagedObject*> m_updated;
    std::vector<ManagedObject*> m_deleted;
};

using Context = ManagedObjectContext;

} // namespace store
