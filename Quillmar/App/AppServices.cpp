#include "Quillmar/App/AppServices.h"

#include "Quillmar/App/ShellHooks.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/SyncCoordinator.h"
#include "Quillmar/Sync/SyncViewModel.h"
#include "SmartListCore/PasteListExtension.h"
#include "QuillmarKit/PasteList.h"
#include "Quillmar/App/Feedback.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/Feedback.h"
#include "Quillmar/Browser/ItemInspector.h"

#include "AutoStartKit/AutoStart.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/CrashReport/ReportingClient.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/App/UpdaterController.h"
#include "Quillmar/Common/WindowUndo.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PersistenceController.h"
#include "SystemMessageKit/SystemMessageManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QPointer>

#include <limits>

#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/App/Housekeeping.h"
#include "Quillmar/App/KeyValueStore.h"
#include "Quillmar/App/SyncStatusCommand.h"
#include "Quillmar/Settings/ICloudPurgeOptions.h"
#include "Quillmar/Capture/InstallationIdentifier.h"
#include "Quillmar/Capture/LinkMetadata.h"
#include "Quillmar/Capture/ItemStoreHelpers.h"
#include "Quillmar/Capture/PasteEngine.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "Quillmar/Capture/QuickSelectKeys.h"
#include "Quillmar/Capture/SourceApplication.h"

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

} // namespace

QString AppServices::installationIdentifier() { return ::installationIdentifier(); }

void AppServices::startReportingClient(const QString& userId) {
    crashreport::Options options;
    options.appHangTimeoutInterval = 10.0;
    options.tracesSampleRate = 1.0;
    options.enableCoreDataTracing = false;
    options.enableSwizzling = false;
    crashreport::ReportingClient::start(options);
    crashreport::ReportingClient::setUser({userId});
}

void AppServices::addBreadcrumb(const QString& category, const QVariantMap& data) {
    crashreport::ReportingClient::addBreadcrumb({category, {}, data});
}

void AppServices::migrateAutoStartFromHelper() { AutoStartHelper::migrateAutoStartFromHelper(); }
void AppServices::killLauncherIfRunning() { AutoStartHelper::killLauncherIfRunning(); }

void AppServices::configureSystemMessages(const SystemMessageConfiguration& configuration) {
    SystemMessageManager::configure(configuration);
}

SyncCoordinator& AppServices::syncCoordinator() {
    if (!m_sync) m_sync = new SyncCoordinator(CloudKitManager::shared(), PersistenceController::shared(), nullptr,
                                              QCoreApplication::instance());
    return *m_sync;
}

void AppServices::loadHistoryToken() { syncCoordinator().tokenKeeper().loadHistoryToken(); }

void AppServices::loadPersistentStores(std::function<void(std::optional<store::Error>)> completion) {
    PersistenceController::shared().loadPersistentStores(std::move(completion));
}

store::ManagedObjectContext* AppServices::viewContext() { return PersistenceController::shared().viewContext(); }

void AppServices::prepareCloudSync(bool enableCustomZoneSync) {
    log().debug("Custom zone sync %{public}s", enableCustomZoneSync ? "on" : "off");
    SyncCoordinator& sync = syncCoordinator();
    sync.setFirstRunDefaults([this] { createDefaultListAndExcludeRules(); });
    // Another machine that is busy is a good moment to look for its settings too.
    sync.setRemoteNotificationHook([] { UbiquitousKeyValueStore::defaultStore().synchronize(); });
    // Page titles of copied links are fetched on the sync queue, one at a time, with sync on
    // or off (the fetch only reads the link's page).
    if (!m_linkFetcher) {
        m_linkFetcher = std::make_shared<LinkMetadataFetcher>(sync.syncQueue(), PersistenceController::shared());
        m_linkFetcher->installAsHandOff();
    }
    sync.start(enableCustomZoneSync);
}

void AppServices::createDefaultListAndExcludeRules() {
    store::ManagedObjectContext* context = viewContext();
    if (!context) return;
    PasteStats* stats = PasteStats::getOrCreatePasteStats(*context);
    if (!stats) return;
    // Each half once: the flags travel with the statistics record, so another machine whose
    // store already has them makes nothing again.
    if (!stats->defaultListCreated()) {
        createDefaultSmartLists(*context);
        auto* pinned = context->insert<PasteList>();
        pinned->setListType(PasteList::normalListType);
        pinned->setListStyle(qint16(PasteListStyle::richList));
        pinned->setName(QString::fromUtf8("\xF0\x9F\x93\x8C")); // U+1F4CC
        pinned->setSortWeight(0);
        pinned->markUnsynced();
        stats->setDefaultListCreated(true);
        stats->markUnsynced();
    }
    if (!stats->defaultExcludeRulesCreated()) {
        ExcludeRuleDefaults::createDefaultRules(*context);
        stats->setDefaultExcludeRulesCreated(true);
        stats->markUnsynced();
    }
    if (context->hasChanges())
        if (auto e = context->save()) log().error("Saving the first-run records failed: %{public}s", e->message);
}

