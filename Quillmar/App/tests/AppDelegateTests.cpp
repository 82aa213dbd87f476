// The application delegate against a recording stand-in of the other subsystems: the start-up
// order, the store-loaded work, the bindings and their delivery rules, the settings observers,
// the key-value mirror, the intents, the status menu and the database folder change.
#include "Quillmar/App/AppDelegate.h"
#include "Platform/Cloud/SyncAccount.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/AppSettings.h"
#include "SystemMessageKit/SystemMessageManager.h"
#include "Quillmar/App/KeyValueStore.h"
#include "Platform/Cloud/KeyValueStore.h"
#include "Platform/Cloud/LocalDatabase.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/StatusItem.h"
#include "Quillmar/Common/StatusMenu.h"
#include "Quillmar/App/WelcomeWindow.h"
#include "Quillmar/App/WindowPresenter.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <optional>

namespace {

// What the fake services did, kept outside them: the fixture owns the record and the services hold
// its address, so a test can still read it after the delegate, and the services with it, is gone.
struct Recorder {
    QStringList calls;
    std::vector<bool> monitoring;
    // Goes up on an install and down on a removal, so a removal without an install would show as
    // -1.
    int keyMonitors = 0;    // installed now
    // Keeps an overlap that the final count hides: install, install, remove ends at 1 but leaves 2
    // here.
    int maxKeyMonitors = 0; // at most at one time
};

// Writes calls down as "name:argument" strings, so that tests can compare whole sequences. Two
// things go beyond logging: the store load is held until the test completes it, and a monitoring
// switch is reported back to the attached delegate.
class RecordingServices : public AppServices {
public:
    RecordingServices(Recorder* r, PersistenceController* pc) : m_r(r), m_pc(pc) {}
    QString installationIdentifier() override { return "installation-id"; }
    void startReportingClient(const QString& id) override { m_r->calls << "startReportingClient:" + id; }
    // Of the data only "Version" is kept; a map without that key leaves the text after the last
    // colon empty.
    void addBreadcrumb(const QString& category, const QVariantMap& data) override {
        m_r->calls << "addBreadcrumb:" + category + ":" + data.value("Version").toString();
    }
    void migrateAutoStartFromHelper() override { m_r->calls << "migrateAutoStartFromHelper"; }
    void killLauncherIfRunning() override { m_r->calls << "killLauncherIfRunning"; }
    void configureSystemMessages(const SystemMessageConfiguration& c) override {
        m_r->calls << "configureSystemMessages:" + c.recordType + ":" + c.publishDateField;
    }
    void loadHistoryToken() override { m_r->calls << "loadHistoryToken"; }
    // Holds the completion instead of calling it. A test can thus look at the program while the
    // store is still loading and then choose the outcome itself: no error, or one of the store
    // errors.
    void loadPersistentStores(std::function<void(std::optional<store::Error>)> completion) override {
        m_r->calls << "loadPersistentStores";
        pendingLoad = std::move(completion);
    }
    // The view context of the fixture's own store, so the delegate works on real lists after the
    // load; null when the services were made without a controller.
    store::ManagedObjectContext* viewContext() override { return m_pc ? m_pc->viewContext() : nullptr; }
    // The bool goes through arg() as an integer, so the recorded texts are "prepareCloudSync:1"
    // and "prepareCloudSync:0".
    void prepareCloudSync(bool on) override { m_r->calls << QString("prepareCloudSync:%1").arg(on); }
    void createDefaultListAndExcludeRules() override { m_r->calls << "createDefaultListAndExcludeRules"; }
    void showStoreLoadFailure(const store::Error& e) override { m_r->calls << "showStoreLoadFailure:" + e.message; }
    void registerForRemoteNotifications() override { m_r->calls << "registerForRemoteNotifications"; }
    // Keeps the delegate as a plain QObject, enough to call its slots by name. It has to come
    // before the first setPasteboardMonitoring(), which reports to this object.
    void attach(QObject* d, WindowViewModel*, WindowPresenter*) override { delegate = d; }
    // Records the requested state even when it equals the current one, so repeated deliveries stay
    // visible to the tests. `running` is set before the delegate is told, so a slot that asks
    // isMonitoring() gets the new state.
    void setPasteboardMonitoring(bool run) override {
        m_r->monitoring.push_back(run);
        running = run;
        // The monitor tells the delegate on every switch, as the real one does.
        QMetaObject::invokeMethod(delegate, run ? "statusItemMonitoringDidStart" : "statusItemMonitoringDidStop");
    }
    bool isMonitoring() const override { return running; }
    void checkPasteboard() override { m_r->calls << "checkPasteboard"; }
    void restartMonitorTimer() override { m_r->calls << "restartMonitorTimer"; }
    // Logs the action's number and drops the rest of the command; a paste comes out as
    // "handleCopyPasteAction:1".
    void handleCopyPasteAction(const CopyPasteAction& a) override {
        m_r->calls << QString("handleCopyPasteAction:%1").arg(int(a.action));
    }
    void handlePasteItemsDidUpdate() override { m_r->calls << "handlePasteItemsDidUpdate"; }
    void installQuickSelectKeys() override {
        ++m_r->keyMonitors;
        // Taken right after the increment, the one moment at which a new maximum can arise.
        m_r->maxKeyMonitors = std::max(m_r->maxKeyMonitors, m_r->keyMonitors);
    }
    void removeQuickSelectKeys() override { --m_r->keyMonitors; }
    void configureUpdater() override { m_r->calls << "configureUpdater"; }
    void performCleanTask() override { m_r->calls << "performCleanTask"; }

