#include "QmCloudKit/QmCloudManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSubscriptionPrefix = "PrivateSubscriptionID-";

bool hasSingleReference(const ck::Record& record) {
    for (const auto& [key, value] : record.fields())
        if (value.reference()) return true;
    return false;
}

// The value that finds a record's object by its primary key (a record name, or an integer).
QVariant lookupValue(const ck::Value& value) {
    return value.string() ? QVariant(*value.string()) : QVariant(value.int64().value_or(0));
}

// Saves what a pull wrote under the pull's author, so that the deletion pass can tell it apart.
std::optional<store::Error> saveAsPull(store::Context& context, const QString& pullAuthor) {
    const QString author = context.transactionAuthor();
    context.setTransactionAuthor(pullAuthor);
    std::optional<store::Error> error = context.save();
    context.setTransactionAuthor(author);
    return error;
}

QString describe(const ck::OptionalError& e) { return e ? e->logDescription() : QStringLiteral("nil"); }

QString describe(const std::optional<ck::ServerChangeToken>& t) { return t && !t->isNull() ? t->logDescription() : QStringLiteral("nil"); }

} // namespace

const platform::Logger& QmCloudManager::log() {
    static const platform::Logger l("CloudManager");
    return l;
}

QmCloudManager::QmCloudManager(std::shared_ptr<ck::Container> container, defaults::UserDefaults* bookkeeping, QObject* parent)
    : QObject(parent), m_defaults(bookkeeping ? *bookkeeping : defaults::UserDefaults::standard()),
      m_workQueue(std::make_unique<ck::OperationQueue>(QStringLiteral("QmCloudKitManager"))),
      m_cloudQueue(std::make_unique<ck::OperationQueue>(QStringLiteral("QmCloudKitManager.cloud"))) {
    if (!container) container = ck::Container::defaultContainer();
    m_private = container->privateCloudDatabase();
    m_public = container->publicCloudDatabase();
    // Asset files of an earlier run that ended before its uploads did.
    recordmapping::AssetFiles::removeLeftovers();
}

QmCloudManagerNotices& QmCloudManagerNotices::shared() {
    static QmCloudManagerNotices* notices = new QmCloudManagerNotices; // lives as long as the process
    return *notices;
}

namespace {
QPointer<QmCloudManager>& applicationManagerSlot() {
    static QPointer<QmCloudManager> manager;
    return manager;
}
} // namespace

QmCloudManager* QmCloudManager::applicationManager() { return applicationManagerSlot().data(); }
void QmCloudManager::setApplicationManager(QmCloudManager* manager) { applicationManagerSlot() = manager; }

QmCloudManager::~QmCloudManager() {
    m_workQueue->cancelAllOperations();
    m_workQueue->waitUntilAllOperationsAreFinished();
    m_cloudQueue->cancelAllOperations();
    m_cloudQueue->waitUntilAllOperationsAreFinished();
}

void QmCloudManager::onMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void QmCloudManager::complete(Completion completion, const ck::OptionalError& error) {
    if (!completion) return;
    onMain([completion = std::move(completion), error] { completion(error); });
}

// ---- state

QmCloudKitManagerDelegate* QmCloudManager::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate;
}
void QmCloudManager::setDelegate(QmCloudKitManagerDelegate* delegate) {
    std::lock_guard lock(m_mutex);
    m_delegate = delegate;
}
std::shared_ptr<ck::Database> QmCloudManager::privateDatabase() const {
    std::lock_guard lock(m_mutex);
    return m_private;
}
std::shared_ptr<ck::Database> QmCloudManager::publicDatabase() const {
    std::lock_guard lock(m_mutex);
    return m_public;
}
void QmCloudManager::setDatabases(std::shared_ptr<ck::Database> privateDB, std::shared_ptr<ck::Database> publicDB) {
    std::lock_guard lock(m_mutex);
    m_private = std::move(privateDB);
    m_public = std::move(publicDB);
}
std::shared_ptr<ck::Database> QmCloudManager::database(Database which) const {
    return which == Database::publicDatabase ? publicDatabase() : privateDatabase();
}

bool QmCloudManager::coreDataIsReady() const {
    std::lock_guard lock(m_mutex);
    return m_coreDataIsReady;
}
void QmCloudManager::setCoreDataIsReady(bool ready) {
    {
        std::lock_guard lock(m_mutex);
        m_coreDataIsReady = ready;
    }
    setupEnvironment();
}
bool QmCloudManager::environmentIsReady() const {
    std::lock_guard lock(m_mutex);
    return m_environmentIsReady;
}
bool QmCloudManager::enableCustomZoneSync() const {
    std::lock_guard lock(m_mutex);
    return m_enableCustomZoneSync;
}
void QmCloudManager::setEnableCustomZoneSync(bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_enableCustomZoneSync = on;
    }
    setupEnvironment();
}
bool QmCloudManager::createdCustomZone() {
    std::lock_guard lock(m_mutex);
    if (!m_createdCustomZone) m_createdCustomZone = m_defaults.boolValue(createdCustomZoneDefaultsKey);
    return *m_createdCustomZone;
}
bool QmCloudManager::subscribedToPrivateChanges() const {
    std::lock_guard lock(m_mutex);
    return m_subscribedToPrivateChanges;
}
QString QmCloudManager::createdPrivateSubscriptionKey() const {
    return QLatin1String(kSubscriptionPrefix) + customZone().zoneID.zoneName;
}

