// The item list model: snapshots applied as row operations (or a reset), watched the way a
// view sees them, through the model's signals only.
#include "Quillmar/Browser/PasteItemListModel.h"

#include "Platform/Store/Model.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using Diff = store::FetchedResultsController::Diff;

// A function-local static, so lists from separate listOf calls refer to the same entity and
// outlive nothing they point to. IDs built apart for the same number can then be compared and
// looked up.
const store::Entity& entity() {
    static const store::Entity e(QStringLiteral("PasteItem"));
    return e;
}

// The + 1 keeps number 0 away from the null QUuid: 0 gives a first field of 1, and 100 gives 101.
// Equal numbers give equal UUIDs.
QUuid uuidOf(int n) { return QUuid(uint(n + 1), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }

store::ObjectIDList listOf(const std::vector<int>& ns) {
    auto uuids = std::make_shared<std::vector<QUuid>>();
    for (int n : ns) uuids->push_back(uuidOf(n));
    return store::ObjectIDList(&entity(), std::move(uuids));
}

// Half-open, so range(0, 3) is 0, 1, 2. The end must not lie below the start, because the
// difference becomes an unsigned size.
std::vector<int> range(int from, int to) {
    std::vector<int> out(size_t(to - from));
    std::iota(out.begin(), out.end(), from);
    return out;
}

QList<int> rows(int from, int to) {
    QList<int> out;
    for (int r = from; r < to; ++r) out << r;
    return out;
}

// The rows a view holds, kept in step with the model's signals alone; after every signal they
// must be the model's rows.
struct Mirror {
    // Held by reference, so the model has to outlive the mirror. The connections below capture
    // this while being tied to the model, so the mirror must stay where it was built for as long
    // as the model sends signals.
    PasteItemListModel& model;
    QList<store::ObjectID> shown;
    int resets = 0, rowOperations = 0;
    QList<int> updated;
    QStringList faults;

    explicit Mirror(PasteItemListModel& m) : model(m) {
        // Takes over the rows present at construction. Contents set earlier are therefore not
        // counted as a reset or a row operation.
        for (int r = 0; r < model.count(); ++r) shown << model.objectIDAt(r);
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model, [this](const QModelIndex&, int first, int last) {
            ++rowOperations;
            // Qt's last row is inclusive: removing 4-5 takes 5 - 4 + 1 = 2 entries from position
            // 4.
            shown.remove(first, last - first + 1);
            check(QStringLiteral("after removing %1-%2").arg(first).arg(last));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, [this](const QModelIndex&, int first, int last) {
            ++rowOperations;
            // Going upwards makes each r the final position of its row. The IDs come from the
            // model, which must already hold the new rows when rowsInserted is sent.
            for (int r = first; r <= last; ++r) shown.insert(r, model.objectIDAt(r));
            check(QStringLiteral("after inserting %1-%2").arg(first).arg(last));
        });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] {
            ++resets;
            shown.clear();
            for (int r = 0; r < model.count(); ++r) shown << model.objectIDAt(r);
        });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                         [this](const QModelIndex& from, const QModelIndex&) { updated << from.row(); });
    }
    // Sizes are compared first so that the row loop stays inside both lists. It stops at the first
    // difference, which leaves at most one fault per signal.
    void check(const QString& when) {
        if (shown.size() != model.count() || model.rowCount() != model.count()) {
            faults << when + QStringLiteral(": %1 rows shown, the model has %2").arg(shown.size()).arg(model.count());
            return;
        }
        for (int r = 0; r < shown.size(); ++r)
            if (shown[r] != model.objectIDAt(r)) {
                faults << when + QStringLiteral(": row %1 differs").arg(r);
                return;
            }
    }
};

// Deleted rows count in the old list and inserted rows in the new one; a move pairs the old row
// with the new. In the mixed case {9, 2} takes 9 from old row 9 to new row 2.
struct SnapshotCase {
    const char* name;
    std::vector<int> before, after;
    Diff diff;
    int resets;        // 0: applied as row operations
    int rowOperations; // when applied as such
    QList<int> updated;
};

