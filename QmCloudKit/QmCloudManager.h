#pragma once
// The sync engine: mirrors the object store into one custom zone of the user's private cloud
// database and back. A subclass says what is synced (the entities, the zone, the context the
// engine writes through); this class makes sure the zone and the database subscription exist
// before any data moves, pulls remote changes page by page, keeps its bookkeeping (change
// tokens, the zone flag, the last sync date) in the standard settings, and reports its state
// as a SyncStatus.
//
//   class MyManager : public QmCloudManager { ... the four abstract members ... };
//   manager.setCoreDataIsReady(true);              // each write runs setupEnvironment()
//   manager.setDelegate(this);                     // told once the zone and subscription exist
//   manager.setEnableCustomZoneSync(true);
//   manager.fetchChanges([](const ck::OptionalError& e) { ... });   // on the main thread
//
// Every cloud operation runs on the engine's one-at-a-time cloud queue; the readiness sequence
// runs on its own work queue; completions, retries and the status signal come on the main
// thread. Store work happens on managedObjectContext()'s queue.

#include "QmCloudKit/RecordMapping.h"
#include "QmCloudKit/SyncStatus.h"

#include "Platform/Cloud/CloudKit.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Store/ManagedObjectContext.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Consecutive slices of at most n elements (n >= 1), in order; none for an empty list.
template <typename T> std::vector<std::vector<T>> chunked(const std::vector<T>& values, size_t n) {
    std::vector<std::vector<T>> out;
    if (n == 0) n = 1;
    for (size_t i = 0; i < values.size(); i += n)
        out.emplace_back(values.begin() + qsizetype(i), values.begin() + qsizetype(std::min(values.size(), i + n)));
    return out;
}

class QmCloudKitManagerDelegate {
public:
    virtual ~QmCloudKitManagerDelegate() = default;
    // The zone and the subscription exist: data may move (main thread).
    virtual void cloudManagerCustomZoneReady() = 0;
};

class QmCloudManager;

// Every manager's status notice in one place, for views that do not hold the manager (the item
// browser's indicator): emitted on the main thread with the manager whose status changed.
class QmCloudManagerNotices : public QObject {
    Q_OBJECT
public:
    static QmCloudManagerNotices& shared();
signals:
    void syncStatusDidChange(QmCloudManager* manager);
};

class QmCloudManager : public QObject {
    Q_OBJECT
public:
    // Which of the container's databases an operation goes to.
    enum class Database { privateDatabase, publicDatabase };
    using Completion = std::function<void(const ck::OptionalError&)>;

    inline static const QString createdCustomZoneDefaultsKey = QStringLiteral("kCreatedCustomZoneDefaultsKey");
    inline static const QString databaseChangeTokenDefaultsKey = QStringLiteral("kDatabaseChangeTokenDefaultsKey");
    inline static const QString zoneChangeTokenDefaultsKey = QStringLiteral("kZoneChangeTokenDefaultsKey");
    inline static const QString lastSyncDateDefaultsKey = QStringLiteral("kLastSyncDateDefaultsKey");
    // Record names merged into another device's record for the same thing: losing name -> the
    // name that stays, and the losing records still to be deleted from the server. Kept across
    // runs, since records that name a losing record may still come long after the merge.
    inline static const QString supersededRecordNamesDefaultsKey = QStringLiteral("kSupersededRecordNamesDefaultsKey");
    inline static const QString supersededRecordsToDeleteDefaultsKey = QStringLiteral("kSupersededRecordsToDeleteDefaultsKey");
    // Links of pulled records whose other end has not arrived yet, kept across runs so that the
    // link is made when it does: a list of records cut down to those references (and the
    // primary value), and a list of merges still to take links from the other copy
    // ({"entityName", "recordName", "record"}). A missing key: none waiting.
    inline static const QString pendingRelationsDefaultsKey = QStringLiteral("kPendingRelationsDefaultsKey");
    inline static const QString pendingLinkMergesDefaultsKey = QStringLiteral("kPendingLinkMergesDefaultsKey");
    // The author of the store transactions a pull writes, so that the deletion pass never sends
    // the server's own deletions back to it.
    inline static const QString pullTransactionAuthor = QStringLiteral("QmCloudKit.pull");
    // The name of the status notice (the signal of the same name).
    inline static const QString syncStatusDidChangeNotification = QStringLiteral("QmCloudManagerSyncStatusDidChanged");

