/*
 * Runs the program's life from launch to shutdown and joins the view model, the presenter, the
 * status item and the shortcuts to the services that do the work. finishLaunching() starts the
 * store load and installs the handlers; persistentStoresDidLoad() then sets coreDataIsReady, and
 * the bindings made in bindViewModel() turn that flag and the pause flag into monitoring on or
 * off. Changed settings come back through observeValue(), and the retention also travels to and
 * from the key-value store. A new database folder is only recorded while the program runs; the
 * files move in moveDatabaseFolderIfRequested().
 */
#include "Quillmar/App/AppDelegate.h"

#include "Platform/Cloud/KeyValueStore.h"
#include "Platform/Cloud/SyncAccount.h"

#include "AppKitExtensions/Window.h"
#include "NotchWarningKit/NotchWarning.h"
#include "Platform/Core/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Desktop/Opener.h"
#include "Platform/Desktop/PowerEvents.h"
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/Workspace.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/App/Feedback.h"
#include "Quillmar/App/GlobalShortcuts.h"
#include "Quillmar/App/KeyValueStore.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/StatusItem.h"
#include "Quillmar/Common/StatusMenu.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/App/WelcomeWindow.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Panel/PasteListCell.h"
#include "Quillmar/Settings/AdvancedChoices.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "SystemMessageKit/SystemMessageManager.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

namespace {
// The logger is a function-local static, so it is made at the first intent and not during static
// initialization.
const platform::Logger& intentLog() {
    static const platform::Logger l("IntentHandler");
    return l;
}

// Returns a reference to the pointer itself, so the constructor and the destructor can assign
// through it.
AppDelegate*& sharedSlot() {
    static AppDelegate* d = nullptr;
    return d;
}

// The standard-defaults key that remembers the folder a store move starts from.
constexpr const char* kPendingDatabaseMoveKey = "pendingDatabaseFolderMoveFrom";
// The key of the retention in the key-value store. Writing in observeValue() and reading in
// onKeyValueStoreDidChange() must use the same text, or a change made on one machine is not found
// on another.
constexpr const char* kRemoveHistoryItemsAfterKey = "removeHistoryItemsAfter";

// The files of a store in its folder.
QStringList storeFileNames() {
    // SQLite keeps committed pages in the -wal file until a checkpoint copies them into the main
    // file. The three names therefore have to be treated as one unit: a database moved without its
    // -wal file can lose its latest changes.
    const QString base = AppGroupPersistentContainer::storeFileName;
    return {base, base + "-wal", base + "-shm"};
}

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"quillmar.reset-database-warning-title", "⚠️ The database will be reset ⚠️"},
    {"quillmar.reset-database-warning-description", "The database can not be recovered if you continue to reset."},
    {"common.ok-for-sure", "OK"},
    {"common.cancel", "Cancel"},
    {"common.ok", "OK"},
});
} // namespace

// A null services pointer is allowed and gives a default AppServices, so the rest of the class
// uses m_services without a check.
AppDelegate::AppDelegate(std::unique_ptr<AppServices> services, QObject* parent)
    : QObject(parent),
      m_services(services ? std::move(services) : std::make_unique<AppServices>()),
      m_windowViewModel(new WindowViewModel(this)) {
    // observeValue() looks a changed key up in this list to tell shortcut settings from the
    // others.
    for (const char* key : kShortcutSettingsKeys) m_shortcutsDefaultKeys << QString::fromLatin1(key);
    m_presenter = new WindowPresenter(m_windowViewModel, this);
    m_shortcuts = new GlobalShortcuts(m_windowViewModel, m_presenter, this);
    m_services->attach(this, m_windowViewModel, m_presenter);
    connect(m_presenter, &WindowPresenter::regularActivationPolicyRequested, this,
            [this] { setActivationPolicy(ActivationPolicy::regular); });
    connect(m_presenter, &WindowPresenter::floatPanelDidResignKey, this, &AppDelegate::windowDidResignKey);
    // The panel's resize events reach eventFilter() only through this filter, so it has to be
    // installed on each panel the presenter reports.
    connect(m_presenter, &WindowPresenter::floatPanelCreated, this, [this](FloatPanel* panel) {
        if (panel) panel->installEventFilter(this);
    });
    m_shortcuts->setEmptyItemsAction([this] { m_services->emptyAllItems(); });
    // "Empty Items" of the All list's menu asks and empties as the shortcut does.
    setEmptyItemsHandler([shortcuts = QPointer<GlobalShortcuts>(m_shortcuts)] {
        if (shortcuts) shortcuts->confirmEmptyItems();
    });
    // The provider asks for the delegate at call time and captures nothing, so it may outlive this
    // object; with no delegate it gives an empty string.
    setInstallationIdentifierProvider([] {
        AppDelegate* d = AppDelegate::shared();
        return d ? d->services().installationIdentifier() : QString();
    });
    connect(m_shortcuts, &GlobalShortcuts::statusItemHighlightRequested, this, [this] {
        if (m_statusItem) m_statusItem->setHighlighted(true);
    });
    // The first delegate takes the shared slot, and a later one leaves it alone. The destructor
    // clears the slot only for its holder, so the end of a second delegate does not unset the
    // first.
    if (!sharedSlot()) sharedSlot() = this;
    // The desktop tells only that the program became active or not: both lines of each pair.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                m_log.debug("Application will become active");
                m_log.debug("Application did become active");
            } else if (state == Qt::ApplicationInactive) {
                m_log.debug("Application will resign active");
                m_log.debug("Application did resign active");
            }
        });
}

