#include "Platform/Input/GlobalHotKeys.h"

#include "Platform/Core/Logger.h"
#include "Platform/Input/X11Session.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace input {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("GlobalShortcutMonitor");
    return l;
}
constexpr std::uint16_t kRelevantMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr std::uint8_t kBadAccess = 10;
constexpr xcb_keysym_t kNumLockKeysym = 0xff7f;
constexpr std::uint32_t kRepeatGapMs = 1000;
} // namespace

// The X connection that holds the grabs, and the thread that reads its events. Presses of a
// synchronously grabbed combination are answered here: the main thread is asked whether to hand
// the key on, for at most kHandOnBound, and the keyboard is let go either way. Every key event
// that stays ours goes on to the main thread.
class GlobalShortcutMonitor::GrabConnection {
public:
    explicit GrabConnection(GlobalShortcutMonitor* owner) : m_owner(owner) {
        const std::string display = x11::displayName();
        m_c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (xcb_connection_has_error(m_c)) {
            log().error("Cannot open an X connection for the hot keys");
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        m_root = it.rem ? it.data->root : 0;
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            log().error("Cannot make the hot keys' wake-up pipe (errno %d)", errno);
            m_wake[0] = m_wake[1] = -1;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }
    ~GrabConnection() {
        if (m_thread.joinable()) {
            m_stop = true;
            wake();
            m_thread.join();
        }
        for (int fd : m_wake)
            if (fd >= 0) ::close(fd);
        if (m_c) xcb_disconnect(m_c);
    }
    bool ok() const { return m_thread.joinable() && !xcb_connection_has_error(m_c); }
    xcb_connection_t* connection() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    // After the main thread used the connection: events it read on the way wait in xcb's queue,
    // which the thread's poll() cannot see.
    void wake() {
        if (m_wake[1] < 0) return;
        const char b = 1;
        [[maybe_unused]] const auto n = ::write(m_wake[1], &b, 1);
    }
    // Whether presses of a combination are frozen until answered (set before such a grab is
    // made, cleared after it is gone, so the thread never leaves a frozen press unanswered).
    void setSync(Combination combination, bool sync) {
        std::lock_guard lock(m_mutex);
        if (sync) m_sync.insert(combination);
        else m_sync.erase(combination);
    }

private:
    bool isSync(Combination combination) {
        std::lock_guard lock(m_mutex);
        return m_sync.count(combination) > 0;
    }

    void run() {
        pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        while (!m_stop) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
                handle(ev);
                std::free(ev);
            }
            if (xcb_connection_has_error(m_c)) {
                log().error("The hot keys' X connection broke");
                return;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                log().error("Waiting for hot keys failed (errno %d)", errno);
                return;
            }
            if (fds[1].revents) {
                char buf[64];
                while (::read(m_wake[0], buf, sizeof buf) > 0) {
                }
            }
        }
    }

    void handle(xcb_generic_event_t* ev) {
        const std::uint8_t type = ev->response_type & 0x7f;
        if (type == 0) {
            auto* err = reinterpret_cast<xcb_generic_error_t*>(ev);
            log().debug("Hot key request failed with X error %d", int(err->error_code));
            return;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        const bool press = type == XCB_KEY_PRESS;
        const std::uint8_t code = key->detail;
        const std::uint16_t state = key->state;
        const std::uint32_t time = key->time;
        if (press && isSync({code, std::uint16_t(state & kRelevantMods)})) {
            const bool handOn = askMainThread(code, state);
            // Answers the freeze in any case; when the press came within a grab that is already
            // active (a held key), the keyboard is not frozen and this does nothing.
            xcb_allow_events(m_c, handOn ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_ASYNC_KEYBOARD, time);
            xcb_flush(m_c);
            if (handOn) return;
        }
        GlobalShortcutMonitor* owner = m_owner;
        QMetaObject::invokeMethod(owner, [owner, press, code, state, time] { owner->keyEvent(press, code, state, time); },
                                  Qt::QueuedConnection);
    }

    bool askMainThread(std::uint8_t code, std::uint16_t state) {
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> future = answer->get_future();
        GlobalShortcutMonitor* owner = m_owner;
        QMetaObject::invokeMethod(
            owner,
            [owner, answer, code, state] {
                bool handOn = false;
                try {
                    handOn = owner->shouldHandOn(code, state);
                } catch (...) {
                    log().error("Deciding on hot key %d failed", int(code));
                }
                answer->set_value(handOn);
            },
            Qt::QueuedConnection);
        answer.reset(); // a call that never runs breaks the promise, which counts as "ours"
        if (future.wait_for(kHandOnBound) != std::future_status::ready) {
            log().error("Hot key %d: no answer within %d ms, the key stays ours", int(code), int(kHandOnBound.count()));
            return false;
        }
        try {
            return future.get();
        } catch (...) {
            return false;
        }
    }

    GlobalShortcutMonitor* m_owner;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::set<Combination> m_sync;
};

