/*
 * Exercises the selection, scrolling and quick-insert logic against a fake collection host, so no
 * widget or database is needed. The host supplies item counts, rectangles and loaded items, and
 * records selections, notifications, scrolls and labels for the tests to read. Quick insert builds
 * on the reading order: the visible items are sorted, the digit keys are handed out in that order,
 * and a pressed digit is looked up in the last assignment. The view model carries the mode and the
 * available keys, and publishes the paste action.
 */
#include "Quillmar/Browser/HoldModifierKey.h"
#include "Quillmar/Browser/ItemSelection.h"
#include "Quillmar/Browser/tests/FakeCollectionHost.h"

#include "Platform/Core/Publish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using Target = WindowViewModel::SelectionTarget;
using Pos = CollectionScrollPosition;

namespace {

// One move: the count and selection before it, and what must hold afterwards. An unset
// selectedItem means that the owner is told nothing, even if the selection changed, as it does for
// "empty".
struct MoveCase {
    const char* name;
    Target target;
    int n;
    QList<int> before;
    QList<int> after;                // the selection afterwards
    std::optional<int> selectedItem; // the item the move selected (and told the owner of)
    // A move from an existing selection centres its item, as do first and last; only a start
    // without a selection uses none.
    Pos position = Pos::centeredVertically;
};

} // namespace

TEST(KeyboardSelection, MovesStopAtTheEndsAndChangeOnlyTheAnchor) {
    // Each direction has its own anchor. Next and last replace the highest selected item and
    // previous replaces the lowest, while the others stay: next on {1, 3} of six gives {1, 4}.
    // First is different and clears everything before it selects 0. At an end, previous and next
    // do nothing, whereas last selects the last item again and reports it.
    const QList<MoveCase> cases = {
        {"first without selection", Target::first, 5, {}, {0}, 0},
        {"first clears everything", Target::first, 5, {2, 4}, {0}, 0},
        {"last without selection", Target::last, 5, {}, {4}, 4},
        {"last from the middle", Target::last, 5, {2}, {4}, 4},
        {"last at the last keeps it", Target::last, 5, {4}, {4}, 4},
        {"last keeps the others", Target::last, 6, {1, 3}, {1, 5}, 5},
        {"previous without selection", Target::previous, 5, {}, {0}, 0, Pos::none},
        {"previous", Target::previous, 5, {3}, {2}, 2},
        {"previous at the first does nothing", Target::previous, 5, {0}, {0}, std::nullopt},
        {"previous moves the lowest, keeps the others", Target::previous, 6, {2, 4}, {1, 4}, 1},
        {"next without selection", Target::next, 5, {}, {0}, 0, Pos::none},
        {"next", Target::next, 5, {1}, {2}, 2},
        {"next at the last does nothing", Target::next, 5, {4}, {4}, std::nullopt},
        {"next moves the highest, keeps the others", Target::next, 6, {1, 3}, {1, 4}, 4},
        {"empty", Target::empty, 5, {1, 3}, {}, std::nullopt},
        {"empty without selection", Target::empty, 5, {}, {}, std::nullopt},
        {"first in an empty list", Target::first, 0, {}, {}, std::nullopt},
        {"last in an empty list", Target::last, 0, {}, {}, std::nullopt},
        {"previous in an empty list", Target::previous, 0, {}, {}, std::nullopt},
        {"next in an empty list", Target::next, 0, {}, {}, std::nullopt},
        {"next in a one-item list", Target::next, 1, {0}, {0}, std::nullopt},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCollectionHost host(c.n);
        host.selected = QSet<int>(c.before.begin(), c.before.end());
        performSelectionMove(host, c.target);
        EXPECT_EQ(host.selection(), c.after);
        if (c.selectedItem) {
            ASSERT_EQ(host.notified.size(), 1);
            // The owner hears of the newly selected item alone, not of the whole selection.
            EXPECT_EQ(host.notified.first(), QList<int>{*c.selectedItem});
            ASSERT_EQ(host.scrolls.size(), 1);
            EXPECT_EQ(host.scrolls.first().second, c.position);
        } else {
            // Whether the view scrolled is left open in this branch.
            EXPECT_TRUE(host.notified.isEmpty());
        }
    }
}