    // Empty until loadPersistentStores() was called, which is why the tests check it before they
    // call it.
    std::function<void(std::optional<store::Error>)> pendingLoad;
    QObject* delegate = nullptr;
    bool running = false;

private:
    Recorder* m_r;
    PersistenceController* m_pc;
};

// The settings cleared before and after each test of the fixture. A test that stores a further
// setting needs its key here, or the value stays in the shared defaults for the tests that run
// later.
const SettingsKey kTouched[] = {SettingsKey::showStatusItem, SettingsKey::firstLaunched, SettingsKey::enableSync,
                                SettingsKey::stopMonitorPasteboard, SettingsKey::removeHistoryItemsAfter,
                                SettingsKey::monitorPasteboardInterval};

// Runs a real AppDelegate on the store of StoreTest, with recorded services and a key-value store
// of its own. make() builds the delegate without starting it, so settings must be in place before
// finishLaunching(); launchAndLoad() does both and completes the store load.
class AppDelegateTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        kitfixture::StoreTest::SetUp();
        // The empty environment keeps variables of the machine that runs the tests out of the
        // registered defaults.
        registerAppDefaults(sharedDefaults(), QProcessEnvironment(), AppInstance::secondary);
        for (SettingsKey k : kTouched) sharedDefaults().remove(k);
        // The quiet starting point: with the first launch done there is no welcome page, and with
        // the next setting off there is no status item. Tests that want either one change the
        // setting before they launch.
        sharedDefaults().set(SettingsKey::firstLaunched, true);
        sharedDefaults().set(SettingsKey::showStatusItem, false);
        // A new file name per test, so no mirrored value is carried over from an earlier one.
        auto local = std::make_unique<LocalKeyValueStore>(
            QDir(qmtest::sandboxDir()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + "-kvs.json"));
        // The pointer is taken before ownership moves to the default store; it serves to play
        // changes from another machine and ends with that store.
        kvs = local.get();
        UbiquitousKeyValueStore::setDefaultStore(std::move(local));
    }
    void TearDown() override {
        // The delegate goes first, while the key-value store and the persistence controller it
        // works with still exist; the base class takes its part down last.
        delegate.reset();
        UbiquitousKeyValueStore::setDefaultStore(nullptr);
        for (SettingsKey k : kTouched) sharedDefaults().remove(k);
        kitfixture::StoreTest::TearDown();
    }
    // Replaces any earlier delegate and sets `services` to the new one's services. Nothing has
    // been started on return, which leaves room for a test to change the environment or settings
    // first.
    AppDelegate& make() {
        auto s = std::make_unique<RecordingServices>(&rec, pc.get());
        // Taken before the move; from then on the delegate owns the services and this pointer is
        // good only as long as the delegate lives.
        services = s.get();
        delegate = std::make_unique<AppDelegate>(std::move(s));
        WindowPresenter::Factories f;
        // Just this factory is given; the empty ones leave the presenter's current makers in
        // place.
        f.makeWelcomeWindow = [this] {
            // Written into the same list as the service calls, so the moment the welcome window is
            // made can be checked against them.
            rec.calls << "makeWelcomeWindow";
            return new QWidget;
        };
        delegate->windowPresenter()->setFactories(f);
        // Steps are collected apart from `rec.calls`: a step such as "bindViewModel" makes no call
        // of that name on the services, so the call list alone would not show its place in the
        // order.
        delegate->setStepObserver([this](const QString& name) { steps << name; });
        return *delegate;
    }
    // Launches and then completes the store load at once, on the same stack. Without an argument
    // the load succeeds. A failed ASSERT leaves this helper, not the test that called it, so the
    // null completion is never called.
    void launchAndLoad(std::optional<store::Error> error = std::nullopt) {
        make().finishLaunching();
        ASSERT_TRUE(services->pendingLoad);
        services->pendingLoad(error);
    }

    // Declared before `delegate`, so it is destroyed after it: calls the services make while the
    // delegate is being destroyed still find the record.
    Recorder rec;
    QStringList steps;
    RecordingServices* services = nullptr;
    // Null in the test that puts a server-backed store in place of the local one.
    LocalKeyValueStore* kvs = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

// Turns on both optional parts, the status item and the welcome page, so the complete sequence
// appears. The load is left pending on purpose: everything listed has to happen without waiting
// for the store.
TEST_F(AppDelegateTest, StartsUpInOrder) {
    sharedDefaults().set(SettingsKey::showStatusItem, true);
    sharedDefaults().set(SettingsKey::firstLaunched, false);
    make().finishLaunching();
    const QStringList expectedSteps = {
        "startReportingClient", "migrateAutoStartFromHelper", "configureSystemMessages", "loadHistoryToken",
        "loadPersistentStores", "showStatusItem", "registerGlobalShortcuts", "observeShortcutKeys",
        "bindViewModel", "configureUpdater", "showWelcomePage", "registerForRemoteNotifications",
        "killLauncherIfRunning", "installURLHandler", "observeFrontmostApplication", "observeSettings",
        "observeKeyValueStore", "observeWelcomePageDidFinish", "addLaunchBreadcrumb"};
    // Compared as whole lists, so a missing, additional or swapped step fails; a new start-up step
    // has to be entered here at its place.
    EXPECT_EQ(steps, expectedSteps);
    const QStringList expectedCalls = {
        "startReportingClient:installation-id", "migrateAutoStartFromHelper",
        "configureSystemMessages:ReleaseNote:releaseDate", "loadHistoryToken", "loadPersistentStores",
        "configureUpdater", "makeWelcomeWindow", "registerForRemoteNotifications", "killLauncherIfRunning",
        "addBreadcrumb:Launch:Official"};
    EXPECT_EQ(rec.calls, expectedCalls);
    // Before the store has loaded the monitor binding ran once, with "off".
    EXPECT_EQ(rec.monitoring, std::vector<bool>{false});
    EXPECT_FALSE(delegate->windowViewModel()->coreDataIsReady());
    ASSERT_NE(delegate->statusItem(), nullptr);
    // The icon is dimmed because monitoring is off while the store loads.
    EXPECT_DOUBLE_EQ(delegate->statusItem()->alphaValue(), 0.3);
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular); // welcome page
}

