#pragma once
// The program's sync wiring: the one-at-a-time sync queue (uploads, deletion passes and the
// link-title fetches run there in turn), the upload one second after the last local change, the
// deletion pass one second after the last store change, the first-run records after the first
// sync, the server's push that starts a pull, the history token and the hourly purge with the
// retention sweep.
//
//   auto* sync = new SyncCoordinator(CloudKitManager::shared(), PersistenceController::shared(), this);
//   sync->setFirstRunDefaults([] { ... });
//   sync->start(sharedDefaults().boolValue(SettingsKey::enableSync));   // after the store loaded

#include "QmCloudKit/QmCloudManager.h"
#include "Quillmar/Sync/DeletionOperation.h"

#include "Platform/Core/OperationQueue.h"
#include "Platform/Core/Publish.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class CloudKitManager;
class PersistenceController;
namespace ck {
class PushListener;
}

class SyncCoordinator : public QObject, public QmCloudKitManagerDelegate {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 1000;

    SyncCoordinator(CloudKitManager& manager, PersistenceController& store, std::shared_ptr<HistoryTokenKeeper> keeper = nullptr,
                    QObject* parent = nullptr);
    ~SyncCoordinator() override;

    platform::OperationQueue& syncQueue() { return m_syncQueue; }
    HistoryTokenKeeper& tokenKeeper() { return *m_keeper; }
    CloudKitManager& manager() { return m_manager; }

    // Runs (on the main thread) after the first sync once the zone became ready: the first-run
    // lists and rules, which their maker creates only once.
    void setFirstRunDefaults(std::function<void()> make) { m_firstRunDefaults = std::move(make); }
    // Runs (on the main thread) with every push notification, after the pull has been asked for.
    void setRemoteNotificationHook(std::function<void()> hook) { m_remoteNotificationHook = std::move(hook); }

    // The store is loaded: the engine learns it, gets its delegate and the switch.
    void start(bool enableSync);
    void setEnableSync(bool on);

    // QmCloudKitManagerDelegate
    void cloudManagerCustomZoneReady() override;

    void scheduleDelayedSync(std::function<void()> completion = {});
    void scheduleDeletionOperation();
    // A local change of the store: an upload when one may start, or once the running sync ended.
    void localObjectsDidChange();
    // After sleep: a stop with an error becomes a stop without one.
    void didWake();
    // The push channel: registered (the token is logged as lower-case hex), failed, and a
    // notification, which pulls when it tells of a change in the database.
    void didRegisterForRemoteNotifications(const QByteArray& deviceToken);
    void didFailToRegisterForRemoteNotifications(const ck::Error& error);
    void didReceiveRemoteNotification(bool isDatabaseNotification);
    static QString deviceTokenText(const QByteArray& token);
    // The server's push answers (again): a sync that stopped on a network error runs again (the
    // changes made meanwhile go up, those made elsewhere come down).
    void serverReachableAgain();
    // The hourly clean: history before the token, then the retention sweep of the setting's days.
    void purgeHistoryAndOldItems(store::Context& context, int removeHistoryItemsAfterDays);

    int queuedDeletionOperations() const;

private:
    void addSyncOperation(std::function<void()> completion);
    void addDeletionOperation();
    void onRemoteChange();

    CloudKitManager& m_manager;
    PersistenceController& m_store;
    std::shared_ptr<HistoryTokenKeeper> m_keeper;
    platform::OperationQueue m_syncQueue{QStringLiteral("syncQueue")};
    QTimer m_delaySync;
    QTimer m_delayDeletion;
    std::vector<std::function<void()>> m_syncCompletions;
    std::function<void()> m_firstRunDefaults;
    std::function<void()> m_remoteNotificationHook;
    bool m_observingRemoteChanges = false;
    bool m_changedDuringSync = false;
    platform::CancellableSet m_subscriptions;
    std::unique_ptr<ck::PushListener> m_push;
};
