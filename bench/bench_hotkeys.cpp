// A hot key press from the keyboard to its end, on a desktop: a press that fires the action
// (a plain grab, and a grab whose hand-on check says "ours"), and a press the check hands on to
// the focused window (the keyboard waits for the check's answer meanwhile). Also the check's own
// cost for a terminal in front, answered from the kept answer. Figures only; nothing fails.
#include "Platform/Desktop/DesktopEntry.h"
#include "Platform/Desktop/TerminalEmulators.h"
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/Keystrokes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

using namespace input;

const Shortcut kShiftCtrlV{vk::V, flags::Shift | flags::Command, "V", "v"};

struct KeyWindow : QWidget {
    int presses = 0;
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_V) ++presses;
    }
};

KeyWindow& focusedWindow() {
    static KeyWindow* w = [] {
        auto* w = new KeyWindow;
        w->resize(200, 100);
        w->show();
        w->activateWindow();
        QElapsedTimer t;
        t.start();
        while (!w->isActiveWindow() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return w;
    }();
    return *w;
}

bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 5000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// mode 0: plain grab, fires; 1: checked grab, fires; 2: checked grab, handed on to the window.
void BM_HotKeyPress(benchmark::State& state) {
    const int mode = int(state.range(0));
    KeyWindow& window = focusedWindow();
    int fired = 0;
    auto& monitor = GlobalShortcutMonitor::shared();
    GlobalShortcutMonitor::HandOn handOn;
    if (mode > 0) handOn = [mode] { return mode == 2; };
    const auto r = monitor.addAction(kShiftCtrlV, [&] { return ++fired, true; }, handOn);
    if (!r.ok()) {
        state.SkipWithError("the hot key could not be grabbed");
        return;
    }
    for (auto _ : state) {
        const int firedBefore = fired, pressesBefore = window.presses;
        postKeystroke(vk::V, flags::Shift | flags::Command);
        const bool arrived = spinUntil([&] { return mode == 2 ? window.presses > pressesBefore : fired > firedBefore; });
        if (!arrived) {
            state.SkipWithError("the press did not arrive");
            break;
        }
        // A press in the same millisecond as the last release counts as a held key's repeat.
        state.PauseTiming();
        QElapsedTimer gap;
        gap.start();
        while (gap.elapsed() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.ResumeTiming();
    }
    monitor.removeAction(r.id);
}
BENCHMARK(BM_HotKeyPress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerminalCheckKeptAnswer(benchmark::State& state) {
    desktop::RunningApplication terminal;
    terminal.bundleIdentifier = "qm-bench-terminal";
    terminal.bundlePath = "/nowhere/qm-bench-terminal.desktop";
    desktop::TerminalEmulators terminals;
    terminals.isTerminalEmulator(terminal);
    for (auto _ : state) benchmark::DoNotOptimize(terminals.isInFront(terminal));
}
BENCHMARK(BM_TerminalCheckKeptAnswer);

// The first answer for an application: its entry is looked up in the installed entries.
void BM_TerminalCheckFirstAnswer(benchmark::State& state) {
    const auto entries = desktop::DesktopEntryIndex::shared().all();
    if (entries.empty()) {
        state.SkipWithError("no desktop entries installed");
        return;
    }
    desktop::RunningApplication app;
    app.bundleIdentifier = entries.front().id;
    app.bundlePath = entries.front().path;
    for (auto _ : state) {
        desktop::TerminalEmulators terminals;
        benchmark::DoNotOptimize(terminals.isTerminalEmulator(app));
    }
    state.counters["entries"] = double(entries.size());
}
BENCHMARK(BM_TerminalCheckFirstAnswer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
