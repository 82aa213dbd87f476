// Contexts: save and reload, delete rules with their tombstones, merging into the view
// context, history, batch deletes.
#include "StoreFixture.h"

#include <QDataStream>
#include <QSet>

#include <sqlite3.h>

using namespace fixture;
using store::Key;

namespace {

// Gathers titles into a set, so a comparison ignores the order of the notes. Two notes with one
// title would count once, so a test that cares about the number has to check the size separately.
QSet<QString> titles(const QList<Note*>& l) {
    QSet<QString> s;
    for (Note* n : l) s.insert(n->title());
    return s;
}

// Indexes the deletes of a history by the recordID in their tombstones. Deletes without a recordID
// share the empty key and the last one replaces those before it, so objects saved without one,
// such as the bodies below, have to be counted from the changes themselves.
QHash<QString, HistoryChange> deletesByRecordID(const QList<HistoryTransaction>& txs) {
    QHash<QString, HistoryChange> out;
    for (const auto& t : txs)
        for (const auto& c : t.changes)
            if (c.kind == ChangeKind::Delete) out.insert(c.tombstone.value("recordID").toString(), c);
    return out;
}

} // namespace

// Writes one value of each of several types, reopens the store and reads them back through the
// ID's text form. Nothing from before the reopen is used afterwards except plain copies: the ID
// and the timestamp.
TEST_F(StoreTest, SavedObjectsComeBackAfterReopenWithTheirTypes) {
    Folder* f = view->insert<Folder>();
    f->setName("Work");
    Note* n = addNote(view, "t", QString::fromUtf8("héllo"));
    n->setFolder(f);
    n->setValue("copyCount", 42);
    n->setValue("score", 2.5);
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the array would end there and be empty.
    n->setValue("recordData", QByteArray("\x00\x01\xff", 3));
    const ObjectID id = n->objectID();
    const QDateTime ts = n->timestamp();
    EXPECT_TRUE(view->hasChanges());
    // save() hands back an error if there is one, so ASSERT_FALSE on it means that the save
    // succeeded. The other tests read the same way.
    ASSERT_FALSE(view->save());
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(n->objectID(), id) << "IDs are permanent from insert";

    reopen();
    auto again = ObjectID::fromString(*model, id.toString());
    ASSERT_TRUE(again);
    Note* m = view->existingObject<Note>(*again);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text(), QString::fromUtf8("héllo"));
    // Exact equality: a timestamp stored with less precision than it had in memory would fail
    // here.
    EXPECT_EQ(m->timestamp(), ts);
    EXPECT_EQ(m->value("copyCount").toLongLong(), 42);
    EXPECT_EQ(m->value("score").toDouble(), 2.5);
    EXPECT_EQ(m->value("recordData").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(m->removedFromAll()) << "default value";
    ASSERT_NE(m->folder(), nullptr);
    EXPECT_EQ(m->folder()->name(), "Work");
    EXPECT_EQ(titles(m->folder()->notes()), QSet<QString>{"t"});
    // Read by name, a to-one relation gives the ID of its target, while folder() gives the object
    // itself. Both have to lead to the same folder.
    EXPECT_EQ(m->value("folder").value<ObjectID>(), m->folder()->objectID());
    // The insert and its values went out in a single save, so the row is at its first version.
    EXPECT_EQ(m->rowVersion(), 1);
}

TEST_F(StoreTest, ObjectIDTextFormParsesStrictly) {
    Note* n = view->insert<Note>();
    const QString text = n->objectID().toString();
    EXPECT_TRUE(text.startsWith("Note/"));
    EXPECT_EQ(ObjectID::fromString(*model, text), n->objectID());
    // The bad forms in turn: a good UUID behind an entity the model lacks (mid(5) skips "Note/"),
    // a good ID with something after it, an ID cut off inside its UUID, a UUID part that is no
    // UUID, and an empty string.
    for (const QString& bad : {QString("Nope/") + text.mid(5), text + "/x", text.left(20), QString("Note/not-a-uuid-at-all-but-36-chars!!"), QString()})
        EXPECT_FALSE(ObjectID::fromString(*model, bad)) << bad.toStdString();
}

// The folder is saved without a name, which the model requires. The failed save must leave the
// context as it was, so that the caller can mend the object and try again, or roll back.
TEST_F(StoreTest, RequiredValueMissingFailsTheSaveAndKeepsChanges) {
    view->insert<Folder>();
    auto err = view->save();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, ErrorCode::InvalidValue);
    EXPECT_TRUE(view->hasChanges());
    // A count includes unsaved inserts. valueOr(-1) keeps a failed count apart from a true result
    // of 0, which matters most where 0 is the expected number.
    EXPECT_EQ(view->count(FetchRequest("Folder")).valueOr(-1), 1) << "still pending in the context";
    view->rollback();
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(view->count(FetchRequest("Folder")).valueOr(-1), 0);
}

