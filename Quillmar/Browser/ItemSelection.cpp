/*
 * Implements keyboard selection and quick insert against ItemCollectionHost, without touching a
 * real view. Moves are first worked out as plain steps or a target index and then carried out,
 * with each selection passing through selectItemManually and its range check. Quick insert filters
 * and sorts the visible items, pairs them with the digit keys and stores item indexes, which later
 * key presses look up. Those indexes name positions, not stored items, so the labels have to be
 * assigned again when the collection's contents change.
 */
#include "Quillmar/Browser/ItemSelection.h"

#include "Platform/Core/Logger.h"

#include <algorithm>

namespace {

const platform::Logger& itemViewLog() {
    static const platform::Logger log(QStringLiteral("PasteItemView"));
    return log;
}

const platform::Logger& collectionLog() {
    static const platform::Logger log(QStringLiteral("NSCollectionView"));
    return log;
}

QString rectDescription(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3, %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString pointDescription(const QPointF& p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); }

// Two rectangles meet when they share an area; rectangles that only touch, and empty ones, do not.
bool meets(const QRectF& a, const QRectF& b) {
    // Needed because a zero-width rectangle lying inside the other one would pass the strict
    // comparisons below.
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0) return false;
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

} // namespace

void selectItemManually(ItemCollectionHost& host, int item, CollectionScrollPosition position, bool notify) {
    if (!host.hasVisibleItems()) return;
    // This check lets callers pass an index without testing it first: in an empty collection the
    // moves ask for item 0 or -1, and both end here.
    if (item < 0 || item >= host.numberOfItems()) return;
    host.addToSelection(item, position);
    host.highlightItem(item);
    // The owner is told last, so its handler already finds the item in the selection.
    if (notify) host.didSelectItems({item});
    collectionLog().debug(QStringLiteral("selectItemManually at indexPath %ld-%ld"), qint64(0), qint64(item));
}

void selectFirstItemIfNeeded(ItemCollectionHost& host) {
    const bool none = host.selectedItems().isEmpty();
    collectionLog().debug(QStringLiteral("Select first item if no selection: %{bool}d"), none);
    if (none) selectItemManually(host, 0, CollectionScrollPosition::none, true);
}

// Only the end the move starts from is deselected. With {1, 3} selected out of 6, next deselects 3
// and selects 4, and the steps leave item 1 alone.
QList<SelectionStep> selectionMoveSteps(WindowViewModel::SelectionTarget target, int n, const QList<int>& selected) {
    using K = SelectionStep::Kind;
    using T = WindowViewModel::SelectionTarget;
    constexpr auto centered = CollectionScrollPosition::centeredVertically;
    constexpr auto none = CollectionScrollPosition::none;
    n = std::max(n, 0);
    QList<SelectionStep> steps;
    const bool hasSelection = !selected.isEmpty();
    const int lowest = hasSelection ? *std::min_element(selected.begin(), selected.end()) : -1;
    const int highest = hasSelection ? *std::max_element(selected.begin(), selected.end()) : -1;
    switch (target) {
    case T::first:
        if (hasSelection) steps << SelectionStep{K::deselectAll, -1, none};
        steps << SelectionStep{K::select, 0, centered};
        break;
    case T::last:
        // When the last item is already selected no deselect is issued, but the select step still
        // follows and scrolls it back into view.
        if (hasSelection && highest < n - 1) steps << SelectionStep{K::deselect, highest, none};
        steps << SelectionStep{K::select, n - 1, centered};
        break;
    case T::previous:
        // Without a selection, previous and next both begin at item 0 and do not scroll.
        if (!hasSelection) steps << SelectionStep{K::select, 0, none};
        else if (lowest >= 1) steps << SelectionStep{K::deselect, lowest, none} << SelectionStep{K::select, lowest - 1, centered};
        break;
    case T::next:
        if (!hasSelection) steps << SelectionStep{K::select, 0, none};
        else if (highest < n - 1)
            steps << SelectionStep{K::deselect, highest, none} << SelectionStep{K::select, highest + 1, centered};
        break;
    case T::empty:
        steps << SelectionStep{K::deselectAll, -1, none};
        break;
    }
    return steps;
}

