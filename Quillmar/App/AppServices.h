#pragma once
// What the application delegate asks of the other subsystems, in one place: the reporting
// client, launch at login, system messages, the store, the clipboard monitor, the paste engine,
// sync, the updater and the welcome page. DefaultAppServices calls the real ones; tests put a
// recording stand-in in its place.
//
// Subsystems that are not built yet are reached through the entry points marked "entry point"
// below; until their code exists they log that they were called and do nothing.

#include "Platform/Store/Types.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class PasteEngine;
class PasteboardMonitor;
class QObject;
class QuickSelectKeys;
struct SystemMessageConfiguration;
class UpdaterController;
class WindowPresenter;
class WindowViewModel;

namespace store {
class ManagedObjectContext;
}

class SyncCoordinator;

class LinkMetadataFetcher;

class AppServices {
public:
    virtual ~AppServices() = default;

    // The per-installation identifier (item-store helpers; entry point).
    virtual QString installationIdentifier();
    // The reporting client with the launch options, its user set to `userId`.
    virtual void startReportingClient(const QString& userId);
    virtual void addBreadcrumb(const QString& category, const QVariantMap& data);

    virtual void migrateAutoStartFromHelper();
    virtual void killLauncherIfRunning();
    virtual void configureSystemMessages(const SystemMessageConfiguration& configuration);

    // Sync side: the persistent-history token (entry point).
    virtual void loadHistoryToken();
    // The store: loads it; the completion runs on the main thread.
    virtual void loadPersistentStores(std::function<void(std::optional<store::Error>)> completion);
    virtual store::ManagedObjectContext* viewContext();
    // Sync side, once the store has loaded: the cloud manager learns that the store is ready,
    // gets its delegate and whether custom-zone sync is on (entry point).
    virtual void prepareCloudSync(bool enableCustomZoneSync);
    // First-run set-up without sync: the statistics record and the default exclusion rules.
    virtual void createDefaultListAndExcludeRules();
    // Tells the user that the store could not be opened.
    virtual void showStoreLoadFailure(const store::Error& error);
    // Registers for pushes of the sync server (entry point).
    virtual void registerForRemoteNotifications();

    // Makes the clipboard monitor and the paste engine. `delegate` receives the monitor's notices
    // (started, stopped, captured); the engine works with the view model and the presenter.
    virtual void attach(QObject* delegate, WindowViewModel* viewModel, WindowPresenter* presenter);
    // At quit, before the view model and the windows go: the monitor stops and lets go of them,
    // so no capture on the store's writer queue reaches a freed object, and a copy whose save
    // is still queued is written before this returns (waiting at most kQuitSaveWaitMs; a save
    // that has not started by then is dropped).
    virtual void applicationWillTerminate();
    static constexpr int kQuitSaveWaitMs = 5000;
    virtual void setPasteboardMonitoring(bool run);
    virtual bool isMonitoring() const;
    virtual void checkPasteboard();
    // Replaces a running monitor timer, so a new interval applies at once.
    virtual void restartMonitorTimer();

    // The paste engine: a copy-or-paste request; the notice that stored items changed (entry
    // point).
    virtual void handleCopyPasteAction(const CopyPasteAction& action);
    virtual void handlePasteItemsDidUpdate();
    // The quick-select key handler, looking at key events while monitoring runs.
    virtual void installQuickSelectKeys();
    virtual void removeQuickSelectKeys();

    // The URL command of the program's scheme.
    virtual void handleURL(const QString& url);
    // The prompt after the sync server lost the account's data: resync or purge the local data.
    virtual void showICloudPurgeOptions();

    // Housekeeping: one run of the hourly clean task (the history and retention sweep of the sync
    // side, an entry point, then the temporary folder); the wake from sleep; a change of the view
    // context (sync side; entry points).
    virtual void performCleanTask();
    virtual void handleDidWake();
    virtual void handleViewContextObjectsDidChange();

    virtual void configureUpdater();
    // A check for updates the user asked for (the settings window's button).
    virtual void checkForUpdates();

    // The store-wide operations of the menu and the shortcuts, on the store's writer queue:
    // every item deleted, lists, rules, applications and statistics kept (the reset of the
    // settings' Sync tab), and the All list emptied (the "empty items" shortcut).
    virtual void resetStore();
    virtual void emptyAllItems();

    // The sync wiring (made on first use).
    SyncCoordinator& syncCoordinator();

private:
    QPointer<SyncCoordinator> m_sync;
    std::shared_ptr<LinkMetadataFetcher> m_linkFetcher;
    QPointer<WindowViewModel> m_viewModel;
    QPointer<WindowPresenter> m_presenter;
    QPointer<PasteboardMonitor> m_monitor;
    QPointer<PasteEngine> m_engine;
    QPointer<QuickSelectKeys> m_quickSelectKeys;
    QPointer<UpdaterController> m_updater;
};
