#pragma once
// How the application shows its windows: the floating panel (made on first show, placed at
// the status item, at the mouse or where it last was, faded out on dismissal, pinned above
// other windows), the standalone main window, and the settings, editor, database and welcome
// windows made on request. Every window command sent on WindowViewModel::showWindow comes
// through showWindow(), which first hides an unpinned panel.
//
// The windows are made by replaceable factories; until the features provide their own, each
// window is an OnDemandWindow with its title and an empty body, and the panel hosts an empty
// content controller.
//
// Main thread only.

#include "PanelKit/FloatPanel.h"
#include "Quillmar/Common/OnDemandWindows.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/WindowFactories.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QPropertyAnimation;
class QSystemTrayIcon;
namespace appkit {
class ViewController;
}

class WindowPresenter : public QObject {
    Q_OBJECT
public:
    // The makers of the windows (see WindowFactories).
    using Factories = WindowFactories;
    // The placeholder windows.
    static Factories defaultFactories();

    WindowPresenter(WindowViewModel* viewModel, QObject* parent = nullptr);
    ~WindowPresenter() override;

    // Factories left empty keep the current ones.
    void setFactories(const Factories& factories);
    // Screens, mouse and standard defaults for the panel's placement (tests give their own).
    void setEnvironment(std::shared_ptr<FloatPanelEnvironment> environment);
    FloatPanelEnvironment& environment() const { return *m_environment; }

    // The status item the panel is placed under.
    void setStatusItem(QSystemTrayIcon* item);
    // The status item's frame in flipped coordinates, none when there is no item or the tray
    // does not tell where it is. Replaceable for tests.
    void setStatusItemFrameProvider(std::function<std::optional<platform::Rect>()> provider);
    std::optional<platform::Rect> statusItemFrame() const;

    // --- the floating panel ---
    void showFloatPanel(AppearPosition position);
    // Makes the panel and its content, hidden, with its window laid out and drawn once, so that
    // its first show only maps it (the program does this shortly after start). Nothing when
    // the panel exists.
    Q_INVOKABLE void prepareFloatPanel();
    // The same with the setting's number (0 status item, 1 cursor, 2 last position; any other
    // number: the status item).
    Q_INVOKABLE void showFloatPanelAt(int position);
    // Fades the panel out in 0.25 s (or hides it at once); nothing while pinned. A show or a
    // pin during the fade keeps the panel.
    Q_INVOKABLE void dismissFloatPanel(bool animated);
    // Orders the panel out and makes it opaque again; does not look at the pin.
    Q_INVOKABLE void hideFloatPanel();
    Q_INVOKABLE bool isFloatPanelVisible() const;
    FloatPanel* floatPanel() const { return m_floatPanel; }
    appkit::ViewController* floatingMainViewController() const { return m_floatingMainViewController; }
    // The window that was active before the panel last showed (0 when none was known); the paste
    // engine activates it again before it sends the keystroke.
    std::uint32_t windowActiveBeforePanel() const { return m_windowActiveBeforePanel; }

    // --- the dispatcher and what it opens ---
    void showWindow(const WindowViewModel::WindowType& type);
    Q_INVOKABLE void showStandaloneWindow();
    // A click on the status item while the standalone window exists: a visible window is
    // ordered out, a hidden one is brought to the front with the application.
    Q_INVOKABLE void toggleStandaloneWindowFromStatusItem();
    Q_INVOKABLE void togglePinned();
    void showPreferencesWindow(WindowViewModel::PreferenceTab tab);
    void showEditSmartListWindow(PasteList* list);
    void showEditTextWindow(PasteItem* item);
    void showWelcomeWindow();
    // The database window for a list (null: all items).
    void openDatabaseWindow(PasteList* listOrNull);

    MainWindowBase* mainWindow() const { return m_mainWindow; }
    PreferencesWindowBase* preferencesWindow() const { return m_preferencesWindow; }
    EditSmartListWindowBase* editSmartListWindow() const { return m_editSmartListWindow; }
    EditTextWindowBase* editTextWindow() const { return m_editTextWindow; }
    DatabaseWindow* databaseWindow() const;
    QWidget* welcomeWindow() const { return m_welcomeWindow; }

signals:
    // The panel was made (once); the shell connects its key and resize handling here.
    void floatPanelCreated(FloatPanel* panel);
    // Any window was made here (the panel included).
    void windowCreated(QWidget* window);
    // The panel lost the keyboard focus (also as it is hidden): the moment to keep its frame
    // under `floatWindowRect` and to dismiss it.
    void floatPanelDidResignKey();
    // An ordinary window is opening: the application takes the regular activation policy.
    void regularActivationPolicyRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeFloatPanel();
    void placeFloatPanel(AppearPosition position);
    void bringApplicationToFront(QWidget* window);
    void rememberActiveWindow();
    void stopFade();
    void onDetachedWindowWillClose();
    // The window in `slot`, made by `make` when there is none.
    template <typename W> W* ensureWindow(QPointer<W>& slot, const std::function<W*(WindowViewModel*)>& make);
    // Shows, raises, focuses and centres the window, then brings the application to the front.
    void presentCentered(OnDemandWindow* window);

    QPointer<WindowViewModel> m_viewModel;
    Factories m_factories;
    std::shared_ptr<FloatPanelEnvironment> m_environment;
    QPointer<QSystemTrayIcon> m_statusItem;
    std::function<std::optional<platform::Rect>()> m_statusItemFrameProvider;

    QPointer<FloatPanel> m_floatPanel;
    bool m_floatPanelPreparedUnshown = false;
    QPointer<appkit::ViewController> m_floatingMainViewController;
    QPointer<QPropertyAnimation> m_fade;
    int m_fadeGeneration = 0;
    std::uint32_t m_windowActiveBeforePanel = 0;

    QPointer<MainWindowBase> m_mainWindow;
    QPointer<PreferencesWindowBase> m_preferencesWindow;
    QPointer<EditSmartListWindowBase> m_editSmartListWindow;
    QPointer<EditTextWindowBase> m_editTextWindow;
    QPointer<QWidget> m_welcomeWindow;
    QPointer<DatabaseWindow> m_databaseWindow;
};
