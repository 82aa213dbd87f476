#pragma once
// The frontmost application and the active window of the desktop.
//
// The window manager announces a new active window (_NET_ACTIVE_WINDOW) only after the
// change. To give observers a chance to act while the previous application is still current,
// `frontmostApplicationWillChange` is sent first, while frontmostApplication() still answers
// the previous one; then the cache moves on and `frontmostApplicationDidChange` follows.
// Windows of this program never become the frontmost application: while one of them is
// active, the last foreign application stays frontmost and its window is remembered, so it
// can be activated again. While no window is active the last application stays frontmost too,
// as an application stays frontmost when its last window closes.

#include "Platform/Desktop/RunningApplication.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace desktop {

class Workspace : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static Workspace& shared();
    ~Workspace() override;

    // None until a foreign window was active (and always without an X11 session).
    std::optional<RunningApplication> frontmostApplication() const { return m_frontmost; }
    // The last active window that is not one of ours (0 when none yet).
    std::uint32_t lastForeignActiveWindow() const { return m_lastForeignWindow; }
    // The active window right now, ours included (0 when none).
    std::uint32_t activeWindow() const { return m_activeWindow; }

    // Whether the window belongs to this program.
    bool isOwnWindow(std::uint32_t window) const;

    // Asks the window manager to activate `window`, then calls `done` on the main thread with
    // true once it is the active window, or with false when `timeout` passes first (or the
    // window is gone).
    void activate(std::uint32_t window, std::chrono::milliseconds timeout, std::function<void(bool)> done);
    // The same, waiting in a local event loop.
    bool activateAndWait(std::uint32_t window, std::chrono::milliseconds timeout);

    // Re-reads the active window now (the window manager's notice may still be on its way).
    void refresh();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // `previous` is the application that is still frontmost (invalid when there was none).
    void frontmostApplicationWillChange(const desktop::RunningApplication& previous);
    // `current` is the new frontmost application.
    void frontmostApplicationDidChange(const desktop::RunningApplication& current);
    void activeWindowChanged(std::uint32_t window);

private:
    Workspace();
    void activeWindowIs(std::uint32_t window);
    static std::optional<std::uint32_t> processOf(std::uint32_t window);
    void finishPending();

    std::optional<RunningApplication> m_frontmost;
    std::uint32_t m_activeWindow = 0;
    // The process behind the active window: the X server gives a gone client's window numbers
    // to the next client, so one number can stand for a window of another program.
    std::optional<std::uint32_t> m_activeWindowProcess;
    std::uint32_t m_lastForeignWindow = 0;
    bool m_started = false;
    bool m_initialized = false;
    std::uint32_t m_netActiveWindowAtom = 0;

    struct Pending {
        std::uint32_t window;
        std::function<void(bool)> done;
        int serial;
    };
    std::vector<Pending> m_pending;
    int m_serial = 0;
};

} // namespace desktop
