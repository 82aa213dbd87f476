/*
 * Moves the stored objects between the local store and the private cloud database and keeps the
 * sync status that tells whether another sync may begin. An upload collects the unsynced objects
 * within the store context, cuts their records into chunks and sends one chunk after the other;
 * endUploadPass then decides between success, a smaller batch, a retry and a stop with an error.
 * Deletions walk through their chunks in the same way. For records arriving from the server,
 * matchingObjectFor finds the local object that stands for the same thing. The upload and the two
 * cloud deletions first test enableCustomZoneSync and send nothing while it is off.
 */
#include "Quillmar/Sync/CloudKitManager.h"

#include "Quillmar/Common/SettingsKey.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Core/L10n.h"

#include <QLocale>

#include <cmath>

namespace {

// The keys must match the ones lastSyncText looks up, letter for letter; those with %d are filled
// with one int.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"sync.never-sync", "Never"},
    {"sync.a-few-seconds-ago", "A few seconds ago"},
    {"sync.%d-minutes-ago", "%d minutes ago"},
    {"sync.%d-hours-ago", "%d hours ago"},
});

// The order in which unsynced objects are prepared: statistics first, then items and their
// data, then what they refer to.
const QStringList kUploadOrder = {QStringLiteral("PasteStats"), QStringLiteral("PasteItem"), QStringLiteral("PasteItemData"),
                                  QStringLiteral("PasteList"), QStringLiteral("Application"), QStringLiteral("ExcludeRule")};

} // namespace

// The manager is made on the first call and not deleted, so references to it stay valid until the
// process ends. It is registered as the application's manager while the static is still being
// initialised, so nothing reached from the constructor or setApplicationManager may call shared()
// again.
CloudKitManager& CloudKitManager::shared() {
    static CloudKitManager* manager = [] {
        auto* m = new CloudKitManager(nullptr, nullptr, nullptr);
        setApplicationManager(m);
        return m;
    }();
    return *manager;
}

// A null container or controller stands for the program's own; bookkeeping goes to the base class
// as it is, null included.
CloudKitManager::CloudKitManager(std::shared_ptr<ck::Container> container, defaults::UserDefaults* bookkeeping, PersistenceController* controller)
    : QmCloudManager(container ? container : ck::Container::withIdentifier(ck::Container::defaultContainerIdentifier()), bookkeeping),
      m_controller(controller ? controller : &PersistenceController::shared()) {}

// kUploadOrder lists the same six names in another order. An entity added here must be added there
// too, or syncUnsyncedObjects will not prepare its objects.
QStringList CloudKitManager::syncableEntities() const {
    return {QStringLiteral("PasteItem"), QStringLiteral("PasteStats"), QStringLiteral("PasteItemData"),
            QStringLiteral("PasteList"), QStringLiteral("Application"), QStringLiteral("ExcludeRule")};
}

// Null means to the callers that the store is not loaded, so they test the result before using it.
store::Context* CloudKitManager::managedObjectContext() { return m_controller->backgroundContext(); }

// The record type picks the key that identifies an object. Null means that no local counterpart
// was found, or that the record lacks the field needed to look for one.
Syncable* CloudKitManager::matchingObjectFor(store::Context& context, const ck::Record& record) {
    const QString type = record.recordType();
    // A failed fetch gives null just like an empty result. Several matches are not an error: the
    // first one fetched is taken, and no sort order is asked for.
    const auto first = [&](const store::FetchRequest& request) -> Syncable* {
        auto found = context.fetch(request);
        return found.ok() && !found.value().isEmpty() ? dynamic_cast<Syncable*>(found.value().front()) : nullptr;
    };
    const auto text = [&](const char* key) { return record.object(QLatin1String(key)).string(); };
    if (type == PasteStats::entityName()) return first(store::FetchRequest(PasteStats::entityName()));
    if (type == PasteList::entityName()) {
        // One All list, and one list of each kind and name (the windows never make two).
        const std::optional<qint64> listType = record.object(QStringLiteral("listType")).int64();
        // Without a list type the record could stand for a list of whatever kind, so it is matched
        // with none.
        if (!listType) return nullptr;
        store::Predicate same = store::Key(QStringLiteral("listType")) == QVariant(*listType);
        // The All list is matched by its type alone, so its name may differ between devices.
        // Another list needs both: a record named Work matches a local Work of the same type, but
        // not one of a different type.
        if (*listType != PasteList::allListType) {
            const auto name = text("name");
            if (!name || name->isEmpty()) return nullptr;
            same = same && store::Key(QStringLiteral("name")) == QVariant(*name);
        }
        return first(store::FetchRequest(PasteList::entityName(), same));
    }
    if (type == PasteItem::entityName()) {
        // One item per content, as a copy of something already there renews that item.
        const auto checksum = text("checksum");
        // An empty checksum says nothing about the content; matching on it would merge unrelated
        // items into one.
        if (!checksum || checksum->isEmpty()) return nullptr;
        return PasteItem::fetchPasteItem(*checksum, context);
    }
    if (type == Application::entityName()) {
        const auto bundleID = text("bundleID");
        if (!bundleID || bundleID->isEmpty()) return nullptr;
        return Application::findApplication(*bundleID, context);
    }
    if (type == ExcludeRule::entityName()) {
        // One rule per application.
        const ck::Value field = record.object(QStringLiteral("app"));
        const ck::Reference* app = field.reference();
        if (!app) return nullptr;
        // The rule is found through its application: the reference names the application's record,
        // and the local application with that record name leads to its rule. If that application
        // is not in the store yet, there is no match.
        auto* local = dynamic_cast<Application*>(recordmapping::fetchObject(context, Application::entityName(), app->recordID.recordName));
        return local ? local->excludeRule() : nullptr;
    }
    // PasteItemData ends here: it has no key of its own by which a local copy could be recognised.
    return nullptr;
}

