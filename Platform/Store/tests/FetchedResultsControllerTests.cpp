// The fetched-results controller: its list after saves, and diffs that a view can apply.
#include "StoreFixture.h"

#include <sqlite3.h>

using namespace fixture;
using store::FetchedResultsController;
using store::Key;

namespace {

using Diff = FetchedResultsController::Diff;

// Applies a diff the way a collection view does: deletes and move sources at old indexes,
// then inserts and move destinations at new indexes.
QList<ObjectID> applyDiff(const QList<ObjectID>& before, const Diff& d, const FetchedResultsController& frc) {
    // The updated pairs are not used, since an update alone does not change which objects are
    // listed or their order.
    QList<int> removeAt = d.deleted;
    for (const auto& m : d.moved) removeAt << m.first;
    // Removes from the back, so the old indexes still to come stay valid. With 1 and 3 to remove,
    // taking 1 first would shift the item at 3 to 2.
    std::sort(removeAt.begin(), removeAt.end(), std::greater<int>());
    QList<ObjectID> list = before;
    for (int i : removeAt) list.removeAt(i);
    QList<int> insertAt = d.inserted;
    for (const auto& m : d.moved) insertAt << m.second;
    // Inserts from the front, since a new index counts the items already placed before it.
    std::sort(insertAt.begin(), insertAt.end());
    // The diff holds indexes only, so the IDs are read from the controller. It must therefore hold
    // its new list already when this is called, as it does inside didChangeContent.
    for (int j : insertAt) list.insert(j, frc.objectIDAt(j));
    return list;
}

// Sets up five saved notes and a controller that lists them newest first. Each announced diff is
// applied to the list shown before and compared with the controller's list, so the tests built on
// this check the diffs without asking for it.
class ControllerTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (int i = 1; i <= 5; ++i) ids << addNote(view, QString("n%1").arg(i), "text")->objectID();
        ASSERT_FALSE(view->save());
        frc = std::make_unique<FetchedResultsController>(
            FetchRequest("Note", Key("removedFromAll") == false, {SortDescriptor("timestamp", false)}), view);
        ASSERT_FALSE(frc->performFetch());
        // Connected after the first fetch, so diffs holds just the announcements that follow it.
        // The handler also moves shown forward, ready for the next diff.
        QObject::connect(frc.get(), &FetchedResultsController::didChangeContent, frc.get(), [this](const Diff& d) {
            diffs.push_back(d);
            const QList<ObjectID> applied = applyDiff(shown, d, *frc);
            EXPECT_EQ(applied, frc->fetchedObjectIDs()) << "the diff leads from the old list to the new one";
            shown = frc->fetchedObjectIDs();
        });
        QObject::connect(frc.get(), &FetchedResultsController::didChangeObject, frc.get(),
                         [this](const ObjectID&, FetchedResultsController::ChangeType, int, int) { ++objectChanges; });
        shown = frc->fetchedObjectIDs();
    }

    // Runs a change in a background task and waits for the controller's announcement.
    Diff inBackground(const std::function<void(Context&)>& change) {
        // The number of diffs so far tells a new announcement from the earlier ones.
        const size_t before = diffs.size();
        // The task takes the change by reference, which is fine as long as this method waits for
        // its outcome before it returns.
        container->performBackgroundTask([&](Context& bg) {
            change(bg);
            EXPECT_FALSE(bg.save());
        });
        EXPECT_TRUE(qmtest::waitUntil([&] { return diffs.size() > before; }, std::chrono::seconds(10)));
        // If the wait ran out, an empty diff is returned, not the last one, so the caller does not
        // check the result of an earlier change by mistake.
        return diffs.size() > before ? diffs.back() : Diff{};
    }

    QList<ObjectID> ids; // n1..n5, oldest first
    std::unique_ptr<FetchedResultsController> frc;
    std::vector<Diff> diffs;
    // The list as a view would have it, brought up to date on each diff.
    QList<ObjectID> shown;
    int objectChanges = 0;
};

// A time s seconds from a fixed base. Negative values give earlier times: later(-400000000) is
// 1400000000000 ms, well before the base.
QDateTime later(qint64 s) { return QDateTime::fromMSecsSinceEpoch(1800000000000 + s * 1000); }

} // namespace

