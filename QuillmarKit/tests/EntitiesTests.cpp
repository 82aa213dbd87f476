/*
 * Checks the stored entities and the controller that opens their store: loading and its failures,
 * default values, lookups, sort orders, delete rules, content edits and background work. Tests
 * built on StoreTest change objects in the view context and save; where the stored state matters
 * they read it again through a background context, so that objects already in memory cannot hide a
 * lost value. The helpers makeItem and makeList insert without saving, and inBackground waits for
 * its task to end. Several tests guard rules that span entities, such as items returning to All
 * when their list goes, or damaged item data never being overwritten.
 */
#include "KitFixture.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/Model.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/AttributedString.h"

#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QFile>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <mutex>

using kitfixture::StoreTest;

namespace {

// Leaves the new item unsaved. The checksum is the key of fetchPasteItem, so tests that look items
// up give each one its own.
PasteItem* makeItem(store::Context& c, const QString& text, const QString& checksum) {
    auto* item = c.insert<PasteItem>();
    item->setText(text);
    item->setChecksum(checksum);
    item->setBaseUniformType(QStringLiteral("public.text"));
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    return item;
}

// With the default weight, lists tie in the sort order and creation order decides between them.
PasteList* makeList(store::Context& c, const QString& name, qint16 type = PasteList::normalListType, qint16 weight = 0) {
    auto* list = c.insert<PasteList>();
    list->setName(name);
    list->setListType(type);
    list->setSortWeight(weight);
    return list;
}

QStringList names(const QList<PasteList*>& lists) {
    QStringList out;
    for (PasteList* l : lists) out << l->name();
    return out;
}

// Runs `task` on a fresh background context and waits for it.
void inBackground(PersistenceController& pc, std::function<void(store::Context&)> task) {
    pc.performBackgroundTask(std::move(task));
    // Waiting here is what allows callers to pass lambdas that capture their local variables by
    // reference.
    pc.waitForBackgroundWork();
}

} // namespace

// ---- loading and the store folder

