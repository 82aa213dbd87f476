/*
 * Keeps the objects of a local store and the records of one CloudKit zone in step. A pull runs
 * from fetchChanges through startPull and fetchZoneChanges, whose callbacks gather records that
 * saveZoneChanges writes in batches, and endPull closes it. A push runs from prepareUnsynced to
 * saveAndSync, which marks objects as synced once the server has taken them. Both directions
 * share, under m_mutex, the names of records merged into others and the links whose target has not
 * arrived. That bookkeeping is stored in the defaults before a change token moves past the batch
 * it came from.
 */
#include "QmCloudKit/QmCloudManager.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Joined with the zone name to form the subscription's ID, see createdPrivateSubscriptionKey.
constexpr const char* kSubscriptionPrefix = "PrivateSubscriptionID-";

// One reference is enough to move a record to the back of its batch in saveZoneChanges.
bool hasSingleReference(const ck::Record& record) {
    for (const auto& [key, value] : record.fields())
        if (value.reference()) return true;
    return false;
}

// The value that finds a record's object by its primary key (a record name, or an integer).
QVariant lookupValue(const ck::Value& value) {
    // A string wins over an integer, and a value that is neither is looked up as 0. Callers drop
    // null values beforehand, so a missing key does not turn into a search for 0.
    return value.string() ? QVariant(*value.string()) : QVariant(value.int64().value_or(0));
}

// Saves what a pull wrote under the pull's author, so that the deletion pass can tell it apart.
std::optional<store::Error> saveAsPull(store::Context& context, const QString& pullAuthor) {
    // The previous author is put back after a failed save as well; otherwise later local edits in
    // this context would count as the pull's. A failure is handed to the caller, who has to roll
    // the context back.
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
    // A function-local static, so it is created at first use and shared by the static helpers too.
    static const platform::Logger l("CloudManager");
    return l;
}

// Two queues are needed because setup blocks between its steps until the cloud queue is empty. If
// setup ran on that same queue, it would wait for itself.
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
    // A QPointer turns null when the manager is destroyed, so applicationManager() then returns
    // null and not a stale address.
    static QPointer<QmCloudManager> manager;
    return manager;
}
} // namespace

QmCloudManager* QmCloudManager::applicationManager() { return applicationManagerSlot().data(); }
void QmCloudManager::setApplicationManager(QmCloudManager* manager) { applicationManagerSlot() = manager; }

// The work queue is emptied first because its setup step adds cloud operations; the other way
// round, a new one could appear after the cloud queue was drained. The waits also matter for
// callbacks that use this without a guard, such as those of startPull.
QmCloudManager::~QmCloudManager() {
    m_workQueue->cancelAllOperations();
    m_workQueue->waitUntilAllOperationsAreFinished();
    m_cloudQueue->cancelAllOperations();
    m_cloudQueue->waitUntilAllOperationsAreFinished();
}

// The call is queued even when the caller is already on the manager's thread, so fn runs after the
// current function has returned. Qt drops queued calls whose receiver is destroyed first, so a
// completion may not run when the manager goes away.
void QmCloudManager::onMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// Reports through the event loop, so a caller does not get its completion while it is still inside
// its own call. An empty completion is allowed.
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
// Hands out shared ownership, so an operation keeps the database it started with even if
// setDatabases replaces it meanwhile.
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
// The flag is one of the conditions for creating the zone, so setup is tried again after each
// change. The lock is released first, because setup reads the flags under the same mutex.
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
// Switching sync on is the other condition that can unblock setup. Switching it off goes the same
// way, but createCustomZone then ends in fetchCustomZone, which returns without sending a request.
void QmCloudManager::setEnableCustomZoneSync(bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_enableCustomZoneSync = on;
    }
    setupEnvironment();
}
// The stored flag is read once and cached. A cached false set by fetchCustomZone therefore
// overrules a stored true for the rest of the run.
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

// Setting the status it already has does nothing: no signal and no new sync date. Callers may be
// on a queue's thread, so the signals are queued to the manager's thread.
void QmCloudManager::setSyncStatus(const SyncStatus& status) {
    {
        std::lock_guard lock(m_mutex);
        const SyncStatus old = m_syncStatus;
        m_syncStatus = status;
        if (status == old) return;
    }
    // The last sync is the last one that worked, not the last attempt.
    if (status == SyncStatus::stop()) setLastSyncDate(QDateTime::currentDateTimeUtc());
    // Emitted outside the lock, so a receiver can call syncStatus(). It may then read a newer
    // status than the one that caused the signal.
    onMain([this] {
        emit QmCloudManagerSyncStatusDidChanged();
        emit QmCloudManagerNotices::shared().syncStatusDidChange(this);
    });
}

// A missing or unreadable date comes back as no value, which means that no sync has succeeded yet.
std::optional<QDateTime> QmCloudManager::lastSyncDate() const {
    const QDateTime d = m_defaults.date(lastSyncDateDefaultsKey);
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

void QmCloudManager::setLastSyncDate(const std::optional<QDateTime>& date) {
    if (date && date->isValid()) m_defaults.set(lastSyncDateDefaultsKey, *date);
    else m_defaults.remove(lastSyncDateDefaultsKey);
}

// An absent key is the normal first run and stays silent, while a wrong type or empty data is
// logged. Both give no token, and a fetch without a token starts from the beginning, so a damaged
// entry costs a full fetch and loses nothing.
std::optional<ck::ServerChangeToken> QmCloudManager::changeToken(const QString& key) const {
    const QVariant v = m_defaults.object(key);
    if (!v.isValid()) return std::nullopt;
    if (v.typeId() != QMetaType::QByteArray || v.toByteArray().isEmpty()) {
        log().error("Failed to decode CKServerChangeToken from defaults key %{public}s", key);
        return std::nullopt;
    }
    return ck::ServerChangeToken::fromData(v.toByteArray());
}

// A null token removes the key, so changeToken does not later find an empty entry and log it as
// damaged.
void QmCloudManager::setChangeToken(const std::optional<ck::ServerChangeToken>& token, const QString& key) {
    if (!token || token->isNull()) m_defaults.remove(key);
    else m_defaults.set(key, token->data());
}

// Types missing from primaryKeyNames are identified by the record's name, which comes from the
// record ID and not from a field. Other types use the named field, which can be null in an
// incoming record; callers have to check for that.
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

// Loads the stored links first, so links left by an earlier run count even before the first pull
// of this one.
int QmCloudManager::pendingRelationCount() const {
    std::lock_guard lock(m_mutex);
    loadPendingLocked();
    return int(m_relationPendingSolveRecords.size() + m_pendingLinkMerges.size());
}

// Blocks the calling thread, in the same order as the destructor. Completions queued through
// onMain can still be outstanding when this returns.
void QmCloudManager::waitUntilQueuesAreIdle() {
    m_workQueue->waitUntilAllOperationsAreFinished();
    m_cloudQueue->waitUntilAllOperationsAreFinished();
}

// ---- readiness

void QmCloudManager::setupEnvironment() {
    // Runs on the work queue so that it may block. The steps report through flags set by their
    // callbacks, which is why the cloud queue is drained before each flag is read. The
    // subscription is not attempted until the zone is known to exist.
    m_workQueue->addOperation([this] {
        createCustomZone();
        m_cloudQueue->waitUntilAllOperationsAreFinished();
        if (!createdCustomZone()) return;
        subscribeToPrivateChanges();
        m_cloudQueue->waitUntilAllOperationsAreFinished();
        QmCloudKitManagerDelegate* delegate = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // Several setters start this setup, so the ready flag makes sure that the delegate
            // call or the first pull happens once. resetEnvironment and reset clear it again.
            if (!m_subscribedToPrivateChanges || m_environmentIsReady) return;
            m_environmentIsReady = true;
            delegate = m_delegate;
        }
        // The delegate is read again on the manager's thread, because it may have been changed
        // since the call was queued. Without a delegate the first pull starts right here.
        if (delegate) onMain([this] {
            if (QmCloudKitManagerDelegate* d = this->delegate()) d->cloudManagerCustomZoneReady();
        });
        else fetchChanges();
    });
}