void AppServices::showStoreLoadFailure(const store::Error& error) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Quillmar"),
                                QStringLiteral("Quillmar could not open its database"));
    if (error.code == store::ErrorCode::Damaged)
        box->setInformativeText(error.message +
                                QStringLiteral("\n\nThe damaged database was kept as \"%1\"; Quillmar goes on with a new, "
                                               "empty one.").arg(error.keptFile));
    else
        box->setInformativeText(error.message +
                                QStringLiteral("\n\nCopied items are not recorded until the database can be opened. "
                                               "Nothing in the database folder was changed."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// The server's changes arrive through the sync wiring's long poll once the zone is ready.
void AppServices::registerForRemoteNotifications() {}

void AppServices::attach(QObject* delegate, WindowViewModel* viewModel, WindowPresenter* presenter) {
    m_viewModel = viewModel;
    m_presenter = presenter;
    if (m_monitor) return;
    PasteboardMonitor::Environment env;
    env.checkBeforeFrontmostChanges = false; // the delegate's frontmost-application observer checks
    auto* monitor = new PasteboardMonitor(env, delegate);
    m_monitor = monitor;
    QPointer<WindowViewModel> vm(viewModel);
    QObject::connect(monitor, &PasteboardMonitor::monitoringDidStart, delegate,
                     [delegate] { QMetaObject::invokeMethod(delegate, "statusItemMonitoringDidStart"); });
    QObject::connect(monitor, &PasteboardMonitor::monitoringDidStop, delegate,
                     [delegate] { QMetaObject::invokeMethod(delegate, "statusItemMonitoringDidStop"); });
    QObject::connect(monitor, &PasteboardMonitor::animateStatusItemIcon, delegate,
                     [delegate] { QMetaObject::invokeMethod(delegate, "animateStatusItemIcon"); });
    QObject::connect(monitor, &PasteboardMonitor::pasteItemsDidUpdate, delegate, [vm] {
        if (vm) vm->pasteItemsDidUpdate.send();
    });
    // Sent on the store's writer queue; the subject is safe to send from there.
    WindowViewModel* raw = viewModel;
    monitor->setPasteItemsWillInsertNewOrUpdateExists(
        [raw](const QList<store::ObjectID>& ids) { raw->pasteItemsWillInsertNewOrUpdateExists.send(ids); });

    QPointer<PasteboardMonitor> mon(monitor);
    PasteEngine::Hooks hooks = pasteEngineShellHooks(viewModel, presenter);
    hooks.recordChangeCount = [mon](qint64 count) {
        if (mon) mon->setPasteboardCurrentChangeCount(count);
    };
    m_engine = new PasteEngine(std::move(hooks), PasteEngine::Platform::live(), delegate);
    itemInspectorHooks().recordChangeCount = [mon](qint64 count) {
        if (mon) mon->setPasteboardCurrentChangeCount(count);
    };
    itemInspectorHooks().sendFeedbackMail = [](const QString& topic, const QString& body) { sendFeedbackMail(topic, body); };
    m_quickSelectKeys = new QuickSelectKeys(*viewModel, quickSelectKeysShellHooks(presenter), delegate);
}

void AppServices::applicationWillTerminate() {
    auto* monitor = m_monitor.data();
    if (!monitor) return;
    monitor->detachListeners();
    // A copy whose save is still queued is written first, for a bounded time: the writer queue
    // may be busy with long store work of its own (the search index of a huge text), and
    // quitting must not wait for that.
    if (monitor->waitForPendingSaves(std::chrono::milliseconds(kQuitSaveWaitMs))) return;
    log().error("The store was still busy at quit; a copy not yet saved is dropped");
    monitor->abandonPendingSaves();
}

void AppServices::setPasteboardMonitoring(bool run) {
    if (auto* m = m_monitor.data()) m->setPasteboardMonitoring(run);
}

bool AppServices::isMonitoring() const {
    if (auto* m = m_monitor.data()) return m->isRunning();
    return false;
}

void AppServices::checkPasteboard() {
    if (auto* m = m_monitor.data()) m->checkPasteboard();
}

void AppServices::restartMonitorTimer() {
    if (auto* m = m_monitor.data(); m && m->isRunning()) m->startCheckPasteboardTimer();
}

void AppServices::handleCopyPasteAction(const CopyPasteAction& action) {
    if (auto* e = m_engine.data()) e->pasteOrCopy(action);
}
// The item list changed under the windows: no undo may act on it any more.
void AppServices::handlePasteItemsDidUpdate() { clearAllWindowUndoStacks(); }
void AppServices::installQuickSelectKeys() {
    if (auto* k = m_quickSelectKeys.data()) k->install();
}
void AppServices::removeQuickSelectKeys() {
    if (auto* k = m_quickSelectKeys.data()) k->remove();
}
void AppServices::handleURL(const QString& text) {
    SyncStatusCommand::Hooks hooks;
    QPointer<WindowViewModel> vm(m_viewModel);
    QPointer<WindowPresenter> presenter(m_presenter);
    hooks.settingsWindow = [presenter]() -> QWidget* {
        if (!presenter) return nullptr;
        QWidget* w = presenter->preferencesWindow();
        return w && w->isVisible() ? w : nullptr;
    };
    hooks.openAccountSettings = [vm] {
        if (vm) vm->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
    };
    hooks.deleteItems = [](const QStringList& recordNames) {
        PersistenceController::shared().performBackgroundTask([recordNames](store::Context& context) {
            for (const QString& name : recordNames)
                if (Syncable* o = recordmapping::fetchObject(context, QStringLiteral("PasteItem"), name)) context.deleteObject(o);
            if (auto e = context.save()) log().error("Deleting the too large items failed: %{public}s", e->message);
        });
    };
    hooks.showICloudPurgeOptions = [this] { showICloudPurgeOptions(); };
    hooks.sendFeedbackMail = [](const QString& subject, const QString& body) { sendFeedbackMail(subject, body); };
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) hooks.present = [](QMessageBox* box) { box->deleteLater(); };
    SyncStatusCommand(std::move(hooks)).handle(text);
}

void AppServices::showICloudPurgeOptions() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    ICloudPurgeEnvironment environment;
    environment.manager = &CloudKitManager::shared();
    ::showICloudPurgeOptions(environment);
}

