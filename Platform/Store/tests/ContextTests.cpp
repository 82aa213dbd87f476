// Contexts: save and reload, delete rules with their tombstones, merging into the view
// context, history, batch deletes.
#include "StoreFixture.h"

#include <QSet>

#include <sqlite3.h>

using namespace fixture;
using store::Key;

namespace {

QSet<QString> titles(const QList<Note*>& l) {
    QSet<QString> s;
    for (Note* n : l) s.insert(n->title());
    return s;
}

QHash<QString, HistoryChange> deletesByRecordID(const QList<HistoryTransaction>& txs) {
    QHash<QString, HistoryChange> out;
    for (const auto& t : txs)
        for (const auto& c : t.changes)
            if (c.kind == ChangeKind::Delete) out.insert(c.tombstone.value("recordID").toString(), c);
    return out;
}

} // namespace

TEST_F(StoreTest, SavedObjectsComeBackAfterReopenWithTheirTypes) {
    Folder* f = view->insert<Folder>();
    f->setName("Work");
    Note* n = addNote(view, "t", QString::fromUtf8("héllo"));
    n->setFolder(f);
    n->setValue("copyCount", 42);
    n->setValue("score", 2.5);
    n->setValue("recordData", QByteArray("\x00\x01\xff", 3));
    const ObjectID id = n->objectID();
    const QDateTime ts = n->timestamp();
    EXPECT_TRUE(view->hasChanges());
    ASSERT_FALSE(view->save());
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(n->objectID(), id) << "IDs are permanent from insert";

    reopen();
    auto again = ObjectID::fromString(*model, id.toString());
    ASSERT_TRUE(again);
    Note* m = view->existingObject<Note>(*again);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text(), QString::fromUtf8("héllo"));
    EXPECT_EQ(m->timestamp(), ts);
    EXPECT_EQ(m->value("copyCount").toLongLong(), 42);
    EXPECT_EQ(m->value("score").toDouble(), 2.5);
    EXPECT_EQ(m->value("recordData").toByteArray(), QByteArray("\x00\x01\xff", 3));
    EXPECT_FALSE(m->removedFromAll()) << "default value";
    ASSERT_NE(m->folder(), nullptr);
    EXPECT_EQ(m->folder()->name(), "Work");
    EXPECT_EQ(titles(m->folder()->notes()), QSet<QString>{"t"});
    EXPECT_EQ(m->value("folder").value<ObjectID>(), m->folder()->objectID());
    EXPECT_EQ(m->rowVersion(), 1);
}

TEST_F(StoreTest, ObjectIDTextFormParsesStrictly) {
    Note* n = view->insert<Note>();
    const QString text = n->objectID().toString();
    EXPECT_TRUE(text.startsWith("Note/"));
    EXPECT_EQ(ObjectID::fromString(*model, text), n->objectID());
    for (const QString& bad : {QString("Nope/") + text.mid(5), text + "/x", text.left(20), QString("Note/not-a-uuid-at-all-but-36-chars!!"), QString()})
        EXPECT_FALSE(ObjectID::fromString(*model, bad)) << bad.toStdString();
}

TEST_F(StoreTest, RequiredValueMissingFailsTheSaveAndKeepsChanges) {
    view->insert<Folder>();
    auto err = view->save();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, ErrorCode::InvalidValue);
    EXPECT_TRUE(view->hasChanges());
    EXPECT_EQ(view->count(FetchRequest("Folder")).valueOr(-1), 1) << "still pending in the context";
    view->rollback();
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(view->count(FetchRequest("Folder")).valueOr(-1), 0);
}

TEST_F(StoreTest, WrongValueTypesAreRefused) {
    Note* n = view->insert<Note>();
    EXPECT_FALSE(n->setValue("kind", "three"));
    EXPECT_FALSE(n->setValue("timestamp", 5));
    EXPECT_FALSE(n->setValue("nope", 1));
    EXPECT_TRUE(n->setValue("kind", 3));
    EXPECT_EQ(n->value("kind").toInt(), 3);
}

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
    const auto start = view->currentHistoryToken();
    ASSERT_TRUE(start.ok());

    // Nullify: deleting the folder leaves its notes without a folder.
    view->deleteObject(f);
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
    auto left = view->fetch<Note>(FetchRequest("Note"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->title(), "b");
    EXPECT_EQ(left.first()->folder(), nullptr);

    auto history = view->fetchHistory(start.value());
    ASSERT_TRUE(history.ok());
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
        if (c.objectID.entityName() == "Box") ++boxDeletes;
        if (c.objectID.entityName() == "Note" && c.kind == ChangeKind::Update) {
            EXPECT_EQ(c.updatedProperties, QStringList{"folder"});
        }
    }
    EXPECT_EQ(bodyDeletes, 1);
    EXPECT_EQ(boxDeletes, 1);
}

TEST_F(StoreTest, DeletingAnUnsavedObjectLeavesNoTrace) {
    auto before = view->currentHistoryToken();
    Note* n = addNote(view, "gone");
    view->deleteObject(n);
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 0);
    ASSERT_FALSE(view->save());
    EXPECT_EQ(view->currentHistoryToken().value(), before.value());
}