// Creates the zone when it is not known yet and both conditions hold. In the other cases it passes
// to fetchCustomZone, which checks a known zone and does nothing for an unknown one. With no zone
// and the store not ready, for example, neither method sends a request.
void QmCloudManager::createCustomZone() {
    if (createdCustomZone() || !enableCustomZoneSync() || !coreDataIsReady()) {
        fetchCustomZone();
        return;
    }
    auto op = std::make_shared<ck::ModifyRecordZonesOperation>(std::vector<ck::RecordZone>{customZone()}, std::vector<ck::ZoneID>{});
    op->database = privateDatabase();
    // The retry may fire long after the operation, when the manager is gone, so it holds a guarded
    // pointer.
    QPointer<QmCloudManager> self(this);
    op->modifyRecordZonesCompletionBlock = [this, self](const std::vector<ck::RecordZone>& saved, const std::vector<ck::ZoneID>&,
                                                        const ck::OptionalError& error) {
        if (!self) return;
        if (error) {
            log().error("Create custom zone error: %{public}s", error->logDescription());
            // The result tells whether a new attempt is on its way, and this decides between a
            // waiting status and a final stop with the error.
            const bool scheduled = retryIfRecoverable(error, &log(), [self] {
                if (self) self->createCustomZone();
            });
            setSyncStatus(scheduled ? SyncStatus::waitingForRetry() : SyncStatus::stop(*error));
            return;
        }
        QStringList names;
        for (const ck::RecordZone& z : saved) names << z.logDescription();
        log().info("Create custom zone ok: %{public}s", names.join(QStringLiteral(", ")));
        // Stored as well as cached, so the next run checks the zone instead of creating it again.
        m_defaults.set(createdCustomZoneDefaultsKey, true);
        std::lock_guard lock(m_mutex);
        m_createdCustomZone = true;
    };
    m_cloudQueue->addOperation(op);
}

void QmCloudManager::fetchCustomZone() {
    // With sync off nothing goes to the server, not even a check of the zone.
    if (!createdCustomZone() || !enableCustomZoneSync()) return;
    // Asks the server whether the remembered zone still exists. A zone that was not found or was
    // deleted by the user counts as an answer, not as a failure, and leads to its creation. Other
    // errors are retried when the server names a delay, and otherwise the zone is treated as
    // missing.
    auto op = std::make_shared<ck::FetchRecordZonesOperation>(std::vector<ck::ZoneID>{customZone().zoneID});
    op->database = privateDatabase();
    QPointer<QmCloudManager> self(this);
    const ck::ZoneID wanted = customZone().zoneID;
    op->fetchRecordZonesCompletionBlock = [this, self, wanted](const std::map<ck::ZoneID, ck::RecordZone>& zones,
                                                               const ck::OptionalError& error) {
        if (!self) return;
        // isError also looks at the errors of single items, since a lookup by ID can report a
        // missing zone inside a partial failure.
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
            // The flag is cleared before createCustomZone is called, because with the flag still
            // set that method would come straight back here and ask again.
            onMain([this] {
                {
                    std::lock_guard lock(m_mutex);
                    m_createdCustomZone = false;
                }
                createCustomZone();
            });
            return;
        }
        // A successful answer that lacks the wanted zone is handled like a zone that was not
        // found.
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

// The subscribed flag lives in memory alone, so a new run subscribes again. The ID is derived from
// the zone name and stays equal between runs, so the same subscription is saved each time and not
// a further one.
void QmCloudManager::subscribeToPrivateChanges() {
    if (!enableCustomZoneSync() || subscribedToPrivateChanges()) return;
    ck::Subscription subscription(createdPrivateSubscriptionKey(), ck::Subscription::Kind::Database);
    // Asks for silent pushes that wake the app for a pull without showing an alert.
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

// Forgets everything the sync has stored, change tokens included, so the next pull starts from the
// beginning. It does not start a new setup; resetEnvironment or one of the setters does that.
void QmCloudManager::reset() {
    for (const QString& key : {createdCustomZoneDefaultsKey, databaseChangeTokenDefaultsKey, zoneChangeTokenDefaultsKey, lastSyncDateDefaultsKey,
                               supersededRecordNamesDefaultsKey, supersededRecordsToDeleteDefaultsKey, pendingRelationsDefaultsKey,
                               pendingLinkMergesDefaultsKey})
        m_defaults.remove(key);
    std::lock_guard lock(m_mutex);
    m_supersededBy.clear();
    m_supersededToDelete.clear();
    // Marked as loaded because the empty sets are now the true state. The pending links below are
    // treated the same way.
    m_supersededLoaded = true;
    // The store they refer to is emptied with the reset.
    m_relationPendingSolveRecords.clear();
    m_pendingLinkMerges.clear();
    m_pendingLoaded = true;
    m_createdCustomZone = false;
    m_subscribedToPrivateChanges = false;
    m_environmentIsReady = false;
}

// Milder than reset: the change tokens, merges and waiting links are kept, and just the zone and
// the subscription are established again. The ready flag has to be cleared too, or setup would end
// without notifying the delegate.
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
    // With sync off the completion runs at once, inside this call. Otherwise it is called later on
    // the manager's thread by endPull.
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
            // Kept apart from the completions of the running pull, which would otherwise be
            // answered with a result that may miss the latest changes.
            if (completion) m_nextPullCompletions.push_back(std::move(completion));
            return;
        }
        // Set in the same locked section that tested it, so two callers cannot both start a pull.
        m_pulling = true;
        if (completion) m_pullCompletions.push_back(std::move(completion));
    }
    startPull();
}

// Asks which zones have changed, then has the wanted one fetched. Expects m_pulling to be set
// already; fetchChanges and endPull see to that, and each path from here must end in endPull, or
// later requests would wait without end.
void QmCloudManager::startPull() {
    const std::optional<ck::ServerChangeToken> token = changeToken(databaseChangeTokenDefaultsKey);
    log().info("FetchChanges stared: %{public}s", describe(token));
    auto op = std::make_shared<ck::FetchDatabaseChangesOperation>(token);
    op->database = privateDatabase();
    // Shared by the callbacks: one collects the changed zones and the last one reads them after
    // this function has returned.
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
        // The final token is not stored here. It goes along to fetchZoneChanges, which stores it
        // after the zone's records have been saved.
        if (t && !zones->empty()) {
            log().info("Fetch database changes completed with token: %{public}s", t->logDescription());
            fetchZoneChanges(privateDatabase(), *t, *zones, [this](const ck::OptionalError& e) {
                // End of the pull: the relations that stayed open, then the status.
                if (syncRelationsHandler) {
                    // A handler replaces the built-in relation pass and has to call the function
                    // it is given. Without that call endPull is not reached and the pull counts as
                    // running.
                    syncRelationsHandler([this, e] { endPull(e); });
                } else {
                    // Also done after an error, since pages stored before it may have brought the
                    // targets that earlier links were waiting for.
                    solvePendingRelations();
                    endPull(e);
                }
            });
            return;
        }
        log().info("Fetch database changes completed with no changes");
        // Links an earlier run left waiting may have their other end here by now (the run ended
        // between the pull's last page and its relation pass).
        if (!syncRelationsHandler && pendingRelationCount() > 0) solvePendingRelations();
        endPull(std::nullopt);
    };
    m_cloudQueue->addOperation(op);
}

