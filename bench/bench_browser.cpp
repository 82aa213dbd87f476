// The item browser on histories of 1 000 and 100 000 items (the first argument): opening the
// panel's item view up to its first painted items and up to the whole list, switching to
// another list, one search keystroke up to the repainted result, and scrolling a page (only
// the items in sight are loaded); and opening with a 60 MB text and a 6000 x 6000 picture at
// the top of the history, with the memory the opening takes. Figures only; nothing fails.
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Browser/ItemPredicate.h"
#include "Quillmar/Browser/PasteItemViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "testing/TestData.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <unistd.h>
#include <memory>

namespace {

const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

QString benchRoot() {
    static QTemporaryDir root(platform::paths::privateTempDir() + "/bench-browser-XXXXXX");
    return root.path();
}

struct Store {
    std::unique_ptr<PersistenceController> pc;
    PasteList* all = nullptr;
    PasteList* work = nullptr;
    std::unique_ptr<WindowViewModel> vm;

    explicit Store(int items, const QString& name = QString()) {
        pc = std::make_unique<PersistenceController>(
            QStringLiteral("%1/store-%2/Quillmar.sqlite").arg(benchRoot(), name.isEmpty() ? QString::number(items) : name));
        bool loaded = false;
        pc->loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        store::Context& c = *pc->viewContext();
        all = PasteList::getOrCreateDefaultAllList(c);
        work = c.insert<PasteList>();
        work->setName("Work");
        work->setListType(PasteList::normalListType);
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        for (int i = 0; i < items; ++i) {
            auto* item = c.insert<PasteItem>();
            item->setText(QStringLiteral("Item %1 %2 %3 text of a clipboard entry").arg(i).arg(kWords[i % 10]).arg(kWords[(i / 10) % 10]));
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            item->setChecksum(QString::number(i));
            item->setTimestamp(start.addSecs(i * 300));
            if (i % 10 == 0) item->setList(work);
            if (i % 5000 == 4999) (void)c.save();
        }
        (void)c.save();
        pc->container()->waitForSearchIndex();
        // The program's contexts do not keep every item of a history they wrote (a backup's
        // import lets go of each page it saved): neither does this one.
        const store::ObjectID workID = work->objectID();
        c.reset();
        all = PasteList::getOrCreateDefaultAllList(c);
        work = c.existingObject<PasteList>(workID);
        vm = std::make_unique<WindowViewModel>();
        vm->selectedList = all;
    }
};

Store& store(int items) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& s = stores[items];
    if (!s) s = std::make_unique<Store>(items);
    return *s;
}

// The resident memory of this process, in MB.
double residentMB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// 1 000 items, then a 60 MB text and a 6000 x 6000 picture copied through the capture, as a
// user's copies reach the store (the picture is the newest item).
Store& hugeStore() {
    static std::unique_ptr<Store> s;
    if (s) return *s;
    s = std::make_unique<Store>(1000, QStringLiteral("huge"));
    pasteboard::MemoryPasteboard board;
    PasteboardMonitor::Environment env;
    env.pasteboard = &board;
    env.persistence = s->pc.get();
    env.frontmostApplication = [] { return std::optional<desktop::RunningApplication>(); };
    env.clipboardOwnerApplication = [] { return std::optional<desktop::RunningApplication>(); };
    PasteboardMonitor monitor(env);
    monitor.start();
    auto copy = [&](const char* type, QByteArray data) {
        board.simulateExternalCopy({pasteboard::PasteboardItem({{QString::fromLatin1(type), std::move(data)}})});
        monitor.checkPasteboard();
        s->pc->waitForBackgroundWork();
        QCoreApplication::processEvents();
    };
    QByteArray text;
    text.reserve(60 << 20);
    while (text.size() < (60 << 20)) text.append("a long line of a huge copied text, word after word after word\n");
    copy(pasteboard::types::kString, std::move(text));
    copy(pasteboard::types::kPNG, qmtest::hugePNG(6000, 6000));
    return *s;
}

