// Cloud server benchmarks on loopback: records saved per second in requests of 400, and one
// zone-changes page of 400, through quillmar-cloudd over HTTP, on SQLite and on PostgreSQL (a
// private cluster, when PostgreSQL 15 is installed). The engine alone, without HTTP, for
// comparison. Figures only; nothing fails.
#include "bench/CloudServerProcess.h"
#include "CloudServer/PostgresStore.h"
#include "CloudServer/tests/PgCluster.h"
#include "Platform/Cloud/Engine.h"
#include "Platform/Cloud/HttpDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace ck;

namespace {

// Each HTTP benchmark starts its own server process, makes the zone in one private scope, then
// sends batches of records built here and times the round trips. The engine benchmark sends the
// same kind of batches straight to an engine in this process, so the gap between the two is the
// cost of HTTP and the server around it. The library may call a benchmark function several times
// while it settles on an iteration count; every call begins with a new store, so record numbers
// can start at 0 again.
const Scope kScope{"iCloud.app.quillmar.Quillmar", DatabaseScope::Private};
const ZoneID kZone("Quillmar");

// The name joins the process ID and n, so within a run the same n gives the same record name. The
// body is 400 copies of one letter picked by n % 26: n = 27 gives 'b'.
Record pasteItem(int n) {
    Record r("PasteItem", RecordID(QString("item-%1-%2").arg(QCoreApplication::applicationPid()).arg(n), kZone));
    r.set("title", QString("A copied line of text, about as long as a title is, number %1").arg(n));
    r.set("text", QString(400, QChar('a' + n % 26)));
    r.set("timestamp", QDateTime::currentDateTimeUtc());
    r.set("baseUniformType", "public.utf8-plain-text");
    r.set("synced", qint64(1));
    r.set("app", Reference(RecordID("app-1", kZone), ReferenceAction::DeleteSelf));
    return r;
}

// A fresh database of the private cluster for each run.
QString postgresDatabase() {
    QString why;
    // A null cluster leaves its reason in `why`, printed once however often the benchmarks ask;
    // the empty name returned then means "no database".
    if (auto* c = cloudtest::PgCluster::shared(&why)) return c->newDatabase();
    static bool told = false;
    if (!told) std::fprintf(stderr, "PostgreSQL figures left out: %s\n", qPrintable(why));
    told = true;
    return {};
}

std::unique_ptr<CloudServerProcess> startServer(benchmark::State& state, bool postgres) {
    auto s = std::make_unique<CloudServerProcess>();
    const QString db = postgres ? postgresDatabase() : QString();
    // An empty name is also how SQLite is asked for, so it is checked before start(); otherwise
    // SQLite figures would appear under the PostgreSQL label.
    if ((postgres && db.isEmpty()) || !s->start(db)) {
        state.SkipWithError("the server did not start");
        return nullptr;
    }
    return s;
}

void BM_SaveRequestsOf400(benchmark::State& state) {
    auto server = startServer(state, state.range(0) == 1);
    if (!server) return;
    HttpService http(server->url, server->token);
    http.modifyZones(kScope, {{RecordZone(kZone)}, {}});
    int n = 0;
    for (auto _ : state) {
        ModifyRecordsRequest req;
        req.policy = SavePolicy::AllKeys;
        // n runs on across iterations, so the first request saves records 0 to 399 and the second
        // 400 to 799: inserts, not overwrites. Building the records is timed too.
        for (int i = 0; i < 400; ++i) req.save.push_back(pasteItem(n++));
        const auto r = http.modifyRecords(kScope, req);
        if (r.error) {
            state.SkipWithError("a save failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 400);
    state.counters["records/s"] = benchmark::Counter(double(state.iterations() * 400), benchmark::Counter::kIsRate);
}
// Wall time, because the server's work happens in another process and is missing from this one's
// CPU time.
BENCHMARK(BM_SaveRequestsOf400)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ZoneChangesPageOf400(benchmark::State& state) {
    auto server = startServer(state, state.range(0) == 1);
    if (!server) return;
    HttpService http(server->url, server->token);
    http.modifyZones(kScope, {{RecordZone(kZone)}, {}});
    // Ten batches make 4000 records (batch 3 holds 1200 to 1599), well over one page.
    for (int batch = 0; batch < 10; ++batch) {
        ModifyRecordsRequest req;
        req.policy = SavePolicy::AllKeys;
        for (int i = 0; i < 400; ++i) req.save.push_back(pasteItem(batch * 400 + i));
        http.modifyRecords(kScope, req);
    }
    for (auto _ : state) {
        // The second field stays empty, so each iteration reads the same page again.
        const auto r = http.zoneChanges(kScope, ZoneChangesRequest{kZone, {}, 400, std::nullopt});
        // A short page would falsify the item count, which assumes 400 per iteration.
        if (r.error || r.changed.size() != 400) {
            state.SkipWithError("the page did not come");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_ZoneChangesPageOf400)->ArgName("postgresql")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One small request: the round trip itself.
void BM_SmallRequest(benchmark::State& state) {
    auto server = startServer(state, false);
    if (!server) return;
    HttpService http(server->url, server->token);
    for (auto _ : state) http.fetchZones(kScope, {});
}
BENCHMARK(BM_SmallRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine without HTTP, on a SQLite file.
void BM_EngineSaveOf400(benchmark::State& state) {
    // Declared before the engine, so the folder outlives it.
    QTemporaryDir dir(QDir::tempPath() + "/qm-bench-engine.XXXXXX");
    auto engine = Engine::openSqlite(dir.path() + "/cloud.sqlite");
    const Caller c{engine->addAccount("bench").accountID, false};
    engine->modifyZones(c, kScope, {{RecordZone(kZone)}, {}});
    int n = 0;
    for (auto _ : state) {
        ModifyRecordsRequest req;
        req.policy = SavePolicy::AllKeys;
        for (int i = 0; i < 400; ++i) req.save.push_back(pasteItem(n++));
        engine->modifyRecords(c, kScope, req);
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_EngineSaveOf400)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
