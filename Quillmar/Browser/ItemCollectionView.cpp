/*
 * Shows the rows of an item model as a scrolling list or grid and turns mouse, key and drag input
 * into callbacks and signals. Positions come from a layout object built on demand, shifted by the
 * top inset minus the scroll bar value; painting, hit testing and selection share that one
 * conversion. Changes to model, size, insets or layout end in a relayout that resets the scroll
 * range, repaints and announces that the visible rows may differ. Content is cached in the cell by
 * object ID and must be invalidated there when an item changes. Selection lives in the selection
 * model, with a separate list remembering its order.
 */
#include "Quillmar/Browser/ItemCollectionView.h"

#include "Quillmar/Browser/PasteItemListModel.h"
#include "QuillmarKit/PasteItem.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

ItemCollectionView::ItemCollectionView(QWidget* parent) : QAbstractItemView(parent) {
    setObjectName(QStringLiteral("PasteItemCollectionView"));
    setAccessibleName(QStringLiteral("PasteItemCollectionView"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // No click or key opens an editor by itself; beginTitleEditing() is the way in.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Item widths follow the viewport and horizontalOffset() is 0, so there is nothing to scroll
    // sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDropIndicatorShown(false);
}

void ItemCollectionView::setItemsModel(PasteItemListModel* model) {
    m_model = model;
    setModel(model);
    // Inserted rows arrive through the rowsInserted() override, but removal is only known to be
    // complete at this signal. Connecting after setModel() lets the base view's own handlers run
    // first.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { relayout(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { relayout(); });
}

void ItemCollectionView::setCollectionLayout(ItemLayout::Kind kind, double leadingInset, double trailingInset) {
    m_kind = kind;
    m_leading = leadingInset;
    m_trailing = trailingInset;
    relayout();
}

void ItemCollectionView::setCell(ItemBaseCell* cell) {
    m_cell = cell;
    // The cell serves twice: paintEvent() calls it directly, while the base view uses it as
    // delegate to create and fill the title editor.
    setItemDelegate(cell);
    viewport()->update();
}

ItemLayout ItemCollectionView::collectionLayout() const {
    // Built anew on each call, so a changed viewport width, kind or inset takes effect without a
    // stored layout to keep in step.
    return ItemLayout(m_kind, viewport()->width(), m_leading, m_trailing);
}

void ItemCollectionView::setScrollInsets(double top, double bottom) {
    m_scrollTop = top;
    m_scrollBottom = bottom;
    relayout();
}

double ItemCollectionView::scrollerWidth() const {
    if (style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, verticalScrollBar())) return 0;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
}

// Adding this to a content y gives the viewport y. With an inset of 50 and the scroll bar at 200
// it is -150, so content y 150 sits at the viewport's top edge.
double ItemCollectionView::contentTop() const { return m_scrollTop - verticalScrollBar()->value(); }

QRect ItemCollectionView::itemRect(int row) const {
    if (!m_model || row < 0 || row >= m_model->count()) return {};
    // toAlignedRect() grows outward to whole pixels: a top of 10.4 and height of 80 becomes 10 to
    // 91. Neighbouring rectangles may therefore overlap by a pixel.
    return collectionLayout().itemRect(row).translated(0, contentTop()).toAlignedRect();
}

QList<int> ItemCollectionView::visibleRows() const {
    QList<int> rows;
    if (!m_model) return rows;
    const double top = -contentTop();
    // The span covers the full viewport height, including the strips under the insets, so a row
    // lying wholly behind the header still counts as visible. The range is half open: `last` is
    // not included.
    const auto [first, last] = collectionLayout().indexRange(top, top + viewport()->height(), m_model->count());
    for (int r = first; r < last; ++r)
        if (itemRect(r).intersects(viewport()->rect())) rows << r;
    return rows;
}

bool ItemCollectionView::hasVisibleItemView(int row) const { return visibleRows().contains(row); }

QRectF ItemCollectionView::documentVisibleRect() const {
    return QRectF(0, verticalScrollBar()->value() - m_scrollTop, viewport()->width(), viewport()->height());
}

QRectF ItemCollectionView::documentFrame(int row) const { return collectionLayout().itemRect(row); }

// The inverse of documentVisibleRect().top(): with an inset of 50, document y -50 gives value 0.
// The scroll bar clamps values outside its range.
void ItemCollectionView::scrollToDocumentY(double y) { verticalScrollBar()->setValue(int(std::lround(y + m_scrollTop))); }

void ItemCollectionView::pageDown() { verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); }