// The setting is followed while the program runs: turning it on makes the item, turning it off
// hides that same item.
TEST_F(AppDelegateTest, WithoutTheStatusItemSettingNoItemIsMadeUntilItTurnsOn) {
    make().finishLaunching();
    EXPECT_FALSE(steps.contains("showStatusItem"));
    EXPECT_FALSE(steps.contains("showWelcomePage"));
    EXPECT_EQ(delegate->statusItem(), nullptr);
    sharedDefaults().set(SettingsKey::showStatusItem, true);
    // The change reaches the delegate through the event loop, so the item may not exist right
    // after the set().
    ASSERT_TRUE(qmtest::waitUntil([&] { return delegate->statusItem() != nullptr; }, std::chrono::seconds(5)));
    StatusItem* first = delegate->statusItem();
    sharedDefaults().set(SettingsKey::showStatusItem, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->statusItem(), first); // taken out of the tray, kept
    EXPECT_FALSE(first->isVisible());
}

// Covers what hangs on a successful load: the All list is selected, monitoring starts, the default
// list and rules are made and the clean timer runs. With sync off, the first-run data need not
// wait for another machine's.
TEST_F(AppDelegateTest, StoreLoadedSelectsAllStartsMonitoringAndSetsUpFirstRunWithoutSync) {
    sharedDefaults().set(SettingsKey::enableSync, false);
    launchAndLoad();
    WindowViewModel& vm = *delegate->windowViewModel();
    EXPECT_TRUE(vm.coreDataIsReady());
    ASSERT_NE(vm.selectedList(), nullptr);
    EXPECT_EQ(vm.selectedList()->getPasteListType(), PasteListType::all);
    EXPECT_FALSE(view().hasChanges()); // the new All list was saved
    // The "false" is the binding's first delivery before the load, the "true" follows once the
    // store is ready.
    EXPECT_EQ(rec.monitoring, (std::vector<bool>{false, true}));
    EXPECT_TRUE(rec.calls.contains("prepareCloudSync:0"));
    EXPECT_TRUE(rec.calls.contains("createDefaultListAndExcludeRules"));
    ASSERT_NE(delegate->cleanTaskTimer(), nullptr);
    // In milliseconds: 3600 * 1000 is one hour.
    EXPECT_EQ(delegate->cleanTaskTimer()->interval(), 3600 * 1000);
    EXPECT_EQ(delegate->cleanTaskTimer()->objectName(), "app.quillmar.Quillmar.cleanTask");
}

