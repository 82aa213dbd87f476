/*
 * Builds the settings window and switches its tabs. Tab bar clicks, keyboard shortcuts, selectTab
 * and the onShow methods all lead to showTabItem, which checks the item, finds or makes the
 * controller and passes its view to showTab. There the old view moves to a hidden shelf and the
 * window is resized to suit the new one. One identifier string per tab links the item table,
 * icons, makers, actions and controllers, so it must be spelled alike in each of them.
 */
#include "Quillmar/Settings/PreferencesWindowController.h"

#include "AppKitExtensions/Window.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Settings/AboutViewController.h"
#include "Quillmar/Settings/AdvancedViewController.h"
#include "Quillmar/Settings/ExclusionRulesViewController.h"
#include "Quillmar/Settings/GeneralViewController.h"
#include "Quillmar/Settings/LabsViewController.h"
#include "Quillmar/Settings/ShortcutsViewController.h"
#include "Quillmar/Settings/SyncViewController.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const platform::Logger& logger() {
    static const platform::Logger l("PreferencesWindow");
    return l;
}

// Holds the English text for the labelKey of each tab in preferencesTabItems, and for the window's
// own title.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"settings.title", "Settings"},
    {"settings.general", "General"},
    {"settings.shortcuts", "Shortcuts"},
    {"settings.exclusion-rules", "Exclusion Rules"},
    {"settings.sync", "Sync"},
    {"settings.advanced", "Advanced"},
    {"settings.labs", "Labs"},
    {"settings.about", "About"},
});

// Theme icons for the tab bar items, with a fallback of the style's own.
QIcon itemIcon(const QString& identifier) {
    static const std::map<QString, std::pair<const char*, QStyle::StandardPixmap>> kIcons = {
        {"general", {"preferences-system", QStyle::SP_FileDialogDetailedView}},
        {"shortcuts", {"preferences-desktop-keyboard-shortcuts", QStyle::SP_DialogApplyButton}},
        {"excludeRules", {"action-unavailable", QStyle::SP_BrowserStop}},
        {"sync", {"emblem-synchronizing", QStyle::SP_BrowserReload}},
        {"advanced", {"preferences-other", QStyle::SP_FileDialogContentsView}},
        {"labs", {"applications-science", QStyle::SP_MessageBoxQuestion}},
        {"about", {"help-about", QStyle::SP_MessageBoxInformation}},
    };
    // An identifier without an entry gets an empty icon. For "labs", the theme's
    // "applications-science" is used if the theme has it, otherwise the style's question mark.
    const auto it = kIcons.find(identifier);
    if (it == kIcons.end()) return {};
    return QIcon::fromTheme(QString::fromLatin1(it->second.first), qApp->style()->standardIcon(it->second.second));
}

} // namespace

// The order here sets both the tab bar and the round that showNeighbourTab makes. A new tab also
// needs a larger array size, an icon, a label text and a maker.
const std::array<PreferencesTabItem, 7>& preferencesTabItems() {
    static const std::array<PreferencesTabItem, 7> kItems = {{
        {"general", "settings.general", "General"},
        {"shortcuts", "settings.shortcuts", "Shortcuts"},
        {"excludeRules", "settings.exclusion-rules", "Exclusion Rules"},
        {"sync", "settings.sync", "Sync"},
        {"advanced", "settings.advanced", "Advanced"},
        {"labs", "settings.labs", "Labs"},
        {"about", "settings.about", "About"},
    }};
    return kItems;
}

// All seven tabs have a maker here. A maker takes the environment from the window it is given and
// returns a controller without a parent; showTabItem makes the window its owner.
std::map<QString, PreferencesTabFactory> PreferencesWindowController::defaultTabFactories() {
    return {
        {QStringLiteral("general"),
         [](PreferencesWindowController* w) { return new GeneralViewController(w->environment()); }},
        {QStringLiteral("shortcuts"),
         [](PreferencesWindowController* w) { return new ShortcutsViewController(w->environment()); }},
        {QStringLiteral("excludeRules"),
         [](PreferencesWindowController* w) { return new ExclusionRulesViewController(w->environment()); }},
        {QStringLiteral("sync"),
         [](PreferencesWindowController* w) { return new SyncViewController(w->environment()); }},
        {QStringLiteral("advanced"),
         [](PreferencesWindowController* w) { return new AdvancedViewController(w->environment()); }},
        {QStringLiteral("labs"),
         [](PreferencesWindowController* w) { return new LabsViewController(w->environment()); }},
        {QStringLiteral("about"),
         [](PreferencesWindowController* w) { return new AboutViewController(w->environment()); }},
    };
}

