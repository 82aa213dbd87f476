// The engine on PostgreSQL: the same semantics as on SQLite, and several servers over one
// database that wake each other's waiting clients.
#include "CloudServer/PostgresStore.h"
#include "CloudServer/tests/PgCluster.h"
#include "CloudServer/tests/ServerFixture.h"
#include "Platform/Cloud/CloudKit.h"
#include "Platform/Cloud/HttpDatabase.h"
#include "Platform/Cloud/tests/EngineContract.h"

#include <QSignalSpy>

using namespace ck;
using namespace cloudtest;

namespace {
// Each call makes a new database, so engines from here share the server but no records. Without a
// cluster the running test fails with the reason from start(), and the result is null.
std::shared_ptr<Engine> postgresEngine(const EngineLimits& limits) {
    QString why;
    PgCluster* cluster = PgCluster::shared(&why);
    EXPECT_TRUE(cluster) << why.toStdString();
    if (!cluster) return nullptr;
    return std::make_shared<Engine>(cloudd::openPostgresStore(cluster->newDatabase()), limits);
}
} // namespace

using ckcontract::EngineContract;
// Runs the shared engine tests over this store. The lambda puts "postgresql" into the test names
// in place of an index.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, EngineContract, ::testing::Values(ckcontract::StoreFactory{"postgresql", postgresEngine}),
                         [](const auto& info) { return info.param.name; });

TEST(PostgresServers, TwoServersOverOneDatabaseServeOneAccountAndWakeEachOther) {
    QString why;
    PgCluster* cluster = PgCluster::shared(&why);
    ASSERT_TRUE(cluster) << why.toStdString();
    const QString url = cluster->newDatabase();
    // The two servers have separate folders and only the database URL in common, so what one knows
    // of the other's work came through PostgreSQL.
    ServerProcess one(freshDir("pg-one")), two(freshDir("pg-two"));
    // Has to come before addAccount() and start(), which pass the URL on the command line.
    one.setDatabase(url);
    two.setDatabase(url);
    // Added through server one's settings only. Server two must accept the same token from the
    // shared database.
    const QString token = one.addAccount("alice");
    ASSERT_TRUE(token.startsWith("qmc_"));
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(two.start());

    const QString container = "iCloud.app.quillmar.Quillmar";
    const ZoneID zone("Quillmar");
    auto a = makeHttpContainer(container, one.url(), token, freshDir("assets"));
    auto b = makeHttpContainer(container, two.url(), token, freshDir("assets"));
    OperationQueue queue;
    // Returns when the queue is empty, so the completion blocks can write to this test's locals by
    // reference.
    auto run = [&](const std::shared_ptr<DatabaseOperation>& op, const std::shared_ptr<Container>& c) {
        op->database = c->privateCloudDatabase();
        queue.addOperation(op);
        queue.waitUntilAllOperationsAreFinished();
    };
    // Preset to an error, so a completion block that never runs fails the assertion below.
    OptionalError e = Error(ErrorCode::InternalError);
    auto zoneOp = std::make_shared<ModifyRecordZonesOperation>(std::vector<RecordZone>{RecordZone(zone)}, std::vector<ZoneID>{});
    zoneOp->modifyRecordZonesCompletionBlock = [&](auto&, auto&, const OptionalError& err) { e = err; };
    run(zoneOp, a);
    ASSERT_FALSE(e);
    Subscription sub("PrivateSubscriptionID-Quillmar");
    sub.notificationInfo.shouldSendContentAvailable = true;
    run(std::make_shared<ModifySubscriptionsOperation>(std::vector<Subscription>{sub}, std::vector<QString>{}), b);

    // B waits on server two; A writes through server one.
    PushListener listener(b->privateCloudDatabase());
    // Longer than the 8 s wait and the 5 s limit below, so a poll that merely ran out cannot pass
    // for a wake-up.
    listener.setPollTimeout(10000);
    QSignalSpy spy(&listener, &PushListener::remoteNotification);
    listener.start();
    // Gives the first poll time to reach server two, so that the write finds it waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Record r("PasteItem", RecordID("from-one", zone));
    r.set("title", "x");
    auto save = std::make_shared<ModifyRecordsOperation>(std::vector<Record>{r}, std::vector<RecordID>{});
    save->savePolicy = SavePolicy::AllKeys;
    save->modifyRecordsCompletionBlock = [&](auto&, auto&, const OptionalError& err) { e = err; };
    run(save, a);
    ASSERT_FALSE(e);
    // Measured from the end of the save, so the limit covers the notice and not the write.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(qmtest::waitUntil([&] { return spy.count() >= 1; }, std::chrono::milliseconds(8000)));
    // Woken by the notice, not by the end of the 10 s wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    listener.stop();

    // Server two serves what server one wrote.
    bool found = false;
    auto fetch = std::make_shared<FetchRecordsOperation>(std::vector<RecordID>{r.recordID()});
    fetch->fetchRecordsCompletionBlock = [&](const std::map<RecordID, Record>& got, const OptionalError& err) {
        // count() comes first because at() throws for a record that is not there.
        found = !err && got.count(r.recordID()) && got.at(r.recordID()).object("title") == Value("x");
    };
    run(fetch, b);
    EXPECT_TRUE(found);
}