// Closes a pull and starts the next one if it was asked for meanwhile. If two requests come in
// during a pull, both completions wait in the second list, and one further pull answers them
// together.
void QmCloudManager::endPull(const ck::OptionalError& error) {
    onMain([this, error] {
        // Second copies an earlier pull or run could not delete yet.
        if (!error) deleteSupersededRecords();
        setSyncStatus(SyncStatus::stop(error));
        std::vector<Completion> done;
        bool again = false;
        {
            std::lock_guard lock(m_mutex);
            // Taken out under the lock and called after it is released, so that a completion may
            // call fetchChanges itself.
            done.swap(m_pullCompletions);
            if (m_pullAgain) {
                // The pulling flag stays set between the two pulls. A request made by one of the
                // completions below therefore joins the queue and does not start a second pull
                // beside this one.
                m_pullAgain = false;
                m_pullCompletions.swap(m_nextPullCompletions);
                again = true;
            } else {
                m_pulling = false;
            }
        }
        for (const Completion& c : done) c(error);
        if (again) {
            // Sync may have been switched off meanwhile. Ending the pull that was not started
            // answers its waiting completions and clears the pulling flag.
            if (enableCustomZoneSync()) startPull();
            else endPull(std::nullopt);
        }
    });
}

// Reads the zone's changes page by page. The record callbacks fill two shared lists, the token
// callbacks store the lists and then move the zone's token, and the last callback tells the
// caller. An expired token or a temporary error starts a new attempt with the same arguments, and
// the completion moves on to that attempt.
void QmCloudManager::fetchZoneChanges(std::shared_ptr<ck::Database> database, const ck::ServerChangeToken& databaseToken,
                                      const std::vector<ck::ZoneID>& zoneIDs, Completion completion) {
    QStringList names;
    for (const ck::ZoneID& z : zoneIDs) names << z.logDescription();
    log().info("fetchZoneChanges for id: %{public}s", names.join(QStringLiteral(", ")));
    std::map<ck::ZoneID, ck::ZoneConfiguration> configurations;
    // One key holds the zone token whatever the zone. This works because startPull passes on zones
    // of a single name.
    for (const ck::ZoneID& z : zoneIDs) configurations[z].previousServerChangeToken = changeToken(zoneChangeTokenDefaultsKey);
    auto op = std::make_shared<ck::FetchRecordZoneChangesOperation>(zoneIDs, configurations);
    op->database = database;
    // Set when this attempt hands over to a new one (expired token, scheduled retry): then only
    // the new attempt ends the stage, so the caller hears of it once.
    auto superseded = std::make_shared<bool>(false);
    // Set when the store refused a batch: no token may move past it.
    auto saveFailed = std::make_shared<bool>(false);
    // Records of other types have no place in the store, so both record callbacks leave them out
    // before they reach the shared lists.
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
        // After a refused page the later ones are left alone as well. Storing one of them and its
        // token would step over the page that failed.
        if (*saveFailed) return;
        if (!saveZoneChanges()) {
            *saveFailed = true;
            return;
        }
        // Moves after the page is stored. In the other order, a run that ended between the two
        // steps would not see that page again.
        setChangeToken(token, zoneChangeTokenDefaultsKey);
    };
    op->recordZoneFetchCompletionBlock = [this, database, databaseToken, zoneIDs, completion, superseded, saveFailed](
                                             const ck::ZoneID& zone, const std::optional<ck::ServerChangeToken>& token,
                                             const QByteArray&, bool, const ck::OptionalError& error) {
        log().info("recordZoneFetchCompletionBlock for zone %{public}s, token: %{public}s", zone.logDescription(), describe(token));
        // The server no longer knows the token, so the zone is read from the start. The records
        // gathered but not yet stored are dropped, as they come again. Those already stored are
        // found by their key and updated, not inserted twice.
        if (error && error->is(ck::ErrorCode::ChangeTokenExpired)) {
            log().error("recordZoneFetchCompletionBlock for %{public}s database with error: %{public}s", databaseToken.logDescription(),
                        error->logDescription());
            log().error("Change token expired, resetting token and trying again");
            {
                std::lock_guard lock(m_mutex);
                m_changedRecords.clear();
                m_deletedRecordsWithTypeIDs.clear();
            }
            // Must happen before the new attempt, which reads this key to build its configuration.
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
            // The retry takes the completion with it. Marking this attempt as superseded keeps the
            // last callback from answering the caller too early.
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
        // The zone token goes first. The database token decides whether the next pull hears of
        // this zone at all, so it may not run ahead of what the zone has stored.
        setChangeToken(token, zoneChangeTokenDefaultsKey);
        setChangeToken(databaseToken, databaseChangeTokenDefaultsKey);
    };
    op->fetchRecordZoneChangesCompletionBlock = [this, databaseToken, completion, superseded, saveFailed](const ck::OptionalError& error) {
        // The zone's own callback has run by now, so both shared flags have their final values.
        if (*superseded) return;
        ck::OptionalError result = error;
        // A refused save is not an error of the operation. It is turned into one here, so that the
        // pull does not end as a success and update the sync date.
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

// The caller holds m_mutex. Methods that use the two sets call this first, so the stored entries
// are in place before something is added. Entries with an empty name or a wrong type are skipped,
// which keeps damaged defaults from producing references to a record without a name.
void QmCloudManager::loadSupersededLocked() const {
    if (m_supersededLoaded) return;
    m_supersededLoaded = true;
    const QVariantMap names = m_defaults.dictionary(supersededRecordNamesDefaultsKey);
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        if (it.value().typeId() == QMetaType::QString && !it.key().isEmpty() && !it.value().toString().isEmpty())
            m_supersededBy.insert(it.key(), it.value().toString());
    for (const QVariant& v : m_defaults.array(supersededRecordsToDeleteDefaultsKey))
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty() && !m_supersededToDelete.contains(v.toString()))
            m_supersededToDelete << v.toString();
}

// Copies the sets under the lock and writes the defaults after releasing it. Loading comes first
// because saving sets that were not loaded would wipe what an earlier run had stored.
void QmCloudManager::storeSuperseded() {
    QVariantMap names;
    QVariantList toDelete;
    {
        std::lock_guard lock(m_mutex);
        loadSupersededLocked();
        for (auto it = m_supersededBy.constBegin(); it != m_supersededBy.constEnd(); ++it) names.insert(it.key(), it.value());
        for (const QString& n : m_supersededToDelete) toDelete << n;
    }
    if (names.isEmpty()) m_defaults.remove(supersededRecordNamesDefaultsKey);
    else m_defaults.set(supersededRecordNamesDefaultsKey, names);
    if (toDelete.isEmpty()) m_defaults.remove(supersededRecordsToDeleteDefaultsKey);
    else m_defaults.set(supersededRecordsToDeleteDefaultsKey, toDelete);
}

// Returns a copy whose references name the records that stay. With B merged into A, a reference to
// B becomes one to A with the same zone and the same action. The changed flag is set to true when
// that happens and is otherwise left alone, so the caller has to start it at false.
ck::Record QmCloudManager::resolvingSupersededReferences(const ck::Record& record, bool* changed) const {
    std::lock_guard lock(m_mutex);
    loadSupersededLocked();
    if (m_supersededBy.isEmpty()) return record;
    ck::Record out = record;
    for (const auto& [name, value] : record.fields()) {
        const ck::Reference* reference = value.reference();
        if (!reference) continue;
        // One lookup is enough, because supersede keeps the map free of chains.
        const auto it = m_supersededBy.constFind(reference->recordID.recordName);
        if (it == m_supersededBy.constEnd()) continue;
        out.set(name, ck::Value(ck::Reference(ck::RecordID(*it, reference->recordID.zoneID), reference->action)));
        if (changed) *changed = true;
    }
    return out;
}

// Also covers the parts of a second copy: the server deletes a record together with the target of
// its DeleteSelf reference, so storing it here would bring in an object whose record is about to
// vanish.
bool QmCloudManager::goesWithSupersededRecord(const ck::Record& record) const {
    std::lock_guard lock(m_mutex);
    loadSupersededLocked();
    if (m_supersededBy.contains(record.recordID().recordName)) return true;
    // A record that is deleted with the one it belongs to goes when that one goes.
    for (const auto& [name, value] : record.fields())
        if (const ck::Reference* r = value.reference())
            if (r->action == ck::ReferenceAction::DeleteSelf && m_supersededBy.contains(r->recordID.recordName)) return true;
    return false;
}

QString QmCloudManager::supersededBy(const QString& recordName) const {
    std::lock_guard lock(m_mutex);
    loadSupersededLocked();
    return m_supersededBy.value(recordName);
}

// Changes memory alone; saveZoneChanges stores the result once the batch is saved, or restores the
// old state. Example: with C merged into B, merging B into A adds B to A and turns the entry of C
// into C to A. The last argument is false when another device is the one to delete the loser.
void QmCloudManager::supersede(const ck::RecordID& loser, const QString& winner, bool deleteFromServer) {
    std::lock_guard lock(m_mutex);
    loadSupersededLocked();
    m_supersededBy.insert(loser.recordName, winner);
    // What named the loser now names the winner, also through an earlier merge.
    for (auto it = m_supersededBy.begin(); it != m_supersededBy.end(); ++it)
        if (it.value() == loser.recordName) it.value() = winner;
    if (deleteFromServer && !m_supersededToDelete.contains(loser.recordName)) m_supersededToDelete << loser.recordName;
}

void QmCloudManager::reuploadReferrers(Syncable& object) {
    // Their records name the object's old record; those that go with it (deleted with it on the
    // server) come again with the record that stays.
    for (const store::Relationship& r : object.entity().relationships()) {
        // Passed over are relationships without an inverse, those whose other side holds many
        // objects, since that side has no single reference to correct, and owned parts, which have
        // a cascade rule.
        if (!r.inverse || r.inverse->isToMany || r.deleteRule == store::DeleteRule::Cascade) continue;
        const QList<store::ManagedObject*> related = r.isToMany ? object.toMany(r.name) : QList<store::ManagedObject*>{object.toOne(r.name)};
        // An empty to-one link puts a null into the list; the cast leaves it null and the loop
        // skips it.
        for (store::ManagedObject* o : related)
            if (auto* s = dynamic_cast<Syncable*>(o)) s->setSynced(false);
    }
}

// Writes one pulled record into the context without saving; saveZoneChanges saves the batch as a
// whole. Second copies are dropped first and references redirected, then the object is found by
// its key or recognised as the same thing under another name. A local edit that is not uploaded
// yet wins over the record. Links whose target is not here are put aside for the relation pass.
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
    // Just for types identified by their record name. With a key of its own, the lookup above
    // already finds the same thing made on another device.
    if (!object && key == QLatin1String("recordID")) {
        if (Syncable* same = matchingObjectFor(context, record)) {
            // Two devices made the same thing each (the same copy, a first-run list): the record
            // with the lesser name stands for it on every device, the other leaves the server.
            const QString mine = same->recordID();
            const QString theirs = record.recordID().recordName;
            // Both devices compare the same two names and so reach the same decision without
            // talking to each other. With "a1" here and "b7" incoming, a1 stays and b7 is queued
            // for deletion. With b7 here and a1 incoming, the local object goes over to a1. An
            // object without a name has no record of its own and simply takes the incoming one.
            if (!mine.isEmpty() && mine != theirs) {
                if (mine < theirs) {
                    log().info("Merged the second copy %{public}s (%{public}s) into the local one", record.recordType(), theirs);
                    supersede(record.recordID(), mine);
                    // What the second copy was linked to and this one is not (the list one
                    // device put it in) goes up with the record that stays; what is not here
                    // yet, once it is.
                    if (takeMissingLinks(*same, record)) same->setSynced(false);
                    return;
                }
                // This device's record stays on the server until the device whose record stays
                // has seen it: that device takes over what only this copy had (the list one
                // device put it in) and then deletes it.
                supersede(ck::RecordID(mine, record.recordID().zoneID), theirs, false);
                // Objects that point to this one were uploaded with the name that is now leaving,
                // so they are marked for another upload.
                reuploadReferrers(*same);
            }
            object = same;
            merged = true;
        }
    }
    if (object && !object->synced()) {
        // A local edit not uploaded yet wins: the upload that follows sends it to the server,
        // into the record that stands for the object, with what only the other copy had.
        if (merged) {
            // Ties the object to the incoming record, so that the coming upload goes into that
            // record and not into the one that is leaving.
            recordmapping::storeSystemFields(*object, record);
            takeMissingLinks(*object, record);
        }
        log().info("Kept the local change of %{public}s (%{public}s)", record.recordType(), record.recordID().recordName);
        return;
    }
    // The cast gives null when the new object is not Syncable, and the check below then drops the
    // record.
    if (!object) object = dynamic_cast<Syncable*>(context.insertNewObject(record.recordType()));
    if (!object) {
        log().error("Record of type %{public}s has no stored entity", record.recordType());
        return;
    }
    // The record that stays keeps its values; a link only this device's copy had stays here too
    // (the device that deletes this copy's record sends it into the record that stays).
    ck::Record written = record;
    if (merged) addMissingLinks(*object, written);
    {
        // A newer version of the record replaces what waited for its older one.
        std::lock_guard lock(m_mutex);
        loadPendingLocked();
        // Compared after the removal, so the version goes up just when an entry really left. That
        // version tells saveZoneChanges whether the defaults need writing.
        const size_t before = m_relationPendingSolveRecords.size();
        std::erase_if(m_relationPendingSolveRecords, [&](const ck::Record& r) {
            return r.recordType() == written.recordType() && r.recordID().recordName == written.recordID().recordName;
        });
        if (m_relationPendingSolveRecords.size() != before) ++m_pendingVersion;
    }
    // False means that at least one link could not be made. Its own values are written by then, so
    // the object is usable while the link waits.
    if (!recordmapping::update(*object, written)) {
        // Only the links that are still open wait, so that the relation pass touches nothing else.
        QStringList open;
        for (const QString& name : recordmapping::syncableRelationships(*object)) {
            const ck::Value field = written.object(name);
            const ck::Reference* reference = field.reference();
            if (!reference) continue;
            // A link counts as open when it is empty and also when it still points to a former
            // target. An object moved from one list to another that has not arrived yet is such a
            // case.
            const auto* target = dynamic_cast<const Syncable*>(object->toOne(name));
            if (!target || target->recordID() != reference->recordID.recordName) open << name;
        }
        std::lock_guard lock(m_mutex);
        m_relationPendingSolveRecords.push_back(waitingPart(written, open));
        ++m_pendingVersion;
    }
    // A record that refers to a second copy goes up again, referring to the one that stays.
    object->setSynced(!refersToSecondCopy);
}