// The services are told of the end first, while the view model and the presenter they were
// attached to still exist.
AppDelegate::~AppDelegate() {
    // The view model, the presenter and the windows are children: they go after this body.
    m_services->applicationWillTerminate();
    removeKeyMonitor();
    if (sharedSlot() == this) sharedSlot() = nullptr;
    if (statusMenuResponder() == this) setStatusMenuResponder(nullptr);
}

AppDelegate* AppDelegate::shared() { return sharedSlot(); }

// Reports a name to the observer, if one is set, before the work of that step begins. The
// conditional steps, such as showStatusItem, are reported only when they run.
void AppDelegate::step(const QString& name) {
    if (m_stepObserver) m_stepObserver(name);
}

// Records and logs the policy; setting the current one again does nothing, so the log shows real
// changes only.
void AppDelegate::setActivationPolicy(ActivationPolicy policy) {
    if (m_activationPolicy == policy) return;
    m_activationPolicy = policy;
    m_log.debug("Activation policy %{public}s", policy == ActivationPolicy::regular ? "regular" : "accessory");
}

// ---------------------------------------------------------------------------------------------
// Start-up

void AppDelegate::applicationWillFinishLaunching() {
    defaults::UserDefaults::standard().registerDefaults({{"NSApplicationCrashOnExceptions", true}});
    registerAppDefaults(AppInstance::primary);
    // The view model was made with the settings as stored; the environment may have changed them.
    m_windowViewModel->readSettings();
}

