// The program's upload, deletions, sync operation and last-sync text against the cloud in process.
#include "QmCloudKit/tests/SyncFixture.h"

#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/SyncCoordinator.h"
#include "Quillmar/Sync/SyncOperation.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"

#include <QJsonDocument>
#include <QThread>
#include <QTimeZone>

using namespace syncfixture;

namespace {

// A plain-text copy not uploaded yet, as the capture makes it.
PasteItem* newTextCopy(store::Context& c, const QString& text, const QString& checksum) {
    // Inserts but does not save: the caller runs this inside performAndWait of the same context
    // and saves there. Two devices that pass the same checksum hold the same copy as far as the
    // merge tests go.
    auto* item = c.insert<PasteItem>();
    item->setText(text);
    item->setChecksum(checksum);
    item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    item->markUnsynced();
    return item;
}

// One installation of the program, with a store, bookkeeping and manager of its own. Several of
// them on one LocalDatabase act as devices of one account. It contains no SyncCoordinator, so the
// tests ask for their uploads and pulls themselves.
struct Program {
    // `folder`: where its store and bookkeeping live; a new folder by default. The same folder
    // again is the program started again.
    explicit Program(ck::LocalDatabase& cloud, const QString& folder = {}) {
        // A random name keeps two devices of one test apart. A given folder is used as it is, so
        // the store, standard.json and assets that an earlier Program left there are opened again.
        root = folder.isEmpty() ? qmtest::sandboxDir() + QStringLiteral("/program-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                : folder;
        QDir().mkpath(root);
        store = std::make_unique<PersistenceController>(root + QStringLiteral("/Quillmar.sqlite"));
        EXPECT_FALSE(kitfixture::load(*store).has_value());
        bookkeeping = std::make_unique<defaults::UserDefaults>(root + QStringLiteral("/standard.json"));
        // Every Program uses the same user name here, which lets two of them meet in the same
        // private database.
        container = cloud.container(ck::Container::defaultContainerIdentifier(), QStringLiteral("alice"), root + QStringLiteral("/assets"));
        manager = std::make_unique<CloudKitManager>(container, bookkeeping.get(), store.get());
        // The manager gets its delegate and hears of the loaded store before sync is switched on.
        // The constructor then waits up to ten seconds for the environment, so that a test can
        // upload or pull as soon as it has a Program.
        manager->setDelegate(&delegate);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        EXPECT_TRUE(qmtest::waitUntil([&] { return manager->environmentIsReady(); }, std::chrono::seconds(10)));
    }
    ~Program() {
        // The order matters. The manager was given raw pointers to the store, the bookkeeping and
        // the delegate, and `delegate`, as the last member, would be destroyed first. So the
        // manager empties its queues and goes while all three still exist, and the store's
        // background work is waited for after that.
        manager->waitUntilQueuesAreIdle();
        manager.reset();
        store->waitForBackgroundWork();
    }
    void addItems(int n, const QString& prefix = QStringLiteral("item")) {
        store::Context* c = store->backgroundContext();
        c->performAndWait([&] {
            // Text and checksum are both "item 0", "item 1" and so on, so a test can fetch an item
            // by its checksum. A second call with the same prefix would repeat the checksums; a
            // test that adds more items passes another prefix.
            for (int i = 0; i < n; ++i) {
                auto* item = c->insert<PasteItem>();
                item->setText(QStringLiteral("%1 %2").arg(prefix).arg(i));
                item->setChecksum(QStringLiteral("%1 %2").arg(prefix).arg(i));
                item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
                item->setTimestamp(QDateTime::currentDateTimeUtc());
                item->markUnsynced();
            }
            EXPECT_FALSE(c->save().has_value());
        });
    }
    int unsynced() {
        // -1 means that no answer has come yet; 0 is a real count and could not serve for that.
        int n = -1;
        manager->unsyncedCount([&](int c) { n = c; });
        EXPECT_TRUE(qmtest::waitUntil([&] { return n >= 0; }, std::chrono::seconds(5)));
        return n;
    }
    ck::OptionalError upload(int limit = CloudKitManager::kFirstBatchLimit) {
        bool done = false;
        int calls = 0;
        ck::OptionalError error;
        manager->syncUnsyncedObjects(limit, [&](const ck::OptionalError& e) {
            error = e;
            done = true;
            ++calls;
        });
        EXPECT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(30)));
        // The condition is never true, so this waits out the full 50 ms. A second completion
        // arriving in that time raises `calls` to 2 and fails the check below.
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(calls, 1) << "one completion for the whole upload";
        return error;
    }

    QString root;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::shared_ptr<ck::Container> container;
    std::unique_ptr<CloudKitManager> manager;
    Delegate delegate;
};

class CloudKitManagerTest : public ::testing::Test {
protected:
    // As a member of the fixture it outlives the Programs made in a test body. It is a pointer
    // because one test puts a fresh cloud in its place for each of its cases.
    std::unique_ptr<ck::LocalDatabase> cloud = std::make_unique<ck::LocalDatabase>();
};

// The two share the cloud but not a store, so the 250 items that b counts at the end have come
// through the server.
TEST_F(CloudKitManagerTest, UploadsInBatchesAndTheOtherInstallationPullsEverything) {
    Program a(*cloud), b(*cloud);
    a.addItems(250);
    EXPECT_EQ(a.unsynced(), 250);
    ASSERT_FALSE(a.upload().has_value());
    EXPECT_EQ(a.unsynced(), 0);
    EXPECT_EQ(a.manager->syncStatus(), SyncStatus::stop());
    ASSERT_TRUE(a.manager->lastSyncDate().has_value());
    bool pulled = false;
    b.manager->fetchChanges([&](const ck::OptionalError& e) {
        EXPECT_FALSE(e.has_value());
        pulled = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return pulled; }, std::chrono::seconds(30)));
    int items = 0;
    b.store->backgroundContext()->performAndWait([&] { items = *b.store->backgroundContext()->count(PasteItem::fetchRequest()); });
    EXPECT_EQ(items, 250);
}

// Each device starts with an empty store and makes its own list and statistics. Both upload before
// either pulls, so the server first holds two of each, and the pulls have to bring every store
// back to one.
TEST_F(CloudKitManagerTest, EachDevicesAllListAndStatisticsMergeIntoOne) {
    Program a(*cloud), b(*cloud);
    for (Program* p : {&a, &b})
        p->store->backgroundContext()->performAndWait([&] {
            store::Context& c = *p->store->backgroundContext();
            PasteList::getOrCreateDefaultAllList(c);
            PasteStats::getOrCreatePasteStats(c);
            EXPECT_FALSE(c.save().has_value());
        });
    ASSERT_FALSE(a.upload().has_value());
    ASSERT_FALSE(b.upload().has_value());
    for (Program* p : {&a, &b}) {
        bool pulled = false;
        p->manager->fetchChanges([&](const ck::OptionalError&) { pulled = true; });
        ASSERT_TRUE(qmtest::waitUntil([&] { return pulled; }, std::chrono::seconds(20)));
        p->store->backgroundContext()->performAndWait([&] {
            store::Context& c = *p->store->backgroundContext();
            EXPECT_EQ(*c.count(store::FetchRequest::of<PasteList>(store::Key(QStringLiteral("listType")) == QVariant(PasteList::allListType))), 1);
            EXPECT_EQ(*c.count(store::FetchRequest(PasteStats::entityName())), 1);
        });
    }
}

