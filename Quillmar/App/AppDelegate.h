#pragma once
// The application delegate: the one object that starts the program, owns its status item,
// monitor switch, windows' presenter, shortcuts and subscriptions, and answers the session
// service (reopen, URLs, intents).
//
//   AppDelegate delegate;                     // after the QApplication, before exec()
//   delegate.applicationWillFinishLaunching();
//   QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
//
// Everything runs on the main thread. The observers and subscriptions made at start-up stay
// for the life of the process.

#include "Platform/Core/Logger.h"
#include "Platform/Core/Publish.h"
#include "Platform/Store/Types.h"
#include "Quillmar/App/AppServices.h"
#include "Quillmar/App/Intents.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>

class GlobalShortcuts;
class PasteList;
class QTimer;
class StatusItem;
class WindowPresenter;
class UbiquitousKeyValueStore;

class AppDelegate : public QObject,
                    public StopMonitoringClipboardIntentHandling,
                    public ResumeMonitoringClipboardIntentHandling {
    Q_OBJECT
public:
    enum class ActivationPolicy { regular, accessory };

    // `services`: null gives DefaultAppServices.
    explicit AppDelegate(std::unique_ptr<AppServices> services = nullptr, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The delegate of the process (the first one made and still alive); null before.
    static AppDelegate* shared();

    // --- Start-up ---
    // Registers the standard default {"NSApplicationCrashOnExceptions": true} and the settings
    // defaults (the environment overrides and migrations included).
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching() { finishLaunching(); }
    void finishLaunching();
    void persistentStoresDidLoad(const std::optional<store::Error>& error);
    void bindViewModel();
    // A second start of the program: the settings window without visible windows, else the
    // program comes to the front; then the notch check.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // --- Status item ---
    void showStatusItem();
    void handleStatusItemClick(QSystemTrayIcon::ActivationReason reason);
    void showStatusContextMenu();
    // The floating panel lost the keyboard focus: its frame is kept and it is dismissed.
    void windowDidResignKey();
    Q_INVOKABLE void animateStatusItemIcon();
    Q_INVOKABLE void statusItemMonitoringDidStart();
    Q_INVOKABLE void statusItemMonitoringDidStop();

    // --- Settings and frontmost application ---
    // What the observers do for each key (key path as the settings name it).
    void observeValue(const QString& keyPath);
    void frontmostApplicationWillChange();
    void onKeyValueStoreDidChange();

    // --- Welcome page ---
    void showWelcomePage();
    void prepareWelcomePresentation();
    void handleWelcomePageFinished();
    void finishWelcome(QWidget* window);

    // --- Intents ---
    void handleStopMonitoringClipboard(const StopMonitoringClipboardIntent& intent,
                                       const std::function<void(const StopMonitoringClipboardIntentResponse&)>& completion) override;
    void handleResumeMonitoringClipboard(const ResumeMonitoringClipboardIntent& intent,
                                         const std::function<void(const ResumeMonitoringClipboardIntentResponse&)>& completion) override;
    // The handler of an intent (the delegate itself for every intent).
    QObject* handlerForIntent(const Intent& intent);

    // --- Database folder ---
    // A new folder for the store: refused (with the reason) when it already holds a store or
    // cannot be written; otherwise remembered, and the store files move there at the next start.
    std::optional<QString> changeDatabaseFolder(const QString& folder);
    // At start, before the store opens: moves the store files to a newly chosen folder. A move
    // that fails keeps the old folder, so the data is never left behind.
    static void moveDatabaseFolderIfRequested();

    // --- Fields ---
    WindowViewModel* windowViewModel() const { return m_windowViewModel; }
    StatusItem* statusItem() const { return m_statusItem; }
    WindowPresenter* windowPresenter() const { return m_presenter; }
    GlobalShortcuts* globalShortcuts() const { return m_shortcuts; }
    QUndoStack* undoManager() { return &m_undoManager; }
    const QStringList& shortcutsDefaultKeys() const { return m_shortcutsDefaultKeys; }
    AppServices& services() { return *m_services; }
    ActivationPolicy activationPolicy() const { return m_activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy);
    bool hasKeyMonitor() const { return m_keyMonitorInstalled; }
    QTimer* cleanTaskTimer() const { return m_cleanTaskTimer; }

    // With a delay (milliseconds): the panel is made, hidden, that long after the store loaded,
    // so that the first show only maps it (the program's; without it the first show makes it).
    void setPrepareFloatPanelAfterLoad(std::optional<int> delayMs) { m_preparePanelDelayMs = delayMs; }

    // Each start-up step names itself here as it runs (tests follow the order).
    void setStepObserver(std::function<void(const QString&)> observer) { m_stepObserver = std::move(observer); }

public slots:
    // The status menu's actions (the sender is the menu item).
    void onTogglePauseAndResumeQuillmar(QObject* sender);
    void onSetMonitorPasteboardInterval(QObject* sender);
    void onOpenDatabase(QObject* sender);
    void onChangeDatabaseFolder(QObject* sender);
    void onOpenSettingsWindow(QObject* sender);
    void onAbout(QObject* sender);
    void onToggleStartAtLogin(QObject* sender);
    void onSendFeedback(QObject* sender);
    void onRevealDatabase(QObject* sender);
    void onResetDatabase(QObject* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void step(const QString& name);
    void installKeyMonitor();
    void removeKeyMonitor();

    platform::Logger m_log{QStringLiteral("AppDelegate")};
    std::unique_ptr<AppServices> m_services;
    QStringList m_shortcutsDefaultKeys;
    platform::CancellableSet m_anyCancellable;
    WindowViewModel* m_windowViewModel;
    QUndoStack m_undoManager;
    StatusItem* m_statusItem = nullptr;
    WindowPresenter* m_presenter = nullptr;
    GlobalShortcuts* m_shortcuts = nullptr;
    bool m_keyMonitorInstalled = false;
    QTimer* m_cleanTaskTimer = nullptr;
    ActivationPolicy m_activationPolicy = ActivationPolicy::accessory;
    std::function<void(const QString&)> m_stepObserver;
    bool m_storeObserversInstalled = false;
    std::optional<int> m_preparePanelDelayMs;
};
