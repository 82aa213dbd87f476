#include "Quillmar/App/AppServices.h"

#include "AutoStartKit/AutoStart.h"
#include "Platform/Core/Logger.h"
#include "Platform/CrashReport/ReportingClient.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Quillmar/App/AppResources.h"
#include "Quillmar/App/UpdaterController.h"
#include "Quillmar/App/WelcomeWindow.h"
#include "Quillmar/App/WindowViewModel.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PersistenceController.h"
#include "SystemMessageKit/SystemMessageManager.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#if __has_include("Quillmar/Capture/PasteboardMonitor.h")
#include "Quillmar/Capture/PasteboardMonitor.h"
#define QM_HAS_PASTEBOARD_MONITOR 1
#endif
#if __has_include("Quillmar/Capture/SourceApplication.h")
#include "Quillmar/Capture/SourceApplication.h"
#define QM_HAS_DEFAULT_EXCLUDE_RULES 1
#endif

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
// Calls into subsystems that are not part of the program yet.
void entryPoint(const char* name) { log().debug("%{public}s: not available in this build", name); }

#ifdef QM_HAS_PASTEBOARD_MONITOR
QPointer<PasteboardMonitor>& monitorSlot() {
    static QPointer<PasteboardMonitor> m;
    return m;
}
#endif

UpdaterController*& updaterSlot() {
    static UpdaterController* u = nullptr;
    return u;
}
} // namespace

QString AppServices::installationIdentifier() {
    entryPoint("installationIdentifier");
    return {};
}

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

void AppServices::loadHistoryToken() { entryPoint("loadHistoryToken"); }

void AppServices::loadPersistentStores(std::function<void(std::optional<store::Error>)> completion) {
    PersistenceController::shared().loadPersistentStores(std::move(completion));
}

store::ManagedObjectContext* AppServices::viewContext() { return PersistenceController::shared().viewContext(); }

void AppServices::prepareCloudSync(bool enableCustomZoneSync) {
    log().debug("Custom zone sync %{public}s", enableCustomZoneSync ? "on" : "off");
    entryPoint("prepareCloudSync");
}

void AppServices::createDefaultListAndExcludeRules() {
    store::ManagedObjectContext* context = viewContext();
    if (!context) return;
    PasteStats* stats = PasteStats::getOrCreatePasteStats(*context);
    if (!stats) return;
    // The default lists (smart lists) are made by their own subsystem; their flag stays as it is.
    if (!stats->defaultExcludeRulesCreated()) {
#ifdef QM_HAS_DEFAULT_EXCLUDE_RULES
        ExcludeRuleDefaults::createDefaultRules(*context);
        stats->setDefaultExcludeRulesCreated(true);
        stats->markUnsynced();
#else
        entryPoint("createDefaultRules");
#endif
    }
    if (context->hasChanges())
        if (auto e = context->save()) log().error("Saving the first-run records failed: %{public}s", e->message);
}

void AppServices::showStoreLoadFailure(const store::Error& error) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Quillmar"),
                                QStringLiteral("Quillmar could not open its database"));
    box->setInformativeText(error.message +
                            QStringLiteral("\n\nCopied items are not recorded until the database can be opened. "
                                           "Nothing in the database folder was changed."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void AppServices::registerForRemoteNotifications() { entryPoint("registerForRemoteNotifications"); }

void AppServices::attachMonitor(QObject* delegate, WindowViewModel* viewModel) {
#ifdef QM_HAS_PASTEBOARD_MONITOR
    if (monitorSlot()) return;
    PasteboardMonitor::Environment env;
    env.checkBeforeFrontmostChanges = false; // the delegate's frontmost-application observer checks
    auto* monitor = new PasteboardMonitor(env, delegate);
    monitorSlot() = monitor;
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
    WindowViewModel* raw = viewModel;
    monitor->setPasteItemsWillInsertNewOrUpdateExists(
        [raw](const QList<store::ObjectID>& ids) { raw->pasteItemsWillInsertNewOrUpdateExists.send(ids); });
#else
    (void)delegate;
    (void)viewModel;
    entryPoint("PasteboardMonitor");
#endif
}

void AppServices::setPasteboardMonitoring(bool run) {
#ifdef QM_HAS_PASTEBOARD_MONITOR
    if (auto* m = monitorSlot().data()) m->setPasteboardMonitoring(run);
#else
    (void)run;
#endif
}

bool AppServices::isMonitoring() const {
#ifdef QM_HAS_PASTEBOARD_MONITOR
    if (auto* m = monitorSlot().data()) return m->isRunning();
#endif
    return false;
}

void AppServices::checkPasteboard() {
#ifdef QM_HAS_PASTEBOARD_MONITOR
    if (auto* m = monitorSlot().data()) m->checkPasteboard();
#endif
}

void AppServices::restartMonitorTimer() {
#ifdef QM_HAS_PASTEBOARD_MONITOR
    if (auto* m = monitorSlot().data(); m && m->isRunning()) m->startCheckPasteboardTimer();
#endif
}

void AppServices::handleCopyPasteAction(const CopyPasteAction&) { entryPoint("handleCopyPasteAction"); }
void AppServices::handlePasteItemsDidUpdate() {}
bool AppServices::handleQuickSelectKey(QEvent*) { return false; }
void AppServices::handleURL(const QString&) { entryPoint("handleGetURLEvent"); }
void AppServices::performCleanTask() { entryPoint("performCleanTask"); }
void AppServices::handleDidWake() { log().debug("Quillmar Did wake"); }
void AppServices::handleViewContextObjectsDidChange() {}

void AppServices::configureUpdater() {
    if (!updaterSlot()) updaterSlot() = new UpdaterController(QCoreApplication::instance());
    updaterSlot()->configureUpdater();
}

QWidget* AppServices::makeWelcomeWindow() { return new WelcomeWindow(); }