SyncStatus QmCloudManager::syncStatus() const {
    std::lock_guard lock(m_mutex);
    return m_syncStatus;
}

void QmCloudManager::setSyncStatus(const SyncStatus& status) {
    {
        std::lock_guard lock(m_mutex);
        const SyncStatus old = m_syncStatus;
        m_syncStatus = status;
        if (status == old) return;
    }
    // The last sync is the last one that worked, not the last attempt.
    if (status == SyncStatus::stop()) setLastSyncDate(QDateTime::currentDateTimeUtc());
    onMain([this] {
        emit QmCloudManagerSyncStatusDidChanged();
        emit QmCloudManagerNotices::shared().syncStatusDidChange(this);
    });
}

std::optional<QDateTime> QmCloudManager::lastSyncDate() const {
    const QDateTime d = m_defaults.date(lastSyncDateDefaultsKey);
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

void QmCloudManager::setLastSyncDate(const std::optional<QDateTime>& date) {
    if (date && date->isValid()) m_defaults.set(lastSyncDateDefaultsKey, *date);
    else m_defaults.remove(lastSyncDateDefaultsKey);
}

std::optional<ck::ServerChangeToken> QmCloudManager::changeToken(const QString& key) const {
    const QVariant v = m_defaults.object(key);
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() != QMetaType::QByteArray || v.toByteArray().isEmpty()) {
        log().error("Failed to decode CKServerChangeToken from defaults key %{public}s", key);
        return std::nullopt;
    }
    return ck::ServerChangeToken::fromData(v.toByteArray());
}

void QmCloudManager::setChangeToken(const std::optional<ck::ServerChangeToken>& token, const QString& key) {
    if (!token || token->isNull()) m_defaults.remove(key);
    else m_defaults.set(key, token->data());
}

std::pair<QString, ck::Value> QmCloudManager::primaryKeyAndValue(const ck::Record& record) const {
    const QHash<QString, QString> keys = primaryKeyNames();
    const QString key = keys.value(record.recordType(), QStringLiteral("recordID"));
    if (key == QLatin1String("recordID")) return {key, ck::Value(record.recordID().recordName)};
    return {key, record.object(key)};
}

bool QmCloudManager::isPulling() const {
    std::lock_guard lock(m_mutex);
    return m_pulling;
}

int QmCloudManager::pendingRelationCount() const {
    std::lock_guard lock(m_mutex);
    return int(m_relationPendingSolveRecords.size());
}

void QmCloudManager::waitUntilQueuesAreIdle() {
    m_workQueue->waitUntilAllOperationsAreFinished();
    m_cloudQueue->waitUntilAllOperationsAreFinished();
}

// ---- readiness

void QmCloudManager::setupEnvironment() {
    m_workQueue->addOperation([this] {
        createCustomZone();
        m_cloudQueue->waitUntilAllOperationsAreFinished();
        if (!createdCustomZone()) return;
        subscribeToPrivateChanges();
        m_cloudQueue->waitUntilAllOperationsAreFinished();
        QmCloudKitManagerDelegate* delegate = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (!m_subscribedToPrivateChanges || m_environmentIsReady) return;
            m_environmentIsReady = true;
            delegate = m_delegate;
        }
        if (delegate) onMain([this] {
            if (QmCloudKitManagerDelegate* d = this->delegate()) d->cloudManagerCustomZoneReady();
        });
        else fetchChanges();
    });
}