namespace {

// A failing ASSERT_TRUE leaves this function and not the test that called it, so the test goes on
// to its own checks. The macro also needs a function returning void, so the outcome is not
// returned.
void pull(Program& p) {
    bool pulled = false;
    p.manager->fetchChanges([&](const ck::OptionalError& e) {
        EXPECT_FALSE(e.has_value());
        pulled = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return pulled; }, std::chrono::seconds(20)));
    // The second copies it found leave the server before the next step looks.
    p.manager->waitUntilQueuesAreIdle();
}

// What each device makes on its own before the two ever synced: the first-run lists, the copy
// of one text, the application it came from and a rule for that application. `name`, when
// given, names each record (by what it is) instead of a random name.
void makeTheSameThings(Program& p, const std::function<QString(const QString& what)>& name = {}) {
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
        const auto named = [&](Syncable* object, const QString& what) {
            // Without `name` the function object is empty and tests false, and each record keeps
            // the name it has.
            if (name) object->setRecordID(name(what));
        };
        named(PasteList::getOrCreateDefaultAllList(c), QStringLiteral("all"));
        named(PasteStats::getOrCreatePasteStats(c), QStringLiteral("stats"));
        for (qint16 type : {PasteList::normalListType, PasteList::smartListType}) {
            auto* list = c.insert<PasteList>();
            list->setListType(type);
            list->setName(type == PasteList::normalListType ? QStringLiteral("Pinned") : QStringLiteral("Image"));
            list->markUnsynced();
            named(list, list->name());
        }
        // The bundle ID here and the checksum further down are equal on both devices, while the
        // objects and their record names are separate. They are what the two devices' things have
        // in common when they meet.
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.Editor"));
        app->markUnsynced();
        named(app, QStringLiteral("app"));
        auto* rule = c.insert<ExcludeRule>();
        rule->setApp(app);
        rule->markUnsynced();
        named(rule, QStringLiteral("rule"));
        auto* item = newTextCopy(c, QStringLiteral("copied on both"), QStringLiteral("checksum of the text"));
        item->setApp(app);
        named(item, QStringLiteral("item"));
        auto* data = c.insert<PasteItemData>();
        item->setItemData(data);
        data->markUnsynced();
        named(data, QStringLiteral("data"));
        EXPECT_FALSE(c.save().has_value());
    });
}

// Entity -> the record names of its objects, sorted.
std::map<QString, QStringList> recordNames(Program& p) {
    std::map<QString, QStringList> out;
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
        // Goes by the manager's own list of entities, so one added there is compared as well. The
        // cast below relies on each of their classes deriving from Syncable. The names are sorted
        // because two stores may return their objects in different order and the maps are compared
        // whole.
        for (const QString& entity : p.manager->syncableEntities()) {
            QStringList names;
            const auto found = c.fetch(store::FetchRequest(entity));
            for (store::ManagedObject* o : found.value())
                names << dynamic_cast<Syncable*>(o)->recordID();
            names.sort();
            out[entity] = names;
        }
    });
    return out;
}

} // namespace

// Both devices made the same things and uploaded them; after they pulled (and sent again what
// referred to a record that went), each keeps one of each, with the same record names on both,
// and the server holds each once: a third device gets one of each, linked as they were made.
void expectBothEndWithOneOfEach(ck::LocalDatabase& cloud, Program& a, Program& b) {
    // Two rounds: in the first a device meets the other's records and merges them, in the second
    // it gets what the other's merge changed on the server.
    for (Program* p : {&a, &b, &a, &b}) pull(*p);
    // What referred to a second copy goes up again.
    for (Program* p : {&a, &b}) {
        // These uploads carry the links that a merge turned to the record that stays. b uploads
        // after a's last pull, yet a's names can be compared without another one, since a link
        // sent again changes no record name.
        ASSERT_FALSE(p->upload().has_value());
        pull(*p);
    }

    const auto names = recordNames(a);
    for (const auto& [entity, list] : names) {
        // Each device made three lists, All, Pinned and Image, and one object of the other kinds.
        // Had nothing been merged, there would be 6 lists here and 2 of the others.
        EXPECT_EQ(list.size(), entity == QStringLiteral("PasteList") ? 3 : 1) << qPrintable(entity);
        // A set holds equal names once, so a smaller set would mean that two objects of one store
        // carry the same record name.
        EXPECT_EQ(list.size(), QSet<QString>(list.begin(), list.end()).size()) << qPrintable(entity);
    }
    EXPECT_EQ(recordNames(b), names) << "both devices keep the same records";
    // c starts empty and so ends with what the server holds. It shows leftover records and lost
    // links that the local stores of a and b could hide.
    Program c(cloud);
    pull(c);
    EXPECT_EQ(recordNames(c), names);
    for (const auto& [device, p] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"a third device", &c}}) {
        int items = 0, apps = 0;
        bool data = false, app = false, rule = false;
        p->store->backgroundContext()->performAndWait([&] {
            store::Context& ctx = *p->store->backgroundContext();
            const auto found = ctx.fetch<PasteItem>(PasteItem::fetchRequest());
            items = int(found.size());
            apps = int(ctx.fetch<Application>(Application::fetchRequest()).size());
            // Returning here leaves the three flags false, so a device without an item is reported
            // by the checks below and front() is not called on an empty list.
            if (found.isEmpty()) return;
            data = found.front()->itemData() != nullptr;
            app = found.front()->app() != nullptr;
            rule = app && found.front()->app()->excludeRule() != nullptr;
        });
        EXPECT_EQ(items, 1) << device;
        EXPECT_EQ(apps, 1) << device;
        EXPECT_TRUE(data) << device << ": the item keeps its data";
        EXPECT_TRUE(app) << device << ": the item keeps its application";
        EXPECT_TRUE(rule) << device << ": the application keeps its rule";
    }
}

// No names are given, so random ones decide whose records stay. The next test goes through the
// combinations on purpose.
TEST_F(CloudKitManagerTest, WhatBothDevicesMadeOnTheirOwnIsKeptOnceOnEveryDevice) {
    Program a(*cloud), b(*cloud);
    makeTheSameThings(a);
    makeTheSameThings(b);
    ASSERT_FALSE(a.upload().has_value());
    ASSERT_FALSE(b.upload().has_value());
    expectBothEndWithOneOfEach(*cloud, a, b);
}