// setValue reports a refusal by its result and does not throw. The same property "kind" refuses a
// text and takes a number, so the refusal comes from the type; "nope" is refused because there is
// no such property.
TEST_F(StoreTest, WrongValueTypesAreRefused) {
    Note* n = view->insert<Note>();
    EXPECT_FALSE(n->setValue("kind", "three"));
    EXPECT_FALSE(n->setValue("timestamp", 5));
    EXPECT_FALSE(n->setValue("nope", 1));
    EXPECT_TRUE(n->setValue("kind", 3));
    EXPECT_EQ(n->value("kind").toInt(), 3);
}

// Builds a folder with two notes, a note with a body and a box with three parts, saves them, then
// deletes folder, note and box in a single save. The result is checked three times over: in the
// context, after a reopen and in the history.
TEST_F(StoreTest, DeleteRulesNullifyAndCascadeWithTombstones) {
    Folder* f = view->insert<Folder>();
    f->setName("F");
    f->setValue("recordID", "rec-folder");
    Note* a = addNote(view, "a");
    Note* b = addNote(view, "b");
    a->setFolder(f);
    b->setFolder(f);
    a->setValue("recordID", "rec-a");
    a->setValue("recordData", QByteArray("system fields of a"));
    Body* body = view->insert<Body>();
    // The body gets recordData but no recordID, so its tombstone can't be found by
    // deletesByRecordID and is looked for by entity name further down.
    body->setValue("recordData", QByteArray("body fields"));
    a->setBody(body);
    EXPECT_EQ(body->note(), a) << "one-to-one inverse kept";
    ManagedObject* box = view->insertNewObject("Box");
    for (int i = 0; i < 3; ++i) {
        ManagedObject* p = view->insertNewObject("Part");
        p->setValue("recordID", QString("rec-part-%1").arg(i));
        box->addToMany("parts", p);
    }
    ASSERT_FALSE(view->save());
    // Taken after the setup is saved, so the history read from this token holds the deletes and
    // none of the inserts.
    const auto start = view->currentHistoryToken();
    ASSERT_TRUE(start.ok());

    // Nullify: deleting the folder leaves its notes without a folder.
    view->deleteObject(f);
    // The delete rule takes effect at deleteObject, not at the save: the note already counts as
    // changed and has lost its folder.
    EXPECT_TRUE(a->isUpdated());
    EXPECT_EQ(a->folder(), nullptr);
    // Cascade to-one: deleting a note deletes its body.
    view->deleteObject(a);
    EXPECT_TRUE(body->isDeleted());
    // Cascade to-many: deleting the box deletes its parts.
    view->deleteObject(box);
    ASSERT_FALSE(view->save());

    EXPECT_EQ(view->count(FetchRequest("Folder")).valueOr(-1), 0);
    EXPECT_EQ(view->count(FetchRequest("Body")).valueOr(-1), 0);
    EXPECT_EQ(view->count(FetchRequest("Part")).valueOr(-1), 0);
    EXPECT_EQ(view->count(FetchRequest("Box")).valueOr(-1), 0);
    reopen();
    // Note a went with its own delete, while b lost only its folder, so b is the one note left.
    auto left = view->fetch<Note>(FetchRequest("Note"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->title(), "b");
    EXPECT_EQ(left.first()->folder(), nullptr);

    auto history = view->fetchHistory(start.value());
    ASSERT_TRUE(history.ok());
    // One save makes one transaction, however many objects the delete rules drew in.
    ASSERT_EQ(history.value().size(), 1);
    const auto deletes = deletesByRecordID(history.value());
    EXPECT_TRUE(deletes.contains("rec-folder"));
    ASSERT_TRUE(deletes.contains("rec-a"));
    EXPECT_EQ(deletes["rec-a"].tombstone.value("recordData").toByteArray(), QByteArray("system fields of a"));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(deletes.contains(QString("rec-part-%1").arg(i))) << "cascaded deletes keep tombstones";
    int bodyDeletes = 0, boxDeletes = 0;
    for (const auto& c : history.value().first().changes) {
        if (c.objectID.entityName() == "Body" && c.kind == ChangeKind::Delete) {
            ++bodyDeletes;
            EXPECT_EQ(c.tombstone.value("recordData").toByteArray(), QByteArray("body fields"));
        }
        // Counts changes of the box of whatever kind, not just deletes. If the loss of its parts
        // were also recorded as an update of the box, the count would be 2 and the check below
        // would fail.
        if (c.objectID.entityName() == "Box") ++boxDeletes;
        // Note b survives with its folder nullified, so an update recorded for it may name that
        // property and no other. The loop does not demand that such an update is there; it checks
        // those it finds.
        if (c.objectID.entityName() == "Note" && c.kind == ChangeKind::Update) {
            EXPECT_EQ(c.updatedProperties, QStringList{"folder"});
        }
    }
    EXPECT_EQ(bodyDeletes, 1);
    EXPECT_EQ(boxDeletes, 1);
}

// An insert and a delete before any save cancel out. The save that follows has nothing to write
// and makes no transaction, which shows in the history token staying the same.
TEST_F(StoreTest, DeletingAnUnsavedObjectLeavesNoTrace) {
    auto before = view->currentHistoryToken();
    Note* n = addNote(view, "gone");
    view->deleteObject(n);
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 0);
    ASSERT_FALSE(view->save());
    EXPECT_EQ(view->currentHistoryToken().value(), before.value());
}