TEST(PersistenceControllerTest, LoadCompletesOnMainThreadAfterTheCallAndOnlyOnce) {
    PersistenceController pc(kitfixture::freshStorePath());
    bool returned = false, calledBeforeReturn = false, onMain = false;
    int calls = 0;
    pc.loadPersistentStores([&](std::optional<store::Error> e) {
        EXPECT_FALSE(e.has_value());
        // `returned` becomes true only after the call below has come back, so a callback made from
        // inside that call would still see false.
        calledBeforeReturn = !returned;
        onMain = QThread::currentThread() == qApp->thread();
        ++calls;
    });
    returned = true;
    // The callback arrives later on the main thread, so the test has to wait for it before it
    // looks at the flags.
    ASSERT_TRUE(qmtest::waitUntil([&] { return calls == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(calledBeforeReturn);
    EXPECT_TRUE(onMain);
    store::Context* first = pc.viewContext();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(kitfixture::load(pc).has_value()); // again: same store, no error
    // A second load must keep the same context, because other code may still hold the pointer.
    EXPECT_EQ(pc.viewContext(), first);
}

TEST(PersistenceControllerTest, ErrorsArePassedOn) {
    // A file that is no database: it is moved aside, the error is reported, the store works.
    const QString damaged = kitfixture::freshStorePath();
    // QFile does not create missing folders, so the parent has to exist before the file is
    // written.
    QDir().mkpath(QFileInfo(damaged).absolutePath());
    {
        // The inner scope closes the file, which flushes the bytes before the controller opens the
        // same path.
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
    }
    PersistenceController pc(damaged);
    auto error = kitfixture::load(pc);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, store::ErrorCode::Damaged);
    // An error from loading does not by itself mean there is no store. After this one a fresh
    // store is in use, so the view context is what tells the two outcomes apart.
    ASSERT_NE(pc.viewContext(), nullptr);
    EXPECT_NE(PasteList::getOrCreateDefaultAllList(*pc.viewContext()), nullptr);
    EXPECT_FALSE(pc.saveViewContext().has_value());

    // A store that cannot be opened at all: the error comes back, nothing runs on it.
    const QString blocker = kitfixture::freshStorePath();
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    { QFile f(blocker); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    // A regular file stands where a folder is needed, so the path cannot be created whatever the
    // user's permissions are.
    PersistenceController broken(blocker + QStringLiteral("/inside-a-file.sqlite"));
    auto error2 = kitfixture::load(broken);
    ASSERT_TRUE(error2.has_value());
    EXPECT_EQ(broken.viewContext(), nullptr);
    // With no store, saving has to report an error, and the task below must be dropped without
    // being called.
    EXPECT_TRUE(broken.saveViewContext().has_value());
    broken.performBackgroundTask([](store::Context&) { ADD_FAILURE() << "ran without a store"; });
}

TEST(PersistenceControllerTest, DefaultDirectoryFollowsTheChosenFolder) {
    auto& defaults = defaults::UserDefaults::standard();
    const QString key = AppGroupPersistentContainer::customDocumentsURLKey;
    // The setting lives in the shared defaults, so it is cleared before the first check and again
    // at the end to keep other tests unaffected.
    defaults.remove(key);
    EXPECT_EQ(AppGroupPersistentContainer::defaultDirectoryURL(), platform::paths::dataDir());

    // The space in the name makes the readable and the percent-encoded form of the URL differ.
    const QString chosen = QDir(qmtest::sandboxDir()).filePath(QStringLiteral("chosen folder"));
    // A file URL in either form and a plain absolute path lead to the chosen folder, with a
    // trailing slash dropped. A relative path or a URL that is not a file falls back to the data
    // folder.
    struct Case {
        QString value;
        QString expected;
    } cases[] = {
        {QUrl::fromLocalFile(chosen).toString(), chosen},
        {QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded), chosen},
        {chosen + QStringLiteral("/"), chosen},
        {QStringLiteral("relative/folder"), platform::paths::dataDir()},
        {QStringLiteral("https://example.com/folder"), platform::paths::dataDir()},
    };
    for (const Case& c : cases) {
        defaults.set(key, c.value);
        EXPECT_EQ(AppGroupPersistentContainer::defaultDirectoryURL(), c.expected) << c.value.toStdString();
    }
    defaults.remove(key);
}

// ---- entity values

TEST_F(StoreTest, NewObjectsStartWithTheModelDefaults) {
    auto* item = view().insert<PasteItem>();
    // An item counts its first copy from the start, whereas an application, checked below, starts
    // at 0.
    EXPECT_EQ(item->copyCount(), 1);
    EXPECT_FALSE(item->removedFromAll());
    EXPECT_FALSE(item->synced());
    EXPECT_EQ(item->textLength(), 0);
    // Text that was never set is null rather than empty; the two are different values for the
    // store.
    EXPECT_TRUE(item->text().isNull());
    auto* list = view().insert<PasteList>();
    EXPECT_EQ(list->listType(), 0);
    EXPECT_EQ(list->listStyle(), 1);
    EXPECT_EQ(list->getPasteListType(), PasteListType::normal);
    auto* app = view().insert<Application>();
    EXPECT_EQ(app->copyCount(), 0);
    auto* rule = view().insert<ExcludeRule>();
    EXPECT_TRUE(rule->enabled());
    auto* stats = view().insert<PasteStats>();
    EXPECT_FALSE(stats->defaultListCreated());
    EXPECT_FALSE(stats->defaultExcludeRulesCreated());
    EXPECT_EQ(stats->totalItemCount(), 0);
}

TEST_F(StoreTest, ValuesSurviveASaveAndAFreshContext) {
    auto* app = view().insert<Application>();
    app->setBundleID(QStringLiteral("org.gnome.TextEditor"));
    app->setIcon(QByteArray("\x89PNG", 4));
    auto* list = makeList(view(), QStringLiteral("Work"), PasteList::smartListType, 3);
    list->setFilterRuleData(QByteArray("{\"ruleName\":\"x\"}"));
    auto* item = makeItem(view(), QStringLiteral("héllo"), QStringLiteral("c1"));
    item->setColorHex(0x00FF00);
    // Larger than 32 bits can hold: cut to that size it would read back as 705032704.
    item->setCopyCount(Q_INT64_C(5000000000));
    item->setTitle(QString(QLatin1String(""))); // empty, not nil
    item->setApp(app);
    item->setList(list);
    auto* data = view().insert<PasteItemData>();
    data->savePasteboardData({{"public.utf8-plain-text", "héllo"}, {"public.html", "<b>h</b>"}});
    item->setItemData(data);
    save(view());

    // The task copies plain values into this struct, so nothing is read from the background
    // context's objects after it ends. The starting values differ from the expected ones, so an
    // item that is not found makes the checks fail.
    struct Seen {
        QString text, title, appID, listName;
        bool titleNull = true;
        qint32 color = 0;
        qint64 copies = 0, length = 0;
        qint16 listType = 0, weight = 0;
        QByteArray rule;
        int entries = 0;
    } seen;
    inBackground(*pc, [&](store::Context& c) {
        PasteItem* i = PasteItem::fetchPasteItem(QStringLiteral("c1"), c);
        if (!i) return;
        seen.text = i->text();
        seen.title = i->title();
        seen.titleNull = i->title().isNull();
        seen.color = i->colorHex();
        seen.copies = i->copyCount();
        seen.length = i->textLength();
        // The guards on the relationships turn a lost join into an empty value and a failed
        // expectation instead of a crash.
        seen.appID = i->app() ? i->app()->bundleID() : QString();
        seen.listName = i->listName();
        seen.listType = i->list() ? i->list()->listType() : 0;
        seen.weight = i->list() ? i->list()->sortWeight() : 0;
        seen.rule = i->list() ? i->list()->filterRuleData() : QByteArray();
        seen.entries = i->itemData() ? int(i->itemData()->getPasteItemDataArray().size()) : 0;
    });
    EXPECT_EQ(seen.text, QStringLiteral("héllo"));
    // QString treats null and empty as equal in comparisons, so the next line could not tell an
    // empty title from a missing one.
    EXPECT_FALSE(seen.titleNull);
    EXPECT_EQ(seen.title, QString());
    EXPECT_EQ(seen.color, 0x00FF00);
    EXPECT_EQ(seen.copies, Q_INT64_C(5000000000));
    // Five characters, although the text takes six bytes in UTF-8.
    EXPECT_EQ(seen.length, 5);
    EXPECT_EQ(seen.appID, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(seen.listName, QStringLiteral("Work"));
    EXPECT_EQ(seen.listType, 1);
    EXPECT_EQ(seen.weight, 3);
    EXPECT_EQ(seen.rule, QByteArray("{\"ruleName\":\"x\"}"));
    EXPECT_EQ(seen.entries, 2);
}

TEST(PasteItemTest, TextLengthCountsUserPerceivedCharacters) {
    // The expected numbers are neither bytes nor UTF-16 units. The family is three emoji held
    // together by two joiners, 8 units in all, and counts as 1; the flag is two symbols in 4 units
    // and also counts as 1. A carriage return with its line feed is one character, so "a\r\nb"
    // gives 3.
    struct Case {
        QString text;
        qint64 length;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral(""), 0},
        {QStringLiteral("abc"), 3},
        {QString::fromUtf8("e\xCC\x81"), 1},                                           // e + combining acute
        {QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"), 1}, // family
        {QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1},                    // flag
        {QStringLiteral("a\r\nb"), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(PasteItem::graphemeCount(c.text), c.length) << c.text.toStdString();
}

TEST_F(StoreTest, SetTextKeepsTextLengthCurrent) {
    auto* item = makeItem(view(), QStringLiteral("four"), QStringLiteral("c"));
    EXPECT_EQ(item->textLength(), 4);
    item->setText(QString());
    EXPECT_EQ(item->textLength(), 0);
    item->setText(QStringLiteral("ab"));
    save(view());
    auto req = PasteItem::fetchRequest();
    // Sorting by this name needs the length to be a stored attribute, not something worked out
    // when it is read.
    req.sortDescriptors = {store::SortDescriptor(QStringLiteral("textLength"))};
    makeItem(view(), QStringLiteral("a"), QStringLiteral("d"));
    save(view());
    QStringList texts;
    for (PasteItem* i : view().fetch<PasteItem>(req)) texts << i->text();
    // The longer text was inserted first, so creation order would give the opposite result.
    EXPECT_EQ(texts, (QStringList{"a", "ab"}));
}

TEST_F(StoreTest, TextWrittenByNameStillUpdatesTextLengthOnSave) {
    auto* item = makeItem(view(), QStringLiteral("four"), QStringLiteral("c"));
    save(view());
    // Writing by name goes around setText, so nothing updates the length at this point; the save
    // has to notice the changed text and count again. The new text has 5 UTF-16 units but 3
    // characters.
    item->setValue(QStringLiteral("text"), QStringLiteral("e\u0301te\u0301")); // as the sync mapping writes it
    save(view());
    EXPECT_EQ(item->textLength(), 3); // "é", "t", "é"
}

// ---- sync bookkeeping

TEST_F(StoreTest, MarkUnsyncedTouchesOnlyTheSyncFields) {
    auto* item = makeItem(view(), QStringLiteral("x"), QStringLiteral("c"));
    item->setSynced(true);
    item->setRecordID(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    // This save clears the list of changed keys, so that changedKeys below reports just what
    // markUnsynced did.
    save(view());
    // The second of slack keeps the comparison true even if the stored date is cut to whole
    // seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    item->markUnsynced();
    EXPECT_FALSE(item->synced());
    EXPECT_GE(item->updateDate(), before);
    EXPECT_EQ(item->recordID(), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(item->text(), QStringLiteral("x"));
    EXPECT_TRUE(view().hasChanges()); // changed, not saved
    const QStringList changed = item->changedKeys();
    // Compared as sets because the order of the keys does not matter. Any further key would mean
    // that marking an item also touches its content.
    EXPECT_EQ(QSet<QString>(changed.begin(), changed.end()), (QSet<QString>{"updateDate", "synced"}));
}

TEST_F(StoreTest, PrepareToResyncClearsRecordsOfEveryEntity) {
    auto* item = makeItem(view(), QStringLiteral("x"), QStringLiteral("c"));
    auto* list = makeList(view(), QStringLiteral("L"));
    auto* app = view().insert<Application>();
    auto* stats = view().insert<PasteStats>();
    auto* rule = view().insert<ExcludeRule>();
    auto* data = view().insert<PasteItemData>();
    // One object of each of the six entities, which is why each call below must report exactly one
    // record.
    QList<Syncable*> all{item, list, app, stats, rule, data};
    for (Syncable* s : all) {
        s->setRecordID(QStringLiteral("ID"));
        s->setRecordData(QByteArray("fields"));
        s->setSynced(true);
    }
    save(view());
    for (const QString& entity : Syncable::entityNames()) {
        // Works on one entity at a time and returns the number of records reset, so a full reset
        // has to go through entityNames.
        auto n = Syncable::prepareToResync(entity, view());
        ASSERT_TRUE(n.ok());
        EXPECT_EQ(n.value(), 1) << entity.toStdString();
    }
    save(view());
    // The checks use the objects that were in the context before the reset, so the new values must
    // reach those too and not just the file.
    for (Syncable* s : all) {
        EXPECT_TRUE(s->recordID().isNull()) << s->entity().name().toStdString();
        EXPECT_TRUE(s->recordData().isNull());
        EXPECT_FALSE(s->synced());
    }
}

TEST(ModelTest, EveryEntityCarriesTheSyncFields) {
    auto model = quillmarModel();
    // A new entity makes this count fail, as a reminder that entityNames and the sync fields have
    // to cover it as well.
    ASSERT_EQ(model->entities().size(), 6u);
    for (const QString& name : Syncable::entityNames()) {
        const store::Entity* e = model->entity(name);
        ASSERT_NE(e, nullptr) << name.toStdString();
        for (const char* field : {"recordID", "recordData", "synced", "updateDate"})
            EXPECT_NE(e->attribute(QString::fromLatin1(field)), nullptr) << name.toStdString() << "." << field;
        // These two attributes outlive the object in its tombstone, so a deleted object's sync
        // record can still be identified.
        EXPECT_TRUE(e->attribute(QStringLiteral("recordData"))->isPreservedInTombstone);
        EXPECT_TRUE(e->attribute(QStringLiteral("recordID"))->isPreservedInTombstone);
    }
}

// ---- requests and lookups

TEST_F(StoreTest, ListOrderPutsAllFirstThenWeightThenCreationOrder) {
    makeList(view(), QStringLiteral("b0"), PasteList::normalListType, 0);
    makeList(view(), QStringLiteral("smart2"), PasteList::smartListType, 2);
    makeList(view(), QStringLiteral("a0"), PasteList::smartListType, 0);
    makeList(view(), QStringLiteral("c1"), PasteList::normalListType, 1);
    save(view());
    // Created after four other lists, yet it must come first: its weight of -1 is below the
    // weights used here.
    PasteList::getOrCreateDefaultAllList(view()); // made last
    makeList(view(), QStringLiteral("z0"), PasteList::normalListType, 0); // unsaved
    save(view());
    // Left unsaved so that the fetch has to merge an object in memory with rows from the file
    // under one order.
    makeList(view(), QStringLiteral("pending0"), PasteList::normalListType, 0); // not saved yet

    // Weight 0 gives b0, a0, z0 and pending0 in the order they were made, then come c1 with weight
    // 1 and smart2 with weight 2. The names are deliberately not alphabetical, which rules out a
    // sort by name.
    EXPECT_EQ(names(view().fetch<PasteList>(PasteList::listFetchRequest())),
              (QStringList{"All", "b0", "a0", "z0", "pending0", "c1", "smart2"}));
    EXPECT_EQ(names(view().fetch<PasteList>(PasteList::listFetchRequestWithoutAll())),
              (QStringList{"b0", "a0", "z0", "pending0", "c1", "smart2"}));
    // The smart lists a0 and smart2 drop out; the others keep their relative order.
    EXPECT_EQ(names(view().fetch<PasteList>(PasteList::createNormalListFetchRequest())),
              (QStringList{"b0", "z0", "pending0", "c1"}));
    save(view());
    // The same order from the file, in another context.
    QStringList fromStore;
    inBackground(*pc, [&](store::Context& c) { fromStore = names(c.fetch<PasteList>(PasteList::listFetchRequest())); });
    EXPECT_EQ(fromStore, (QStringList{"All", "b0", "a0", "z0", "pending0", "c1", "smart2"}));
}

TEST_F(StoreTest, ListKindsAndStyles) {
    // Stored numbers and kinds are separate scales. A stored value above 1, such as 7, is read as
    // a smart list rather than rejected.
    struct Case {
        qint16 stored;
        PasteListType kind;
    } cases[] = {{-1, PasteListType::all}, {0, PasteListType::normal}, {1, PasteListType::smart}, {7, PasteListType::smart}};
    for (const Case& c : cases) {
        auto* l = makeList(view(), QStringLiteral("k"), c.stored);
        EXPECT_EQ(l->getPasteListType(), c.kind) << c.stored;
    }
    // The kind all has the value 0 although it is stored as -1, so a stored number must go through
    // getPasteListType and never be cast to the enum.
    EXPECT_EQ(int(PasteListType::all), 0);
    EXPECT_EQ(description(PasteListStyle::plainText), QStringLiteral("Plain Text"));
    EXPECT_EQ(description(PasteListStyle::richList), QStringLiteral("Rich List"));
    EXPECT_EQ(description(PasteListStyle::grid), QStringLiteral("Grid"));
}

TEST_F(StoreTest, AllItemsAreNewestFirst) {
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    // The three are inserted as old, new, mid, so neither creation order nor its reverse gives the
    // expected result.
    makeItem(view(), QStringLiteral("old"), QStringLiteral("1"))->setTimestamp(t0.addSecs(-60));
    makeItem(view(), QStringLiteral("new"), QStringLiteral("2"))->setTimestamp(t0);
    makeItem(view(), QStringLiteral("mid"), QStringLiteral("3"))->setTimestamp(t0.addSecs(-30));
    save(view());
    QStringList texts;
    for (PasteItem* i : view().fetch<PasteItem>(PasteItem::createAllItemsFetchRequest())) texts << i->text();
    EXPECT_EQ(texts, (QStringList{"new", "mid", "old"}));
}

TEST_F(StoreTest, ItemsSortByListName) {
    auto* b = makeList(view(), QStringLiteral("B"));
    auto* a = makeList(view(), QStringLiteral("A"));
    makeItem(view(), QStringLiteral("in B"), QStringLiteral("1"))->setList(b);
    makeItem(view(), QStringLiteral("in A"), QStringLiteral("2"))->setList(a);
    makeItem(view(), QStringLiteral("in none"), QStringLiteral("3"));
    save(view());
    auto req = PasteItem::fetchRequest();
    // The key follows the relationship to the list, and false asks for descending order: B, then
    // A, then the item that has no list.
    req.sortDescriptors = {store::SortDescriptor(QStringLiteral("list.name"), false)};
    QStringList names;
    for (PasteItem* i : view().fetch<PasteItem>(req)) names << i->listName();
    EXPECT_EQ(names.mid(0, 2), (QStringList{"B", "A"}));
    EXPECT_EQ(names.value(2), QString());
}

TEST_F(StoreTest, ChecksumLookupFindsItemsRemovedFromAll) {
    auto* hidden = makeItem(view(), QStringLiteral("hidden"), QStringLiteral("aaa"));
    // The flag hides the item from All but must not hide it from this lookup. A capture looks a
    // checksum up and inserts when it finds nothing, so a hidden item that was missed would be
    // stored a second time.
    hidden->setRemovedFromAll(true);
    makeItem(view(), QStringLiteral("shown"), QStringLiteral("bbb"));
    // Found before and after the save, in this context and in a fresh one.
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("aaa"), view()), hidden);
    save(view());
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("aaa"), view()), hidden);
    // Checksums are compared with case.
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("AAA"), view()), nullptr);
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("ccc"), view()), nullptr);
    // An absent checksum must find nothing, even though an item can exist without one.
    EXPECT_EQ(PasteItem::fetchPasteItem(QString(), view()), nullptr);
    QString found;
    inBackground(*pc, [&](store::Context& c) {
        if (auto* i = PasteItem::fetchPasteItem(QStringLiteral("aaa"), c)) found = i->text();
    });
    EXPECT_EQ(found, QStringLiteral("hidden"));
}