// The code is the same as in the error for a store that is not loaded, so the text is what tells
// the two apart.
ck::Error CloudKitManager::syncIsOffError() { return ck::Error(ck::ErrorCode::InternalError, QStringLiteral("Sync is switched off")); }

bool CloudKitManager::isStoppedWithoutError() const {
    const SyncStatus status = syncStatus();
    if (status == SyncStatus::stop()) return true;
    // A stop that differs from the plain one above carries an error, which is why status.error can
    // be read in this branch.
    if (status.kind == SyncStatus::Kind::stop)
        log().debug("Sync is stopped with error: %{public}s", status.error->localizedDescription());
    else
        log().debug("Sync is not stopped yet");
    return false;
}

// Reads the setting from the defaults, while the upload and the deletions test
// enableCustomZoneSync. syncUnsyncedObjects does not call this itself, so callers have to ask
// first. After a stop with an error the answer stays false until the status is reset.
bool CloudKitManager::canStartSync() const {
    if (!sharedDefaults().boolValue(SettingsKey::enableSync)) {
        log().debug("Sync is not enabled");
        return false;
    }
    if (!environmentIsReady()) {
        log().debug("Environment is not ready");
        return false;
    }
    if (!isStoppedWithoutError()) {
        log().debug("Sync is not stopped without error");
        return false;
    }
    return true;
}

// ---- upload

void CloudKitManager::syncUnsyncedObjects(int batchLimit, Completion completion) {
    log().info("Start sync unsynced objects with %ld batch limit...", batchLimit);
    if (!enableCustomZoneSync()) {
        // Nothing is sent, and nobody is told that it was.
        complete(completion, syncIsOffError());
        return;
    }
    store::Context* context = managedObjectContext();
    if (!context) {
        complete(completion, ck::Error(ck::ErrorCode::InternalError, QStringLiteral("The store is not loaded")));
        return;
    }
    // Set before the work is handed to the context, so that canStartSync already refuses a second
    // sync while the records are being prepared.
    setSyncStatus(SyncStatus::syncing());
    context->perform([this, context, batchLimit, completion] {
        std::vector<ck::Record> records;
        ObjectMap objectIDs;
        // Shared, because the callbacks of the requests still need the files after this block has
        // returned. uploadChunks removes them when the pass ends, with or without an error.
        auto assets = std::make_shared<recordmapping::AssetFiles>();
        for (const QString& entity : kUploadOrder) prepareUnsynced(entity, *context, records, objectIDs, assets.get());
        // New record names are kept before anything is sent.
        if (context->hasChanges())
            if (auto e = context->save()) log().error("Saving the prepared records failed: %{public}s", e->message);
        // A limit of 0 or less counts as 1; a negative number turned into size_t would become a
        // huge one. With a limit of 100, 250 records go up as 100, 100 and 50.
        auto chunks = std::make_shared<std::vector<std::vector<ck::Record>>>(chunked(records, size_t(std::max(1, batchLimit))));
        for (const auto& chunk : *chunks) log().info("Create future for %ld unsynced records", int(chunk.size()));
        uploadChunks(chunks, 0, objectIDs, assets, batchLimit, completion);
    });
}