void ItemCollectionView::pageUp() { verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); }

void ItemCollectionView::scrollToTop() { verticalScrollBar()->setValue(0); }

void ItemCollectionView::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void ItemCollectionView::scrollToRowCentered(int row) {
    if (!m_model || row < 0 || row >= m_model->count()) return;
    const QRectF r = collectionLayout().itemRect(row);
    // Centres the row in the whole viewport, not in the room between the insets. With an inset of
    // 50, a row centre at 1040 and a height of 600, the value is 50 + 1040 - 300 = 790, which puts
    // the centre at viewport y 300.
    const double value = m_scrollTop + r.center().y() - viewport()->height() / 2.0;
    verticalScrollBar()->setValue(int(std::lround(value)));
}

QRect ItemCollectionView::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return itemRect(index.row());
}

void ItemCollectionView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || !m_model) return;
    const QRectF r = collectionLayout().itemRect(index.row());
    const double visibleTop = verticalScrollBar()->value();                         // content y shown at the inset top
    // Only the room between the insets counts here, so a row hidden behind the header or bottom
    // bar is scrolled clear of it.
    const double visibleHeight = viewport()->height() - m_scrollTop - m_scrollBottom;
    double value = verticalScrollBar()->value();
    switch (hint) {
    case PositionAtCenter:
        scrollToRowCentered(index.row());
        return;
    case PositionAtTop:
        value = r.top() - ItemLayout::kSectionTop;
        break;
    case PositionAtBottom:
        // With a height of 600 and insets of 50 and 40, 510 remain. A row bottom at 700 gives 190
        // plus the section's bottom margin, so the row ends that margin above the bottom bar.
        value = r.bottom() + ItemLayout::kSectionBottom - visibleHeight;
        break;
    case EnsureVisible:
        // A row already in full view leaves the value as it was. The top is tested first, so a row
        // too tall for the room is aligned by its top if that is cut off.
        if (r.top() < visibleTop) value = r.top() - ItemLayout::kSectionTop;
        else if (r.bottom() > visibleTop + visibleHeight) value = r.bottom() + ItemLayout::kSectionBottom - visibleHeight;
        break;
    }
    verticalScrollBar()->setValue(int(std::lround(value)));
}

QModelIndex ItemCollectionView::indexAt(const QPoint& point) const {
    if (!m_model) return {};
    // The layout works in content coordinates, hence the subtraction. A negative result means that
    // the point hit no item, and callers get an invalid index.
    const int row = collectionLayout().indexAt(point.x(), point.y() - contentTop(), m_model->count());
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void ItemCollectionView::reset() {
    // Cached content, labels keyed by row and the selection order all describe the old rows, so
    // they go before the base view resets and anything is painted again.
    if (m_cell) m_cell->invalidateAll();
    m_quickInsert.clear();
    m_selectionOrder.clear();
    QAbstractItemView::reset();
    relayout();
}

QModelIndex ItemCollectionView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    if (!m_model || m_model->count() == 0) return {};
    const int count = m_model->count();
    const int columns = collectionLayout().columns();
    // -1 stands for no current item; every move but End and Page Down then lands on row 0.
    int row = currentIndex().isValid() ? currentIndex().row() : -1;
    switch (action) {
    case MoveUp: row = row < 0 ? 0 : std::max(0, row - columns); break;
    // A step down is one full line of columns, clamped to the last item. With 5 items in two
    // columns, Down from row 3 gives min(4, 5) = 4, which is in the other column.
    case MoveDown: row = row < 0 ? 0 : std::min(count - 1, row + columns); break;
    case MoveLeft: case MovePrevious: row = std::max(0, row - 1); break;
    case MoveRight: case MoveNext: row = std::min(count - 1, row + 1); break;
    case MoveHome: case MovePageUp: row = 0; break;
    case MoveEnd: case MovePageDown: row = count - 1; break;
    }
    return m_model->index(row);
}

int ItemCollectionView::verticalOffset() const { return verticalScrollBar()->value(); }

