// Backup export and import of a history of 1 000 and of 100 000 text items, each with its
// clipboard data: the time of each direction and the peak resident memory while it runs (the
// process's peak is reset before each run). Figures only; nothing fails.
#include "Quillmar/Panel/Backup.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// One folder for the whole process, created at the first call, so the import benchmark finds the
// file that the export benchmark wrote.
QTemporaryDir& workDir() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qm-bench-backup-XXXXXX"));
    return dir;
}

// The peak resident set since the last reset, in MB; resets the peak for the next figure.
double takePeakMB() {
    // VmHWM is the kernel's high-water mark of resident memory, given in kB: 204800 becomes 200
    // MB. If the file cannot be read, the figure is 0.
    QFile status(QStringLiteral("/proc/self/status"));
    double mb = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) mb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    // Writing 5 here makes Linux set the high-water mark back to the current resident size. The
    // next peak thus starts from what the process already holds, which is why the benchmarks also
    // record the memory before the run.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
    return mb;
}

double currentRssMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Turns the asynchronous loading into a blocking call. It handles events while it waits, so a
// completion delivered through the event loop can arrive; it returns true when there was no error.
bool load(PersistenceController& pc) {
    bool done = false, ok = false;
    pc.loadPersistentStores([&](std::optional<store::Error> e) {
        ok = !e;
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ok;
}

// A store of `count` items and the path of its backup, made once per size.
struct Fixture {
    std::unique_ptr<PersistenceController> store;
    QString backupPath;
};

// The first call for a size builds the store and later calls return the same one, so export and
// import share it. The reference stays valid when other sizes are added, because a std::map does
// not move its elements.
Fixture& fixture(int count) {
    static std::map<int, Fixture> fixtures;
    Fixture& f = fixtures[count];
    if (f.store) return f;
    f.store = std::make_unique<PersistenceController>(workDir().filePath(QStringLiteral("source-%1/Quillmar.sqlite").arg(count)));
    load(*f.store);
    // Each thousand items get a task and a save of their own, so 100 000 items make 100 tasks and
    // no single save has to carry them all.
    for (int start = 0; start < count; start += 1000) {
        // Both numbers are captured by value, as the task may run after the loop has moved on.
        f.store->performBackgroundTask([start, count](store::Context& c) {
            if (start == 0) PasteList::getOrCreateDefaultAllList(c);
            // The limit stops the last batch at count: with 1500 items the second batch runs from
            // 1000 to 1499.
            for (int n = start; n < std::min(count, start + 1000); ++n) {
                auto* item = c.insert<PasteItem>();
                // The number and the random identifier make every text different, so no two items
                // have the same content.
                const QString text = QStringLiteral("Copied text number %1, with a few words around it — %2").arg(n).arg(QUuid::createUuid().toString());
                item->setText(text);
                item->setChecksum(QStringLiteral("sum-%1").arg(n));
                item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
                // One second apart, which gives each item a distinct time in the order of its
                // number.
                item->setTimestamp(QDateTime::fromSecsSinceEpoch(1700000000 + n, QTimeZone::utc()));
                auto* data = c.insert<PasteItemData>();
                // The text is stored a second time as clipboard data, so a backup carries more
                // than the bare texts.
                data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}});
                item->setItemData(data);
            }
            (void)c.save();
        });
    }
    // The tasks must have finished before the store is handed out; otherwise their work would fall
    // into the measured time.
    f.store->waitForBackgroundWork();
    // Just the path is set here; the file itself appears when the export benchmark runs.
    f.backupPath = workDir().filePath(QStringLiteral("backup-%1.json").arg(count));
    return f;
}

void BM_BackupExport(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    // The returned value is dropped on purpose: the call resets the peak, so that building the
    // fixture does not count.
    takePeakMB();
    state.counters["rss_before_MB"] = currentRssMB();
    for (auto _ : state) {
        backup::ExportResult result;
        // Runs as a background task and fills a local result by reference, so the wait below has
        // to come before the result is read. The wait is also what brings the export into the
        // measured time.
        f.store->performBackgroundTask([&](store::Context& c) {
            // QSaveFile writes to a temporary file, and commit() puts it in place of the target,
            // so the path never shows a half-written backup.
            QSaveFile file(f.backupPath);
            file.open(QIODevice::WriteOnly);
            result = backup::exportStore(c, file);
            file.commit();
        });
        f.store->waitForBackgroundWork();
        state.counters["items"] = double(result.itemsWritten);
    }
    state.counters["peak_rss_MB"] = takePeakMB();
    state.counters["file_MB"] = double(QFile(f.backupPath).size()) / (1024 * 1024);
}

// Depends on the file of the export benchmark for the same size. When a filter runs the import
// alone, it is skipped with a message.
void BM_BackupImport(benchmark::State& state) {
    Fixture& f = fixture(int(state.range(0)));
    if (!QFile::exists(f.backupPath)) {
        state.SkipWithError("no backup file: run the export first");
        return;
    }
    takePeakMB();
    state.counters["rss_before_MB"] = currentRssMB();
    int run = 0;
    for (auto _ : state) {
        // Creating and loading the target store is kept out of the measured time.
        state.PauseTiming();
        // The run number gives each iteration a folder of its own, so every import starts with an
        // empty store.
        PersistenceController target(workDir().filePath(QStringLiteral("target-%1-%2/Quillmar.sqlite").arg(state.range(0)).arg(++run)));
        load(target);
        state.ResumeTiming();
        backup::ImportResult result;
        target.performBackgroundTask([&](store::Context& c) { result = backup::importStore(c, f.backupPath); });
        // The task writes into the local result, so it has to end before the result is read and
        // goes out of scope.
        target.waitForBackgroundWork();
        state.counters["items"] = double(result.itemsCreated);
    }
    state.counters["peak_rss_MB"] = takePeakMB();
}

} // namespace

// A single iteration, because one pass is long and the memory peak is meant for one run. Real time
// is used since the work is done in background tasks, which the CPU time of the calling thread
// would miss.
BENCHMARK(BM_BackupExport)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registered after the export, as benchmarks run in the order of registration and this one needs
// the export's file.
BENCHMARK(BM_BackupImport)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Set before the application object exists, so that Qt code which looks for a platform plugin
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // load() handles events while it waits, which needs an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