// The lesser record name stays, so the names decide whose application, rule, item and lists
// stay: every combination, each device uploading first.
TEST(TheSameThingsMadeOnTwoDevices, AreKeptOnceWhicheverRecordsStay) {
    const QStringList kinds = {QStringLiteral("app"), QStringLiteral("rule"), QStringLiteral("item"), QStringLiteral("lists")};
    // Four kinds with two possible winners each make 16 rows, and two upload orders make 32. Row
    // 5, binary 00101, lets b's application (bit 0) and item (bit 2) stay and a's rule and lists,
    // with a uploading first. Row 21 is the same with b first.
    for (int row = 0; row < 32; ++row) {
        // Bit k of the row: device b's record of kinds[k] stays; bit 4: b uploads first.
        const auto bWins = [&](const QString& what) {
            // The item's data goes with its item. What is not among the kinds, which is All, the
            // statistics, Pinned and Image, counts as lists.
            const QString kind = what == QStringLiteral("data") ? QStringLiteral("item")
                                 : kinds.contains(what)        ? what
                                                               : QStringLiteral("lists");
            // The shift binds tighter than the &. For the item, index 2, row 5 gives 5 >> 2 = 1,
            // and 1 & 1 = 1, so b's record stays.
            return (row >> kinds.indexOf(kind) & 1) != 0;
        };
        const auto namer = [&](const QString& device) {
            // `device` is copied into the returned function, so the names do not depend on how
            // long the argument lives. bWins is taken by reference and lives until the end of the
            // row.
            return [&, device](const QString& what) {
                // True for b when b wins and for a when b does not. In row 5 the applications
                // become "1-app-of-b" and "2-app-of-a", and the name starting with 1 is the
                // lesser.
                const bool stays = (device == QStringLiteral("b")) == bWins(what);
                return QStringLiteral("%1-%2-of-%3").arg(stays ? QStringLiteral("1") : QStringLiteral("2"), what, device);
            };
        };
        QStringList who;
        for (const QString& k : kinds) who << k + (bWins(k) ? QStringLiteral(" of b") : QStringLiteral(" of a"));
        SCOPED_TRACE(qPrintable(QStringLiteral("stays: %1; %2 uploads first").arg(who.join(QStringLiteral(", ")),
                                                                                  row & 16 ? QStringLiteral("b") : QStringLiteral("a"))));
        ck::LocalDatabase cloud;
        Program a(cloud), b(cloud);
        makeTheSameThings(a, namer(QStringLiteral("a")));
        makeTheSameThings(b, namer(QStringLiteral("b")));
        // The upload order is all that is swapped; the pulls that follow begin with a in every
        // row.
        Program& first = row & 16 ? b : a;
        Program& second = row & 16 ? a : b;
        ASSERT_FALSE(first.upload().has_value());
        ASSERT_FALSE(second.upload().has_value());
        expectBothEndWithOneOfEach(cloud, a, b);
    }
}

// A device deleted an item and then copied the same text again: the other device ends with the
// new copy, and the new copy stays on the server, whichever of the two record names is lesser.
TEST(TheSameThingsMadeOnTwoDevices, AnItemDeletedAndCopiedAgainIsTheNewCopyEverywhere) {
    // The first copy is called "M-first-copy", between the two names tried here. So the new copy
    // has the lesser name in one run and the greater in the other.
    for (const QString& newName : {QStringLiteral("A-copied-again"), QStringLiteral("Z-copied-again")}) {
        SCOPED_TRACE(qPrintable(newName));
        ck::LocalDatabase cloud;
        Program a(cloud), b(cloud);
        const auto addItem = [&](const QString& name, const QString& title) {
            a.store->backgroundContext()->performAndWait([&] {
                store::Context& c = *a.store->backgroundContext();
                auto* item = newTextCopy(c, QStringLiteral("the text"), QStringLiteral("checksum of the text"));
                item->setTitle(title);
                item->setRecordID(name);
                EXPECT_FALSE(c.save().has_value());
            });
        };
        addItem(QStringLiteral("M-first-copy"), QStringLiteral("first"));
        ASSERT_FALSE(a.upload().has_value());
        pull(b);
        a.store->backgroundContext()->performAndWait([&] {
            store::Context& c = *a.store->backgroundContext();
            for (PasteItem* item : c.fetch<PasteItem>(PasteItem::fetchRequest())) c.deleteObject(item);
            EXPECT_FALSE(c.save().has_value());
        });
        bool deleted = false;
        // Waited for, so that the old record has left the server before the new copy goes up.
        a.manager->deleteRecords({ck::RecordID(QStringLiteral("M-first-copy"), kZone)}, [&](const ck::OptionalError& e) {
            EXPECT_FALSE(e.has_value());
            deleted = true;
        });
        ASSERT_TRUE(qmtest::waitUntil([&] { return deleted; }, std::chrono::seconds(10)));
        addItem(newName, QStringLiteral("again"));
        ASSERT_FALSE(a.upload().has_value());
        // b goes first, as it still holds the old copy and now gets the deletion and the new item
        // together. Its second pull has to leave the result unchanged.
        for (Program* p : {&b, &a, &b}) pull(*p);
        Program c(cloud);
        pull(c);
        for (const auto& [device, p] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"a third device", &c}}) {
            QStringList items;
            p->store->backgroundContext()->performAndWait([&] {
                // Name and title together tell the copies apart: an old one left behind would read
                // "M-first-copy first".
                for (PasteItem* item : p->store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
                    items << item->recordID() + QLatin1Char(' ') + item->title();
            });
            EXPECT_EQ(items, QStringList{newName + QStringLiteral(" again")}) << device;
        }
    }
}

// Whether the server holds a record of that name.
bool serverHas(Program& p, const QString& recordName) {
    // Starts as true, so a fetch whose completion does not run cannot pass for a deleted record.
    bool found = true;
    auto op = std::make_shared<ck::FetchRecordsOperation>(std::vector<ck::RecordID>{ck::RecordID(recordName, kZone)});
    op->database = p.container->privateCloudDatabase();
    op->fetchRecordsCompletionBlock = [&](const std::map<ck::RecordID, ck::Record>& records, const ck::OptionalError&) {
        found = !records.empty();
    };
    // The wait that follows blocks until the operation is finished, which is why its block may
    // write to a local variable.
    p.manager->cloudQueue().addOperation(op);
    p.manager->cloudQueue().waitUntilAllOperationsAreFinished();
    return found;
}

