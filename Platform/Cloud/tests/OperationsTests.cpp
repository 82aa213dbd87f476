// The operations and their callbacks over the engine in process.
#include "Platform/Cloud/CloudKit.h"
#include "Platform/Cloud/LocalDatabase.h"
#include "Platform/Cloud/SyncAccount.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <mutex>

using namespace ck;

namespace {

const QString kContainer = "iCloud.app.quillmar.Quillmar";
const ZoneID kZone("Quillmar");

// Two containers, a and b, belong to the same account on one in-memory engine and stand for two
// installations: what one saves, the other can fetch. Tests build an operation, give it a database
// and callbacks, and pass it to run(), which returns once the queue is empty.
class CloudOperations : public ::testing::Test {
protected:
    void SetUp() override {
        EngineLimits l;
        // The limits are tiny so that a handful of items already spans several pages: five record
        // changes need three pages of two, and three zones need three pages of one.
        l.zoneChangesPageSize = 2;
        l.databaseChangesPageSize = 1;
        cloud = std::make_unique<LocalDatabase>(Engine::inMemory(l));
        static int n = 0;
        // The counter rises here and is only read on the next line, so the pair shares a number,
        // such as assets-a-1 and assets-b-1. New directories for each test keep one test's cached
        // assets out of the next.
        dirA = qmtest::sandboxDir() + QString("/assets-a-%1").arg(++n);
        dirB = qmtest::sandboxDir() + QString("/assets-b-%1").arg(n);
        a = cloud->container(kContainer, "alice", dirA);
        b = cloud->container(kContainer, "alice", dirB);
        // The zone is made through a alone. It belongs to the account, so b can use it too, and it
        // is the first change that a database fetch reports.
        run(makeZoneOp(a));
    }

    // Returns the operation without running it, so a caller can still attach a completion block,
    // queue it behind other work or cancel it.
    std::shared_ptr<ModifyRecordZonesOperation> makeZoneOp(const std::shared_ptr<Container>& c) {
        auto op = std::make_shared<ModifyRecordZonesOperation>(std::vector<RecordZone>{RecordZone(kZone)}, std::vector<ZoneID>{});
        op->database = c->privateCloudDatabase();
        return op;
    }
    // Blocks until the queue is empty, callbacks included. Tests rely on this when callbacks
    // capture locals by reference: the locals are still alive when written, and the test can read
    // them afterwards without a lock.
    void run(const std::shared_ptr<DatabaseOperation>& op) {
        queue.addOperation(op);
        queue.waitUntilAllOperationsAreFinished();
    }
    // Gives back what the completion block reports as saved. The block also overwrites *error,
    // with an empty value on success, so a test can reuse one error variable across several saves
    // without seeing an old failure.
    std::vector<Record> saveRecords(const std::shared_ptr<Container>& c, std::vector<Record> records, OptionalError* error = nullptr,
                                    SavePolicy policy = SavePolicy::AllKeys) {
        auto op = std::make_shared<ModifyRecordsOperation>(std::move(records), std::vector<RecordID>{});
        op->savePolicy = policy;
        op->database = c->privateCloudDatabase();
        std::vector<Record> saved;
        op->modifyRecordsCompletionBlock = [&](const std::vector<Record>& s, const std::vector<RecordID>&, const OptionalError& e) {
            saved = s;
            if (error) *error = e;
        };
        run(op);
        return saved;
    }
    static Record item(const QString& name) {
        Record r("PasteItem", RecordID(name, kZone));
        r.set("title", name);
        return r;
    }

    std::unique_ptr<LocalDatabase> cloud;
    QString dirA, dirB;
    std::shared_ptr<Container> a, b;
    // Declared last and therefore destroyed first, before the containers and the database its
    // operations use.
    OperationQueue queue{"cloudQueue"};
};

} // namespace