TEST_F(ControllerTest, InitialOrder) {
    ASSERT_EQ(frc->count(), 5);
    // The list is newest first and ids oldest first, so ids[i] is found at 4 - i.
    EXPECT_EQ(frc->objectIDAt(0), ids[4]);
    EXPECT_EQ(frc->objectAt<Note>(4)->title(), "n1");
    EXPECT_EQ(frc->indexOf(ids[2]), 2);
    // An index past the end gives null.
    EXPECT_EQ(frc->objectAt(5), nullptr);
}

TEST_F(ControllerTest, InsertDeleteMoveAndUpdate) {
    Diff d = inBackground([&](Context& bg) {
        Note* n = bg.insert<Note>();
        n->setTitle("new");
        n->setTimestamp(later(1));
    });
    EXPECT_EQ(d.inserted, QList<int>{0});
    EXPECT_EQ(frc->objectAt<Note>(0)->title(), "new");

    d = inBackground([&](Context& bg) { bg.deleteObject(bg.existingObject(ids[2])); });
    // The list was new, n5, n4, n3, n2, n1, so n3 stood at 3.
    EXPECT_EQ(d.deleted, QList<int>{3}); // new, n5, n4, n3 ...

    d = inBackground([&](Context& bg) { bg.existingObject<Note>(ids[0])->setTimestamp(later(2)); });
    ASSERT_EQ(d.moved.size(), 1);
    // After that delete n1 is at 4. Its time later(2) is past the later(1) of "new", so it goes to
    // the front. A moved row is not listed as updated too.
    EXPECT_EQ(d.moved.first(), qMakePair(4, 0));
    EXPECT_TRUE(d.updated.isEmpty());

    d = inBackground([&](Context& bg) { bg.existingObject<Note>(ids[1])->setText("changed"); });
    ASSERT_EQ(d.updated.size(), 1);
    // The list is now n1, new, n5, n4, n2, so n2 changes in place at 4, and n4, the next to go,
    // stands at 3.
    EXPECT_EQ(d.updated.first(), qMakePair(4, 4));
    EXPECT_EQ(frc->objectAt<Note>(4)->text(), "changed") << "the cell sees the merged value";

    d = inBackground([&](Context& bg) { bg.existingObject<Note>(ids[3])->setRemovedFromAll(true); });
    EXPECT_EQ(d.deleted, QList<int>{3}) << "no longer matching the predicate";
    EXPECT_EQ(frc->count(), 4);
    int total = 0;
    for (const auto& x : diffs) total += int(x.deleted.size() + x.inserted.size() + x.moved.size() + x.updated.size());
    // Each entry of a diff must have brought one didChangeObject.
    EXPECT_EQ(objectChanges, total);
}

// Mixes two moves, an update, a delete and three inserts in one save. The list ends as x2, x1, x0,
// n1, n3, n2, n5. The exact moves are left open; the handler in SetUp checks that the diff leads
// to this list.
TEST_F(ControllerTest, SeveralChangesInOneSave) {
    Diff d = inBackground([&](Context& bg) {
        bg.existingObject<Note>(ids[4])->setTimestamp(later(-400000000)); // newest becomes oldest
        bg.existingObject<Note>(ids[0])->setTimestamp(later(5));          // oldest becomes newest
        bg.existingObject<Note>(ids[2])->setText("touched");
        bg.deleteObject(bg.existingObject(ids[3]));
        for (int i = 0; i < 3; ++i) {
            Note* n = bg.insert<Note>();
            n->setTitle(QString("x%1").arg(i));
            n->setTimestamp(later(10 + i));
        }
    });
    EXPECT_EQ(frc->count(), 7);
    EXPECT_EQ(d.inserted.size(), 3);
    EXPECT_EQ(d.deleted.size(), 1);
    EXPECT_EQ(frc->objectAt<Note>(3)->title(), "n1");
    EXPECT_EQ(frc->objectAt<Note>(6)->title(), "n5");
}