// Sends one chunk and calls itself for the next from the callback, so requests do not overlap. The
// first error ends the pass; chunks sent before it stay on the server.
void CloudKitManager::uploadChunks(std::shared_ptr<std::vector<std::vector<ck::Record>>> chunks, size_t index, ObjectMap objectIDs,
                                   std::shared_ptr<recordmapping::AssetFiles> assets, int batchLimit, Completion completion) {
    // Also the way out when there was nothing to send: with no chunks the pass ends as a success
    // without a request.
    if (index >= chunks->size()) {
        assets->remove();
        endUploadPass(std::nullopt, batchLimit, completion);
        return;
    }
    const int size = int((*chunks)[index].size());
    saveAndSync((*chunks)[index], objectIDs, *managedObjectContext(), ck::SavePolicy::AllKeys,
                [this, chunks, index, objectIDs, assets, batchLimit, completion, size](const ck::OptionalError& error) {
                    if (error) {
                        log().error("Sync %ld records error: %{public}s", size, error->localizedDescription());
                        // The files go before the error is handled, since a retry starts from the
                        // beginning and prepares its own set.
                        assets->remove();
                        endUploadPass(error, batchLimit, completion);
                        return;
                    }
                    log().info("Sync %ld records succeed.", size);
                    uploadChunks(chunks, index + 1, objectIDs, assets, batchLimit, completion);
                });
}

// Decides how a pass ends. The checks run in order: success, a request that was too large, an
// error worth waiting for, and at last a stop with the error. When a new pass is started the
// completion is handed on to it instead of being called, which is how the caller hears of the
// whole upload once.
void CloudKitManager::endUploadPass(const ck::OptionalError& error, int batchLimit, Completion completion) {
    if (!error) {
        log().info("End sync unsynced objects successfuly");
        setSyncStatus(SyncStatus::stop());
        complete(completion, std::nullopt);
        return;
    }
    log().error("End sync unsynced objects with error: %{public}s", error->localizedDescription());
    // The two callbacks below may run later, when the manager might be gone; the guarded pointer
    // then turns them into nothing.
    QPointer<CloudKitManager> self(this);
    // Starting from 100 the limits are 100, 50, 25, 12, 6, 3 and 1. At 3 it is halved a last time;
    // at 1 this test fails and the error goes on to the checks below, so the limit does not reach
    // 0.
    if (batchLimit >= kSmallestHalvedLimit &&
        handleLimitExceeded(error, nullptr, [self, batchLimit, completion](const ck::Error& e) {
            if (!self) return;
            // A single partial error is taken to mean that one record is itself the trouble, which
            // a smaller batch would not cure.
            if (e.partialErrorsByItemID().size() == 1) {
                log().error("No more half limit, it's the %ld, stop trying", batchLimit);
                self->setSyncStatus(SyncStatus::stop(e));
                if (completion) completion(e);
                return;
            }
            // Begins a whole new pass: the unsynced objects are fetched and prepared again, not
            // just the chunk that failed.
            self->syncUnsyncedObjects(batchLimit / 2, completion);
        })) {
        log().info("Start sync unsynced objects, set half limit of %ld", batchLimit);
        return;
    }
    // Here the batch size was not the problem, so the limit stays the same. No stop is set before
    // returning, as the upload is still under way.
    if (retryIfRecoverable(error, nullptr, [self, batchLimit, completion] {
            if (self) self->syncUnsyncedObjects(batchLimit, completion);
        })) {
        log().info("Time is up, try again to sync unsynced objects");
        return;
    }
    log().info("Set sync status to stop. Waiting next trigger");
    // The error in the status keeps canStartSync false until someone clears it, as SyncCoordinator
    // does on waking or when the server answers again.
    setSyncStatus(SyncStatus::stop(*error));
    complete(completion, error);
}

// ---- deletions

void CloudKitManager::deleteChunks(std::shared_ptr<std::vector<std::vector<ck::RecordID>>> chunks, size_t index, int deleted,
                                   std::function<void(int, const ck::OptionalError&)> done) {
    // The same walk as in uploadChunks, with a running count. If 850 ids go as 400, 400 and 50 and
    // the last request fails, done gets 800 together with the error.
    if (index >= chunks->size()) {
        done(deleted, std::nullopt);
        return;
    }
    const int size = int((*chunks)[index].size());
    log().info("Create future for %ld to delete recordIDs", size);
    modifyRecordsDeleting((*chunks)[index], Database::privateDatabase, ck::SavePolicy::IfServerRecordUnchanged,
                          [this, chunks, index, deleted, done, size](const std::vector<ck::RecordID>& ids, const ck::OptionalError& error) {
                              if (error) {
                                  log().error("Delete %ld records error: %{public}s", size, error->localizedDescription());
                                  done(deleted, error);
                                  return;
                              }
                              log().info("Delete %ld records succeed.", size);
                              // Counts the ids handed to the callback, not the size of the chunk
                              // that was sent.
                              deleteChunks(chunks, index + 1, deleted + int(ids.size()), done);
                          });
}