// Lets the reads behind the first screen finish (between iterations, not timed).
void settle(PasteItemViewController* c) {
    if (!c) return;
    QElapsedTimer t;
    t.start();
    while (!c->fetchedResultsController()->isComplete() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// Makes the panel's item view and paints it once.
std::unique_ptr<PasteItemViewController> openAndPaint(Store& s, QImage& canvas) {
    auto c = std::make_unique<PasteItemViewController>(s.vm.get(), false, nullptr, s.pc->viewContext());
    c->resize(canvas.size());
    QPainter p(&canvas);
    c->render(&p);
    return c;
}

void BM_OpenToFirstPaintedItems(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto c = openAndPaint(s, canvas);
        benchmark::DoNotOptimize(c->itemsModel()->count());
        state.PauseTiming();
        settle(c.get());
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaintedItems)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening the item view, up to its first paint, on 1 000 items alone (0) or with a 60 MB text
// and a 6000 x 6000 picture on top (1); "open_MB" is what the opening adds to resident memory.
void BM_OpenToFirstPaintWithHugeItems(benchmark::State& state) {
    Store& s = state.range(0) ? hugeStore() : store(1000);
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    double added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = residentMB();
        state.ResumeTiming();
        auto c = openAndPaint(s, canvas);
        benchmark::DoNotOptimize(c->itemsModel()->count());
        state.PauseTiming();
        settle(c.get());
        added = std::max(added, residentMB() - before);
        c.reset();
        state.ResumeTiming();
    }
    state.counters["open_MB"] = added;
    state.counters["resident_MB"] = residentMB();
    state.counters["items"] = double(s.pc->viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()).size());
}
BENCHMARK(BM_OpenToFirstPaintWithHugeItems)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Opening until every ID of the list is in (the count shown), the event loop running.
void BM_OpenToAllItems(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    int shown = 0;
    for (auto _ : state) {
        auto c = openAndPaint(s, canvas);
        while (!c->fetchedResultsController()->isComplete()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
        shown = c->itemsModel()->count();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = shown;
}
BENCHMARK(BM_OpenToAllItems)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SwitchListToFirstPaintedItems(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    s.vm->selectedList = s.all;
    auto current = openAndPaint(s, canvas);
    bool toWork = true;
    for (auto _ : state) {
        // The content controller drops the old item view and makes one for the new list.
        current.reset();
        s.vm->selectedList = toWork ? s.work : s.all;
        current = openAndPaint(s, canvas);
        toWork = !toWork;
        state.PauseTiming();
        settle(current.get());
        state.ResumeTiming();
    }
    current.reset();
    s.vm->selectedList = s.all;
}
BENCHMARK(BM_SwitchListToFirstPaintedItems)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One keystroke of a search up to the repainted first results: a one-letter search (which
// matches most of the history) and the words after it.
void BM_SearchKeystrokeToRepaint(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    auto c = openAndPaint(s, canvas);
    settle(c.get());
    const QStringList queries = state.range(1) == 1 ? QStringList{"e", "o", "a"} : QStringList{"echo", "echo g", "echo go", "echo gol", "echo golf"};
    int i = 0;
    for (auto _ : state) {
        bool applied = false;
        auto conn = QObject::connect(c.get(), &PasteItemViewController::snapshotApplied, [&] { applied = true; });
        s.vm->queryText = queries[i++ % queries.size()];
        c->updateFetchedResultsForQuery();
        while (!applied) QCoreApplication::processEvents();
        QObject::disconnect(conn);
        QPainter p(&canvas);
        c->render(&p);
        state.PauseTiming();
        settle(c.get());
        state.ResumeTiming();
    }
    state.counters["shown"] = c->itemsModel()->count();
    state.SetLabel(state.range(1) == 1 ? "one letter" : "words");
    s.vm->queryText = QString();
}
BENCHMARK(BM_SearchKeystrokeToRepaint)->Args({1000, 1})->Args({100000, 1})->Args({1000, 2})->Args({100000, 2})->Unit(benchmark::kMillisecond);

// The part of opening that is the store's: the first screens of the All list.
void BM_FetchOfTheAllList(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    store::FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.predicate = itemPredicate(s.all, QString());
    store::FetchedResultsController frc(request, s.pc->viewContext());
    frc.setInitialFetchLimit(PasteItemViewController::kFirstFetchedItems);
    for (auto _ : state) benchmark::DoNotOptimize(frc.performFetch());
    state.counters["ids"] = frc.count();
}
BENCHMARK(BM_FetchOfTheAllList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Store& s = store(int(state.range(0)));
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    auto c = openAndPaint(s, canvas);
    settle(c.get());
    QScrollBar* bar = c->collectionView()->verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - bar->pageStep()) bar->setValue(0);
        c->collectionView()->pageDown();
        QPainter p(&canvas);
        c->render(&p);
    }
    state.counters["rows"] = c->itemsModel()->count();
}
BENCHMARK(BM_ScrollOnePage)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Settings and the stores of this run live in a private temporary folder, never in the
    // user's folders or the source tree.
    const QString home = benchRoot() + "/home";
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home + "/" + var).toUtf8());
    QApplication app(argc, argv);
    registerAppDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