void QmCloudManager::createCustomZone() {
    if (createdCustomZone() || !enableCustomZoneSync() || !coreDataIsReady()) {
        fetchCustomZone();
        return;
    }
    auto op = std::make_shared<ck::ModifyRecordZonesOperation>(std::vector<ck::RecordZone>{customZone()}, std::vector<ck::ZoneID>{});
    op->database = privateDatabase();
    QPointer<QmCloudManager> self(this);
    op->modifyRecordZonesCompletionBlock = [this, self](const std::vector<ck::RecordZone>& saved, const std::vector<ck::ZoneID>&,
                                                        const ck::OptionalError& error) {
        if (!self) return;
        if (error) {
            log().error("Create custom zone error: %{public}s", error->logDescription());
            const bool scheduled = retryIfRecoverable(error, &log(), [self] {
                if (self) self->createCustomZone();
            });
            setSyncStatus(scheduled ? SyncStatus::waitingForRetry() : SyncStatus::stop(*error));
            return;
        }
        QStringList names;
        for (const ck::RecordZone& z : saved) names << z.logDescription();
        log().info("Create custom zone ok: %{public}s", names.join(QStringLiteral(", ")));
        m_defaults.set(createdCustomZoneDefaultsKey, true);
        std::lock_guard lock(m_mutex);
        m_createdCustomZone = true;
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::fetchCustomZone() {
    // With sync off nothing goes to the server, not even a check of the zone.
    if (!createdCustomZone() || !enableCustomZoneSync()) return;
    auto op = std::make_shared<ck::FetchRecordZonesOperation>(std::vector<ck::ZoneID>{customZone().zoneID});
    op->database = privateDatabase();
    QPointer<QmCloudManager> self(this);
    const ck::ZoneID wanted = customZone().zoneID;
    op->fetchRecordZonesCompletionBlock = [this, self, wanted](const std::map<ck::ZoneID, ck::RecordZone>& zones,
                                                               const ck::OptionalError& error) {
        if (!self) return;
        if (error && !(isError(*error, ck::ErrorCode::ZoneNotFound) || isError(*error, ck::ErrorCode::UserDeletedZone))) {
            log().error("Failed to check for custom zone existence: %{public}s", error->logDescription());
            if (retryIfRecoverable(error, &log(), [self] {
                    if (self) self->fetchCustomZone();
                })) {
                setSyncStatus(SyncStatus::waitingForRetry());
                return;
            }
            log().error("Irrecoverable error when fetching custom zone, assuming it doesn't exist: %{public}s", error->logDescription());
            setSyncStatus(SyncStatus::stop(*error));
            onMain([this] {
                {
                    std::lock_guard lock(m_mutex);
                    m_createdCustomZone = false;
                }
                createCustomZone();
            });
            return;
        }
        if (error || zones.find(wanted) == zones.end()) {
            log().error("Custom zone reported as existing, but it doesn't exist. Creating.");
            {
                std::lock_guard lock(m_mutex);
                m_createdCustomZone = false;
            }
            createCustomZone();
        }
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::subscribeToPrivateChanges() {
    if (!enableCustomZoneSync() || subscribedToPrivateChanges()) return;
    ck::Subscription subscription(createdPrivateSubscriptionKey(), ck::Subscription::Kind::Database);
    subscription.notificationInfo.shouldSendContentAvailable = true;
    auto op = std::make_shared<ck::ModifySubscriptionsOperation>(std::vector<ck::Subscription>{subscription}, std::vector<QString>{});
    op->database = privateDatabase();
    QPointer<QmCloudManager> self(this);
    op->modifySubscriptionsCompletionBlock = [this, self](const std::vector<ck::Subscription>&, const std::vector<QString>&,
                                                          const ck::OptionalError& error) {
        if (!self) return;
        if (error) {
            log().error("Subscribe change error: %{public}s", error->logDescription());
            const bool scheduled = retryIfRecoverable(error, &log(), [self] {
                if (self) self->subscribeToPrivateChanges();
            });
            setSyncStatus(scheduled ? SyncStatus::waitingForRetry() : SyncStatus::stop(*error));
            return;
        }
        log().info("Subscribe change succeed");
        std::lock_guard lock(m_mutex);
        m_subscribedToPrivateChanges = true;
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::reset() {
    for (const QString& key : {createdCustomZoneDefaultsKey, databaseChangeTokenDefaultsKey, zoneChangeTokenDefaultsKey, lastSyncDateDefaultsKey})
        m_defaults.remove(key);
    std::lock_guard lock(m_mutex);
    m_createdCustomZone = false;
    m_subscribedToPrivateChanges = false;
    m_environmentIsReady = false;
}

void QmCloudManager::resetEnvironment() {
    m_defaults.remove(createdCustomZoneDefaultsKey);
    {
        std::lock_guard lock(m_mutex);
        m_createdCustomZone = false;
        m_subscribedToPrivateChanges = false;
        m_environmentIsReady = false;
    }
    setupEnvironment();
}

// ---- pulling

void QmCloudManager::fetchChanges(Completion completion) {
    if (!enableCustomZoneSync()) {
        if (completion) completion(std::nullopt);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_pulling) {
            // One pull at a time: this request is served by a pull that starts after the
            // running one, so it sees every change made before it was asked for.
            m_pullAgain = true;
            if (completion) m_nextPullCompletions.push_back(std::move(completion));
            return;
        }
        m_pulling = true;
        if (completion) m_pullCompletions.push_back(std::move(completion));
    }
    startPull();
}

void QmCloudManager::startPull() {
    const std::optional<ck::ServerChangeToken> token = changeToken(databaseChangeTokenDefaultsKey);
    log().info("FetchChanges stared: %{public}s", describe(token));
    auto op = std::make_shared<ck::FetchDatabaseChangesOperation>(token);
    op->database = privateDatabase();
    auto zones = std::make_shared<std::vector<ck::ZoneID>>();
    const QString zoneName = customZone().zoneID.zoneName;
    setSyncStatus(SyncStatus::syncing());
    op->recordZoneWithIDChangedBlock = [zones, zoneName](const ck::ZoneID& zone) {
        log().info("recordZoneWithIDChangedBlock: %{public}s", zone.logDescription());
        if (zone.zoneName != zoneName) {
            log().info("The zone %{public}s I'm not interested.", zone.logDescription());
            return;
        }
        log().info("Only fetch changes for that I interested: %{public}s", zone.logDescription());
        zones->push_back(zone);
    };
    op->changeTokenUpdatedBlock = [this](const ck::ServerChangeToken& t) {
        log().info("changeTokenUpdatedBlock: %{public}s", t.logDescription());
        setChangeToken(t, databaseChangeTokenDefaultsKey);
    };
    op->fetchDatabaseChangesCompletionBlock = [this, zones](const std::optional<ck::ServerChangeToken>& t, bool,
                                                            const ck::OptionalError& error) {
        if (error) {
            log().error("Fetch database changes completed with error: %{public}s", error->logDescription());
            endPull(error);
            return;
        }
        if (t && !zones->empty()) {
            log().info("Fetch database changes completed with token: %{public}s", t->logDescription());
            fetchZoneChanges(privateDatabase(), *t, *zones, [this](const ck::OptionalError& e) {
                // End of the pull: the relations that stayed open, then the status.
                if (syncRelationsHandler) {
                    syncRelationsHandler([this, e] { endPull(e); });
                } else {
                    solvePendingRelations();
                    endPull(e);
                }
            });
            return;
        }
        log().info("Fetch database changes completed with no changes");
        endPull(std::nullopt);
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::endPull(const ck::OptionalError& error) {
    onMain([this, error] {
        setSyncStatus(SyncStatus::stop(error));
        std::vector<Completion> done;
        bool again = false;
        {
            std::lock_guard lock(m_mutex);
            done.swap(m_pullCompletions);
            if (m_pullAgain) {
                m_pullAgain = false;
                m_pullCompletions.swap(m_nextPullCompletions);
                again = true;
            } else {
                m_pulling = false;
            }
        }
        for (const Completion& c : done) c(error);
        if (again) {
            if (enableCustomZoneSync()) startPull();
            else endPull(std::nullopt);
        }
    });
}

void QmCloudManager::fetchZoneChanges(std::shared_ptr<ck::Database> database, const ck::ServerChangeToken& databaseToken,
                                      const std::vector<ck::ZoneID>& zoneIDs, Completion completion) {
    QStringList names;
    for (const ck::ZoneID& z : zoneIDs) names << z.logDescription();
    log().info("fetchZoneChanges for id: %{public}s", names.join(QStringLiteral(", ")));
    std::map<ck::ZoneID, ck::ZoneConfiguration> configurations;
    for (const ck::ZoneID& z : zoneIDs) configurations[z].previousServerChangeToken = changeToken(zoneChangeTokenDefaultsKey);
    auto op = std::make_shared<ck::FetchRecordZoneChangesOperation>(zoneIDs, configurations);
    op->database = database;
    // Set when this attempt hands over to a new one (expired token, scheduled retry): then only
    // the new attempt ends the stage, so the caller hears of it once.
    auto superseded = std::make_shared<bool>(false);
    // Set when the store refused a batch: no token may move past it.
    auto saveFailed = std::make_shared<bool>(false);
    const QStringList entities = syncableEntities();

    op->recordChangedBlock = [this, entities](const ck::Record& record) {
        log().info("Record changed: %{public}s %{public}s", record.recordType(), record.recordID().recordName);
        if (!entities.contains(record.recordType())) {
            log().error("Record of an unknown type %{public}s skipped", record.recordType());
            return;
        }
        std::lock_guard lock(m_mutex);
        m_changedRecords.push_back(record);
    };
    op->recordWithIDWasDeletedBlock = [this, entities](const ck::RecordID& id, const QString& type) {
        log().info("Record deleted: %{public}s %{public}s", type, id.recordName);
        if (!entities.contains(type)) {
            log().error("Deletion of an unknown type %{public}s skipped", type);
            return;
        }
        std::lock_guard lock(m_mutex);
        m_deletedRecordsWithTypeIDs.emplace_back(type, id);
    };
    op->recordZoneChangeTokensUpdatedBlock = [this, saveFailed](const ck::ZoneID& zone, const std::optional<ck::ServerChangeToken>& token,
                                                                const QByteArray&) {
        log().info("recordZoneChangeTokensUpdatedBlock for zone %{public}s, token: %{public}s", zone.logDescription(), describe(token));
        if (*saveFailed) return;
        if (!saveZoneChanges()) {
            *saveFailed = true;
            return;
        }
        setChangeToken(token, zoneChangeTokenDefaultsKey);
    };
    op->recordZoneFetchCompletionBlock = [this, database, databaseToken, zoneIDs, completion, superseded, saveFailed](
                                             const ck::ZoneID& zone, const std::optional<ck::ServerChangeToken>& token,
                                             const QByteArray&, bool, const ck::OptionalError& error) {
        log().info("recordZoneFetchCompletionBlock for zone %{public}s, token: %{public}s", zone.logDescription(), describe(token));
        if (error && error->is(ck::ErrorCode::ChangeTokenExpired)) {
            log().error("recordZoneFetchCompletionBlock for %{public}s database with error: %{public}s", databaseToken.logDescription(),
                        error->logDescription());
            log().error("Change token expired, resetting token and trying again");
            {
                std::lock_guard lock(m_mutex);
                m_changedRecords.clear();
                m_deletedRecordsWithTypeIDs.clear();
            }
            setChangeToken(std::nullopt, zoneChangeTokenDefaultsKey);
            *superseded = true;
            onMain([this, database, databaseToken, zoneIDs, completion] { fetchZoneChanges(database, databaseToken, zoneIDs, completion); });
            return;
        }
        if (error) {
            log().error("recordZoneFetchCompletionBlock for %{public}s database with error: %{public}s", databaseToken.logDescription(),
                        error->logDescription());
            {
                std::lock_guard lock(m_mutex);
                m_changedRecords.clear();
                m_deletedRecordsWithTypeIDs.clear();
            }
            QPointer<QmCloudManager> self(this);
            if (retryIfRecoverable(error, &log(), [self, database, databaseToken, zoneIDs, completion] {
                    if (self) self->fetchZoneChanges(database, databaseToken, zoneIDs, completion);
                })) {
                *superseded = true;
                setSyncStatus(SyncStatus::waitingForRetry());
            } else {
                setSyncStatus(SyncStatus::stop(*error));
            }
            return;
        }
        if (*saveFailed || !saveZoneChanges()) {
            *saveFailed = true;
            return;
        }
        setChangeToken(token, zoneChangeTokenDefaultsKey);
        setChangeToken(databaseToken, databaseChangeTokenDefaultsKey);
    };
    op->fetchRecordZoneChangesCompletionBlock = [this, databaseToken, completion, superseded, saveFailed](const ck::OptionalError& error) {
        if (*superseded) return;
        ck::OptionalError result = error;
        if (!result && *saveFailed) result = ck::Error(ck::ErrorCode::InternalError, QStringLiteral("the pulled changes could not be stored"));
        if (result)
            log().error("fetchRecordZoneChangesCompletionBlock for %{public}s database with error: %{public}s", databaseToken.logDescription(),
                        result->logDescription());
        else
            log().info("fetchRecordZoneChangesCompletionBlock finished.");
        onMain([completion, result] { completion(result); });
    };
    m_cloudQueue->addOperation(op);
}

ck::Record QmCloudManager::resolvingSupersededReferences(const ck::Record& record, bool* changed) const {
    std::lock_guard lock(m_mutex);
    if (m_supersededBy.isEmpty()) return record;
    ck::Record out = record;
    for (const auto& [name, value] : record.fields()) {
        const ck::Reference* reference = value.reference();
        if (!reference) continue;
        const auto it = m_supersededBy.constFind(reference->recordID.recordName);
        if (it == m_supersededBy.constEnd()) continue;
        out.set(name, ck::Value(ck::Reference(ck::RecordID(*it, reference->recordID.zoneID), reference->action)));
        if (changed) *changed = true;
    }
    return out;
}

bool QmCloudManager::goesWithSupersededRecord(const ck::Record& record) const {
    std::lock_guard lock(m_mutex);
    if (m_supersededBy.contains(record.recordID().recordName)) return true;
    // A record that is deleted with the one it belongs to goes when that one goes.
    for (const auto& [name, value] : record.fields())
        if (const ck::Reference* r = value.reference())
            if (r->action == ck::ReferenceAction::DeleteSelf && m_supersededBy.contains(r->recordID.recordName)) return true;
    return false;
}

void QmCloudManager::supersede(const ck::RecordID& loser, const QString& winner) {
    std::lock_guard lock(m_mutex);
    m_supersededBy.insert(loser.recordName, winner);
    m_supersededToDelete.push_back(loser);
}

void QmCloudManager::reuploadReferrers(Syncable& object) {
    // Their records name the object's old record; those that go with it (deleted with it on the
    // server) come again with the record that stays.
    for (const store::Relationship& r : object.entity().relationships()) {
        if (!r.inverse || r.inverse->isToMany || r.deleteRule == store::DeleteRule::Cascade) continue;
        const QList<store::ManagedObject*> related = r.isToMany ? object.toMany(r.name) : QList<store::ManagedObject*>{object.toOne(r.name)};
        for (store::ManagedObject* o : related)
            if (auto* s = dynamic_cast<Syncable*>(o)) s->setSynced(false);
    }
}

void QmCloudManager::writeRecord(store::Context& context, const ck::Record& incoming) {
    const auto [key, value] = primaryKeyAndValue(incoming);
    if (value.isNull()) {
        log().error("saveZoneChanges error, no primary value, ignore");
        return;
    }
    const QVariant lookup = lookupValue(value);
    // The record's name, not its primary value: a subclass's key may be content (a checksum).
    log().info("Save changed record: %{public}s (%{public}s)", incoming.recordType(), incoming.recordID().recordName);
    if (goesWithSupersededRecord(incoming)) {
        log().info("Skipped the second copy %{public}s (%{public}s)", incoming.recordType(), incoming.recordID().recordName);
        return;
    }
    bool refersToSecondCopy = false;
    const ck::Record record = resolvingSupersededReferences(incoming, &refersToSecondCopy);
    Syncable* object = recordmapping::fetchObject(context, record.recordType(), key, lookup);
    bool merged = false;
    if (!object && key == QLatin1String("recordID")) {
        if (Syncable* same = matchingObjectFor(context, record)) {
            // Two devices made the same thing each (the same copy, a first-run list): the record
            // with the lesser name stands for it on every device, the other leaves the server.
            const QString mine = same->recordID();
            const QString theirs = record.recordID().recordName;
            if (!mine.isEmpty() && mine != theirs) {
                if (mine < theirs) {
                    log().info("Merged the second copy %{public}s (%{public}s) into the local one", record.recordType(), theirs);
                    supersede(record.recordID(), mine);
                    return;
                }
                supersede(ck::RecordID(mine, record.recordID().zoneID), theirs);
                reuploadReferrers(*same);
            }
            object = same;
            merged = true;
        }
    }
    if (object && !object->synced()) {
        // A local edit not uploaded yet wins: the upload that follows sends it to the server,
        // into the record that stands for the object.
        if (merged) recordmapping::storeSystemFields(*object, record);
        log().info("Kept the local change of %{public}s (%{public}s)", record.recordType(), record.recordID().recordName);
        return;
    }
    if (!object) object = dynamic_cast<Syncable*>(context.insertNewObject(record.recordType()));
    if (!object) {
        log().error("Record of type %{public}s has no stored entity", record.recordType());
        return;
    }
    if (!recordmapping::update(*object, record)) {
        std::lock_guard lock(m_mutex);
        m_relationPendingSolveRecords.push_back(record);
    }
    // A record that refers to a second copy goes up again, referring to the one that stays.
    object->setSynced(!refersToSecondCopy);
}

void QmCloudManager::deleteSupersededRecords() {
    std::vector<ck::RecordID> ids;
    {
        std::lock_guard lock(m_mutex);
        ids.swap(m_supersededToDelete);
    }
    if (ids.empty() || !enableCustomZoneSync()) return;
    log().info("Deleting %{public}d second copies from the server", int(ids.size()));
    modifyRecordsDeleting(ids, Database::privateDatabase, ck::SavePolicy::IfServerRecordUnchanged,
                          [](const std::vector<ck::RecordID>&, const ck::OptionalError& error) {
                              // Left on the server they are merged again by the next pull.
                              if (error) log().error("Deleting second copies failed: %{public}s", error->logDescription());
                          });
}

bool QmCloudManager::saveZoneChanges() {
    std::vector<ck::Record> changed;
    std::vector<std::pair<QString, ck::RecordID>> deleted;
    {
        std::lock_guard lock(m_mutex);
        changed.swap(m_changedRecords);
        deleted.swap(m_deletedRecordsWithTypeIDs);
    }
    if (changed.empty() && deleted.empty()) return true;
    log().info("saveZoneChanges: %{public}d, deleted %{public}d", int(changed.size()), int(deleted.size()));
    store::Context* context = managedObjectContext();
    if (!context) return false;
    bool ok = true;
    context->performAndWait([&] {
        for (const auto& [type, id] : deleted)
            if (Syncable* object = recordmapping::fetchObject(*context, type, id.recordName)) context->deleteObject(object);
        // Records that reference others come after those that do not, so references find their
        // targets in the same batch.
        std::stable_partition(changed.begin(), changed.end(), [](const ck::Record& r) { return !hasSingleReference(r); });
        const size_t pendingBefore = [&] {
            std::lock_guard lock(m_mutex);
            return m_relationPendingSolveRecords.size();
        }();
        for (const ck::Record& record : changed) writeRecord(*context, record);
        std::optional<store::Error> error = saveAsPull(*context, pullTransactionAuthor);
        if (!error) return;
        context->rollback();
        {
            std::lock_guard lock(m_mutex);
            m_relationPendingSolveRecords.resize(pendingBefore);
            m_supersededToDelete.clear();
        }
        log().error("Storing the pulled changes failed: %{public}s", error->message);
        ok = false;
    });
    if (ok) deleteSupersededRecords();
    return ok;
}

bool QmCloudManager::solvePendingRelations() {
    std::vector<ck::Record> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_relationPendingSolveRecords);
    }
    if (pending.empty()) return true;
    store::Context* context = managedObjectContext();
    if (!context) return false;
    std::vector<ck::Record> stillOpen;
    bool ok = true;
    context->performAndWait([&] {
        for (const ck::Record& pendingRecord : pending) {
            const ck::Record record = resolvingSupersededReferences(pendingRecord);
            const auto [key, value] = primaryKeyAndValue(record);
            if (value.isNull()) continue;
            const QVariant lookup = lookupValue(value);
            Syncable* object = recordmapping::fetchObject(*context, record.recordType(), key, lookup);
            if (!object) continue;
            if (!recordmapping::solveRelations(*object, record)) {
                log().error("Relation for <%{public}s: %{public}s> still not solved", record.recordType(), key);
                // Kept for the next pull: the other end may still arrive.
                stillOpen.push_back(record);
            }
        }
        if (const auto error = saveAsPull(*context, pullTransactionAuthor)) {
            log().error("Storing the solved relations failed: %{public}s", error->message);
            context->rollback();
            stillOpen = pending;
            ok = false;
        }
    });
    std::lock_guard lock(m_mutex);
    m_relationPendingSolveRecords.insert(m_relationPendingSolveRecords.begin(), stillOpen.begin(), stillOpen.end());
    return ok;
}

// ---- pushing

void QmCloudManager::modifyRecordsSaving(const std::vector<ck::Record>& records, Database which, ck::SavePolicy policy,
                                         RecordsCompletion completion) {
    auto op = std::make_shared<ck::ModifyRecordsOperation>(records, std::vector<ck::RecordID>{});
    op->database = database(which);
    op->savePolicy = policy;
    op->modifyRecordsCompletionBlock = [this, completion](const std::vector<ck::Record>& saved, const std::vector<ck::RecordID>&,
                                                          const ck::OptionalError& error) {
        onMain([completion, saved, error] {
            if (completion) completion(saved, error);
        });
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::modifyRecordsDeleting(const std::vector<ck::RecordID>& ids, Database which, ck::SavePolicy policy,
                                           DeletedCompletion completion) {
    auto op = std::make_shared<ck::ModifyRecordsOperation>(std::vector<ck::Record>{}, ids);
    op->database = database(which);
    op->savePolicy = policy;
    op->modifyRecordsCompletionBlock = [this, completion](const std::vector<ck::Record>&, const std::vector<ck::RecordID>& deleted,
                                                          const ck::OptionalError& error) {
        onMain([completion, deleted, error] {
            if (completion) completion(deleted, error);
        });
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::prepareUnsynced(const QString& entityName, store::Context& context, std::vector<ck::Record>& records,
                                     ObjectMap& objectIDs, recordmapping::AssetFiles* assets) {
    log().info("Prepare unsynced %{public}s", entityName);
    auto found = context.fetch(store::FetchRequest(entityName, store::Key(QStringLiteral("synced")) == QVariant(false)));
    if (!found.ok()) {
        log().error("Fetch unsynced %{public}s error: %{public}s", entityName, found.error()->message);
        return;
    }
    log().info("Fetch unsynced %{public}s count: %{public}d", entityName, int(found.value().size()));
    const ck::ZoneID zone = customZone().zoneID;
    for (store::ManagedObject* o : found.value()) {
        auto* object = dynamic_cast<Syncable*>(o);
        if (!object) continue;
        ck::Record record = recordmapping::record(*object, zone, true, assets);
        log().debug("%{public}s with recordID %{public}s is ready to sync", entityName, record.recordID().recordName);
        objectIDs.insert(record.recordID().recordName, PreparedObject{object->objectID(), object->updateDate()});
        records.push_back(std::move(record));
    }
}

void QmCloudManager::saveAndSync(std::vector<ck::Record> records, ObjectMap objectIDs, store::Context& context, ck::SavePolicy policy,
                                 Completion completion, std::shared_ptr<recordmapping::AssetFiles> assets) {
    if (!enableCustomZoneSync()) {
        complete(completion, std::nullopt);
        return;
    }
    store::Context* ctx = &context;
    modifyRecordsSaving(records, Database::privateDatabase, policy,
                        [ctx, objectIDs, completion, assets](const std::vector<ck::Record>& saved, const ck::OptionalError& error) {
                            if (assets) assets->remove();
                            if (error) {
                                log().error("Save and sync records error: %{public}s", error->logDescription());
                                if (completion) completion(error);
                                return;
                            }
                            ctx->performAndWait([&] {
                                if (saved.empty()) {
                                    log().info("Save and sync records: no changes");
                                    return;
                                }
                                for (const ck::Record& r : saved) {
                                    const auto it = objectIDs.constFind(r.recordID().recordName);
                                    if (it == objectIDs.constEnd()) continue;
                                    auto* object = dynamic_cast<Syncable*>(ctx->existingObject(it->objectID));
                                    if (!object) continue;
                                    ctx->refresh(object, true);
                                    // Merged meanwhile into the record another device made for
                                    // it: this one is going, the object stays with the other.
                                    if (object->recordID() != r.recordID().recordName) continue;
                                    recordmapping::storeSystemFields(*object, r);
                                    // An object edited after it was prepared keeps waiting: its
                                    // newer change goes with the next upload.
                                    if (object->updateDate() == it->updateDate) object->setSynced(true);
                                }
                                if (auto e = ctx->save()) log().error("Saving the uploaded state failed: %{public}s", e->message);
                                log().info("Save and sync records: %{public}d ok", int(saved.size()));
                            });
                            if (completion) completion(std::nullopt);
                        });
}

std::vector<ck::RecordID> QmCloudManager::prepareToDelete(const QString& entityName, store::Context& context) {
    log().info("Prepare to delete %{public}s", entityName);
    std::vector<ck::RecordID> ids;
    auto found = context.fetch(store::FetchRequest(entityName));
    if (!found.ok()) {
        log().error("Prepare to delete %{public}s error: %{public}s", entityName, found.error()->message);
        return ids;
    }
    for (store::ManagedObject* o : found.value())
        if (auto* object = dynamic_cast<Syncable*>(o))
            if (auto record = recordmapping::storedRecord(*object, true, nullptr)) ids.push_back(record->recordID());
    log().info("%{public}s to delete count: %{public}d", entityName, int(ids.size()));
    return ids;
}

void QmCloudManager::prepareToResync(const QString& entityName, store::Context& context) {
    log().info("Prepare to resync %{public}s", entityName);
    auto found = context.fetch(store::FetchRequest(entityName));
    if (!found.ok()) {
        log().error("Prepare to resync %{public}s error: %{public}s", entityName, found.error()->message);
        return;
    }
    for (store::ManagedObject* o : found.value())
        if (auto* object = dynamic_cast<Syncable*>(o)) {
            object->setRecordID(QString());
            object->setRecordData(QByteArray());
            object->setSynced(false);
        }
    log().info("%{public}s to resync count: %{public}d", entityName, int(found.value().size()));
}

void QmCloudManager::unsyncedCount(std::function<void(int)> completion) {
    int total = 0;
    if (store::Context* context = managedObjectContext())
        context->performAndWait([&] {
            for (const QString& entity : syncableEntities()) {
                auto n = context->count(store::FetchRequest(entity, store::Key(QStringLiteral("synced")) == QVariant(false)));
                if (n.ok()) total += *n;
            }
        });
    onMain([completion, total] {
        if (completion) completion(total);
    });
}

// ---- cloud errors

bool QmCloudManager::isError(const ck::Error& error, ck::ErrorCode code) {
    if (!error.isCloudError()) return false;
    if (error.code() == int(code)) return true;
    if (!error.is(ck::ErrorCode::PartialFailure) && !error.is(ck::ErrorCode::BatchRequestFailed)) return false;
    for (const auto& [item, e] : error.partialErrorsByItemID())
        if (e.is(code)) return true;
    return false;
}

bool QmCloudManager::retryIfRecoverable(const ck::OptionalError& error, const platform::Logger* log, std::function<void()> retry) {
    const platform::Logger& l = log ? *log : QmCloudManager::log();
    if (!error || !error->isCloudError()) return false;
    const std::optional<double> after = error->retryAfterSeconds();
    if (!after) {
        l.error("Error is not recoverable");
        return false;
    }
    // The server's delay, kept within sane bounds: never a busy loop, never an endless wait.
    const double seconds = std::clamp(std::isfinite(*after) ? *after : kMaximumRetryDelay, kMinimumRetryDelay, kMaximumRetryDelay);
    l.error("Error is recoverable. Will retry after %{public}f seconds", seconds);
    QObject* app = QCoreApplication::instance();
    if (!app) return false;
    QMetaObject::invokeMethod(app, [seconds, retry = std::move(retry)] {
        QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), retry);
    }, Qt::QueuedConnection);
    return true;
}

bool QmCloudManager::handleLimitExceeded(const ck::OptionalError& error, const platform::Logger* log,
                                         std::function<void(const ck::Error&)> handler) {
    const platform::Logger& l = log ? *log : QmCloudManager::log();
    if (!error || !error->isCloudError()) return false;
    if (!isError(*error, ck::ErrorCode::LimitExceeded)) {
        l.error("Error is not limitExceeded");
        return false;
    }
    QObject* app = QCoreApplication::instance();
    if (!app) return false;
    const ck::Error e = *error;
    QMetaObject::invokeMethod(app, [e, handler = std::move(handler)] { handler(e); }, Qt::QueuedConnection);
    return true;
}

std::optional<ck::Record> QmCloudManager::resolveConflict(
    const ck::OptionalError& error, const std::function<std::optional<ck::Record>(const ck::Record&, const ck::Record&)>& resolver) {
    if (!error || !error->isCloudError()) {
        log().fault("resolveConflict called on an error that was not a CKError. The error was %{public}s", describe(error));
        return std::nullopt;
    }
    if (!error->is(ck::ErrorCode::ServerRecordChanged)) {
        log().fault("resolveConflict called on a CKError that was not a serverRecordChanged error. The error was %{public}s", describe(error));
        return std::nullopt;
    }
    if (!error->clientRecord()) {
        log().fault("Failed to obtain client record from serverRecordChanged error. The error was %{public}s", describe(error));
        return std::nullopt;
    }
    if (!error->serverRecord()) {
        log().fault("Failed to obtain server record from serverRecordChanged error. The error was %{public}s", describe(error));
        return std::nullopt;
    }
    return resolver(*error->clientRecord(), *error->serverRecord());
}

bool QmCloudManager::isServerRecordChanged(const ck::OptionalError& error) {
    return error && error->is(ck::ErrorCode::ServerRecordChanged);
}

bool QmCloudManager::isZoneNotFoundOrDeleted(const ck::OptionalError& error) {
    return error && (error->is(ck::ErrorCode::ZoneNotFound) || error->is(ck::ErrorCode::UserDeletedZone));
}