QStringList QmCloudManager::mergeableLinks(const Syncable& object) {
    // The links of a thing of its own; not the parts that are deleted with it (an item's data),
    // which go with the copy that leaves.
    QStringList out;
    for (const QString& name : recordmapping::syncableRelationships(object))
        if (const store::Relationship* r = object.entity().relationship(name); r && r->deleteRule != store::DeleteRule::Cascade) out << name;
    return out;
}

// Fills empty links of the object from the other copy and leaves existing ones alone. Returns
// whether a link was set, in which case the caller decides about a new upload. With missingOut
// given, the caller keeps track of targets that are not here; without it, they are queued in this
// method.
bool QmCloudManager::takeMissingLinks(Syncable& object, const ck::Record& other, bool* missingOut) {
    bool taken = false;
    bool missing = false;
    store::Context* context = object.managedObjectContext();
    // An object without a context has no store to search for targets.
    if (!context) return false;
    const ck::Record resolved = resolvingSupersededReferences(other);
    for (const QString& name : mergeableLinks(object)) {
        if (object.toOne(name)) continue;
        const ck::Value field = resolved.object(name);
        const ck::Reference* reference = field.reference();
        if (!reference) continue;
        const store::Relationship* r = object.entity().relationship(name);
        Syncable* target = recordmapping::fetchObject(*context, r->destinationName, reference->recordID.recordName);
        if (!target) {
            missing = true;
            continue;
        }
        object.setToOne(name, target);
        taken = true;
    }
    if (missingOut) {
        *missingOut = missing;
    } else if (missing) {
        // What it names may come later in the pull (a list after its item): the relation pass
        // takes it then.
        std::lock_guard lock(m_mutex);
        loadPendingLocked();
        // The record is queued as it came and not with its references resolved. They are resolved
        // again at the next try, which also takes in merges made until then.
        m_pendingLinkMerges.push_back({object.entity().name(), object.recordID(), waitingPart(other, mergeableLinks(object))});
        ++m_pendingVersion;
    }
    return taken;
}

