/*
 * Decides when syncing happens: it turns store changes, server notifications, waking and a
 * returning connection into operations on one queue. Requests pass through two single-shot timers,
 * one for syncs and one for deletion passes, so that a burst of them ends in one operation.
 * Starting loads the history token and enables the zone; the observers and the push listener are
 * set up once the zone is reported ready. Whether a local change may start a sync depends on the
 * manager's status, and changes made during a running sync are remembered until it ends.
 */
#include "Quillmar/Sync/SyncCoordinator.h"

#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/SyncOperation.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Cloud/Database.h"
#include "Platform/Core/Logger.h"

namespace {
const platform::Logger& log() {
    static const platform::Logger l("SyncDelegate");
    return l;
}
} // namespace

SyncCoordinator::SyncCoordinator(CloudKitManager& manager, PersistenceController& store, std::shared_ptr<HistoryTokenKeeper> keeper,
                                 QObject* parent)
    : QObject(parent), m_manager(manager), m_store(store),
      m_keeper(keeper ? std::move(keeper) : std::make_shared<HistoryTokenKeeper>()) {
    m_delaySync.setSingleShot(true);
    m_delaySync.setInterval(kDebounceMs);
    connect(&m_delaySync, &QTimer::timeout, this, [this] {
        std::vector<std::function<void()>> completions;
        // Taken out before the operation is made, so a completion that asks for another sync adds
        // itself to the next round and not to the list being run.
        completions.swap(m_syncCompletions);
        addSyncOperation([completions] {
            for (const auto& c : completions)
                if (c) c();
        });
    });
    connect(&m_manager, &QmCloudManager::QmCloudManagerSyncStatusDidChanged, this, [this] {
        // If the sync ended with an error, canStartSync is false and the flag stays set; a later
        // status change that clears the error then starts the sync.
        if (m_changedDuringSync && m_manager.canStartSync()) {
            m_changedDuringSync = false;
            scheduleDelayedSync();
        }
    });
    m_delayDeletion.setSingleShot(true);
    m_delayDeletion.setInterval(kDebounceMs);
    connect(&m_delayDeletion, &QTimer::timeout, this, [this] { addDeletionOperation(); });
}

SyncCoordinator::~SyncCoordinator() {
    if (m_push) m_push->stop();
    m_syncQueue.cancelAllOperations();
}

// The order matters: the token is loaded and the delegate set before sync is enabled, as a ready
// zone leads to cloudManagerCustomZoneReady and from there to a deletion pass that reads the
// token.
void SyncCoordinator::start(bool enableSync) {
    m_keeper->loadHistoryToken();
    m_manager.setCoreDataIsReady(true);
    m_manager.setDelegate(this);
    setEnableSync(enableSync);
}

// Switching off drops the listener altogether; the next report of a ready zone makes a new one.
void SyncCoordinator::setEnableSync(bool on) {
    m_manager.setEnableCustomZoneSync(on);
    if (!on && m_push) {
        m_push->stop();
        m_push.reset();
    }
}

// May run more than once, for instance after sync was switched off and on. The two guards below
// keep it from subscribing twice or adding a second listener.
void SyncCoordinator::cloudManagerCustomZoneReady() {
    log().debug("Queue for sync operation because of cusom zone ready");
    QPointer<SyncCoordinator> self(this);
    // Passed as a completion, so the first-run defaults are applied after the sync operation and
    // not before it.
    scheduleDelayedSync([self] {
        if (self && self->m_firstRunDefaults) self->m_firstRunDefaults();
    });
    // Deletions made while the program could not send them (it quit within the second after
    // them, or sync was off) go now rather than after the next change of the store.
    scheduleDeletionOperation();
    // Without a container the flag stays false, and the next call tries again.
    if (!m_observingRemoteChanges && m_store.container()) {
        m_observingRemoteChanges = true;
        m_subscriptions << m_store.container()->remoteChangePublisher().receiveOnMain().sink([self](const auto&) {
            if (self) self->onRemoteChange();
        });
    }
    // The server's push: every change made elsewhere starts a pull.
    if (!m_push && m_manager.privateDatabase()) {
        m_push = std::make_unique<ck::PushListener>(m_manager.privateDatabase());
        // The long poll is the push channel: a database change elsewhere is its one notification;
        // its registration is the first wait the server accepts, the subscription its address.
        connect(m_push.get(), &ck::PushListener::remoteNotification, this, [this] { didReceiveRemoteNotification(true); },
                Qt::QueuedConnection);
        connect(m_push.get(), &ck::PushListener::listening, this,
                [this] { didRegisterForRemoteNotifications(m_manager.createdPrivateSubscriptionKey().toUtf8()); });
        connect(m_push.get(), &ck::PushListener::listeningFailed, this,
                [this](const ck::Error& error) { didFailToRegisterForRemoteNotifications(error); });
        // Back from a time without the server: what failed to go up goes now.
        connect(m_push.get(), &ck::PushListener::listening, this, [this] { serverReachableAgain(); });
        // Started last, when the signals are connected, so that no early one is missed.
        m_push->start();
    }
}

// Completions pile up while the timer waits: three requests in quick succession lead to one
// operation that calls the three of them. As the wait restarts, steady requests keep putting the
// sync off.
void SyncCoordinator::scheduleDelayedSync(std::function<void()> completion) {
    if (completion) m_syncCompletions.push_back(std::move(completion));
    m_delaySync.start(); // a new request restarts the wait
}

