#include "Quillmar/App/WindowPresenter.h"

#include "AppKitExtensions/ViewController.h"
#include "AppKitExtensions/Window.h"
#include "Platform/Core/Logger.h"
#include "Platform/Desktop/Workspace.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/WelcomeWindow.h"
#include "Quillmar/App/WindowPlacement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QLayout>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <utility>

namespace {
const platform::Logger logger("AppDelegate");

constexpr int kFadeOutMs = 250;

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Puts a controller's view into an empty window body.
void hostInBody(OnDemandWindow* window, appkit::ViewController* controller) {
    if (!window || !controller) return;
    controller->setParent(window);
    auto* layout = new QVBoxLayout(window->body());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller->view());
}
} // namespace

WindowPresenter::Factories WindowPresenter::defaultFactories() {
    Factories f;
    f.makeFloatPanel = [](const platform::Rect& rect, int style, std::shared_ptr<FloatPanelEnvironment> env) {
        return new FloatPanel(rect, style, 2, false, std::move(env));
    };
    f.makeMainContainerViewController = [](WindowViewModel*) { return new appkit::ViewController; };
    f.makeMainWindow = [](WindowViewModel* vm) { return new MainWindowBase(vm); };
    f.makePreferencesWindow = [](WindowViewModel* vm) { return new PreferencesWindowBase(vm); };
    f.makeEditSmartListWindow = [](WindowViewModel* vm) { return new EditSmartListWindowBase(vm); };
    f.makeEditTextWindow = [](WindowViewModel* vm) { return new EditTextWindowBase(vm); };
    f.makeDatabaseView = [](PasteList*) { return new QWidget; };
    f.makeWelcomeWindow = [] { return new WelcomeWindow; };
    return f;
}

WindowPresenter::WindowPresenter(WindowViewModel* viewModel, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_factories(defaultFactories()),
      m_environment(std::make_shared<FloatPanelEnvironment>()) {}

WindowPresenter::~WindowPresenter() {
    delete m_floatPanel.data();
    delete m_mainWindow.data();
    delete m_preferencesWindow.data();
    delete m_editSmartListWindow.data();
    delete m_editTextWindow.data();
    delete m_welcomeWindow.data();
    delete m_databaseWindow.data();
}

void WindowPresenter::setFactories(const Factories& f) {
    if (f.makeFloatPanel) m_factories.makeFloatPanel = f.makeFloatPanel;
    if (f.makeMainContainerViewController) m_factories.makeMainContainerViewController = f.makeMainContainerViewController;
    if (f.makeMainWindow) m_factories.makeMainWindow = f.makeMainWindow;
    if (f.makePreferencesWindow) m_factories.makePreferencesWindow = f.makePreferencesWindow;
    if (f.makeEditSmartListWindow) m_factories.makeEditSmartListWindow = f.makeEditSmartListWindow;
    if (f.makeEditTextWindow) m_factories.makeEditTextWindow = f.makeEditTextWindow;
    if (f.makeDatabaseView) m_factories.makeDatabaseView = f.makeDatabaseView;
    if (f.makeWelcomeWindow) m_factories.makeWelcomeWindow = f.makeWelcomeWindow;
}

void WindowPresenter::setEnvironment(std::shared_ptr<FloatPanelEnvironment> environment) {
    if (environment) m_environment = std::move(environment);
}

void WindowPresenter::setStatusItem(QSystemTrayIcon* item) { m_statusItem = item; }

void WindowPresenter::setStatusItemFrameProvider(std::function<std::optional<platform::Rect>()> provider) {
    m_statusItemFrameProvider = std::move(provider);
}

std::optional<platform::Rect> WindowPresenter::statusItemFrame() const {
    if (m_statusItemFrameProvider) return m_statusItemFrameProvider();
    if (!m_statusItem || !m_statusItem->isVisible()) return std::nullopt;
    const QRect g = m_statusItem->geometry();
    if (g.isEmpty()) return platform::Rect(); // shown, but the tray does not tell where
    return platform::flippedFromQt(QRectF(g));
}

// ---- the floating panel ----

void WindowPresenter::makeFloatPanel() {
    const auto main = m_environment->mainScreen();
    const double height =
        placement::initialPanelHeight(main ? std::optional<platform::Rect>(main->visibleFrame) : std::nullopt);
    const int style = FloatPanel::kNonactivatingPanel | FloatPanel::kResizable | FloatPanel::kClosable;
    FloatPanel* panel = m_factories.makeFloatPanel(platform::Rect(0, 0, placement::kPanelWidth, height), style, m_environment);
    panel->setCollectionBehavior(appkit::kCanJoinAllSpaces);
    appkit::setMovableByBackground(panel, false);
    panel->setMinimumSize(int(placement::kPanelMinimumWidth), int(placement::kPanelMinimumHeight));
    appkit::setWindowLevel(panel, appkit::kPopUpMenuWindowLevel);
    panel->setCornerRadius(10);
    appkit::ViewController* content = m_factories.makeMainContainerViewController(m_viewModel);
    panel->setSubContentViewController(content, false);
    panel->installEventFilter(this);
    m_floatPanel = panel;
    m_floatingMainViewController = content;
    emit floatPanelCreated(panel);
    emit windowCreated(panel);
}

bool WindowPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_floatPanel && event->type() == QEvent::WindowDeactivate) emit floatPanelDidResignKey();
    return QObject::eventFilter(watched, event);
}