// The counterpart of takeMissingLinks: the object's own links are copied into the incoming record
// before it is written over the object, since a record without them would clear them. A link the
// record already has is kept.
void QmCloudManager::addMissingLinks(Syncable& object, ck::Record& record) {
    for (const QString& name : mergeableLinks(object)) {
        auto* target = dynamic_cast<Syncable*>(object.toOne(name));
        if (!target || !record.object(name).isNull()) continue;
        // Named now if it never was, so that the reference and its own upload agree.
        const ck::Record targetRecord = recordmapping::record(*target, record.recordID().zoneID, false);
        const store::Relationship* r = object.entity().relationship(name);
        // The server should behave like the store. If deleting the target also deletes this object
        // here, the reference says so with DeleteSelf; otherwise the record survives its target.
        const ck::ReferenceAction action =
            r->inverse && r->inverse->deleteRule == store::DeleteRule::Cascade ? ck::ReferenceAction::DeleteSelf : ck::ReferenceAction::None;
        record.set(name, ck::Value(ck::Reference(targetRecord.recordID(), action)));
    }
}

// Sends the queued deletions, after a batch with merges and at the end of each pull without an
// error. A name leaves the queue after the server has confirmed it, so a failure or a restart
// leads to another try. The map of merged names keeps its entries, because other devices may still
// send records that refer to the old name.
void QmCloudManager::deleteSupersededRecords() {
    if (!enableCustomZoneSync()) return;
    QStringList names;
    {
        std::lock_guard lock(m_mutex);
        loadSupersededLocked();
        // Works on a copy, so the lock is not held while requests are built.
        names = m_supersededToDelete;
    }
    if (names.isEmpty()) return;
    log().info("Deleting %{public}d second copies from the server", int(names.size()));
    const ck::ZoneID zone = customZone().zoneID;
    QPointer<QmCloudManager> self(this);
    // The server takes at most 400 items a request.
    for (const std::vector<QString>& chunk : chunked(std::vector<QString>(names.begin(), names.end()), 400)) {
        // Chunks succeed or fail on their own: 900 names make requests of 400, 400 and 100, and a
        // failure of the second leaves just its 400 names for later.
        std::vector<ck::RecordID> ids;
        for (const QString& n : chunk) ids.emplace_back(n, zone);
        modifyRecordsDeleting(ids, Database::privateDatabase, ck::SavePolicy::IfServerRecordUnchanged,
                              [self, chunk](const std::vector<ck::RecordID>&, const ck::OptionalError& error) {
                                  // Kept for the next pull's try.
                                  if (error) log().error("Deleting second copies failed: %{public}s", error->logDescription());
                                  if (error || !self) return;
                                  {
                                      std::lock_guard lock(self->m_mutex);
                                      // Removed by name and not by clearing the list, since
                                      // further merges may have been queued while the request was
                                      // under way.
                                      for (const QString& n : chunk) self->m_supersededToDelete.removeAll(n);
                                  }
                                  self->storeSuperseded();
                              });
    }
}

// Returns type and name, joined by a line break, of local objects that must not be deleted
// although the server reports their deletion. Example: the local object is m5, and the batch
// brings a2 for the same thing and the deletion of m5. Since a2 is the lesser name this was a
// merge, so m5 stays and writeRecord later gives it the name a2.
QSet<QString> QmCloudManager::mergedAwayRecords(store::Context& context, const std::vector<ck::Record>& changed,
                                                const std::vector<std::pair<QString, ck::RecordID>>& deleted) {
    // When another device merged this device's record into its own, the server reports the
    // record that stays and, after it, the deletion of this device's record. Deleting the local
    // object first would lose what only this device knows of it (what refers to it); instead it
    // takes on the record that stays when that record comes. A merge always deletes the greater
    // name; a deleted record with a lesser name than the new one was deleted by its user.
    QSet<QString> out;
    if (deleted.empty()) return out;
    QSet<QString> deletedNames;
    for (const auto& [type, id] : deleted) deletedNames.insert(type + QLatin1Char('\n') + id.recordName);
    for (const ck::Record& incoming : changed) {
        const QString type = incoming.recordType();
        if (primaryKeyAndValue(incoming).first != QLatin1String("recordID")) continue;
        // An incoming record that already has an object here takes over nothing.
        if (recordmapping::fetchObject(context, type, incoming.recordID().recordName)) continue;
        const ck::Record record = resolvingSupersededReferences(incoming);
        Syncable* same = matchingObjectFor(context, record);
        // No local object stands for the same thing, so the record will simply be inserted.
        if (!same) continue;
        const QString mine = same->recordID();
        const QString key = type + QLatin1Char('\n') + mine;
        if (deletedNames.contains(key) && record.recordID().recordName < mine) out.insert(key);
    }
    return out;
}

