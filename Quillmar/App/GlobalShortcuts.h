#pragma once
// The eight shortcuts. The four global ones (show interface, empty clipboard, empty items,
// paste as plain text) become system-wide hot keys; the four menu ones (reset state, previous
// list, next list, quick-select list) become the shortcuts of application-wide actions that work
// while one of the application's windows is active. Both sets are read from their settings keys
// and registered again whenever any of the eight keys changes.
//
// Main thread only.

#include "Platform/Input/Shortcut.h"
#include "Quillmar/Common/ShortcutKey.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QWidget;
class WindowPresenter;
class WindowViewModel;

class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    GlobalShortcuts(WindowViewModel* viewModel, WindowPresenter* presenter, QObject* parent = nullptr);
    ~GlobalShortcuts() override;

    // Registers both sets and, the first time, starts following the eight settings keys.
    void registerShortcuts();
    // Removes the hot keys and the menu shortcuts and stops following the settings.
    void unregisterShortcuts();

    // The menu key equivalents first, then the hot keys of the global set.
    void registerGlobalShortcuts();
    void updateMenuKeyEquivalents();
    // What a pressed shortcut does, by its settings key.
    void handleShortcut(const QString& rawValue);
    // Asks before emptying the item history.
    void confirmEmptyItems();

    // The shortcut stored under the key, if any.
    static std::optional<input::Shortcut> storedShortcut(ShortcutKey key);
    // Whether the hot key is handed on to a terminal emulator in front: show interface on
    // Ctrl+Shift+V, the paste key of terminals. Other shortcuts, and show interface on another
    // combination, are the user's own choice and stay ours everywhere.
    static bool handsOnToTerminals(ShortcutKey key, const input::Shortcut& shortcut);

    // The application-wide action of a menu shortcut (null for a global one). The actions are
    // added to every window the presenter makes; the shell may put them in its menus too.
    QAction* menuAction(ShortcutKey key) const;
    // Adds the menu actions to a window, so that their shortcuts work while it is active.
    void attachMenuActions(QWidget* window);
    // The hot keys in place after the last registration.
    std::vector<ShortcutKey> registeredGlobalShortcuts() const;

    // The confirmation of "empty items" (default: a warning alert) and the emptying itself
    // (default: nothing; the shell connects the item store's emptying of the All list).
    void setEmptyItemsConfirmation(std::function<bool()> confirm);
    void setEmptyItemsAction(std::function<void()> emptyItems);

signals:
    // Show interface at the status item: the status item's button is to be highlighted.
    void statusItemHighlightRequested();

private:
    void removeHotKeys();
    void emptyClipboard();

    QPointer<WindowViewModel> m_viewModel;
    QPointer<WindowPresenter> m_presenter;
    std::map<ShortcutKey, QAction*> m_menuActions;
    std::map<int, ShortcutKey> m_hotKeys; // monitor action id -> shortcut
    std::vector<QMetaObject::Connection> m_observations;
    std::function<bool()> m_confirmEmptyItems;
    std::function<void()> m_emptyItems;
};
