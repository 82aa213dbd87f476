#include "Quillmar/Browser/PasteItemListModel.h"

#include "Platform/Store/ManagedObjectContext.h"
#include "QuillmarKit/PasteItem.h"

#include <algorithm>
#include <utility>

namespace {
// Beyond this many runs of removed plus inserted rows a reset is cheaper than row operations.
constexpr int kMaxRowOperations = 512;

// Each contiguous run of rows (sorted, in `step` order) is one row operation.
int runs(const QList<int>& rows, int step) {
    int n = 0;
    for (int i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + step) ++n;
    return n;
}
} // namespace

PasteItemListModel::PasteItemListModel(store::ManagedObjectContext* context, QObject* parent)
    : QAbstractListModel(parent), m_context(context) {}

int PasteItemListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant PasteItemListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) return {};
    switch (role) {
    case ObjectIDRole:
        return QVariant::fromValue(objectIDAt(index.row()));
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
    if (!m_changing) return m_ids.at(row);
    return row >= 0 && size_t(row) < m_working.size() ? store::ObjectID(m_ids.entity(), m_working[size_t(row)]) : store::ObjectID();
}

int PasteItemListModel::indexOf(const store::ObjectID& id) const {
    if (!m_changing) return m_ids.indexOf(id);
    if (id.entity() != m_ids.entity()) return -1;
    auto it = std::find(m_working.begin(), m_working.end(), id.uuid());
    return it == m_working.end() ? -1 : int(it - m_working.begin());
}

PasteItem* PasteItemListModel::itemAt(int row) const {
    if (!m_context) return nullptr;
    const store::ObjectID id = objectIDAt(row);
    if (!id.isValid()) return nullptr;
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

void PasteItemListModel::resetSnapshot(store::ObjectIDList ids) {
    beginResetModel();
    m_changing = false;
    std::vector<QUuid>().swap(m_working);
    m_ids = std::move(ids);
    endResetModel();
}

bool PasteItemListModel::applySingleRun(const store::ObjectIDList& ids, const QList<int>& removed, const QList<int>& inserted) {
    const std::vector<QUuid>& before = m_ids.uuids();
    const std::vector<QUuid>& after = ids.uuids();
    if (ids.entity() != m_ids.entity() && !m_ids.isEmpty()) return false;
    // The run [first, last] of the longer list; the rest of both lists must be the same.
    const bool insertion = removed.isEmpty();
    const std::vector<QUuid>& longer = insertion ? after : before;
    const std::vector<QUuid>& shorter = insertion ? before : after;
    const int first = insertion ? inserted.first() : removed.last();
    const int last = insertion ? inserted.last() : removed.first();
    const size_t width = size_t(last - first + 1);
    if (first < 0 || size_t(last) >= longer.size() || shorter.size() + width != longer.size()) return false;
    if (!std::equal(shorter.begin(), shorter.begin() + first, longer.begin())) return false;
    if (!std::equal(shorter.begin() + first, shorter.end(), longer.begin() + qsizetype(first) + qsizetype(width))) return false;
    if (insertion) beginInsertRows({}, first, last);
    else beginRemoveRows({}, first, last);
    m_ids = ids;
    if (insertion) endInsertRows();
    else endRemoveRows();
    return true;
}

void PasteItemListModel::emitUpdates(const store::FetchedResultsController::Diff& diff) {
    for (const auto& u : diff.updated) {
        if (u.second < 0 || u.second >= count()) continue;
        const QModelIndex idx = index(u.second);
        emit dataChanged(idx, idx);
    }
}

void PasteItemListModel::applySnapshot(store::ObjectIDList ids, const store::FetchedResultsController::Diff& diff) {
    QList<int> removed = diff.deleted;
    QList<int> inserted = diff.inserted;
    for (const auto& m : diff.moved) {
        removed << m.first;
        inserted << m.second;
    }
    const bool fits = m_ids.size() - removed.size() + inserted.size() == ids.size();
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    std::sort(inserted.begin(), inserted.end());
    const int operations = runs(removed, -1) + runs(inserted, 1);
    if (!fits || operations > kMaxRowOperations) {
        resetSnapshot(std::move(ids));
        return;
    }
    if (operations == 0) {
        if (ids != m_ids) {
            resetSnapshot(std::move(ids));
            return;
        }
        m_ids = std::move(ids);
    } else if (operations == 1) {
        // One run (a new item, the rest of a list arriving, a deletion): the rows after its
        // operation are the snapshot's.
        if (!applySingleRun(ids, removed, inserted)) {
            resetSnapshot(std::move(ids));
            return;
        }
    } else {
        // Several runs: the rows in between are a list of their own until the last one.
        m_working = m_ids.uuids();
        m_changing = true;
        const store::ObjectIDList before = std::exchange(m_ids, ids);
        if (before.entity() != ids.entity() && !before.isEmpty()) {
            resetSnapshot(std::move(ids));
            return;
        }
        // Removals from the back, contiguous runs at once.
        for (int i = 0; i < removed.size();) {
            int last = removed[i], first = last, j = i + 1;
            while (j < removed.size() && removed[j] == first - 1) first = removed[j++];
            if (first < 0 || size_t(last) >= m_working.size()) {
                resetSnapshot(std::move(ids));
                return;
            }
            beginRemoveRows({}, first, last);
            m_working.erase(m_working.begin() + first, m_working.begin() + last + 1);
            endRemoveRows();
            i = j;
        }
        // Insertions from the front, at their final positions.
        const std::vector<QUuid>& after = ids.uuids();
        for (int i = 0; i < inserted.size();) {
            int first = inserted[i], last = first, j = i + 1;
            while (j < inserted.size() && inserted[j] == last + 1) last = inserted[j++];
            if (size_t(first) > m_working.size() || size_t(last) >= after.size()) {
                resetSnapshot(std::move(ids));
                return;
            }
            beginInsertRows({}, first, last);
            m_working.insert(m_working.begin() + first, after.begin() + first, after.begin() + last + 1);
            endInsertRows();
            i = j;
        }
        if (m_working != after) { // the diff did not describe this snapshot
            resetSnapshot(std::move(ids));
            return;
        }
        // The same rows: from here on they are the snapshot's.
        m_changing = false;
        std::vector<QUuid>().swap(m_working);
    }
    emitUpdates(diff);
    // Moved rows were removed and inserted; their cells are new anyway.
}