TEST(KeyboardSelection, SelectingManuallyNeedsVisibleItemsAndAnItemBelowTheCount) {
    FakeCollectionHost host(3);
    // Valid indexes run from 0 to 2 here, so the count itself is refused just like -1.
    selectItemManually(host, 3, Pos::none, true);
    selectItemManually(host, -1, Pos::none, true);
    EXPECT_TRUE(host.selected.isEmpty());
    // The index is valid this time, so the refusal comes from the missing visible items.
    host.visible = false;
    selectItemManually(host, 1, Pos::none, true);
    EXPECT_TRUE(host.selected.isEmpty());
    host.visible = true;
    selectItemManually(host, 1, Pos::none, false);
    selectItemManually(host, 2, Pos::none, true);
    EXPECT_EQ(host.selection(), (QList<int>{1, 2})) << "adds to the selection";
    EXPECT_EQ(host.notified, QList<QList<int>>{{2}}) << "the owner hears only when asked";

    // An existing selection is left alone, even when it is not the first item.
    FakeCollectionHost some(3);
    some.selected = {2};
    selectFirstItemIfNeeded(some);
    EXPECT_EQ(some.selection(), QList<int>{2});
    FakeCollectionHost none(3);
    selectFirstItemIfNeeded(none);
    EXPECT_EQ(none.selection(), QList<int>{0});
    EXPECT_EQ(none.scrolls.first().second, Pos::none);
}

// The indexes are those before the deletion. The item after the highest deleted one is preferred,
// then the one before the lowest, and last a gap between them. For {5, 1} of six, 5 has no
// successor, so the item before 1 is chosen, which is 0. For {2, 0} of three, neither neighbour
// exists and the gap at 1 remains. Deleting nothing or everything gives no target.
TEST(KeyboardSelection, TheItemSelectedBeforeADeletion) {
    struct Case {
        QList<int> deleted;
        int n;
        std::optional<int> target;
    };
    const QList<Case> cases = {
        {{}, 5, std::nullopt},
        {{4}, 5, 3},             // the last of five: the fourth
        {{1}, 5, 2},             // the second: the third
        {{0}, 1, std::nullopt},  // nothing remains
        {{0}, 2, 1},
        {{1}, 2, 0},
        {{3, 4}, 6, 5},          // the item after the last deleted one
        {{5, 4}, 6, 3},          // the last ones: the item before the first
        {{5, 1}, 6, 0},          // the last one among them: before the first
        {{2, 0}, 3, 1},          // the gap
        {{0, 1, 2}, 3, std::nullopt},
        {{0, 2, 3}, 4, 1},
    };
    for (const Case& c : cases) {
        // The message is built from counts because the cases have no names.
        SCOPED_TRACE(testing::Message() << "deleting " << c.deleted.size() << " of " << c.n);
        EXPECT_EQ(selectionTargetAfterDeleting(c.deleted, c.n), c.target);
    }

    FakeCollectionHost host(5);
    host.selected = {4};
    // The replacement is added while the deleted item is still selected, and only the replacement
    // is reported.
    selectItemAfterDeleting(host, {4});
    EXPECT_EQ(host.selection(), (QList<int>{3, 4})) << "the deleted items leave the selection only as they go";
    EXPECT_EQ(host.notified, QList<QList<int>>{{3}});
    EXPECT_EQ(host.scrolls.first().second, Pos::none);
}

TEST(KeyboardSelection, SelectedItemsComeInDisplayOrder) {
    FakeCollectionHost host(9);
    // A set has no order of its own, so the ascending result must come from sorting.
    host.selected = {7, 2, 4};
    EXPECT_EQ(selectedItemsInDisplayOrder(host), (QList<int>{2, 4, 7}));
}