TEST_F(CloudOperations, CallbacksRunOnTheQueueThreadAndFinishBeforeTheQueueDrains) {
    // Written on the queue's thread and read on the test's thread. The initial false also makes
    // the test fail if the callback never runs.
    std::atomic<bool> flag{false};
    QThread* callbackThread = nullptr;
    auto op = std::make_shared<FetchRecordZonesOperation>(std::vector<ZoneID>{kZone});
    op->database = a->privateCloudDatabase();
    op->fetchRecordZonesCompletionBlock = [&](const std::map<ZoneID, RecordZone>& zones, const OptionalError& e) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // a slow callback still counts
        callbackThread = QThread::currentThread();
        flag = !e && zones.count(kZone) == 1;
    };
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(flag);
    // The callback must not run on the application's thread, so code in such blocks can't touch
    // objects bound to that thread without handing the work over.
    EXPECT_NE(callbackThread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(op->isFinished());
}

TEST_F(CloudOperations, ZoneChangesArriveInPagesWithIntermediateTokens) {
    std::vector<Record> records;
    // r0 to r4 are saved in one batch and r0 is then deleted, so the zone's history ends with a
    // deletion. A fetch from the start reports only the latest state of each record: r0 appears
    // once, as deleted, and never as changed.
    for (int i = 0; i < 5; ++i) records.push_back(item(QString("r%1").arg(i)));
    saveRecords(b, records);
    auto del = std::make_shared<ModifyRecordsOperation>(std::vector<Record>{}, std::vector<RecordID>{RecordID("r0", kZone)});
    del->database = b->privateCloudDatabase();
    run(del);

    std::vector<QString> events;
    std::optional<ServerChangeToken> finalToken;
    // The empty configuration map gives no earlier token for the zone, so the fetch starts at the
    // beginning of its history.
    auto op = std::make_shared<FetchRecordZoneChangesOperation>(std::vector<ZoneID>{kZone}, std::map<ZoneID, ZoneConfiguration>{});
    op->database = a->privateCloudDatabase();
    op->recordChangedBlock = [&](const Record& r) { events.push_back("changed " + r.recordID().recordName); };
    op->recordWithIDWasDeletedBlock = [&](const RecordID& id, const QString& type) { events.push_back("deleted " + id.recordName + " " + type); };
    op->recordZoneChangeTokensUpdatedBlock = [&](const ZoneID&, const std::optional<ServerChangeToken>& t, const QByteArray&) {
        events.push_back(t ? "token" : "no token");
    };
    op->recordZoneFetchCompletionBlock = [&](const ZoneID&, const std::optional<ServerChangeToken>& t, const QByteArray&, bool more,
                                             const OptionalError& e) {
        // Both placeholders become numbers: "more" prints as 0 or 1, and code 0 stands for no
        // error. "zone done 0 0" therefore means that nothing is left and nothing failed.
        events.push_back(QString("zone done %1 %2").arg(more).arg(e ? e->code() : 0));
        finalToken = t;
    };
    op->fetchRecordZoneChangesCompletionBlock = [&](const OptionalError& e) { events.push_back(QString("done %1").arg(e ? e->code() : 0)); };
    run(op);
    // Five changes at two per page give r1 and r2, then r3 and r4, then the deletion. A token
    // event follows each page except the last, whose token comes with the zone's completion
    // instead. The operation's own completion comes after that of the zone.
    const std::vector<QString> expected{"changed r1", "changed r2", "token", "changed r3", "changed r4", "token", "deleted r0 PasteItem",
                                        "zone done 0 0", "done 0"};
    EXPECT_EQ(events, expected);
    ASSERT_TRUE(finalToken);

    // An expired token is a zone error; the operation's own completion names the zone.
    cloud->expireTokens("alice", kZone);
    OptionalError zoneError, opError;
    // The configuration hands back the token from the first fetch, which worked until expireTokens
    // was called, so expiry is the only reason left for it to be refused.
    auto again = std::make_shared<FetchRecordZoneChangesOperation>(
        std::vector<ZoneID>{kZone}, std::map<ZoneID, ZoneConfiguration>{{kZone, ZoneConfiguration{finalToken, 0, std::nullopt}}});
    again->database = a->privateCloudDatabase();
    again->recordZoneFetchCompletionBlock = [&](const ZoneID&, const std::optional<ServerChangeToken>&, const QByteArray&, bool,
                                                const OptionalError& e) { zoneError = e; };
    again->fetchRecordZoneChangesCompletionBlock = [&](const OptionalError& e) { opError = e; };
    run(again);
    ASSERT_TRUE(zoneError);
    EXPECT_EQ(zoneError->code(), int(ErrorCode::ChangeTokenExpired));
    ASSERT_TRUE(opError);
    // The same failure is told at two levels. The zone's block gets ChangeTokenExpired directly,
    // while the operation's block gets PartialFailure with the zone's error filed under its ID.
    // Code that looks only at the outer code would miss that the token must be dropped.
    EXPECT_EQ(opError->code(), int(ErrorCode::PartialFailure));
    EXPECT_EQ(opError->partialErrorsByItemID().at(ItemID(kZone)).code(), int(ErrorCode::ChangeTokenExpired));
}