// The view holds an unsaved title while a background task changes text and title of the same note,
// deletes a second note and inserts a third. The merge works property by property: the text comes
// in, the unsaved title stays.
TEST_F(StoreTest, BackgroundSavesMergeIntoTheViewContext) {
    Note* n = addNote(view, "shared", "old text");
    Note* doomed = addNote(view, "doomed");
    ASSERT_FALSE(view->save());
    n->setTitle("edited in view"); // unsaved: wins over the background's title
    // The background task is given IDs, not the view's objects, and looks up its own instances in
    // its own context.
    const ObjectID id = n->objectID(), doomedID = doomed->objectID();

    std::vector<ChangeSet> merged;
    // Connected after the first save, so the first entry in merged belongs to the background save.
    QObject::connect(view, &Context::changesCommitted, view, [&](const ChangeSet& c) { merged.push_back(c); });
    std::vector<HistoryToken> remote;
    auto sub = container->remoteChangePublisher().sink([&](const RemoteChange& r) { remote.push_back(r.token); });

    container->performBackgroundTask([&](Context& bg) {
        Note* m = bg.existingObject<Note>(id);
        // ASSERT leaves just this lambda, not the test. The task would then end without a save,
        // and the wait below would run out and fail the test.
        ASSERT_NE(m, nullptr);
        m->setText("new text");
        m->setTitle("edited in background");
        bg.deleteObject(bg.existingObject(doomedID));
        Note* fresh = bg.insert<Note>();
        fresh->setTitle("from background");
        EXPECT_FALSE(bg.save());
    });
    // The lambdas write to locals of this test by reference, so it has to wait for the
    // announcement before it goes on.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !merged.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(n->text(), "new text") << "refreshed from the store";
    EXPECT_EQ(n->title(), "edited in view") << "unsaved change kept";
    EXPECT_TRUE(n->isUpdated());
    EXPECT_TRUE(doomed->isDeleted());
    // The deleted note is dropped from the context's objects, so a lookup by its ID finds nothing,
    // though the pointer held here can still be asked whether it is deleted.
    EXPECT_EQ(view->registeredObject(doomedID), nullptr);
    EXPECT_EQ(merged.front().inserted.size(), 1);
    EXPECT_EQ(merged.front().deleted, QList<ObjectID>{doomedID});
    // The change set tells what the background wrote, so it names the title too, although the view
    // kept its own. The lists compare in order.
    EXPECT_EQ(merged.front().updated.value(id), QStringList({"text", "title"}));
    ASSERT_EQ(remote.size(), 1u);
    // Both announcements describe the same save, so they must carry the same token; a listener
    // could otherwise read the history from the wrong place.
    EXPECT_EQ(remote.front(), merged.front().token);

    // Saving the view now writes its title over the background's, property by property.
    ASSERT_FALSE(view->save());
    reopen();
    Note* m = view->existingObject<Note>(id);
    EXPECT_EQ(m->title(), "edited in view");
    EXPECT_EQ(m->text(), "new text");
}