    // `container`: default the program's; `bookkeeping`: default the standard settings.
    explicit QmCloudManager(std::shared_ptr<ck::Container> container = nullptr, defaults::UserDefaults* bookkeeping = nullptr,
                            QObject* parent = nullptr);
    ~QmCloudManager() override;

    QmCloudKitManagerDelegate* delegate() const;
    void setDelegate(QmCloudKitManagerDelegate* delegate);
    std::shared_ptr<ck::Database> privateDatabase() const;
    std::shared_ptr<ck::Database> publicDatabase() const;
    void setDatabases(std::shared_ptr<ck::Database> privateDB, std::shared_ptr<ck::Database> publicDB);
    std::shared_ptr<ck::Database> database(Database which) const;

    bool coreDataIsReady() const;
    void setCoreDataIsReady(bool ready);
    bool environmentIsReady() const;
    bool enableCustomZoneSync() const;
    void setEnableCustomZoneSync(bool on);
    bool createdCustomZone();
    bool subscribedToPrivateChanges() const;
    // "PrivateSubscriptionID-" and the zone's name.
    QString createdPrivateSubscriptionKey() const;

    SyncStatus syncStatus() const;
    // A change (by SyncStatus equality) emits the status signal on the main thread; a change to
    // a stop without an error stamps lastSyncDate.
    void setSyncStatus(const SyncStatus& status);
    std::optional<QDateTime> lastSyncDate() const;
    void setLastSyncDate(const std::optional<QDateTime>& date);

    // What is synced: entity names (record types), the attribute that identifies an object of
    // a type (none: the record name), the zone, and the context the engine writes through.
    virtual QStringList syncableEntities() const = 0;
    virtual QHash<QString, QString> primaryKeyNames() const = 0;
    virtual ck::RecordZone customZone() const = 0;
    virtual store::Context* managedObjectContext() = 0;
    // The local object an incoming record stands for when no object has its record name: the
    // same thing made on another device too (a store keeps one All list, one item per content),
    // so that a pull merges the two rather than keeping both. Of the two records the one with
    // the lesser name stays, on every device, with its values and the links only the other had;
    // a device that sees the other record deletes it from the server, and records that refer to
    // it are read as referring to the one that stays. None by default.
    virtual Syncable* matchingObjectFor(store::Context& context, const ck::Record& record) {
        (void)context;
        (void)record;
        return nullptr;
    }

    ck::OperationQueue& cloudQueue() { return *m_cloudQueue; }
    // The key and value that identify the record's object.
    std::pair<QString, ck::Value> primaryKeyAndValue(const ck::Record& record) const;

    // The readiness sequence, on the work queue; returns at once.
    void setupEnvironment();
    void createCustomZone();
    void fetchCustomZone();
    void subscribeToPrivateChanges();
    // Forgets the zone (then sets up again), keeping tokens and the last sync date.
    void resetEnvironment();
    // Forgets the zone, the tokens and the last sync date (the database reset); the caller sets
    // up again once the store is reset.
    void reset();

    // Pulls remote changes. The completion runs once, on the main thread, after the status is
    // back at stop; with sync off it runs at once with no error. A pull asked for while one
    // runs is carried out once that one ends.
    void fetchChanges(Completion completion = {});
    void fetchZoneChanges(std::shared_ptr<ck::Database> database, const ck::ServerChangeToken& databaseToken,
                          const std::vector<ck::ZoneID>& zoneIDs, Completion completion);
    // Writes and empties the collected changes; false when the store refused them (they will
    // be fetched again, since no token moves past them). Blocks until the store work is done.
    bool saveZoneChanges();
    // Links the relations that stayed open; those still open wait for the next pull (also after
    // a restart). One whose object is gone is dropped.
    bool solvePendingRelations();
    // Replaces the relation pass when set; call the function given once done.
    std::function<void(std::function<void()> done)> syncRelationsHandler;
    bool isPulling() const;
    int pendingRelationCount() const;