TEST_F(CloudOperations, DatabaseChangesReportTokensBetweenPages) {
    // With the fixture's zone this makes three changed zones, and at one zone per page the fetch
    // needs three pages.
    for (const char* z : {"Z1", "Z2"}) {
        auto op = std::make_shared<ModifyRecordZonesOperation>(std::vector<RecordZone>{RecordZone(QString(z))}, std::vector<ZoneID>{});
        op->database = b->privateCloudDatabase();
        run(op);
    }
    std::vector<QString> events;
    auto op = std::make_shared<FetchDatabaseChangesOperation>(std::nullopt);
    op->database = a->privateCloudDatabase();
    op->recordZoneWithIDChangedBlock = [&](const ZoneID& z) { events.push_back(z.zoneName); };
    op->changeTokenUpdatedBlock = [&](const ServerChangeToken&) { events.push_back("token"); };
    std::optional<ServerChangeToken> last;
    op->fetchDatabaseChangesCompletionBlock = [&](const std::optional<ServerChangeToken>& t, bool more, const OptionalError& e) {
        events.push_back(QString("done %1 %2").arg(more).arg(e ? e->code() : 0));
        last = t;
    };
    run(op);
    // Zones come in the order they were made. Three pages give two token events, since the last
    // page's token goes to the completion block.
    EXPECT_EQ(events, (std::vector<QString>{"Quillmar", "token", "Z1", "token", "Z2", "done 0 0"}));
    ASSERT_TRUE(last);
    // From the last token: nothing.
    events.clear();
    auto next = std::make_shared<FetchDatabaseChangesOperation>(last);
    next->database = a->privateCloudDatabase();
    // The blocks of the first operation are reused and still write to the same events and last. No
    // token block is set here, so the list can only hold zone names and the completion.
    next->recordZoneWithIDChangedBlock = op->recordZoneWithIDChangedBlock;
    next->fetchDatabaseChangesCompletionBlock = op->fetchDatabaseChangesCompletionBlock;
    run(next);
    EXPECT_EQ(events, std::vector<QString>{"done 0 0"});
}