GlobalShortcutMonitor& GlobalShortcutMonitor::shared() {
    static auto* monitor = new GlobalShortcutMonitor; // lives as long as the process
    return *monitor;
}

GlobalShortcutMonitor::GlobalShortcutMonitor() = default;

GlobalShortcutMonitor::~GlobalShortcutMonitor() = default;

bool GlobalShortcutMonitor::isAvailable() { return x11::connection() != nullptr; }

GlobalShortcutMonitor::GrabConnection* GlobalShortcutMonitor::grabConnection() {
    if (m_connection && m_connection->ok()) return m_connection.get();
    if (!isAvailable()) return nullptr;
    m_connection = std::make_unique<GrabConnection>(this);
    if (!m_connection->ok()) {
        m_connection.reset();
        return nullptr;
    }
    // The thread posts to the main thread: it ends with the application.
    QObject::connect(QCoreApplication::instance(), &QObject::destroyed, this, [this] {
        m_connection.reset();
        m_grabs.clear();
    });
    return m_connection.get();
}

std::uint16_t GlobalShortcutMonitor::numLockMask() {
    if (m_numLockKnown) return m_numLockMask;
    xcb_connection_t* c = x11::connection();
    if (!c) return 0;
    m_numLockKnown = true;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* numCodes = syms ? xcb_key_symbols_get_keycode(syms, kNumLockKeysym) : nullptr;
    auto* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (reply && numCodes) {
        const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
        const int perMod = reply->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < perMod; ++k) {
                const xcb_keycode_t code = map[mod * perMod + k];
                if (!code) continue;
                for (xcb_keycode_t* n = numCodes; *n; ++n)
                    if (*n == code) m_numLockMask = std::uint16_t(1 << mod);
            }
    }
    std::free(reply);
    std::free(numCodes);
    if (syms) xcb_key_symbols_free(syms);
    if (!m_numLockMask) m_numLockMask = XCB_MOD_MASK_2;
    return m_numLockMask;
}

bool GlobalShortcutMonitor::grab(Combination combination, bool sync) {
    GrabConnection* gc = grabConnection();
    if (!gc) return false;
    xcb_connection_t* c = gc->connection();
    const auto [keycode, mods] = combination;
    const std::uint16_t num = numLockMask();
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, num, std::uint16_t(num | XCB_MOD_MASK_LOCK)};
    if (sync) gc->setSync(combination, true);
    xcb_void_cookie_t cookies[4];
    // A grab of our own on the same combination is replaced, which changes its mode.
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(c, 1, gc->root(), std::uint16_t(mods | variants[i]), keycode,
                                          XCB_GRAB_MODE_ASYNC, sync ? XCB_GRAB_MODE_SYNC : XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    for (auto& cookie : cookies) {
        if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
            if (err->error_code == kBadAccess) taken = true;
            else log().error("Grabbing key %d failed with X error %d", int(keycode), int(err->error_code));
            std::free(err);
        }
    }
    gc->wake();
    if (taken) {
        ungrab(combination);
        return false;
    }
    if (!sync) gc->setSync(combination, false);
    return true;
}

void GlobalShortcutMonitor::ungrab(Combination combination) {
    GrabConnection* gc = m_connection.get();
    if (!gc) return;
    xcb_connection_t* c = gc->connection();
    const auto [keycode, mods] = combination;
    const std::uint16_t num = numLockMask();
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, num, std::uint16_t(num | XCB_MOD_MASK_LOCK)};
    for (std::uint16_t v : variants) xcb_ungrab_key(c, keycode, gc->root(), std::uint16_t(mods | v));
    // Ungrabbing does not need an answer; the round trip makes sure the server has done it before
    // another program (or the sync table) relies on it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    gc->setSync(combination, false);
    gc->wake();
}