TEST_F(StoreTest, FetchListMatchesExactNamesAndNeverTheAllList) {
    PasteList* all = PasteList::getOrCreateDefaultAllList(view());
    auto* work = makeList(view(), QStringLiteral("Work"));
    auto* smart = makeList(view(), QStringLiteral("Today"), PasteList::smartListType);
    save(view());
    // The exact name is required, for normal and smart lists alike: a different case or a trailing
    // space finds nothing.
    EXPECT_EQ(PasteList::fetchList(QStringLiteral("Work"), view()), work);
    EXPECT_EQ(PasteList::fetchList(QStringLiteral("Today"), view()), smart);
    EXPECT_EQ(PasteList::fetchList(QStringLiteral("work"), view()), nullptr);
    EXPECT_EQ(PasteList::fetchList(QStringLiteral("Work "), view()), nullptr);
    // The All list is out of reach by name, so an item cannot be joined to it through this lookup.
    EXPECT_EQ(PasteList::fetchList(all->name(), view()), nullptr);
    // Quotes in a name are compared as plain text and do not become part of the query.
    EXPECT_EQ(PasteList::fetchList(QStringLiteral("x' OR '1'='1"), view()), nullptr);
}

TEST_F(StoreTest, GetOrCreateLookupsMakeOneRecord) {
    PasteList* all = PasteList::getOrCreateDefaultAllList(view());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->listType(), -1);
    // The negative weight is what places All ahead of the other lists in the sorted request.
    EXPECT_EQ(all->sortWeight(), -1);
    EXPECT_FALSE(all->synced());
    EXPECT_TRUE(all->updateDate().isValid());
    // The lookup must see objects that are not saved yet; otherwise two calls before a save would
    // make two All lists.
    EXPECT_EQ(PasteList::getOrCreateDefaultAllList(view()), all); // unsaved, still found
    save(view());
    EXPECT_EQ(PasteList::getOrCreateDefaultAllList(view()), all);

    Application* remote = Application::getOrCreateRemoteDeviceApp(view());
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->bundleID(), Application::RemoteClipboardType);
    EXPECT_EQ(Application::getOrCreateRemoteDeviceApp(view()), remote);
    EXPECT_EQ(Application::findApplication(Application::RemoteClipboardType, view()), remote);
    EXPECT_EQ(Application::findApplication(QStringLiteral("org.other"), view()), nullptr);

    // findPasteStats only looks and never creates, unlike the call after it.
    EXPECT_EQ(PasteStats::findPasteStats(view()), nullptr);
    PasteStats* stats = PasteStats::getOrCreatePasteStats(view());
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->firstLaunchDate().isValid());
    EXPECT_EQ(PasteStats::findPasteStats(view()), stats);
    EXPECT_EQ(PasteStats::getOrCreatePasteStats(view()), stats);
    save(view());
    // After the repeated calls there is still one record of each kind. The fallback of -1 makes a
    // failed count differ from any real one.
    EXPECT_EQ(view().count(PasteList::fetchRequest()).valueOr(-1), 1);
    EXPECT_EQ(view().count(Application::fetchRequest()).valueOr(-1), 1);
    EXPECT_EQ(view().count(PasteStats::fetchRequest()).valueOr(-1), 1);
}

