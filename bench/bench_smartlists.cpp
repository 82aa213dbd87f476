// The store's part of showing a smart list on histories of 1 000 and 100 000 items (the first
// argument): the first screens of the default smart lists and of rules on the application and
// on the text, as the item view fetches them. Figures only; nothing fails.
#include "Platform/Core/Paths.h"
#include "Platform/Store/FetchedResultsController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "SmartListCore/ItemPredicate.h"
#include "SmartListCore/PasteListExtension.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// The tables are indexed by the item number modulo their lengths (10, 6 and 4), so the mix is the
// same in every run and at both sizes.
const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};
// Three of the six are plain text, so half the items are.
const char* const kTypes[] = {"public.text", "public.text", "public.text", "public.url", "public.image", "public.file-url"};
const char* const kApps[] = {"firefox", "org.gnome.TextEditor", "org.gnome.Nautilus", "org.telegram.desktop"};
constexpr int kFirstScreens = 200; // the item view's first fetch

QString benchRoot() {
    // Static, so every caller gets the same folder; it is removed with its stores when the program
    // exits.
    static QTemporaryDir root(platform::paths::privateTempDir() + "/bench-smartlists-XXXXXX");
    return root.path();
}

struct Store {
    // Declared before the lists, which are raw pointers to objects made with this controller's
    // view context; use them only while it lives.
    std::unique_ptr<PersistenceController> pc;
    std::map<std::string, PasteList*> lists;

    explicit Store(int items) {
        // The size is part of the path (store-1000, store-100000), so the two histories never
        // share a file.
        pc = std::make_unique<PersistenceController>(QStringLiteral("%1/store-%2/Quillmar.sqlite").arg(benchRoot()).arg(items));
        bool loaded = false;
        // Completion is reported through the callback, so events are processed until the flag is
        // set; the context is used only after that.
        pc->loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        store::Context& c = *pc->viewContext();
        PasteList::getOrCreateDefaultAllList(c);
        // Spread over 400 days, the last 5 % of them today.
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < items; ++i) {
            auto* item = c.insert<PasteItem>();
            // Item 1234 gets kWords[4] and kWords[3]: "Item 1234 echo delta text of a clipboard
            // entry". The word golf is in 19 of every 100 items: ten with it first, ten with it
            // second, one with both.
            item->setText(QStringLiteral("Item %1 %2 %3 text of a clipboard entry").arg(i).arg(kWords[i % 10]).arg(kWords[(i / 10) % 10]));
            item->setBaseUniformType(QString::fromLatin1(kTypes[i % 6]));
            // Remainder 5 is the file URL of kTypes; those items carry a second type as well.
            if (i % 6 == 5) item->setSecondaryUniformType(QStringLiteral("public.url"));
            item->setAppBundleID(QString::fromLatin1(kApps[i % 4]));
            item->setChecksum(QString::number(i));
            const bool today = i >= items - items / 20;
            // Later items are newer in both branches. Of 1 000 items, number 950 is dated 50
            // seconds ago and 999 one second ago; the earlier ones start 400 days back and follow
            // 5 minutes apart.
            item->setTimestamp(today ? now.addSecs(-(items - i)) : now.addDays(-400).addSecs(qint64(i) * 300));
            // Saves after items 4999, 9999 and so on, which keeps the unsaved changes bounded.
            // With 1 000 items this never happens, and the save at the end stores them all.
            if (i % 5000 == 4999) (void)c.save();
        }
        lists["Today"] = makeTodaySmartList(c);
        lists["Text"] = makeTextSmartList(c);
        lists["Link"] = makeLinkSmartList(c);
        // In every 100 items 25 are from firefox, 19 hold golf and 8 are both, so 36 meet at least
        // one of the two conditions.
        auto* rule = c.insert<PasteList>();
        rule->setListType(PasteList::smartListType);
        (void)apply(*rule, FilterRule{"Browser or golf", ComposeType::any,
                                      {PredicateType::appBundleID("firefox"), PredicateType::containText("GOLF")}});
        lists["Browser or golf"] = rule;
        // The two conditions again, each in a list of its own, so that their costs can be told
        // apart from the combined rule's.
        auto* app = c.insert<PasteList>();
        app->setListType(PasteList::smartListType);
        (void)apply(*app, FilterRule{"Browser", ComposeType::all, {PredicateType::appBundleID("firefox")}});
        lists["Browser"] = app;
        auto* word = c.insert<PasteList>();
        word->setListType(PasteList::smartListType);
        (void)apply(*word, FilterRule{"Golf", ComposeType::all, {PredicateType::containText("GOLF")}});
        lists["Golf"] = word;
        (void)c.save();
        // Otherwise indexing could still be running during the first timed fetches.
        pc->container()->waitForSearchIndex();
    }
};

// A store is filled at the first request for its size and then shared, since the library may call
// a benchmark function several times to settle its iteration count. Callers ask for it before
// their timed loop, so filling is not in the figures.
Store& store(int items) {
    static std::map<int, std::unique_ptr<Store>> stores;
    auto& s = stores[items];
    if (!s) s = std::make_unique<Store>(items);
    return *s;
}

void fetchFirstScreens(benchmark::State& state, const char* list) {
    Store& s = store(int(state.range(0)));
    store::FetchRequest request = PasteItem::createAllItemsFetchRequest();
    store::FetchedResultsController frc(request, s.pc->viewContext());
    // Set once, before the loop: the controller is reused, so its construction is not timed.
    frc.setInitialFetchLimit(kFirstScreens);
    for (auto _ : state) {
        // The predicate is built afresh for every fetch, as the item view does.
        request.predicate = itemPredicate(s.lists.at(list), QString());
        // The controller was given the request before it had a predicate, so the changed request
        // is handed over in each round.
        frc.setFetchRequest(request);
        benchmark::DoNotOptimize(frc.performFetch());
    }
    // The count after the last fetch, to show how much a list's time was spent on.
    state.counters["ids"] = frc.count();
    state.SetLabel(list);
}

// The names passed here are keys of Store::lists; at() throws on one that is not there.
void BM_TodayList(benchmark::State& state) { fetchFirstScreens(state, "Today"); }
void BM_TextList(benchmark::State& state) { fetchFirstScreens(state, "Text"); }
void BM_LinkList(benchmark::State& state) { fetchFirstScreens(state, "Link"); }
void BM_ApplicationRule(benchmark::State& state) { fetchFirstScreens(state, "Browser"); }
void BM_TextRule(benchmark::State& state) { fetchFirstScreens(state, "Golf"); }
void BM_ApplicationOrTextRule(benchmark::State& state) { fetchFirstScreens(state, "Browser or golf"); }
BENCHMARK(BM_TodayList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationRule)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextRule)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplicationOrTextRule)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Building the predicate alone (reading and decoding the stored rule, the calendar bounds).
void BM_BuildPredicate(benchmark::State& state) {
    // Uses the small store at its one size, and passes a search text too, where the fetches above
    // pass an empty one.
    Store& s = store(1000);
    for (auto _ : state) benchmark::DoNotOptimize(itemPredicate(s.lists.at("Browser or golf"), QStringLiteral("echo")));
}
BENCHMARK(BM_BuildPredicate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The stores of this run live in a private temporary folder.
    const QString home = benchRoot() + "/home";
    // Set before QApplication exists, so that paths looked up from then on lead into the temporary
    // folder. Each variable's own name serves as its folder's name.
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home + "/" + var).toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