// The program is made before its start applies the settings given in the environment, as in main().
TEST_F(AppDelegateTest, MonitoringPausedFromTheEnvironmentStaysOffAtStart) {
    sharedDefaults().set(SettingsKey::enableSync, false);
    struct Case {
        const char* value;
        bool runs;
    } cases[] = {{"true", false}, {"false", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Stored as "not paused" in both rounds, so a difference between them can come only from
        // the environment.
        sharedDefaults().set(SettingsKey::stopMonitorPasteboard, false);
        // Assigned in place, so the record keeps its address; the delegate of the round before was
        // already destroyed at the end of that round.
        rec = Recorder{};
        make();
        qputenv("stopMonitorPasteboard", c.value);
        delegate->applicationWillFinishLaunching();
        // Removed as soon as it was read, so neither the rest of the launch nor a later test sees
        // it.
        qunsetenv("stopMonitorPasteboard");
        delegate->finishLaunching();
        ASSERT_TRUE(services->pendingLoad);
        services->pendingLoad(std::nullopt);
        ASSERT_TRUE(qmtest::waitUntil([&] { return delegate->windowViewModel()->coreDataIsReady(); }, std::chrono::seconds(5)));
        // Monitoring was never on while paused; it runs at the end otherwise.
        ASSERT_FALSE(rec.monitoring.empty());
        // Counts the switches to "on" instead of looking just at the end: paused allows none,
        // running exactly one.
        EXPECT_EQ(std::count(rec.monitoring.begin(), rec.monitoring.end(), true), c.runs ? 1 : 0);
        EXPECT_EQ(rec.monitoring.back(), c.runs);
        EXPECT_EQ(delegate->windowViewModel()->stopMonitorPasteboard(), !c.runs);
        delegate.reset();
    }
}

// With the setting on and an account saved, the default list and rules are not made right after
// the load, since they may still arrive through sync.
TEST_F(AppDelegateTest, WithSyncOnTheFirstRunWaitsForTheSyncSide) {
    sharedDefaults().set(SettingsKey::enableSync, true);
    ck::SyncAccount{QUrl(QStringLiteral("http://127.0.0.1:1")), QStringLiteral("token")}.save();
    launchAndLoad();
    // Taken away before the expectations: the account is saved outside the fixture's settings, and
    // TearDown() does not remove it.
    ck::SyncAccount::remove();
    EXPECT_TRUE(rec.calls.contains("prepareCloudSync:1"));
    EXPECT_FALSE(rec.calls.contains("createDefaultListAndExcludeRules"));
}

// The setting alone does not turn sync on. Without an account nothing could arrive, so the cloud
// side is prepared with "0" and the first-run data is made locally.
TEST_F(AppDelegateTest, WithSyncOnButNoAccountTheFirstRunHappensAtOnce) {
    sharedDefaults().set(SettingsKey::enableSync, true);
    ck::SyncAccount::remove();
    launchAndLoad();
    EXPECT_TRUE(rec.calls.contains("prepareCloudSync:0"));
    EXPECT_TRUE(rec.calls.contains("createDefaultListAndExcludeRules"));
}

// An error that leaves no usable store ends the start here: the user is told, and the view model
// never becomes ready.
TEST_F(AppDelegateTest, AFailedStoreLoadIsShownAndNothingStarts) {
    launchAndLoad(store::Error(store::ErrorCode::CannotOpen, "disk full"));
    EXPECT_TRUE(rec.calls.contains("showStoreLoadFailure:disk full"));
    EXPECT_FALSE(delegate->windowViewModel()->coreDataIsReady());
    // Just the binding's first delivery; a second entry would mean that the load was taken as
    // finished.
    EXPECT_EQ(rec.monitoring, std::vector<bool>{false});
    EXPECT_EQ(delegate->cleanTaskTimer(), nullptr);
    EXPECT_FALSE(rec.calls.contains("createDefaultListAndExcludeRules"));
}

// Unlike CannotOpen, a Damaged error comes with a store that can be used: the message is shown,
// yet the start goes on as after a clean load.
TEST_F(AppDelegateTest, ADamagedStoreSetAsideIsShownAndTheNewOneIsUsed) {
    launchAndLoad(store::Error(store::ErrorCode::Damaged, "damaged", "/somewhere/Quillmar.sqlite.damaged"));
    EXPECT_TRUE(rec.calls.contains("showStoreLoadFailure:damaged"));
    EXPECT_TRUE(delegate->windowViewModel()->coreDataIsReady());
    EXPECT_EQ(rec.monitoring, (std::vector<bool>{false, true}));
}

// Monitoring needs both a loaded store and no pause. The values are checked straight after each
// assignment, so the binding has to deliver them at once and not through the event loop.
TEST_F(AppDelegateTest, MonitoringFollowsReadyAndNotPausedWithOneKeyMonitor) {
    sharedDefaults().set(SettingsKey::stopMonitorPasteboard, true);
    launchAndLoad();
    WindowViewModel& vm = *delegate->windowViewModel();
    EXPECT_TRUE(vm.stopMonitorPasteboard()); // a stored pause survives the restart
    // Two deliveries, both off: the first because the store is not loaded, the second because it
    // is loaded but paused.
    EXPECT_EQ(rec.monitoring, (std::vector<bool>{false, false}));
    EXPECT_FALSE(delegate->hasKeyMonitor());

    vm.stopMonitorPasteboard = false;
    vm.stopMonitorPasteboard = false; // a resume while running
    // Equal values are not filtered out: the second resume gives a second "true". Installing the
    // key monitor therefore has to cope with repeats.
    EXPECT_EQ(rec.monitoring, (std::vector<bool>{false, false, true, true}));
    ASSERT_TRUE(delegate->hasKeyMonitor());
    // One quick-select key monitor, not one per resume.
    EXPECT_EQ(rec.keyMonitors, 1);
    EXPECT_EQ(rec.maxKeyMonitors, 1);

    vm.stopMonitorPasteboard = true;
    // The pause has to remove the monitor as well; otherwise the quick-select keys would stay in
    // use with monitoring off.
    EXPECT_FALSE(delegate->hasKeyMonitor());
    EXPECT_EQ(rec.keyMonitors, 0);
}

// Commands sent on the view model's subjects must reach the services directly, while the accessory
// binding ignores what it receives on subscribing and acts on later sends.
TEST_F(AppDelegateTest, BindingsForwardCommandsAndTheAccessoryBindingDropsItsFirstValue) {
    launchAndLoad();
    WindowViewModel& vm = *delegate->windowViewModel();
    vm.pasteOrCopyPasteItems.send(CopyPasteAction{CopyPasteAction::Action::paste, {}, {}});
    vm.pasteItemsDidUpdate.send();
    EXPECT_TRUE(rec.calls.contains("handleCopyPasteAction:1"));
    EXPECT_TRUE(rec.calls.contains("handlePasteItemsDidUpdate"));

    // Set to the opposite of what the binding would choose, so an unwanted switch to accessory
    // shows up.
    delegate->setActivationPolicy(AppDelegate::ActivationPolicy::regular);
    // The subject's current value at subscription was dropped: nothing changes on its own.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(delegate->activationPolicy(), AppDelegate::ActivationPolicy::regular);
    vm.accessoryModePublisher.send();
    vm.accessoryModePublisher.send();
    EXPECT_TRUE(qmtest::waitUntil([&] { return delegate->activationPolicy() == AppDelegate::ActivationPolicy::accessory; },
                                  std::chrono::seconds(5)));
}

// An interval change restarts the timer only when one is running; while paused it is merely
// stored, as a restart would bring back the monitoring the user stopped.
TEST_F(AppDelegateTest, SettingsObserversRestartTheTimerOnlyWhileMonitoring) {
    sharedDefaults().set(SettingsKey::stopMonitorPasteboard, true);
    launchAndLoad();
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 0.1);
    // Gives a queued notification the chance to arrive; without it the next check would pass
    // simply because nothing had been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_FALSE(rec.calls.contains("restartMonitorTimer"));
    delegate->windowViewModel()->stopMonitorPasteboard = false;
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 1.0);
    EXPECT_TRUE(qmtest::waitUntil([&] { return rec.calls.contains("restartMonitorTimer"); }, std::chrono::seconds(5)));

    // Called by hand in place of a real change of application; the pasteboard is checked at that
    // moment instead of at the next timer tick.
    delegate->frontmostApplicationWillChange();
    EXPECT_TRUE(rec.calls.contains("checkPasteboard"));
}

// Goes both ways: the local 7 is written to the key-value store, then 14 arriving from outside
// replaces it in the settings.
TEST_F(AppDelegateTest, RetentionIsMirroredThroughTheKeyValueStore) {
    launchAndLoad();
    sharedDefaults().set(SettingsKey::removeHistoryItemsAfter, 7);
    EXPECT_TRUE(qmtest::waitUntil([&] { return kvs->longLongValue("removeHistoryItemsAfter") == 7; }, std::chrono::seconds(5)));

    kvs->applyExternalChange("removeHistoryItemsAfter", 14);
    EXPECT_TRUE(qmtest::waitUntil([] { return sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter) == 14; },
                                  std::chrono::seconds(5)));
    // A change without a value keeps the local setting (it would otherwise become "never").
    kvs->applyExternalChange("removeHistoryItemsAfter", std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_EQ(sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter), 14);
}