// ---- delete rules

TEST_F(StoreTest, DeletingAListKeepsItsItemsAndShowsThemInAllAgain) {
    auto* list = makeList(view(), QStringLiteral("Work"));
    auto* hidden = makeItem(view(), QStringLiteral("hidden"), QStringLiteral("1"));
    auto* shown = makeItem(view(), QStringLiteral("shown"), QStringLiteral("2"));
    hidden->setList(list);
    // In the list but not in All: once the list is gone, this item would be visible nowhere if the
    // flag stayed set.
    hidden->setRemovedFromAll(true);
    // Joins the item from the list's side; the size check below covers both directions of the
    // relationship.
    list->addItemsObject(shown);
    save(view());
    ASSERT_EQ(list->items().size(), 2);

    list->deleteList();
    save(view());
    EXPECT_TRUE(list->isDeleted());
    EXPECT_EQ(hidden->list(), nullptr);
    EXPECT_FALSE(hidden->removedFromAll());
    // Clearing the flag and the join changes the item, so it has to be marked for sync again.
    EXPECT_FALSE(hidden->synced());
    EXPECT_EQ(shown->list(), nullptr);
    int visible = -1;
    inBackground(*pc, [&](store::Context& c) {
        // Counted in a background context, so the result reflects what was saved rather than the
        // objects held by the view.
        visible = c.count(store::FetchRequest::of<PasteItem>(store::Key(QStringLiteral("removedFromAll")) == false)).valueOr(-1);
    });
    EXPECT_EQ(visible, 2);
}

