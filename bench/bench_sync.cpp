// The program's sync engine with 10 000 copied items: the time one installation takes to upload
// them all (requests of 100 records, as the program sends them) and the time a second, empty
// installation takes to pull them, against the cloud in process (ck::LocalDatabase) and against
// quillmar-cloudd on loopback (its SQLite store). The stores live in a temporary folder. Figures
// only; nothing fails.
#include "bench/CloudServerProcess.h"
#include "Platform/Cloud/Container.h"
#include "Platform/Cloud/HttpDatabase.h"
#include "Platform/Cloud/LocalDatabase.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

constexpr int kItems = 10000;

// Runs the main thread's events until `done` answers true or `seconds` passed.
bool spin(const std::function<bool()>& done, int seconds = 600) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// One installation: its store, its bookkeeping and an engine over a container.
struct Installation {
    Installation(const QString& root, std::shared_ptr<ck::Container> container) {
        QDir().mkpath(root);
        store = std::make_unique<PersistenceController>(root + "/Quillmar.sqlite");
        bool loaded = false;
        store->loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        spin([&] { return loaded; });
        bookkeeping = std::make_unique<defaults::UserDefaults>(root + "/standard.json");
        manager = std::make_unique<CloudKitManager>(std::move(container), bookkeeping.get(), store.get());
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        ready = spin([&] { return manager->environmentIsReady(); }, 30);
    }
    ~Installation() {
        manager->waitUntilQueuesAreIdle();
        manager.reset();
        store->waitForBackgroundWork();
    }
    void addItems(int n) {
        store::Context* c = store->backgroundContext();
        c->performAndWait([&] {
            for (int i = 0; i < n; ++i) {
                auto* item = c->insert<PasteItem>();
                item->setText(QString("A copied line of text, about as long as many are, number %1").arg(i));
                item->setChecksum(QString("checksum-%1").arg(i));
                item->setBaseUniformType("public.utf8-plain-text");
                item->setTimestamp(QDateTime::currentDateTimeUtc());
                item->markUnsynced();
            }
            c->save();
        });
    }
    bool upload() {
        bool done = false;
        ck::OptionalError error;
        manager->syncUnsyncedObjects(CloudKitManager::kFirstBatchLimit, [&](const ck::OptionalError& e) {
            error = e;
            done = true;
        });
        return spin([&] { return done; }) && !error;
    }
    bool pull() {
        bool done = false;
        ck::OptionalError error;
        manager->fetchChanges([&](const ck::OptionalError& e) {
            error = e;
            done = true;
        });
        return spin([&] { return done; }) && !error;
    }
    int items() {
        int n = 0;
        store->backgroundContext()->performAndWait([&] { n = *store->backgroundContext()->count(PasteItem::fetchRequest()); });
        return n;
    }

    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::unique_ptr<CloudKitManager> manager;
    bool ready = false;
};

// The cloud of one run: in process, or a server of its own on loopback.
struct Cloud {
    explicit Cloud(bool overHttp) {
        if (!overHttp) {
            local = std::make_unique<ck::LocalDatabase>();
            return;
        }
        server = std::make_unique<CloudServerProcess>();
        if (!server->start()) server.reset();
    }
    bool ok() const { return local || server; }
    std::shared_ptr<ck::Container> container(const QString& root) {
        const QString id = ck::Container::defaultContainerIdentifier();
        if (local) return local->container(id, "alice", root + "/assets");
        return std::make_shared<ck::Container>(id, std::make_shared<ck::HttpService>(server->url, server->token), root + "/assets");
    }
    std::unique_ptr<ck::LocalDatabase> local;
    std::unique_ptr<CloudServerProcess> server;
};

// Each iteration: a fresh cloud and two fresh installations; the first one's 10 000 items go up
// (timed as "upload_s"), then the second pulls them (timed as "pull_s"). The iteration's time
// is both together.
void BM_UploadThenPull10000Items(benchmark::State& state) {
    double upload = 0, pull = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + "/qm-bench-sync.XXXXXX");
        Cloud cloud(state.range(0) == 1);
        if (!cloud.ok()) {
            state.SkipWithError("the server did not start");
            return;
        }
        Installation a(dir.path() + "/a", cloud.container(dir.path() + "/a"));
        Installation b(dir.path() + "/b", cloud.container(dir.path() + "/b"));
        if (!a.ready || !b.ready) {
            state.SkipWithError("the zone did not become ready");
            return;
        }
        a.addItems(kItems);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const bool uploaded = a.upload();
        upload += t.nsecsElapsed() / 1e9;
        t.restart();
        const bool pulled = b.pull();
        pull += t.nsecsElapsed() / 1e9;
        state.PauseTiming();
        if (!uploaded || !pulled || b.items() != kItems) {
            state.SkipWithError("the items did not all arrive");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["upload_s"] = upload / double(state.iterations());
    state.counters["pull_s"] = pull / double(state.iterations());
    state.counters["items"] = kItems;
}
BENCHMARK(BM_UploadThenPull10000Items)->ArgName("http")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
