// The capture: cost per capture from the snapshot to the committed save (a short text, a 100 KB
// HTML page, a 5 MB PNG), and the latency from another client's copy on the X11 clipboard to the
// committed item with the monitor at its shortest interval (0.1 s).
#include "Platform/Core/FreedMemory.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>


#include <algorithm>
#include <functional>
#include <memory>

namespace {

QString freshStore() {
    return platform::paths::privateTempDir() + "/bench-capture-" + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           "/Quillmar.sqlite";
}

std::unique_ptr<PersistenceController> openStore(const QString& path) {
    auto pc = std::make_unique<PersistenceController>(path);
    bool loaded = false;
    pc->loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
    while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return pc;
}

constexpr const char* kFillHistory = "--fill-history";

// Writes a history of `items` text items, searchable, into the store at `path`.
void fillHistory(const QString& path, int items) {
    auto pc = openStore(path);
    store::Context& c = *pc->viewContext();
    const QDateTime start = QDateTime::currentDateTime().addDays(-400);
    for (int i = 0; i < items; ++i) {
        auto* item = c.insert<PasteItem>();
        item->setText(QStringLiteral("stored item %1 of the history").arg(i));
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        item->setChecksum(QStringLiteral("history-%1").arg(i));
        item->setTimestamp(start.addSecs(i * 300));
        if (i % 5000 == 4999) (void)c.save();
    }
    (void)c.save();
    c.reset();
    pc->container()->waitForSearchIndex();
    pc->waitForBackgroundWork();
}

struct Rig {
    std::unique_ptr<PersistenceController> pc;
    std::unique_ptr<PasteboardMonitor> monitor;
    int finished = 0;
    // A fresh store, with `items` text items in it first. Another process of this program
    // writes the history: the capture runs as in a program started on that history, not in one
    // whose heap has just written and indexed all of it.
    explicit Rig(pasteboard::Pasteboard* board, int items = 0) {
        const QString path = freshStore();
        if (items > 0) {
            const int rc = QProcess::execute(QCoreApplication::applicationFilePath(),
                                             {QString::fromLatin1(kFillHistory), path, QString::number(items)});
            if (rc != 0) qFatal("The history could not be written (%d)", rc);
        }
        pc = openStore(path);
        PasteboardMonitor::Environment env;
        env.pasteboard = board;
        env.persistence = pc.get();
        env.frontmostApplication = [] {
            desktop::RunningApplication a;
            a.bundleIdentifier = "org.example.BenchEditor";
            a.localizedName = "Bench Editor";
            return std::optional<desktop::RunningApplication>(a);
        };
        env.checkBeforeFrontmostChanges = false;
        monitor = std::make_unique<PasteboardMonitor>(env);
        QObject::connect(monitor.get(), &PasteboardMonitor::captureFinished, [this](const CaptureSave::Outcome& o) {
            if (o.saved) ++finished;
        });
    }
    ~Rig() {
        monitor.reset();
        pc->waitForBackgroundWork();
        const QString dir = QFileInfo(pc->storePath()).absolutePath();
        pc.reset();
        QDir(dir).removeRecursively();
    }
    void waitFor(int n) {
        while (finished < n) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
};

QByteArray noisePNG(int targetBytes) {
    // Random pixels do not compress: about 4 bytes per pixel.
    const int side = int(std::sqrt(double(targetBytes) / 4.0));
    QImage img(side, side, QImage::Format_ARGB32);
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < side; ++x) line[x] = rng->generate();
    }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG", 0);
    return out;
}

// One capture per iteration of content made distinct by `make(i)`, snapshot to committed save.
void captureLoop(benchmark::State& state, const QString& type, const std::function<QByteArray(int)>& make) {
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 3600.0);
    pasteboard::MemoryPasteboard board;
    Rig rig(&board);
    rig.monitor->start();
    int i = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray data = make(i++);
        bytes += data.size();
        board.simulateExternalCopy({pasteboard::PasteboardItem({{type, data}})});
        state.ResumeTiming();
        rig.monitor->checkPasteboard();
        rig.waitFor(i);
    }
    state.SetBytesProcessed(bytes);
}

void BM_CaptureShortText(benchmark::State& state) {
    captureLoop(state, pasteboard::types::kString, [](int i) { return QByteArray("a short copied text #") + QByteArray::number(i); });
}
BENCHMARK(BM_CaptureShortText)->Unit(benchmark::kMillisecond);

