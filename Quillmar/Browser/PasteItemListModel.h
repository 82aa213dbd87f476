#pragma once
// The item collection's data: the object IDs of the shown items in display order (the snapshot,
// shared with the fetched-results controller that made it), with the items resolved from their
// context only when a cell asks. Only the items resolved
// last keep their values in memory; older ones become faults again (they reload when a cell
// asks once more), so paging through a long history does not hold every item. Snapshots are applied as
// row removals and insertions (small changes, so that views keep their state) or as a reset
// (large ones); updated objects announce dataChanged so that their cells redraw.

#include "Platform/Store/FetchedResultsController.h"
#include "Platform/Store/Types.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <vector>

class PasteItem;

namespace store {
class ManagedObjectContext;
}

class PasteItemListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ObjectIDRole = Qt::UserRole + 1 };

    explicit PasteItemListModel(store::ManagedObjectContext* context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Qt::EditRole on an item: its new title (see PasteItemViewController::commitTitle).
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The IDs shown once a change is applied.
    const store::ObjectIDList& snapshot() const { return m_ids; }
    int count() const { return m_changing ? int(m_working.size()) : m_ids.size(); }
    store::ObjectID objectIDAt(int row) const;
    // -1 when the ID is not in the snapshot.
    int indexOf(const store::ObjectID& id) const;
    PasteItem* itemAt(int row) const;

    // Replaces the contents without a diff (the first contents, a new query).
    void resetSnapshot(store::ObjectIDList ids);
    // Moves from the current snapshot to `ids`, which the diff describes (the fetched-results
    // convention: deletions and move sources are old indexes, insertions and move destinations
    // new ones, updates both). A diff that does not fit the current snapshot, or a large one,
    // resets instead.
    void applySnapshot(store::ObjectIDList ids, const store::FetchedResultsController::Diff& diff);

    // How many resolved items keep their values (a few screens).
    static constexpr int kKeptItems = 256;

signals:
    // A title edit of a row, for the controller to store.
    void titleEdited(int row, const QString& title);

private:
    void noteResolved(const store::ObjectID& id) const;
    // Applies a diff of one run of rows (removed or inserted) without a list of its own.
    bool applySingleRun(const store::ObjectIDList& ids, const QList<int>& removed, const QList<int>& inserted);
    void emitUpdates(const store::FetchedResultsController::Diff& diff);

    store::ManagedObjectContext* m_context;
    store::ObjectIDList m_ids;
    // Between the row operations of a change the rows shown are these (the snapshot when it
    // is applied in several steps).
    bool m_changing = false;
    std::vector<QUuid> m_working;
    mutable QList<store::ObjectID> m_resolved; // oldest first
    mutable QSet<store::ObjectID> m_resolvedSet;
};
