// Store benchmarks on histories of 1 000 and 100 000 clipboard-like items (the first argument):
// batched inserts, search indexing, ordered IDs, the first page, CONTAINS[cd] search with the
// history predicate, and a fetched-results controller's update after one insert and its memory.
// The stores live in the private temporary folder. Figures only; nothing fails.
#include "Platform/Core/Paths.h"
#include "Platform/Store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>
#include <thread>

using namespace store;

namespace {

std::shared_ptr<Model> makeModel() {
    auto m = std::make_shared<Model>(1);
    auto& item = m->addEntity("PasteItem");
    item.add(Attribute("text", AttributeType::String).searchable());
    item.add(Attribute("title", AttributeType::String).searchable());
    item.add(Attribute("timestamp", AttributeType::Date).indexed());
    item.add(Attribute("baseUniformType", AttributeType::String));
    item.add(Attribute("removedFromAll", AttributeType::Boolean).required().defaultsTo(false));
    item.add(Attribute("recordID", AttributeType::String).preservedInTombstone());
    item.add(Relationship::toOne("app", "Application", "items"));
    item.add(Relationship::toOne("list", "PasteList", "items"));
    // The orders the views fetch in: the history, and one list.
    item.addIndex({"removedFromAll", "timestamp"});
    item.addIndex({"list", "timestamp"});
    auto& app = m->addEntity("Application");
    app.add(Attribute("bundleID", AttributeType::String).indexed());
    app.add(Attribute("name", AttributeType::String));
    app.add(Relationship::toMany("items", "PasteItem", "app"));
    auto& list = m->addEntity("PasteList");
    list.add(Attribute("name", AttributeType::String));
    list.add(Relationship::toMany("items", "PasteItem", "list"));
    m->finalize();
    return m;
}

// Words of a made-up language with some accented letters, so folding has work to do.
struct TextMaker {
    QRandomGenerator rng{20241230};
    QStringList words;
    TextMaker() {
        const QString letters = QString::fromUtf8("abcdefghijklmnoprstuvwyzéèàüöçñ");
        for (int i = 0; i < 4000; ++i) {
            QString w;
            const int n = 2 + int(rng.bounded(9));
            for (int k = 0; k < n; ++k) w += letters[int(rng.bounded(letters.size()))];
            words << w;
        }
    }
    QString text(int minLen, int maxLen) {
        const int target = minLen + int(rng.bounded(maxLen - minLen + 1));
        QString t;
        while (t.size() < target) {
            if (!t.isEmpty()) t += (rng.bounded(12) == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
            QString w = words[int(rng.bounded(words.size()))];
            if (rng.bounded(8) == 0) w[0] = w[0].toUpper();
            t += w;
        }
        return t.left(target);
    }
};

long rssKB() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : 0;
}

// The largest size a file reaches while it is watched (looked at every few milliseconds).
class LargestSize {
public:
    explicit LargestSize(QString path) : m_path(std::move(path)), m_thread([this] {
        while (!m_stop) {
            look();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }) {}
    ~LargestSize() { stop(); }
    qint64 stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        look();
        return m_largest;
    }

private:
    void look() { m_largest = std::max(m_largest.load(), QFileInfo(m_path).size()); }
    QString m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_largest{0};
    std::thread m_thread;
};

struct Fixture {
    QTemporaryDir dir{platform::paths::privateTempDir() + "/bench-store-XXXXXX"};
    std::shared_ptr<Model> model = makeModel();
    std::shared_ptr<PersistentContainer> container;
    QList<ObjectID> apps, lists;
    TextMaker maker;
    int items = 0;
    double insertRate = 0;
    double indexRate = 0;
    double largestWalMB = 0; // the store's write-ahead log during the import and its indexing
    QString query10;
    // Words the text maker never makes (it has no q or x): the import puts the long one in
    // kFewMatches items spread over the history, whatever its size.
    static constexpr int kFewMatches = 20;
    static inline const QString kRareWord = QStringLiteral("qxquartzqx");
    int plantEvery = 0; // while importing
    qint64 clock = 1700000000000;
    qint64 lastTimestamp = 0;

    // Inserts `n` items in saves of `batch` on the given context; returns the seconds spent in
    // the store (the texts and dates are made beforehand).
    double insertItems(Context* ctx, int n, int batch) {
        double seconds = 0;
        for (int done = 0; done < n;) {
            const int k = std::min(batch, n - done);
            QStringList texts, titles;
            QList<QDateTime> dates;
            for (int i = 0; i < k; ++i) texts << maker.text(20, 2000), titles << maker.text(5, 40), dates << QDateTime::fromMSecsSinceEpoch(clock += 1000);
            // (Items at a multiple of ten are out of the history: these never are.)
            for (int i = 0; plantEvery > 0 && i < k; ++i)
                if ((done + i) % plantEvery == plantEvery / 2 + 3) texts[i] += QLatin1Char(' ') + kRareWord;
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < k; ++i) {
                ManagedObject* o = ctx->insertNewObject("PasteItem");
                o->setValue("text", texts[i]);
                o->setValue("title", titles[i]);
                o->setValue("timestamp", dates[i]);
                o->setValue("baseUniformType", (i % 4) ? QStringLiteral("public.utf8-plain-text") : QStringLiteral("public.png"));
                o->setValue("removedFromAll", i % 10 == 0);
                o->setToOne("app", ctx->objectWithID(apps[(done + i) % apps.size()]));
                o->setToOne("list", ctx->objectWithID(lists[(done + i) % lists.size()]));
            }
            if (auto err = ctx->save()) std::fprintf(stderr, "save failed: %s\n", qPrintable(err->message));
            ctx->reset();
            seconds += double(t.nsecsElapsed()) / 1e9;
            done += k;
        }
        return seconds;
    }

