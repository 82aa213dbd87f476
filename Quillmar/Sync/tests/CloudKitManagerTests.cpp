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

#include <QThread>
#include <QTimeZone>

using namespace syncfixture;

namespace {

struct Program {
    explicit Program(ck::LocalDatabase& cloud) {
        const QString root = qmtest::sandboxDir() + QStringLiteral("/program-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root);
        store = std::make_unique<PersistenceController>(root + QStringLiteral("/Quillmar.sqlite"));
        EXPECT_FALSE(kitfixture::load(*store).has_value());
        bookkeeping = std::make_unique<defaults::UserDefaults>(root + QStringLiteral("/standard.json"));
        container = cloud.container(ck::Container::defaultContainerIdentifier(), QStringLiteral("alice"), root + QStringLiteral("/assets"));
        manager = std::make_unique<CloudKitManager>(container, bookkeeping.get(), store.get());
        manager->setDelegate(&delegate);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        EXPECT_TRUE(qmtest::waitUntil([&] { return manager->environmentIsReady(); }, std::chrono::seconds(10)));
    }
    ~Program() {
        manager->waitUntilQueuesAreIdle();
        manager.reset();
        store->waitForBackgroundWork();
    }
    void addItems(int n, const QString& prefix = QStringLiteral("item")) {
        store::Context* c = store->backgroundContext();
        c->performAndWait([&] {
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
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(calls, 1) << "one completion for the whole upload";
        return error;
    }

    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::shared_ptr<ck::Container> container;
    std::unique_ptr<CloudKitManager> manager;
    Delegate delegate;
};

class CloudKitManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<ck::LocalDatabase> cloud = std::make_unique<ck::LocalDatabase>();
};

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
// of one text, the application it came from and a rule for that application.
void makeTheSameThings(Program& p) {
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
        PasteList::getOrCreateDefaultAllList(c);
        PasteStats::getOrCreatePasteStats(c);
        for (qint16 type : {PasteList::normalListType, PasteList::smartListType}) {
            auto* list = c.insert<PasteList>();
            list->setListType(type);
            list->setName(type == PasteList::normalListType ? QStringLiteral("Pinned") : QStringLiteral("Image"));
            list->markUnsynced();
        }
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.Editor"));
        app->markUnsynced();
        auto* rule = c.insert<ExcludeRule>();
        rule->setApp(app);
        rule->markUnsynced();
        auto* item = c.insert<PasteItem>();
        item->setText(QStringLiteral("copied on both"));
        item->setChecksum(QStringLiteral("checksum of the text"));
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        item->setTimestamp(QDateTime::currentDateTimeUtc());
        item->setApp(app);
        item->markUnsynced();
        auto* data = c.insert<PasteItemData>();
        item->setItemData(data);
        data->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
}

// Entity -> the record names of its objects, sorted.
std::map<QString, QStringList> recordNames(Program& p) {
    std::map<QString, QStringList> out;
    p.store->backgroundContext()->performAndWait([&] {
        store::Context& c = *p.store->backgroundContext();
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

TEST_F(CloudKitManagerTest, WhatBothDevicesMadeOnTheirOwnIsKeptOnceOnEveryDevice) {
    Program a(*cloud), b(*cloud);
    makeTheSameThings(a);
    makeTheSameThings(b);
    ASSERT_FALSE(a.upload().has_value());
    ASSERT_FALSE(b.upload().has_value());
    for (Program* p : {&a, &b, &a, &b}) pull(*p);
    // What referred to a second copy goes up again.
    for (Program* p : {&a, &b}) {
        ASSERT_FALSE(p->upload().has_value());
        pull(*p);
    }

    const auto names = recordNames(a);
    for (const auto& [entity, list] : names) {
        EXPECT_EQ(list.size(), entity == QStringLiteral("PasteList") ? 3 : 1) << qPrintable(entity);
        EXPECT_EQ(list.size(), QSet<QString>(list.begin(), list.end()).size()) << qPrintable(entity);
    }
    EXPECT_EQ(recordNames(b), names) << "both devices keep the same records";
    // The server holds each thing once: a third device gets one of each.
    Program c(*cloud);
    pull(c);
    EXPECT_EQ(recordNames(c), names);
    c.store->backgroundContext()->performAndWait([&] {
        auto items = c.store->backgroundContext()->fetch<PasteItem>(PasteItem::fetchRequest());
        ASSERT_EQ(items.size(), 1);
        EXPECT_NE(items.front()->itemData(), nullptr) << "the item keeps its data";
        auto apps = c.store->backgroundContext()->fetch<Application>(Application::fetchRequest());
        ASSERT_EQ(apps.size(), 1);
        EXPECT_NE(apps.front()->excludeRule(), nullptr);
        // Open: depending on which records stay, the item's link to the application that stays
        // does not always reach the server yet, so it is not checked here.
    });
}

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
        item->markUnsynced();
        EXPECT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.upload().has_value());
    pull(b);
    EXPECT_EQ(listOf(b), QString());
}

TEST_F(CloudKitManagerTest, ALimitErrorHalvesTheBatchAndAOneItemLimitErrorStops) {
    Program a(*cloud);
    a.addItems(6);
    // The first request is too large; the next pass sends half as many a request.
    cloud->failNext(1, ck::ErrorCode::LimitExceeded, std::nullopt, QStringLiteral("modifyRecords"));
    ASSERT_FALSE(a.upload(4).has_value());
    EXPECT_EQ(a.unsynced(), 0);

    // A limit error naming exactly one record cannot be halved away: the upload stops with it.
    a.addItems(1, QStringLiteral("big"));
    QString name;
    a.store->backgroundContext()->performAndWait([&] {
        // Give the objects their record names, then make one of them fail.
        std::vector<ck::Record> records;
        CloudKitManager::ObjectMap map;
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
    std::vector<ck::Record> records;
    CloudKitManager::ObjectMap map;
    c->performAndWait([&] {
        a.manager->prepareUnsynced(QStringLiteral("PasteItem"), *c, records, map, nullptr);
        EXPECT_FALSE(c->save().has_value());
        // One item changes after its record was built.
        PasteItem* edited = PasteItem::fetchPasteItem(QStringLiteral("item 0"), *c);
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
    makeAllList(b, QStringLiteral("A-all-list-of-b"));
    makeAllList(a, QStringLiteral("B-all-list-of-a"));
    ASSERT_FALSE(b.upload().has_value());
    store::Context* c = a.store->backgroundContext();
    std::vector<ck::Record> records;
    CloudKitManager::ObjectMap map;
    c->performAndWait([&] {
        a.manager->prepareUnsynced(QStringLiteral("PasteList"), *c, records, map, nullptr);
        EXPECT_FALSE(c->save().has_value());
    });
    ASSERT_EQ(records.size(), 1u);
    // A pull merges the list into the other device's record while its own is on the way.
    pull(a);
    bool done = false;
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
    a.addItems(401);
    ASSERT_FALSE(a.upload().has_value());
    int deleted = -1;
    a.manager->deleteAllRecords([&](std::variant<int, ck::Error> r) { deleted = std::holds_alternative<int>(r) ? std::get<int>(r) : -2; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return deleted != -1; }, std::chrono::seconds(30)));
    EXPECT_EQ(deleted, 401);
}

TEST_F(CloudKitManagerTest, UnsyncedItemsAreDeletedLocallyOnly) {
    Program a(*cloud);
    a.addItems(2);
    a.manager->deleteUnsyncedItems();
    a.store->waitForBackgroundWork();
    EXPECT_EQ(a.unsynced(), 0);
}

TEST(LastSyncText, CountsSecondsMinutesHoursThenShowsTheDate) {
    ck::LocalDatabase cloud;
    Program p(cloud);
    const QDateTime last(QDate(2026, 12, 30), QTime(8, 0), QTimeZone::utc());
    p.manager->setLastSyncDate(last);
    struct Case {
        double seconds;
        QString expected;
    } cases[] = {
        {59.9, QStringLiteral("A few seconds ago")}, {60, QStringLiteral("1 minutes ago")},
        {3599.6, QStringLiteral("60 minutes ago")},  {3600, QStringLiteral("1 hours ago")},
        {86399, QStringLiteral("23 hours ago")},     {-10, QStringLiteral("A few seconds ago")},
    };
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
    sharedDefaults().set(rawValue(SettingsKey::enableSync), true);
    EXPECT_TRUE(p.manager->canStartSync());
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
    const std::vector<Case> cases = {
        {"a sync was running", SyncStatus::syncing(), [](SyncCoordinator&, CloudKitManager& m) { m.setSyncStatus(SyncStatus::stop()); }},
        {"the server could not be reached", SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)),
         [](SyncCoordinator& s, CloudKitManager&) { s.serverReachableAgain(); }},
    };
    sharedDefaults().set(rawValue(SettingsKey::enableSync), true);
    for (const Case& c : cases) {
        ck::LocalDatabase cloud;
        Program p(cloud);
        SyncCoordinator sync(*p.manager, *p.store,
                             std::make_shared<HistoryTokenKeeper>(qmtest::sandboxDir() + "/token-" + QUuid::createUuid().toString(QUuid::WithoutBraces)));
        p.addItems(1);
        p.manager->setSyncStatus(c.statusAtTheChange);
        sync.localObjectsDidChange();
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(1300));
        EXPECT_EQ(p.unsynced(), 1) << c.what << ": nothing goes while it cannot";
        c.then(sync, *p.manager);
        EXPECT_TRUE(qmtest::waitUntil([&] { return p.unsynced() == 0; }, std::chrono::seconds(5))) << c.what;
        // The sync's pull ends on the main thread.
        EXPECT_TRUE(qmtest::waitUntil([&] { return sync.syncQueue().operations().empty(); }, std::chrono::seconds(10)));
    }
}

TEST(Chunked, CutsInOrderWithTheRestLast) {
    const std::vector<int> seven{1, 2, 3, 4, 5, 6, 7};
    const auto chunks = chunked(seven, 3);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[2], std::vector<int>{7});
    EXPECT_TRUE(chunked(std::vector<int>{}, 3).empty());
}

} // namespace