TEST(KeyboardSelection, ScrollingToTheEnds) {
    FakeCollectionHost host(5);
    // The top is not 0 but minus the inset, so that the first row comes to rest below the header.
    host.topInset = 100;
    scrollCollection(host, WindowViewModel::ScrollDirection::top);
    host.height = 870;
    scrollCollection(host, WindowViewModel::ScrollDirection::bottom);
    // With no height the call adds no entry, which is why three calls leave two scroll positions.
    host.height.reset();
    scrollCollection(host, WindowViewModel::ScrollDirection::bottom);
    EXPECT_EQ(host.scrolledTo, (QList<QPointF>{{0, -100}, {0, 870}})) << "without a layout the bottom is unknown";
}

TEST(KeyboardSelection, ReadingOrderInListAndGrid) {
    const QRectF t = readingOrderTestRect(QRectF(0, -90, 330, 500), QPointF(0, -90), 100, 10, 80);
    // The header height less the spacing is added to the scroll offset, and then two thirds of a
    // row: -90 + 100 - 10 + 53.33 = 53.33. A row has to reach below that line to count. The size
    // stays as it was, so the rectangle is moved and not cut.
    EXPECT_DOUBLE_EQ(t.top(), -90 + 100 - 10 + 160.0 / 3);
    EXPECT_EQ(t.left(), 0);
    EXPECT_EQ(t.size(), QSizeF(330, 500));

    using V = ItemCollectionHost::VisibleItem;
    // Given out of order, as a collection hands its views out.
    const QList<V> list = {{2, {15, 280, 300, 80}}, {0, {15, 100, 300, 80}}, {1, {15, 190, 300, 80}}};
    QList<int> order;
    for (const V& v : visibleItemsInReadingOrder(list, t, false)) order << v.item;
    EXPECT_EQ(order, (QList<int>{0, 1, 2}));

    // Grid: along the first row, then the second; a y that differs at all orders by y alone.
    const QList<V> grid = {{3, {170, 190, 145, 145}}, {1, {170, 100, 145, 145}},
                           {2, {15, 190.5, 145, 145}}, {0, {15, 100, 145, 145}}};
    order.clear();
    for (const V& v : visibleItemsInReadingOrder(grid, t, true)) order << v.item;
    // Items 0 and 1 share a y and are ordered by x. Item 2 lies only 0.5 below item 3, yet it
    // comes after it although it is further left.
    EXPECT_EQ(order, (QList<int>{0, 1, 3, 2}));
    order.clear();
    for (const V& v : visibleItemsInReadingOrder(grid, t, false)) order << v.item;
    // Items 1 and 0 have the same y and stay as they were given, so the sort has to be stable.
    EXPECT_EQ(order, (QList<int>{1, 0, 3, 2})) << "list styles order by y alone, keeping the given order";

    // A row scrolled two thirds under the header does not count; one that only touches does not either.
    const QRectF scrolled = readingOrderTestRect(QRectF(0, 0, 330, 500), QPointF(0, 60), 100, 10, 80);
    const QList<V> rows = {{0, {15, 100, 300, 80}}, {1, {15, 190, 300, 80}}};
    // The line is at 60 + 100 - 10 + 53.33 = 203.33. Row 0 ends at 180 and is out; row 1 spans 190
    // to 270 and counts. The guard makes sure that the case really tests this.
    ASSERT_GT(scrolled.top(), 180);
    order.clear();
    for (const V& v : visibleItemsInReadingOrder(rows, scrolled, false)) order << v.item;
    EXPECT_EQ(order, QList<int>{1});
    // The bottom edge of this row lies exactly on the line, and a shared edge is not an overlap.
    const QList<V> touching = {{0, {15, scrolled.top() - 80, 300, 80}}};
    EXPECT_TRUE(visibleItemsInReadingOrder(touching, scrolled, false).isEmpty());
}