// Runs the start-up steps in a fixed order. The handlers installed here can be called after the
// delegate is gone, so those handed to the services and the session hold a QPointer and test it
// first.
void AppDelegate::finishLaunching() {
    setStatusMenuResponder(this);

    step("startReportingClient");
    m_services->startReportingClient(m_services->installationIdentifier());

    step("migrateAutoStartFromHelper");
    m_services->migrateAutoStartFromHelper();

    step("configureSystemMessages");
    m_services->configureSystemMessages(SystemMessageConfiguration(
        "ReleaseNote", "version", "forVersions", "releaseDate", "lastWhatsNewVersion", "lastSystemMessagePublishedDate"));

    step("loadHistoryToken");
    m_services->loadHistoryToken();

    step("loadPersistentStores");
    QPointer<AppDelegate> self(this);
    // The result arrives through a callback, so nothing below may assume that the store is loaded;
    // work that needs it belongs in persistentStoresDidLoad().
    m_services->loadPersistentStores([self](std::optional<store::Error> error) {
        if (self) self->persistentStoresDidLoad(error);
    });

    if (sharedDefaults().boolValue(SettingsKey::showStatusItem)) {
        step("showStatusItem");
        showStatusItem();
    }

    step("registerGlobalShortcuts");
    m_shortcuts->registerShortcuts();

    // GlobalShortcuts follows the eight shortcut keys from its first registration on and
    // registers again on each change (observeValue() does the same for a key it is handed).
    step("observeShortcutKeys");

    step("bindViewModel");
    bindViewModel();

    step("configureUpdater");
    m_services->configureUpdater();

    // The setting stays false until finishWelcome() stores true. A user who quits before finishing
    // the welcome page therefore sees it again at the next start.
    if (!sharedDefaults().boolValue(SettingsKey::firstLaunched)) {
        step("showWelcomePage");
        showWelcomePage();
    }

    step("registerForRemoteNotifications");
    m_services->registerForRemoteNotifications();

    step("killLauncherIfRunning");
    m_services->killLauncherIfRunning();

    step("installURLHandler");
    auto& session = desktop::SessionService::shared();
    session.setOpenURLHandler([self](const QString& url) {
        if (self) self->m_services->handleURL(url);
    });
    // The count is taken when the request arrives, not at launch, so a window closed since then no
    // longer counts.
    session.setReopenHandler([self] {
        if (self) self->applicationShouldHandleReopen(appkit::visibleNormalWindowCount() > 0);
    });
    // Each intent method is looked up, handled by the delegate and answered with its code.
    auto intentHandler = [self](const char* name, auto intentType, auto handle) {
        return [self, name, handle]() -> int {
            // A request that arrives after the delegate is destroyed is answered as a failure
            // instead of touching the dead object.
            if (!self) return desktop::kIntentResponseFailure;
            decltype(intentType) intent;
            intent.identifier = QString::fromLatin1(name);
            // The code starts as failure and the completion overwrites it, so a method that never
            // calls its completion counts as failed. The completion captures this local by
            // reference: the method must call it before returning and must not keep it.
            int code = int(IntentResponseCode::failure);
            self->handlerForIntent(intent);
            (self.data()->*handle)(intent, [&](const IntentResponse& r) { code = int(r.code); });
            return code;
        };
    };
    session.setIntentHandler(desktop::kStopMonitoringIntent,
                             intentHandler(desktop::kStopMonitoringIntent, StopMonitoringClipboardIntent{},
                                           &AppDelegate::handleStopMonitoringClipboard));
    session.setIntentHandler(desktop::kResumeMonitoringIntent,
                             intentHandler(desktop::kResumeMonitoringIntent, ResumeMonitoringClipboardIntent{},
                                           &AppDelegate::handleResumeMonitoringClipboard));

    step("observeFrontmostApplication");
    connect(&desktop::Workspace::shared(), &desktop::Workspace::frontmostApplicationWillChange, this,
            [this](const desktop::RunningApplication&) { frontmostApplicationWillChange(); });

    step("observeSettings");
    for (SettingsKey key : {SettingsKey::removeHistoryItemsAfter, SettingsKey::showStatusItem,
                            SettingsKey::monitorPasteboardInterval}) {
        // The observer callback gets no argument, so the key's name is captured by value for
        // observeValue(), which chooses its branch by that name.
        const QString name = rawValue(key);
        sharedDefaults().observe(key, this, [this, name] { observeValue(name); });
    }

    step("observeKeyValueStore");
    // The retention travels through the sync server only while sync is on with an account;
    // otherwise nothing leaves this machine.
    if (!UbiquitousKeyValueStore::hasDefaultStore() && sharedDefaults().boolValue(SettingsKey::enableSync) &&
        !QCoreApplication::arguments().contains(QStringLiteral("AutoTest")) && ck::SyncAccount::load().has_value())
        UbiquitousKeyValueStore::setDefaultStore(std::make_unique<CloudKeyValueStore>(ck::KeyValueStore::defaultStore()));
    // This reference has to be taken after the store may have been replaced above, because the
    // connection below belongs to this one object.
    auto& kvs = UbiquitousKeyValueStore::defaultStore();
    // Connected before synchronize(), so a change reported during that call is not missed.
    connect(&kvs, &UbiquitousKeyValueStore::didChangeExternally, this, [this] { onKeyValueStoreDidChange(); });
    kvs.synchronize();

    step("observeWelcomePageDidFinish");
    // Queued, so the handler, which closes the welcome window, runs from the event loop and not
    // inside the call that emits the signal.
    connect(&WelcomeNotifier::shared(), &WelcomeNotifier::welcomePageDidFinish, this,
            [this] { handleWelcomePageFinished(); }, Qt::QueuedConnection);

    step("addLaunchBreadcrumb");
    m_services->addBreadcrumb("Launch", {{"Version", "Official"}});
}