TEST_F(ControllerTest, ViewContextSavesUpdateItToo) {
    Note* n = view->existingObject<Note>(ids[1]);
    n->setTitle("renamed");
    ASSERT_FALSE(view->save());
    // No wait here: a save of the view context itself has reached the controller by the time
    // save() returns.
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs.back().updated, (QList<QPair<int, int>>{{3, 3}}));
}

TEST_F(ControllerTest, LargeSavesAndLimitsRefetch) {
    Diff d = inBackground([&](Context& bg) {
        for (int i = 0; i < 600; ++i) {
            Note* n = bg.insert<Note>();
            n->setTitle("bulk");
            // Odd rows get times just after the base and even ones lie a million seconds before
            // it, so the inserts don't form one block in the list.
            n->setTimestamp(later(i % 2 ? i : -1000000 - i));
        }
        bg.existingObject<Note>(ids[0])->setTimestamp(later(100000));
    });
    // The note whose time was changed in the same save is a move and must not add to the 600.
    EXPECT_EQ(d.inserted.size(), 600);
    EXPECT_EQ(frc->count(), 605);
    EXPECT_EQ(frc->objectIDAt(0), ids[0]);

    FetchRequest top("Note", {}, {SortDescriptor("timestamp", false)});
    // With a limit, a new first row pushes the last one out. It is reported as deleted at 2
    // although its note is still in the store, so the list can't be worked out from the changed
    // objects alone.
    top.fetchLimit = 3;
    FetchedResultsController limited(top, view);
    ASSERT_FALSE(limited.performFetch());
    std::vector<Diff> seen;
    QObject::connect(&limited, &FetchedResultsController::didChangeContent, &limited, [&](const Diff& x) { seen.push_back(x); });
    container->performBackgroundTask([&](Context& bg) {
        Note* n = bg.insert<Note>();
        n->setTimestamp(later(200000));
        EXPECT_FALSE(bg.save());
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return !seen.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(limited.count(), 3);
    EXPECT_EQ(seen.back().inserted, QList<int>{0});
    EXPECT_EQ(seen.back().deleted, QList<int>{2});
}

// Reading in two parts: the first results at once, the rest from the reader queue as one
// insertion; saves that come in between are never lost.
class TwoPartTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Every seventh note, from 0 to 294, is marked as removed. That makes 43, and leaves 257
        // for the request below.
        for (int i = 0; i < 300; ++i) addNote(view, QString("n%1").arg(i), "text")->setRemovedFromAll(i % 7 == 0);
        ASSERT_FALSE(view->save());
    }
    FetchRequest request() const { return FetchRequest("Note", Key("removedFromAll") == false, {SortDescriptor("timestamp", false)}); }
    // The list as a controller without an initial limit reads it in one go. The tests compare the
    // result of reading in two parts against it.
    QList<ObjectID> allAtOnce() {
        FetchedResultsController whole(request(), view);
        EXPECT_FALSE(whole.performFetch());
        return whole.fetchedObjectIDs();
    }
};

TEST_F(TwoPartTest, FirstResultsAtOnceTheRestAsOneInsertion) {
    FetchedResultsController frc(request(), view);
    frc.setInitialFetchLimit(40);
    std::vector<Diff> diffs;
    bool completed = false;
    QObject::connect(&frc, &FetchedResultsController::didChangeContent, &frc, [&](const Diff& d) { diffs.push_back(d); });
    QObject::connect(&frc, &FetchedResultsController::fetchCompleted, &frc, [&] { completed = true; });
    ASSERT_FALSE(frc.performFetch());
    const QList<ObjectID> whole = allAtOnce();
    ASSERT_EQ(whole.size(), 257);
    // The rest has not been taken in yet, because the test has not waited since performFetch().
    EXPECT_FALSE(frc.isComplete());
    EXPECT_EQ(frc.fetchedObjectIDs(), whole.mid(0, 40));
    ASSERT_TRUE(qmtest::waitUntil([&] { return completed; }, std::chrono::seconds(10)));
    EXPECT_TRUE(frc.isComplete());
    EXPECT_EQ(frc.fetchedObjectIDs(), whole);
    ASSERT_EQ(diffs.size(), 1u);
    QList<int> rest;
    for (int j = 40; j < 257; ++j) rest << j;
    // One diff holds the whole rest, indexes 40 to 256, and not a row at a time.
    EXPECT_EQ(diffs[0].inserted, rest);
    EXPECT_TRUE(diffs[0].deleted.isEmpty() && diffs[0].moved.isEmpty());

    // Fewer results than the first part: complete at once, nothing more arrives.
    FetchedResultsController small(FetchRequest("Note", Key("title") == "n3"), view);
    small.setInitialFetchLimit(40);
    ASSERT_FALSE(small.performFetch());
    EXPECT_TRUE(small.isComplete());
    EXPECT_EQ(small.count(), 1);
}