TEST(QuickInsert, HoldModifierKeyNames) {
    EXPECT_EQ(holdModifierKeyFromRawValue(0x100000), HoldModifierKey::command);
    EXPECT_EQ(holdModifierKeyFromRawValue(0x80000), HoldModifierKey::option);
    EXPECT_EQ(holdModifierKeyFromRawValue(0x40000), HoldModifierKey::control);
    EXPECT_EQ(holdModifierKeyFromRawValue(0x20000), HoldModifierKey::shift);
    // Only a single known flag is accepted: 0x180000 is command and option together and so names
    // no key.
    for (qint64 other : {0LL, 0x180000LL, 0x200000LL, -1LL}) EXPECT_EQ(holdModifierKeyFromRawValue(other), std::nullopt);
    EXPECT_EQ(quickInsertKeyName(0x100000), "Ctrl");
    EXPECT_EQ(quickInsertKeyName(0x80000), "Alt");
    EXPECT_EQ(quickInsertKeyName(0x40000), "Super");
    EXPECT_EQ(quickInsertKeyName(0x20000), "Shift");
    // The name is more lenient than the lookup above: with command and control both set, command
    // wins and gives "Ctrl".
    EXPECT_EQ(quickInsertKeyName(0x140000), "Ctrl");
}

// Zero comes last, as on a keyboard, so the tenth item gets 0 and the item at index i gets digit i
// + 1 before it.
TEST(QuickInsert, TheDigitKeysInCaseOrder) {
    EXPECT_EQ(quickInsertDigitKeys(),
              (QList<QuillmarKeyCode>{QuillmarKeyCode::key1, QuillmarKeyCode::key2, QuillmarKeyCode::key3,
                                      QuillmarKeyCode::key4, QuillmarKeyCode::key5, QuillmarKeyCode::key6,
                                      QuillmarKeyCode::key7, QuillmarKeyCode::key8, QuillmarKeyCode::key9,
                                      QuillmarKeyCode::key0}));
}

namespace {

// The same 100, 10 and 80 as in the reading order test, with the grid flag added.
QuickInsertKeys::Geometry panelGeometry(bool grid = false) { return {100, 10, 80, grid}; }

} // namespace

TEST(QuickInsert, LabelsUpToTenVisibleItemsFromTheTop) {
    WindowViewModel vm;
    FakeCollectionHost host(20);
    host.origin = QPointF(0, -90);
    host.visible_rect = QRectF(0, -90, 330, 1200);
    // Twelve rows are laid out, two more than there are digits, so the limit of ten is reached
    // while items are still visible.
    host.layRows(12, 100);
    // The fixed seed keeps a failure repeatable. After the shuffle the labels can come out right
    // only if they follow the positions.
    std::shuffle(host.items.begin(), host.items.end(), std::mt19937(7));
    QuickInsertKeys keys;
    keys.toggle(host, vm, QuickInsertMode::insertOnly, true, panelGeometry(), quickInsertKeyName(0x100000));

    EXPECT_TRUE(host.labelsShown);
    ASSERT_EQ(host.labels.size(), 10);
    EXPECT_EQ(host.labels.value(0), "Ctrl+1");
    EXPECT_EQ(host.labels.value(8), "Ctrl+9");
    EXPECT_EQ(host.labels.value(9), "Ctrl+0");
    EXPECT_FALSE(host.labels.contains(10));
    EXPECT_FALSE(host.labels.contains(11));
    EXPECT_EQ(keys.itemForKey(QuillmarKeyCode::key3), 2);
    EXPECT_EQ(keys.itemForKey(QuillmarKeyCode::key0), 9);
    // A key that is not a digit has no item, and the lookup says so rather than falling back to
    // one.
    EXPECT_EQ(keys.itemForKey(QuillmarKeyCode::keyQ), std::nullopt);
    QList<QuillmarKeyCode> available = vm.availableKeyCodes;
    // Both lists are sorted because only the set of keys matters here, not the order in which they
    // were stored.
    std::sort(available.begin(), available.end());
    QList<QuillmarKeyCode> digits = quickInsertDigitKeys();
    std::sort(digits.begin(), digits.end());
    EXPECT_EQ(available, digits);

    // Turning off hides the labels and keeps the last assignment.
    keys.toggle(host, vm, QuickInsertMode::turnOff, true, panelGeometry(), quickInsertKeyName(0x100000));
    EXPECT_FALSE(host.labelsShown);
    // The assignment outlives the labels, so a digit handled just after they are hidden still
    // finds its item.
    EXPECT_EQ(vm.availableKeyCodes.size(), 10);
    EXPECT_EQ(keys.itemForKey(QuillmarKeyCode::key3), 2);
}