void AppServices::performCleanTask() {
    static const platform::Logger syncLog("SyncDelegate");
    syncLog.error("Clean old items...");
    // A number too large for the sweep is no retention at all (it must not wrap to a short one).
    const qint64 stored = sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter);
    const int days = stored > 0 && stored <= std::numeric_limits<int>::max() ? int(stored) : 0;
    QPointer<SyncCoordinator> sync(&syncCoordinator());
    PersistenceController::shared().performBackgroundTask([sync, days](store::Context& context) {
        if (sync) sync->purgeHistoryAndOldItems(context, days);
    });
    cleanTemporaryFolderInBackground();
    // The retention another machine set arrives at the latest with the next clean.
    UbiquitousKeyValueStore::defaultStore().synchronize();
}

void AppServices::resetStore() {
    auto& pc = PersistenceController::shared();
    // The engine forgets its zone, tokens and last sync before the store is reset, and sets up
    // again afterwards.
    CloudKitManager::shared().reset();
    // Only the items go: lists, exclusion rules, applications and statistics stay.
    pc.performBackgroundTask([&pc](store::Context& context) {
        deleteAllPasteItems(context, pc, [](std::optional<store::Error> error) {
            if (error) log().error("Resetting the database failed: %{public}s", error->message);
            CloudKitManager::shared().setupEnvironment();
        });
    });
}

void AppServices::emptyAllItems() {
    PersistenceController::shared().performBackgroundTask([](store::Context& context) {
        emptyAllList(context, [](std::optional<store::Error> error) {
            if (error) log().error("Emptying the items failed: %{public}s", error->message);
        });
    });
}
void AppServices::handleDidWake() {
    log().debug("Quillmar Did wake");
    syncCoordinator().didWake();
    UbiquitousKeyValueStore::defaultStore().synchronize();
}
void AppServices::handleViewContextObjectsDidChange() { syncCoordinator().localObjectsDidChange(); }

void AppServices::configureUpdater() {
    if (!m_updater) m_updater = new UpdaterController(QCoreApplication::instance());
    m_updater->configureUpdater();
}

void AppServices::checkForUpdates() {
    if (!m_updater) m_updater = new UpdaterController(QCoreApplication::instance());
    m_updater->checkForUpdates();
}