    explicit Fixture(int n) : items(n) {
        auto opened = PersistentContainer::open(model, dir.filePath("bench.sqlite"));
        container = opened.container;
        Context* v = container->viewContext();
        for (int i = 0; i < 50; ++i) {
            ManagedObject* a = v->insertNewObject("Application");
            a->setValue("bundleID", QString("org.example.app%1").arg(i));
            apps << a->objectID();
        }
        for (int i = 0; i < 10; ++i) {
            ManagedObject* l = v->insertNewObject("PasteList");
            l->setValue("name", QString("List %1").arg(i));
            lists << l->objectID();
        }
        v->save();
        v->reset();
        // A bulk insert holds the search index back and lets it catch up afterwards.
        container->setSearchIndexingEnabled(false);
        LargestSize wal(container->path() + QStringLiteral("-wal"));
        plantEvery = n / kFewMatches;
        insertRate = double(n) / insertItems(v, n, 1000);
        plantEvery = 0;
        lastTimestamp = clock;
        QElapsedTimer t;
        t.start();
        container->waitForSearchIndex();
        indexRate = double(n) / (double(t.nsecsElapsed()) / 1e9);
        largestWalMB = double(wal.stop()) / 1e6;
        container->setSearchIndexingEnabled(true);
        // Ten letters from the middle of a stored text.
        FetchRequest first("PasteItem", {}, {SortDescriptor("timestamp")});
        first.fetchLimit = 50;
        auto some = v->fetch(first);
        for (ManagedObject* o : some.valueOr({})) {
            const QString text = o->value("text").toString();
            if (text.size() > 200) {
                query10 = text.mid(100, 10);
                break;
            }
        }
        v->reset();
        std::printf("store of %d items: %.0f inserts/s in saves of 1000; search index built at %.0f rows/s; write-ahead log up to %.1f MB\n",
                    n, insertRate, indexRate, largestWalMB);
        std::fflush(stdout);
    }
    static Fixture& get(int n) {
        static std::map<int, std::unique_ptr<Fixture>> fixtures;
        auto& f = fixtures[n];
        if (!f) f = std::make_unique<Fixture>(n);
        return *f;
    }
};

Predicate historySearch(const QString& q) {
    return Key("removedFromAll") == false &&
           (Key("text").contains(q, CaseDiacriticInsensitive) || Key("title").contains(q, CaseDiacriticInsensitive));
}

const QList<SortDescriptor> kDisplayOrder{SortDescriptor("timestamp", false)};
// What an item view reads first: a screen and more.
constexpr int kFirstPage = 100;

QString searchText(Fixture& f, int letters) {
    if (letters == 1) return QString::fromUtf8("É");
    // A word start as typed (3 letters), and 10 letters taken from the middle of a stored text.
    return letters == 3 ? f.maker.words[17].left(3).toUpper() : f.query10;
}