void WindowPresenter::placeFloatPanel(AppearPosition position) {
    FloatPanel* panel = m_floatPanel;
    switch (position) {
    case AppearPosition::statusItem: {
        logger.debug("Show panel on status item");
        const auto item = statusItemFrame();
        if (!item) return; // no status item: the panel stays where it is
        if (item->isEmpty()) {
            // The tray does not tell where the item is: the panel's own fallback corner.
            panel->show(platform::Rect());
            return;
        }
        const auto screens = m_environment->screens();
        const auto screenFrame = placement::screenFrameOfItem(*item, screens);
        const auto anchor = placement::statusItemAnchor(item, screenFrame);
        if (!anchor) return;
        for (const auto& s : screens)
            if (s.frame == *screenFrame) {
                logger.debug("The status item screen is: %{public}s, visible frame is: %{public}s",
                             platform::rectToString(s.frame), platform::rectToString(s.visibleFrame));
                break;
            }
        logger.debug("The status item origin is: %{public}s", platform::pointToString(item->origin));
        panel->adjustOrigin(anchor->reference, anchor->insets);
        return;
    }
    case AppearPosition::cursor: {
        logger.debug("Show panel on cursor");
        const auto anchor = placement::cursorAnchor(m_environment->cursorLocation());
        panel->adjustOrigin(anchor.reference, anchor.insets);
        return;
    }
    case AppearPosition::lastPosition: {
        logger.debug("Show panel on last position");
        const auto frame = placement::lastPositionFrame(sharedDefaults().stringValue(SettingsKey::floatWindowRect));
        if (!frame) return;
        if (placement::isOnAnyScreen(*frame, m_environment->screens())) {
            panel->setFrame(*frame);
        } else {
            // The screen it was on is gone: keep the place, moved into the visible area.
            const auto main = m_environment->mainScreen();
            const platform::Rect visible = main ? main->visibleFrame : platform::Rect(0, 0, 1280, 800);
            panel->adjustOrigin(placement::offScreenReference(*frame, visible), {});
        }
        return;
    }
    }
}

void WindowPresenter::rememberActiveWindow() {
    if (!onX11()) return;
    auto& workspace = desktop::Workspace::shared();
    workspace.refresh();
    const std::uint32_t active = workspace.activeWindow();
    m_windowActiveBeforePanel = active && !workspace.isOwnWindow(active) ? active : workspace.lastForeignActiveWindow();
}

void WindowPresenter::stopFade() {
    ++m_fadeGeneration;
    if (m_fade) m_fade->stop();
    if (m_floatPanel) m_floatPanel->setWindowOpacity(1);
}

void WindowPresenter::prepareFloatPanel() {
    if (m_floatPanel) return;
    makeFloatPanel();
    FloatPanel* panel = m_floatPanel;
    // The native window (unmapped), the style's polish and the layout of every widget, and one
    // rendering off screen: fonts, glyphs and the first cells are ready for the first paint.
    panel->winId();
    panel->ensurePolished();
    if (QLayout* layout = panel->layout()) layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    (void)panel->grab();
    m_floatPanelPreparedUnshown = true;
}

void WindowPresenter::showFloatPanel(AppearPosition position) {
    if (!m_floatPanel) makeFloatPanel();
    placeFloatPanel(position);
    // A panel made ahead has no last state to keep: its first showing looks as a new one does.
    const bool firstShowing = std::exchange(m_floatPanelPreparedUnshown, false);
    if ((firstShowing || keepStateSetting() == KeepState::alwaysReset) && m_viewModel) m_viewModel->resetToDefaultState();
    if (!m_floatPanel->isVisible()) rememberActiveWindow();
    stopFade();
    m_floatPanel->show();
    m_floatPanel->raise();
    m_floatPanel->activateWindow();
}