TEST_F(TwoPartTest, SavesWhileTheRestIsReadEndInTheRightList) {
    FetchedResultsController frc(request(), view);
    frc.setInitialFetchLimit(40);
    QList<ObjectID> shown;
    QObject::connect(&frc, &FetchedResultsController::didChangeContent, &frc, [&](const Diff& d) {
        EXPECT_EQ(applyDiff(shown, d, frc), frc.fetchedObjectIDs()) << "each diff leads from the old list to the new one";
        shown = frc.fetchedObjectIDs();
    });
    ASSERT_FALSE(frc.performFetch());
    shown = frc.fetchedObjectIDs();
    // A capture lands at the top, another item leaves the history, before the rest is in.
    Note* newest = addNote(view, "newest", "text");
    newest->setTimestamp(QDateTime::fromMSecsSinceEpoch(1900000000000));
    view->existingObject<Note>(shown[5])->setRemovedFromAll(true);
    ASSERT_FALSE(view->save());
    EXPECT_EQ(frc.objectIDAt(0), newest->objectID()) << "the first part follows at once";
    container->performBackgroundTask([&](Context& bg) {
        addNote(&bg, "from the background", "text")->setTimestamp(QDateTime::fromMSecsSinceEpoch(1900000001000));
        EXPECT_FALSE(bg.save());
    });
    // 257 less the removed one, plus the newest and the one from the background, is 258. Both
    // conditions are needed, since the rest and the background save may arrive in either order.
    ASSERT_TRUE(qmtest::waitUntil([&] { return frc.isComplete() && frc.count() == 258; }, std::chrono::seconds(10)));
    EXPECT_EQ(frc.fetchedObjectIDs(), allAtOnce());
    EXPECT_EQ(shown, frc.fetchedObjectIDs());
}

TEST_F(TwoPartTest, AHeldRestWaitsForItsStartAndSeesTheSavesMadeMeanwhile) {
    FetchedResultsController frc(request(), view);
    frc.setInitialFetchLimit(40);
    frc.setRestHeld(true);
    QList<ObjectID> shown;
    QObject::connect(&frc, &FetchedResultsController::didChangeContent, &frc, [&](const Diff& d) {
        EXPECT_EQ(applyDiff(shown, d, frc), frc.fetchedObjectIDs());
        shown = frc.fetchedObjectIDs();
    });
    ASSERT_FALSE(frc.performFetch());
    shown = frc.fetchedObjectIDs();
    EXPECT_TRUE(frc.isRestWaiting());
    // The condition is never met, so this simply lets 100 ms pass, time enough for a rest that was
    // wrongly started to show up.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(frc.isComplete()) << "nothing is read before the start";
    EXPECT_EQ(frc.count(), 40);

    // Saves before the start reach the first part, and the rest read later holds them too.
    Note* newest = addNote(view, "newest", "text");
    newest->setTimestamp(QDateTime::fromMSecsSinceEpoch(1900000000000));
    view->existingObject<Note>(frc.objectIDAt(5))->setRemovedFromAll(true);
    // Older than the others, so it belongs far behind the first 40 and can reach the list only
    // with the rest, which is read after this save.
    Note* old = addNote(view, "oldest", "text");
    old->setTimestamp(QDateTime::fromMSecsSinceEpoch(0));
    ASSERT_FALSE(view->save());
    EXPECT_EQ(frc.objectIDAt(0), newest->objectID());
    frc.startRest();
    EXPECT_FALSE(frc.isRestWaiting());
    ASSERT_TRUE(qmtest::waitUntil([&] { return frc.isComplete(); }, std::chrono::seconds(10)));
    EXPECT_EQ(frc.fetchedObjectIDs(), allAtOnce());
    EXPECT_EQ(frc.fetchedObjectIDs().last(), old->objectID());
    EXPECT_EQ(shown, frc.fetchedObjectIDs());

    // A new fetch drops a rest still waiting; a start with nothing waiting does nothing.
    frc.startRest();
    FetchRequest other = request();
    other.predicate = Key("removedFromAll") == true;
    frc.setFetchRequest(request());
    ASSERT_FALSE(frc.performFetch());
    EXPECT_TRUE(frc.isRestWaiting());
    frc.setFetchRequest(other);
    frc.setInitialFetchLimit(50);
    ASSERT_FALSE(frc.performFetch());
    // 43 notes were marked in SetUp and one more above: 44 is less than the limit of 50, so
    // nothing is left to wait for.
    EXPECT_FALSE(frc.isRestWaiting()) << "fewer than the first part: complete at once";
    EXPECT_TRUE(frc.isComplete());
    frc.startRest();
    EXPECT_TRUE(frc.isComplete());
    EXPECT_EQ(frc.count(), 44);
}

