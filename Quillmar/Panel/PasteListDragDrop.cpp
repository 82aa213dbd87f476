// Dragging a list along the lists bar to reorder the lists, and dropping items of the item view
// onto an ordinary list.

#include "Quillmar/Panel/PasteListViewController.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/ItemDragPayload.h"
#include "Quillmar/Panel/ListsBarRules.h"
#include "Quillmar/Panel/PasteListCell.h"
#include "QuillmarKit/PasteList.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("PasteListView");
    return l;
}

QString listDragType() { return QString::fromLatin1(PasteListViewController::kListDragType); }

// The list payload: the dragged cell's index and its list's ID, as text.
QByteArray encodeListPayload(int index, const store::ObjectID& id) {
    return QByteArray::number(index) + ' ' + id.toString().toUtf8();
}

struct ListPayload {
    int index = -1;
    QString listID;
};

std::optional<ListPayload> decodeListPayload(const QByteArray& data) {
    if (data.size() > 512) return std::nullopt;
    const int space = int(data.indexOf(' '));
    if (space <= 0) return std::nullopt;
    bool ok = false;
    const int index = data.left(space).toInt(&ok);
    if (!ok || index < 0) return std::nullopt;
    return ListPayload{index, QString::fromUtf8(data.mid(space + 1))};
}

// Whether the drag started in this program's own widgets (another program's drag names no
// widget of ours).
bool isOwnDrag(QObject* source) { return source != nullptr; }

} // namespace

bool PasteListViewController::canDragItem(int index) {
    // The All list stays first.
    return index != 0 && index >= 0 && index < numberOfItems();
}

QMimeData* PasteListViewController::makeListDragData(int index) {
    PasteList* list = listAt(index);
    if (!list) return nullptr;
    auto* data = new QMimeData;
    data->setData(listDragType(), encodeListPayload(index, list->objectID()));
    return data;
}

void PasteListViewController::startListDrag(PasteListCell* cell) {
    const int index = int(m_cells.indexOf(cell));
    if (index < 0 || !canDragItem(index)) return;
    QMimeData* data = makeListDragData(index);
    if (!data) return;
    QPointer<PasteListViewController> self(this);
    auto* drag = new QDrag(m_collectionView);
    drag->setMimeData(data);
    const QPixmap image = cell->grab();
    drag->setPixmap(image);
    drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    draggingSessionWillBegin(index);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
    if (self) self->draggingSessionEnded();
}

void PasteListViewController::draggingSessionWillBegin(int index) {
    PasteListCell* cell = cellAt(index);
    if (!cell) return;
    // The cell keeps its place in the strip but is not drawn while it travels with the pointer.
    cell->setVisible(false);
    m_draggingItem = cell;
}

void PasteListViewController::draggingSessionEnded() {
    if (m_draggingItem) m_draggingItem->setVisible(true);
    m_draggingItem = nullptr;
    restoreArrangement();
}

void PasteListViewController::restoreArrangement() {
    if (m_arrangement.isEmpty()) return;
    m_arrangement.clear();
    layoutCells(true);
}

void PasteListViewController::clearDropTargetHighlights() {
    for (PasteListCell* c : m_cells) c->setBorderHighlighted(false);
}

int PasteListViewController::proposedDropIndex(const QPoint& p) const {
    for (int i = 0; i < m_slots.size(); ++i) {
        const QRect& r = m_slots[i];
        // The cell under the pointer, or the next one when it is in a gap.
        if (p.x() < r.right() + int(kInteritemSpacing)) return i;
    }
    return int(m_slots.size());
}

PasteListViewController::DropOperation PasteListViewController::validateDrop(const QMimeData* data, QObject* source,
                                                                             const QPoint& p) {
    const int n = numberOfItems();
    const int proposed = proposedDropIndex(p);
    if (!data || !data->hasFormat(itemDragType())) {
        // A list, or anything else (plain text from another program); only a list drag of this
        // bar is ever taken.
        log().debug("validate list drop, proposed drop IndexPath: %{public}s", QStringLiteral("[0, %1]").arg(proposed));
        if (proposed == 0) return DropOperation::none;
        if (proposed > n - 1) return DropOperation::none;
        if (!m_draggingItem) return DropOperation::move;
        const int at = int(m_arrangement.isEmpty() ? m_cells.indexOf(m_draggingItem.data()) : m_arrangement.indexOf(m_draggingItem.data()));
        if (at < 0) return DropOperation::move;
        if (at == proposed) return DropOperation::move;
        // The other cells make room; the store changes only when the drop is taken.
        if (m_arrangement.isEmpty()) m_arrangement = m_cells;
        m_arrangement.move(at, proposed);
        layoutCells(true);
        return DropOperation::move;
    }
    // Items of the item view.
    clearDropTargetHighlights();
    if (!isOwnDrag(source)) return DropOperation::none;
    if (proposed == 0) return DropOperation::none;
    const std::optional<int> under = indexAt(p);
    if (!under) return DropOperation::none;
    PasteListCell* cell = cellAt(*under);
    if (!cell || !cell->pasteList() || cell->pasteList()->listType() != PasteList::normalListType) return DropOperation::none;
    cell->setBorderHighlighted(true);
    return DropOperation::copy;
}

bool PasteListViewController::acceptDrop(const QMimeData* data, QObject* source, const QPoint& p) {
    if (data && data->hasFormat(itemDragType())) {
        clearDropTargetHighlights();
        if (!isOwnDrag(source)) return false;
        const std::optional<QList<store::ObjectID>> ids = decodeItemDragPayload(data);
        const std::optional<int> under = indexAt(p);
        PasteList* list = under ? listAt(*under) : nullptr;
        if (!ids || !list || list->listType() != PasteList::normalListType) return false;
        if (m_viewModel) m_viewModel->addItemsToList.send({*ids, list});
        return true;
    }
    // A list move: only a drag that started in this bar, whose cell still shows the list it
    // named when the drag began.
    const std::optional<ListPayload> payload = data ? decodeListPayload(data->data(listDragType())) : std::nullopt;
    const int to = proposedDropIndex(p);
    PasteListCell* dragged = m_draggingItem;
    m_arrangement.clear();
    if (!payload || !dragged || !isOwnDrag(source)) {
        layoutCells(true);
        return false;
    }
    const int from = int(m_cells.indexOf(dragged));
    PasteList* list = listAt(from);
    if (from != payload->index || !list || list->objectID().toString() != payload->listID) {
        layoutCells(true);
        return false;
    }
    const int n = numberOfItems();
    QList<qint16> weights;
    QList<PasteList*> lists;
    for (int i = 0; i < n; ++i) {
        PasteList* l = listAt(i);
        if (!l) {
            layoutCells(true);
            return false;
        }
        lists << l;
        weights << l->sortWeight();
    }
    const std::optional<listsbar::ListMove> move = listsbar::moveList(weights, from, to);
    if (!move) {
        layoutCells(true);
        return false;
    }
    for (int position = 0; position < n; ++position) {
        PasteList* l = lists[move->order[position]];
        if (l->sortWeight() == listsbar::kUnnumberedWeight) continue;
        l->setSortWeight(move->weights[position]);
        l->markUnsynced();
    }
    if (store::ManagedObjectContext* c = context())
        if (auto err = c->save()) log().error("Reorder lists error: %{public}s", err->message);
    layoutCells(true);
    return true;
}