    // ---- pushing
    using RecordsCompletion = std::function<void(const std::vector<ck::Record>& saved, const ck::OptionalError&)>;
    using DeletedCompletion = std::function<void(const std::vector<ck::RecordID>& deleted, const ck::OptionalError&)>;
    // Record name -> the object the record was built from, and its last change then.
    struct PreparedObject {
        store::ObjectID objectID;
        QDateTime updateDate;
    };
    using ObjectMap = QHash<QString, PreparedObject>;
    // One request; the completion on the main thread.
    void modifyRecordsSaving(const std::vector<ck::Record>& records, Database database, ck::SavePolicy policy, RecordsCompletion completion);
    void modifyRecordsDeleting(const std::vector<ck::RecordID>& ids, Database database, ck::SavePolicy policy, DeletedCompletion completion);
    // Appends the records of the entity's unsynced objects (built with their relations in the
    // custom zone) and their objects. On the context's queue; the caller saves afterwards, so
    // that new record names persist.
    void prepareUnsynced(const QString& entityName, store::Context& context, std::vector<ck::Record>& records, ObjectMap& objectIDs,
                         recordmapping::AssetFiles* assets);
    // Uploads the records; on success marks their objects synced and keeps the server's system
    // fields, but only for objects that did not change since they were prepared (a later edit is
    // uploaded next time). With sync off nothing is sent. The completion on the main thread.
    void saveAndSync(std::vector<ck::Record> records, ObjectMap objectIDs, store::Context& context, ck::SavePolicy policy,
                     Completion completion, std::shared_ptr<recordmapping::AssetFiles> assets = nullptr);
    // The record IDs of the entity's objects that have a stored record.
    std::vector<ck::RecordID> prepareToDelete(const QString& entityName, store::Context& context);
    // Clears record names and system fields and marks every object of the entity unsynced.
    void prepareToResync(const QString& entityName, store::Context& context);
    // The number of unsynced objects of every synced entity, on the main thread.
    void unsyncedCount(std::function<void(int)> completion);

    // ---- cloud errors
    // The error, or one of its per-item errors for a partial (2) or batch (22) failure, has the code.
    static bool isError(const ck::Error& error, ck::ErrorCode code);
    // Schedules `retry` on the main thread after the delay the server asked for (at least
    // kMinimumRetryDelay, at most kMaximumRetryDelay seconds); false when it named none.
    static bool retryIfRecoverable(const ck::OptionalError& error, const platform::Logger* log, std::function<void()> retry);
    // Hands a limit-exceeded error (27, also inside a partial failure) to `handler` on the main thread.
    static bool handleLimitExceeded(const ck::OptionalError& error, const platform::Logger* log,
                                    std::function<void(const ck::Error&)> handler);
    // The resolver's record for a conflict (14) that carries both records; none otherwise.
    static std::optional<ck::Record> resolveConflict(const ck::OptionalError& error,
                                                     const std::function<std::optional<ck::Record>(const ck::Record& client,
                                                                                                   const ck::Record& server)>& resolver);
    static bool isServerRecordChanged(const ck::OptionalError& error);
    static bool isZoneNotFoundOrDeleted(const ck::OptionalError& error);
    static constexpr double kMinimumRetryDelay = 1.0;
    static constexpr double kMaximumRetryDelay = 600.0;

    // The program's engine, for views below the program's sync (set by the program's manager);
    // null before it exists or after it is gone.
    static QmCloudManager* applicationManager();
    static void setApplicationManager(QmCloudManager* manager);