TEST_F(TwoPartTest, AControllerGoneOrRefetchedBeforeTheRestArrivesIsLeftAlone) {
    {
        // The controller is destroyed while its rest may still be on the way; the late result must
        // find nobody to deliver to and do no harm.
        auto frc = std::make_unique<FetchedResultsController>(request(), view);
        frc->setInitialFetchLimit(10);
        ASSERT_FALSE(frc->performFetch());
    }
    FetchedResultsController frc(request(), view);
    frc.setInitialFetchLimit(10);
    int completions = 0;
    QObject::connect(&frc, &FetchedResultsController::fetchCompleted, &frc, [&] { ++completions; });
    ASSERT_FALSE(frc.performFetch());
    FetchRequest other = request();
    other.predicate = Key("removedFromAll") == true;
    frc.setFetchRequest(other);
    // Starts the second fetch while the rest of the first is outstanding. With 43 results and a
    // limit of 10 it has a rest of its own.
    ASSERT_FALSE(frc.performFetch());
    ASSERT_TRUE(qmtest::waitUntil([&] { return frc.isComplete(); }, std::chrono::seconds(10)));
    // Waits on after completion, to give the outdated rest time to arrive and spoil the count if
    // it were taken.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(frc.count(), 43) << "the rest of the first request never lands in the second";
    EXPECT_EQ(completions, 1);
}