// Stores the gathered records and deletions as one unit. True means that the caller may move the
// change token on, which includes an empty batch. After false the token has to stay, so that the
// server sends the batch again.
bool QmCloudManager::saveZoneChanges() {
    std::vector<ck::Record> changed;
    std::vector<std::pair<QString, ck::RecordID>> deleted;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out under the lock, so the callbacks find empty lists for the next page and the
        // store work below runs without holding the mutex for its whole length.
        changed.swap(m_changedRecords);
        deleted.swap(m_deletedRecordsWithTypeIDs);
    }
    if (changed.empty() && deleted.empty()) return true;
    log().info("saveZoneChanges: %{public}d, deleted %{public}d", int(changed.size()), int(deleted.size()));
    store::Context* context = managedObjectContext();
    if (!context) return false;
    bool ok = true;
    bool mergedNow = false;
    bool pendingChanged = false;
    // Waits for the block to finish, which is why it may use the local variables by reference.
    context->performAndWait([&] {
        // What the batch changes of the bookkeeping, to put back when the store refuses it.
        std::vector<ck::Record> pendingBefore;
        std::vector<PendingLinkMerge> linkMergesBefore;
        quint64 pendingVersionBefore = 0;
        QHash<QString, QString> supersededBefore;
        QStringList toDeleteBefore;
        {
            std::lock_guard lock(m_mutex);
            loadSupersededLocked();
            loadPendingLocked();
            // Copied after loading. A copy taken earlier would lack the entries of the former run,
            // and restoring it would throw them away.
            pendingBefore = m_relationPendingSolveRecords;
            linkMergesBefore = m_pendingLinkMerges;
            pendingVersionBefore = m_pendingVersion;
            supersededBefore = m_supersededBy;
            toDeleteBefore = m_supersededToDelete;
        }
        // Has to run before the deletions, because it searches for the very objects that the loop
        // below would remove.
        const QSet<QString> merging = mergedAwayRecords(*context, changed, deleted);
        QSet<QString> changedNames;
        for (const ck::Record& r : changed) changedNames.insert(r.recordID().recordName);
        QSet<QString> goneNames, goneTypedNames;
        for (const auto& [type, id] : deleted) {
            if (merging.contains(type + QLatin1Char('\n') + id.recordName)) {
                log().info("Kept %{public}s (%{public}s) for the record that stays", type, id.recordName);
                continue;
            }
            // Deletions come before the changed records, so a record that was deleted and made
            // again in this batch ends up as a new object and is not removed at the end.
            if (Syncable* object = recordmapping::fetchObject(*context, type, id.recordName)) context->deleteObject(object);
            goneTypedNames.insert(type + QLatin1Char('\n') + id.recordName);
            // A record deleted and made again in one batch is still to come.
            if (!changedNames.contains(id.recordName)) goneNames.insert(id.recordName);
        }
        if (!goneTypedNames.isEmpty()) {
            // Done before the records are written, so that links queued by this batch are not
            // touched by the clean-up.
            std::lock_guard lock(m_mutex);
            dropPendingForDeletedLocked(goneNames, goneTypedNames);
        }
        // Records that reference others come after those that do not, so references find their
        // targets in the same batch.
        std::stable_partition(changed.begin(), changed.end(), [](const ck::Record& r) { return !hasSingleReference(r); });
        // The order helps but does not settle everything: if a record refers to one that itself
        // refers to a third, both are in the second group and may come in the wrong order.
        // writeRecord then queues the link.
        for (const ck::Record& record : changed) writeRecord(*context, record);
        std::optional<store::Error> error = saveAsPull(*context, pullTransactionAuthor);
        if (!error) {
            std::lock_guard lock(m_mutex);
            // Compared by content, so the defaults are written and deletions sent just for a batch
            // that merged something.
            mergedNow = m_supersededBy != supersededBefore || m_supersededToDelete != toDeleteBefore;
            pendingChanged = m_pendingVersion != pendingVersionBefore;
            return;
        }
        // Undoes the objects of the refused batch. The bookkeeping below is put back with them,
        // since it would otherwise describe merges that did not happen.
        context->rollback();
        {
            std::lock_guard lock(m_mutex);
            // The batch comes again, and with it the merges it made and the links it left open.
            m_relationPendingSolveRecords = std::move(pendingBefore);
            m_pendingLinkMerges = std::move(linkMergesBefore);
            m_pendingVersion = pendingVersionBefore;
            m_supersededBy = supersededBefore;
            m_supersededToDelete = toDeleteBefore;
        }
        log().error("Storing the pulled changes failed: %{public}s", error->message);
        ok = false;
    });
    // Both before the caller moves the change token past the batch: a restart then still knows
    // what this batch left waiting.
    if (ok && pendingChanged) storePending();
    if (ok && mergedNow) {
        // Kept before the deletions go, so that a restart meanwhile still knows them.
        storeSuperseded();
        deleteSupersededRecords();
    }
    return ok;
}

// The caller holds m_mutex. References carry a name but no type, so targets are checked against
// the plain names, while waiting entries are checked by type and name. The plain set leaves out
// records that come again in the same batch, so links to those keep waiting.
void QmCloudManager::dropPendingForDeletedLocked(const QSet<QString>& deletedNames, const QSet<QString>& typedDeletedNames) {
    loadPendingLocked();
    bool changed = false;
    // A link to a record deleted for good is never made; one to a merged record is read as a
    // link to the record that stays.
    const auto stripGoneTargets = [&](ck::Record& record) {
        // Collected first and removed afterwards, since the fields cannot be changed while they
        // are being walked.
        std::vector<QString> gone;
        for (const auto& [name, value] : record.fields())
            if (const ck::Reference* r = value.reference())
                if (deletedNames.contains(r->recordID.recordName) && !m_supersededBy.contains(r->recordID.recordName)) gone.push_back(name);
        for (const QString& name : gone) record.remove(name);
        changed = changed || !gone.empty();
    };
    const auto hasReference = [](const ck::Record& record) {
        return std::any_of(record.fields().begin(), record.fields().end(), [](const auto& f) { return f.second.reference() != nullptr; });
    };
    const size_t relations = m_relationPendingSolveRecords.size();
    const size_t merges = m_pendingLinkMerges.size();
    std::erase_if(m_relationPendingSolveRecords, [&](ck::Record& r) {
        if (typedDeletedNames.contains(r.recordType() + QLatin1Char('\n') + r.recordID().recordName)) return true;
        stripGoneTargets(r);
        // An entry whose last reference was taken out waits for nothing and is dropped.
        return !hasReference(r);
    });
    std::erase_if(m_pendingLinkMerges, [&](PendingLinkMerge& m) {
        if (typedDeletedNames.contains(m.entityName + QLatin1Char('\n') + m.recordName)) return true;
        stripGoneTargets(m.other);
        return !hasReference(m.other);
    });
    if (changed || m_relationPendingSolveRecords.size() != relations || m_pendingLinkMerges.size() != merges) ++m_pendingVersion;
}