// Numbers from outside are brought to a choice the program offers before they are stored: 5
// becomes 7, and 400, longer than the longest limited choice, becomes 0, which means never.
TEST_F(AppDelegateTest, ARetentionFromTheKeyValueStoreIsHeldToTheOfferedChoices) {
    launchAndLoad();
    // Differs from the first expected result, 7, so the first wait cannot pass on the starting
    // value.
    sharedDefaults().set(SettingsKey::removeHistoryItemsAfter, 30);
    // Both numbers have 64 bits for the sake of the last case: (1 << 32) + 1 is 4294967297, which
    // cut to 32 bits would be 1, an offered choice. Expecting 0 proves that the whole number is
    // compared.
    struct Case {
        qint64 arriving;
        qint64 local; // the setting afterwards
    };
    // Each case starts from the setting the one before left; an offered number is taken as it
    // is, another one becomes the next longer retention, a negative one changes nothing.
    const Case cases[] = {{5, 7}, {-3, 7}, {180, 180}, {400, 0}, {1, 1}, {-1, 1}, {(qint64(1) << 32) + 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arriving);
        kvs->applyExternalChange("removeHistoryItemsAfter", c.arriving);
        EXPECT_TRUE(qmtest::waitUntil([&] { return sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter) == c.local; },
                                      std::chrono::seconds(2)));
        // The wait passes at once when the setting is to stay as it was, as with -3 while it is 7.
        // Running the events and checking again catches a change that comes late.
        QCoreApplication::processEvents();
        EXPECT_EQ(sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter), c.local);
        // What is applied here goes back to the store, so every machine ends on the same choice.
        if (c.arriving >= 0)
            EXPECT_TRUE(qmtest::waitUntil([&] { return kvs->longLongValue("removeHistoryItemsAfter") == c.local; },
                                          std::chrono::seconds(2)));
    }
}

// The same through the sync server's key-value store: another installation writes a number the
// Advanced tab does not offer, this one keeps the next longer retention and sends it back.
TEST_F(AppDelegateTest, ARetentionFromTheSyncServerIsHeldToTheOfferedChoices) {
    ck::LocalDatabase cloud(ck::Engine::inMemory());
    const QString container = ck::Container::defaultContainerIdentifier();
    ck::KeyValueStore other(cloud.container(container, "alice", qmtest::sandboxDir() + "/kvs-other"));
    // Each installation has its own local folder, so values pass between them through the server
    // alone. This store is deleted by hand at the end, once nothing uses it any more.
    auto* here = new ck::KeyValueStore(cloud.container(container, "alice", qmtest::sandboxDir() + "/kvs-here"));
    UbiquitousKeyValueStore::setDefaultStore(std::make_unique<CloudKeyValueStore>(*here));
    // The fixture's local store has just been replaced as the default, so its pointer must not be
    // used from here on.
    kvs = nullptr;
    launchAndLoad();
    sharedDefaults().set(SettingsKey::removeHistoryItemsAfter, 30);

    // 10 lies between the offered 7 and 14, so the longer one, 14, is expected on both sides.
    other.setLongLong("removeHistoryItemsAfter", 10);
    other.synchronize();
    // The number has to be on the server before this installation asks for it; otherwise its
    // synchronisation would find nothing new.
    other.waitForSynchronization();
    UbiquitousKeyValueStore::defaultStore().synchronize();
    EXPECT_TRUE(qmtest::waitUntil([] { return sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter) == 14; },
                                  std::chrono::seconds(5)));
    // First the corrected value is sent from here, then the other side fetches it; in the opposite
    // order the other would still read its own 10.
    here->waitForSynchronization();
    other.synchronize();
    other.waitForSynchronization();
    EXPECT_TRUE(qmtest::waitUntil([&] { return other.longLong("removeHistoryItemsAfter") == 14; }, std::chrono::seconds(5)));

    // Something that is no number changes nothing.
    other.setObject("removeHistoryItemsAfter", QJsonValue(QStringLiteral("every day")));
    other.synchronize();
    other.waitForSynchronization();
    UbiquitousKeyValueStore::defaultStore().synchronize();
    here->waitForSynchronization();
    QCoreApplication::processEvents();
    EXPECT_EQ(sharedDefaults().integer(SettingsKey::removeHistoryItemsAfter), 14);

    // Taken down from the user to the used: the delegate, the default store that was given
    // `*here`, the synchronisation still under way, and last the store itself. TearDown() then
    // repeats the first two steps without effect.
    delegate.reset();
    UbiquitousKeyValueStore::setDefaultStore(nullptr);
    here->waitForSynchronization();
    delete here;
}