    // Waits (without running the main thread) until the work and cloud queues are empty.
    void waitUntilQueuesAreIdle();
    static const platform::Logger& log();

signals:
    void QmCloudManagerSyncStatusDidChanged();

protected:
    // Runs `fn` on the main thread, after the caller returned.
    void onMain(std::function<void()> fn);
    // Hands `error` to `completion` (when there is one) on the main thread.
    void complete(Completion completion, const ck::OptionalError& error);

private:
    std::optional<ck::ServerChangeToken> changeToken(const QString& key) const;
    void setChangeToken(const std::optional<ck::ServerChangeToken>& token, const QString& key);
    void startPull();
    void endPull(const ck::OptionalError& error);
    void writeRecord(store::Context& context, const ck::Record& record);
    // "type\nrecord name" of the deleted records whose local objects take on a changed record
    // of the same batch instead of going.
    QSet<QString> mergedAwayRecords(store::Context& context, const std::vector<ck::Record>& changed,
                                    const std::vector<std::pair<QString, ck::RecordID>>& deleted);
    ck::Record resolvingSupersededReferences(const ck::Record& record, bool* changed = nullptr) const;
    bool goesWithSupersededRecord(const ck::Record& record) const;
    // `loser` now reads as `winner`; `deleteFromServer`: the losing record is deleted by this device.
    void supersede(const ck::RecordID& loser, const QString& winner, bool deleteFromServer = true);
    // The name that stands for a merged record; empty when it was not merged.
    QString supersededBy(const QString& recordName) const;
    // Deletes the losing records not deleted yet from the server (also those of an earlier run).
    void deleteSupersededRecords();
    // Reads the merged names from the bookkeeping once (m_mutex held), writes them back.
    void loadSupersededLocked() const;
    void storeSuperseded();
    // The waiting links, read from the bookkeeping once (m_mutex held), and written back.
    void loadPendingLocked() const;
    void storePending();
    // The record cut down to the references `names` (and the primary value when that is not the
    // record name): what a waiting link needs, and nothing of the content.
    ck::Record waitingPart(const ck::Record& record, const QStringList& names) const;
    // Forgets what waits for the records deleted now, and the waiting links they were the target
    // of (m_mutex held).
    void dropPendingForDeletedLocked(const QSet<QString>& deletedNames, const QSet<QString>& typedDeletedNames);
    void reuploadReferrers(Syncable& object);
    // Of two copies of one thing, a link only one of them has stays. The to-one relationships
    // that count; links the object lacks and the other copy's record has, set on the object
    // (true when one was); links the record lacks and the object has, added to the record.
    static QStringList mergeableLinks(const Syncable& object);
    // A link to an object not here yet sets `missing`, or without it waits for the relation pass.
    bool takeMissingLinks(Syncable& object, const ck::Record& other, bool* missing = nullptr);
    static void addMissingLinks(Syncable& object, ck::Record& record);

    defaults::UserDefaults& m_defaults;
    mutable std::recursive_mutex m_mutex;
    QmCloudKitManagerDelegate* m_delegate = nullptr;
    std::shared_ptr<ck::Database> m_private, m_public;
    bool m_coreDataIsReady = false;
    bool m_environmentIsReady = false;
    bool m_enableCustomZoneSync = false;
    std::optional<bool> m_createdCustomZone;
    SyncStatus m_syncStatus;
    bool m_subscribedToPrivateChanges = false;

    std::vector<ck::Record> m_changedRecords;
    std::vector<std::pair<QString, ck::RecordID>> m_deletedRecordsWithTypeIDs;
    mutable std::vector<ck::Record> m_relationPendingSolveRecords;
    // Merged objects (entity, record name then) and the other copy's record, whose links name
    // objects not here yet.
    struct PendingLinkMerge {
        QString entityName;
        QString recordName;
        ck::Record other;
    };
    mutable std::vector<PendingLinkMerge> m_pendingLinkMerges;
    mutable bool m_pendingLoaded = false;
    // Counts changes of the two lists, so that only a change is written back.
    quint64 m_pendingVersion = 0;
    // Second copies merged into a local object: their record name -> the name that stands, and
    // the names to delete from the server. Loaded from the bookkeeping on first use.
    mutable QHash<QString, QString> m_supersededBy;
    mutable QStringList m_supersededToDelete;
    mutable bool m_supersededLoaded = false;

    bool m_pulling = false;
    bool m_pullAgain = false;
    std::vector<Completion> m_pullCompletions;
    std::vector<Completion> m_nextPullCompletions;

    std::unique_ptr<ck::OperationQueue> m_workQueue;
    std::unique_ptr<ck::OperationQueue> m_cloudQueue;
};
