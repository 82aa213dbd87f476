#pragma once
// The one hub through which the windows and the application delegate talk: shared interface
// state as published fields and the commands between windows as subjects.
//
//  - A published field (platform::Published) replays its current value to a new subscriber and
//    then emits every assignment, an equal value included.
//  - A subject (platform::PassthroughSubject) emits only what is sent after the subscription.
//  - accessoryModePublisher is a current-value subject: a new subscriber gets one value at once.
//
// Everything here runs on the main thread. Windows never call each other: a control sends on a
// subject and whoever subscribed acts. The model holds no window and no controller; payloads
// that are objects are only carried while a value is delivered.

#include "Platform/Core/Publish.h"
#include "Platform/Store/Types.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

class PasteItem;
class PasteList;
class QMenu;

// How number and letter keys act in the panel.
enum class QuickInsertMode { insertOnly, actionAndInsert, turnOff };

// A position in the item view: the section and the item within it.
struct IndexPath {
    int section = 0;
    int item = 0;
    bool operator==(const IndexPath&) const = default;
};

class WindowViewModel : public QObject {
    Q_OBJECT
public:
    enum class ScrollDirection { top, bottom };
    // `empty` selects nothing.
    enum class SelectionTarget { first, last, previous, next, empty };
    enum class PreferenceTab { general, shortcuts, sync, about };

    // A window command: which window to open, show or forget.
    struct WindowType {
        enum class Kind { close, preferences, editSmartList, editText, floatPanel, welcome, standaloneWindow };

        Kind kind = Kind::floatPanel;
        QPointer<QWidget> window;                 // close: the window that is closing (may be null)
        PreferenceTab tab = PreferenceTab::general; // preferences
        PasteList* list = nullptr;                // editSmartList: null for a new smart list
        PasteItem* item = nullptr;                // editText

        static WindowType close(QWidget* window) { return {Kind::close, window, {}, nullptr, nullptr}; }
        static WindowType preferences(PreferenceTab tab) { return {Kind::preferences, nullptr, tab, nullptr, nullptr}; }
        static WindowType editSmartList(PasteList* list) { return {Kind::editSmartList, nullptr, {}, list, nullptr}; }
        static WindowType editText(PasteItem* item) { return {Kind::editText, nullptr, {}, nullptr, item}; }
        static WindowType floatPanel() { return {Kind::floatPanel, nullptr, {}, nullptr, nullptr}; }
        static WindowType welcome() { return {Kind::welcome, nullptr, {}, nullptr, nullptr}; }
        static WindowType standaloneWindow() { return {Kind::standaloneWindow, nullptr, {}, nullptr, nullptr}; }

        bool operator==(const WindowType& o) const {
            if (kind != o.kind) return false;
            switch (kind) {
            case Kind::close: return window.data() == o.window.data();
            case Kind::preferences: return tab == o.tab;
            case Kind::editSmartList: return list == o.list;
            case Kind::editText: return item == o.item;
            default: return true;
            }
        }
        QString logDescription() const;
    };

    // The main window header's height in the floating panel and in the standalone window.
    static constexpr double floatPanelHeaderHeight = 90;
    static constexpr double standaloneWindowHeaderHeight = 110;

    // Reads stopMonitorPasteboard, hideStatusBar and enableNewPinWindowFeature from the
    // settings, then follows enableNewPinWindowFeature for the life of the object.
    explicit WindowViewModel(QObject* parent = nullptr);
    ~WindowViewModel() override;
    // Reads those three settings again: the start applies its settings overrides after the view
    // model is made.
    void readSettings();

    // --- Fields, in declaration order ---
    platform::Published<bool> coreDataIsReady{false};
    platform::Published<bool> stopMonitorPasteboard;
    platform::Published<bool> isStandaloneWindow{false};
    platform::Published<bool> hideStatusBar;
    platform::Published<bool> isPinned{false};
    platform::Published<bool> enableNewPinFeature;
    platform::Published<PasteList*> selectedList{nullptr};
    platform::Published<bool> hasSelectedItems{false};
    platform::Published<QString> queryText{QString()};
    platform::Published<bool> searchTextFieldFocused{false};
    platform::Published<bool> inSearchMode{false};
    platform::PassthroughSubject<QList<store::ObjectID>> pasteItemsWillInsertNewOrUpdateExists;
    platform::PassthroughSubject<> pasteItemsDidUpdate;
    platform::PassthroughSubject<QString> focusSearchField;
    platform::PassthroughSubject<> loseSearchFieldFocus;
    platform::PassthroughSubject<> quitSearchMode;
    platform::Published<bool> titleTextFieldFocused{false};
    platform::PassthroughSubject<> loseTitleFieldFocus;
    QList<QuillmarKeyCode> availableKeyCodes;
    platform::Published<QuickInsertMode> quickInsertMode{QuickInsertMode::turnOff};
    platform::PassthroughSubject<QuillmarKeyCode> performQuickInsert;
    platform::PassthroughSubject<QuillmarKeyCode> performSelectAction;
    platform::PassthroughSubject<WindowType> showWindow;
    platform::PassthroughSubject<> pasteAsPlainText;
    platform::PassthroughSubject<CopyPasteAction> pasteOrCopyPasteItems;
    platform::PassthroughSubject<> toggleAlwaysOnTop;
    platform::CurrentValueSubject<> accessoryModePublisher;
    platform::PassthroughSubject<SelectionTarget> selectList;
    platform::PassthroughSubject<> quickSelectList;
    platform::PassthroughSubject<SelectionTarget> selectItem;
    platform::PassthroughSubject<ScrollDirection> scrollList;
    platform::PassthroughSubject<> hitEnterButton;
    platform::PassthroughSubject<> resetState;
    // These items (dropped on a list of the lists bar, see ItemDragPayload.h) go into the list.
    platform::PassthroughSubject<std::pair<QList<store::ObjectID>, PasteList*>> addItemsToList;
    platform::PassthroughSubject<> didSelectOrDeselectItem;
    platform::PassthroughSubject<> quickPreviewSelectedItems;
    platform::PassthroughSubject<> closeQuickPreivew;
    bool isDisplayingQuickPreview = false;
    // Open the database window for this list (null: all items).
    platform::PassthroughSubject<PasteList*> onOpenDatabaseView;
    // Select this list, at this index of the lists bar.
    platform::PassthroughSubject<std::pair<int, PasteList*>> onSelectPasteList;

    // --- Operations (main thread) ---
    // Quits a search, then resets the history list or selects the first list.
    void resetToDefaultState();
    // Quits a search, scrolls to the top, selects the first list and no item.
    void resetForNewItem();
    // A list is selected, it is the All list, and no search is in progress.
    bool isHistoryListActive() const;
    // A new status menu, showing the state at this moment (see StatusMenu.h).
    QMenu* makeStatusMenu(QWidget* parent = nullptr);

    // Sends pasteItemsWillInsertNewOrUpdateExists for work queued elsewhere (a save on the store's
    // writer): callable from any thread, also after this view model is gone, when it does nothing.
    // A view model being destroyed waits for a call in progress.
    std::function<void(const QList<store::ObjectID>&)> pasteItemsWillChangeSender();

private:
    struct WillChangeRelay;
    QMetaObject::Connection m_enableNewPinWindowObservation;
    std::shared_ptr<WillChangeRelay> m_willChangeRelay;
};