// Cuts a record down to what the relation pass needs: its identity, a primary key of its own if
// the type has one, and the named references. Ordinary values are left out, so that a later pass
// cannot write old ones over newer edits.
ck::Record QmCloudManager::waitingPart(const ck::Record& record, const QStringList& names) const {
    ck::Record out(record.recordType(), record.recordID());
    const auto [key, value] = primaryKeyAndValue(record);
    if (key != QLatin1String("recordID") && !value.isNull()) out.set(key, value);
    for (const QString& name : names)
        if (const ck::Value v = record.object(name); v.reference()) out.set(name, v);
    // The copy is no edit, so none of its fields should count as changed.
    out.clearChangedKeys();
    return out;
}

// The caller holds m_mutex. Reads both lists once per run and checks each entry, because the
// defaults may hold data in another form or types that are no longer synced. Unreadable entries
// are counted and skipped; the rest is still used.
void QmCloudManager::loadPendingLocked() const {
    if (m_pendingLoaded) return;
    m_pendingLoaded = true;
    const QStringList entities = syncableEntities();
    int unreadable = 0;
    const auto readRecord = [&](const QVariant& v) -> std::optional<ck::Record> {
        if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
        std::optional<ck::Record> r = ck::Record::fromJson(QJsonObject::fromVariantMap(v.toMap()));
        if (!r || !entities.contains(r->recordType())) return std::nullopt;
        return r;
    };
    std::vector<ck::Record> relations;
    for (const QVariant& v : m_defaults.array(pendingRelationsDefaultsKey)) {
        if (std::optional<ck::Record> r = readRecord(v)) relations.push_back(std::move(*r));
        else ++unreadable;
    }
    std::vector<PendingLinkMerge> merges;
    for (const QVariant& v : m_defaults.array(pendingLinkMergesDefaultsKey)) {
        const QVariantMap m = v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
        const QVariant entity = m.value(QStringLiteral("entityName")), name = m.value(QStringLiteral("recordName"));
        std::optional<ck::Record> r = readRecord(m.value(QStringLiteral("record")));
        // A merge needs all three parts: the entity and the name to find the object, and the
        // record with the links to take.
        if (!r || entity.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString || !entities.contains(entity.toString()) ||
            name.toString().isEmpty()) {
            ++unreadable;
            continue;
        }
        merges.push_back({entity.toString(), name.toString(), std::move(*r)});
    }
    if (unreadable) log().error("Skipped %{public}d waiting links that could not be read", unreadable);
    // Those of the earlier run are the older ones.
    m_relationPendingSolveRecords.insert(m_relationPendingSolveRecords.begin(), relations.begin(), relations.end());
    m_pendingLinkMerges.insert(m_pendingLinkMerges.begin(), merges.begin(), merges.end());
}

// Written in the form loadPendingLocked reads, so the keys of the two methods have to match.
// Loading first keeps the entries of an earlier run from being overwritten unread, and empty lists
// remove their keys.
void QmCloudManager::storePending() {
    QVariantList relations;
    QVariantList merges;
    {
        std::lock_guard lock(m_mutex);
        loadPendingLocked();
        for (const ck::Record& r : m_relationPendingSolveRecords) relations << r.toJson().toVariantMap();
        for (const PendingLinkMerge& m : m_pendingLinkMerges)
            merges << QVariantMap{{QStringLiteral("entityName"), m.entityName},
                                  {QStringLiteral("recordName"), m.recordName},
                                  {QStringLiteral("record"), m.other.toJson().toVariantMap()}};
    }
    if (relations.isEmpty()) m_defaults.remove(pendingRelationsDefaultsKey);
    else m_defaults.set(pendingRelationsDefaultsKey, relations);
    if (merges.isEmpty()) m_defaults.remove(pendingLinkMergesDefaultsKey);
    else m_defaults.set(pendingLinkMergesDefaultsKey, merges);
}

// Tries again to make the links that were left open. True means that the store took the result,
// not that nothing is waiting: links without a target go back into the lists for the next pull.
bool QmCloudManager::solvePendingRelations() {
    std::vector<ck::Record> pending;
    std::vector<PendingLinkMerge> merges;
    {
        std::lock_guard lock(m_mutex);
        loadPendingLocked();
        // Taken out as a whole, so entries queued by others during the pass are not mixed with
        // those being worked on.
        pending.swap(m_relationPendingSolveRecords);
        merges.swap(m_pendingLinkMerges);
    }
    if (pending.empty() && merges.empty()) return true;
    store::Context* context = managedObjectContext();
    if (!context) return false;
    std::vector<ck::Record> stillOpen;
    std::vector<PendingLinkMerge> mergesStillOpen;
    bool ok = true;
    context->performAndWait([&] {
        for (const PendingLinkMerge& m : merges) {
            // The object may have taken on another name since (a merge later in the pull).
            Syncable* object = recordmapping::fetchObject(*context, m.entityName, m.recordName);
            if (!object) object = recordmapping::fetchObject(*context, m.entityName, supersededBy(m.recordName));
            // The object is gone under its old and its new name, so its links are dropped.
            if (!object) continue;
            bool missing = false;
            // Passing the third argument stops takeMissingLinks from queuing the link itself,
            // which would enter it twice. A link taken over is new to the remaining record on the
            // server, so the object has to go up.
            if (takeMissingLinks(*object, m.other, &missing)) object->setSynced(false);
            // Still missing: it waits for the next pull.
            if (missing) mergesStillOpen.push_back({m.entityName, object->recordID(), m.other});
        }
        for (const ck::Record& pendingRecord : pending) {
            const ck::Record record = resolvingSupersededReferences(pendingRecord);
            const auto [key, value] = primaryKeyAndValue(record);
            if (value.isNull()) continue;
            const QVariant lookup = lookupValue(value);
            Syncable* object = recordmapping::fetchObject(*context, record.recordType(), key, lookup);
            // Deleted meanwhile: nothing waits any more.
            if (!object) continue;
            // The record holds only the links that were open; the others stay as they are.
            const QStringList relationships = recordmapping::syncableRelationships(*object);
            QStringList open;
            for (const auto& [name, field] : record.fields()) {
                const ck::Reference* reference = field.reference();
                const store::Relationship* r = reference ? object->entity().relationship(name) : nullptr;
                // Skips fields that are no references, such as the primary key kept by
                // waitingPart, and references that do not match a syncable relationship of the
                // entity.
                if (!r || !relationships.contains(name) || r->destinationName.isEmpty()) continue;
                // The synced flag is not touched here: the link came from the object's own record,
                // so the server already has it.
                if (Syncable* target = recordmapping::fetchObject(*context, r->destinationName, reference->recordID.recordName))
                    object->setToOne(name, target);
                else
                    open << name;
            }
            if (!open.isEmpty()) {
                log().error("Relation for <%{public}s: %{public}s> still not solved", record.recordType(), key);
                // Kept for the next pull: the other end may still arrive.
                stillOpen.push_back(waitingPart(record, open));
            }
        }
        if (const auto error = saveAsPull(*context, pullTransactionAuthor)) {
            log().error("Storing the solved relations failed: %{public}s", error->message);
            // Nothing of the pass was stored, so both lists are restored in full, including the
            // links that had been solved in memory.
            context->rollback();
            stillOpen = pending;
            mergesStillOpen = merges;
            ok = false;
        }
    });
    {
        std::lock_guard lock(m_mutex);
        // Put in front, because entries queued during the pass are newer.
        m_relationPendingSolveRecords.insert(m_relationPendingSolveRecords.begin(), stillOpen.begin(), stillOpen.end());
        m_pendingLinkMerges.insert(m_pendingLinkMerges.begin(), mergesStillOpen.begin(), mergesStillOpen.end());
        ++m_pendingVersion;
    }
    if (ok) storePending();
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
        // The answer arrives on a queue's thread. The records and the error are copied into the
        // queued call, as the references are not valid after the callback returns.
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

// Turns the unsynced objects of one entity into records and adds them to the caller's list, so
// several entities can share one upload. The map leads from the record name back to the object,
// which saveAndSync needs when the answer comes. A failed fetch adds nothing.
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
    // Links still waiting for their other end go up as they came: the object has none yet, and
    // a record without them would take them off the server.
    QHash<QString, ck::Record> waiting;
    {
        std::lock_guard lock(m_mutex);
        loadPendingLocked();
        // Limited to this entity, since records are matched by name alone below.
        for (const ck::Record& r : m_relationPendingSolveRecords)
            if (r.recordType() == entityName) waiting.insert(r.recordID().recordName, r);
    }
    for (store::ManagedObject* o : found.value()) {
        auto* object = dynamic_cast<Syncable*>(o);
        if (!object) continue;
        ck::Record record = recordmapping::record(*object, zone, true, assets);
        if (const auto w = waiting.constFind(record.recordID().recordName); w != waiting.constEnd())
            for (const auto& [name, value] : w->fields())
                if (value.reference() && record.object(name).isNull()) record.set(name, value);
        log().debug("%{public}s with recordID %{public}s is ready to sync", entityName, record.recordID().recordName);
        // The update date is noted at the moment of preparing. If it differs when the answer
        // comes, the object was edited meanwhile.
        objectIDs.insert(record.recordID().recordName, PreparedObject{object->objectID(), object->updateDate()});
        records.push_back(std::move(record));
    }
}