void SyncCoordinator::addSyncOperation(std::function<void()> completion) {
    log().debug("Add Sync Operation to sync queue");
    auto op = std::make_shared<SyncOperation>(m_manager);
    op->setCompletionBlock(std::move(completion));
    m_syncQueue.addOperation(op);
}

// Sync operations share the queue, so the type of each entry has to be tested.
int SyncCoordinator::queuedDeletionOperations() const {
    int n = 0;
    for (const auto& op : m_syncQueue.operations())
        if (dynamic_cast<DeletionOperation*>(op.get())) ++n;
    return n;
}

void SyncCoordinator::onRemoteChange() {
    log().debug("On remote change");
    if (!m_manager.enableCustomZoneSync()) return; // with sync off nothing is sent
    // The pull at the end of a deletion pass may itself change the store; while that pass is in
    // the queue, such a change does not ask for another.
    if (queuedDeletionOperations() > 0) {
        log().debug("Deletaion Operation has been queued.");
        return;
    }
    scheduleDeletionOperation();
}

void SyncCoordinator::scheduleDeletionOperation() { m_delayDeletion.start(); }

void SyncCoordinator::addDeletionOperation() {
    log().debug("Add Deletion Operation to sync queue");
    // Passes share one keeper, so each begins at the token the one before it left.
    m_syncQueue.addOperation(std::make_shared<DeletionOperation>(m_manager, m_keeper));
}

void SyncCoordinator::localObjectsDidChange() {
    // Three cases end here. During a running sync the change is remembered; with sync off, or
    // after a stop with an error, it is merely logged. The objects remain unsynced in the store,
    // and the next upload collects them.
    if (!m_manager.canStartSync()) {
        // A change made while a sync runs goes up once that one has ended.
        if (m_manager.enableCustomZoneSync() && m_manager.syncStatus().kind != SyncStatus::Kind::stop) m_changedDuringSync = true;
        log().debug("Queue for sync operation stopped because of the current status can not sync");
        return;
    }
    log().debug("Queue for sync operation because of object content changed");
    scheduleDelayedSync();
}

void SyncCoordinator::serverReachableAgain() {
    const SyncStatus status = m_manager.syncStatus();
    if (status.kind != SyncStatus::Kind::stop || !status.error) return;
    const ck::Error& e = *status.error;
    // Other errors are not cured by a connection, so they stay in the status.
    if (!e.is(ck::ErrorCode::NetworkFailure) && !e.is(ck::ErrorCode::NetworkUnavailable) && !e.is(ck::ErrorCode::ServiceUnavailable))
        return;
    log().debug("The server answers again: syncing");
    // The error has to go first, as canStartSync refuses while it is there. Should the status
    // signal schedule a sync as well, the call below just restarts the same timer.
    m_manager.setSyncStatus(SyncStatus::stop());
    scheduleDelayedSync();
}

// Two hex digits a byte: the bytes of "ab" become "6162".
QString SyncCoordinator::deviceTokenText(const QByteArray& token) { return QString::fromLatin1(token.toHex()); }

void SyncCoordinator::didRegisterForRemoteNotifications(const QByteArray& deviceToken) {
    log().debug("Application did register for remote notification with device token: %{public}s", deviceTokenText(deviceToken));
}

void SyncCoordinator::didFailToRegisterForRemoteNotifications(const ck::Error& error) {
    log().debug("Application did failed to register for remote notification: %{public}s", error.localizedDescription());
}

void SyncCoordinator::didReceiveRemoteNotification(bool isDatabaseNotification) {
    log().debug("Application did receive remote notification");
    if (!isDatabaseNotification) return;
    m_manager.fetchChanges([](const ck::OptionalError& error) {
        if (error) log().debug("CloudKit Manager, refresh changed failed: %{public}s", error->localizedDescription());
        else log().debug("CloudKit Manager, refresh changed successed");
    });
    // Runs right after the pull has been asked for, without waiting for its result.
    if (m_remoteNotificationHook) m_remoteNotificationHook();
}

// Clears whatever error stopped the sync, not just network ones as serverReachableAgain does. It
// schedules nothing itself; a sync follows from the status signal if a change was waiting.
void SyncCoordinator::didWake() {
    const SyncStatus status = m_manager.syncStatus();
    if (status.kind == SyncStatus::Kind::stop && status.error) m_manager.setSyncStatus(SyncStatus::stop());
}

void SyncCoordinator::purgeHistoryAndOldItems(store::Context& context, int days) {
    // History is cut at the token of the last pass, so deletions not yet sent remain readable.
    // This comes before the sweep, whose own deletions are newer than the token and are left for
    // the next pass. Without a token no history is removed.
    if (const std::optional<store::HistoryToken> token = m_keeper->lastToken()) {
        auto deleted = context.deleteHistory(*token);
        if (deleted.ok()) log().debug("Deleted persist history before %{public}s", token->logDescription());
        else log().error("Deleted persist history before %{public}s failed: %{public}s", token->logDescription(), deleted.error()->message);
    }
    // A value below 1 skips the sweep, so old items are kept.
    if (days >= 1) {
        const int removed = DeletionOperation::removeOldPasteItems(days, context);
        log().debug("%ld old paste items has been deleted.", removed);
    }
    // The sweep does not save, so its changes are written here, along with others pending in the
    // same context.
    if (context.hasChanges())
        if (auto e = context.save()) log().error("Saving after the clean failed: %{public}s", e->message);
}