TEST(QuickInsert, FewerItemsThanKeysAndTheGridAndOtherSymbols) {
    WindowViewModel vm;
    FakeCollectionHost host(3);
    host.origin = QPointF(0, -90);
    host.visible_rect = QRectF(0, -90, 330, 600);
    host.layRows(3, 100, /*grid*/ true);
    QuickInsertKeys keys;
    keys.toggle(host, vm, QuickInsertMode::actionAndInsert, false, panelGeometry(true), quickInsertKeyName(0x80000));
    EXPECT_EQ(host.labels.value(0), "Alt+1");
    EXPECT_EQ(host.labels.value(1), "Alt+2");
    EXPECT_EQ(host.labels.value(2), "Alt+3");
    // Keys without an item are not offered, so the other seven digits stay free for other uses.
    EXPECT_EQ(vm.availableKeyCodes.size(), 3);

    // An empty list: no label, no key.
    FakeCollectionHost empty(0);
    QuickInsertKeys none;
    // A key is put in beforehand, so that the empty result shows the list being cleared and not
    // merely left alone.
    vm.availableKeyCodes = {QuillmarKeyCode::key1};
    none.toggle(empty, vm, QuickInsertMode::insertOnly, false, panelGeometry(), quickInsertKeyName(0x100000));
    EXPECT_TRUE(empty.labels.isEmpty());
    EXPECT_TRUE(vm.availableKeyCodes.isEmpty());
}

TEST(QuickInsert, ADigitPastesItsItemAndTurnsTheLabelsOff) {
    WindowViewModel vm;
    FakeCollectionHost host(5);
    host.origin = QPointF(0, -90);
    host.visible_rect = QRectF(0, -90, 330, 600);
    host.layRows(5, 100);
    // A made-up address that serves as an identity: it is stored and compared here but must not be
    // dereferenced.
    auto* third = reinterpret_cast<PasteItem*>(std::uintptr_t(0x3000));
    // Only row 2 has an item behind it. Digit 2 therefore finds a view without an item, and digit
    // 7 finds no view at all among five rows.
    host.loaded[2] = third;
    host.selected = {4};
    QuickInsertKeys keys;
    vm.quickInsertMode = QuickInsertMode::insertOnly;
    keys.toggle(host, vm, QuickInsertMode::insertOnly, true, panelGeometry(), quickInsertKeyName(0x100000));

    QList<CopyPasteAction> sent;
    // Subscribing before the first key press means that an action sent by one of the refused
    // digits would be caught as well.
    vm.pasteOrCopyPasteItems.sink(&vm, [&](const CopyPasteAction& a) { sent << a; });

    EXPECT_FALSE(keys.quickInsert(host, vm, QuillmarKeyCode::key2)) << "an item view without an item";
    EXPECT_FALSE(keys.quickInsert(host, vm, QuillmarKeyCode::key7)) << "a key no item shows";
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::insertOnly) << "a key that does nothing leaves the mode";

    EXPECT_TRUE(keys.quickInsert(host, vm, QuillmarKeyCode::key3));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(), (CopyPasteAction{CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::userDefaults,
                                             {third}}));
    EXPECT_EQ(host.selection(), QList<int>{2}) << "a single other selected item is replaced";
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::turnOff);
}