void BM_CaptureHTML100KB(benchmark::State& state) {
    QByteArray page = "<html><body>";
    while (page.size() < 100 * 1024) page += "<p>Paragraph with <b>bold</b> and <i>italic</i> words and a <a href='https://example.com'>link</a>.</p>\n";
    page += "</body></html>";
    captureLoop(state, pasteboard::types::kHTML, [&](int i) { return page + "<!--" + QByteArray::number(i) + "-->"; });
}
BENCHMARK(BM_CaptureHTML100KB)->Unit(benchmark::kMillisecond);

void BM_CapturePNG5MB(benchmark::State& state) {
    const QByteArray png = noisePNG(5 * 1024 * 1024);
    // Bytes after the end of the picture make each copy distinct and are ignored by decoders.
    captureLoop(state, pasteboard::types::kPNG, [&](int i) { return png + QByteArray::number(i); });
}
BENCHMARK(BM_CapturePNG5MB)->Unit(benchmark::kMillisecond)->Iterations(10);

long statusKB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

// Ten different 6 MB pictures captured one after another on a history of the given size: the
// resident memory before, its peak during (the peak is reset first) and after.
void BM_TenPictures6MBPeakMemory(benchmark::State& state) {
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 3600.0);
    // The picture is made first: what making it left in the heap is not the program's.
    QByteArray png = noisePNG(6 * 1024 * 1024);
    png.squeeze();
    pasteboard::MemoryPasteboard board;
    Rig rig(&board, int(state.range(0)));
    rig.monitor->start();
    double before = 0, peak = 0, after = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(200);
        before = double(statusKB("VmRSS:")) / 1024.0;
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (reset.open(QIODevice::WriteOnly)) reset.write("5"); // resets VmHWM to the current size
        reset.close();
        state.ResumeTiming();
        for (int k = 0; k < 10; ++k) {
            board.simulateExternalCopy({pasteboard::PasteboardItem({{pasteboard::types::kPNG, png + QByteArray::number(i)}})});
            ++i;
            rig.monitor->checkPasteboard();
            rig.waitFor(i);
        }
        state.PauseTiming();
        board.clearContents();
        QThread::msleep(500);
        QCoreApplication::processEvents();
        peak = double(statusKB("VmHWM:")) / 1024.0;
        after = double(statusKB("VmRSS:")) / 1024.0;
        state.ResumeTiming();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["peak_over_before_MB"] = peak - before;
    state.counters["rss_after_MB"] = after;
}
BENCHMARK(BM_TenPictures6MBPeakMemory)->Arg(1000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Another client (xclip) copies; the time until the item is committed, with the monitor at the
// interval given in milliseconds (500: the default), copies a quiet moment apart.
void BM_ForeignCopyToCommittedItem(benchmark::State& state) {
    auto* x11 = dynamic_cast<pasteboard::X11Clipboard*>(&pasteboard::Pasteboard::general());
    if (!x11 || QStandardPaths::findExecutable("xclip").isEmpty()) {
        state.SkipWithError("needs an X display and xclip");
        return;
    }
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, double(state.range(0)) / 1000.0);
    Rig rig(nullptr);
    rig.monitor->start();
    const QString input = platform::paths::privateTempDir() + "/bench-capture-copy.txt";
    int i = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        {
            QFile f(input);
            f.open(QIODevice::WriteOnly | QIODevice::Truncate);
            f.write("copied by another client " + QByteArray::number(i));
        }
        QElapsedTimer t;
        t.start();
        QProcess xclip;
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", input});
        ++i;
        rig.waitFor(i);
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        ms.push_back(s * 1000);
        state.PauseTiming();
        xclip.kill();
        xclip.waitForFinished(5000);
        // The copier's exit is a change of its own (checked up to an interval later, as a burst
        // with the copy); the next copy comes after a quiet moment.
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 2 * state.range(0) + 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    }
}
BENCHMARK(BM_ForeignCopyToCommittedItem)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    platform::giveLargeBlocksBackWhenFreed(); // as the program does at its start
    // Settings and stores of this run live in a folder of its own, never in the user's.
    QTemporaryDir home(platform::paths::privateTempDir() + "/bench-capture-home-XXXXXX");
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(var, (home.path() + "/" + var).toUtf8());
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kFillHistory) == 0) {
        fillHistory(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
