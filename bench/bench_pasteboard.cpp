// The X11 clipboard: how soon another client's copy raises the change count, and how long
// reading a large text and a large image from another owner (xclip) takes.
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Pasteboard/X11Clipboard.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>

using namespace pasteboard;

namespace {

// Another client that takes the clipboard on request, with two windows in turn.
struct OtherClient {
    // A connection of its own, so the copy reaches the measured clipboard as another client's
    // would. The null display name means the one in DISPLAY.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t windows[2] = {};
    xcb_atom_t clipboard = 0;
    int next = 0;
    OtherClient() {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        for (auto& w : windows) {
            w = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, 0, nullptr);
        }
        // 9 is the length of CLIPBOARD, and 0 lets the server create the atom if it does not exist
        // yet. The reply is malloc'ed by xcb, so it goes back through free.
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        clipboard = r->atom;
        free(r);
    }
    ~OtherClient() { xcb_disconnect(c); }
    void copy() {
        // The windows alternate (0, 1, 0, ...), so each copy names a different owner window than
        // the one before.
        xcb_set_selection_owner(c, windows[next++ % 2], clipboard, XCB_CURRENT_TIME);
        // xcb buffers requests: without the flush this one could stay here unsent while the caller
        // spins on the change count.
        xcb_flush(c);
    }
};

void BM_ForeignCopyToChangeCount(benchmark::State& state) {
    // Connected first, so that a missing display ends the run before OtherClient reads its screen.
    auto clipboard = X11Clipboard::connect();
    if (!clipboard) {
        state.SkipWithError("no X display");
        return;
    }
    OtherClient other;
    for (auto _ : state) {
        const qint64 before = clipboard->changeCount();
        other.copy();
        // Spins without a sleep, so the figure is not rounded up to a polling step.
        while (clipboard->changeCount() == before) {
        }
    }
}
BENCHMARK(BM_ForeignCopyToChangeCount)->Unit(benchmark::kMicrosecond);

// The fixed seed gives the same bytes in every run. Text stays within a to z, one byte a letter,
// so its UTF-8 size is exactly n.
QByteArray payload(qsizetype n, bool text) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qsizetype i = 0; i < n; ++i) b[i] = text ? char('a' + gen.bounded(26)) : char(gen.bounded(256));
    return b;
}

// Reads `type` from xclip offering `target`; a fresh reader each time, so that nothing is cached.
void readFromXclip(benchmark::State& state, const QString& target, const QString& type, qsizetype size, bool text) {
    // The part after the last slash: image/png gives bench-png, and UTF8_STRING, which has no
    // slash, stays whole.
    const QString path = platform::paths::privateTempDir() + "/bench-" + target.section('/', -1);
    {
        // The block closes the file, and so flushes it, before xclip is told to read it.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(payload(size, text));
    }
    QProcess xclip;
    // With -quiet xclip stays in the foreground, so the kill below ends the process that owns the
    // clipboard.
    xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-t", target, "-i", path});
    xclip.waitForStarted(10000);
    // A started process does not own the selection yet; this gives it time to read the file and
    // take it.
    QThread::msleep(300);
    for (auto _ : state) {
        state.PauseTiming();
        auto reader = X11Clipboard::connect();
        if (!reader) {
            state.SkipWithError("no X display");
            break;
        }
        X11Clipboard::Limits limits;
        limits.totalTimeout = std::chrono::seconds(60);
        reader->setLimits(limits);
        state.ResumeTiming();
        auto data = reader->data(0, type);
        state.PauseTiming();
        // A short read would look fast, so it is reported as an error instead of a figure.
        if (!data || data->size() != size) state.SkipWithError("incomplete read");
        reader.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size);
    xclip.kill();
    xclip.waitForFinished(5000);
    QFile::remove(path);
}

void BM_ReadText1MB(benchmark::State& state) {
    readFromXclip(state, "UTF8_STRING", types::kString, 1024 * 1024, true);
}
BENCHMARK(BM_ReadText1MB)->Unit(benchmark::kMillisecond);

// The bytes are random, not a real PNG; the check compares their number alone.
void BM_ReadImage10MB(benchmark::State& state) {
    readFromXclip(state, "image/png", types::kPNG, 10 * 1024 * 1024, false);
}
BENCHMARK(BM_ReadImage10MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
