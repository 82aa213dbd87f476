// The sync engine against the cloud database in process: readiness, pulls with pages, tokens
// and faults, the record mapping of every entity both ways, and the error decisions.
#include "QmCloudKit/tests/SyncFixture.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTimeZone>

#include <array>

using namespace syncfixture;

namespace {

// GoogleTest builds a new fixture object for each test, so every test starts with an empty cloud
// database of its own. Two Installations made on it act as two devices that sync with each other
// through it.
class SyncEngine : public ::testing::Test {
protected:
    std::unique_ptr<ck::LocalDatabase> cloud = [] {
        ck::EngineLimits limits;
        limits.zoneChangesPageSize = 3; // several pages with intermediate tokens
        return std::make_unique<ck::LocalDatabase>(ck::Engine::inMemory(limits));
    }();

    // The checksum is derived from the text, "edited" giving "sum edited", and the tests find
    // items by it later, even after the title has changed. The item is marked unsynced so that
    // push() sends it; saving the context is left to the caller.
    static PasteItem* addItem(store::Context& c, const QString& text, Application* app = nullptr, PasteList* list = nullptr) {
        auto* item = c.insert<PasteItem>();
        item->setText(text);
        item->setChecksum(QStringLiteral("sum ") + text);
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        item->setTimestamp(QDateTime(QDate(2026, 12, 30), QTime(9, 0), QTimeZone::utc()));
        item->setApp(app);
        item->setList(list);
        item->markUnsynced();
        return item;
    }
    static QString itemText(Installation& in, const QString& checksum) {
        QString text = QStringLiteral("<none>");
        in.inStore([&](store::Context& c) {
            if (PasteItem* i = PasteItem::fetchPasteItem(checksum, c)) text = i->text();
        });
        return text;
    }
    // Counts the objects in the installation's own store, not the records on the server, so
    // duplicates made by a pull show up here.
    static int count(Installation& in, const QString& entity) {
        int n = 0;
        in.inStore([&](store::Context& c) { n = *c.count(store::FetchRequest(entity)); });
        return n;
    }
};

TEST_F(SyncEngine, ReadinessMakesTheZoneAndTheSubscriptionAndTellsTheDelegateOnce) {
    Installation a(*cloud);
    QSignalSpy statusChanges(a.manager.get(), &QmCloudManager::QmCloudManagerSyncStatusDidChanged);
    a.start();
    EXPECT_TRUE(a.manager->createdCustomZone());
    EXPECT_TRUE(a.manager->subscribedToPrivateChanges());
    // The flag is checked in the stored bookkeeping as well as in the manager, because reset()
    // further down has to clear both.
    EXPECT_TRUE(a.bookkeeping->boolValue(QmCloudManager::createdCustomZoneDefaultsKey));
    EXPECT_EQ(a.manager->createdPrivateSubscriptionKey(), QStringLiteral("PrivateSubscriptionID-Quillmar"));
    // Setting up again only checks the zone.
    a.manager->setCoreDataIsReady(true);
    a.manager->waitUntilQueuesAreIdle();
    // The condition is never true, so this waits the full 100 ms and gives an unwanted second call
    // to the delegate time to arrive before the count is checked.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(a.delegate.ready, 1);
    EXPECT_EQ(a.manager->syncStatus(), SyncStatus::stop());

    // After a reset the zone and the subscription are made again.
    a.manager->reset();
    EXPECT_FALSE(a.manager->createdCustomZone());
    EXPECT_FALSE(a.bookkeeping->hasValue(QmCloudManager::createdCustomZoneDefaultsKey));
    // reset() is not expected to start anything by itself; this call runs the set-up again, and
    // the delegate's count going from 1 to 2 shows that it finished.
    a.manager->setupEnvironment();
    EXPECT_TRUE(qmtest::waitUntil([&] { return a.delegate.ready == 2; }, std::chrono::seconds(10)));
}

TEST_F(SyncEngine, WithSyncOffNothingIsSentAndAPullEndsAtOnce) {
    Installation a(*cloud);
    // The store is reported ready, but setEnableCustomZoneSync(true) is not called, so sync stays
    // off for the whole test.
    a.manager->setCoreDataIsReady(true);
    a.manager->waitUntilQueuesAreIdle();
    EXPECT_FALSE(a.manager->createdCustomZone());
    EXPECT_FALSE(a.manager->subscribedToPrivateChanges());
    bool called = false;
    // `called` is read right after this call without waiting, so the test passes only if the
    // completion runs inside fetchChanges().
    a.manager->fetchChanges([&](const ck::OptionalError& e) {
        called = true;
        EXPECT_FALSE(e.has_value());
    });
    EXPECT_TRUE(called) << "at once, on the caller's thread";
    EXPECT_EQ(a.manager->syncStatus(), SyncStatus::stop());
}

TEST_F(SyncEngine, AZoneSaveTheServerThrottlesIsRetriedAfterItsDelay) {
    Installation a(*cloud);
    // The fault is queued before sync is enabled, so that the zone save is the request that meets
    // it. 0.2 is the delay in seconds the server asks for.
    cloud->failNext(1, ck::ErrorCode::RequestRateLimited, 0.2);
    // Set by hand because this test goes through the set-up steps itself instead of calling
    // start().
    a.manager->setDelegate(&a.delegate);
    a.manager->setCoreDataIsReady(true);
    a.manager->setEnableCustomZoneSync(true);
    // The state lasts only about as long as the retry delay, so it is polled for here, before the
    // test looks at the zone that the retry makes.
    EXPECT_TRUE(qmtest::waitUntil([&] { return a.manager->syncStatus() == SyncStatus::waitingForRetry(); }, std::chrono::seconds(5)));
    // The retry made the zone; the next set-up carries on to the subscription.
    EXPECT_TRUE(qmtest::waitUntil([&] { return a.manager->createdCustomZone(); }, std::chrono::seconds(5)));
    a.manager->setupEnvironment();
    EXPECT_TRUE(qmtest::waitUntil([&] { return a.delegate.ready == 1; }, std::chrono::seconds(10)));
}

TEST_F(SyncEngine, AnUnrecoverableZoneErrorStopsWithIt) {
    Installation a(*cloud);
    // The account state is changed before set-up begins, so the first attempt already fails.
    // NotAuthenticated must end in a stop that carries the error, not in a wait for a retry.
    cloud->setAccountState(QStringLiteral("alice"), 9);
    a.manager->setCoreDataIsReady(true);
    a.manager->setEnableCustomZoneSync(true);
    // Waits for an error to be present instead of comparing with stop(error), because a stop with
    // an error is unequal even to itself.
    EXPECT_TRUE(qmtest::waitUntil([&] { return a.manager->syncStatus().error.has_value(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(a.manager->syncStatus().error->is(ck::ErrorCode::NotAuthenticated));
    EXPECT_FALSE(a.manager->environmentIsReady());
}

TEST_F(SyncEngine, EveryEntityTravelsWithItsRelationsAndArrivesSynced) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    a.inStore([](store::Context& c) {
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.Editor"));
        app->setName(QStringLiteral("Editor"));
        // The same 14 bytes are expected on the other side. The first one lies outside ASCII, so a
        // conversion to text along the way would show.
        app->setIcon(QByteArray("\x89PNG icon bytes", 14));
        app->markUnsynced();
        auto* list = c.insert<PasteList>();
        list->setName(QStringLiteral("Work"));
        list->setSortWeight(3);
        list->markUnsynced();
        // The accented letter makes both the text and the checksum non-ASCII, so the lookup of
        // "sum héllo" after the pull also tests the encoding.
        PasteItem* item = addItem(c, QStringLiteral("héllo"), app, list);
        item->setThumbnailImage(QByteArray(5000, 'T')); // an asset
        auto* data = c.insert<PasteItemData>();
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), QByteArray("héllo")}});
        data->markUnsynced();
        item->setItemData(data);
        auto* rule = c.insert<ExcludeRule>();
        // The rule and the item point at the same application, so two references have to resolve
        // to one object on the other side.
        rule->setApp(app);
        rule->setEnabled(true);
        rule->markUnsynced();
        auto* stats = c.insert<PasteStats>();
        stats->setTotalCopyCount(42);
        stats->markUnsynced();
        // A failed ASSERT inside a lambda leaves just the lambda, so the test would go on to push
        // whatever was saved.
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    // The folder is shared by all AssetFiles instances, so one file left by any upload fails this
    // check.
    EXPECT_TRUE(QDir(recordmapping::AssetFiles::folder()).entryList(QDir::Files).isEmpty()) << "asset files go with their upload";

    ASSERT_FALSE(b.pull().has_value());
    b.inStore([](store::Context& c) {
        PasteItem* item = PasteItem::fetchPasteItem(QStringLiteral("sum héllo"), c);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("héllo"));
        // Comparing all 5000 bytes shows that the content was read back from the asset into the
        // attribute, and not just that some value arrived.
        EXPECT_EQ(item->thumbnailImage(), QByteArray(5000, 'T'));
        // update() leaves `synced` to its caller, so this checks the engine's own step after the
        // mapping.
        EXPECT_TRUE(item->synced());
        ASSERT_NE(item->app(), nullptr);
        EXPECT_EQ(item->app()->bundleID(), QStringLiteral("org.example.Editor"));
        EXPECT_EQ(item->app()->icon(), QByteArray("\x89PNG icon bytes", 14));
        ASSERT_NE(item->list(), nullptr);
        EXPECT_EQ(item->list()->name(), QStringLiteral("Work"));
        EXPECT_EQ(item->list()->sortWeight(), 3);
        ASSERT_NE(item->itemData(), nullptr);
        EXPECT_EQ(item->itemData()->getPasteItemDataArray().size(), 1u);
        // value(0) gives null for an empty list, which the next line reports as a failure instead
        // of reading past the end.
        ExcludeRule* rule = c.fetch<ExcludeRule>(ExcludeRule::fetchRequest()).value(0);
        ASSERT_NE(rule, nullptr);
        EXPECT_TRUE(rule->enabled());
        ASSERT_NE(rule->app(), nullptr);
        EXPECT_EQ(rule->app()->name(), QStringLiteral("Editor"));
        auto stats = c.fetch<PasteStats>(store::FetchRequest(PasteStats::entityName()));
        ASSERT_EQ(stats.size(), 1);
        EXPECT_EQ(stats.front()->totalCopyCount(), 42);
    });
    // A pull keeps two positions, one for the database and one for the zone; both must be stored
    // once it succeeds.
    EXPECT_TRUE(b.bookkeeping->hasValue(QmCloudManager::zoneChangeTokenDefaultsKey));
    EXPECT_TRUE(b.bookkeeping->hasValue(QmCloudManager::databaseChangeTokenDefaultsKey));
    // Nothing new: a second pull changes nothing.
    ASSERT_FALSE(b.pull().has_value());
    // A count of 2 here would mean that the second pull had inserted the item again instead of
    // finding nothing new.
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 1);
}