// Each case gets a fresh model filled with the old list, then applies the new list with its diff.
// Whether the diff was used or refused, the model and the mirror must both end at the new list.
TEST(PasteItemListModelTest, SnapshotsAreAppliedAsTheRowOperationsOfTheirDiff) {
    auto moved = [](QList<QPair<int, int>> m) {
        Diff d;
        d.moved = std::move(m);
        return d;
    };
    auto diff = [](QList<int> deleted, QList<int> inserted, QList<QPair<int, int>> moved = {}, QList<QPair<int, int>> updated = {}) {
        Diff d;
        d.deleted = std::move(deleted);
        d.inserted = std::move(inserted);
        d.moved = std::move(moved);
        d.updated = std::move(updated);
        return d;
    };
    std::vector<int> newOnTop = range(0, 10);
    newOnTop.insert(newOnTop.begin(), 100);
    std::vector<int> evens;
    for (int n = 0; n < 2000; n += 2) evens.push_back(n);
    std::vector<int> withoutMiddle = range(0, 10);
    withoutMiddle.erase(withoutMiddle.begin() + 4, withoutMiddle.begin() + 6);
    // Adjacent rows make one operation and a move makes two. The mixed case removes old rows 1, 7
    // and 9 and inserts new rows 0, 2 and 5: six in all. A diff that does not lead to the new list
    // must end in a reset, even when the sizes agree: deleting row 9 leaves nine rows ending in 8,
    // while the list given ends in 100.
    const SnapshotCase cases[] = {
        {"the rest of a long list arrives", range(0, 200), range(0, 5000), diff({}, rows(200, 5000)), 0, 1, {}},
        {"a new item on top", range(0, 10), newOnTop, diff({}, {0}), 0, 1, {}},
        {"two items deleted", range(0, 10), withoutMiddle, diff({4, 5}, {}), 0, 1, {}},
        {"an item moved to the top", range(0, 6), {3, 0, 1, 2, 4, 5}, moved({{3, 0}}), 0, 2, {}},
        {"deletions, insertions and a move at once", range(0, 10), {50, 0, 9, 2, 3, 51, 4, 5, 6, 8},
         diff({1, 7}, {0, 5}, {{9, 2}}), 0, 6, {}},
        {"an update only", range(0, 5), range(0, 5), diff({}, {}, {}, {{2, 2}}), 0, 0, {2}},
        {"an update of a row that also moved", range(0, 4), {1, 0, 2, 3}, diff({}, {}, {{1, 0}}, {{2, 2}}), 0, 2, {2}},
        {"the first contents", {}, range(0, 30), diff({}, rows(0, 30)), 0, 1, {}},
        {"a diff of another list", range(0, 10), {9, 1, 2, 3, 4, 5, 6, 7, 8, 0}, diff({}, {}), 1, 0, {}},
        {"a one-run diff of another list", range(0, 10), {0, 1, 2, 3, 4, 5, 6, 7, 100}, diff({9}, {}), 1, 0, {}},
        {"a diff that does not fit the list", range(0, 10), range(0, 12), diff({}, {10}), 1, 0, {}},
        {"more runs than row operations are worth", range(0, 2000), evens,
         [] {
             Diff d;
             // The odd rows have no neighbours among the deleted ones, so this makes 1000 runs of
             // one row, and a single reset is expected instead.
             for (int r = 1999; r >= 0; r -= 2) d.deleted << r;
             return d;
         }(),
         1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PasteItemListModel model(nullptr);
        model.resetSnapshot(listOf(c.before));
        Mirror view(model);
        const store::ObjectIDList after = listOf(c.after);
        model.applySnapshot(after, c.diff);
        EXPECT_TRUE(view.faults.isEmpty()) << view.faults.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(view.shown, after.toList());
        EXPECT_EQ(model.snapshot(), after);
        EXPECT_EQ(model.count(), int(c.after.size()));
        EXPECT_EQ(view.resets, c.resets);
        if (c.resets == 0) EXPECT_EQ(view.rowOperations, c.rowOperations);
        EXPECT_EQ(view.updated, c.updated);
        if (!c.after.empty()) {
            // Builds the ID anew, so the lookup has to work by value, and on the last row, which
            // earlier insertions or deletions have shifted.
            const store::ObjectID last = listOf({c.after.back()}).at(0);
            EXPECT_EQ(model.indexOf(last), int(c.after.size()) - 1);
        }
        EXPECT_EQ(model.indexOf(listOf({12345}).at(0)), -1);
    }
}

TEST(PasteItemListModelTest, ARowOutsideTheSnapshotHasNoID) {
    PasteItemListModel model(nullptr);
    model.resetSnapshot(listOf(range(0, 3)));
    EXPECT_TRUE(model.objectIDAt(2).isValid());
    for (int row : {-1, 3, 100}) EXPECT_FALSE(model.objectIDAt(row).isValid()) << row;
    // Row 0 has a valid ID, but this model was built with nullptr and has nothing to resolve the
    // ID to an item.
    EXPECT_EQ(model.itemAt(0), nullptr);
    EXPECT_FALSE(model.data(model.index(5), PasteItemListModel::ObjectIDRole).isValid());
}

} // namespace
