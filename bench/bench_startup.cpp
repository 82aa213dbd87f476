// The real program on histories of 1 000 and 100 000 items (the first argument): start to its
// icon in the tray, start to the first copy stored, a copy of another program to the stored item
// with the default interval, the first panel open to its window mapped, and the resident memory
// after the panel opened. Runs `quillmar` from the build (or the binary named in $QM_QUILLMAR) on
// the current X display, which needs a tray (scripts/with-desktop gives one), with settings and
// store in a private temporary folder (or, with $QM_BENCH_HOMES set, in that folder, kept and
// reused by the next run, so that repeated runs do not fill the stores again). Figures only;
// nothing fails.
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/X11Windows.h"
#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Platform/Input/Keystrokes.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr qint64 kTimeoutMs = 60000;
const char* const kWords[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};

QString quillmarPath() {
    const QString given = qEnvironmentVariable("QM_QUILLMAR");
    return given.isEmpty() ? QStringLiteral(QM_QUILLMAR) : given;
}

QString benchRoot() {
    static const QString kept = qEnvironmentVariable("QM_BENCH_HOMES");
    if (!kept.isEmpty()) return kept;
    static QTemporaryDir root(platform::paths::privateTempDir() + "/bench-startup-XXXXXX");
    return root.path();
}

// A home of its own per history size, its store filled once and closed cleanly.
struct Home {
    QString dir;
    QString storePath;
    explicit Home(int items) {
        dir = QStringLiteral("%1/home-%2").arg(benchRoot()).arg(items);
        for (const char* name : {"xdg_config_home", "xdg_data_home", "xdg_cache_home", "xdg_state_home"}) QDir().mkpath(dir + "/" + name);
        storePath = dir + "/xdg_data_home/Quillmar/Quillmar.sqlite";
        const QString filled = dir + "/filled";
        if (QFile::exists(filled)) return;
        QDir(dir).removeRecursively();
        for (const char* name : {"xdg_config_home", "xdg_data_home", "xdg_cache_home", "xdg_state_home"}) QDir().mkpath(dir + "/" + name);
        PersistenceController pc(storePath);
        bool loaded = false;
        pc.loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        while (!loaded) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        store::Context& c = *pc.viewContext();
        PasteList::getOrCreateDefaultAllList(c);
        const QDateTime start = QDateTime::currentDateTime().addDays(-400);
        for (int i = 0; i < items; ++i) {
            auto* item = c.insert<PasteItem>();
            item->setText(QStringLiteral("Item %1 %2 %3 text of a clipboard entry").arg(i).arg(kWords[i % 10]).arg(kWords[(i / 10) % 10]));
            item->setTitle(QStringLiteral("Item %1").arg(i));
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            item->setChecksum(QStringLiteral("bench-%1").arg(i));
            item->setTimestamp(start.addSecs(i * 300));
            if (i % 5000 == 4999) (void)c.save();
        }
        (void)c.save();
        pc.container()->waitForSearchIndex();
        pc.container()->endCleanly();
        QFile marker(filled);
        (void)marker.open(QIODevice::WriteOnly);
    }
    // The row number of the newest item (the store never gives a number twice). Asked for every
    // half millisecond while a copy is awaited, so it reads one page, not the whole history as a
    // count would: that took longer at 100 000 items and was in the figure.
    qint64 newestItem() const {
        sqlite3* db = nullptr;
        qint64 n = -1;
        if (sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT ifnull(max(Z_PK), 0) FROM PasteItem", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return n;
    }
};

Home& home(int items) {
    static std::map<int, std::unique_ptr<Home>> homes;
    auto& h = homes[items];
    if (!h) h = std::make_unique<Home>(items);
    return *h;
}

// Copies differ from run to run: a kept home already holds the last run's (a copy of a stored
// text is no new item).
QByteArray runToken() {
    static const QByteArray token = QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ';
    return token;
}

bool waitFor(const std::function<bool()>& pred, qint64 timeoutMs = kTimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QThread::usleep(500);
    }
    return true;
}

bool isOursAndViewable(xcb_window_t w) { return qmtest::isProgramWindow(w) && qmtest::viewableGeometry(w).has_value(); }

// Our icon embedded in the tray.
bool trayIconShown() { return qmtest::findTrayIcon().has_value(); }

xcb_window_t activeWindow() {
    auto* c = desktop::x11::connection();
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, desktop::x11::rootWindow(), desktop::x11::atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    xcb_window_t w = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4) w = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
    free(reply);
    return w;
}

long statusKB(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

// The program on one home; stopped (SIGTERM, a clean end) when it goes.
struct Program {
    QProcess process;
    QString logPath;
    QElapsedTimer sinceStart;
    explicit Program(const Home& h) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.insert(name, h.dir + "/" + QString::fromLatin1(name).toLower());
        env.insert("firstLaunched", "true");
        env.insert("enableSync", "false");
        env.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        logPath = h.dir + "/program.log";
        QFile::remove(logPath);
        process.setStandardOutputFile(logPath);
        sinceStart.start();
        process.start(quillmarPath(), {});
    }
    ~Program() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool logContains(const char* text) const {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
    }
    bool monitorRunning() const { return logContains("Starting check pasteboard timer"); }
};

// Another program's copy: xclip owns the clipboard until it is killed.
struct Copy {
    QProcess xclip;
    explicit Copy(const QByteArray& text) {
        const QString input = benchRoot() + "/copy.txt";
        QFile f(input);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        f.close();
        xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-i", input});
        xclip.waitForStarted(5000);
    }
    ~Copy() {
        xclip.kill();
        xclip.waitForFinished(5000);
    }
};