// Sort keys of every kind a column holds (nulls, integers and reals, texts with equal
// prefixes and non-ASCII letters, ties): after each incremental change the list is the one
// SQLite orders, and each diff leads to it.
TEST_F(StoreTest, KeysOfEveryKindStayInTheStoresOrderAcrossChanges) {
    struct Row {
        QVariant score;
        QVariant title;
    };
    const std::vector<Row> rows = {
        {QVariant(), "b"},   {1.5, QVariant()}, {-3.0, "a"}, {2.0, "ab"},  {2.0, "a"},   {QVariant(), QVariant()},
        {1.5, "é"},          {1.5, "e"},        {2.0, ""},   {-3.0, "a"},  {1e300, "z"}, {0.0, "a\u00e9"},
    };
    std::vector<Note*> notes;
    for (const Row& r : rows) {
        Note* n = view->insert<Note>();
        n->setValue("score", r.score);
        n->setValue("title", r.title);
        notes.push_back(n);
    }
    ASSERT_FALSE(view->save());
    const FetchRequest request("Note", {}, {SortDescriptor("score", true), SortDescriptor("title", false)});
    // Reads the list anew through another controller, so the incremental list is held against the
    // store's order and not against one written by hand.
    auto fresh = [&] {
        FetchedResultsController whole(request, view);
        EXPECT_FALSE(whole.performFetch());
        return whole.fetchedObjectIDs();
    };
    FetchedResultsController frc(request, view);
    ASSERT_FALSE(frc.performFetch());
    ASSERT_EQ(frc.fetchedObjectIDs(), fresh());
    QList<ObjectID> shown = frc.fetchedObjectIDs();
    int diffs = 0;
    QObject::connect(&frc, &FetchedResultsController::didChangeContent, &frc, [&](const Diff& d) {
        ++diffs;
        EXPECT_EQ(applyDiff(shown, d, frc), frc.fetchedObjectIDs());
        shown = frc.fetchedObjectIDs();
    });

    struct Change {
        int row;
        QVariant score;
        QVariant title;
    };
    const std::vector<Change> changes = {
        {0, 2.0, "aa"},            // a null score becomes a number between equal ones
        {3, QVariant(), "b"},      // a number becomes null, ties with another null score
        {6, 1.5, QVariant()},      // a text key becomes null
        {10, -1e300, "é"},         // from the end to the front
        {4, 2.0, "a"},             // the same keys: an update in place
        {9, 0.0, "a\u00e9\u00e9"}, // a longer text with the same prefix
    };
    int expectedDiffs = 0;
    for (const Change& c : changes) {
        // The first change, for example, puts row 0 at score 2.0 with "aa", which in descending
        // order belongs between "ab" and "a".
        Note* n = notes[size_t(c.row)];
        n->setValue("score", c.score);
        n->setValue("title", c.title);
        // The text is no sort key. It makes sure that the save changes something even where both
        // keys stay the same, so each round brings one diff.
        n->setText(QString("changed %1").arg(c.row));
        ASSERT_FALSE(view->save());
        ++expectedDiffs;
        EXPECT_EQ(frc.fetchedObjectIDs(), fresh()) << "after changing row " << c.row;
    }
    EXPECT_EQ(diffs, expectedDiffs);
    // A new row among the texts.
    Note* n = view->insert<Note>();
    n->setValue("score", 1.5);
    n->setValue("title", "f");
    ASSERT_FALSE(view->save());
    EXPECT_EQ(frc.fetchedObjectIDs(), fresh());
    // Of the rows with score 1.5 the new "f" comes first, before "e" and the two with no title, as
    // nulls come last in descending order.
    EXPECT_EQ(frc.indexOf(n->objectID()), fresh().indexOf(n->objectID()));
}

// Rows of equal keys are ordered by their row numbers, which the list looks up in the store
// when it meets such a tie. A kept row that is no longer there (removed behind the context's
// back, its change not announced) makes the controller read the list instead.
TEST_F(StoreTest, ATieWithARowGoneFromTheStoreReadsTheListAgain) {
    std::vector<Note*> notes;
    for (int i = 0; i < 3; ++i) {
        Note* n = view->insert<Note>();
        // Equal scores throughout, so the order depends on the row numbers alone.
        n->setValue("score", 1.0);
        n->setTitle(QString("tie %1").arg(i));
        notes.push_back(n);
    }
    ASSERT_FALSE(view->save());
    const FetchRequest request("Note", {}, {SortDescriptor("score", true)});
    FetchedResultsController frc(request, view);
    ASSERT_FALSE(frc.performFetch());
    ASSERT_EQ(frc.fetchedObjectIDs(), (QList<ObjectID>{notes[0]->objectID(), notes[1]->objectID(), notes[2]->objectID()}));
    {
        // Deletes through a connection of its own, so neither the context nor the controller hears
        // of it and the controller goes on listing the row.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // The store's own connections are still open, so the delete may have to wait for a lock.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "DELETE FROM Note WHERE Z_ID = ?", -1, &st, nullptr), SQLITE_OK);
        const QByteArray uuid = notes[1]->objectID().uuid().toRfc4122();
        sqlite3_bind_blob(st, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
        // Makes sure that a row was really deleted; if the ID matched nothing, the rest of the
        // test would prove little.
        EXPECT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);
    }
    // This change makes the controller place the last note among its equals again, where it meets
    // the row that is gone. The list read anew no longer holds it.
    notes[2]->setText("changed");
    ASSERT_FALSE(view->save());
    EXPECT_EQ(frc.fetchedObjectIDs(), (QList<ObjectID>{notes[0]->objectID(), notes[2]->objectID()}));
}
