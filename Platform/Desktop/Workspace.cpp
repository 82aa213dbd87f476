#include "Platform/Desktop/Workspace.h"

#include "Platform/Core/Logger.h"
#include "Platform/Desktop/X11Windows.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <unistd.h>

namespace desktop {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Workspace");
    return l;
}
} // namespace

Workspace& Workspace::shared() {
    static auto* ws = new Workspace; // lives as long as the process
    return *ws;
}

Workspace::Workspace() {
    qRegisterMetaType<desktop::RunningApplication>();
    if (!x11::connection()) {
        log().info("No X11 session: the frontmost application is unknown");
        return;
    }
    m_netActiveWindowAtom = x11::atom("_NET_ACTIVE_WINDOW");
    x11::watchRootProperties();
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_started = true;
    activeWindowIs(x11::activeWindow());
}

Workspace::~Workspace() {
    if (m_started && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool Workspace::isOwnWindow(std::uint32_t window) const {
    if (!window) return false;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && std::uint32_t(w->winId()) == window) return true;
    const auto pid = x11::cardinalProperty(window, "_NET_WM_PID");
    return pid && *pid == std::uint32_t(::getpid());
}

void Workspace::refresh() {
    if (m_started) activeWindowIs(x11::activeWindow());
}

bool Workspace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_started || eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
    if (pn->atom != m_netActiveWindowAtom || pn->window != x11::rootWindow()) return false;
    activeWindowIs(x11::activeWindow());
    return false; // Qt may want it too
}

std::optional<std::uint32_t> Workspace::processOf(std::uint32_t window) {
    if (!window) return std::nullopt;
    if (auto pid = x11::cardinalProperty(window, "_NET_WM_PID")) return pid;
    return x11::clientProcess(window);
}

void Workspace::activeWindowIs(std::uint32_t window) {
    // A program that closed its window and another that opened one with the same number while
    // the notices waited here are read as one unchanged window unless its process is compared.
    const std::optional<std::uint32_t> process = processOf(window);
    const bool changed = window != m_activeWindow || process != m_activeWindowProcess || !m_initialized;
    m_activeWindow = window;
    m_activeWindowProcess = process;
    m_initialized = true;
    if (!changed) {
        finishPending();
        return;
    }
    emit activeWindowChanged(window);
    finishPending();
    // No active window (the desktop, a window just closed, ours hiding) or one of ours: the
    // application that was frontmost stays so, as an application stays frontmost without windows.
    if (!window || isOwnWindow(window)) return;

    RunningApplication next = RunningApplication::forWindow(window);
    m_lastForeignWindow = window;
    if (m_frontmost && next.isSameApplication(*m_frontmost)) {
        m_frontmost = next; // another window of the same application
        return;
    }
    log().debug("Frontmost application changes to %{public}s", next.logDescription());
    emit frontmostApplicationWillChange(m_frontmost.value_or(RunningApplication{}));
    m_frontmost = next;
    emit frontmostApplicationDidChange(m_frontmost.value_or(RunningApplication{}));
}

void Workspace::finishPending() {
    if (m_pending.empty()) return;
    std::vector<Pending> done;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->window == m_activeWindow) {
            done.push_back(std::move(*it));
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& p : done) p.done(true);
}

void Workspace::activate(std::uint32_t window, std::chrono::milliseconds timeout, std::function<void(bool)> done) {
    if (!m_started || !window || !x11::windowExists(window)) {
        QTimer::singleShot(0, this, [done] { done(false); });
        return;
    }
    refresh();
    if (m_activeWindow == window) {
        QTimer::singleShot(0, this, [done] { done(true); });
        return;
    }
    const int serial = ++m_serial;
    m_pending.push_back({window, std::move(done), serial});
    x11::requestActivation(window, m_activeWindow);
    QTimer::singleShot(timeout, this, [this, serial, window] {
        refresh(); // a notice that has not arrived yet still counts
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->serial != serial) continue;
            auto cb = std::move(it->done);
            m_pending.erase(it);
            log().error("Window %{public}s did not become active in time", QString::number(window, 16));
            cb(false);
            return;
        }
    });
}

bool Workspace::activateAndWait(std::uint32_t window, std::chrono::milliseconds timeout) {
    QEventLoop loop;
    bool result = false, finished = false;
    activate(window, timeout, [&](bool ok) {
        result = ok;
        finished = true;
        loop.quit();
    });
    if (!finished) loop.exec();
    return result;
}

} // namespace desktop