void AppDelegate::persistentStoresDidLoad(const std::optional<store::Error>& error) {
    // With a damaged store the method goes on only if a view context exists; every other error
    // returns here, which leaves coreDataIsReady untouched and so keeps monitoring off.
    if (error) {
        m_log.error("Loading the item store failed: %{public}s", error->message);
        m_services->showStoreLoadFailure(*error);
        // A damaged store was set aside and an empty one works in its place: the program goes
        // on with it. Any other failure leaves it running without capture, clean task or sync
        // until the next start.
        if (error->code != store::ErrorCode::Damaged || !m_services->viewContext()) return;
    }
    const bool isAutoTest = QCoreApplication::arguments().contains(QStringLiteral("AutoTest"));
    // This assignment is what lets monitoring begin: the combined binding in bindViewModel() gives
    // true once this flag is set and the pause flag is not.
    m_windowViewModel->coreDataIsReady = true;

    if (store::ManagedObjectContext* context = m_services->viewContext()) {
        PasteList* all = PasteList::getOrCreateDefaultAllList(*context);
        // The context has changes when the All list was just created, and then the list is saved
        // at once. A failed save is only logged, and the list is still selected for this run.
        if (context->hasChanges()) {
            if (auto e = context->save()) m_log.error("Saving the All list failed: %{public}s", e->message);
        }
        m_windowViewModel->selectedList = all;
    }

    // Sync runs only with an account; without one the first-run records are made now too.
    const bool syncOn = sharedDefaults().boolValue(SettingsKey::enableSync) && !isAutoTest && ck::SyncAccount::load().has_value();
    // Called in both cases, with false when sync is off, when no account is stored or when the
    // program runs with the AutoTest argument.
    m_services->prepareCloudSync(syncOn);
    // Without sync the first-run set-up would wait for a first sync that never comes, and
    // copies from the password managers would be kept; so it runs now.
    if (!syncOn) m_services->createDefaultListAndExcludeRules();

    // The timer is made once, so a second load does not add another. 3600 * 1000 milliseconds is
    // one hour, and the first run comes an hour after the load, not at once.
    if (!m_cleanTaskTimer) {
        m_cleanTaskTimer = new QTimer(this);
        m_cleanTaskTimer->setObjectName(QString::fromLatin1(platform::kBundleIdentifier) + ".cleanTask");
        m_cleanTaskTimer->setInterval(3600 * 1000);
        connect(m_cleanTaskTimer, &QTimer::timeout, this, [this] { m_services->performCleanTask(); });
        m_cleanTaskTimer->start();
    }
    // The panel is prepared ahead of its first use, but not when the program shows a standalone
    // window. The delay is an optional that is reset below, so this happens at most once.
    if (m_preparePanelDelayMs && !m_windowViewModel->isStandaloneWindow.get()) {
        QTimer::singleShot(*m_preparePanelDelayMs, m_presenter, [presenter = QPointer<WindowPresenter>(m_presenter)] {
            if (presenter) presenter->prepareFloatPanel();
        });
        m_preparePanelDelayMs.reset();
    }
    // The flag keeps a second load from connecting the same signals again, which would run each
    // handler twice per event.
    if (!m_storeObserversInstalled) {
        m_storeObserversInstalled = true;
        connect(&desktop::PowerEvents::shared(), &desktop::PowerEvents::didWake, this,
                [this] { m_services->handleDidWake(); });
        if (store::ManagedObjectContext* context = m_services->viewContext())
            connect(context, &store::ManagedObjectContext::changesCommitted, this,
                    [this] { m_services->handleViewContextObjectsDidChange(); });
    }
}

// The subscriptions live as long as m_anyCancellable keeps them. Each sink still tests its
// QPointer, because a value may be delivered late, as the debounced one is.
void AppDelegate::bindViewModel() {
    QPointer<AppDelegate> self(this);
    WindowViewModel& vm = *m_windowViewModel;

    m_anyCancellable << vm.onOpenDatabaseView.sink([self](PasteList* list) {
        if (self) self->m_presenter->openDatabaseWindow(list);
    });
    // Skips the first value and waits until 300 ms pass without another. The windows are counted
    // after the wait: if one closes and another opens 100 ms later, the count is not zero and the
    // policy stays regular.
    m_anyCancellable << vm.accessoryModePublisher.publisher()
                            .dropFirst()
                            .debounce(std::chrono::milliseconds(300))
                            .sink([self](const platform::Void&) {
                                if (self && appkit::visibleNormalWindowCount() == 0)
                                    self->setActivationPolicy(ActivationPolicy::accessory);
                            });
    m_anyCancellable << vm.showWindow.sink([self](const WindowViewModel::WindowType& type) {
        if (self) self->m_presenter->showWindow(type);
    });
    m_anyCancellable << vm.toggleAlwaysOnTop.sink([self](const platform::Void&) {
        if (self) self->m_presenter->togglePinned();
    });
    m_anyCancellable << vm.pasteOrCopyPasteItems.sink([self](const CopyPasteAction& action) {
        if (self) self->m_services->handleCopyPasteAction(action);
    });
    // Monitoring runs only with the store ready and no pause. Ready with pause off gives true;
    // ready with pause on, or not ready with pause off, gives false. The intents and the menu item
    // set only the flag and leave the rest to this binding.
    m_anyCancellable << platform::combineLatest(vm.coreDataIsReady.publisher(), vm.stopMonitorPasteboard.publisher())
                            .map([](const std::pair<bool, bool>& v) { return v.first && !v.second; })
                            .sink([self](bool run) {
                                if (self) self->m_services->setPasteboardMonitoring(run);
                            });
    m_anyCancellable << vm.pasteItemsDidUpdate.sink([self](const platform::Void&) {
        if (!self) return;
        // The undo history is dropped before the services handle the update, so a step recorded
        // against the earlier items cannot be undone after it.
        self->m_undoManager.clear();
        self->m_services->handlePasteItemsDidUpdate();
    });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    // With no window to show, the General settings open. Otherwise the active window comes to the
    // front or, if none is active, the first visible top-level window at level 0; windows at other
    // levels are passed over.
    if (!hasVisibleWindows) {
        m_windowViewModel->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));
    } else if (QWidget* w = QApplication::activeWindow() ? QApplication::activeWindow() : nullptr) {
        w->raise();
        w->activateWindow();
    } else {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && appkit::windowLevel(top) == 0) {
                top->raise();
                top->activateWindow();
                break;
            }
    }
    if (m_statusItem && m_statusItem->trayIcon()) showNotchWarningIfNeeded(m_statusItem->trayIcon());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Status item