// Eight tasks each look for the note "unique" and add it if it is missing. The first finds none
// and inserts it; the other seven must see that save and find one. This holds only if a task
// starts after the one before it has saved.
TEST_F(StoreTest, BackgroundTasksRunOneAfterAnotherOnTheWriterQueue) {
    std::atomic<int> running{0}, maxRunning{0}, done{0};
    for (int i = 0; i < 8; ++i) {
        container->performBackgroundTask([&, i](Context& ctx) {
            const int r = ++running;
            // Keeps the highest number of tasks seen inside the body at one time. Two overlapping
            // tasks would leave 2 here.
            maxRunning = std::max(maxRunning.load(), r);
            EXPECT_TRUE(ctx.isOnQueue());
            // The check-then-insert of a capture never races with another task.
            if (ctx.count(FetchRequest("Note", Key("title") == "unique")).valueOr(0) == 0) addNote(&ctx, "unique");
            addNote(&ctx, QString("n%1").arg(i));
            EXPECT_FALSE(ctx.save());
            --running;
            ++done;
        });
    }
    // Must come before the counters are read, and before the test returns, since the tasks hold
    // its locals by reference.
    container->waitForBackgroundWork();
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(view->count(FetchRequest("Note", Key("title") == "unique")).valueOr(-1), 1);
    // performAndWait is re-entrant on its own queue.
    bool inner = false;
    container->backgroundContext()->performAndWait([&] {
        // If the inner call were queued behind the outer one and waited for, neither could finish
        // and the test would hang here.
        container->backgroundContext()->performAndWait([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
}

TEST_F(StoreTest, HistoryAfterATokenAndItsDeletion) {
    // With no token the history is read from its beginning; in a new store that gives an empty
    // list, not an error.
    auto all = view->fetchHistory(std::nullopt);
    ASSERT_TRUE(all.ok());
    EXPECT_TRUE(all.value().isEmpty());
    view->setTransactionAuthor("app");
    QList<HistoryToken> tokens;
    for (int i = 0; i < 3; ++i) {
        addNote(view, QString("n%1").arg(i));
        ASSERT_FALSE(view->save());
        tokens << view->currentHistoryToken().value();
    }
    EXPECT_LT(tokens[0].transactionNumber(), tokens[1].transactionNumber());
    // A token stands for what has already been seen, so its own transaction is left out: of three
    // saves, the two after tokens[0] come back, oldest first.
    auto after = view->fetchHistory(tokens[0]);
    ASSERT_TRUE(after.ok());
    ASSERT_EQ(after.value().size(), 2);
    EXPECT_EQ(after.value()[0].token, tokens[1]);
    EXPECT_EQ(after.value()[1].token, tokens[2]);
    EXPECT_EQ(after.value()[0].author, "app");
    EXPECT_EQ(after.value()[0].contextName, "viewContext");
    ASSERT_EQ(after.value()[0].changes.size(), 1);
    EXPECT_EQ(after.value()[0].changes[0].kind, ChangeKind::Insert);
    EXPECT_TRUE(after.value()[0].timestamp.isValid());

    // Deletes what lies before the token and keeps the token's own transaction. With tokens[1]
    // that removes one transaction, and the remaining two begin with tokens[1] itself.
    auto removed = view->deleteHistory(tokens[1]);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), 1);
    auto rest = view->fetchHistory(std::nullopt);
    ASSERT_EQ(rest.value().size(), 2);
    EXPECT_EQ(rest.value()[0].token, tokens[1]);

    // Tokens keep growing after deletions and reopening.
    reopen();
    addNote(view, "later");
    ASSERT_FALSE(view->save());
    // Transaction numbers must not be used again. If they were, a reader holding an old token
    // would stand past new transactions and miss them.
    EXPECT_GT(view->currentHistoryToken().value().transactionNumber(), tokens[2].transactionNumber());
}

TEST_F(StoreTest, HistoryTokensSerialiseAndParseStrictly) {
    addNote(view, "x");
    ASSERT_FALSE(view->save());
    const HistoryToken t = view->currentHistoryToken().value();
    const QByteArray bytes = t.toBytes();
    EXPECT_EQ(HistoryToken::fromBytes(bytes), t);
    // One byte too few and one byte too many are both refused, so the length has to fit exactly,
    // not merely suffice.
    EXPECT_FALSE(HistoryToken::fromBytes(bytes.left(bytes.size() - 1)));
    EXPECT_FALSE(HistoryToken::fromBytes(bytes + "x"));
    QByteArray wrongMagic = bytes;
    // The damaged copies differ from good bytes in one place each, so every refusal can be put
    // down to that one byte.
    wrongMagic[0] = 'X';
    EXPECT_FALSE(HistoryToken::fromBytes(wrongMagic));
    QByteArray wrongVersion = bytes;
    wrongVersion[4] = 2;
    EXPECT_FALSE(HistoryToken::fromBytes(wrongVersion));
    EXPECT_FALSE(HistoryToken::fromBytes({}));
    // A token of another store is refused by the history requests.
    const HistoryToken foreign(QUuid::createUuid(), 1);
    auto r = view->fetchHistory(foreign);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error()->code, ErrorCode::InvalidToken);
}

// Five notes, each with a body, lie in one folder. A batch delete of two of them has to work on
// the store and on the context at once, without saving the folder's pending rename.
TEST_F(StoreTest, BatchDeleteAppliesRulesAndKeepsOtherPendingChanges) {
    Folder* f = view->insert<Folder>();
    f->setName("keep");
    for (int i = 0; i < 5; ++i) {
        Note* n = addNote(view, QString("n%1").arg(i));
        n->setValue("recordID", QString("r%1").arg(i));
        n->setFolder(f);
        Body* b = view->insert<Body>();
        n->setBody(b);
    }
    ASSERT_FALSE(view->save());
    const auto start = view->currentHistoryToken().value();
    f->setName("renamed (unsaved)");
    auto r = view->batchDelete(FetchRequest("Note", Key("title").in({"n1", "n3"})));
    ASSERT_TRUE(r.ok());
    // The result counts the notes that matched. The two bodies that went with them are not part of
    // it.
    EXPECT_EQ(r.value(), 2);
    EXPECT_TRUE(view->hasChanges()) << "the rename stays pending";
    // The folder's notes in memory follow the batch delete without a reload: five less two.
    EXPECT_EQ(f->notes().size(), 3);
    EXPECT_EQ(view->count(FetchRequest("Body")).valueOr(-1), 3) << "bodies cascaded";
    auto h = view->fetchHistory(start);
    // The batch delete writes a transaction of its own, although view->save() was not called since
    // the token was taken.
    ASSERT_EQ(h.value().size(), 1);
    int noteDeletes = 0, bodyDeletes = 0;
    for (const auto& c : h.value().first().changes) {
        if (c.kind != ChangeKind::Delete) continue;
        if (c.objectID.entityName() == "Note") {
            ++noteDeletes;
            EXPECT_TRUE(c.tombstone.contains("recordID"));
        }
        if (c.objectID.entityName() == "Body") ++bodyDeletes;
    }
    EXPECT_EQ(noteDeletes, 2);
    EXPECT_EQ(bodyDeletes, 2);

    // Deleting by entity name keeps to the same rules: the three notes left are counted, and their
    // bodies go with them.
    auto all = view->deleteAllObjects("Note");
    EXPECT_EQ(all.valueOr(-1), 3);
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 0);
    EXPECT_EQ(view->count(FetchRequest("Body")).valueOr(-1), 0);
}

