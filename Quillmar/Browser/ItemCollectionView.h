#pragma once
// The item collection: a view of the items model in the list layout (one 80-point row per item)
// or the two-column grid (rows half the width after the insets), painted by the cell of the
// current style. Only the items in sight are resolved and painted.
//
// The scroll area's top and bottom insets leave room for the header above and the bottom bar
// below, which float over the collection; scrolled to its top, the first row sits below the
// header. Selection is the view's QItemSelectionModel (several items, or none).

#include "Quillmar/Browser/ItemCells.h"
#include "Quillmar/Browser/ItemLayout.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QModelIndexList>

#include <functional>

class PasteItemListModel;
class QMimeData;

class ItemCollectionView : public QAbstractItemView {
    Q_OBJECT
    Q_PROPERTY(double quickInsertLabelOffset READ quickInsertLabelOffset WRITE setQuickInsertLabelOffset)
public:
    explicit ItemCollectionView(QWidget* parent = nullptr);

    void setItemsModel(PasteItemListModel* model);
    PasteItemListModel* itemsModel() const { return m_model; }

    // --- Layout ---
    // The layout and the cell that paints each item (the view does not own the cell).
    void setCollectionLayout(ItemLayout::Kind kind, double leadingInset, double trailingInset);
    void setCell(ItemBaseCell* cell);
    ItemBaseCell* cell() const { return m_cell; }
    ItemLayout collectionLayout() const;
    // The scroll area's insets: room for the header above and the bottom bar below.
    void setScrollInsets(double top, double bottom);
    double scrollInsetTop() const { return m_scrollTop; }
    double scrollInsetBottom() const { return m_scrollBottom; }
    // The width of a vertical scroll bar that takes its own room (0 when it floats over).
    double scrollerWidth() const;

    // --- Geometry for selection moves and quick insert ---
    // An item's rectangle in viewport coordinates.
    QRect itemRect(int row) const;
    // The rows whose rectangles meet the viewport, top to bottom and left to right.
    QList<int> visibleRows() const;
    bool hasVisibleItemView(int row) const;
    // Document coordinates: y = 0 at the top of the section, the visible area starting at
    // minus the top inset when scrolled to the top (as the header floats over the content).
    QRectF documentVisibleRect() const;
    QRectF documentFrame(int row) const;
    void scrollToDocumentY(double y);
    void pageDown();
    void pageUp();
    // Scrolls to the top (the first row below the header).
    void scrollToTop();
    void scrollToBottom();
    void scrollToRowCentered(int row);

    // --- Selection ---
    // Selected rows in ascending (display) order.
    QList<int> selectedRows() const;
    // Selected rows in the order the selection was made (the selection's set order).
    QList<int> selectedRowsInSelectionOrder() const;
    // Selects without telling the delegate (no selectionChangedByUser).
    void selectRowsSilently(const QList<int>& rows, bool clearFirst = true);

    // --- Quick insert labels ---
    void setQuickInsertLabel(int row, const QString& text);
    void clearQuickInsertLabels();
    QString quickInsertLabel(int row) const { return m_quickInsert.value(row); }
    double quickInsertLabelOffset() const { return m_quickInsertOffset; }
    void setQuickInsertLabelOffset(double offset);

    // Edits the title of a row in place.
    void beginTitleEditing(int row);

    // --- Callbacks ---
    // A key press: handled (consumed) when the handler returns true.
    std::function<bool(QKeyEvent*)> keyHandler;
    std::function<void(int row)> onDoubleClick;
    std::function<void(int row, const QPoint& globalPos)> onRightClick;
    std::function<void(int row)> onTitleEditingEnded;
    // Ctrl+C (the view never copies on its own).
    std::function<void()> onCopy;
    // Dragging: the data of the dragged rows (null: no drag). Dropping: whether the view takes
    // the drag, and the drop itself (false: refused, nothing was stored).
    std::function<QMimeData*(const QList<int>& rows)> dragData;
    std::function<bool(const QMimeData*)> canDrop;
    std::function<bool(const QMimeData*)> onDrop;

    // QAbstractItemView
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

signals:
    // The selection changed through the user or selectRows() (not selectRowsSilently()).
    void selectionChangedByUser(int selectedCount, int changedCount, bool selected);
    // The visible rows may have changed (scroll, resize, new contents).
    void visibleItemsChanged();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    double contentTop() const; // the y of content 0 in viewport coordinates
    void relayout();

    PasteItemListModel* m_model = nullptr;
    ItemBaseCell* m_cell = nullptr;
    ItemLayout::Kind m_kind = ItemLayout::Kind::list;
    double m_leading = 15;
    double m_trailing = 15;
    double m_scrollTop = 0;
    double m_scrollBottom = 0;
    QHash<int, QString> m_quickInsert;
    double m_quickInsertOffset = 0;
    QList<QPersistentModelIndex> m_selectionOrder;
    bool m_silent = false;
    int m_editingRow = -1;
};