TEST_F(SyncEngine, ManyItemsArriveInPagesAndAnExpiredTokenStartsOverWithOneCompletion) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    a.inStore([](store::Context& c) {
        // With three changes to a page, ten items need at least four pages: 3 + 3 + 3 + 1.
        for (int n = 0; n < 10; ++n) addItem(c, QStringLiteral("item %1").arg(n));
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    int calls = 0;
    ASSERT_FALSE(b.pull(&calls).has_value());
    // The completion belongs to the whole pull, so several pages must still produce a single call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 10);

    // Tokens expire: the zone is fetched from the start again, and nothing is doubled.
    ASSERT_FALSE(cloud->expireTokens(QStringLiteral("alice"), kZone).has_value());
    // One new item is added so that the pull after the expiry has to bring something new besides
    // the ten that B already holds.
    a.inStore([](store::Context& c) {
        addItem(c, QStringLiteral("after expiry"));
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    ASSERT_FALSE(b.pull(&calls).has_value());
    // The same counter is passed a second time and 1 is still expected, so the check rests on
    // pull() counting afresh each time.
    EXPECT_EQ(calls, 1) << "the caller hears of the pull once";
    // 10 + 1 = 11. Starting over delivers the first ten again, and they must be matched to their
    // objects by record name; inserting them anew would give 10 + 11 = 21.
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 11);
    EXPECT_EQ(b.manager->syncStatus(), SyncStatus::stop());
}

TEST_F(SyncEngine, DeletionsArriveAndAnUnsyncedLocalEditSurvivesAPull) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    a.inStore([](store::Context& c) {
        addItem(c, QStringLiteral("kept"));
        addItem(c, QStringLiteral("edited"));
        addItem(c, QStringLiteral("gone"));
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    ASSERT_FALSE(b.pull().has_value());
    // Confirms the shared starting point: without it, the count of 2 after the deletion would
    // prove nothing.
    ASSERT_EQ(count(b, QStringLiteral("PasteItem")), 3);

    // A changes "edited" and deletes "gone"; B edits "edited" too before it pulls.
    QString goneRecord;
    a.inStore([&](store::Context& c) {
        PasteItem* edited = PasteItem::fetchPasteItem(QStringLiteral("sum edited"), c);
        // Just the title changes, so the checksum "sum edited" still finds the item on both
        // installations.
        edited->setTitle(QStringLiteral("A's title"));
        edited->markUnsynced();
        PasteItem* gone = PasteItem::fetchPasteItem(QStringLiteral("sum gone"), c);
        // The record name is read before the object is deleted, because the deletion on the server
        // below needs it.
        goneRecord = gone->recordID();
        c.deleteObject(gone);
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    // The deletion is sent directly as an operation with nothing to save and one record ID to
    // delete, so this test does not depend on how the manager uploads deletions.
    auto del = std::make_shared<ck::ModifyRecordsOperation>(std::vector<ck::Record>{}, std::vector<ck::RecordID>{ck::RecordID(goneRecord, kZone)});
    del->database = a.container->privateCloudDatabase();
    a.manager->cloudQueue().addOperation(del);
    // The deletion has to be on the server before B pulls, or B could still count three items.
    a.manager->cloudQueue().waitUntilAllOperationsAreFinished();
    b.inStore([](store::Context& c) {
        PasteItem* edited = PasteItem::fetchPasteItem(QStringLiteral("sum edited"), c);
        edited->setTitle(QStringLiteral("B's title"));
        // The unsynced mark is what tells the pull that B's title has not been uploaded yet;
        // without it A's title would be taken over.
        edited->markUnsynced();
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(b.pull().has_value());
    // 3 - 1 = 2: "gone" has left B's store, while "edited" is kept despite the change that came in
    // for it.
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 2);
    b.inStore([](store::Context& c) {
        PasteItem* edited = PasteItem::fetchPasteItem(QStringLiteral("sum edited"), c);
        EXPECT_EQ(edited->title(), QStringLiteral("B's title")) << "the local edit waits for its upload";
        // The item has to stay unsynced after the pull, otherwise the push below would have no
        // reason to send B's title.
        EXPECT_FALSE(edited->synced());
    });
    // B uploads its edit; both end with the same state.
    ASSERT_FALSE(b.push().has_value());
    ASSERT_FALSE(a.pull().has_value());
    a.inStore([](store::Context& c) {
        EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("sum edited"), c)->title(), QStringLiteral("B's title"));
    });
}

TEST_F(SyncEngine, ARelationWhoseOtherEndIsMissingWaitsAcrossPulls) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    // An item whose application record is not on the server yet.
    a.inStore([](store::Context& c) {
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.Late"));
        app->setName(QStringLiteral("Late"));
        app->setSynced(true); // held back
        // Building the item's record gives the application its record name as well, so the item
        // goes up with a reference to a record that the server does not have.
        addItem(c, QStringLiteral("early"), app);
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    ASSERT_FALSE(b.pull().has_value());
    // The item itself has arrived; its one unsolved reference is remembered by the manager instead
    // of being dropped.
    EXPECT_EQ(b.manager->pendingRelationCount(), 1);
    b.inStore([](store::Context& c) { EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("sum early"), c)->app(), nullptr); });

    a.inStore([](store::Context& c) {
        auto apps = c.fetch<Application>(Application::fetchRequest());
        // The application keeps the record name it was given during the first push, so the record
        // sent now is the one B's waiting reference names.
        apps.front()->markUnsynced();
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    ASSERT_FALSE(b.pull().has_value());
    EXPECT_EQ(b.manager->pendingRelationCount(), 0);
    b.inStore([](store::Context& c) {
        // The item was not marked unsynced again, so its link has to come from the remembered
        // reference and not from a second copy of the item.
        PasteItem* item = PasteItem::fetchPasteItem(QStringLiteral("sum early"), c);
        ASSERT_NE(item->app(), nullptr);
        EXPECT_EQ(item->app()->name(), QStringLiteral("Late"));
    });
}

TEST_F(SyncEngine, RecordsOfUnknownTypesAreSkippedAndMissingRequiredValuesKeepTheirDefaults) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    std::vector<ck::Record> foreign;
    // No entity has this record type. It is the name of SQLite's own schema table, so a type
    // passed unchecked to the database would reach a real table.
    ck::Record table(QStringLiteral("sqlite_master"), ck::RecordID(QStringLiteral("x"), kZone));
    table.set(QStringLiteral("name"), ck::Value(QStringLiteral("drop")));
    ck::Record item(QStringLiteral("PasteItem"), ck::RecordID(QStringLiteral("ITEM-1"), kZone));
    item.set(QStringLiteral("text"), ck::Value(QStringLiteral("fine")));
    item.set(QStringLiteral("checksum"), ck::Value(QStringLiteral("sum fine")));
    item.set(QStringLiteral("colorHex"), ck::Value(0));
    item.set(QStringLiteral("copyCount"), ck::Value(1));
    // Required values missing (a record of an older version): the object keeps its defaults.
    ck::Record broken(QStringLiteral("PasteItem"), ck::RecordID(QStringLiteral("ITEM-2"), kZone));
    // No checksum is set here. update() skips a null field of a required attribute, so the new
    // object keeps the value it was created with.
    broken.set(QStringLiteral("text"), ck::Value(QStringLiteral("broken")));
    // The unknown and the incomplete record stand ahead of the good one in the batch; the test
    // then checks that neither keeps it from arriving.
    auto op = std::make_shared<ck::ModifyRecordsOperation>(std::vector<ck::Record>{table, broken, item}, std::vector<ck::RecordID>{});
    op->savePolicy = ck::SavePolicy::AllKeys;
    op->database = a.container->privateCloudDatabase();
    a.manager->cloudQueue().addOperation(op);
    a.manager->cloudQueue().waitUntilAllOperationsAreFinished();
    ASSERT_FALSE(b.pull().has_value());
    EXPECT_EQ(itemText(b, QStringLiteral("sum fine")), QStringLiteral("fine"));
    // Two items are expected: the complete one and the one with missing values. The record of the
    // unknown type adds none.
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 2);
}

TEST_F(SyncEngine, PullsAskedForTogetherRunOneAfterAnotherAndEachCallerHearsOnce) {
    Installation a(*cloud), b(*cloud);
    a.start();
    b.start();
    a.inStore([](store::Context& c) {
        addItem(c, QStringLiteral("one"));
        ASSERT_FALSE(c.save().has_value());
    });
    ASSERT_FALSE(a.push().has_value());
    int calls[3] = {0, 0, 0};
    // The three pulls are asked for without waiting in between. Each completion refers to its own
    // counter, so `calls` has to live until all of them have run.
    for (int& n : calls) b.manager->fetchChanges([&n](const ck::OptionalError&) { ++n; });
    EXPECT_TRUE(qmtest::waitUntil([&] { return calls[0] && calls[1] && calls[2] && !b.manager->isPulling(); }, std::chrono::seconds(20)));
    // Waits the full 100 ms so that a completion called twice would still be counted below.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ((std::array{calls[0], calls[1], calls[2]}), (std::array{1, 1, 1}));
    EXPECT_EQ(count(b, QStringLiteral("PasteItem")), 1);
}

TEST_F(SyncEngine, AFailedPullStopsWithItsError) {
    Installation a(*cloud);
    a.start();
    // Queued after start(), when set-up has finished, so the single fault is left for a request of
    // the pull.
    cloud->failNext(1, ck::ErrorCode::ServiceUnavailable);
    const ck::OptionalError e = a.pull();
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->is(ck::ErrorCode::ServiceUnavailable));
    // Kind and error are checked separately, because a status that carries an error never compares
    // equal to another one.
    EXPECT_EQ(a.manager->syncStatus().kind, SyncStatus::Kind::stop);
    EXPECT_TRUE(a.manager->syncStatus().error.has_value());
    // No token is stored by a failed first pull, so the next one still begins at the start and
    // misses no changes.
    EXPECT_FALSE(a.bookkeeping->hasValue(QmCloudManager::databaseChangeTokenDefaultsKey));
}

// ---- the record mapping alone

class RecordMappingTest : public kitfixture::StoreTest {};

TEST_F(RecordMappingTest, AnObjectKeepsOneRecordNameAndRelatedObjectsGetTheirsDuringTheBuild) {
    store::Context& c = view();
    auto* app = c.insert<Application>();
    app->setBundleID(QStringLiteral("org.example.A"));
    PasteItem* item = c.insert<PasteItem>();
    item->setChecksum(QStringLiteral("c"));
    item->setApp(app);
    // The item has no recordData yet, so this call makes the record and stores its name and system
    // fields in the item, which the checks below read back.
    const ck::Record first = recordmapping::record(*item, kZone, true);
    EXPECT_EQ(first.recordType(), QStringLiteral("PasteItem"));
    EXPECT_EQ(item->recordID(), first.recordID().recordName);
    EXPECT_EQ(item->recordID(), item->recordID().toUpper());
    EXPECT_FALSE(item->recordData().isEmpty());
    // This call goes through the stored system fields instead of making a record, and has to
    // arrive at the same ID.
    EXPECT_EQ(recordmapping::record(*item, kZone, true).recordID(), first.recordID());
    // The application got its name while the item was built, and the reference names it.
    ASSERT_FALSE(app->recordID().isEmpty());
    // reference() returns a pointer, so the value it is taken from is held in a local for as long
    // as the pointer is used.
    const ck::Value field = first.object(QStringLiteral("app"));
    const ck::Reference* ref = field.reference();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->recordID.recordName, app->recordID());
    // Uploading the application later uses the name stored while the item was built; a different
    // one would leave the item's reference without a target.
    EXPECT_EQ(recordmapping::record(*app, kZone, true).recordID().recordName, app->recordID());
    EXPECT_FALSE(first.contains(QStringLiteral("synced")));
    EXPECT_FALSE(first.contains(QStringLiteral("recordData")));
}

TEST_F(RecordMappingTest, ReferenceActionsFollowTheInverseDeleteRule) {
    store::Context& c = view();
    PasteItem* item = c.insert<PasteItem>();
    auto* data = c.insert<PasteItemData>();
    // Just this side is set. The store fills in the inverse `item` of the data, which is the
    // reference examined next.
    item->setItemData(data);
    // Deleting the item deletes its data (cascade): the data's reference to it deletes itself.
    const ck::Record dataRecord = recordmapping::record(*data, kZone, true);
    ASSERT_NE(dataRecord.object(QStringLiteral("item")).reference(), nullptr);
    EXPECT_EQ(dataRecord.object(QStringLiteral("item")).reference()->action, ck::ReferenceAction::DeleteSelf);
    const ck::Record itemRecord = recordmapping::record(*item, kZone, true);
    // Deleting the data does not cascade to the item, so the reference in the other direction
    // carries no action.
    EXPECT_EQ(itemRecord.object(QStringLiteral("itemData")).reference()->action, ck::ReferenceAction::None);
    EXPECT_TRUE(itemRecord.object(QStringLiteral("list")).isNull()) << "no list: no field";
}

TEST_F(RecordMappingTest, UnreadableSystemFieldsKeepTheRecordName) {
    store::Context& c = view();
    PasteItem* item = c.insert<PasteItem>();
    const QString name = recordmapping::record(*item, kZone, false).recordID().recordName;
    // With unreadable system fields storedRecord() returns none, and record() then makes a new
    // record under the name still held in recordID.
    item->setRecordData(QByteArray("garbage"));
    EXPECT_EQ(recordmapping::record(*item, kZone, false).recordID().recordName, name) << "no second server record";
}

TEST_F(RecordMappingTest, IncomingRecordsClearMissingFieldsAndSkipValuesOfTheWrongKind) {
    store::Context& c = view();
    PasteItem* item = c.insert<PasteItem>();
    item->setTitle(QStringLiteral("old title"));
    item->setText(QStringLiteral("old text"));
    item->setCopyCount(5);
    ck::Record r(QStringLiteral("PasteItem"), ck::RecordID(QStringLiteral("NAME"), kZone));
    // Just text and copyCount are given, which leaves the title missing from the record: an
    // optional attribute, so its old value is to be cleared.
    r.set(QStringLiteral("text"), ck::Value(QStringLiteral("new text")));
    // The attribute is an integer and the field a string, so attributeValue() finds no integer in
    // it and update() leaves the 5 in place.
    r.set(QStringLiteral("copyCount"), ck::Value(QStringLiteral("not a number")));
    // True although a value was skipped: the result speaks of relations, and this record names
    // none.
    EXPECT_TRUE(recordmapping::update(*item, r));
    EXPECT_EQ(item->recordID(), QStringLiteral("NAME"));
    EXPECT_EQ(item->text(), QStringLiteral("new text"));
    EXPECT_TRUE(item->title().isNull()) << "a missing field clears its attribute";
    EXPECT_EQ(item->copyCount(), 5) << "a value of another kind is skipped";
    // A reference to an object that is not there yet.
    r.set(QStringLiteral("app"), ck::Value(ck::Reference(ck::RecordID(QStringLiteral("APP"), kZone), ck::ReferenceAction::None)));
    // No Application has the record name APP yet, so the link cannot be made and update() says so.
    EXPECT_FALSE(recordmapping::update(*item, r));
    auto* app = c.insert<Application>();
    app->setRecordID(QStringLiteral("APP"));
    // Once the application exists, solving the relations alone with the same record is enough; the
    // attributes need not be written again.
    EXPECT_TRUE(recordmapping::solveRelations(*item, r));
    EXPECT_EQ(item->app(), app);
}

TEST(AssetFilesTest, LiveInAPrivateFolderAndGoWithTheirUpload) {
    recordmapping::AssetFiles files;
    const auto path = files.write(QByteArray("secret picture"));
    ASSERT_TRUE(path.has_value());
    // The mask picks out the bits for group read, others read and others execute; a result of 0
    // means that none of them is set.
    EXPECT_EQ(QFileInfo(recordmapping::AssetFiles::folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    EXPECT_EQ(QFileInfo(*path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    files.remove();
    EXPECT_FALSE(QFile::exists(*path));
    // This instance is still alive and has not called remove(), so the file is deleted by
    // removeLeftovers() and not by its owner.
    recordmapping::AssetFiles leftover;
    const auto stale = leftover.write(QByteArray("x"));
    recordmapping::AssetFiles::removeLeftovers();
    EXPECT_FALSE(QFile::exists(*stale));
}

// ---- error decisions

ck::Error partial(ck::ErrorCode itemCode) {
    // Builds a PartialFailure with a single entry, record "r" failing with `itemCode`, so a test
    // can check that the inner code is found as well as the outer one.
    ck::Error e(ck::ErrorCode::PartialFailure);
    e.setPartialError(ck::ItemID(ck::RecordID(QStringLiteral("r"), kZone)), ck::Error(itemCode));
    return e;
}

TEST(CloudErrors, CodesAreFoundAlsoInPerItemErrors) {
    // Each row asks whether `code` is found in `error`, either as its own code or in its per-item
    // errors; `what` is printed when the answer is wrong.
    struct Case {
        const char* what;
        ck::Error error;
        ck::ErrorCode code;
        bool expected;
    } cases[] = {
        {"top level", ck::Error(ck::ErrorCode::LimitExceeded), ck::ErrorCode::LimitExceeded, true},
        {"per item", partial(ck::ErrorCode::LimitExceeded), ck::ErrorCode::LimitExceeded, true},
        {"per item, other code", partial(ck::ErrorCode::LimitExceeded), ck::ErrorCode::QuotaExceeded, false},
        {"partial itself", partial(ck::ErrorCode::LimitExceeded), ck::ErrorCode::PartialFailure, true},
        {"partial without items", ck::Error(ck::ErrorCode::PartialFailure), ck::ErrorCode::LimitExceeded, false},
        {"batch failure", [] {
             // Per-item errors are searched under this code too, not just under PartialFailure.
             ck::Error e(ck::ErrorCode::BatchRequestFailed);
             e.setPartialError(ck::ItemID(ck::RecordID(QStringLiteral("r"), kZone)), ck::Error(ck::ErrorCode::UserDeletedZone));
             return e;
         }(), ck::ErrorCode::UserDeletedZone, true},
        {"another domain", ck::Error::foreign(QStringLiteral("NSURLErrorDomain"), 27, QStringLiteral("x")), ck::ErrorCode::LimitExceeded, false},
    };
    for (const Case& c : cases) EXPECT_EQ(QmCloudManager::isError(c.error, c.code), c.expected) << c.what;
    EXPECT_TRUE(QmCloudManager::isZoneNotFoundOrDeleted(ck::Error(ck::ErrorCode::ZoneNotFound)));
    EXPECT_TRUE(QmCloudManager::isZoneNotFoundOrDeleted(ck::Error(ck::ErrorCode::UserDeletedZone)));
    // A missing record is not a missing zone, so UnknownItem must not be taken for one.
    EXPECT_FALSE(QmCloudManager::isZoneNotFoundOrDeleted(ck::Error(ck::ErrorCode::UnknownItem)));
    EXPECT_TRUE(QmCloudManager::isServerRecordChanged(ck::Error(ck::ErrorCode::ServerRecordChanged)));
    // Without an error there is no conflict, so an empty optional is a valid argument and gives
    // false.
    EXPECT_FALSE(QmCloudManager::isServerRecordChanged(std::nullopt));
}

TEST(CloudErrors, RetriesWaitForTheServersDelayWithinBounds) {
    EXPECT_FALSE(QmCloudManager::retryIfRecoverable(ck::Error::foreign(QStringLiteral("x"), 1, {}), nullptr, [] {}));
    // The code alone does not lead to a retry: this error carries no delay from the server, so the
    // answer is false and the work is not scheduled.
    EXPECT_FALSE(QmCloudManager::retryIfRecoverable(ck::Error(ck::ErrorCode::ServiceUnavailable), nullptr, [] {}));
    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    ck::Error throttled(ck::ErrorCode::RequestRateLimited);
    // A delay of zero is still a delay that was given, unlike the error above, which has none. It
    // is raised to the minimum.
    throttled.setRetryAfterSeconds(0.0);
    // True means that the work has been scheduled, which is why the count is still 0 on the next
    // line.
    ASSERT_TRUE(QmCloudManager::retryIfRecoverable(throttled, nullptr, [&] { ++runs; }));
    EXPECT_EQ(runs, 0) << "never before the answer";
    EXPECT_TRUE(qmtest::waitUntil([&] { return runs == 1; }, std::chrono::seconds(5)));
    // The minimum is in seconds and the timer in milliseconds; 50 ms are allowed for timer
    // tolerance, so a minimum of 2 seconds would require at least 1950 ms.
    EXPECT_GE(timer.elapsed(), qint64(QmCloudManager::kMinimumRetryDelay * 1000) - 50) << "a zero delay is not a busy loop";

    int handled = 0;
    // The code sits in a per-item error here, and that is enough for the handler to be scheduled.
    EXPECT_TRUE(QmCloudManager::handleLimitExceeded(partial(ck::ErrorCode::LimitExceeded), nullptr, [&](const ck::Error&) { ++handled; }));
    EXPECT_FALSE(QmCloudManager::handleLimitExceeded(ck::Error(ck::ErrorCode::QuotaExceeded), nullptr, [&](const ck::Error&) { ++handled; }));
    // The handler does not run inside the call either; the one run awaited below comes from the
    // first call, since the second was refused.
    EXPECT_EQ(handled, 0);
    EXPECT_TRUE(qmtest::waitUntil([&] { return handled == 1; }, std::chrono::seconds(2)));
}

TEST(CloudErrors, AConflictHandsBothRecordsToTheResolver) {
    ck::Record client(QStringLiteral("PasteItem"), ck::RecordID(QStringLiteral("n"), kZone));
    // A copy keeps the record ID, so both records stand for the same server record and differ in
    // the title alone.
    ck::Record server = client;
    server.set(QStringLiteral("title"), ck::Value(QStringLiteral("server")));
    ck::Error conflict(ck::ErrorCode::ServerRecordChanged);
    conflict.setConflictRecords(client, server, std::nullopt);
    // This resolver picks the server's record, so the title found in the result shows which
    // argument came second.
    auto resolved = QmCloudManager::resolveConflict(conflict, [](const ck::Record&, const ck::Record& s) { return std::optional<ck::Record>(s); });
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->object(QStringLiteral("title")), ck::Value(QStringLiteral("server")));
    // Without the server's record there is no pair to choose from, so the resolver must not be
    // called and the result is empty.
    ck::Error withoutServer(ck::ErrorCode::ServerRecordChanged);
    withoutServer.setConflictRecords(client, std::nullopt, std::nullopt);
    bool called = false;
    EXPECT_FALSE(QmCloudManager::resolveConflict(withoutServer, [&](const ck::Record&, const ck::Record&) {
                     called = true;
                     return std::optional<ck::Record>();
                 }).has_value());
    EXPECT_FALSE(called);
    // An error that is not a conflict gives an empty result as well.
    EXPECT_FALSE(QmCloudManager::resolveConflict(ck::Error(ck::ErrorCode::ZoneBusy), [](auto&, auto&) { return std::optional<ck::Record>(); }));
}

TEST(SyncStatusTest, AStopWithAnErrorEqualsNothing) {
    EXPECT_EQ(SyncStatus::stop(), SyncStatus::stop());
    EXPECT_EQ(SyncStatus::syncing(), SyncStatus::syncing());
    // Both stops carry the same code and still differ, so a repeated failure counts as a change of
    // status each time.
    EXPECT_NE(SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)), SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)));
    EXPECT_NE(SyncStatus::stop(), SyncStatus::syncing());
}

} // namespace
