#include "Quillmar/Browser/PasteItemListModel.h"

#include "Platform/Store/ManagedObjectContext.h"
#include "QuillmarKit/PasteItem.h"

#include <algorithm>

namespace {
// Beyond this many runs of removed plus inserted rows a reset is cheaper than row operations.
constexpr int kMaxRowOperations = 512;
} // namespace

PasteItemListModel::PasteItemListModel(store::ManagedObjectContext* context, QObject* parent)
    : QAbstractListModel(parent), m_context(context) {}

int PasteItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_ids.size()); }

QVariant PasteItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_ids.size()) return {};
    switch (role) {
    case ObjectIDRole:
        return QVariant::fromValue(m_ids.at(index.row()));
    case Qt::DisplayRole:
    case Qt::EditRole: {
        PasteItem* item = itemAt(index.row());
        return item ? item->title() : QString();
    }
    default:
        return {};
    }
}

Qt::ItemFlags PasteItemListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

bool PasteItemListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    emit titleEdited(index.row(), value.toString());
    return true;
}

store::ObjectID PasteItemListModel::objectIDAt(int row) const {
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : store::ObjectID();
}

int PasteItemListModel::indexOf(const store::ObjectID& id) const { return int(m_ids.indexOf(id)); }

PasteItem* PasteItemListModel::itemAt(int row) const {
    if (!m_context || row < 0 || row >= m_ids.size()) return nullptr;
    const store::ObjectID& id = m_ids.at(row);
    noteResolved(id);
    return dynamic_cast<PasteItem*>(m_context->objectWithID(id));
}

void PasteItemListModel::noteResolved(const store::ObjectID& id) const {
    if (m_resolvedSet.contains(id)) return;
    m_resolved.append(id);
    m_resolvedSet.insert(id);
    while (m_resolved.size() > kKeptItems) {
        const store::ObjectID old = m_resolved.takeFirst();
        m_resolvedSet.remove(old);
        // Items with unsaved changes keep them (the context leaves those alone).
        if (store::ManagedObject* o = m_context->registeredObject(old)) m_context->turnIntoFault(o);
    }
}

void PasteItemListModel::resetSnapshot(QList<store::ObjectID> ids) {
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
}

void PasteItemListModel::applySnapshot(QList<store::ObjectID> ids, const store::FetchedResultsController::Diff& diff) {
    QList<int> removed = diff.deleted;
    QList<int> inserted = diff.inserted;
    for (const auto& m : diff.moved) {
        removed << m.first;
        inserted << m.second;
    }
    const bool fits = m_ids.size() - removed.size() + inserted.size() == ids.size();
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    std::sort(inserted.begin(), inserted.end());
    // Each contiguous run is one row operation (the rest of a list arriving is one run).
    auto runs = [](const QList<int>& rows, int step) {
        int n = 0;
        for (int i = 0; i < rows.size(); ++i)
            if (i == 0 || rows[i] != rows[i - 1] + step) ++n;
        return n;
    };
    if (!fits || runs(removed, -1) + runs(inserted, 1) > kMaxRowOperations) {
        resetSnapshot(std::move(ids));
        return;
    }
    // Removals from the back, contiguous runs at once.
    for (int i = 0; i < removed.size();) {
        int last = removed[i], first = last, j = i + 1;
        while (j < removed.size() && removed[j] == first - 1) first = removed[j++];
        if (first < 0 || last >= m_ids.size()) {
            resetSnapshot(std::move(ids));
            return;
        }
        beginRemoveRows({}, first, last);
        m_ids.remove(first, last - first + 1);
        endRemoveRows();
        i = j;
    }
    // Insertions from the front, at their final positions.
    for (int i = 0; i < inserted.size();) {
        int first = inserted[i], last = first, j = i + 1;
        while (j < inserted.size() && inserted[j] == last + 1) last = inserted[j++];
        if (first > m_ids.size() || last >= ids.size()) {
            resetSnapshot(std::move(ids));
            return;
        }
        beginInsertRows({}, first, last);
        if (first == m_ids.size()) m_ids.append(ids.mid(first, last - first + 1));
        else
            for (int r = first; r <= last; ++r) m_ids.insert(r, ids.at(r));
        endInsertRows();
        i = j;
    }
    if (m_ids != ids) { // the diff did not describe this snapshot
        resetSnapshot(std::move(ids));
        return;
    }
    // The same IDs: the snapshot's list is kept instead (shared with its sender, and without
    // the room the row operations grew).
    m_ids = std::move(ids);
    for (const auto& u : diff.updated) {
        if (u.second < 0 || u.second >= m_ids.size()) continue;
        const QModelIndex idx = index(u.second);
        emit dataChanged(idx, idx);
    }
    // Moved rows were removed and inserted; their cells are new anyway.
}