TEST_F(StoreTest, ListsDeletedByOtherMeansShowTheirItemsInAllToo) {
    auto* byContext = makeList(view(), QStringLiteral("One"));
    auto* byBatch = makeList(view(), QStringLiteral("Two"));
    auto* a = makeItem(view(), QStringLiteral("a"), QStringLiteral("1"));
    auto* b = makeItem(view(), QStringLiteral("b"), QStringLiteral("2"));
    a->setList(byContext);
    a->setRemovedFromAll(true);
    b->setList(byBatch);
    b->setRemovedFromAll(true);
    save(view());

    // deleteList is not called here, so the rule that shows the items in All again has to sit in
    // the deletion itself.
    view().deleteObject(byContext);
    save(view());
    EXPECT_FALSE(a->removedFromAll());

    // A batch delete selects lists by a condition instead of taking an object, and the same rule
    // must hold on that path.
    auto deleted = view().batchDelete(store::FetchRequest::of<PasteList>(store::Key(QStringLiteral("name")) == QStringLiteral("Two")));
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted.value(), 1);
    int hidden = -1;
    inBackground(*pc, [&](store::Context& c) {
        hidden = c.count(store::FetchRequest::of<PasteItem>(store::Key(QStringLiteral("removedFromAll")) == true)).valueOr(-1);
    });
    EXPECT_EQ(hidden, 0);
}