TEST_F(CloudOperations, AssetsUploadOnceAndDownloadIntoTheClientsOwnCache) {
    const QString file = qmtest::sandboxDir() + "/picture.png";
    {
        // The inner scope closes the file, which flushes all 5000 bytes to disk before the save
        // reads it by path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'p'));
    }
    Record r = item("pic");
    r.set("data", Asset(file));
    OptionalError e;
    auto saved = saveRecords(a, {r}, &e);
    ASSERT_FALSE(e) << e->logDescription().toStdString();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].object("data").asset()->localPath(), file); // still the caller's file
    const QString sha = saved[0].object("data").asset()->sha256;
    // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(sha.size(), 64);

    std::optional<Record> fetched;
    auto op = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{r.recordID()});
    op->database = b->privateCloudDatabase();
    op->perRecordCompletionBlock = [&](const std::optional<Record>& rec, const RecordID&, const OptionalError&) { fetched = rec; };
    run(op);
    ASSERT_TRUE(fetched);
    const QString local = fetched->object("data").asset()->localPath();
    // The downloaded copy is named by its content hash and lies in b's own directory, so it
    // depends neither on the path of a's file nor on the record's name.
    EXPECT_EQ(local, QDir(dirB).filePath(sha));
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(5000, 'p'));
    // Neither the group nor others may read the directory of downloaded assets.
    EXPECT_EQ(QFileInfo(dirB).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // An asset whose file is gone fails that record (and, atomically, the rest).
    Record missing = item("nofile");
    missing.set("data", Asset(qmtest::sandboxDir() + "/does-not-exist"));
    // The two records fail for different reasons, and the partial errors keep cause and
    // consequence apart: "nofile" gets AssetFileNotFound, while "fine", which has nothing wrong
    // with it, gets BatchRequestFailed because it shared the batch.
    saveRecords(a, {missing, item("fine")}, &e);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), int(ErrorCode::PartialFailure));
    EXPECT_EQ(e->partialErrorsByItemID().at(ItemID(missing.recordID())).code(), int(ErrorCode::AssetFileNotFound));
    EXPECT_EQ(e->partialErrorsByItemID().at(ItemID(RecordID("fine", kZone))).code(), int(ErrorCode::BatchRequestFailed));
}

TEST_F(CloudOperations, QueryPagesWithACursor) {
    std::vector<Record> records;
    for (int i = 0; i < 5; ++i) {
        Record r = item(QString("q%1").arg(i));
        r.set("n", qint64(i));
        records.push_back(r);
    }
    saveRecords(a, records);
    std::vector<qint64> got;
    QueryCursor cursor;
    int pages = 0;
    // The first round has a null cursor and starts from the query; later rounds continue from the
    // cursor alone, without repeating the type or the sort order. With a limit of 2 the rounds
    // bring 0 and 1, then 2 and 3, then 4, and the third leaves a null cursor that ends the loop.
    do {
        auto op = cursor.isNull() ? std::make_shared<QueryOperation>(Query{"PasteItem", Predicate(), {SortDescriptor{"n", true}}})
                                  : std::make_shared<QueryOperation>(cursor);
        op->resultsLimit = 2;
        op->database = b->privateCloudDatabase();
        // A missing or non-integer value becomes -1, which is not among the expected numbers and
        // so shows up in the comparison.
        op->recordFetchedBlock = [&](const Record& r) { got.push_back(r.object("n").int64().value_or(-1)); };
        op->queryCompletionBlock = [&](const QueryCursor& c, const OptionalError& e) {
            EXPECT_FALSE(e);
            cursor = c;
        };
        run(op);
        // The count also bounds the loop, so a cursor that never turns null ends in a failed
        // expectation after ten rounds and not in a hang.
        ++pages;
    } while (!cursor.isNull() && pages < 10);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(got, (std::vector<qint64>{0, 1, 2, 3, 4}));
}

TEST_F(CloudOperations, CancelledOperationsReportCancellation) {
    std::atomic<bool> hold{true};
    // This task occupies the queue until hold is cleared, so that the operation added behind it is
    // still waiting when cancel() is called.
    queue.addOperation([&] {
        while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    auto op = makeZoneOp(a);
    OptionalError e;
    bool called = false;
    op->modifyRecordZonesCompletionBlock = [&](const std::vector<RecordZone>&, const std::vector<ZoneID>&, const OptionalError& err) {
        called = true;
        e = err;
    };
    queue.addOperation(op);
    op->cancel();
    // Must come before the wait below. While hold is true the first task never returns, and the
    // queue would never drain.
    hold = false;
    queue.waitUntilAllOperationsAreFinished();
    // Cancelling doesn't silence an operation: its completion block is still called, with
    // OperationCancelled, so code that waits for the block can do its cleanup there.
    EXPECT_TRUE(called);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), int(ErrorCode::OperationCancelled));
}