// Follows a 300 KiB value through three cases: read after a plain fetch, cleared without having
// been read, and an object turned into a fault with and without unsaved changes.
TEST_F(StoreTest, LargeDataLoadsWhenReadAndFaultsLetGoOfValues) {
    const QByteArray blob(300 * 1024, 'z');
    Note* n = addNote(view, "with data", "body text");
    n->setValue("recordData", blob);
    ASSERT_FALSE(view->save());
    const ObjectID id = n->objectID();
    reopen();

    auto fetched = view->fetch(FetchRequest("Note"));
    ASSERT_TRUE(fetched.ok());
    ASSERT_EQ(fetched.value().size(), 1);
    // The untyped fetch gives ManagedObject pointers. The cast holds because the request names the
    // entity Note.
    Note* again = static_cast<Note*>(fetched.value().first());
    EXPECT_EQ(again->title(), "with data");
    EXPECT_EQ(again->value("recordData").toByteArray(), blob) << "read on first access";
    // Set to nil while it was never read: the change must not be taken for "no change".
    reopen();
    Note* cleared = view->existingObject<Note>(id);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(cleared->setValue("recordData", QVariant()));
    EXPECT_TRUE(cleared->hasChanges());
    ASSERT_FALSE(view->save());
    reopen();
    // A cleared value comes back as an invalid QVariant, which is how nil is told from empty data.
    EXPECT_FALSE(view->existingObject<Note>(id)->value("recordData").isValid());

    Note* faulted = view->existingObject<Note>(id);
    // The object has no unsaved changes, so it can let go of its values; the next read of a
    // property loads them again.
    view->turnIntoFault(faulted);
    EXPECT_TRUE(faulted->isFault());
    EXPECT_EQ(faulted->title(), "with data") << "values load again";
    faulted->setTitle("edited");
    // Now there is an unsaved title, which letting go would lose, so the call leaves the object as
    // it is.
    view->turnIntoFault(faulted);
    EXPECT_FALSE(faulted->isFault()) << "unsaved changes are kept";
    EXPECT_EQ(faulted->title(), "edited");
}

// A large value leaves its pages in the connection's cache after the save; a release gives that
// memory back, and the value still reads whole afterwards.
TEST_F(StoreTest, ALargeValuesCachedPagesAreGivenBackOnRelease) {
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    // Fills the data with bytes that step by 221 or 222 modulo 256: 0, 221, 187 and so on.
    // Neighbours differ, so a value that came back zeroed or shifted by a few bytes would not
    // compare equal.
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    Note* n = addNote(view, "large", "text");
    n->setValue("recordData", big);
    ASSERT_FALSE(view->save());
    // The memory figure is the whole process's: let the writer's indexing of the new row finish
    // first, so only this connection's release is measured.
    container->waitForSearchIndex();
    const sqlite3_int64 before = sqlite3_memory_used();
    view->releaseCachedMemory();
    // The value is 8 MiB and the release must free at least 4 MiB, which leaves room for cached
    // pages that are not given back and for other use of SQLite in the process.
    EXPECT_LT(sqlite3_memory_used(), before - 4 * 1024 * 1024) << "before the release " << before << " bytes";
    // Without this the object could answer from the value it still holds, and the read would say
    // nothing about the store.
    view->turnIntoFault(n);
    EXPECT_EQ(n->value("recordData").toByteArray(), big);
}

namespace {
// A connection of the test's own to the store's file, as an earlier version of the program or a
// damaged disk would leave it.
std::unique_ptr<Database> openFile(const QString& path) {
    int rc = 0;
    QString message;
    auto db = Database::open(path, false, &rc, &message);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // Callers therefore check the pointer themselves before they use it.
    EXPECT_TRUE(db) << message.toStdString();
    return db;
}

QByteArray tombstoneBytes(const QVariantMap& m) {
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    // The stream version is fixed because QDataStream's encoding depends on it; with the default,
    // the bytes would change with the Qt the tests are built against.
    s.setVersion(QDataStream::Qt_6_4);
    s << m;
    return b;
}
} // namespace