void AppDelegate::showStatusItem() {
    // Deleting a null pointer does nothing, so this serves the first call as well as a repeated
    // one, where the old item must go before a new one takes its place.
    delete m_statusItem;
    m_statusItem = new StatusItem(this);
    connect(m_statusItem, &StatusItem::activated, this, &AppDelegate::handleStatusItemClick);
    // The same two values as in statusItemMonitoringDidStart() and statusItemMonitoringDidStop():
    // an item made while monitoring already runs gets no start call of its own to set them.
    m_statusItem->setAlphaValue(m_services->isMonitoring() ? 1.0 : 0.3);
    m_statusItem->show();
    // The presenter must be given the new tray icon each time, since the one it had belonged to
    // the deleted item.
    m_presenter->setStatusItem(m_statusItem->trayIcon());
    QPointer<AppDelegate> self(this);
    // A second later the item may have been removed or replaced, so the pointers are read again
    // when the timer fires and not captured now.
    QTimer::singleShot(1000, this, [self] {
        if (self && self->m_statusItem && self->m_statusItem->trayIcon())
            showNotchWarningIfNeeded(self->m_statusItem->trayIcon());
    });
}

// Sorts a click into one of four outcomes: the context menu, toggling the standalone window,
// hiding the visible panel, or showing it. The order matters, because a standalone or main window
// takes the click before the float panel is looked at.
void AppDelegate::handleStatusItemClick(QSystemTrayIcon::ActivationReason reason) {
    if (!m_statusItem) return;
    // Ctrl (the Command key here) lets the click through to the tray.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier)) return;
    if (reason == QSystemTrayIcon::Context) {
        showStatusContextMenu();
        return;
    }
    // A double click is dropped here, so only a single or a middle click toggles a window.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::MiddleClick) return;
    if (m_windowViewModel->isStandaloneWindow() || m_presenter->mainWindow()) {
        m_statusItem->setHighlighted(true);
        QPointer<AppDelegate> self(this);
        // A zero delay ends the highlight on a later pass of the event loop, so the item lights up
        // only briefly; the float panel, in contrast, keeps it lit while it is open.
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_statusItem) self->m_statusItem->setHighlighted(false);
        });
        m_presenter->toggleStandaloneWindowFromStatusItem();
        return;
    }
    if (m_presenter->isFloatPanelVisible()) {
        m_statusItem->setHighlighted(false);
        m_presenter->dismissFloatPanel(true);
        return;
    }
    m_statusItem->setHighlighted(true);
    // A click shows the panel at the status item when the setting says near the cursor.
    const AppearPosition position = appearPositionSetting();
    // Only the cursor position is replaced: a setting of cursor opens the panel at the status
    // item, and any other value is passed on as it is.
    m_presenter->showFloatPanel(position == AppearPosition::cursor ? AppearPosition::statusItem : position);
}

void AppDelegate::windowDidResignKey() {
    m_log.debug("Window did resign key");
    FloatPanel* panel = m_presenter->floatPanel();
    // The frame is stored before the panel is dismissed, so it is the frame the user last saw.
    // Without a panel an empty value is stored.
    setRect(panel ? std::optional<platform::Rect>(panel->frame()) : std::nullopt, SettingsKey::floatWindowRect);
    m_presenter->dismissFloatPanel(true);
    if (m_statusItem) m_statusItem->setHighlighted(false);
}

// Only resizes of the presenter's current panel are saved; an event from an earlier panel fails
// the comparison. The event is passed on to the base class, so watching it does not stop the
// resize.
bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize)
        if (auto* panel = qobject_cast<FloatPanel*>(watched); panel && panel == m_presenter->floatPanel())
            panel->saveSizeIfVisible();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::showStatusContextMenu() {
    m_log.debug("Show Status Context Menu");
    QMenu* menu = m_windowViewModel->makeStatusMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose, false);
    // exec() runs its own event loop, in which the menu can be destroyed, so the pointer is tested
    // before deleteLater(). Delete-on-close is off to leave the deletion to that one place.
    QPointer<QMenu> guard(menu);
    QRect geometry = m_statusItem && m_statusItem->trayIcon() ? m_statusItem->trayIcon()->geometry() : QRect();
    // Some desktops do not tell where the tray icon is. The rectangle is then invalid and the menu
    // opens at the cursor.
    menu->exec(geometry.isValid() ? geometry.bottomLeft() : QCursor::pos());
    if (guard) guard->deleteLater();
}