TEST_F(CloudOperations, WithoutAnAccountEveryOperationFailsWithNotAuthenticated) {
    // The settings and the service provider are shared by the whole process, so an account or
    // provider left by something earlier has to be cleared before the default container is asked
    // for.
    defaults::UserDefaults::standard().remove(SyncAccount::kServerAddressKey);
    defaults::UserDefaults::standard().remove(SyncAccount::kTokenKey);
    Container::setServiceProvider(nullptr);
    auto c = Container::defaultContainer();
    // The container can be made and named without an account. The failure appears only when an
    // operation runs, and it arrives through the completion block.
    EXPECT_EQ(c->containerIdentifier(), "iCloud.app.quillmar.Quillmar");
    OptionalError e;
    auto op = makeZoneOp(c);
    op->modifyRecordZonesCompletionBlock = [&](const std::vector<RecordZone>&, const std::vector<ZoneID>&, const OptionalError& err) { e = err; };
    run(op);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), int(ErrorCode::NotAuthenticated));

    // Half an account is no account; an address that is not http(s) neither.
    defaults::UserDefaults::standard().set(SyncAccount::kServerAddressKey, "http://127.0.0.1:1");
    EXPECT_FALSE(SyncAccount::load());
    defaults::UserDefaults::standard().set(SyncAccount::kTokenKey, "qmc_x");
    EXPECT_TRUE(SyncAccount::load());
    defaults::UserDefaults::standard().set(SyncAccount::kServerAddressKey, "file:///etc/passwd");
    EXPECT_FALSE(SyncAccount::load());
    // These values went into the standard settings, so they are taken out again to keep them from
    // later tests.
    SyncAccount::remove();
}

TEST_F(CloudOperations, InstalledLocalDatabaseBacksTheDefaultContainer) {
    // From here the default container is served by this engine as "alice", which is why it can
    // find a record saved through a.
    cloud->installAsDefault("alice");
    saveRecords(a, {item("shared")});
    auto c = Container::defaultContainer();
    bool found = false;
    auto op = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{RecordID("shared", kZone)});
    op->database = c->privateCloudDatabase();
    // Both conditions matter: no error, and exactly one record in the map, so an empty but
    // successful answer doesn't count as found.
    op->fetchRecordsCompletionBlock = [&](const std::map<RecordID, Record>& r, const OptionalError& e) { found = !e && r.size() == 1; };
    run(op);
    EXPECT_TRUE(found);
    cloud.reset(); // takes its provider with it
    // The members would normally be destroyed in the opposite order, containers before the
    // database. Here a, b and the local container all outlive the database, so releasing them must
    // not depend on it.
    a.reset();
    b.reset();
}

TEST_F(CloudOperations, FaultsReachOperationsWithRetryAfter) {
    // The fault is limited to one call of "modifyRecords". The first save uses it up and gets the
    // error with its delay of 2.5 seconds; the identical second save goes through at once, since
    // nothing here enforces the delay.
    cloud->failNext(1, ErrorCode::ServiceUnavailable, 2.5, "modifyRecords");
    OptionalError e;
    saveRecords(a, {item("x")}, &e);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), int(ErrorCode::ServiceUnavailable));
    EXPECT_EQ(e->retryAfterSeconds(), 2.5);
    saveRecords(a, {item("x")}, &e);
    EXPECT_FALSE(e);
    // Unlike the counted fault above, an account state stays in force until it is set back to 0.
    // Without that reset the zone check below would meet the account error first.
    cloud->setAccountState("alice", int(ErrorCode::AccountTemporarilyUnavailable));
    saveRecords(a, {item("y")}, &e);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code(), int(ErrorCode::AccountTemporarilyUnavailable));
    cloud->setAccountState("alice", 0);
    cloud->userDeleteZone("alice", kZone);
    saveRecords(a, {item("y")}, &e);
    ASSERT_TRUE(e);
    // A zone deleted by the user is reported for each record, so the code is looked up under the
    // record's ID. The service and account errors above were the operation's own code.
    EXPECT_EQ(e->partialErrorsByItemID().at(ItemID(RecordID("y", kZone))).code(), int(ErrorCode::UserDeletedZone));
}