// An intent pauses for the current run only: view model and monitoring change, the stored setting
// does not. The menu's pause, tested below, is stored.
TEST_F(AppDelegateTest, IntentsChangeThePauseWithoutStoringIt) {
    launchAndLoad();
    WindowViewModel& vm = *delegate->windowViewModel();
    for (int i = 0; i < 2; ++i) { // idempotent
        // New in each round, so the second stop must answer too; a leftover "success" from the
        // first cannot stand in for it.
        std::optional<IntentResponseCode> code;
        delegate->handleStopMonitoringClipboard({}, [&](const StopMonitoringClipboardIntentResponse& r) {
            code = r.code;
            EXPECT_FALSE(r.userActivity.has_value());
        });
        // Read right after the call, so the handler has to answer before it returns.
        EXPECT_EQ(code, IntentResponseCode::success);
        EXPECT_TRUE(vm.stopMonitorPasteboard());
    }
    EXPECT_FALSE(sharedDefaults().hasStoredValue(SettingsKey::stopMonitorPasteboard));
    // The menu takes its title from the view model, so it offers the resume even though no pause
    // is stored.
    EXPECT_EQ(statusMenuEntries(currentStatusMenuState(vm)).first().title, "Resume Monitoring Clipboard");
    std::optional<IntentResponseCode> code;
    delegate->handleResumeMonitoringClipboard({}, [&](const ResumeMonitoringClipboardIntentResponse& r) { code = r.code; });
    EXPECT_EQ(code, IntentResponseCode::success);
    EXPECT_FALSE(vm.stopMonitorPasteboard());
    EXPECT_EQ(rec.monitoring.back(), true);
    // Every intent is handled by the delegate itself.
    Intent other;
    EXPECT_EQ(delegate->handlerForIntent(other), delegate.get());
    // Raw value 4 is success; 7 and -1 lie outside the codes and give no value instead of a wrong
    // one.
    EXPECT_EQ(intentResponseCodeFromRawValue(4), IntentResponseCode::success);
    EXPECT_FALSE(intentResponseCodeFromRawValue(7).has_value());
    EXPECT_FALSE(intentResponseCodeFromRawValue(-1).has_value());
}

// Goes the whole way from a menu entry through the responder to the delegate and the stored
// setting.
TEST_F(AppDelegateTest, MenuPauseAndIntervalActionsStoreTheirSettings) {
    launchAndLoad();
    // The entries name their actions as text; the responder is the object those are sent to, so it
    // must be set before an entry is triggered.
    setStatusMenuResponder(delegate.get());
    std::unique_ptr<QMenu> menu(delegate->windowViewModel()->makeStatusMenu());
    QAction* pause = menu->actions().first();
    EXPECT_EQ(pause->text(), "Stop Monitoring Clipboard");
    pause->trigger();
    EXPECT_TRUE(delegate->windowViewModel()->stopMonitorPasteboard());
    EXPECT_TRUE(sharedDefaults().boolValue(SettingsKey::stopMonitorPasteboard));
    EXPECT_EQ(rec.monitoring.back(), false);

    // A menu shows the state at the time it was made, so a new one is needed to see the changed
    // title.
    menu.reset(delegate->windowViewModel()->makeStatusMenu());
    EXPECT_EQ(menu->actions().first()->text(), "Resume Monitoring Clipboard");
    QMenu* intervals = menu->actions().at(1)->menu();
    ASSERT_NE(intervals, nullptr);
    // The first entry stands for 0.1 s, the shortest interval.
    intervals->actions().at(0)->trigger();
    EXPECT_DOUBLE_EQ(sharedDefaults().doubleValue(SettingsKey::monitorPasteboardInterval), 0.1);
    // A sender that is not a menu item changes nothing.
    QObject notAnItem;
    delegate->onSetMonitorPasteboardInterval(&notAnItem);
    EXPECT_DOUBLE_EQ(sharedDefaults().doubleValue(SettingsKey::monitorPasteboardInterval), 0.1);
}

// Reopening with no window visible asks for the general settings tab; both calls return true,
// whether or not a window was open.
TEST_F(AppDelegateTest, ReopenWithoutWindowsOpensTheGeneralSettings) {
    launchAndLoad();
    std::vector<WindowViewModel::WindowType> sent;
    auto c = delegate->windowViewModel()->showWindow.sink([&](const WindowViewModel::WindowType& t) { sent.push_back(t); });
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::general));
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
    EXPECT_EQ(sent.size(), 1u); // with a window open the program only comes to the front
}

TEST_F(AppDelegateTest, ContinuingTheWelcomePageFinishesTheFirstLaunch) {
    sharedDefaults().set(SettingsKey::firstLaunched, false);
    launchAndLoad();
    // A QPointer, because closing may delete the window; it then turns null instead of dangling.
    QPointer<QWidget> welcome = delegate->windowPresenter()->welcomeWindow();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->isVisible());
    std::vector<WindowViewModel::WindowType::Kind> sent;
    auto c = delegate->windowViewModel()->showWindow.sink([&](const WindowViewModel::WindowType& t) { sent.push_back(t.kind); });
    // Stands in for the user's click on the page: the delegate listens to the shared notifier, not
    // to the window itself.
    emit WelcomeNotifier::shared().welcomePageDidFinish();
    EXPECT_TRUE(qmtest::waitUntil([] { return sharedDefaults().boolValue(SettingsKey::firstLaunched); }, std::chrono::seconds(5)));
    // Hidden or deleted are both accepted as closed.
    EXPECT_TRUE(!welcome || !welcome->isVisible());
    EXPECT_NE(std::find(sent.begin(), sent.end(), WindowViewModel::WindowType::Kind::close), sent.end());
}