// m_tabLayout is built on m_tabArea, which works because the header declares m_tabArea first:
// members are initialised in declaration order, not in the order of this list.
PreferencesWindowController::PreferencesWindowController(WindowViewModel* viewModel, SettingsEnvironment environment,
                                                         std::map<QString, PreferencesTabFactory> tabFactories,
                                                         QWidget* parent)
    : PreferencesWindowBase(viewModel, parent), m_environment(environment.resolved()),
      m_factories(std::move(tabFactories)), m_toolbar(new QToolBar), m_group(new QActionGroup(this)),
      m_tabArea(new QWidget), m_tabLayout(new QVBoxLayout(m_tabArea)), m_shelf(new QWidget(this)) {
    // The window's title is the shown tab's label; the title line would only repeat it.
    titleLabel()->hide();
    // showTab sizes the window from the tab bar and the tab view alone, so margins or spacing
    // here, in the column or in the tab layout would take room from the view.
    if (QLayout* outer = layout()) {
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);
    }
    // Hidden explicitly, so that showing the window does not also show the shelf and the views
    // parked on it.
    m_shelf->hide();
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setObjectName(QStringLiteral("SettingsToolbar"));
    // The tab bar and the tab area were made without a parent; adding them to the column hands
    // them to the body.
    column->addWidget(m_toolbar);
    column->addWidget(m_tabArea, 1);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);
    m_group->setExclusive(true);

    for (const PreferencesTabItem& item : preferencesTabItems()) {
        const QString id = QString::fromLatin1(item.identifier);
        auto* action = new QAction(itemIcon(id), QString(), this);
        // The object name carries the identifier, which selectedItemIdentifier reads back from the
        // checked action.
        action->setObjectName(id);
        action->setCheckable(true);
        action->setActionGroup(m_group);
        // Tabs still to come have no item yet.
        action->setVisible(m_factories.count(id) && m_factories.at(id));
        // The id is captured by value because it ends with this pass of the loop. showTabItem
        // calls setChecked, which does not emit triggered, so it does not call itself again
        // through this connection.
        connect(action, &QAction::triggered, this, [this, id] { showTabItem(id); });
        m_toolbar->addAction(action);
        m_items[id] = action;
    }

    // Ctrl+Tab and Ctrl+Page Down go to the next tab, with Shift or Page Up to the previous.
    for (const QKeySequence& next : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
        connect(new QShortcut(next, this), &QShortcut::activated, this, [this] { showNeighbourTab(+1); });
    // Qt reports Shift+Tab as Key_Backtab, hence that key in the sequence.
    for (const QKeySequence& previous :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
        connect(new QShortcut(previous, this), &QShortcut::activated, this, [this] { showNeighbourTab(-1); });

    // Set-up: General first, then the labels and the title. The opener shows the window.
    m_settingUp = true;
    // While m_settingUp is true, showTab does not bring the half-built window to the front.
    onShowGeneral();
    m_settingUp = false;
    // The items had no text when General was shown, so showTabItem set an empty title. The
    // setTitle call below replaces it, and the title reads "Settings" until a tab is shown again.
    for (const PreferencesTabItem& item : preferencesTabItems())
        m_items[QString::fromLatin1(item.identifier)]->setText(platform::L10n::tr(QString::fromLatin1(item.labelKey)));
    setTitle(platform::L10n::tr("settings.title"));
    setObjectName(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
}

PreferencesWindowController::~PreferencesWindowController() { logger().debug("PreferencesWindowController deinit"); }

QAction* PreferencesWindowController::toolbarItem(const QString& identifier) const {
    const auto it = m_items.find(identifier);
    return it == m_items.end() ? nullptr : it->second;
}

QString PreferencesWindowController::selectedItemIdentifier() const {
    QAction* checked = m_group->checkedAction();
    return checked ? checked->objectName() : QString();
}

PreferencesTabController* PreferencesWindowController::tabController(const QString& identifier) const {
    const auto it = m_controllers.find(identifier);
    // An entry can hold a null pointer once its controller has been destroyed; data() then returns
    // null, just as for a tab never shown.
    return it == m_controllers.end() ? nullptr : it->second.data();
}

void PreferencesWindowController::selectTab(WindowViewModel::PreferenceTab tab) {
    PreferencesWindowBase::selectTab(tab);
    using T = WindowViewModel::PreferenceTab;
    // The id stays empty for a value without a case, and showTabItem refuses an empty id, so such
    // a value also ends at General.
    QString id;
    switch (tab) {
    case T::general: id = QStringLiteral("general"); break;
    case T::shortcuts: id = QStringLiteral("shortcuts"); break;
    case T::sync: id = QStringLiteral("sync"); break;
    case T::about: id = QStringLiteral("about"); break;
    }
    if (!showTabItem(id)) {
        logger().info("The %{public}s tab is not available; showing General", id);
        onShowGeneral();
    }
}

// Walks only the visible items, so tabs without a maker are stepped over; with no visible item it
// does nothing.
void PreferencesWindowController::showNeighbourTab(int step) {
    QList<QString> shown;
    for (const PreferencesTabItem& item : preferencesTabItems()) {
        const QString id = QString::fromLatin1(item.identifier);
        if (m_items[id]->isVisible()) shown << id;
    }
    if (shown.isEmpty()) return;
    const qsizetype at = shown.indexOf(selectedItemIdentifier());
    const qsizetype n = shown.size();
    // Adding n keeps the index from going negative. With seven tabs, -1 from the first gives (0 -
    // 1 + 7) % 7 = 6, the last, and +1 from the last gives (6 + 1 + 7) % 7 = 0. Without a
    // selection, counting starts at the first tab.
    showTabItem(shown[((at < 0 ? 0 : at) + step + n) % n]);
}

bool PreferencesWindowController::showTabItem(const QString& identifier) {
    const auto factory = m_factories.find(identifier);
    QAction* item = toolbarItem(identifier);
    // Checked before anything is changed, so an unknown identifier or an empty maker leaves the
    // selection, the title and the view as they were.
    if (factory == m_factories.end() || !factory->second || !item) return false;
    // The group is exclusive, so checking this item unchecks the previous one.
    item->setChecked(true);
    const QString label = item->text();
    setTitle(label);
    // The first visit adds a null entry. A QPointer also turns null when its controller is
    // destroyed, so the tab would be made anew at its next showing.
    QPointer<PreferencesTabController>& controller = m_controllers[identifier];
    if (!controller) {
        controller = factory->second(this);
        if (!controller) return false;
        controller->setParent(this);
    }
    QWidget* view = controller->view();
    // Called after view() and before showTab, so an override can use the finished view, and any
    // change it makes to the view's size is counted when the window is fitted. Choosing the tab
    // already shown runs it again.
    controller->viewWillAppear();
    showTab(view);
    return true;
}

// Swaps the view in the tab area and fits the window to it. Moving the old view to the shelf keeps
// it a child of the window, so its state survives and it is destroyed with the window.
void PreferencesWindowController::showTab(QWidget* view) {
    // The previous tab's view leaves the window; it stays with its controller.
    if (m_currentView && m_currentView != view) {
        m_tabLayout->removeWidget(m_currentView);
        m_currentView->setParent(m_shelf);
    } else if (m_currentView == view) {
        // The view already shown is taken out first, so that adding it again below does not leave
        // it in the layout twice.
        m_tabLayout->removeWidget(view);
    }
    m_tabLayout->addWidget(view);
    // Changing a widget's parent hides it, so a view coming back from the shelf has to be shown
    // explicitly.
    view->show();
    m_currentView = view;

    // The window takes the tab's size (never narrower than its tab bar), its top edge fixed.
    if (QLayout* outer = layout()) outer->activate();
    const QSize tabSize = view->sizeHint().expandedTo(view->minimumSizeHint());
    // A 420 by 300 view under a 520 by 60 tab bar gives a window content of 520 by 360.
    const int width = std::max(tabSize.width(), m_toolbar->sizeHint().width());
    const int height = tabSize.height() + m_toolbar->sizeHint().height();
    appkit::resizeContent(this, QSize(width, height), false);
    if (!m_settingUp) makeKeyAndOrderFront();
}

WindowFactories settingsWindowFactories(SettingsEnvironment environment) {
    WindowFactories f;
    // The environment is captured by value, so the maker can be called repeatedly and after the
    // caller's copy is gone. Each call returns a new window without a parent, using the default
    // tab makers.
    f.makePreferencesWindow = [environment](WindowViewModel* viewModel) -> PreferencesWindowBase* {
        return new PreferencesWindowController(viewModel, environment);
    };
    return f;
}