void ItemCollectionView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    if (!m_model) return;
    QItemSelection selection;
    const QRect r = rect.normalized();
    // The rectangle comes in viewport coordinates. A height of at least 1 keeps the span from
    // being empty for a flat rectangle.
    const double top = r.top() - contentTop();
    const auto [first, last] = collectionLayout().indexRange(top, top + std::max(1, r.height()), m_model->count());
    for (int row = first; row < last; ++row)
        if (itemRect(row).intersects(r)) selection.select(m_model->index(row), m_model->index(row));
    selectionModel()->select(selection, command);
}

QRegion ItemCollectionView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect vp = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QRect r = itemRect(row);
            // Rows in a range ascend down the view, so none after this one can be in sight. The
            // break ends this range only; the next range is still examined.
            if (r.top() > vp.bottom()) break;
            if (r.intersects(vp)) region += r;
        }
    }
    return region;
}

void ItemCollectionView::updateGeometries() {
    const int count = m_model ? m_model->count() : 0;
    // Both insets are part of the scroll length, so the last row can rise above the bottom bar.
    // With insets of 50 and 40, content of 1000 and a viewport of 600, the range is 490; at that
    // value the content ends at 560, just 40 above the edge.
    const double total = m_scrollTop + collectionLayout().contentHeight(count) + m_scrollBottom;
    const int range = std::max(0, int(std::ceil(total - viewport()->height())));
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
    QAbstractItemView::updateGeometries();
}

void ItemCollectionView::relayout() {
    // The scroll range is renewed before the signal, so listeners that ask for the visible rows
    // get answers that match the new geometry.
    updateGeometries();
    viewport()->update();
    emit visibleItemsChanged();
}

void ItemCollectionView::paintEvent(QPaintEvent* event) {
    if (!m_model || !m_cell) return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Only rows meeting the dirty rectangle are looked up, so content is worked out for items
    // about to be painted and not for the whole model.
    const double top = dirty.top() - contentTop();
    const ItemLayout layout = collectionLayout();
    const auto [first, last] = layout.indexRange(top, top + dirty.height(), m_model->count());
    const QPalette pal = palette();
    for (int row = first; row < last; ++row) {
        const QRect r = itemRect(row);
        if (!r.intersects(dirty)) continue;
        PasteItem* item = m_model->itemAt(row);
        if (!item) continue;
        CellState state;
        state.selected = selectionModel() && selectionModel()->isRowSelected(row, QModelIndex());
        // A row without a label yields an empty string. The offset below is one value shared by
        // all rows, so the labels slide together.
        state.quickInsertText = m_quickInsert.value(row);
        state.quickInsertOffset = m_quickInsertOffset;
        m_cell->paintCell(&painter, QRectF(r), m_cell->content(*item, pal), state, pal);
    }
}

void ItemCollectionView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void ItemCollectionView::scrollContentsBy(int dx, int dy) {
    // The base class repaints the viewport; nothing else has to move, as item positions are
    // derived from the scroll bar value.
    QAbstractItemView::scrollContentsBy(dx, dy);
    emit visibleItemsChanged();
}

