/*
 * Stands in for a real collection view by keeping its whole state in public fields. A test sets up
 * the fields that the query methods return, hands the object to code that expects an
 * ItemCollectionHost, then reads back what was selected, scrolled, paged or labelled. Nothing
 * scrolls or draws here: a recorded scroll leaves the visible rectangle, the origin and the item
 * frames as the test set them.
 */
#pragma once
// A collection of n items in one column (or a two-column grid) of 80-point rows with 10
// points between them, with a selection and a record of what was asked of it.

#include "Quillmar/Browser/ItemSelection.h"

#include <QMap>
#include <QSet>
#include <QStringList>

#include <algorithm>

class FakeCollectionHost : public ItemCollectionHost {
public:
    explicit FakeCollectionHost(int n = 0) : count(n) {}

    int count = 0;
    bool visible = true;
    QSet<int> selected;
    QList<QList<int>> notified;           // each didSelectItems call
    QList<std::pair<int, CollectionScrollPosition>> scrolls;
    QList<QPointF> scrolledTo;
    double topInset = 90;
    std::optional<double> height = 1000;
    int pagesDown = 0, pagesUp = 0;
    QRectF visible_rect{0, 0, 330, 500};
    QPointF origin{0, 0};
    QList<VisibleItem> items;
    QMap<int, QString> labels;
    bool labelsShown = false;
    QMap<int, PasteItem*> loaded;
    QList<int> contextSelections;

    int itemCount() const override { return count; }
    bool hasVisibleItems() const override { return visible && count > 0; }
    // QSet iterates in no fixed order, so the copy is sorted to give a repeatable answer. With 1
    // and 4 selected the result is {4, 1}, which catches callers that take the first entry for the
    // topmost item.
    QList<int> selectedItems() const override {
        QList<int> l(selected.begin(), selected.end());
        std::sort(l.begin(), l.end(), std::greater<int>()); // deliberately not ascending
        return l;
    }
    void deselectItem(int item) override { selected.remove(item); }
    void deselectAll() override { selected.clear(); }
    // The scroll is recorded even when the item was already selected, so repeated calls show up in
    // `scrolls` though not in `selected`.
    void addToSelection(int item, CollectionScrollPosition position) override {
        selected.insert(item);
        scrolls << std::pair{item, position};
    }
    void didSelectItems(const QList<int>& i) override { notified << i; }
    void scrollToPoint(const QPointF& p) override { scrolledTo << p; }
    double scrollAreaTopInset() const override { return topInset; }
    std::optional<double> contentHeight() const override { return height; }
    void pageDown() override { ++pagesDown; }
    void pageUp() override { ++pagesUp; }
    QRectF visibleRect() const override { return visible_rect; }
    QPointF documentVisibleOrigin() const override { return origin; }
    QList<VisibleItem> visibleItems() const override { return items; }
    void showQuickInsertLabel(int item, const QString& text, bool) override {
        labels[item] = text;
        labelsShown = true;
    }
    // Only the flag changes; the texts stay in `labels` and can still be checked after hiding.
    void hideQuickInsertLabels(bool) override { labelsShown = false; }
    // QMap::value gives null for an item that the test never put into `loaded`.
    PasteItem* loadedPasteItem(int item) const override { return loaded.value(item); }
    // A selection of two or more is kept even if the item is not part of it: {1, 2} stays {1, 2}
    // for item 5, while {1} becomes {5}.
    void selectForContextMenu(int item) override {
        contextSelections << item;
        if (selected.size() <= 1) selected = {item};
    }

    QList<int> selection() const {
        QList<int> l(selected.begin(), selected.end());
        std::sort(l.begin(), l.end());
        return l;
    }

    // Rows of 80 points with 10 between them from `top`, one or two per row.
    void layRows(int visibleCount, double top, bool grid = false, double width = 330) {
        items.clear();
        // At the default width of 330 a grid cell is (330 - 40) / 2 = 145 wide, with columns at x
        // = 15 and 170. A single column is 300 wide. Both layouts end at 315, leaving 15 on each
        // side.
        const double w = grid ? (width - 40) / 2 : width - 30;
        for (int i = 0; i < visibleCount; ++i) {
            // Two neighbours share a row in the grid: items 2 and 3 both get row 1, so their y is
            // top + 90.
            const int row = grid ? i / 2 : i;
            const double x = grid ? 15 + (i % 2) * (w + 10) : 15;
            items << VisibleItem{i, QRectF(x, top + row * 90, w, 80)};
        }
    }
};