// Holds the status at syncing for the whole run, which keeps other syncs from starting, unlike
// deleteAllRecords, which leaves the status alone. An empty list sends nothing and ends as a
// success.
void CloudKitManager::deleteRecords(const std::vector<ck::RecordID>& ids, Completion completion) {
    log().info("Start delete recordIDs with 400 batch limit...");
    if (!enableCustomZoneSync()) {
        complete(completion, syncIsOffError());
        return;
    }
    setSyncStatus(SyncStatus::syncing());
    auto chunks = std::make_shared<std::vector<std::vector<ck::RecordID>>>(chunked(ids, kDeleteChunkSize));
    deleteChunks(chunks, 0, 0, [this, completion](int, const ck::OptionalError& error) {
        if (error) {
            log().error("End delete recordIDs with error: %{public}s", error->localizedDescription());
            setSyncStatus(SyncStatus::stop(*error));
        } else {
            log().info("End delete recordIDs successfuly");
            setSyncStatus(SyncStatus::stop());
        }
        // Called after the status is settled, so a completion that starts the next sync finds the
        // manager idle.
        complete(completion, error);
    });
}

void CloudKitManager::deleteUnsyncedItems() {
    store::Context* context = managedObjectContext();
    if (!context) return;
    context->perform([context] {
        auto found = context->fetch<PasteItem>(store::FetchRequest::of<PasteItem>(store::Key(QStringLiteral("synced")) == QVariant(false)));
        log().debug("Fetch unsynced items count: %ld", int(found.size()));
        // These deletions enter the store's history like others; DeletionOperation passes over
        // objects whose tombstone holds no record data.
        for (PasteItem* item : found) context->deleteObject(item);
        if (auto e = context->save()) log().error("Fetch unsynced items error: %{public}s", e->message);
    });
}

void CloudKitManager::deleteAllRecords(std::function<void(std::variant<int, ck::Error>)> completion) {
    if (!enableCustomZoneSync()) {
        if (completion) onMain([completion] { completion(syncIsOffError()); });
        return;
    }
    store::Context* context = managedObjectContext();
    if (!context) return;
    context->perform([this, context, completion] {
        std::vector<ck::RecordID> ids;
        // PasteStats is left out, so the statistics record stays in the cloud.
        for (const QString& entity : {QStringLiteral("PasteItem"), QStringLiteral("PasteItemData"), QStringLiteral("PasteList"),
                                      QStringLiteral("Application"), QStringLiteral("ExcludeRule")}) {
            const auto some = prepareToDelete(entity, *context);
            // The ids of the five entities are pooled before they are cut: 300 items, 50 lists and
            // 30 applications fit into one request instead of three.
            ids.insert(ids.end(), some.begin(), some.end());
        }
        // The server takes at most 400 items a request.
        auto chunks = std::make_shared<std::vector<std::vector<ck::RecordID>>>(chunked(ids, kDeleteChunkSize));
        deleteChunks(chunks, 0, 0, [completion](int deleted, const ck::OptionalError& error) {
            if (!completion) return;
            // On an error the number deleted by earlier requests is dropped; the caller gets one
            // or the other.
            if (error) completion(*error);
            else completion(deleted);
        });
    });
}

// ---- the last sync

QString CloudKitManager::lastSyncText(const QDateTime& now) const {
    const std::optional<QDateTime> last = lastSyncDate();
    if (!last) return platform::L10n::tr(QStringLiteral("sync.never-sync"));
    const double t = double(last->msecsTo(now)) / 1000.0;
    // A last sync later than now, as after the clock was set back, gives a negative time and ends
    // up here too.
    if (t < 60) return platform::L10n::tr(QStringLiteral("sync.a-few-seconds-ago"));
    // Rounded to whole seconds first, then down to minutes: 119.4 s gives 1 minute, 119.6 s gives
    // 2. The limits below test the unrounded time, so 3599.7 s still reads as 60 minutes.
    const qint64 minutes = qint64(std::floor(std::round(t) / 60.0));
    if (t < 3600) return platform::L10n::tr(QStringLiteral("sync.%d-minutes-ago"), int(minutes));
    // Whole hours, rounded down: 5400 s are 90 minutes and show as 1 hour.
    if (t < 86400) return platform::L10n::tr(QStringLiteral("sync.%d-hours-ago"), int(minutes / 60));
    const QLocale locale;
    // Converted so that the date and time shown are those of the user's time zone.
    const QDateTime local = last->toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), QLocale::ShortFormat);
}