void QmCloudManager::saveAndSync(std::vector<ck::Record> records, ObjectMap objectIDs, store::Context& context, ck::SavePolicy policy,
                                 Completion completion, std::shared_ptr<recordmapping::AssetFiles> assets) {
    // With sync off this reports success without sending anything, and the objects keep their
    // unsynced flag for a later upload.
    if (!enableCustomZoneSync()) {
        complete(completion, std::nullopt);
        return;
    }
    // Kept as a plain pointer for the answer, so the context has to live until the upload is
    // finished.
    store::Context* ctx = &context;
    modifyRecordsSaving(records, Database::privateDatabase, policy,
                        [ctx, objectIDs, completion, assets](const std::vector<ck::Record>& saved, const ck::OptionalError& error) {
                            // The upload is over, whether it worked or not, so its temporary asset
                            // files can go. The next attempt writes its own.
                            if (assets) assets->remove();
                            // After an error no object is marked as synced, so the next
                            // preparation picks them up again.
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
                                    // The two checks that follow need the object's present name
                                    // and date, not those from the time of preparing.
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

// Collects the IDs of the records to delete and changes nothing itself. Objects without a stored
// record are left out, as there is nothing on the server to delete for them.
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

// Cuts the objects' ties to their records, so that the next upload creates new ones. The name, the
// system data and the flag have to go together: leftover data would still point to the old record.
// Saving the context is left to the caller.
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

// Counts at once in the calling thread but reports through the event loop. An entity whose count
// fails adds nothing, and without a context the total is 0.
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
    // These two codes just wrap the errors of single items. For a request with three records of
    // which one hit a limit, the outer code says partial failure, and the limit is found in the
    // loop below.
    if (!error.is(ck::ErrorCode::PartialFailure) && !error.is(ck::ErrorCode::BatchRequestFailed)) return false;
    for (const auto& [item, e] : error.partialErrorsByItemID())
        if (e.is(code)) return true;
    return false;
}

bool QmCloudManager::retryIfRecoverable(const ck::OptionalError& error, const platform::Logger* log, std::function<void()> retry) {
    const platform::Logger& l = log ? *log : QmCloudManager::log();
    if (!error || !error->isCloudError()) return false;
    // The delay named by the server is what makes an error recoverable here. A value that is not
    // finite is replaced by the maximum, because NaN would pass through the clamp unchanged.
    const std::optional<double> after = error->retryAfterSeconds();
    if (!after) {
        l.error("Error is not recoverable");
        return false;
    }
    // The server's delay, kept within sane bounds: never a busy loop, never an endless wait.
    const double seconds = std::clamp(std::isfinite(*after) ? *after : kMaximumRetryDelay, kMinimumRetryDelay, kMaximumRetryDelay);
    l.error("Error is recoverable. Will retry after %{public}f seconds", seconds);
    QObject* app = QCoreApplication::instance();
    // Without an application object there is no event loop to run the timer, so false tells the
    // caller that no retry will come.
    if (!app) return false;
    // Callers are often on a queue's thread, and a timer needs a thread with an event loop, so it
    // is started on the application's thread. A delay of 2.5 seconds becomes 2500 milliseconds.
    QMetaObject::invokeMethod(app, [seconds, retry = std::move(retry)] {
        QTimer::singleShot(int(seconds * 1000), QCoreApplication::instance(), retry);
    }, Qt::QueuedConnection);
    return true;
}

bool QmCloudManager::handleLimitExceeded(const ck::OptionalError& error, const platform::Logger* log,
                                         std::function<void(const ck::Error&)> handler) {
    const platform::Logger& l = log ? *log : QmCloudManager::log();
    if (!error || !error->isCloudError()) return false;
    // Checked through isError, so a limit reported for a single item inside a partial failure
    // counts as well.
    if (!isError(*error, ck::ErrorCode::LimitExceeded)) {
        l.error("Error is not limitExceeded");
        return false;
    }
    QObject* app = QCoreApplication::instance();
    if (!app) return false;
    const ck::Error e = *error;
    // The handler runs later on the application's thread and gets its own copy of the error. True
    // promises that it has been queued, not that it has run.
    QMetaObject::invokeMethod(app, [e, handler = std::move(handler)] { handler(e); }, Qt::QueuedConnection);
    return true;
}

std::optional<ck::Record> QmCloudManager::resolveConflict(
    const ck::OptionalError& error, const std::function<std::optional<ck::Record>(const ck::Record&, const ck::Record&)>& resolver) {
    // Each check guards the next: the conflict records are read after the code is known to be the
    // right one, and the resolver is called when both are present. A caller cannot tell these
    // refusals from a resolver that returns no record, except by the log.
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
    // The client's record comes first and the server's second; a resolver that mixes them up would
    // keep the wrong side.
    return resolver(*error->clientRecord(), *error->serverRecord());
}

bool QmCloudManager::isServerRecordChanged(const ck::OptionalError& error) {
    return error && error->is(ck::ErrorCode::ServerRecordChanged);
}

bool QmCloudManager::isZoneNotFoundOrDeleted(const ck::OptionalError& error) {
    // Tests the error's own code and does not look at single items, unlike the check in
    // fetchCustomZone. No error gives false.
    return error && (error->is(ck::ErrorCode::ZoneNotFound) || error->is(ck::ErrorCode::UserDeletedZone));
}
