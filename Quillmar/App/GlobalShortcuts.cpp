/*
 * Turns the stored key combinations into working shortcuts and carries out what a pressed one asks
 * for. registerShortcuts() subscribes to the settings keys, and a change runs
 * registerGlobalShortcuts(), which rebuilds both the menu actions' key sequences and the hot keys
 * from the settings. A pressed hot key comes back from the shared monitor as a raw settings key
 * and goes through handleShortcut() to the presenter, the view model or the emptying functions,
 * while the menu actions call the view model directly. m_hotKeys holds the monitor ids that have
 * to be given back before a new registration and on destruction.
 */
#include "Quillmar/App/GlobalShortcuts.h"

#include "HUDKit/HUD.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Desktop/Screens.h"
#include "Platform/Desktop/TerminalEmulators.h"
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const platform::Logger logger("AppDelegate");

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"quillmar.clipboard-is-emptied", "Clipboard is Emptied"},
    {"quillmar.clean-items-warning-title", "⚠️ All items will be removed ⚠️"},
    {"quillmar.clean-items-warning-description", "The items can not be recovered if you continue to remove."},
    {"common.ok-for-sure", "OK"},
    {"common.cancel", "Cancel"},
});

// The toast's content: one title line.
QWidget* makeHUDContentView(const QString& title) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("HUDContentView"));
    auto* layout = new QVBoxLayout(view);
    auto* label = new QLabel(title, view);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    // Scales the label's own font, so the title follows the application font: 10 pt becomes 14 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    return view;
}

bool askBeforeEmptyingItems() {
    using platform::L10n::tr;
    QMessageBox box(QMessageBox::Warning, tr("quillmar.clean-items-warning-title"),
                    tr("quillmar.clean-items-warning-title"));
    box.setInformativeText(tr("quillmar.clean-items-warning-description"));
    QPushButton* ok = box.addButton(tr("common.ok-for-sure"), QMessageBox::AcceptRole);
    box.addButton(tr("common.cancel"), QMessageBox::RejectRole);
    // Return confirms, since OK is the default. Escape or closing the box counts as the reject
    // button, so the comparison at the end gives false.
    box.setDefaultButton(ok);
    box.exec();
    return box.clickedButton() == ok;
}
} // namespace

GlobalShortcuts::GlobalShortcuts(WindowViewModel* viewModel, WindowPresenter* presenter, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_presenter(presenter), m_confirmEmptyItems(askBeforeEmptyingItems) {
    // The menu commands: reset the panel state, previous and next list, the quick list chooser.
    static const char* const kTitles[] = {"Reset State", "Previous List", "Next List", "Select List Quickly"};
    // Titles and keys are matched by position only: menuShortcutKeys() must keep the order of
    // kTitles and yield no more than four keys, or the index runs past the array.
    int i = 0;
    for (ShortcutKey key : menuShortcutKeys()) {
        auto* action = new QAction(QString::fromLatin1(kTitles[i++]), this);
        action->setShortcutContext(Qt::ApplicationShortcut);
        action->setObjectName(rawValue(key));
        m_menuActions[key] = action;
    }
    // operator[] would insert a null action for a key the loop above did not create, so the four
    // keys connected here must be in menuShortcutKeys().
    connect(m_menuActions[ShortcutKey::resetState], &QAction::triggered, this, [this] {
        if (m_viewModel) m_viewModel->resetToDefaultState();
    });
    connect(m_menuActions[ShortcutKey::showPreviousList], &QAction::triggered, this, [this] {
        if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::previous);
    });
    connect(m_menuActions[ShortcutKey::showNextList], &QAction::triggered, this, [this] {
        if (m_viewModel) m_viewModel->selectList.send(WindowViewModel::SelectionTarget::next);
    });
    connect(m_menuActions[ShortcutKey::quickSelectList], &QAction::triggered, this, [this] {
        if (m_viewModel) m_viewModel->quickSelectList.send();
    });
    // The signal covers windows created from now on; one that exists already has to be passed to
    // attachMenuActions() separately.
    if (m_presenter) {
        connect(m_presenter, &WindowPresenter::windowCreated, this, &GlobalShortcuts::attachMenuActions);
    }
}