void performSelectionMove(ItemCollectionHost& host, WindowViewModel::SelectionTarget target) {
    // The steps are computed in full from the selection as it was before the move; the deselects
    // made along the way do not alter them.
    for (const SelectionStep& step : selectionMoveSteps(target, host.itemCount(), host.selectedItems())) {
        switch (step.kind) {
        case SelectionStep::Kind::deselectAll: host.deselectAll(); break;
        case SelectionStep::Kind::deselect: host.deselectItem(step.item); break;
        case SelectionStep::Kind::select: selectItemManually(host, step.item, step.position, true); break;
        }
    }
}

// The result uses the numbering from before the deletion. It prefers the item after the deleted
// ones, then the one before them, then a gap between them: of 4 items, deleting {1, 3} gives 0 and
// deleting {0, 3} gives 1. Deleting all of them gives none.
std::optional<int> selectionTargetAfterDeleting(QList<int> deleted, int n) {
    if (deleted.isEmpty()) return std::nullopt;
    if (deleted.size() == 1) {
        const int i = deleted.first();
        if (n - 1 < 1) return std::nullopt;
        // Of 5 items, deleting 2 gives 3, while deleting the last one, 4, gives 3 as well.
        return i == n - 1 ? i - 1 : i + 1;
    }
    std::sort(deleted.begin(), deleted.end());
    const int first = deleted.first();
    const int last = deleted.last();
    if (last + 1 < n) return last + 1;
    if (first >= 1) return first - 1;
    for (int i = first; i <= last; ++i)
        if (!deleted.contains(i)) return i;
    return std::nullopt;
}

void selectItemAfterDeleting(ItemCollectionHost& host, const QList<int>& deletedItems) {
    // Must run while the host still counts the items about to go, since both the count and the
    // target refer to the old numbering.
    if (const auto target = selectionTargetAfterDeleting(deletedItems, host.itemCount()))
        selectItemManually(host, *target, CollectionScrollPosition::none, true);
}

void scrollCollection(ItemCollectionHost& host, WindowViewModel::ScrollDirection direction) {
    if (direction == WindowViewModel::ScrollDirection::top) {
        // The negative offset places the content's y = 0 right below the header instead of
        // underneath it.
        host.scrollToPoint(QPointF(0, -host.scrollAreaTopInset()));
        return;
    }
    if (const auto height = host.contentHeight()) host.scrollToPoint(QPointF(0, *height));
}