bool haveDesktop(benchmark::State& state) {
    if (!desktop::x11::connection() || QStandardPaths::findExecutable("xclip").isEmpty() ||
        QStandardPaths::findExecutable("xdotool").isEmpty()) {
        state.SkipWithError("needs an X display with a tray, xclip and xdotool");
        return false;
    }
    if (!QFile::exists(quillmarPath())) {
        state.SkipWithError("no quillmar program");
        return false;
    }
    return true;
}

void BM_StartToTrayIcon(benchmark::State& state) {
    if (!haveDesktop(state)) return;
    Home& h = home(int(state.range(0)));
    int left = int(state.max_iterations);
    double idleMB = 0;
    for (auto _ : state) {
        Program p(h);
        if (!waitFor(trayIconShown)) {
            state.SkipWithError("the tray icon did not appear");
            break;
        }
        state.SetIterationTime(double(p.sinceStart.nsecsElapsed()) / 1e9);
        if (--left == 0) {
            // The resident memory of the idle program, before any window opened.
            state.PauseTiming();
            QThread::msleep(1500);
            idleMB = double(statusKB(p.process.processId(), "VmRSS:")) / 1024.0;
            state.ResumeTiming();
        }
    }
    state.counters["idle_rss_MB"] = idleMB;
}
BENCHMARK(BM_StartToTrayIcon)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Copies as soon as the monitor runs (what is copied before is never captured), until stored.
void BM_StartToFirstCopyStored(benchmark::State& state) {
    if (!haveDesktop(state)) return;
    Home& h = home(int(state.range(0)));
    int serial = 0;
    for (auto _ : state) {
        const qint64 before = h.newestItem();
        Program p(h);
        if (!waitFor([&] { return p.monitorRunning(); })) {
            state.SkipWithError("the monitor did not start");
            break;
        }
        Copy copy("first copy after start " + runToken() + QByteArray::number(serial++));
        if (!waitFor([&] { return h.newestItem() > before; })) {
            state.SkipWithError("the copy was not stored");
            break;
        }
        state.SetIterationTime(double(p.sinceStart.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_StartToFirstCopyStored)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Copies of another program a second apart, the default interval (0.5 s), to the stored item.
void BM_CopyToStored(benchmark::State& state) {
    if (!haveDesktop(state)) return;
    Home& h = home(int(state.range(0)));
    Program p(h);
    if (!waitFor([&] { return p.monitorRunning() && trayIconShown(); })) {
        state.SkipWithError("the program did not start");
        return;
    }
    std::vector<double> ms;
    int serial = 0;
    for (auto _ : state) {
        const qint64 before = h.newestItem();
        QElapsedTimer t;
        t.start();
        bool stored = false;
        {
            Copy copy("copied by another program " + runToken() + QByteArray::number(serial++));
            stored = waitFor([&] { return h.newestItem() > before; });
        }
        if (!stored) {
            state.SkipWithError("the copy was not stored");
            break;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        ms.push_back(s * 1000);
        state.SetIterationTime(s);
        // A quiet moment before the next copy (the copier's exit is a change of its own).
        state.PauseTiming();
        QThread::msleep(1000);
        state.ResumeTiming();
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
}
BENCHMARK(BM_CopyToStored)->Arg(1000)->Arg(100000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The show-interface shortcut after start to the panel's window mapped and active; the
// resident memory once its list is in. The second argument is how long the program has been
// idle (milliseconds after its tray icon showed and its monitor ran) when the shortcut comes:
// at once (the program is still making the panel it makes ahead, or has not begun), and after
// a pause such as a user's first use usually follows.
void BM_FirstPanelOpenToMapped(benchmark::State& state) {
    if (!haveDesktop(state)) return;
    Home& h = home(int(state.range(0)));
    double rssMB = 0, peakMB = 0;
    for (auto _ : state) {
        Program p(h);
        if (!waitFor([&] { return p.monitorRunning() && trayIconShown(); })) {
            state.SkipWithError("the program did not start");
            break;
        }
        QThread::msleep(unsigned(state.range(1)));
        const xcb_window_t before = activeWindow();
        QElapsedTimer t;
        t.start();
        // Sent from here (not by starting a program that sends it): the figure is the panel's.
        input::postKeystroke(input::vk::V, input::flags::Command | input::flags::Shift);
        if (!waitFor([&] {
                const xcb_window_t w = activeWindow();
                return w && w != before && isOursAndViewable(w);
            })) {
            state.SkipWithError("the panel did not open");
            break;
        }
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        QThread::msleep(1500);
        rssMB = double(statusKB(p.process.processId(), "VmRSS:")) / 1024.0;
        peakMB = double(statusKB(p.process.processId(), "VmHWM:")) / 1024.0;
        state.ResumeTiming();
    }
    state.counters["rss_after_open_MB"] = rssMB;
    state.counters["peak_rss_MB"] = peakMB;
}
BENCHMARK(BM_FirstPanelOpenToMapped)
    ->Args({1000, 0})
    ->Args({100000, 0})
    ->Args({1000, 2000})
    ->Args({100000, 2000})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The benchmark's own settings live in the private temporary folder too.
    const QString own = benchRoot() + "/bench";
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) qputenv(var, (own + "/" + var).toUtf8());
    QApplication app(argc, argv);
    // Copies are made "in" another program's window, the active one.
    QProcess editor;
    if (desktop::x11::connection()) {
        editor.start(QStringLiteral(QM_TEST_WINDOW), {"--class", "QmBenchEditor", "--title", "editor"});
        waitFor([] {
            const xcb_window_t w = activeWindow();
            return w && desktop::x11::wmClass(w).second == QLatin1String("QmBenchEditor");
        }, 20000);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    editor.kill();
    editor.waitForFinished(5000);
    return 0;
}