// Bulk inserts in saves of 1000 on top of the store, indexing held back (as an import does).
// Ten rounds of 2 000 items span several of the log's checkpoints, which a save may meet or
// not: fewer rounds made the figure a draw of where they fell.
void BM_InsertInSavesOf1000(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    f.container->setSearchIndexingEnabled(false);
    double seconds = 0;
    for (auto _ : state) {
        const double s = f.insertItems(v, 2000, 1000);
        seconds += s;
        state.SetIterationTime(s);
    }
    state.counters["items_per_s"] = benchmark::Counter(double(state.iterations()) * 2000 / seconds);
    f.container->setSearchIndexingEnabled(true);
    // Back to the fixture's items for the queries.
    v->batchDelete(FetchRequest("PasteItem", Key("timestamp") > QDateTime::fromMSecsSinceEpoch(f.lastTimestamp)));
    f.clock = f.lastTimestamp;
    f.container->waitForSearchIndex();
}
BENCHMARK(BM_InsertInSavesOf1000)->Arg(1000)->Arg(100000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The fixture's import caught up by the search index (all its rows). A small import is caught
// up in tens of milliseconds, so one such figure is mostly noise: it is imported into four more
// new stores as well, and the medians are given.
void BM_SearchIndexing(benchmark::State& state) {
    const int n = int(state.range(0));
    Fixture& f = Fixture::get(n);
    std::vector<double> indexRates{f.indexRate}, insertRates{f.insertRate};
    if (n < 100000) {
        for (int i = 0; i < 4; ++i) {
            Fixture again(n);
            indexRates.push_back(again.indexRate);
            insertRates.push_back(again.insertRate);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) benchmark::DoNotOptimize(f.indexRate);
    state.counters["rows_per_s"] = benchmark::Counter(median(indexRates));
    state.counters["import_inserts_per_s"] = benchmark::Counter(median(insertRates));
    state.counters["largest_wal_MB"] = benchmark::Counter(f.largestWalMB);
    state.SetLabel(indexRates.size() > 1 ? "medians of 5 imports" : "one import");
}
BENCHMARK(BM_SearchIndexing)->Arg(1000)->Arg(100000)->Iterations(1);

void BM_OrderedIDsAll(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(FetchRequest("PasteItem", {}, kDisplayOrder)).valueOr({}).size();
    state.counters["ids"] = double(n);
}
BENCHMARK(BM_OrderedIDsAll)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OrderedIDsOneList(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(FetchRequest("PasteItem", Key("list") == f.lists[3], kDisplayOrder)).valueOr({}).size();
    state.counters["ids"] = double(n);
}
BENCHMARK(BM_OrderedIDsOneList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The first page of the history and of one list, newest first (the item view's first read).
void BM_FirstPage(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    FetchRequest r("PasteItem", state.range(1) ? Key("list") == f.lists[3] : Key("removedFromAll") == false, kDisplayOrder);
    r.fetchLimit = kFirstPage;
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(r).valueOr({}).size();
    state.counters["ids"] = double(n);
    state.SetLabel(state.range(1) ? "one list" : "history");
}
BENCHMARK(BM_FirstPage)->Args({1000, 0})->Args({100000, 0})->Args({1000, 1})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// Every match of a history search, in display order.
void BM_SearchHistory(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    const QString q = searchText(f, int(state.range(1)));
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(FetchRequest("PasteItem", historySearch(q), kDisplayOrder)).valueOr({}).size();
    state.counters["matches"] = double(n);
    state.SetLabel(q.toStdString());
}
BENCHMARK(BM_SearchHistory)->Args({1000, 1})->Args({100000, 1})->Args({1000, 3})->Args({100000, 3})->Args({1000, 10})->Args({100000, 10})
    ->Unit(benchmark::kMillisecond);

// A history search for words found in the same few items (kFewMatches) at every size: the
// cost of the search itself, without the growing number of matches of the rows above.
void BM_SearchHistoryFewMatches(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    const QString q = Fixture::kRareWord.left(int(state.range(1)));
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(FetchRequest("PasteItem", historySearch(q), kDisplayOrder)).valueOr({}).size();
    state.counters["matches"] = double(n);
    state.SetLabel(q.toStdString());
}
BENCHMARK(BM_SearchHistoryFewMatches)->Args({1000, 3})->Args({100000, 3})->Args({1000, 10})->Args({100000, 10})->Unit(benchmark::kMillisecond);

// The first page of a history search (what the item view paints first).
void BM_SearchHistoryFirstPage(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    const QString q = searchText(f, int(state.range(1)));
    FetchRequest r("PasteItem", historySearch(q), kDisplayOrder);
    r.fetchLimit = kFirstPage;
    qsizetype n = 0;
    for (auto _ : state) n = v->fetchObjectIDs(r).valueOr({}).size();
    state.counters["shown"] = double(n);
    state.SetLabel(q.toStdString());
}
BENCHMARK(BM_SearchHistoryFirstPage)->Args({1000, 1})->Args({100000, 1})->Args({1000, 3})->Args({100000, 3})->Args({1000, 10})->Args({100000, 10})
    ->Unit(benchmark::kMillisecond);

void BM_ControllerUpdateAfterOneInsert(benchmark::State& state) {
    Fixture& f = Fixture::get(int(state.range(0)));
    Context* v = f.container->viewContext();
    v->reset();
    const long before = rssKB();
    FetchedResultsController frc(FetchRequest("PasteItem", Key("removedFromAll") == false, kDisplayOrder), v);
    QElapsedTimer fetchTimer;
    fetchTimer.start();
    frc.performFetch();
    const double fetchMs = double(fetchTimer.nsecsElapsed()) / 1e6;
    const long after = rssKB();
    int announced = 0;
    QObject::connect(&frc, &FetchedResultsController::didChangeContent, &frc,
                     [&](const FetchedResultsController::Diff& d) { announced += int(d.inserted.size()); });
    for (auto _ : state) {
        const int want = announced + 1;
        QElapsedTimer t;
        t.start();
        f.container->performBackgroundTask([&f](Context& bg) {
            ManagedObject* o = bg.insertNewObject("PasteItem");
            o->setValue("text", QStringLiteral("a new clipboard item"));
            o->setValue("timestamp", QDateTime::fromMSecsSinceEpoch(f.clock += 1000));
            bg.save();
        });
        while (announced < want) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["items"] = frc.count();
    state.counters["controller_MB"] = double(frc.memoryFootprint()) / (1024.0 * 1024.0);
    state.counters["rss_delta_MB"] = double(after - before) / 1024.0;
    state.counters["initial_fetch_ms"] = fetchMs;
}
BENCHMARK(BM_ControllerUpdateAfterOneInsert)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