TEST_F(StoreTest, DeletingAnItemTakesItsDataAndLeavesItsApplication) {
    auto* app = view().insert<Application>();
    app->setBundleID(QStringLiteral("org.app"));
    auto* item = makeItem(view(), QStringLiteral("x"), QStringLiteral("1"));
    auto* data = view().insert<PasteItemData>();
    data->savePasteboardData({{"public.utf8-plain-text", "x"}});
    item->setItemData(data);
    item->setApp(app);
    save(view());
    view().deleteObject(item);
    save(view());
    // The data belongs to its item and goes with it, while an application can serve several items
    // and therefore stays.
    EXPECT_EQ(view().count(PasteItemData::fetchRequest()).valueOr(-1), 0);
    EXPECT_EQ(view().count(Application::fetchRequest()).valueOr(-1), 1);
    EXPECT_TRUE(app->items().isEmpty());
}

TEST_F(StoreTest, DeletingApplicationsAndRulesNullifies) {
    // Two pairs are used so that each direction is tested alone: the first loses its application,
    // the second its rule.
    auto* app = view().insert<Application>();
    app->setBundleID(QStringLiteral("org.app"));
    auto* rule = view().insert<ExcludeRule>();
    rule->setApp(app);
    auto* item = makeItem(view(), QStringLiteral("x"), QStringLiteral("1"));
    item->setApp(app);
    auto* app2 = view().insert<Application>();
    app2->setBundleID(QStringLiteral("org.app2"));
    auto* rule2 = view().insert<ExcludeRule>();
    rule2->setApp(app2);
    save(view());
    // setApp on the rule also sets the application's side of the relationship.
    EXPECT_EQ(app->excludeRule(), rule);

    view().deleteObject(app);
    view().deleteObject(rule2);
    save(view());
    // Deletion clears the references held by the rule and the item but deletes neither of them.
    EXPECT_EQ(rule->app(), nullptr);
    EXPECT_EQ(item->app(), nullptr);
    EXPECT_FALSE(item->isDeleted());
    EXPECT_EQ(app2->excludeRule(), nullptr);
    EXPECT_FALSE(app2->isDeleted());
}

