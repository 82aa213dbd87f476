#pragma once
// The program's sync engine: the six stored entities in the zone "Quillmar" of the private
// database, written through the store's background context. On top of the engine's pull it
// uploads everything not yet synced in batches (first 100 records; a request the server finds
// too large is tried again with half as many), deletes records in requests of 400, and tells
// whether a sync may start and when the last one ran.
//
//   CloudKitManager::shared().syncUnsyncedObjects(CloudKitManager::kFirstBatchLimit, [](auto& e) { ... });

#include "QmCloudKit/QmCloudManager.h"

#include <QString>

#include <functional>
#include <variant>

class PersistenceController;

class CloudKitManager : public QmCloudManager {
    Q_OBJECT
public:
    static constexpr int kFirstBatchLimit = 100;
    static constexpr int kDeleteChunkSize = 400;
    static constexpr int kSmallestHalvedLimit = 3;
    inline static const QString customZoneName = QStringLiteral("Quillmar");

    static CloudKitManager& shared();
    // An engine over another store and cloud (tests); `controller` defaults to the program's store.
    CloudKitManager(std::shared_ptr<ck::Container> container, defaults::UserDefaults* bookkeeping, PersistenceController* controller);

    QStringList syncableEntities() const override;
    QHash<QString, QString> primaryKeyNames() const override { return {}; }
    ck::RecordZone customZone() const override { return ck::RecordZone(ck::ZoneID(customZoneName)); }
    store::Context* managedObjectContext() override;
    // What two devices may each make on their own and the store keeps once: the statistics
    // record, the All list, a list of one kind and name, an item of one content (checksum), an
    // application (bundle identifier) and its exclusion rule.
    Syncable* matchingObjectFor(store::Context& context, const ck::Record& record) override;

    bool isStoppedWithoutError() const;
    // Sync switched on in the settings, the zone and subscription ready, and idle without an error.
    bool canStartSync() const;

    // Uploads every unsynced object; the completion (main thread) once for the whole upload,
    // halvings and retries included. With sync off nothing is sent and the completion says so.
    void syncUnsyncedObjects(int batchLimit, Completion completion);
    // Deletes the records from the private database, 400 a request.
    void deleteRecords(const std::vector<ck::RecordID>& ids, Completion completion);
    // Deletes, in the store only, the items that never reached the cloud.
    void deleteUnsyncedItems();
    // Deletes the records of every item, item data, list, application and rule (400 a request);
    // the number of records the server deleted, or the error.
    void deleteAllRecords(std::function<void(std::variant<int, ck::Error>)> completion);
    // "Never", "A few seconds ago", "%d minutes ago", "%d hours ago", or the short date and time.
    QString lastSyncText(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The error a request made while sync is switched off gets.
    static ck::Error syncIsOffError();

private:
    void uploadChunks(std::shared_ptr<std::vector<std::vector<ck::Record>>> chunks, size_t index, ObjectMap objectIDs,
                      std::shared_ptr<recordmapping::AssetFiles> assets, int batchLimit, Completion completion);
    void endUploadPass(const ck::OptionalError& error, int batchLimit, Completion completion);
    void deleteChunks(std::shared_ptr<std::vector<std::vector<ck::RecordID>>> chunks, size_t index, int deleted,
                      std::function<void(int, const ck::OptionalError&)> done);

    PersistenceController* m_controller;
};