TEST_F(StoreTest, HistoryKeptOneRowPerChangeByEarlierStoresIsReadWithTheNewer) {
    // Closes the store first, so that the table can be altered and the reopened store meets the
    // earlier layout from the start.
    container.reset();
    const QUuid note = QUuid::createUuid(), folder = QUuid::createUuid();
    {
        // The earlier layout: no changes column, a Z_CHANGE row for each change.
        auto db = openFile(path);
        ASSERT_TRUE(db);
        ASSERT_FALSE(db->exec("ALTER TABLE Z_TRANSACTION DROP COLUMN changes"));
        ASSERT_FALSE(db->exec("INSERT INTO Z_TRANSACTION(Z_PK, timestamp, author, contextName) VALUES "
                              "(1, 1700000000.5, 'sync', 'backgroundContext'), (2, 1700000001, NULL, 'viewContext')"));
        const QString insert = "INSERT INTO Z_CHANGE(tx, entity, objectUUID, kind, properties, tombstone) VALUES (?,?,?,?,?,?)";
        // The kinds are written as plain numbers. The checks below read them back as 0 for an
        // insert, 1 for an update and 2 for a delete.
        ASSERT_FALSE(db->run(insert, {1, "Note", note.toRfc4122(), 0, QVariant(), QVariant()}));
        ASSERT_FALSE(db->run(insert, {1, "Folder", folder.toRfc4122(), 1, "name,sortWeight", QVariant()}));
        ASSERT_FALSE(db->run(insert, {2, "Note", note.toRfc4122(), 2, QVariant(), tombstoneBytes({{"recordID", "r-1"}})}));
        // An entity name that the model doesn't know. Its change is to be skipped while the other
        // change of the same transaction is still read.
        ASSERT_FALSE(db->run(insert, {2, "Gone", QUuid::createUuid().toRfc4122(), 0, QVariant(), QVariant()}));
    }
    reopen();
    auto old = view->fetchHistory(std::nullopt);
    ASSERT_TRUE(old.ok());
    ASSERT_EQ(old.value().size(), 2);
    EXPECT_EQ(old.value()[0].author, "sync");
    EXPECT_EQ(old.value()[0].contextName, "backgroundContext");
    // The column holds seconds with a fraction: 1700000000.5 becomes 1700000000500 milliseconds.
    EXPECT_EQ(old.value()[0].timestamp.toMSecsSinceEpoch(), 1700000000500);
    ASSERT_EQ(old.value()[0].changes.size(), 2);
    EXPECT_EQ(old.value()[0].changes[0].objectID, ObjectID(model->entity("Note"), note));
    EXPECT_EQ(old.value()[0].changes[0].kind, ChangeKind::Insert);
    EXPECT_EQ(old.value()[0].changes[1].objectID, ObjectID(model->entity("Folder"), folder));
    EXPECT_EQ(old.value()[0].changes[1].updatedProperties, (QStringList{"name", "sortWeight"}));
    ASSERT_EQ(old.value()[1].changes.size(), 1) << "an entity the model no longer has is left out";
    EXPECT_EQ(old.value()[1].changes[0].kind, ChangeKind::Delete);
    EXPECT_EQ(old.value()[1].changes[0].tombstone.value("recordID"), "r-1");

    // New saves follow the earlier ones, with their changes in the same order as they were made.
    Folder* f = view->insert<Folder>();
    f->setName("Inbox");
    Note* n = addNote(view, "new");
    ASSERT_FALSE(view->save());
    f->setName("Mail");
    // The recordID is set after the note's first save and the note is deleted before the next. The
    // tombstone must still hold "r-2", so it is made from the object's current values, not from
    // the stored row.
    n->setValue("recordID", "r-2");
    view->deleteObject(n);
    ASSERT_FALSE(view->save());
    // Starts after the first earlier transaction, so the answer spans both layouts: the second
    // earlier one, then the two new saves.
    auto all = view->fetchHistory(old.value()[0].token);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all.value().size(), 3);
    EXPECT_EQ(all.value()[0].token, old.value()[1].token);
    // The earlier rows were numbered 1 and 2 by hand, so the first new save continues with 3.
    EXPECT_EQ(all.value()[1].token.transactionNumber(), 3);
    ASSERT_EQ(all.value()[1].changes.size(), 2);
    EXPECT_EQ(all.value()[1].changes[0].objectID, f->objectID());
    EXPECT_EQ(all.value()[1].changes[1].kind, ChangeKind::Insert);
    ASSERT_EQ(all.value()[2].changes.size(), 2);
    EXPECT_EQ(all.value()[2].changes[0].kind, ChangeKind::Update);
    EXPECT_EQ(all.value()[2].changes[0].updatedProperties, QStringList{"name"});
    EXPECT_EQ(all.value()[2].changes[1].kind, ChangeKind::Delete);
    EXPECT_EQ(all.value()[2].changes[1].tombstone.value("recordID"), "r-2");

    // Deleting the history before the new saves takes the earlier rows with it.
    auto removed = view->deleteHistory(all.value()[1].token);
    ASSERT_TRUE(removed.ok());
    // The token is that of transaction 3. Transactions 1 and 2 go, 3 and 4 stay.
    EXPECT_EQ(removed.value(), 2);
    EXPECT_EQ(view->fetchHistory(std::nullopt).value().size(), 2);
    auto db = openFile(path);
    ASSERT_TRUE(db);
    // Zero shows two things: the rows of the deleted transactions are gone, and the new saves
    // wrote none to this table.
    EXPECT_EQ(db->scalar("SELECT count(*) FROM Z_CHANGE").value().toInt(), 0);
}