// A device merged the other's application into its own, then the program quit before the other
// device heard of it. A copy the other device then made from that application names the record
// that went; after a restart the first device still reads it as its own application, sends the
// link on, and deletes the record that went if that had failed before the restart.
TEST_F(CloudKitManagerTest, RecordsMergedAwayAreStillKnownAfterARestart) {
    auto a = std::make_unique<Program>(*cloud);
    Program b(*cloud);
    const auto makeApp = [](Program& p, const QString& name) {
        p.store->backgroundContext()->performAndWait([&] {
            store::Context& c = *p.store->backgroundContext();
            auto* app = c.insert<Application>();
            app->setBundleID(QStringLiteral("org.example.Editor"));
            app->setRecordID(name);
            app->markUnsynced();
            EXPECT_FALSE(c.save().has_value());
        });
    };
    // a has the lesser name, so a keeps its own application and b's record is the one to go.
    makeApp(*a, QStringLiteral("1-app-of-a"));
    makeApp(b, QStringLiteral("2-app-of-b"));
    ASSERT_FALSE(a->upload().has_value());
    ASSERT_FALSE(b.upload().has_value());
    // a merges b's application into its own; deleting b's record from the server fails, also
    // when tried again at the end of the pull.
    cloud->failNext(2, ck::ErrorCode::NetworkFailure, std::nullopt, QStringLiteral("modifyRecords"));
    pull(*a);
    // Makes sure that the deletions did fail. Otherwise the check after the restart would pass
    // with nothing left to delete.
    ASSERT_TRUE(serverHas(*a, QStringLiteral("2-app-of-b")));
    // b, not having pulled, copies from its application.
    b.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *b.store->backgroundContext();
        auto* item = newTextCopy(c, QStringLiteral("copied on b"), QStringLiteral("checksum of the copy"));
        // b's application still has the name "2-app-of-b", so the item is uploaded with a link to
        // the record that a has merged away.
        item->setApp(c.fetch<Application>(Application::fetchRequest()).front());
        EXPECT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(b.upload().has_value());

    // The path is copied first, since `root` goes with the object. reset() has to come before
    // make_unique: the assignment alone would build the new Program, and open the same store,
    // while the old one was still there.
    const QString folder = a->root;
    a.reset();
    a = std::make_unique<Program>(*cloud, folder);
    pull(*a);
    const auto appOfTheItem = [](Program& p) {
        QString name = QStringLiteral("(no item)");
        p.store->backgroundContext()->performAndWait([&] {
            auto items = p.store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest());
            if (!items.isEmpty()) name = items.front()->app() ? items.front()->app()->recordID() : QString();
        });
        return name;
    };
    // The server's item names "2-app-of-b". That it leads to a's application here means the
    // restarted program still knew which record took the other's place.
    EXPECT_EQ(appOfTheItem(*a), QStringLiteral("1-app-of-a"));
    EXPECT_EQ(a->manager->pendingRelationCount(), 0);
    EXPECT_FALSE(serverHas(*a, QStringLiteral("2-app-of-b"))) << "the merged record is deleted after the restart";
    // Sends the corrected link. c knows nothing of the merge, so it can find the application only
    // by what the server's item record says.
    ASSERT_FALSE(a->upload().has_value());

    // The server holds one application, and the item names it.
    Program c(*cloud);
    pull(c);
    EXPECT_EQ(appOfTheItem(c), QStringLiteral("1-app-of-a"));
    c.store->backgroundContext()->performAndWait([&] {
        EXPECT_EQ(c.store->backgroundContext()->fetch<Application>(Application::fetchRequest()).size(), 1);
    });

    // A reset of the local database forgets them with the change tokens.
    EXPECT_TRUE(a->bookkeeping->hasValue(QmCloudManager::supersededRecordNamesDefaultsKey));
    a->manager->reset();
    EXPECT_FALSE(a->bookkeeping->hasValue(QmCloudManager::supersededRecordNamesDefaultsKey));
}

namespace {

// An item uploaded from `p` whose application is held back, so that its record names an
// application the server does not have yet. Returns the item's record name.
QString uploadAnItemWithoutItsApplication(Program& p, const QString& what = QStringLiteral("early")) {
    // The application is saved as synced, so the upload passes over it and sends the item with a
    // link to a record the server lacks. `what` goes into the bundle ID and the checksum, so a
    // second call on the same device makes a second pair.
    QString name;
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.") + what);
        app->setName(QStringLiteral("Late"));
        app->setSynced(true); // held back
        auto* item = newTextCopy(c, QStringLiteral("the secret text"), QStringLiteral("checksum of the item ") + what);
        item->setApp(app);
        EXPECT_FALSE(c.save().has_value());
    });
    EXPECT_FALSE(p.upload().has_value());
    p.store->backgroundContext()->performAndWait([&] {
        name = PasteItem::fetchPasteItem(QStringLiteral("checksum of the item ") + what, *p.store->backgroundContext())->recordID();
    });
    return name;
}

void uploadTheApplication(Program& p) {
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
        // Marks all applications of the device, the held-back one included. Items are not marked,
        // so the item's record is not sent again by this.
        for (Application* app : c.fetch<Application>(Application::fetchRequest())) app->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    EXPECT_FALSE(p.upload().has_value());
}

// The name of the application of the device's only item; "(no item)" without one.
QString applicationOfTheItem(Program& p) {
    QString name = QStringLiteral("(no item)");
    p.store->backgroundContext()->performAndWait([&] {
        auto items = p.store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest());
        // Keeps three answers apart: no item at all, an item without an application, which gives a
        // null string, and an item with one.
        if (!items.isEmpty()) name = items.front()->app() ? items.front()->app()->name() : QString();
    });
    return name;
}

int countOf(Program& p, const QString& entity) {
    int n = -1;
    p.store->backgroundContext()->performAndWait([&] { n = *p.store->backgroundContext()->count(store::FetchRequest(entity)); });
    return n;
}

} // namespace

// An item pulled before its application: the link waits, also when the program quits, and is
// made when the application arrives after the restart.
TEST_F(CloudKitManagerTest, ALinkWaitingForItsOtherEndIsMadeAfterARestart) {
    Program a(*cloud);
    auto b = std::make_unique<Program>(*cloud);
    uploadAnItemWithoutItsApplication(a);
    pull(*b);
    EXPECT_EQ(applicationOfTheItem(*b), QString());
    EXPECT_EQ(b->manager->pendingRelationCount(), 1);
    // What waits is the link, not the item's content.
    const QVariant stored = b->bookkeeping->object(QmCloudManager::pendingRelationsDefaultsKey);
    ASSERT_TRUE(stored.isValid());
    // The item's text contains the word "secret", so finding it here would mean that the text had
    // been written to the bookkeeping with the link.
    EXPECT_FALSE(QJsonDocument::fromVariant(stored).toJson().contains("secret")) << QJsonDocument::fromVariant(stored).toJson().constData();

    const QString folder = b->root;
    b.reset();
    b = std::make_unique<Program>(*cloud, folder);
    // Already 1 before a pull has run, so the waiting link was read back from the bookkeeping.
    EXPECT_EQ(b->manager->pendingRelationCount(), 1);
    uploadTheApplication(a);
    pull(*b);
    EXPECT_EQ(applicationOfTheItem(*b), QStringLiteral("Late"));
    EXPECT_EQ(b->manager->pendingRelationCount(), 0);
    EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingRelationsDefaultsKey));
    EXPECT_EQ(b->unsynced(), 0) << "the link is the server's already";
}

// An item edited while its link waits goes up with the link it came with, so that the server
// and the other devices keep it.
TEST_F(CloudKitManagerTest, AnItemEditedWhileItsLinkWaitsKeepsItOnTheServer) {
    Program a(*cloud), b(*cloud);
    uploadAnItemWithoutItsApplication(a);
    pull(b);
    b.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *b.store->backgroundContext();
        PasteItem* item = c.fetch<PasteItem>(PasteItem::fetchRequest()).front();
        item->setTitle(QStringLiteral("edited on b"));
        item->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    // b has no application object yet, so its item points at none. The upload has to add the link
    // from the waiting relations, or the server's record could lose it.
    ASSERT_FALSE(b.upload().has_value());
    uploadTheApplication(a);
    for (Program* p : {&a, &b}) pull(*p);
    // a sends its application and not the item, so the item record c reads is the one that b
    // uploaded after the edit.
    Program c(*cloud);
    pull(c);
    for (Program* p : {&a, &b, &c}) EXPECT_EQ(applicationOfTheItem(*p), QStringLiteral("Late"));
}