TEST_F(CloudOperations, PushListenerTellsOfChangesMadeElsewhere) {
    Subscription sub("PrivateSubscriptionID-Quillmar");
    sub.notificationInfo.shouldSendContentAvailable = true;
    auto op = std::make_shared<ModifySubscriptionsOperation>(std::vector<Subscription>{sub}, std::vector<QString>{});
    op->database = a->privateCloudDatabase();
    run(op);
    PushListener listener(a->privateCloudDatabase());
    // A short wait makes the listener go round several times during the test: the 600 milliseconds
    // further down cover about three waits of 200.
    listener.setPollTimeout(200);
    // The spies are connected before start(), so that the first signals can't be missed.
    QSignalSpy spy(&listener, &PushListener::remoteNotification);
    QSignalSpy listening(&listener, &PushListener::listening);
    QSignalSpy failed(&listener, &PushListener::listeningFailed);
    listener.start();
    // Gives the listener time to begin its first wait, so the save from b arrives while it is
    // listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    saveRecords(b, {item("from-b")});
    EXPECT_TRUE(qmtest::waitUntil([&] { return spy.count() >= 1; }, std::chrono::milliseconds(5000)));
    // The condition is never true, so this is a plain delay of the full time and its result is
    // ignored. It gives a repeated "listening" signal the chance to appear before the count is
    // checked.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(600)); // a few more waits
    listener.stop();
    EXPECT_FALSE(listener.isRunning());
    EXPECT_EQ(listening.count(), 1); // once, not at every wait
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(CloudOperations, PushListenerWithoutAnAccountTellsOfTheFailureOnce) {
    // With neither saved settings nor a provider there is no service to reach, so the listener's
    // attempts fail with NotAuthenticated.
    defaults::UserDefaults::standard().remove(SyncAccount::kServerAddressKey);
    defaults::UserDefaults::standard().remove(SyncAccount::kTokenKey);
    Container::setServiceProvider(nullptr);
    PushListener listener(Container::withIdentifier("iCloud.app.quillmar.Quillmar.nobody")->privateCloudDatabase());
    listener.setPollTimeout(100);
    QSignalSpy listening(&listener, &PushListener::listening);
    QSignalSpy failed(&listener, &PushListener::listeningFailed);
    listener.start();
    ASSERT_TRUE(qmtest::waitUntil([&] { return failed.count() >= 1; }, std::chrono::milliseconds(5000)));
    // Again a pure delay, long enough for another attempt. The count of 1 afterwards shows that a
    // repeated failure isn't told again.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(1500)); // the next try fails too
    listener.stop();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(listening.count(), 0);
    // The first index picks the emission, the second its first argument, which carries the error.
    EXPECT_EQ(failed.at(0).at(0).value<ck::Error>().code(), int(ErrorCode::NotAuthenticated));
}

TEST_F(CloudOperations, KeyValuesTravelBetweenInstallations) {
    // Each store keeps its own local values, and they meet only through the account's data when
    // synchronize() runs.
    KeyValueStore storeA(a), storeB(b);
    QSignalSpy changedB(&storeB, &KeyValueStore::didChangeExternally);
    storeA.setLongLong("removeHistoryItemsAfter", 30);
    EXPECT_EQ(storeA.longLong("removeHistoryItemsAfter"), 30); // at once, locally
    storeA.synchronize();
    // The order matters: a's upload has to be finished before b asks, or b would find nothing and
    // the signal expected below would not come.
    storeA.waitForSynchronization();
    // b has not synchronized yet, so it still answers 0, which is what longLong() gives for a key
    // without a value.
    EXPECT_EQ(storeB.longLong("removeHistoryItemsAfter"), 0);
    storeB.synchronize();
    storeB.waitForSynchronization();
    // The signal is waited for separately, so the test doesn't depend on its arriving before
    // waitForSynchronization() returns.
    ASSERT_TRUE(qmtest::waitUntil([&] { return changedB.count() == 1; }));
    EXPECT_EQ(changedB.at(0).at(0).toStringList(), QStringList{"removeHistoryItemsAfter"});
    EXPECT_EQ(storeB.longLong("removeHistoryItemsAfter"), 30);
    // Synchronizing again without changes tells nothing; a removal is a change.
    storeB.synchronize();
    storeB.waitForSynchronization();
    storeA.remove("removeHistoryItemsAfter");
    storeA.synchronize();
    storeA.waitForSynchronization();
    storeB.synchronize();
    storeB.waitForSynchronization();
    // The count goes from 1 to 2 across two synchronizations of b: the one without changes adds
    // nothing and the removal adds one.
    ASSERT_TRUE(qmtest::waitUntil([&] { return changedB.count() == 2; }));
    EXPECT_EQ(storeB.longLong("removeHistoryItemsAfter"), 0);
    // A stored 0 and a missing key look alike through longLong(), so object() is asked as well to
    // prove that the key is gone.
    EXPECT_FALSE(storeB.object("removeHistoryItemsAfter"));
}

// An address written into the settings by hand is held to the Sync tab's rule: the token goes
// over plain http only to a server on this computer.
TEST(SyncAccountLoad, PlainHttpOnlyToThisComputer) {
    struct Case {
        const char* address;
        bool accepted;
    };
    // Any https host passes, with or without port and path. Plain http passes for localhost in
    // either case, for the whole 127.x.x.x range and for ::1. Private network addresses are
    // refused like public ones, because the token would still leave the computer. The hosts
    // localhost.example.com and 127.0.0.1.example.com are ordinary remote names, so comparing only
    // the start of the host would wrongly let them in.
    const Case cases[] = {
        {"https://sync.example.com", true},
        {"https://sync.example.com:8443/base", true},
        {"http://127.0.0.1:8452", true},
        {"http://127.3.4.5:8452", true},
        {"http://localhost:8452", true},
        {"http://LOCALHOST", true},
        {"http://[::1]:8452", true},
        {"http://sync.example.com", false},
        {"http://192.168.1.10:8452", false},
        {"http://10.0.0.1", false},
        {"http://[2001:db8::1]:8452", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
    };
    QStringList errors;
    // The sink holds a reference to the local list, so it has to be removed before the test
    // returns; otherwise a later log entry would write to a destroyed list.
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) {
        if (e.level >= platform::LogLevel::Error) errors << e.message;
    });
    // A settings file of its own, passed to load() by pointer, keeps these addresses out of the
    // standard settings.
    defaults::UserDefaults settings(qmtest::sandboxDir() + "/account-load.json");
    // The token is present in every case, so the address alone decides whether the account loads.
    settings.set(SyncAccount::kTokenKey, "qmc_secret-token");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Emptied for each address, so the count below belongs to this case alone.
        errors.clear();
        settings.set(SyncAccount::kServerAddressKey, QString::fromLatin1(c.address));
        const auto account = SyncAccount::load(&settings);
        EXPECT_EQ(account.has_value(), c.accepted);
        const bool plainHttpElsewhere = !c.accepted && QUrl(c.address).scheme() == "http";
        // A refused plain-http address says why, naming the server but never the token.
        EXPECT_EQ(errors.size(), plainHttpElsewhere ? 1 : 0);
        for (const QString& line : errors) {
            EXPECT_TRUE(line.contains("https")) << line.toStdString();
            EXPECT_TRUE(line.contains(QUrl(c.address).host())) << line.toStdString();
            EXPECT_FALSE(line.contains("qmc_secret")) << line.toStdString();
        }
    }
    platform::Logger::removeSink(sink);
}
