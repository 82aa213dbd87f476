// The engine's semantics on SQLite (in memory and in a file), and its file surviving a reopen.
#include "Platform/Cloud/tests/EngineContract.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace ck;

namespace {
// The static counter gives each call in this process its own name, cloud-1.sqlite and then
// cloud-2.sqlite, so two tests don't share a database. The directory is made first because SQLite
// creates a missing file but not a missing directory.
QString freshFile() {
    static int n = 0;
    const QString dir = qmtest::sandboxDir() + "/engine-files";
    QDir().mkpath(dir);
    return dir + QString("/cloud-%1.sqlite").arg(++n);
}
} // namespace

using ckcontract::EngineContract;
// Each contract test runs once per factory. The last argument turns the factory's name into the
// test suffix, so a failure shows whether the memory or the file store broke.
INSTANTIATE_TEST_SUITE_P(SQLite, EngineContract,
                         ::testing::Values(ckcontract::StoreFactory{"memory", [](const EngineLimits& l) { return Engine::inMemory(l); }},
                                           ckcontract::StoreFactory{"file", [](const EngineLimits& l) {
                                                                        return Engine::openSqlite(freshFile(), l);
                                                                    }}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineFile, AcknowledgedWritesAndTokensSurviveAReopen) {
    const QString path = freshFile();
    const Scope scope{"iCloud.test", DatabaseScope::Private};
    const ZoneID zone("Quillmar");
    QString token;
    ServerChangeToken zoneToken;
    {
        // This engine lives only inside the block. It is gone before the path is opened again, so
        // what the second engine returns must come from the file.
        auto engine = Engine::openSqlite(path);
        auto acct = engine->addAccount("alice");
        token = acct.token;
        const Caller alice{acct.accountID, false};
        ASSERT_FALSE(engine->modifyZones(alice, scope, {{RecordZone(zone)}, {}}).error);
        Record r("PasteItem", RecordID("kept", zone));
        r.set("title", "x");
        ASSERT_FALSE(engine->modifyRecords(alice, scope, {{r}, {}, SavePolicy::AllKeys, true}).error);
        // Taken after the save, so the token already covers "kept" and the later fetch from it
        // must find nothing new.
        zoneToken = engine->zoneChanges(alice, scope, {zone, {}, 0, std::nullopt}).token;
    }
    // The mask keeps just the two read bits, and both must be clear: neither the group nor others
    // may read the database.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    auto engine = Engine::openSqlite(path);
    auto id = engine->authenticate(token);
    ASSERT_TRUE(id);
    const Caller alice{*id, false};
    auto fetched = engine->fetchRecords(alice, scope, {{RecordID("kept", zone)}, std::nullopt});
    ASSERT_FALSE(fetched.error);
    EXPECT_EQ(fetched.results.at(0).record->object("title"), Value("x"));
    // The secret that signs tokens is kept with the data, so old tokens still work.
    auto changes = engine->zoneChanges(alice, scope, {zone, zoneToken, 0, std::nullopt});
    EXPECT_FALSE(changes.error);
    EXPECT_TRUE(changes.changed.empty());
}