// The item of a waiting link is deleted before its application arrives, on this device or on
// the other: the link is dropped, nothing comes back, and the application arrives as usual. An
// application deleted before it ever arrived drops the link too, and the item stays.
TEST_F(CloudKitManagerTest, AWaitingLinkWhoseItemOrApplicationWasDeletedMeanwhileIsDropped) {
    enum class Deleted { itemHere, itemOnTheOtherDevice, application };
    for (const Deleted deleted : {Deleted::itemHere, Deleted::itemOnTheOtherDevice, Deleted::application}) {
        SCOPED_TRACE(int(deleted));
        // The Programs of the case before are destroyed by now, so the cloud they used can be
        // replaced.
        cloud = std::make_unique<ck::LocalDatabase>();
        Program a(*cloud);
        auto b = std::make_unique<Program>(*cloud);
        const QString item = uploadAnItemWithoutItsApplication(a);
        pull(*b);
        ASSERT_EQ(b->manager->pendingRelationCount(), 1);
        // Sends a bare delete operation and leaves a's store alone, so a keeps its objects and can
        // still upload the application afterwards.
        const auto deleteFromTheServer = [&](const QString& name) {
            auto del = std::make_shared<ck::ModifyRecordsOperation>(std::vector<ck::Record>{},
                                                                    std::vector<ck::RecordID>{ck::RecordID(name, kZone)});
            del->database = a.container->privateCloudDatabase();
            a.manager->cloudQueue().addOperation(del);
            a.manager->cloudQueue().waitUntilAllOperationsAreFinished();
        };
        if (deleted == Deleted::itemHere) {
            b->store->backgroundContext()->performAndWait([&] {
                store::Context& c = *b->store->backgroundContext();
                c.deleteObject(c.fetch<PasteItem>(PasteItem::fetchRequest()).front());
                EXPECT_FALSE(c.save().has_value());
            });
        } else if (deleted == Deleted::itemOnTheOtherDevice) {
            deleteFromTheServer(item);
        }
        const QString folder = b->root;
        // The restart lies between the item's deletion and the arrival of the application, so
        // dropping the link cannot rest on what the first run had in memory.
        b.reset();
        b = std::make_unique<Program>(*cloud, folder);
        uploadTheApplication(a);
        // The application is uploaded and then deleted before b pulls, so b pulls when the record
        // is already gone.
        if (deleted == Deleted::application) {
            QString app;
            a.store->backgroundContext()->performAndWait(
                [&] { app = a.store->backgroundContext()->fetch<Application>(Application::fetchRequest()).front()->recordID(); });
            deleteFromTheServer(app);
        }
        pull(*b);
        // Items and applications are expected to be 0 and 1 when the item was deleted, on either
        // device, and 1 and 0 when the application was.
        EXPECT_EQ(countOf(*b, PasteItem::entityName()), deleted == Deleted::application ? 1 : 0);
        EXPECT_EQ(countOf(*b, Application::entityName()), deleted == Deleted::application ? 0 : 1);
        EXPECT_EQ(b->manager->pendingRelationCount(), 0);
        EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingRelationsDefaultsKey));
        EXPECT_EQ(b->unsynced(), 0);
        if (deleted == Deleted::itemOnTheOtherDevice) {
            EXPECT_FALSE(serverHas(*b, item));
        }
    }
}

// The run ended after the application had arrived but before the link was made: the next pull
// makes it, even one that brings nothing new. Entries the program cannot read are skipped.
TEST_F(CloudKitManagerTest, ALinkLeftWaitingByAnEarlierRunIsMadeByTheNextPull) {
    Program a(*cloud);
    auto b = std::make_unique<Program>(*cloud);
    uploadAnItemWithoutItsApplication(a);
    pull(*b);
    uploadTheApplication(a);
    // The relation pass does not run: the program quits before it.
    b->manager->syncRelationsHandler = [](std::function<void()> done) { done(); };
    pull(*b);
    // These two checks pin down the state in between: the application is in b's store, but the
    // item does not point at it yet.
    EXPECT_EQ(countOf(*b, Application::entityName()), 1);
    EXPECT_EQ(applicationOfTheItem(*b), QString());
    const QString folder = b->root;
    b.reset();
    {
        // No Program runs on this folder now, and this object goes at the end of the block, before
        // the next Program opens the same file.
        defaults::UserDefaults bookkeeping(folder + QStringLiteral("/standard.json"));
        QVariantList entries = bookkeeping.array(QmCloudManager::pendingRelationsDefaultsKey);
        ASSERT_EQ(entries.size(), 1);
        ck::Record foreign(QStringLiteral("sqlite_master"), ck::RecordID(QStringLiteral("x"), kZone));
        foreign.set(QStringLiteral("app"), ck::Value(ck::Reference(ck::RecordID(QStringLiteral("y"), kZone), ck::ReferenceAction::None)));
        // Four entries join the real one: a number, a string, a map whose "fields" is a number,
        // and a record of a foreign type. Of these five, the count after the restart may show just
        // the real one.
        entries << QVariant(qint64(42)) << QStringLiteral("not a record") << QVariantMap{{QStringLiteral("fields"), 1}}
                << foreign.toJson().toVariantMap();
        bookkeeping.set(QmCloudManager::pendingRelationsDefaultsKey, entries);
        // An entry whose entity name is a number does the same for the waiting merges.
        bookkeeping.set(QmCloudManager::pendingLinkMergesDefaultsKey, QVariantList{QVariantMap{{QStringLiteral("entityName"), 7}}});
    }
    b = std::make_unique<Program>(*cloud, folder);
    EXPECT_EQ(b->manager->pendingRelationCount(), 1);
    // a has uploaded nothing since b's last pull, so the link has to be made from the bookkeeping
    // and the application already in the store.
    pull(*b);
    EXPECT_EQ(applicationOfTheItem(*b), QStringLiteral("Late"));
    EXPECT_EQ(b->manager->pendingRelationCount(), 0);
    EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingRelationsDefaultsKey));
    EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingLinkMergesDefaultsKey));

    // A reset of the local database forgets what waits.
    uploadAnItemWithoutItsApplication(a, QStringLiteral("later"));
    pull(*b);
    ASSERT_TRUE(b->bookkeeping->hasValue(QmCloudManager::pendingRelationsDefaultsKey));
    b->manager->reset();
    EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingRelationsDefaultsKey));
    EXPECT_EQ(b->manager->pendingRelationCount(), 0);
}