TEST_F(StoreTest, BackgroundSavesMergeIntoTheViewContext) {
    Note* n = addNote(view, "shared", "old text");
    Note* doomed = addNote(view, "doomed");
    ASSERT_FALSE(view->save());
    n->setTitle("edited in view"); // unsaved: wins over the background's title
    const ObjectID id = n->objectID(), doomedID = doomed->objectID();

    std::vector<ChangeSet> merged;
    QObject::connect(view, &Context::changesCommitted, view, [&](const ChangeSet& c) { merged.push_back(c); });
    std::vector<HistoryToken> remote;
    auto sub = container->remoteChangePublisher().sink([&](const RemoteChange& r) { remote.push_back(r.token); });

    container->performBackgroundTask([&](Context& bg) {
        Note* m = bg.existingObject<Note>(id);
        ASSERT_NE(m, nullptr);
        m->setText("new text");
        m->setTitle("edited in background");
        bg.deleteObject(bg.existingObject(doomedID));
        Note* fresh = bg.insert<Note>();
        fresh->setTitle("from background");
        EXPECT_FALSE(bg.save());
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return !merged.empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(n->text(), "new text") << "refreshed from the store";
    EXPECT_EQ(n->title(), "edited in view") << "unsaved change kept";
    EXPECT_TRUE(n->isUpdated());
    EXPECT_TRUE(doomed->isDeleted());
    EXPECT_EQ(view->registeredObject(doomedID), nullptr);
    EXPECT_EQ(merged.front().inserted.size(), 1);
    EXPECT_EQ(merged.front().deleted, QList<ObjectID>{doomedID});
    EXPECT_EQ(merged.front().updated.value(id), QStringList({"text", "title"}));
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote.front(), merged.front().token);

    // Saving the view now writes its title over the background's, property by property.
    ASSERT_FALSE(view->save());
    reopen();
    Note* m = view->existingObject<Note>(id);
    EXPECT_EQ(m->title(), "edited in view");
    EXPECT_EQ(m->text(), "new text");
}

TEST_F(StoreTest, BackgroundTasksRunOneAfterAnotherOnTheWriterQueue) {
    std::atomic<int> running{0}, maxRunning{0}, done{0};
    for (int i = 0; i < 8; ++i) {
        container->performBackgroundTask([&, i](Context& ctx) {
            const int r = ++running;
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
    container->waitForBackgroundWork();
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(view->count(FetchRequest("Note", Key("title") == "unique")).valueOr(-1), 1);
    // performAndWait is re-entrant on its own queue.
    bool inner = false;
    container->backgroundContext()->performAndWait([&] {
        container->backgroundContext()->performAndWait([&] { inner = true; });
    });
    EXPECT_TRUE(inner);
}

TEST_F(StoreTest, HistoryAfterATokenAndItsDeletion) {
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
    EXPECT_GT(view->currentHistoryToken().value().transactionNumber(), tokens[2].transactionNumber());
}

TEST_F(StoreTest, HistoryTokensSerialiseAndParseStrictly) {
    addNote(view, "x");
    ASSERT_FALSE(view->save());
    const HistoryToken t = view->currentHistoryToken().value();
    const QByteArray bytes = t.toBytes();
    EXPECT_EQ(HistoryToken::fromBytes(bytes), t);
    EXPECT_FALSE(HistoryToken::fromBytes(bytes.left(bytes.size() - 1)));
    EXPECT_FALSE(HistoryToken::fromBytes(bytes + "x"));
    QByteArray wrongMagic = bytes;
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
    EXPECT_EQ(r.value(), 2);
    EXPECT_TRUE(view->hasChanges()) << "the rename stays pending";
    EXPECT_EQ(f->notes().size(), 3);
    EXPECT_EQ(view->count(FetchRequest("Body")).valueOr(-1), 3) << "bodies cascaded";
    auto h = view->fetchHistory(start);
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

    auto all = view->deleteAllObjects("Note");
    EXPECT_EQ(all.valueOr(-1), 3);
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 0);
    EXPECT_EQ(view->count(FetchRequest("Body")).valueOr(-1), 0);
}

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
    EXPECT_FALSE(view->existingObject<Note>(id)->value("recordData").isValid());

    Note* faulted = view->existingObject<Note>(id);
    view->turnIntoFault(faulted);
    EXPECT_TRUE(faulted->isFault());
    EXPECT_EQ(faulted->title(), "with data") << "values load again";
    faulted->setTitle("edited");
    view->turnIntoFault(faulted);
    EXPECT_FALSE(faulted->isFault()) << "unsaved changes are kept";
    EXPECT_EQ(faulted->title(), "edited");
}

// A large value leaves its pages in the connection's cache after the save; a release gives that
// memory back, and the value still reads whole afterwards.
TEST_F(StoreTest, ALargeValuesCachedPagesAreGivenBackOnRelease) {
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char((i * 7919) >> 3);
    Note* n = addNote(view, "large", "text");
    n->setValue("recordData", big);
    ASSERT_FALSE(view->save());
    const sqlite3_int64 before = sqlite3_memory_used();
    view->releaseCachedMemory();
    EXPECT_LT(sqlite3_memory_used(), before - 4 * 1024 * 1024) << "before the release " << before << " bytes";
    view->turnIntoFault(n);
    EXPECT_EQ(n->value("recordData").toByteArray(), big);
}