// Replaces the changes of the first transaction by damaged bytes, one kind after another. Reading
// must neither fail nor invent changes, and the second transaction must come through untouched.
TEST_F(StoreTest, DamagedHistoryChangesAreReadAsFarAsTheyGo) {
    for (int i = 0; i < 3; ++i) addNote(view, QString("n%1").arg(i));
    ASSERT_FALSE(view->save());
    addNote(view, "later");
    ASSERT_FALSE(view->save());
    const auto good = view->fetchHistory(std::nullopt).value();
    ASSERT_EQ(good.size(), 2);
    auto db = openFile(path);
    ASSERT_TRUE(db);
    const QByteArray blob = db->scalar("SELECT changes FROM Z_TRANSACTION ORDER BY Z_PK LIMIT 1").value().toByteArray();
    ASSERT_FALSE(blob.isEmpty());
    QList<QByteArray> damaged;
    // Every possible cut, from nothing at all to one byte short of the whole.
    for (qsizetype n = 0; n < blob.size(); ++n) damaged << blob.left(n);
    damaged << blob + "x";
    QByteArray wrongFormat = blob;
    wrongFormat[0] = char(9);
    damaged << wrongFormat;
    // The first byte stays as it was, so this case differs from the wrong format above and tests
    // what is read after it.
    QByteArray hugeCount = blob.left(1);
    hugeCount.append("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10);
    damaged << hugeCount;
    for (const QByteArray& bad : damaged) {
        SCOPED_TRACE(bad.toHex().toStdString());
        ASSERT_FALSE(db->run("UPDATE Z_TRANSACTION SET changes = ? WHERE Z_PK = ?", {bad, good[0].token.transactionNumber()}));
        auto h = view->fetchHistory(std::nullopt);
        ASSERT_TRUE(h.ok());
        ASSERT_EQ(h.value().size(), 2);
        const auto& got = h.value()[0].changes;
        // An ASSERT, because the loop below uses the same index on the three good changes and
        // would run past them otherwise.
        ASSERT_LE(got.size(), 3);
        // Whatever is read must be a beginning of the true list: the same objects in the same
        // places, with none skipped.
        for (qsizetype i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].objectID, good[0].changes[i].objectID);
        EXPECT_EQ(h.value()[1].changes.size(), 1) << "the other transactions are whole";
    }
}