// The monitor is shared and its callbacks capture this, so the hot keys must be gone before the
// object is. The menu actions are children and are deleted with it.
GlobalShortcuts::~GlobalShortcuts() { removeHotKeys(); }

void GlobalShortcuts::setEmptyItemsConfirmation(std::function<bool()> confirm) { m_confirmEmptyItems = std::move(confirm); }
void GlobalShortcuts::setEmptyItemsAction(std::function<void()> emptyItems) { m_emptyItems = std::move(emptyItems); }

QAction* GlobalShortcuts::menuAction(ShortcutKey key) const {
    // Uses find() because operator[] would add a null entry for a global key, which the loops over
    // m_menuActions would then dereference.
    auto it = m_menuActions.find(key);
    return it == m_menuActions.end() ? nullptr : it->second;
}

void GlobalShortcuts::attachMenuActions(QWidget* window) {
    if (!window) return;
    for (const auto& [key, action] : m_menuActions) window->addAction(action);
}

std::optional<input::Shortcut> GlobalShortcuts::storedShortcut(ShortcutKey key) {
    return input::Shortcut::fromDictionary(sharedDefaults().object(rawValue(key)));
}

// The modifier mask is compared for equality, so a further modifier on top of Ctrl+Shift+V makes
// this false.
bool GlobalShortcuts::handsOnToTerminals(ShortcutKey key, const input::Shortcut& shortcut) {
    return key == ShortcutKey::showInterface && shortcut.keyCode == input::vk::V &&
           shortcut.modifierMask() == (input::flags::Shift | input::flags::Command);
}

void GlobalShortcuts::registerShortcuts() {
    // Subscribing only while the list is empty keeps a repeated call from doubling the observers,
    // which would run the whole registration twice for one change. After unregisterShortcuts() the
    // list is empty and the next call subscribes again.
    if (m_observations.empty()) {
        for (ShortcutKey key : allShortcutKeys())
            m_observations.push_back(sharedDefaults().observe(rawValue(key), this, [this] { registerGlobalShortcuts(); }));
    }
    registerGlobalShortcuts();
}

void GlobalShortcuts::unregisterShortcuts() {
    // Without the disconnect, the next settings change would put back everything removed below.
    // The actions themselves survive with an empty key sequence, so they can still be triggered
    // from a menu.
    for (const auto& c : m_observations) disconnect(c);
    m_observations.clear();
    removeHotKeys();
    for (const auto& [key, action] : m_menuActions) action->setShortcut(QKeySequence());
}

void GlobalShortcuts::removeHotKeys() {
    auto& monitor = input::GlobalShortcutMonitor::shared();
    for (const auto& [id, key] : m_hotKeys) monitor.removeAction(id);
    // Clearing the map makes a second call do nothing and keeps old ids from being handed to the
    // monitor again.
    m_hotKeys.clear();
}

void GlobalShortcuts::registerGlobalShortcuts() {
    updateMenuKeyEquivalents();
    // The old hot keys go first: otherwise a combination the user has replaced would go on firing
    // next to the new one.
    removeHotKeys();
    auto& monitor = input::GlobalShortcutMonitor::shared();
    for (ShortcutKey key : globalShortcutKeys()) {
        const auto shortcut = storedShortcut(key);
        if (!shortcut) continue;
        const QString raw = rawValue(key);
        input::GlobalShortcutMonitor::HandOn handOn;
        if (handsOnToTerminals(key, *shortcut)) {
            desktop::TerminalEmulators::shared(); // from now on answers each frontmost application ahead
            handOn = [] { return desktop::terminalEmulatorIsInFront(); };
        }
        // The callback outlives this pass of the loop, so it holds its own copy of raw. handOn
        // stays empty except for the terminal paste combination.
        const auto result = monitor.addAction(
            *shortcut,
            [this, raw] {
                handleShortcut(raw);
                return true;
            },
            std::move(handOn));
        // A refused combination is only logged and the remaining keys are still registered. It is
        // tried again at the next registration, not before.
        if (result.ok()) m_hotKeys[result.id] = key;
        else logger.debug("Shortcut %{public}s is not available", raw);
    }
}

