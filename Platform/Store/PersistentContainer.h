#pragma once
// The store: one SQLite file (WAL, foreign keys on), its schema from the model, a view context
// on the main thread, a background context on the one serial writer queue, background tasks
// on that same queue, and the remote-change notification after every commit.

#include "Platform/Core/Publish.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Model.h"
#include "Platform/Store/Types.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct sqlite3;

namespace store {

class Database;

// A serial queue: the main thread, or a worker thread of its own.
class Queue {
public:
    explicit Queue(const QString& name); // starts a worker thread
    ~Queue();
    static Queue& main();

    void async(std::function<void()> block);
    // Runs the block and waits; runs it directly when called on this queue (re-entrant).
    void sync(const std::function<void()>& block);
    bool isCurrent() const;
    QObject* anchor() const { return m_anchor; }

private:
    Queue(); // the main queue
    class Thread;
    Thread* m_thread = nullptr;
    QObject* m_anchor = nullptr;
};

struct RemoteChange {
    HistoryToken token;
};

class PersistentContainer : public QObject {
    Q_OBJECT
public:
    struct OpenResult {
        std::shared_ptr<PersistentContainer> container; // null when the store cannot be used
        std::optional<Error> error; // Damaged comes with a working, empty container
    };
    // Opens (creating it when missing) the store file at `path`; call on the main thread.
    // A file that is not a database, cannot be read while its schema is brought up to date, or
    // fails "PRAGMA quick_check" is moved aside to "<path>.damaged-<yyyyMMdd-HHmmss>" (with its
    // -wal and -shm) and an empty store is made. The quick check reads the whole file, so it
    // runs only after a run that did not end cleanly (its marker "<path>.running" is still
    // there) or when opening failed without it. A file written by a newer schema version is
    // refused and left as it is. The search index catches up with the rows in the background
    // from the start, unless `indexing` holds it back until setSearchIndexingEnabled(true).
    enum class Indexing { Background, HeldBack };
    static OpenResult open(std::shared_ptr<Model> model, const QString& path, Indexing indexing = Indexing::Background);
    static QString runningMarkerPath(const QString& path);
    // The run ends cleanly: waits for the writer queue and removes the run marker. Called on
    // the application's aboutToQuit and when the container goes away.
    void endCleanly();
    ~PersistentContainer() override;

    const Model& model() const { return *m_model; }
    QString path() const { return m_path; }
    QUuid storeUUID() const { return m_storeUUID; }

    ManagedObjectContext* viewContext() const { return m_viewContext.get(); }
    ManagedObjectContext* backgroundContext() const { return m_backgroundContext.get(); }
    Queue& writerQueue() const { return *m_writer; }
    // Runs `task` on the writer queue with a fresh context (after the tasks queued before it).
    // The task saves its own changes.
    void performBackgroundTask(std::function<void(ManagedObjectContext&)> task);
    // Waits until every block queued on the writer queue so far has run.
    void waitForBackgroundWork();
    // Waits until every row is in the search index (new rows are indexed on the writer queue
    // shortly after their save; searches scan the rows not indexed yet, so results are complete
    // at any time).
    void waitForSearchIndex();
    // Holds back the background indexing (for bulk imports and tests); waitForSearchIndex()
    // still indexes everything.
    void setSearchIndexingEnabled(bool on);

    // Posted on the committing thread after every commit of any context of this store.
    platform::Publisher<RemoteChange> remoteChangePublisher() const { return m_remoteChange.publisher(); }

    // Runs `block` on the store's reader queue, with a read-only connection of that queue's own
    // (null when it cannot be opened): long reads there never hold up the main thread or the
    // writer. Each statement sees the store as of its start.
    void performRead(std::function<void(Database*)> block);

    // The connection of a queue (main or writer). For the store's own use and migrations.
    Database& database(const Queue* queue) const;

    // Schema information.
    static QString damagedFileName(const QString& path, const QDateTime& when);

private:
    friend class ManagedObjectContext;
    PersistentContainer(std::shared_ptr<Model> model, QString path);
    static OpenResult openOnce(std::shared_ptr<Model> model, const QString& path, bool check, Indexing indexing);
    void registerContext(ManagedObjectContext* c);
    void unregisterContext(ManagedObjectContext* c);
    void didCommit(const ChangeSet& changes, ManagedObjectContext* source);
    void scheduleIndexing();
    void scheduleCheckpoint();
    static int walHook(void* container, ::sqlite3* db, const char* name, int frames);
    bool indexSomeRows(int maxRows = 0); // true when rows remain; 0: the background step

    std::shared_ptr<Model> m_model;
    QString m_path;
    QUuid m_storeUUID;
    std::unique_ptr<Queue> m_writer;
    std::unique_ptr<Database> m_mainDb;
    std::unique_ptr<Database> m_writerDb;
    std::mutex m_readerMutex;
    std::unique_ptr<Queue> m_reader;     // made on first use
    std::unique_ptr<Database> m_readerDb; // reader queue only
    bool m_readerOpenFailed = false;
    bool m_closing = false; // under m_readerMutex
    std::atomic<bool> m_checkpointScheduled{false};
    // The log's length (frames) when the last checkpoint was asked for.
    std::atomic<int> m_framesAtCheckpoint{0};
    std::unique_ptr<ManagedObjectContext> m_viewContext;
    std::unique_ptr<ManagedObjectContext> m_backgroundContext;
    bool m_ownsMarker = false;
    int m_indexStep = 200; // rows a background indexing step; writer queue only
    std::atomic<bool> m_indexScheduled{false};
    std::atomic<bool> m_indexingEnabled{true};
    std::mutex m_contextsMutex;
    std::vector<ManagedObjectContext*> m_contexts;
    platform::PassthroughSubject<RemoteChange> m_remoteChange;
};

// Schema helpers (also used by the tests and benchmarks).
namespace schema {
// Reads user_version; creates or migrates the tables of `model`; returns an error to abort.
std::optional<Error> createOrMigrate(Database& db, const Model& model);
int fileVersion(Database& db);
// Adds up to maxRows rows not yet in the entity's search index; returns how many it added
// (search::indexPending).
Result<int> indexPending(Database& db, const Entity& e, int maxRows, bool wholeChunks = false);
} // namespace schema

} // namespace store
