#pragma once
// Keyboard selection in the item collection: the moves to the first, last, previous and next
// item, the selection chosen before items are deleted, scrolling to the ends, the visible items
// in reading order and the quick-insert keys shown on them.
//
// The moves work on a small view of the collection (ItemCollectionHost) so that they are the
// same for the item collection and for a test double:
//
//   CollectionViewHost host(controller);                 // adapts the real collection view
//   performSelectionMove(host, WindowViewModel::SelectionTarget::next);
//   auto target = selectionTargetAfterDeleting({2}, 5);  // -> 3
//
// Items are addressed by their index in the one section of the collection. Everything runs on
// the main thread.

#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QMap>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class PasteItem;

enum class CollectionScrollPosition { none, centeredVertically };

// What the selection operations need of a collection view. Rectangles are in the collection's
// own (document) coordinates, y growing downwards.
class ItemCollectionHost {
public:
    virtual ~ItemCollectionHost() = default;

    // The number of items of the fetched results (n).
    virtual int itemCount() const = 0;
    // The number of items the collection view shows in its section.
    virtual int numberOfItems() const { return itemCount(); }
    // Whether any item has a loaded view.
    virtual bool hasVisibleItems() const = 0;
    // The selected items, in no particular order.
    virtual QList<int> selectedItems() const = 0;
    virtual void deselectItem(int item) = 0;
    virtual void deselectAll() = 0;
    // Adds the item to the selection and scrolls as asked; tells nobody.
    virtual void addToSelection(int item, CollectionScrollPosition position) = 0;
    // Gives a loaded item the for-selection highlight (nothing for an item without a view).
    virtual void highlightItem(int item) { (void)item; }
    // Runs the owner's selection handling as for a selection by mouse.
    virtual void didSelectItems(const QList<int>& items) = 0;

    // Scrolling.
    virtual void scrollToPoint(const QPointF& point) = 0;
    // The top content inset of the enclosing scroll area (0 without one).
    virtual double scrollAreaTopInset() const = 0;
    // The height of the laid-out contents; none while there is no layout.
    virtual std::optional<double> contentHeight() const = 0;
    virtual void pageDown() = 0;
    virtual void pageUp() = 0;

    // Geometry of the visible items.
    virtual QRectF visibleRect() const = 0;
    // The origin of the scroll area's visible document rectangle ((0, 0) without one).
    virtual QPointF documentVisibleOrigin() const = 0;
    // The items that have a loaded view, with their frames.
    struct VisibleItem {
        int item = -1; // -1: the collection gives no index for this view
        QRectF frame;
    };
    virtual QList<VisibleItem> visibleItems() const = 0;

    // Quick-insert labels of item views.
    virtual void showQuickInsertLabel(int item, const QString& text, bool animated) = 0;
    virtual void hideQuickInsertLabels(bool animated) = 0;
    // Forgets the label texts of an earlier assignment before a new one is shown.
    virtual void clearQuickInsertLabels() {}

    // The stored item shown by a loaded item view; null when the item has no view or no item.
    virtual PasteItem* loadedPasteItem(int item) const = 0;
    // Makes the item the selection as a right click does: selected alone when nothing or one
    // other item is selected; several selected items stay as they are. Tells nobody.
    virtual void selectForContextMenu(int item) = 0;
};

// --- The collection-view operations shared with the lists bar ---

// Selects one item (adding it to the selection), scrolls, highlights it and, when `notify`,
// runs the owner's selection handling. Nothing happens while no item is visible or when the
// item is not below the item count.
void selectItemManually(ItemCollectionHost& host, int item, CollectionScrollPosition position, bool notify);
// Selects the first item, without scrolling, when nothing is selected.
void selectFirstItemIfNeeded(ItemCollectionHost& host);

// --- Selection moves ---

// One step of a move: clear all, clear one, or select one item.
struct SelectionStep {
    enum class Kind { deselectAll, deselect, select };
    Kind kind = Kind::select;
    int item = -1;
    CollectionScrollPosition position = CollectionScrollPosition::none;
    bool operator==(const SelectionStep&) const = default;
};

// The steps of a move over n items from the current selection. Moves stop at the ends; they
// never wrap. With several items selected the move starts from the last one for `next` and
// `last` and from the first one for `previous`.
QList<SelectionStep> selectionMoveSteps(WindowViewModel::SelectionTarget target, int itemCount,
                                        const QList<int>& selectedItems);
// Carries out a move; every selection goes through selectItemManually() and tells the owner.
void performSelectionMove(ItemCollectionHost& host, WindowViewModel::SelectionTarget target);

// The item to select just before the given items are deleted from n items; none when nothing
// should be selected.
std::optional<int> selectionTargetAfterDeleting(QList<int> deletedItems, int itemCount);
void selectItemAfterDeleting(ItemCollectionHost& host, const QList<int>& deletedItems);

// Scrolls to the top (the first row just below the header) or to the bottom.
void scrollCollection(ItemCollectionHost& host, WindowViewModel::ScrollDirection direction);

// The selected items in display order.
QList<int> selectedItemsInDisplayOrder(const ItemCollectionHost& host);

// --- Visible items in reading order ---

// The rectangle a visible item must meet to count: the visible area pushed down by the header
// inset and by two thirds of a row.
QRectF readingOrderTestRect(const QRectF& visibleRect, const QPointF& documentVisibleOrigin, double contentInsetTop,
                            double cellLineSpace, double cellHeight);
// The items whose frames meet the test rectangle, top to bottom; in the grid also left to right
// within a row. Items of equal order keep their given order.
QList<ItemCollectionHost::VisibleItem> visibleItemsInReadingOrder(const QList<ItemCollectionHost::VisibleItem>& items,
                                                                  const QRectF& testRect, bool grid);

// --- Quick insert ---

// The ten digit keys, 1 to 9 then 0.
const QList<QuillmarKeyCode>& quickInsertDigitKeys();

// The quick-insert labels of one item collection and the items they name.
class QuickInsertKeys {
public:
    struct Geometry {
        double contentInsetTop = 0;
        double cellLineSpace = 10;
        double cellHeight = 80;
        bool grid = false;
    };

    // Shows or hides the labels for a mode. A showing mode labels up to ten visible items in
    // reading order with "<hold key>+<digit>" ("Ctrl+1") and publishes the keys in `availableKeyCodes`;
    // turnOff hides the labels and keeps the last assignment.
    void toggle(ItemCollectionHost& host, WindowViewModel& viewModel, QuickInsertMode mode, bool animated,
                const Geometry& geometry, const QString& holdKeyName);
    // The item that shows the key, if any.
    std::optional<int> itemForKey(QuillmarKeyCode key) const;
    // The stored item behind a key: the item showing it must have a loaded view with an item.
    PasteItem* pasteItemForKey(const ItemCollectionHost& host, QuillmarKeyCode key) const;
    // The digit key was pressed with the hold modifier: its item becomes the selection, is
    // pasted in the text form the settings choose, and the labels go away. A key that names no
    // item with a loaded view does nothing. Returns whether it pasted.
    bool quickInsert(ItemCollectionHost& host, WindowViewModel& viewModel, QuillmarKeyCode key) const;
    const QMap<QuillmarKeyCode, int>& assignment() const { return m_keyCodeIndexPath; }

private:
    QMap<QuillmarKeyCode, int> m_keyCodeIndexPath;
};