TEST_F(StoreTest, DeleteAllRemovesOneEntityWithItsCascade) {
    for (int i = 0; i < 5; ++i) {
        auto* item = makeItem(view(), QString::number(i), QString::number(i));
        item->setItemData(view().insert<PasteItemData>());
    }
    makeList(view(), QStringLiteral("kept"));
    save(view());
    auto n = PersistenceController::deleteAll<PasteItem>(view());
    ASSERT_TRUE(n.ok());
    // The result counts the items alone; the five data records deleted along with them are checked
    // separately below.
    EXPECT_EQ(n.value(), 5);
    EXPECT_EQ(view().count(PasteItem::fetchRequest()).valueOr(-1), 0);
    EXPECT_EQ(view().count(PasteItemData::fetchRequest()).valueOr(-1), 0);
    EXPECT_EQ(view().count(PasteList::fetchRequest()).valueOr(-1), 1);
}

// ---- item data

TEST_F(StoreTest, ItemDataKeepsItsEntriesAndNeverOverwritesDamagedOnes) {
    // The type "public.html" appears twice, and both entries must be kept in their places.
    const std::vector<PasteItemDataStruct> entries{
        {"public.html", "<i>x</i>"}, {"public.utf8-plain-text", "x"}, {"public.html", "<b>dup</b>"}, {"public.png", "old"}};
    auto* data = view().insert<PasteItemData>();
    EXPECT_TRUE(data->getPasteItemDataArray().empty());
    data->savePasteboardData(entries);
    EXPECT_EQ(data->getPasteItemDataArray(), entries);
    // An entry of this type exists, so its bytes are replaced in place at index 3. The next call
    // finds no entry for its type and appends one at index 4.
    ASSERT_TRUE(data->saveImageData("new", QStringLiteral("public.png")));
    ASSERT_TRUE(data->saveImageData("tiff", QStringLiteral("public.tiff")));
    auto expected = entries;
    expected[3].data = "new";
    expected.push_back({"public.tiff", "tiff"});
    EXPECT_EQ(data->getPasteItemDataArray(), expected);

    const QByteArray damaged("not an entry list");
    // Writing by name puts raw bytes into the field without the encoding that savePasteboardData
    // applies.
    data->setValue(QStringLiteral("pasteboardData"), damaged);
    EXPECT_TRUE(data->getPasteItemDataArray().empty());
    // Unreadable data looks like an empty list, so adding an image to it and writing the result
    // back would destroy the original bytes. The call has to refuse and report false.
    EXPECT_FALSE(data->saveImageData("png", QStringLiteral("public.png")));
    EXPECT_EQ(data->value(QStringLiteral("pasteboardData")).toByteArray(), damaged);
}

TEST_F(StoreTest, ContentEditsNeverOverwriteDamagedItemData) {
    auto* item = makeItem(view(), QStringLiteral("old"), QStringLiteral("c"));
    auto* data = view().insert<PasteItemData>();
    item->setItemData(data);
    const QByteArray damaged("not an entry list");
    data->setValue(QStringLiteral("pasteboardData"), damaged);
    save(view());
    item->saveTextContent(TextContent::plain(QStringLiteral("edited")));
    EXPECT_EQ(data->value(QStringLiteral("pasteboardData")).toByteArray(), damaged);
    // The item's own text stays as well, so item and data do not drift apart when the edit cannot
    // be stored in both.
    EXPECT_EQ(item->text(), QStringLiteral("old"));
}