// Both devices copied one text; only the device whose record goes put it into a list, which has
// not reached the server when the other device merges the two. The list is taken on when it
// arrives, after a restart too, and goes up with the record that stays.
TEST_F(CloudKitManagerTest, AListTheOtherCopyWasInIsTakenOnWhenItArrivesAfterARestart) {
    Program a(*cloud);
    auto b = std::make_unique<Program>(*cloud);
    // Makes one item under a given name and uploads it. The list is saved as synced and stays
    // behind, so the item goes up naming a list that the server does not have.
    const auto copy = [](Program& p, const QString& recordName, bool inAList) {
        p.store->backgroundContext()->performAndWait([&] {
            store::Context& c = *p.store->backgroundContext();
            auto* item = newTextCopy(c, QStringLiteral("copied on both"), QStringLiteral("checksum of the text"));
            item->setRecordID(recordName);
            if (inAList) {
                auto* list = c.insert<PasteList>();
                list->setName(QStringLiteral("Work"));
                list->setSynced(true); // held back
                item->setList(list);
            }
            EXPECT_FALSE(c.save().has_value());
        });
        EXPECT_FALSE(p.upload().has_value());
    };
    // b's item has the lesser name and stays, while a's, the one in the list, goes. The list
    // therefore has to pass from one record to the other.
    copy(a, QStringLiteral("2-item-of-a"), true);
    copy(*b, QStringLiteral("1-item-of-b"), false);
    pull(*b);
    // What waits is the list of the record that went. It is kept under a key of its own, because
    // it has to end up on another item than the one that named it.
    EXPECT_EQ(b->manager->pendingRelationCount(), 1);
    ASSERT_TRUE(b->bookkeeping->hasValue(QmCloudManager::pendingLinkMergesDefaultsKey));

    const QString folder = b->root;
    b.reset();
    b = std::make_unique<Program>(*cloud, folder);
    a.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *a.store->backgroundContext();
        c.fetch<PasteList>(PasteList::fetchRequest()).front()->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.upload().has_value());
    pull(*b);
    EXPECT_EQ(b->manager->pendingRelationCount(), 0);
    EXPECT_FALSE(b->bookkeeping->hasValue(QmCloudManager::pendingLinkMergesDefaultsKey));
    // The server knows b's item without a list, so the item has to go up again before c can see it
    // in "Work".
    ASSERT_FALSE(b->upload().has_value());

    Program c(*cloud);
    pull(c);
    for (Program* p : {b.get(), &c}) {
        p->store->backgroundContext()->performAndWait([&] {
            auto items = p->store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest());
            ASSERT_EQ(items.size(), 1);
            EXPECT_EQ(items.front()->recordID(), QStringLiteral("1-item-of-b"));
            ASSERT_NE(items.front()->list(), nullptr);
            EXPECT_EQ(items.front()->list()->name(), QStringLiteral("Work"));
        });
    }
}

// Both devices copied one text and only one of them put it into a list: the item stays in that
// list on both and on the server, whose item record stays, also when the other device edited the
// item meanwhile.
TEST(TheSameThingsMadeOnTwoDevices, AListOnlyOneOfThemPutTheItemInStays) {
    struct Case {
        bool bPutItInTheList;
        bool bsItemStays;
        bool theOtherEditsBeforeItPulls;
        // The item comes in an earlier page of the pull than its list.
        bool oneRecordAPage;
    };
    std::vector<Case> cases;
    // The bits of the row set the four fields. Row 6, binary 0110: the list is on a, b's item
    // stays, b edits before it pulls, and pages keep their usual size. Each device has to end with
    // "Work, edited".
    for (int row = 0; row < 16; ++row) cases.push_back({(row & 1) != 0, (row & 2) != 0, (row & 4) != 0, (row & 8) != 0});
    for (const Case& k : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("in the list on %1; the item of %2 stays%3%4")
                                    .arg(k.bPutItInTheList ? "b" : "a", k.bsItemStays ? "b" : "a",
                                         k.theOtherEditsBeforeItPulls ? "; the other device edits it before it pulls" : "",
                                         k.oneRecordAPage ? "; one record a page" : "")));
        ck::LocalDatabase cloud;
        if (k.oneRecordAPage) {
            // One field is changed and the rest of the limits kept, before a Program uses this
            // cloud. With one record a page, an item and its list cannot arrive in the same page.
            ck::EngineLimits limits = cloud.engine()->limits();
            limits.zoneChangesPageSize = 1;
            cloud.engine()->setLimits(limits);
        }
        Program a(cloud), b(cloud);
        const auto copy = [&](Program& p, bool stays, bool inList) {
            p.store->backgroundContext()->performAndWait([&] {
                store::Context& c = *p.store->backgroundContext();
                auto* item = newTextCopy(c, QStringLiteral("copied on both"), QStringLiteral("checksum of the text"));
                // The digit decides the merge, as the lesser name stays; the letter shows whose
                // record it is when a check fails.
                item->setRecordID(stays ? QStringLiteral("1-item-of-") + (&p == &a ? "a" : "b") : QStringLiteral("2-item-of-") + (&p == &a ? "a" : "b"));
                if (inList) {
                    auto* list = c.insert<PasteList>();
                    list->setName(QStringLiteral("Work"));
                    list->markUnsynced();
                    item->setList(list);
                }
                EXPECT_FALSE(c.save().has_value());
            });
        };
        // b gets the opposite of both flags that a gets, so exactly one of the records is to stay
        // and exactly one device has the list.
        copy(a, !k.bsItemStays, !k.bPutItInTheList);
        copy(b, k.bsItemStays, k.bPutItInTheList);
        ASSERT_FALSE(a.upload().has_value());
        ASSERT_FALSE(b.upload().has_value());
        if (k.theOtherEditsBeforeItPulls) {
            // The device without the list makes the edit, so its item is the newer one. Its title
            // has to be kept, and its missing list must not displace the other's list.
            Program& other = k.bPutItInTheList ? a : b;
            other.store->backgroundContext()->performAndWait([&] {
                store::Context& c = *other.store->backgroundContext();
                PasteItem* item = c.fetch<PasteItem>(PasteItem::fetchRequest()).front();
                item->setTitle(QStringLiteral("edited"));
                item->markUnsynced();
                EXPECT_FALSE(c.save().has_value());
            });
        }
        for (Program* p : {&a, &b, &a, &b}) pull(*p);
        for (Program* p : {&a, &b}) {
            ASSERT_FALSE(p->upload().has_value());
            pull(*p);
        }
        // b uploaded after a's last pull, so a pulls once more before the three are compared.
        pull(a);
        Program c(cloud);
        pull(c);
        const auto itemOf = [](Program& p) {
            QStringList out;
            p.store->backgroundContext()->performAndWait([&] {
                for (PasteItem* item : p.store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
                    out << (item->list() ? item->list()->name() : QStringLiteral("(no list)")) + QStringLiteral(", ") + item->title();
            });
            return out;
        };
        const QString title = k.theOtherEditsBeforeItPulls ? QStringLiteral("edited") : QString();
        for (const auto& [device, p] : {std::pair{"a", &a}, std::pair{"b", &b}, std::pair{"a third device", &c}})
            EXPECT_EQ(itemOf(*p), QStringList{QStringLiteral("Work, ") + title}) << device;
    }
}

// Here the missing list is a change made on purpose and has to reach the other device, unlike the
// missing list of a copy that is merged.
TEST_F(CloudKitManagerTest, AnItemTakenOutOfItsListLeavesItOnTheOtherDevice) {
    Program a(*cloud), b(*cloud);
    a.addItems(1);
    a.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *a.store->backgroundContext();
        auto* list = c.insert<PasteList>();
        list->setName(QStringLiteral("Work"));
        list->markUnsynced();
        PasteItem* item = c.fetch<PasteItem>(PasteItem::fetchRequest()).front();
        item->setList(list);
        item->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.upload().has_value());
    pull(b);
    const auto listOf = [](Program& p) {
        QString name = QStringLiteral("(no item)");
        p.store->backgroundContext()->performAndWait([&] {
            auto items = p.store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest());
            if (!items.isEmpty()) name = items.front()->list() ? items.front()->list()->name() : QString();
        });
        return name;
    };
    ASSERT_EQ(listOf(b), QStringLiteral("Work"));
    a.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *a.store->backgroundContext();
        PasteItem* item = c.fetch<PasteItem>(PasteItem::fetchRequest()).front();
        item->setList(nullptr);
        // The upload before left the item synced, so it is marked again for the removal to go up.
        item->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.upload().has_value());
    pull(b);
    // An empty name and not "(no item)": b still has the item, just in no list.
    EXPECT_EQ(listOf(b), QString());
}