void ItemCollectionView::keyPressEvent(QKeyEvent* event) {
    // The handler sees each key first and may consume any of them, copy and arrows included.
    // Without a handler, or when it returns false, normal handling goes on.
    if (keyHandler && keyHandler(event)) return;
    if (event->matches(QKeySequence::Copy)) {
        // Never the platform view's copy of a row's display text.
        if (onCopy) onCopy();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void ItemCollectionView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // A right click never reaches the base view, so it does not change the selection here;
        // that is left to the callback. It is accepted even over empty space.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && onRightClick) onRightClick(index.row(), event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QAbstractItemView::mousePressEvent(event);
}

void ItemCollectionView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid()) {
        if (onDoubleClick) onDoubleClick(index.row());
        // Accepting and returning keeps the base view from also handling a left double click on an
        // item.
        event->accept();
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void ItemCollectionView::startDrag(Qt::DropActions) {
    // Rows are in ascending order, so the drag picture shows the topmost selected item, whichever
    // was picked first.
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !dragData) return;
    QMimeData* data = dragData(rows);
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    if (const QRect r = itemRect(rows.first()); r.isValid() && r.width() > 0 && r.height() > 0) {
        QPixmap pixmap = viewport()->grab(r.intersected(viewport()->rect()));
        if (!pixmap.isNull()) {
            // Shrinks only: a picture 600 wide becomes 200, one 120 wide keeps its size.
            drag->setPixmap(pixmap.scaledToWidth(std::min(pixmap.width(), 200), Qt::SmoothTransformation));
            drag->setHotSpot(QPoint(10, 10));
        }
    }
    // Outside the program the items are copied.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void ItemCollectionView::dragEnterEvent(QDragEnterEvent* event) {
    // Acceptance rests on the callback alone, asked again on each move; without one, every drag is
    // refused.
    if (canDrop && canDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ItemCollectionView::dragMoveEvent(QDragMoveEvent* event) {
    if (canDrop && canDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ItemCollectionView::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void ItemCollectionView::dropEvent(QDropEvent* event) {
    // The order matters: onDrop, which may store the data, runs only once canDrop has agreed. A
    // refusal by either is reported as IgnoreAction, so the source does not take it for a copy.
    const bool taken = canDrop && canDrop(event->mimeData()) && onDrop && onDrop(event->mimeData());
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

void ItemCollectionView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
    if (m_cell && m_model)
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) m_cell->invalidate(m_model->objectIDAt(row));
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    viewport()->update();
}

void ItemCollectionView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
    relayout();
}

void ItemCollectionView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    if (m_cell && m_model)
        for (int row = start; row <= end; ++row) m_cell->invalidate(m_model->objectIDAt(row));
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

QList<int> ItemCollectionView::selectedRows() const {
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<int> ItemCollectionView::selectedRowsInSelectionOrder() const {
    QList<int> rows;
    for (const QPersistentModelIndex& i : m_selectionOrder)
        if (i.isValid() && selectionModel()->isSelected(i) && !rows.contains(i.row())) rows << i.row();
    for (int row : selectedRows())
        if (!rows.contains(row)) rows << row;
    return rows;
}

void ItemCollectionView::selectRowsSilently(const QList<int>& rows, bool clearFirst) {
    if (!m_model || !selectionModel()) return;
    // The selection model signals synchronously, so the flag covers exactly the changes made
    // below. selectionChanged() still keeps the order list up to date.
    m_silent = true;
    QItemSelection selection;
    for (int row : rows)
        if (row >= 0 && row < m_model->count()) selection.select(m_model->index(row), m_model->index(row));
    // Rows out of range were dropped above. An empty list with clearFirst simply clears the
    // selection.
    selectionModel()->select(selection, clearFirst ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
    if (!rows.isEmpty() && rows.first() >= 0 && rows.first() < m_model->count())
        selectionModel()->setCurrentIndex(m_model->index(rows.first()), QItemSelectionModel::NoUpdate);
    m_silent = false;
}

void ItemCollectionView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    // Deselected items leave before new ones are appended, so an item selected again goes to the
    // end of the order.
    for (const QModelIndex& i : deselected.indexes()) m_selectionOrder.removeAll(QPersistentModelIndex(i));
    for (const QModelIndex& i : selected.indexes()) m_selectionOrder << QPersistentModelIndex(i);
    viewport()->update();
    if (!m_silent) {
        // Counts both directions: moving the selection from row 2 to row 5 reports 1 selected and
        // 2 changed.
        const int changed = int(selected.indexes().size() + deselected.indexes().size());
        emit selectionChangedByUser(int(selectionModel()->selectedIndexes().size()), changed, !selected.isEmpty());
    }
}

void ItemCollectionView::setQuickInsertLabel(int row, const QString& text) {
    m_quickInsert.insert(row, text);
    viewport()->update();
}

void ItemCollectionView::clearQuickInsertLabels() {
    m_quickInsert.clear();
    viewport()->update();
}

void ItemCollectionView::setQuickInsertLabelOffset(double offset) {
    // Written through the quickInsertLabelOffset property too, so an animation can drive it; each
    // step repaints.
    m_quickInsertOffset = offset;
    viewport()->update();
}

void ItemCollectionView::beginTitleEditing(int row) {
    if (!m_model || row < 0 || row >= m_model->count()) return;
    m_editingRow = row;
    // AllEditTriggers forces the editor open despite the view's NoEditTriggers setting; the model
    // must still flag the item as editable.
    edit(m_model->index(row), QAbstractItemView::AllEditTriggers, nullptr);
}

void ItemCollectionView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QAbstractItemView::closeEditor(editor, hint);
    // The row is copied and the field cleared before the callback, so a callback that starts
    // another edit keeps its new row. The callback gets -1 if the editor was not opened through
    // beginTitleEditing().
    const int row = m_editingRow;
    m_editingRow = -1;
    if (onTitleEditingEnded) onTitleEditingEnded(row);
}
