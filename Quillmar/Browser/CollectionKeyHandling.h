#pragma once
// What a key press does in the item collection: navigate items or lists, start a search with
// the typed character, act on the selected items (delete, preview, paste), scroll by page or
// to the ends, or go to the platform's item view.
//
// The decision is one function of the key press (characters ignoring modifiers, virtual key
// code, modifier flags, all as input::KeyEvent gives them), the plain-text modifier setting,
// the vim-keys setting and whether anything is selected. CollectionKeyHandler carries the
// decision out through closures its owner sets, so the collection knows nothing of the window
// view model or the store:
//
//   auto* keys = new CollectionKeyHandler;
//   keys->onReturnAction = [vm] { vm->hitEnterButton.send(); };
//   view->keyHandler = [keys, host](QKeyEvent* e) { return keys->keyPress(*e, *host); };

#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class ItemCollectionHost;
class QKeyEvent;

// The character of the keypad Enter key.
inline const QString kKeypadEnterCharacter = QStringLiteral("\u0003");

struct CollectionKeyPress {
    std::optional<QString> charactersIgnoringModifiers; // C
    std::uint16_t keyCode = input::KeyEvent::kUnknownKeyCode; // K
    input::ModifierFlags modifierFlags = 0; // masked with the device-independent mask inside
};

struct CollectionKeyContext {
    qint64 plainTextMode = 0x80000; // a negative value matches no flags
    bool navigationByVimKey = false;
    bool hasSelection = false;
    QString keypadAreaEnterChar = kKeypadEnterCharacter;
};

struct CollectionKeyAction {
    enum class Kind {
        passToBase,      // the platform's item view handles the press
        consume,         // nothing happens
        selectItem,      // onSelectItemAction(target)
        selectList,      // onSelectListAction(target)
        enterSearch,     // onEnterSearchAction(text)
        deleteItems,     // onDeleteAction()
        space,           // onSpaceAction()
        returnKey,       // onReturnAction()
        selectFirstItem, // the first item, without scrolling, when nothing is selected
        pageDown,
        pageUp,
        scrollToTop,     // just below the header
        scrollToEnd,
    };
    Kind kind = Kind::passToBase;
    WindowViewModel::SelectionTarget target = WindowViewModel::SelectionTarget::empty;
    QString text;

    bool operator==(const CollectionKeyAction&) const = default;
    QString description() const;
};

CollectionKeyAction decideCollectionKey(const CollectionKeyPress& press, const CollectionKeyContext& context);

// The collection's key handling with the closures its owner sets. A closure that is not set
// makes its key do nothing (the press is still consumed).
class CollectionKeyHandler {
public:
    std::function<void()> onDeleteAction;
    std::function<void()> onSpaceAction;
    std::function<void()> onReturnAction;
    std::function<void(WindowViewModel::SelectionTarget)> onSelectItemAction;
    std::function<void(WindowViewModel::SelectionTarget)> onSelectListAction;
    std::function<void(std::optional<QString>)> onEnterSearchAction;
    QString keypadAreaEnterChar = kKeypadEnterCharacter;

    // Reads plainTextMode and navigationByVimKey from the settings on every press. Returns
    // false when the press goes to the platform's item view.
    bool keyDown(const input::KeyEvent& event, ItemCollectionHost& host);
    bool keyPress(const QKeyEvent& event, ItemCollectionHost& host);
    // Carries out a decided action.
    bool perform(const CollectionKeyAction& action, ItemCollectionHost& host);
};
