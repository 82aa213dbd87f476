#pragma once
// The settings window: a tab bar with one item per tab and the area that shows one tab at a
// time. Each tab's controller is made the first time its tab is shown and kept while the window
// lives, so a tab keeps its state until the window closes; the window takes each tab's size,
// keeping its top edge where it is.
//
// The tab bar knows all seven tabs; a tab without a maker (yet) has no item in it.
//
//   presenter->setFactories(settingsWindowFactories(environment));

#include "AppKitExtensions/ViewController.h"
#include "Quillmar/Common/OnDemandWindows.h"
#include "Quillmar/Common/WindowFactories.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Settings/SettingsEnvironment.h"

#include <QPointer>

#include <array>
#include <map>

class QAction;
class QActionGroup;
class QToolBar;
class QVBoxLayout;

// A tab's controller: its view is made on first use; viewWillAppear runs each time the tab is
// shown.
class PreferencesTabController : public appkit::ViewController {
    Q_OBJECT
public:
    using appkit::ViewController::ViewController;
    virtual void viewWillAppear() {}
};

struct PreferencesTabItem {
    const char* identifier; // the tab bar item's identifier ("general", ...)
    const char* labelKey;   // its label's localisation key
    const char* englishLabel;
};
// The seven tabs in tab-bar order.
const std::array<PreferencesTabItem, 7>& preferencesTabItems();

class PreferencesWindowController;
using PreferencesTabFactory = std::function<PreferencesTabController*(PreferencesWindowController*)>;

class PreferencesWindowController : public PreferencesWindowBase {
    Q_OBJECT
public:
    // The makers of the tabs that exist, by identifier: General, Shortcuts and Advanced.
    static std::map<QString, PreferencesTabFactory> defaultTabFactories();

    PreferencesWindowController(WindowViewModel* viewModel, SettingsEnvironment environment,
                                std::map<QString, PreferencesTabFactory> tabFactories = defaultTabFactories(),
                                QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    const SettingsEnvironment& environment() const { return m_environment; }

    // The opener's choice: general, shortcuts, sync or about (a tab that does not exist yet
    // shows General).
    void selectTab(WindowViewModel::PreferenceTab tab) override;

    // One action per tab bar item.
    void onShowGeneral() { showTabItem(QStringLiteral("general")); }
    void onShowShortcuts() { showTabItem(QStringLiteral("shortcuts")); }
    void onShowExcludeRules() { showTabItem(QStringLiteral("excludeRules")); }
    void onShowSync() { showTabItem(QStringLiteral("sync")); }
    void onShowAdvanced() { showTabItem(QStringLiteral("advanced")); }
    void onShowLabs() { showTabItem(QStringLiteral("labs")); }
    void onShowAbout() { showTabItem(QStringLiteral("about")); }
    // Switches to the tab with this identifier; false when it has no maker.
    bool showTabItem(const QString& identifier);
    // The next (+1) or previous (-1) tab of the tab bar, round the end.
    void showNeighbourTab(int step);

    QToolBar* toolbar() const { return m_toolbar; }
    QAction* toolbarItem(const QString& identifier) const;
    // The selected item's identifier.
    QString selectedItemIdentifier() const;
    // The tab's controller, or null while it has not been shown.
    PreferencesTabController* tabController(const QString& identifier) const;
    // The view in the tab area (exactly one, once the window is set up).
    QWidget* currentTabView() const { return m_currentView; }

private:
    void showTab(QWidget* view);

    SettingsEnvironment m_environment;
    std::map<QString, PreferencesTabFactory> m_factories;
    std::map<QString, QPointer<PreferencesTabController>> m_controllers;
    std::map<QString, QAction*> m_items;
    QToolBar* m_toolbar;
    QActionGroup* m_group;
    QWidget* m_tabArea;
    QVBoxLayout* m_tabLayout;
    QWidget* m_shelf; // holds the views of tabs not shown
    QPointer<QWidget> m_currentView;
    bool m_settingUp = false;
};

// The presenter's maker of the settings window (the other makers are left empty).
WindowFactories settingsWindowFactories(SettingsEnvironment environment);