void GlobalShortcuts::updateMenuKeyEquivalents() {
    for (ShortcutKey key : menuShortcutKeys()) {
        QAction* action = menuAction(key);
        if (!action) continue;
        const auto shortcut = storedShortcut(key);
        // A shortcut with an empty key equivalent is treated like a missing one. Setting the empty
        // sequence also clears what an earlier setting left on the action.
        const QKeySequence sequence = shortcut && !shortcut->keyEquivalent().isEmpty() ? shortcut->keySequence()
                                                                                        : QKeySequence();
        action->setShortcut(sequence);
    }
}

std::vector<ShortcutKey> GlobalShortcuts::registeredGlobalShortcuts() const {
    std::vector<ShortcutKey> keys;
    // The outer loop runs over the keys, so the result follows the order of globalShortcutKeys()
    // and not that of the monitor's ids.
    for (ShortcutKey key : globalShortcutKeys())
        for (const auto& [id, k] : m_hotKeys)
            if (k == key) keys.push_back(key);
    return keys;
}

void GlobalShortcuts::handleShortcut(const QString& raw) {
    const auto key = shortcutKeyFromRawValue(raw);
    if (!key) return;
    switch (*key) {
    case ShortcutKey::showInterface: {
        if (!m_presenter) return;
        const AppearPosition position = appearPositionSetting();
        // An existing main window takes precedence: it is brought forward and the float panel is
        // neither shown nor dismissed. Only the cursor position moves it; with the other settings
        // it stays where it is.
        if (MainWindowBase* window = m_presenter->mainWindow()) {
            if (position == AppearPosition::cursor)
                window->move(platform::qtFromFlipped(m_presenter->environment().cursorLocation()).toPoint());
            // In front, without taking the focus from the application in use.
            window->show();
            window->raise();
            return;
        }
        // The hot key works as a toggle: pressed while the panel is visible, it dismisses it.
        if (m_presenter->isFloatPanelVisible()) {
            m_presenter->dismissFloatPanel(true);
            return;
        }
        if (position == AppearPosition::statusItem) emit statusItemHighlightRequested();
        m_presenter->showFloatPanel(position);
        return;
    }
    case ShortcutKey::emptyClipboard:
        emptyClipboard();
        return;
    case ShortcutKey::emptyItems:
        confirmEmptyItems();
        return;
    case ShortcutKey::pasteAsPlainText:
        if (m_viewModel) m_viewModel->pasteAsPlainText.send();
        return;
    case ShortcutKey::resetState:
    case ShortcutKey::showPreviousList:
    case ShortcutKey::showNextList:
    case ShortcutKey::quickSelectList:
        return; // key equivalents of menu commands, never hot keys
    }
}

// Clears the system clipboard at once, without asking as confirmEmptyItems() does; the toast,
// hidden after half a second, tells the user it happened.
void GlobalShortcuts::emptyClipboard() {
    pasteboard::Pasteboard::general().clearContents();
    HUDConfiguration configuration;
    configuration.cornerRadius = 10;
    configuration.position = HUDPosition::center;
    configuration.hideAfterSeconds = 0.5;
    configuration.hasShadow = false;
    HUD::show(makeHUDContentView(platform::L10n::tr("quillmar.clipboard-is-emptied")), configuration);
}

void GlobalShortcuts::confirmEmptyItems() {
    // A missing confirmation function counts as a refusal, so passing an empty one to
    // setEmptyItemsConfirmation() blocks the emptying and does not skip the question.
    if (!m_confirmEmptyItems || !m_confirmEmptyItems()) return;
    if (m_emptyItems) m_emptyItems();
    else logger.error("Emptying the items is not connected");
}