QList<int> selectedItemsInDisplayOrder(const ItemCollectionHost& host) {
    QList<int> items = host.selectedItems();
    std::sort(items.begin(), items.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first: {4, 1, 4}
    // becomes {1, 4}.
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

QRectF readingOrderTestRect(const QRectF& r, const QPointF& origin, double contentInsetTop, double cellLineSpace,
                            double cellHeight) {
    // Only the top is recomputed; the height is kept, so the bottom edge moves down with it. With
    // inset 50, spacing 10, height 80 and origin y = -50 the top is about 43.3, and a first row
    // spanning 10 to 90 counts. Scrolled 50 further the top is about 93.3 and that row no longer
    // does.
    return QRectF(r.left(), origin.y() + contentInsetTop - cellLineSpace + (2 * cellHeight) / 3, r.width(), r.height());
}

QList<ItemCollectionHost::VisibleItem> visibleItemsInReadingOrder(const QList<ItemCollectionHost::VisibleItem>& items,
                                                                  const QRectF& testRect, bool grid) {
    QList<ItemCollectionHost::VisibleItem> kept;
    for (const auto& v : items) {
        itemViewLog().debug(QStringLiteral("Calculte item if visibie: %{public}s"), rectDescription(v.frame));
        if (meets(v.frame, testRect)) kept << v;
    }
    std::stable_sort(kept.begin(), kept.end(), [grid](const auto& a, const auto& b) {
        if (a.frame.top() < b.frame.top()) return true;
        // Tops are compared exactly, so the cells of a grid row must report the same top to be
        // ordered left to right.
        return grid && a.frame.top() == b.frame.top() && a.frame.left() < b.frame.left();
    });
    return kept;
}

const QList<QuillmarKeyCode>& quickInsertDigitKeys() {
    static const QList<QuillmarKeyCode> keys = [] {
        QList<QuillmarKeyCode> digits;
        // Labels are handed out in the order of this list, so the order of allQuillmarKeyCodes()
        // decides which digit comes first.
        for (QuillmarKeyCode key : allQuillmarKeyCodes()) {
            const QString d = displayCharacter(key);
            // The empty test matters, as std::all_of is true for an empty string and would let in
            // keys without a display character.
            if (!d.isEmpty() && std::all_of(d.begin(), d.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                digits << key;
        }
        return digits;
    }();
    return keys;
}

void QuickInsertKeys::toggle(ItemCollectionHost& host, WindowViewModel& viewModel, QuickInsertMode mode, bool animated,
                             const Geometry& geometry, const QString& holdKeyName) {
    itemViewLog().debug(QStringLiteral("Toggle quick insert mode to %ld"), qint64(mode));
    // Returns before the assignment is cleared, so itemForKey still answers for the last labels
    // after they are hidden.
    if (mode == QuickInsertMode::turnOff) {
        host.hideQuickInsertLabels(animated);
        return;
    }
    m_keyCodeIndexPath.clear();
    host.clearQuickInsertLabels();
    const QRectF testRect = readingOrderTestRect(host.visibleRect(), host.documentVisibleOrigin(), geometry.contentInsetTop,
                                                 geometry.cellLineSpace, geometry.cellHeight);
    itemViewLog().debug(QStringLiteral("Current visible rect: %{public}s), content offset: %{public}s"),
                        rectDescription(testRect), pointDescription(host.documentVisibleOrigin()));
    const auto cells = visibleItemsInReadingOrder(host.visibleItems(), testRect, geometry.grid);
    const QList<QuillmarKeyCode>& keys = quickInsertDigitKeys();
    for (qsizetype p = 0; p < cells.size() && p < keys.size(); ++p) {
        const int item = cells[p].item;
        // The skipped view still uses up its position: for items 5, -1, 7 the first key goes to 5,
        // the third to 7, and the second stays unassigned.
        if (item < 0) continue; // a view the collection cannot place gets no key
        host.showQuickInsertLabel(item, holdKeyName + u'+' + displayCharacter(keys[p]), animated);
        m_keyCodeIndexPath.insert(keys[p], item);
        itemViewLog().debug(QStringLiteral("Assign key code %{public}s to item: %ld"), displayCharacter(keys[p]),
                            qint64(item));
    }
    // QMap::keys() returns the keys in ascending key order, not in the order the labels were given
    // out.
    viewModel.availableKeyCodes = m_keyCodeIndexPath.keys();
}

std::optional<int> QuickInsertKeys::itemForKey(QuillmarKeyCode key) const {
    const auto it = m_keyCodeIndexPath.constFind(key);
    if (it == m_keyCodeIndexPath.constEnd()) return std::nullopt;
    return *it;
}

PasteItem* QuickInsertKeys::pasteItemForKey(const ItemCollectionHost& host, QuillmarKeyCode key) const {
    const auto item = itemForKey(key);
    // The index may belong to an item that has lost its view since it was labelled; the host then
    // returns null.
    return item ? host.loadedPasteItem(*item) : nullptr;
}

bool QuickInsertKeys::quickInsert(ItemCollectionHost& host, WindowViewModel& viewModel, QuillmarKeyCode key) const {
    const auto item = itemForKey(key);
    if (!item) return false;
    PasteItem* pasteItem = host.loadedPasteItem(*item);
    // Both lookups come before any change, so a false result leaves selection and mode as they
    // were.
    if (!pasteItem) return false;
    // Selecting comes before sending, so whoever receives the paste action finds the item already
    // selected.
    host.selectForContextMenu(*item);
    viewModel.pasteOrCopyPasteItems.send(
        CopyPasteAction{CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::userDefaults, {pasteItem}});
    // Only the mode is set here; the labels are hidden once the new mode is passed to toggle().
    viewModel.quickInsertMode = QuickInsertMode::turnOff;
    return true;
}