// The first click also has to make the panel. The icon's highlight follows the panel, so it is
// checked after each change; hiding may take a fade, hence the wait.
TEST_F(AppDelegateTest, ALeftClickOnTheIconShowsThePanelAndASecondOneHidesIt) {
    sharedDefaults().set(SettingsKey::showStatusItem, true);
    launchAndLoad();
    WindowPresenter* presenter = delegate->windowPresenter();
    delegate->handleStatusItemClick(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(qmtest::waitUntil([&] { return presenter->isFloatPanelVisible(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(delegate->statusItem()->isHighlighted());
    delegate->handleStatusItemClick(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(qmtest::waitUntil([&] { return !presenter->isFloatPanelVisible(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(delegate->statusItem()->isHighlighted());
}

// Checks the menu as plain data, without a QMenu or a delegate. Entries are addressed by position,
// separators included: 1 is the interval submenu, 3 the database entry and 6 the start at login.
TEST(StatusMenuEntries, TitlesStatesAndTheOptionVariant) {
    auto titles = [](const QList<StatusMenuEntry>& entries) {
        QStringList t;
        for (const auto& e : entries) t << (e.kind == StatusMenuEntry::Kind::separator ? "-" : e.title);
        return t;
    };
    StatusMenuState state;
    state.monitorInterval = 0.5;
    const auto entries = statusMenuEntries(state);
    EXPECT_EQ(titles(entries), (QStringList{"Stop Monitoring Clipboard", "Clipboard Monitoring Interval", "-",
                                            "Database View", "-", "Settings...", "Start at Login", "-", "About",
                                            "Send Feedback", "-", "Quit"}));
    // Separators and the submenu's own entry have an empty action, since there is nothing to
    // trigger on them.
    QStringList actions;
    for (const auto& e : entries) actions << e.action;
    EXPECT_EQ(actions, (QStringList{"onTogglePauseAndResumeQuillmar:", "", "", "onOpenDatabase:", "",
                                    "onOpenSettingsWindow:", "onToggleStartAtLogin:", "", "onAbout:",
                                    "onSendFeedback:", "", "terminate:"}));
    EXPECT_EQ(titles(entries[1].submenu),
              (QStringList{"Very Frequent (0.1 Second)", "Frequent (0.5 Second)", "Normal (1 Second)", "-"}));

    // The check marks compare the stored interval exactly.
    const std::vector<std::pair<double, std::vector<bool>>> checks = {
        {0.1, {true, false, false}}, {0.5, {false, true, false}}, {1.0, {false, false, true}},
        {2.0, {false, false, false}}, {0.10000001, {false, false, false}}};
    for (const auto& [interval, expected] : checks) {
        state.monitorInterval = interval;
        const auto sub = statusMenuEntries(state)[1].submenu;
        // Covers the three intervals; the submenu's fourth entry is a separator.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sub[i].checked, expected[i]) << interval << " entry " << i;
            // The tag is what the chosen entry hands on: monitorIntervalForMenuTag() turns 0, 1
            // and 2 back into 0.1, 0.5 and 1.0 seconds.
            EXPECT_EQ(sub[i].tag, i);
        }
    }

    // With the option key held, the database entry keeps its place but changes both title and
    // action; the other two flags alter the pause title and the check mark.
    state.optionHeld = true;
    state.monitoringPaused = true;
    state.autoStartEnabled = true;
    const auto alt = statusMenuEntries(state);
    EXPECT_EQ(alt[0].title, "Resume Monitoring Clipboard");
    EXPECT_EQ(alt[3].title, "Change Database Folder");
    EXPECT_EQ(alt[3].action, "onChangeDatabaseFolder:");
    EXPECT_TRUE(alt[6].checkable);
    EXPECT_TRUE(alt[6].checked);

    // Tags outside 0 to 2, here 3 and -1, fall back to 0.5 s instead of failing.
    const std::vector<std::pair<int, double>> tags = {{0, 0.1}, {1, 0.5}, {2, 1.0}, {3, 0.5}, {-1, 0.5}};
    for (const auto& [tag, seconds] : tags) EXPECT_DOUBLE_EQ(monitorIntervalForMenuTag(tag), seconds) << tag;
}

TEST(AppResources, EveryNamedImageAndColourIsThere) {
    for (const QString& name : {"AppLogo", "IconPlainText", "IconRichText", "IconSave", "PinButton", "PinnedButton",
                                "RemoteDeviceIcon", "StatusIcon", "WelcomeWindowBackground"}) {
        const QImage image = appImage(name, QSize(32, 32));
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        // An image can load and still be fully transparent, so at least one visible pixel is
        // required; the loops stop at the first.
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(painted) << name.toStdString();
    }
    EXPECT_TRUE(appImage("NoSuchImage").isNull());
    for (const QString& name : {"AccentPurpleColor", "ItemContentBackgroundColor", "TitleColor"}) {
        EXPECT_TRUE(appColor(name, false).isValid()) << name.toStdString();
        EXPECT_TRUE(appColor(name, true).isValid()) << name.toStdString();
        // Equal values would mean that the variant for one appearance is missing and the other is
        // used for both.
        EXPECT_NE(appColor(name, false), appColor(name, true)) << name.toStdString();
    }
    EXPECT_FALSE(appColor("NoSuchColor", false).isValid());
    EXPECT_TRUE(itemContentBackgroundColor().isValid());
    EXPECT_EQ(AutoStartHelper::helperBundleIdentifier(), "app.quillmar.Quillmar.Helper");
}

// Factories are registered under the class name, the same text identifier() returns, so loadNib()
// finds them from the type alone.
TEST(AppResources, ANibFactoryYieldsTheLastObjectOfTheType) {
    EXPECT_EQ(ItemIdentifiable<QLabel>::identifier(), "QLabel");
    QWidget* second = nullptr;
    // Returns two labels with an unrelated object between them: picking the first match, or the
    // last by position without regard to type, could not be told from the right rule with fewer
    // objects.
    registerNib("QLabel", [&](QObject*) {
        auto* a = new QLabel;
        auto* b = new QLabel;
        second = b;
        return QList<QObject*>{a, new QObject, b};
    });
    std::unique_ptr<QLabel> v(loadNib<QLabel>(nullptr));
    EXPECT_EQ(v.get(), second);
}

TEST(StatusItemIcon, FadesWithAPauseMarkAndTurnsOnce) {
    StatusItem item;
    const QImage full = item.renderedPixmap().toImage();
    item.setAlphaValue(0.3);
    const QImage faded = item.renderedPixmap().toImage();
    // The symbol fades; the lower right quarter carries the pause mark at full strength.
    const auto maxAlpha = [](const QImage& image, bool lowerRight) {
        int m = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const bool inCorner = x >= image.width() / 2 && y >= image.height() / 2;
                if (inCorner == lowerRight) m = std::max(m, qAlpha(image.pixel(x, y)));
            }
        return m;
    };
    const int maxFull = maxAlpha(full, false);
    EXPECT_GT(maxFull, 200);
    // For a full alpha of 255 the faded one should be 76.5; the margin of 12 leaves room for
    // rounding and smoothing.
    EXPECT_NEAR(maxAlpha(faded, false), maxFull * 0.3, 12);
    EXPECT_GT(maxAlpha(faded, true), 200);
    EXPECT_NE(full, faded);
    item.setAlphaValue(1);
    // Back at full strength the image must match the first one exactly, with nothing left of the
    // pause mark.
    EXPECT_EQ(item.renderedPixmap().toImage(), full);
    item.animateRotation();
    EXPECT_TRUE(item.isAnimating());
    EXPECT_TRUE(qmtest::waitUntil([&] { return !item.isAnimating(); }, std::chrono::seconds(5)));
}

// The symbol takes the tray's colour, else the one that reads on the tray's background, else
// on the desktop's appearance; what is drawn is that colour.
TEST(StatusItemIcon, TheSymbolTakesAColourThatReadsOnTheTray) {
    QPalette light, dark;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, Qt::white);
    const QColor lightSymbol = StatusItem::lightSymbolColor(), darkSymbol = StatusItem::darkSymbolColor();
    const struct {
        const char* name;
        std::optional<QColor> foreground, background;
        // A reference, so both palettes have to outlive the table.
        const QPalette& palette;
        QColor expected;
    } cases[] = {
        {"the tray names its colour", QColor(200, 10, 10), QColor(0, 0, 0), light, QColor(200, 10, 10)},
        {"a dark tray, light appearance", std::nullopt, QColor(40, 40, 40), light, lightSymbol},
        {"a light tray, dark appearance", std::nullopt, QColor(220, 220, 220), dark, darkSymbol},
        {"no tray known, dark appearance", std::nullopt, std::nullopt, dark, lightSymbol},
        {"no tray known, light appearance", std::nullopt, std::nullopt, light, darkSymbol},
        {"an invalid colour counts as none", QColor(), std::nullopt, dark, lightSymbol},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusItem::symbolColorFor(c.foreground, c.background, c.palette), c.expected) << c.name;
    EXPECT_LT(darkSymbol.lightnessF(), 0.3);
    EXPECT_GT(lightSymbol.lightnessF(), 0.8);

    StatusItem item;
    const QImage shown = item.renderedPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // This format stores colour and alpha separately; in a premultiplied one the colour bytes
    // would depend on the alpha.
    bool drawn = false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor px = QColor::fromRgba(shown.pixel(x, y));
            // Smoothed edge pixels are skipped, as rounding may shift their colour slightly.
            if (px.alpha() < 255) continue;
            drawn = true;
            EXPECT_EQ(px.rgb(), item.symbolColor().rgb()) << x << "," << y;
        }
    // Without this check an empty image would pass, since the comparison above would never run.
    EXPECT_TRUE(drawn);
}

// Gives each test an old and a new folder of its own and names the old one as the current database
// folder in the standard defaults.
class DatabaseFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QDir(qmtest::sandboxDir()).filePath("dbmove-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        oldDir = root + "/old";
        newDir = root + "/new";
        QDir().mkpath(oldDir);
        QDir().mkpath(newDir);
        defaults::UserDefaults::standard().set(AppGroupPersistentContainer::customDocumentsURLKey, oldDir);
    }
    void TearDown() override {
        defaults::UserDefaults::standard().remove(AppGroupPersistentContainer::customDocumentsURLKey);
        // A move still waiting in the defaults would otherwise be carried out by a later test that
        // asks for pending moves.
        defaults::UserDefaults::standard().remove("pendingDatabaseFolderMoveFrom");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString root, oldDir, newDir;
};

// A change goes in two steps: changeDatabaseFolder() checks the target and notes the move, and
// moveDatabaseFolderIfRequested() carries it out at the next start, before the store is opened.
TEST_F(DatabaseFolderTest, TheStoreMovesAtTheNextStartOrTheChangeIsRefused) {
    write(oldDir + "/Quillmar.sqlite", "db");
    write(oldDir + "/Quillmar.sqlite-wal", "wal");
    AppDelegate delegate(std::make_unique<AppServices>());
    // A returned text is the reason for a refusal; no value means that the change was accepted.
    EXPECT_TRUE(delegate.changeDatabaseFolder(oldDir).has_value()); // the same folder
    EXPECT_TRUE(delegate.changeDatabaseFolder(root + "/missing").has_value());
    ASSERT_FALSE(delegate.changeDatabaseFolder(newDir).has_value());
    // Nothing moves while the store is open.
    EXPECT_TRUE(QFile::exists(oldDir + "/Quillmar.sqlite"));
    AppDelegate::moveDatabaseFolderIfRequested();
    EXPECT_FALSE(QFile::exists(oldDir + "/Quillmar.sqlite"));
    EXPECT_TRUE(QFile::exists(newDir + "/Quillmar.sqlite"));
    // The write-ahead log has to go along: SQLite may hold committed changes there that are not
    // yet in the main file.
    EXPECT_TRUE(QFile::exists(newDir + "/Quillmar.sqlite-wal"));
    // Not just the files but also the folder setting has changed, so the next load opens the store
    // at its new place.
    EXPECT_EQ(QDir(AppGroupPersistentContainer::defaultDirectoryURL()).absolutePath(), QDir(newDir).absolutePath());
    // A folder that already holds a store is refused, and neither store is touched.
    write(oldDir + "/Quillmar.sqlite", "other");
    AppDelegate::moveDatabaseFolderIfRequested(); // nothing pending any more
    // The old folder is empty after the move and now gets a file with the store's name, which is
    // enough for a refusal; accepting it would put one database over another.
    const auto refusal = delegate.changeDatabaseFolder(oldDir);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_TRUE(refusal->contains("already holds a database"));
}

} // namespace

