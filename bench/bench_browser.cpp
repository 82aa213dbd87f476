// The item browser on a history of 100 000 items: opening the panel's item view up to its first
// painted items, switching to another list, one search keystroke up to the repainted result,
// and scrolling a page (only the items in sight are loaded). Figures only; nothing fails.
#include "Platform/Core/Paths.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Browser/ItemPredicate.h"
#include "Quillmar/Browser/PasteItemViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kItems = 100000;
const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

struct Store {
    std::unique_ptr<PersistenceController> pc;
    PasteList* all = nullptr;
    PasteList* work = nullptr;
    std::unique_ptr<WindowViewModel> vm;

    Store() {
        pc = std::make_unique<PersistenceController>(QDir::currentPath() + "/bench-browser-store/Quillmar.sqlite");
        QFile::remove(pc->storePath());
        bool loaded = false;
        pc->loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        store::Context& c = *pc->viewContext();
        all = PasteList::getOrCreateDefaultAllList(c);
        work = c.insert<PasteList>();
        work->setName("Work");
        work->setListType(PasteList::normalListType);
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        for (int i = 0; i < kItems; ++i) {
            auto* item = c.insert<PasteItem>();
            item->setText(QStringLiteral("Item %1 %2 %3 text of a clipboard entry").arg(i).arg(kWords[i % 10]).arg(kWords[(i / 10) % 10]));
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            item->setChecksum(QString::number(i));
            item->setTimestamp(start.addSecs(i * 300));
            if (i % 10 == 0) item->setList(work);
            if (i % 5000 == 4999) (void)c.save();
        }
        (void)c.save();
        vm = std::make_unique<WindowViewModel>();
        vm->selectedList = all;
    }
};

Store& store() {
    static Store s;
    return s;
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
    Store& s = store();
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto c = openAndPaint(s, canvas);
        benchmark::DoNotOptimize(c->itemsModel()->count());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToFirstPaintedItems)->Unit(benchmark::kMillisecond);

void BM_SwitchListToFirstPaintedItems(benchmark::State& state) {
    Store& s = store();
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
    }
    current.reset();
    s.vm->selectedList = s.all;
}
BENCHMARK(BM_SwitchListToFirstPaintedItems)->Unit(benchmark::kMillisecond);

void BM_SearchKeystrokeToRepaint(benchmark::State& state) {
    Store& s = store();
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    auto c = openAndPaint(s, canvas);
    const QStringList queries{"echo", "echo g", "echo go", "echo gol", "echo golf"};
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
    }
    state.counters["shown"] = c->itemsModel()->count();
    s.vm->queryText = QString();
}
BENCHMARK(BM_SearchKeystrokeToRepaint)->Unit(benchmark::kMillisecond);

// The part of opening that is the store's: the ordered IDs of the All list.
void BM_FetchOfTheAllList(benchmark::State& state) {
    Store& s = store();
    store::FetchRequest request = PasteItem::createAllItemsFetchRequest();
    request.predicate = itemPredicate(s.all, QString());
    store::FetchedResultsController frc(request, s.pc->viewContext());
    for (auto _ : state) benchmark::DoNotOptimize(frc.performFetch());
    state.counters["ids"] = frc.count();
}
BENCHMARK(BM_FetchOfTheAllList)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
    Store& s = store();
    s.vm->selectedList = s.all;
    QImage canvas(330, 680, QImage::Format_ARGB32_Premultiplied);
    auto c = openAndPaint(s, canvas);
    QScrollBar* bar = c->collectionView()->verticalScrollBar();
    for (auto _ : state) {
        if (bar->value() >= bar->maximum() - bar->pageStep()) bar->setValue(0);
        c->collectionView()->pageDown();
        QPainter p(&canvas);
        c->render(&p);
    }
    state.counters["rows"] = c->itemsModel()->count();
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Settings and the store of this run live in a folder of their own, never in the user's.
    QTemporaryDir home(QDir::currentPath() + "/bench-browser-home-XXXXXX");
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    QApplication app(argc, argv);
    registerAppDefaults();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(QDir::currentPath() + "/bench-browser-store").removeRecursively();
    return 0;
}