TEST_F(StoreTest, ContentEditsReachTheItemAndItsData) {
    auto* item = makeItem(view(), QStringLiteral("old"), QStringLiteral("c"));
    item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
    save(view());
    // The item has no data object yet, so the plain text has to come from its text attribute.
    EXPECT_EQ(item->getPlainText(), QStringLiteral("old"));
    EXPECT_TRUE(item->isBaseTypeConformToText());
    EXPECT_FALSE(item->isBaseTypeConformToImage());

    item->saveTextContent(TextContent::plain(QStringLiteral("new text")));
    EXPECT_EQ(item->text(), QStringLiteral("new text"));
    EXPECT_EQ(item->textLength(), 8);
    ASSERT_NE(item->itemData(), nullptr); // made for the new representations
    EXPECT_FALSE(item->itemData()->synced());
    const auto stored = item->itemData()->getPasteItemDataArray();
    ASSERT_FALSE(stored.empty());
    // The plain text is the first entry, and its bytes are the UTF-8 form of the edited text.
    EXPECT_EQ(stored.front().type, QStringLiteral("public.utf8-plain-text"));
    EXPECT_EQ(stored.front().data, QByteArray("new text"));
    // The checksum has to follow the content; with the old one, a lookup for the former text would
    // find the edited item.
    EXPECT_NE(item->checksum(), QStringLiteral("c"));
    // Saved so that the hasChanges check below starts from a context without pending changes.
    save(view());

    // Applying an unchanged value copy changes nothing.
    item->applyContent(item->content());
    EXPECT_FALSE(view().hasChanges());

    // The space in the path checks that the address reads back equal whichever encoded form is
    // stored.
    item->saveURL(QUrl(QStringLiteral("https://example.com/a b")));
    EXPECT_EQ(item->getURL(), QUrl(QStringLiteral("https://example.com/a b")));
}

// ---- background tasks

TEST_F(StoreTest, BackgroundTasksRunOneAtATimeInOrder) {
    // Guards the list of events, so the test itself has no data race even if tasks did overlap.
    std::mutex m;
    QStringList events;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    constexpr int kTasks = 40;
    for (int i = 0; i < kTasks; ++i) {
        auto task = [&, i](const char* kind) {
            // fetch_add returns the value from before, so anything but 0 means another task has
            // entered and not yet left.
            if (running.fetch_add(1) != 0) overlapped = true;
            { std::lock_guard<std::mutex> g(m); events << QStringLiteral("%1 %2").arg(QLatin1String(kind)).arg(i); }
            // Giving up the processor in the middle of a task makes an overlap more likely to
            // show.
            QThread::yieldCurrentThread();
            running.fetch_sub(1);
        };
        // Every third task enters through the context and the others through the controller, so
        // both ways must share one queue. The lambda copies `task`, since the loop's own copy is
        // gone by the time it runs.
        if (i % 3 == 0) pc->backgroundContext()->perform([task] { task("context"); });
        else pc->performBackgroundTask([task](store::Context&) { task("task"); });
    }
    pc->waitForBackgroundWork();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(events.size(), kTasks);
    // The space before the number matters: without it, an event ending in 11 would also pass as
    // number 1.
    for (int i = 0; i < kTasks; ++i) EXPECT_TRUE(events[i].endsWith(QStringLiteral(" %1").arg(i))) << events[i].toStdString();
}

TEST_F(StoreTest, ConcurrentCapturesOfOneContentStoreOneItem) {
    // What a capture does: look the checksum up, update or insert, save.
    constexpr int kCaptures = 25;
    std::atomic<int> failures{0};
    std::vector<std::unique_ptr<QThread>> senders;
    // Five threads queue five captures each, so the calls themselves come in at the same time.
    for (int t = 0; t < 5; ++t) {
        senders.emplace_back(QThread::create([&] {
            for (int i = 0; i < kCaptures / 5; ++i) {
                pc->performBackgroundTask([&](store::Context& c) {
                    // Lookup, change and save form one task. As tasks do not overlap, the next one
                    // finds the item this one stored and does not insert a second.
                    if (PasteItem* existing = PasteItem::fetchPasteItem(QStringLiteral("same"), c)) {
                        existing->setCopyCount(existing->copyCount() + 1);
                        existing->markUnsynced();
                    } else {
                        makeItem(c, QStringLiteral("same text"), QStringLiteral("same"))->markUnsynced();
                    }
                    // save returns an error when it fails, so a value here counts as a failure.
                    if (c.save()) ++failures;
                });
            }
        }));
        senders.back()->start();
    }
    // The senders must finish before the queue is waited for; the other way round, the wait could
    // end while captures were still being added.
    for (auto& s : senders) s->wait();
    pc->waitForBackgroundWork();
    EXPECT_EQ(failures.load(), 0);
    auto items = view().fetch<PasteItem>(PasteItem::fetchRequest());
    ASSERT_EQ(items.size(), 1);
    // The first capture inserts the item with a count of 1 and the other 24 add one each, which
    // makes 25. A lost update would leave the number lower.
    EXPECT_EQ(items.first()->copyCount(), kCaptures);
}

TEST_F(StoreTest, BackgroundSavesReachTheViewContext) {
    inBackground(*pc, [](store::Context& c) {
        makeItem(c, QStringLiteral("from the background"), QStringLiteral("bg"));
        EXPECT_FALSE(c.save().has_value());
    });
    // The background change may arrive in the view context some time after the save, so the lookup
    // is repeated until it succeeds. The view is neither saved nor refreshed by the test.
    EXPECT_TRUE(qmtest::waitUntil([&] { return PasteItem::fetchPasteItem(QStringLiteral("bg"), view()) != nullptr; },
                                  std::chrono::seconds(10)));
}