TEST_F(CloudKitManagerTest, ALimitErrorHalvesTheBatchAndAOneItemLimitErrorStops) {
    Program a(*cloud);
    a.addItems(6);
    // The first request is too large; the next pass sends half as many a request.
    cloud->failNext(1, ck::ErrorCode::LimitExceeded, std::nullopt, QStringLiteral("modifyRecords"));
    // The small limit makes the halving visible: 4 is refused, 2 comes next, and six items fill
    // three requests of that size.
    ASSERT_FALSE(a.upload(4).has_value());
    EXPECT_EQ(a.unsynced(), 0);

    // A limit error naming exactly one record cannot be halved away: the upload stops with it.
    a.addItems(1, QStringLiteral("big"));
    QString name;
    a.store->backgroundContext()->performAndWait([&] {
        // Give the objects their record names, then make one of them fail.
        std::vector<ck::Record> records;
        CloudKitManager::ObjectMap map;
        // The first six items are synced by now, so the new one is the one record built. Saving
        // keeps the record name it was given, and the upload below then sends the very name that
        // failItems is told to refuse.
        a.manager->prepareUnsynced(QStringLiteral("PasteItem"), *a.store->backgroundContext(), records, map, nullptr);
        EXPECT_FALSE(a.store->backgroundContext()->save().has_value());
        name = records.front().recordID().recordName;
    });
    cloud->failItems({name}, ck::ErrorCode::LimitExceeded);
    const ck::OptionalError e = a.upload();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(QmCloudManager::isError(*e, ck::ErrorCode::LimitExceeded));
    EXPECT_EQ(a.manager->syncStatus().kind, SyncStatus::Kind::stop);
    EXPECT_EQ(a.unsynced(), 1) << "nothing of a failed request is marked synced";
}

TEST_F(CloudKitManagerTest, AnObjectEditedDuringItsUploadStaysUnsynced) {
    Program a(*cloud);
    a.addItems(2);
    store::Context* c = a.store->backgroundContext();
    // The upload is taken apart into prepareUnsynced and saveAndSync so that an edit can fall
    // between them. The records and the map come from one call and are handed on together.
    std::vector<ck::Record> records;
    CloudKitManager::ObjectMap map;
    c->performAndWait([&] {
        a.manager->prepareUnsynced(QStringLiteral("PasteItem"), *c, records, map, nullptr);
        EXPECT_FALSE(c->save().has_value());
        // One item changes after its record was built.
        PasteItem* edited = PasteItem::fetchPasteItem(QStringLiteral("item 0"), *c);
        // A short pause, so that a time taken at the edit differs from one taken when the record
        // was built.
        QThread::msleep(5);
        edited->setTitle(QStringLiteral("newer"));
        edited->markUnsynced();
        EXPECT_FALSE(c->save().has_value());
    });
    bool done = false;
    a.manager->saveAndSync(records, map, *c, ck::SavePolicy::AllKeys, [&](const ck::OptionalError& e) {
        EXPECT_FALSE(e.has_value());
        done = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(10)));
    // Two items were sent. "item 1" is synced now; "item 0" is not, because the record that went
    // up lacks its new title.
    EXPECT_EQ(a.unsynced(), 1) << "the newer change goes with the next upload";
    ASSERT_FALSE(a.upload().has_value());
    EXPECT_EQ(a.unsynced(), 0);
}

TEST_F(CloudKitManagerTest, AnObjectMergedDuringItsUploadKeepsTheRecordThatStays) {
    Program a(*cloud), b(*cloud);
    // The names decide which record stays: the other device's.
    const auto makeAllList = [](Program& p, const QString& name) {
        p.store->backgroundContext()->performAndWait([&] {
            store::Context& c = *p.store->backgroundContext();
            PasteList* all = PasteList::getOrCreateDefaultAllList(c);
            all->setRecordID(name);
            EXPECT_FALSE(c.save().has_value());
        });
    };
    // "A-all-list-of-b" is less than "B-all-list-of-a", so a has to give up its own name when it
    // meets b's list.
    makeAllList(b, QStringLiteral("A-all-list-of-b"));
    makeAllList(a, QStringLiteral("B-all-list-of-a"));
    ASSERT_FALSE(b.upload().has_value());
    store::Context* c = a.store->backgroundContext();
    std::vector<ck::Record> records;
    CloudKitManager::ObjectMap map;
    c->performAndWait([&] {
        // The record is built before the merge and carries a's own name, which a's list no longer
        // has by the time the record is sent.
        a.manager->prepareUnsynced(QStringLiteral("PasteList"), *c, records, map, nullptr);
        EXPECT_FALSE(c->save().has_value());
    });
    ASSERT_EQ(records.size(), 1u);
    // A pull merges the list into the other device's record while its own is on the way.
    pull(a);
    bool done = false;
    // The late record goes out under the name that was merged away. The upload and pulls after it
    // still have to end with one list on both devices.
    a.manager->saveAndSync(records, map, *c, ck::SavePolicy::AllKeys, [&](const ck::OptionalError& e) {
        EXPECT_FALSE(e.has_value());
        done = true;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(10)));
    ASSERT_FALSE(a.upload().has_value());
    pull(a);
    for (Program* p : {&a, &b}) pull(*p);
    for (Program* p : {&a, &b})
        p->store->backgroundContext()->performAndWait([&] {
            auto lists = p->store->backgroundContext()->fetch<PasteList>(PasteList::fetchRequest());
            // Inside a lambda a failing ASSERT_EQ leaves just the lambda, which is enough to keep
            // front() from being called on an empty list.
            ASSERT_EQ(lists.size(), 1) << "the All list is neither lost nor kept twice";
            EXPECT_EQ(lists.front()->recordID(), QStringLiteral("A-all-list-of-b"));
        });
}

TEST_F(CloudKitManagerTest, WithSyncOffNothingIsSentAndNothingReportsSuccess) {
    Program a(*cloud);
    a.addItems(3);
    const std::optional<QDateTime> before = a.manager->lastSyncDate();
    a.manager->setEnableCustomZoneSync(false);
    const ck::OptionalError e = a.upload();
    ASSERT_TRUE(e.has_value()) << "an upload with sync off is no success";
    EXPECT_EQ(a.unsynced(), 3);
    EXPECT_EQ(a.manager->lastSyncDate(), before);
    bool deleted = false;
    // The completion has to come although nothing is sent, and with an error, or a caller waiting
    // for it would hang or take the records for deleted.
    a.manager->deleteRecords({ck::RecordID(QStringLiteral("X"), kZone)}, [&](const ck::OptionalError& err) {
        EXPECT_TRUE(err.has_value());
        deleted = true;
    });
    EXPECT_TRUE(qmtest::waitUntil([&] { return deleted; }, std::chrono::seconds(5)));
}