TEST_F(StoreTest, ASaveOfManyObjectsStoresEachObjectsOwnValuesInOrder) {
    // Runs of one entity are inserted several rows a statement; other entities in between and
    // the rest go row by row. Every row must get its own values and row number.
    const QDateTime same = QDateTime::fromMSecsSinceEpoch(1700000000000);
    QList<Note*> notes;
    QList<Folder*> folders;
    for (int i = 0; i < 45; ++i) {
        // The folders split the inserts into runs of 7, 33 and 5 notes, so both long runs and
        // short remains occur.
        if (i == 7 || i == 40) {
            Folder* f = view->insert<Folder>();
            f->setName(QString("f%1").arg(i));
            folders << f;
        }
        Note* n = view->insert<Note>();
        // Two digits with a leading zero, so the titles are equally long and name the row they
        // belong to.
        n->setTitle(QString("n%1").arg(i, 2, 10, QLatin1Char('0')));
        if (i % 5 == 1) n->setValue("text", QVariant()); // nil
        else if (i % 5 == 2) n->setText(QString(""));    // empty, not nil
        else n->setText(QString::fromUtf8("Tëxt %1 Ünique%2.").arg(i).arg(i * 7));
        n->setTimestamp(same);
        n->setValue("kind", i);
        n->setValue("score", i / 2.0);
        // The length follows the row as well as the letter: row 0 gets empty data, row 27 gets 27
        // times "b". Values swapped between rows would show.
        n->setValue("recordData", QByteArray(i, char('a' + i % 26)));
        // From row 9 on, each third note gets the latest folder: "f7" up to row 39 and "f40" for
        // row 42.
        if (!folders.isEmpty() && i % 3 == 0) n->setFolder(folders.last());
        notes << n;
    }
    ASSERT_FALSE(view->save());
    // The context's own row numbers break the tie of equal timestamps as the store's do.
    addNote(view, "pending");
    // All 45 timestamps are equal, so the order rests on the row numbers alone. The unsaved note
    // is kept out by the predicate; it is there so that the fetch has to deal with a pending
    // change.
    FetchRequest byTime("Note", Key("title") != "pending", {SortDescriptor("timestamp")});
    auto pending = view->fetch(byTime);
    ASSERT_TRUE(pending.ok());
    QStringList pendingOrder;
    for (ManagedObject* o : pending.value()) pendingOrder << static_cast<Note*>(o)->title();
    view->rollback();
    reopen();
    auto stored = view->fetch(byTime);
    ASSERT_TRUE(stored.ok());
    // Both sizes are asserted before the loop, which uses its index on both lists.
    ASSERT_EQ(stored.value().size(), 45);
    ASSERT_EQ(pendingOrder.size(), 45);
    auto db = openFile(path);
    ASSERT_TRUE(db);
    for (int i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        const QString title = QString("n%1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(pendingOrder[i], title);
        Note* n = static_cast<Note*>(stored.value()[i]);
        EXPECT_EQ(n->title(), title);
        EXPECT_EQ(n->value("kind").toInt(), i);
        EXPECT_EQ(n->value("score").toDouble(), i / 2.0);
        EXPECT_EQ(n->value("recordData").toByteArray(), QByteArray(i, char('a' + i % 26)));
        EXPECT_EQ(n->timestamp(), same);
        // Joins the SQL types of the text and of its folded copy in Z_F_text, so one comparison
        // covers both columns. It also tells nil from an empty text, which toString() would not.
        const QString type = db->scalar("SELECT typeof(text) || typeof(Z_F_text) FROM Note WHERE title = ?", {title}).value().toString();
        if (i % 5 == 1) {
            EXPECT_EQ(type, "nullnull");
        } else if (i % 5 == 2) {
            EXPECT_EQ(type, "texttext");
            EXPECT_TRUE(n->text().isEmpty());
        } else {
            EXPECT_EQ(type, "texttext");
            EXPECT_EQ(n->text(), QString::fromUtf8("Tëxt %1 Ünique%2.").arg(i).arg(i * 7));
            // The folded copy belongs to the same row.
            auto found = view->fetch(FetchRequest("Note", Key("text").contains(QString("unique%1.").arg(i * 7), CaseDiacriticInsensitive)));
            ASSERT_TRUE(found.ok());
            // The full stop in the search text ends the number. Without it "unique21" of row 3
            // would also be found in "Ünique210" of row 30.
            ASSERT_EQ(found.value().size(), 1);
            EXPECT_EQ(static_cast<Note*>(found.value()[0])->title(), title);
        }
        if (i >= 7 && i % 3 == 0) {
            ASSERT_NE(n->folder(), nullptr);
            EXPECT_EQ(n->folder()->name(), i >= 40 ? "f40" : "f7");
        } else {
            EXPECT_EQ(n->folder(), nullptr);
        }
    }
}

TEST_F(StoreTest, SavedTextsAreTheirUtf8Bytes) {
    // Texts are bound without a copy: each row must get the bytes of its own text, whatever its
    // length, its one-, two- and three-byte letters and surrogates (pairs, and lone ones as Qt
    // writes them).
    const QList<QString> texts{
        "", "a", "ab", "abc", "abcd", "abcde", "abcdefghi", QString::fromUtf8("éabcd"), QString::fromUtf8("abcé"), QString::fromUtf8("abcdé"),
        QString::fromUtf8("abcdefgé"), QString(QChar(0x7f)) + QChar(0x80) + QChar(0x7ff) + QChar(0x800) + QChar(0xfffd) + QChar(0xffff),
        QString::fromUtf8("日本語 and Ελληνικά"), QString::fromUtf8("👍🏽 ok"), QString(QChar(0xd800)) + "abcd", "abcd" + QString(QChar(0xdc00)),
    };
    for (int i = 0; i < texts.size(); ++i) addNote(view, QString("t%1").arg(i), texts[i]);
    ASSERT_FALSE(view->save());
    auto db = openFile(path);
    ASSERT_TRUE(db);
    for (int i = 0; i < texts.size(); ++i) {
        // Traced as hex, since some of the texts hold lone surrogates or characters that don't
        // print.
        SCOPED_TRACE(texts[i].toUtf8().toHex().toStdString());
        // The cast hands over the stored bytes without decoding them, so they are compared with
        // Qt's own UTF-8 and not with a text that was converted twice.
        EXPECT_EQ(db->scalar("SELECT CAST(text AS BLOB) FROM Note WHERE title = ?", {QString("t%1").arg(i)}).value().toByteArray(), texts[i].toUtf8());
    }
}