void AppDelegate::animateStatusItemIcon() {
    if (m_statusItem) m_statusItem->animateRotation();
}

void AppDelegate::statusItemMonitoringDidStart() {
    if (m_statusItem) m_statusItem->setAlphaValue(1.0);
    // A start while running must not add a second key monitor.
    removeKeyMonitor();
    installKeyMonitor();
}

void AppDelegate::statusItemMonitoringDidStop() {
    if (m_statusItem) m_statusItem->setAlphaValue(0.3);
    removeKeyMonitor();
}

// The flag pairs this with removeKeyMonitor(): the keys are removed only if they were installed
// here, so stopping twice, or stopping before any start, does nothing.
void AppDelegate::installKeyMonitor() {
    m_services->installQuickSelectKeys();
    m_keyMonitorInstalled = true;
}

void AppDelegate::removeKeyMonitor() {
    if (!m_keyMonitorInstalled) return;
    m_services->removeQuickSelectKeys();
    m_keyMonitorInstalled = false;
}

// ---------------------------------------------------------------------------------------------
// Menu actions

void AppDelegate::onTogglePauseAndResumeQuillmar(QObject*) {
    // The name holds the new state, not the current one: a pause flag of false gives true here.
    // The flag acts at once through the binding, and the stored setting keeps the choice.
    const bool paused = !m_windowViewModel->stopMonitorPasteboard();
    m_windowViewModel->stopMonitorPasteboard = paused;
    sharedDefaults().set(SettingsKey::stopMonitorPasteboard, paused);
}

void AppDelegate::onSetMonitorPasteboardInterval(QObject* sender) {
    auto* item = qobject_cast<QAction*>(sender);
    if (!item) return;
    // A missing tag property reads as 0. Only the setting is written here; its observer calls
    // observeValue(), which restarts the timer if monitoring runs.
    const double seconds = monitorIntervalForMenuTag(item->property("tag").toInt());
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, seconds);
    m_log.info("Update monitor pasteboard interval: %f", seconds);
}

void AppDelegate::onOpenDatabase(QObject*) { m_presenter->openDatabaseWindow(nullptr); }

void AppDelegate::onChangeDatabaseFolder(QObject*) {
    auto* dialog = new QFileDialog(nullptr, QStringLiteral("Select a new folder as the default Database Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<AppDelegate> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& folder) {
        if (!self || folder.isEmpty()) return;
        // Read before changeDatabaseFolder() stores the new location, so that the message below
        // can name the folder the database moves from.
        const QString current = AppGroupPersistentContainer::defaultDirectoryURL();
        QMessageBox box;
        if (auto refusal = self->changeDatabaseFolder(folder)) {
            box.setIcon(QMessageBox::Warning);
            box.setText(QStringLiteral("The database folder was not changed"));
            box.setInformativeText(*refusal);
        } else {
            box.setIcon(QMessageBox::Information);
            box.setText(QStringLiteral("Database folder has been changed"));
            box.setInformativeText(QStringLiteral("Next Step: Restart Quillmar to apply these changes. The database moves from ") +
                                   "\"" + current + "\" to \"" + QDir(folder).absolutePath() +
                                   "\" when Quillmar starts again.");
        }
        box.addButton(platform::L10n::tr("common.ok"), QMessageBox::AcceptRole);
        box.exec();
    });
    // open() returns at once, so the choice is handled in the connected function above, and the
    // dialog deletes itself on closing.
    dialog->open();
}

// Returns the text of a refusal, or nothing when the change was accepted. No file is touched: two
// settings are written, and the move waits for the next start because the running program uses the
// store.
std::optional<QString> AppDelegate::changeDatabaseFolder(const QString& folder) {
    // Both sides are made absolute before comparing, so "/data/db/" and "/data/db" count as the
    // same folder.
    const QString target = QDir(folder).absolutePath();
    const QString current = QDir(AppGroupPersistentContainer::defaultDirectoryURL()).absolutePath();
    if (target == current) return QStringLiteral("The database already lives in this folder.");
    QFileInfo info(target);
    if (!info.isDir() || !info.isWritable()) return QStringLiteral("The folder \"%1\" cannot be written.").arg(target);
    // Any one of the three names is enough to refuse, even a -wal file left without its database,
    // because SQLite would otherwise pair it with the database that is moved in.
    for (const QString& name : storeFileNames())
        if (QFileInfo::exists(QDir(target).filePath(name)))
            return QStringLiteral("The folder \"%1\" already holds a database. Choose an empty folder, so that "
                                  "neither database is lost.").arg(target);
    auto& standard = defaults::UserDefaults::standard();
    // The old folder is kept as a plain path and the new one as a file URL; the move reads the
    // first back as a path and gets the second through defaultDirectoryURL().
    standard.set(kPendingDatabaseMoveKey, current);
    standard.set(AppGroupPersistentContainer::customDocumentsURLKey, QUrl::fromLocalFile(target).toString());
    m_log.info("Database folder changes to %{public}s at the next start", target);
    return std::nullopt;
}