TEST_F(CloudKitManagerTest, TheSyncOperationUploadsThenPullsAndFinishes) {
    Program a(*cloud), b(*cloud);
    b.addItems(2, QStringLiteral("from b"));
    ASSERT_FALSE(b.upload().has_value());
    a.addItems(1);
    // The operation puts its work on the main thread, so the wait below has to let that thread's
    // events run. The three items at the end are two from b and the one made here.
    platform::OperationQueue syncQueue(QStringLiteral("syncQueue"));
    auto op = std::make_shared<SyncOperation>(*a.manager);
    bool finished = false;
    op->setCompletionBlock([&] { finished = true; });
    syncQueue.addOperation(op);
    ASSERT_TRUE(qmtest::waitUntil([&] { return finished; }, std::chrono::seconds(30)));
    EXPECT_EQ(a.unsynced(), 0);
    int items = 0;
    a.store->backgroundContext()->performAndWait([&] { items = *a.store->backgroundContext()->count(PasteItem::fetchRequest()); });
    EXPECT_EQ(items, 3);
}

TEST_F(CloudKitManagerTest, DeletesRecordsInRequestsOf400) {
    Program a(*cloud);
    // One more than a full request of 400, so a second request carries a single record and the
    // total has to be added up over both.
    a.addItems(401);
    ASSERT_FALSE(a.upload().has_value());
    int deleted = -1;
    // -1 stands for no answer yet and -2 for an error, so a failure ends the wait at once and
    // shows in the check.
    a.manager->deleteAllRecords([&](std::variant<int, ck::Error> r) { deleted = std::holds_alternative<int>(r) ? std::get<int>(r) : -2; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return deleted != -1; }, std::chrono::seconds(30)));
    EXPECT_EQ(deleted, 401);
}

TEST_F(CloudKitManagerTest, UnsyncedItemsAreDeletedLocallyOnly) {
    Program a(*cloud);
    a.addItems(2);
    // The store is waited for before counting, as the deletion may still be running in the
    // background when this call returns.
    a.manager->deleteUnsyncedItems();
    a.store->waitForBackgroundWork();
    EXPECT_EQ(a.unsynced(), 0);
}

TEST(LastSyncText, CountsSecondsMinutesHoursThenShowsTheDate) {
    ck::LocalDatabase cloud;
    Program p(cloud);
    const QDateTime last(QDate(2026, 12, 30), QTime(8, 0), QTimeZone::utc());
    p.manager->setLastSyncDate(last);
    // The cases lie on the borders. 3599.6 s is 59.99 minutes and expected as 60, so minutes are
    // rounded. 86399 s is 23.9997 hours and expected as 23, so hours are cut off. -10 is a last
    // sync in the future, as after a change of the clock.
    struct Case {
        double seconds;
        QString expected;
    } cases[] = {
        {59.9, QStringLiteral("A few seconds ago")}, {60, QStringLiteral("1 minutes ago")},
        {3599.6, QStringLiteral("60 minutes ago")},  {3600, QStringLiteral("1 hours ago")},
        {86399, QStringLiteral("23 hours ago")},     {-10, QStringLiteral("A few seconds ago")},
    };
    // The present time is passed in, so the result does not depend on the clock. Adding
    // milliseconds keeps the tenths of a second that the cases need.
    for (const Case& c : cases)
        EXPECT_EQ(p.manager->lastSyncText(last.addMSecs(qint64(c.seconds * 1000))), c.expected) << c.seconds;
    EXPECT_FALSE(p.manager->lastSyncText(last.addSecs(86400)).contains(QStringLiteral("ago")));
    p.manager->setLastSyncDate(std::nullopt);
    EXPECT_EQ(p.manager->lastSyncText(), QStringLiteral("Never"));
}

TEST(CanStartSync, NeedsTheSwitchTheZoneAndAnIdleEngine) {
    ck::LocalDatabase cloud;
    Program p(cloud);
    sharedDefaults().set(rawValue(SettingsKey::enableSync), false);
    EXPECT_FALSE(p.manager->canStartSync());
    // The answer changes with no call to the manager in between, so canStartSync() has to look at
    // the shared setting each time.
    sharedDefaults().set(rawValue(SettingsKey::enableSync), true);
    EXPECT_TRUE(p.manager->canStartSync());
    // A stop that carries an error keeps a sync from starting, just as the switch does.
    p.manager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)));
    EXPECT_FALSE(p.manager->canStartSync());
}

// A change the program could not send at once: it goes up on its own once the sync may run.
TEST(SyncCoordinatorUpload, AChangeMadeWhenSyncCouldNotRunGoesUpLater) {
    struct Case {
        const char* what;
        SyncStatus statusAtTheChange;
        std::function<void(SyncCoordinator&, CloudKitManager&)> then;
    };
    // Each case pairs a status that holds the upload back with the event that lets it go: the
    // running sync ends, or the server answers again.
    const std::vector<Case> cases = {
        {"a sync was running", SyncStatus::syncing(), [](SyncCoordinator&, CloudKitManager& m) { m.setSyncStatus(SyncStatus::stop()); }},
        {"the server could not be reached", SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)),
         [](SyncCoordinator& s, CloudKitManager&) { s.serverReachableAgain(); }},
    };
    sharedDefaults().set(rawValue(SettingsKey::enableSync), true);
    for (const Case& c : cases) {
        ck::LocalDatabase cloud;
        Program p(cloud);
        // Declared after p, so it is destroyed before the manager and the store it was given. The
        // random token name keeps one case from starting with the token of another.
        SyncCoordinator sync(*p.manager, *p.store,
                             std::make_shared<HistoryTokenKeeper>(qmtest::sandboxDir() + "/token-" + QUuid::createUuid().toString(QUuid::WithoutBraces)));
        p.addItems(1);
        p.manager->setSyncStatus(c.statusAtTheChange);
        // Called by hand, since start() is not called in this test.
        sync.localObjectsDidChange();
        // 1300 ms is longer than the 1000 ms of kDebounceMs, so an upload scheduled in spite of
        // the status would have begun by now.
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(1300));
        EXPECT_EQ(p.unsynced(), 1) << c.what << ": nothing goes while it cannot";
        c.then(sync, *p.manager);
        // The count reaches 0 after the upload, when the operation may still be pulling. The queue
        // is therefore waited for as well, before the objects that its callbacks use are
        // destroyed.
        EXPECT_TRUE(qmtest::waitUntil([&] { return p.unsynced() == 0; }, std::chrono::seconds(5))) << c.what;
        // The sync's pull ends on the main thread.
        EXPECT_TRUE(qmtest::waitUntil([&] { return sync.syncQueue().operations().empty(); }, std::chrono::seconds(10)));
    }
}

TEST(Chunked, CutsInOrderWithTheRestLast) {
    const std::vector<int> seven{1, 2, 3, 4, 5, 6, 7};
    // Gives 1 2 3, then 4 5 6, then 7. Empty input gives no chunk at all, not one empty chunk, so
    // a loop over the chunks does nothing.
    const auto chunks = chunked(seven, 3);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2], std::vector<int>{7});
    EXPECT_TRUE(chunked(std::vector<int>{}, 3).empty());
}

} // namespace