bool GlobalShortcutMonitor::combinationInUse(Combination combination, int exceptId) const {
    for (const auto& [id, a] : m_actions)
        if (id != exceptId && a.keycode == combination.first && a.modifiers == combination.second) return true;
    return false;
}

bool GlobalShortcutMonitor::wantsHandOn(Combination combination) const {
    for (const auto& [id, a] : m_actions)
        if (a.keycode == combination.first && a.modifiers == combination.second && a.handOn) return true;
    return false;
}

void GlobalShortcutMonitor::updateGrab(Combination combination) {
    auto it = m_grabs.find(combination);
    if (it == m_grabs.end()) return;
    if (!combinationInUse(combination, 0)) {
        m_grabs.erase(it);
        ungrab(combination);
        return;
    }
    const bool sync = wantsHandOn(combination);
    if (sync == it->second) return;
    if (grab(combination, sync)) it->second = sync;
}

GlobalShortcutMonitor::Result GlobalShortcutMonitor::addAction(const Shortcut& shortcut, Handler handler, HandOn handOn) {
    Result r;
    if (!isAvailable()) {
        log().error("No X11 session: shortcut %{public}s not registered", shortcut.displayString());
        return r;
    }
    const auto keycode = x11KeycodeFromVirtualKey(shortcut.keyCode);
    if (!keycode) {
        log().error("Key code %d has no key on this keyboard", int(shortcut.keyCode));
        return r;
    }
    const Combination combination{*keycode, x11StateFromFlags(shortcut.modifierMask())};
    if (!m_grabs.count(combination)) {
        if (!grabConnection()) {
            log().error("Shortcut %{public}s not registered: no connection for the hot keys", shortcut.displayString());
            return r;
        }
        if (!grab(combination, bool(handOn))) {
            log().error("Shortcut %{public}s is already taken by another application", shortcut.displayString());
            r.status = Status::AlreadyTaken;
            return r;
        }
        m_grabs[combination] = bool(handOn);
    }
    r.id = m_nextId++;
    r.status = Status::Registered;
    m_actions[r.id] = Action{combination.first, combination.second, std::move(handler), std::move(handOn)};
    updateGrab(combination);
    return r;
}

void GlobalShortcutMonitor::removeAction(int id) {
    auto it = m_actions.find(id);
    if (it == m_actions.end()) return;
    const Combination combination{it->second.keycode, it->second.modifiers};
    m_actions.erase(it);
    updateGrab(combination);
}

void GlobalShortcutMonitor::removeAllActions() {
    while (!m_actions.empty()) removeAction(m_actions.begin()->first);
}

bool GlobalShortcutMonitor::shouldHandOn(std::uint8_t keycode, std::uint16_t state) const {
    const std::uint16_t mods = state & kRelevantMods;
    for (const auto& [id, a] : m_actions)
        if (a.keycode == keycode && a.modifiers == mods && a.handOn && a.handOn()) return true;
    return false;
}

void GlobalShortcutMonitor::keyEvent(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t time) {
    // A held key repeats: as presses without releases, or as release and press pairs that share
    // one time stamp. Only the first press counts. Releases are matched by key alone: the
    // modifiers may be let go first.
    if (!press) {
        m_keysDown.erase(keycode);
        m_lastRelease[keycode] = time;
        return;
    }
    const std::uint16_t mods = state & kRelevantMods;
    std::vector<int> matching;
    for (const auto& [id, a] : m_actions)
        if (a.keycode == keycode && a.modifiers == mods) matching.push_back(id);
    if (matching.empty()) return;
    const auto released = m_lastRelease.find(keycode);
    // Repeats come many times a second; a key "down" for longer without one lost its release.
    const auto pressed = m_lastPress.find(keycode);
    const bool stillDown = m_keysDown.count(keycode) && pressed != m_lastPress.end() && time - pressed->second < kRepeatGapMs;
    const bool repeat = stillDown || (released != m_lastRelease.end() && released->second == time);
    m_keysDown.insert(keycode);
    m_lastPress[keycode] = time;
    if (repeat) return;
    for (int id : matching) {
        auto it = m_actions.find(id); // a handler may have removed actions
        if (it == m_actions.end()) continue;
        Handler h = it->second.handler;
        emit hotKeyPressed(id);
        if (h && h()) break;
    }
}

} // namespace input