// Carries out the move that changeDatabaseFolder() recorded. It has to run before the store is
// opened, since it renames the database files, and it uses no member of a delegate.
void AppDelegate::moveDatabaseFolderIfRequested() {
    static const platform::Logger log("AppDelegate");
    auto& standard = defaults::UserDefaults::standard();
    const QString from = standard.string(kPendingDatabaseMoveKey);
    // An empty value means that no move is waiting, which is the case at an ordinary start.
    if (from.isEmpty()) return;
    const QString to = QDir(AppGroupPersistentContainer::defaultDirectoryURL()).absolutePath();
    bool ok = true;
    QStringList moved;
    for (const QString& name : storeFileNames()) {
        const QString src = QDir(from).filePath(name);
        // A missing file is no error: after an orderly close SQLite usually leaves no -wal or -shm
        // file, and then only the main file moves.
        if (!QFileInfo::exists(src)) continue;
        const QString dst = QDir(to).filePath(name);
        // A file already at the destination is not overwritten. It skips the rename, fails the
        // check below as well, and ends the loop with ok set to false.
        if (QFileInfo::exists(dst) || !QFile::rename(src, dst)) {
            // A move across file systems: copy, then remove the original.
            if (QFileInfo::exists(dst) || !QFile::copy(src, dst)) {
                ok = false;
                break;
            }
            // The original goes only after the copy has succeeded, so a failed copy leaves the
            // source in place.
            QFile::remove(src);
        }
        moved << name;
    }
    if (!ok) {
        // Put back what moved and keep the old folder.
        for (const QString& name : moved) QFile::rename(QDir(to).filePath(name), QDir(from).filePath(name));
        // The folder setting must follow the files: without this line the program would look for
        // its database in the new folder and not in the old one.
        standard.set(AppGroupPersistentContainer::customDocumentsURLKey, QUrl::fromLocalFile(from).toString());
        log.error("Moving the database from %{public}s to %{public}s failed; it stays where it was", from, to);
    } else {
        log.info("Moved the database from %{public}s to %{public}s", from, to);
    }
    // Removed after success and failure alike, so a failed move is not tried again at each start;
    // the user has to choose the folder anew.
    standard.remove(kPendingDatabaseMoveKey);
}

void AppDelegate::onOpenSettingsWindow(QObject*) {
    m_windowViewModel->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));
}

void AppDelegate::onAbout(QObject*) {
    m_windowViewModel->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::about));
}

void AppDelegate::onToggleStartAtLogin(QObject*) {
    if (auto error = AutoStartHelper::setAutoStart(!AutoStartHelper::isAutoStartEnabled()))
        AutoStartHelper::showSetAutoStartFailedAlert(*error);
}

void AppDelegate::onSendFeedback(QObject*) { sendFeedbackMail(); }

void AppDelegate::onRevealDatabase(QObject*) {
    desktop::revealFile(AppGroupPersistentContainer::defaultDirectoryURL());
}

void AppDelegate::onResetDatabase(QObject*) {
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(platform::L10n::tr("quillmar.reset-database-warning-title"));
    box.setInformativeText(platform::L10n::tr("quillmar.reset-database-warning-description"));
    QPushButton* ok = box.addButton(platform::L10n::tr("common.ok-for-sure"), QMessageBox::AcceptRole);
    box.addButton(platform::L10n::tr("common.cancel"), QMessageBox::RejectRole);
    box.exec();
    // Only the confirming button goes on. Closing the box or pressing Escape counts as Cancel and
    // leaves the store as it is.
    if (box.clickedButton() != ok) return;
    m_windowViewModel->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
    m_services->resetStore();
}

// ---------------------------------------------------------------------------------------------
// Settings observation