void WindowPresenter::showFloatPanelAt(int position) {
    showFloatPanel(position >= 0 && position <= 2 ? AppearPosition(position) : AppearPosition::statusItem);
}

void WindowPresenter::hideFloatPanel() {
    if (!m_floatPanel) return;
    m_floatPanel->hide();
    m_floatPanel->setWindowOpacity(1);
}

bool WindowPresenter::isFloatPanelVisible() const { return m_floatPanel && m_floatPanel->isVisible(); }

void WindowPresenter::dismissFloatPanel(bool animated) {
    if (m_viewModel && m_viewModel->isPinned.get()) return;
    if (!animated) {
        stopFade();
        hideFloatPanel();
        return;
    }
    if (!m_floatPanel) return;
    stopFade();
    const int generation = m_fadeGeneration;
    auto* fade = new QPropertyAnimation(m_floatPanel, "windowOpacity", this);
    fade->setDuration(kFadeOutMs);
    fade->setEndValue(0.0);
    connect(fade, &QAbstractAnimation::finished, this, [this, generation] {
        // A show or a pin since the fade began keeps the panel.
        if (generation != m_fadeGeneration) return;
        if (m_viewModel && m_viewModel->isPinned.get()) return;
        hideFloatPanel();
    });
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- the dispatcher ----

void WindowPresenter::showWindow(const WindowViewModel::WindowType& type) {
    using Kind = WindowViewModel::WindowType::Kind;
    logger.debug("Show window: %{public}s", type.logDescription());
    if (!m_viewModel || !m_viewModel->isPinned.get()) hideFloatPanel();
    switch (type.kind) {
    case Kind::close: {
        QWidget* window = type.window;
        if (window) {
            if (window == m_mainWindow) {
                m_mainWindow->deleteLater();
                m_mainWindow = nullptr;
            } else if (window == m_editSmartListWindow) {
                m_editSmartListWindow->deleteLater();
                m_editSmartListWindow = nullptr;
            } else if (window == m_preferencesWindow) {
                m_preferencesWindow->deleteLater();
                m_preferencesWindow = nullptr;
            } else if (window == m_editTextWindow) {
                m_editTextWindow->deleteLater();
                m_editTextWindow = nullptr;
            }
        }
        if (m_viewModel) m_viewModel->accessoryModePublisher.send();
        return;
    }
    case Kind::preferences: showPreferencesWindow(type.tab); return;
    case Kind::editSmartList: showEditSmartListWindow(type.list); return;
    case Kind::editText: showEditTextWindow(type.item); return;
    case Kind::floatPanel: showFloatPanel(AppearPosition::statusItem); return;
    case Kind::welcome: showWelcomeWindow(); return;
    case Kind::standaloneWindow: showStandaloneWindow(); return;
    }
}

void WindowPresenter::bringApplicationToFront(QWidget* window) {
    emit regularActivationPolicyRequested();
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void WindowPresenter::showStandaloneWindow() {
    if (m_viewModel) m_viewModel->isStandaloneWindow = true;
    std::optional<platform::Rect> panelFrame;
    if (m_floatPanel && m_floatingMainViewController && m_floatingMainViewController->isViewLoaded())
        panelFrame = m_floatPanel->frame();
    if (!m_mainWindow) {
        MainWindowBase* window = m_factories.makeMainWindow(m_viewModel);
        hostInBody(window, m_factories.makeMainContainerViewController(m_viewModel));
        connect(window, &OnDemandWindow::windowWillClose, this, [this] { onDetachedWindowWillClose(); });
        m_mainWindow = window;
        emit windowCreated(window);
    }
    if (panelFrame) {
        const platform::Rect target =
            placement::standaloneWindowFrame(*panelFrame, sharedDefaults().stringValue(SettingsKey::detachedWindowRect));
        m_mainWindow->setGeometry(platform::qtFromFlipped(target).toRect());
    }
    m_mainWindow->makeKeyAndOrderFront();
    bringApplicationToFront(m_mainWindow);
}

void WindowPresenter::toggleStandaloneWindowFromStatusItem() {
    if (!m_mainWindow) return;
    if (m_mainWindow->isVisible()) {
        m_mainWindow->hide();
        return;
    }
    m_mainWindow->makeKeyAndOrderFront();
    bringApplicationToFront(m_mainWindow);
}

void WindowPresenter::onDetachedWindowWillClose() {
    if (m_viewModel) m_viewModel->accessoryModePublisher.send();
    if (m_mainWindow) m_mainWindow->deleteLater();
    m_mainWindow = nullptr;
    if (m_viewModel) m_viewModel->isStandaloneWindow = false;
}

void WindowPresenter::togglePinned() {
    if (!m_viewModel) return;
    const bool pinned = !m_viewModel->isPinned.get();
    m_viewModel->isPinned = pinned;
    // A pin during the fade keeps the panel on screen.
    if (pinned && m_fade) stopFade();
    QWidget* target = m_viewModel->enableNewPinFeature.get() ? static_cast<QWidget*>(m_floatPanel.data())
                                                             : static_cast<QWidget*>(m_mainWindow.data());
    if (!target) return;
    appkit::setWindowLevel(target, pinned ? appkit::kFloatingWindowLevel : appkit::kModalPanelWindowLevel);
}

// ---- windows made on request ----

template <typename W>
W* WindowPresenter::ensureWindow(QPointer<W>& slot, const std::function<W*(WindowViewModel*)>& make) {
    if (!slot && make) {
        slot = make(m_viewModel);
        if (slot) {
            // It reports its close as a window command, as the features' windows do.
            connect(slot.data(), &OnDemandWindow::windowWillClose, this, [this](QWidget* w) {
                if (m_viewModel) m_viewModel->showWindow.send(WindowViewModel::WindowType::close(w));
            });
            emit windowCreated(slot);
        }
    }
    return slot;
}

void WindowPresenter::presentCentered(OnDemandWindow* window) {
    if (window) {
        window->makeKeyAndOrderFront();
        window->center();
    }
    bringApplicationToFront(window);
}

void WindowPresenter::showPreferencesWindow(WindowViewModel::PreferenceTab tab) {
    emit regularActivationPolicyRequested();
    PreferencesWindowBase* window = ensureWindow(m_preferencesWindow, m_factories.makePreferencesWindow);
    presentCentered(window);
    if (window) window->selectTab(tab);
}

void WindowPresenter::showEditSmartListWindow(PasteList* list) {
    EditSmartListWindowBase* window = ensureWindow(m_editSmartListWindow, m_factories.makeEditSmartListWindow);
    if (window) window->configure(list);
    presentCentered(window);
}

void WindowPresenter::showEditTextWindow(PasteItem* item) {
    EditTextWindowBase* window = ensureWindow(m_editTextWindow, m_factories.makeEditTextWindow);
    if (window) {
        window->setPasteItem(item);
        window->reloadContent();
    }
    presentCentered(window);
}

void WindowPresenter::showWelcomeWindow() {
    if (!m_welcomeWindow) {
        QWidget* window = m_factories.makeWelcomeWindow();
        if (!window) return;
        auto report = [this, window] {
            if (m_viewModel) m_viewModel->showWindow.send(WindowViewModel::WindowType::close(window));
            if (m_welcomeWindow == window) m_welcomeWindow = nullptr;
            window->deleteLater();
        };
        if (auto* welcome = qobject_cast<WelcomeWindow*>(window)) connect(welcome, &WelcomeWindow::closed, this, report);
        else if (auto* odw = qobject_cast<OnDemandWindow*>(window))
            connect(odw, &OnDemandWindow::windowWillClose, this, report);
        m_welcomeWindow = window;
        emit windowCreated(window);
    }
    emit regularActivationPolicyRequested();
    m_welcomeWindow->show();
    m_welcomeWindow->raise();
    m_welcomeWindow->activateWindow();
}

DatabaseWindow* WindowPresenter::databaseWindow() const {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(DatabaseWindow::kFrameAutosaveName))
            if (auto* dw = qobject_cast<DatabaseWindow*>(w)) return dw;
    return nullptr;
}

void WindowPresenter::openDatabaseWindow(PasteList* listOrNull) {
    DatabaseWindow* window = databaseWindow();
    if (window && window->isVisible()) {
        // Open: it shows the list it is asked for now.
        window->setContent(m_factories.makeDatabaseView(listOrNull), listOrNull);
        window->makeKeyAndOrderFront();
    } else {
        if (window) delete window;
        window = new DatabaseWindow;
        window->setContent(m_factories.makeDatabaseView(listOrNull), listOrNull);
        if (!window->restoreFrame()) window->center();
        connect(window, &OnDemandWindow::windowWillClose, this, [this, window] {
            if (m_viewModel) m_viewModel->accessoryModePublisher.send();
            window->deleteLater();
        });
        m_databaseWindow = window;
        emit windowCreated(window);
        window->makeKeyAndOrderFront();
    }
    bringApplicationToFront(window);
}