void AppDelegate::observeValue(const QString& keyPath) {
    m_log.info("Observe value for %{public}s changed.", keyPath);
    // The retention is mirrored to the key-value store, so a change made in the settings reaches
    // the other machines; onKeyValueStoreDidChange() is the way back.
    if (keyPath == rawValue(SettingsKey::removeHistoryItemsAfter)) {
        auto& kvs = UbiquitousKeyValueStore::defaultStore();
        kvs.setLongLong(kRemoveHistoryItemsAfterKey, sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter));
        kvs.synchronize();
        return;
    }
    if (m_shortcutsDefaultKeys.contains(keyPath)) {
        m_shortcuts->registerShortcuts();
        return;
    }
    // Switching on builds a new item through showStatusItem(); switching off only takes the
    // present one out of the bar.
    if (keyPath == rawValue(SettingsKey::showStatusItem)) {
        if (sharedDefaults().boolValue(SettingsKey::showStatusItem)) showStatusItem();
        else if (m_statusItem) m_statusItem->removeFromStatusBar();
        return;
    }
    if (keyPath == rawValue(SettingsKey::monitorPasteboardInterval)) {
        // While monitoring is off there is nothing to restart, so the new interval is only kept in
        // the settings.
        if (m_services->isMonitoring()) m_services->restartMonitorTimer();
        return;
    }
}

void AppDelegate::frontmostApplicationWillChange() {
    m_log.info("Observe value for %{public}s changed.", QStringLiteral("frontmostApplication"));
    // Checks the pasteboard at the switch itself, without waiting for the next tick of the monitor
    // timer.
    m_services->checkPasteboard();
}

void AppDelegate::onKeyValueStoreDidChange() {
    const auto value = UbiquitousKeyValueStore::defaultStore().longLongValue(kRemoveHistoryItemsAfterKey);
    // A change that carries no value (a first sync, another account) must not turn the
    // retention off here and, through the mirror, on every machine.
    if (!value) return;
    // Another machine (or a hand-edited store) may hold a number the Advanced tab does not
    // offer: it becomes the offered retention that keeps at least as much, so a stray value
    // never removes items the user meant to keep; a negative one is dropped.
    const std::optional<qint64> days = offeredRetentionDays(*value);
    if (!days) {
        m_log.error("Ignored a retention of %ld days from the key-value store", *value);
        return;
    }
    if (*days != *value) m_log.info("The retention of %ld days from the key-value store becomes %ld days", *value, *days);
    // The comparison ends the echo between machines. Writing the setting calls observeValue(),
    // which sends the value to the key-value store; when that same value comes back, it equals the
    // setting and nothing more is written.
    if (*days != sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter))
        sharedDefaults().set(SettingsKey::removeHistoryItemsAfter, *days);
}

// ---------------------------------------------------------------------------------------------
// Welcome page

void AppDelegate::showWelcomePage() {
    // The policy becomes regular before the window is shown, so the window opens in a program that
    // already counts as a regular one.
    prepareWelcomePresentation();
    m_presenter->showWelcomeWindow();
}

void AppDelegate::prepareWelcomePresentation() { setActivationPolicy(ActivationPolicy::regular); }

void AppDelegate::handleWelcomePageFinished() {
    m_log.debug("Receive WelcomePageFinished Notification");
    // Closing may destroy the window, so it is held in a QPointer; finishWelcome() then gets a
    // null pointer and not a dangling one.
    QPointer<QWidget> window = m_presenter->welcomeWindow();
    if (window) window->close();
    finishWelcome(window.data());
}

void AppDelegate::finishWelcome(QWidget* window) {
    m_windowViewModel->showWindow.send(WindowViewModel::WindowType::close(window));
    // From here on finishLaunching() skips the welcome page.
    sharedDefaults().set(SettingsKey::firstLaunched, true);
}

// ---------------------------------------------------------------------------------------------
// Intents

QObject* AppDelegate::handlerForIntent(const Intent& intent) {
    // The delegate answers every intent itself; the identifier serves only the log.
    m_log.debug("Handler for intent %{public}s", intent.identifier.isEmpty() ? QStringLiteral("No identifier") : intent.identifier);
    return this;
}

void AppDelegate::handleStopMonitoringClipboard(const StopMonitoringClipboardIntent&,
                                                const std::function<void(const StopMonitoringClipboardIntentResponse&)>& completion) {
    intentLog().debug("Handle stop intent");
    // This works before the store has loaded too: the flag is kept, and the binding gives false
    // for as long as it is set.
    m_windowViewModel->stopMonitorPasteboard = true;
    completion(StopMonitoringClipboardIntentResponse(IntentResponseCode::success, std::nullopt));
}

void AppDelegate::handleResumeMonitoringClipboard(const ResumeMonitoringClipboardIntent&,
                                                  const std::function<void(const ResumeMonitoringClipboardIntentResponse&)>& completion) {
    intentLog().debug("Handle resume intent");
    m_windowViewModel->stopMonitorPasteboard = false;
    // Called before returning, as the wrapper in finishLaunching() needs; success means that the
    // flag was cleared, while monitoring itself still waits for the store to be ready.
    completion(ResumeMonitoringClipboardIntentResponse(IntentResponseCode::success, std::nullopt));
}
