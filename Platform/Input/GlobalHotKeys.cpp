#include "Platform/Input/GlobalHotKeys.h"

#include "Platform/Core/Logger.h"
#include "Platform/Input/X11Session.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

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

GlobalShortcutMonitor& GlobalShortcutMonitor::shared() {
    static auto* monitor = new GlobalShortcutMonitor; // lives as long as the process
    return *monitor;
}

GlobalShortcutMonitor::GlobalShortcutMonitor() = default;

GlobalShortcutMonitor::~GlobalShortcutMonitor() {
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GlobalShortcutMonitor::isAvailable() { return x11::connection() != nullptr; }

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

bool GlobalShortcutMonitor::grab(std::uint8_t keycode, std::uint16_t mods) {
    xcb_connection_t* c = x11::connection();
    const xcb_window_t root = x11::rootWindow();
    const std::uint16_t num = numLockMask();
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, num, std::uint16_t(num | XCB_MOD_MASK_LOCK)};
    xcb_void_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_grab_key_checked(c, 1, root, std::uint16_t(mods | variants[i]), keycode,
                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    for (auto& cookie : cookies) {
        if (xcb_generic_error_t* err = xcb_request_check(c, cookie)) {
            if (err->error_code == kBadAccess) taken = true;
            else log().error("Grabbing key %d failed with X error %d", int(keycode), int(err->error_code));
            std::free(err);
        }
    }
    if (taken) {
        ungrab(keycode, mods);
        return false;
    }
    return true;
}

void GlobalShortcutMonitor::ungrab(std::uint8_t keycode, std::uint16_t mods) {
    xcb_connection_t* c = x11::connection();
    if (!c) return;
    const xcb_window_t root = x11::rootWindow();
    const std::uint16_t num = numLockMask();
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, num, std::uint16_t(num | XCB_MOD_MASK_LOCK)};
    for (std::uint16_t v : variants) xcb_ungrab_key(c, keycode, root, std::uint16_t(mods | v));
    xcb_flush(c);
}

bool GlobalShortcutMonitor::combinationInUse(std::uint8_t keycode, std::uint16_t mods, int exceptId) const {
    for (const auto& [id, a] : m_actions)
        if (id != exceptId && a.keycode == keycode && a.modifiers == mods) return true;
    return false;
}

GlobalShortcutMonitor::Result GlobalShortcutMonitor::addAction(const Shortcut& shortcut, Handler handler) {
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
    const std::uint16_t mods = x11StateFromFlags(shortcut.modifierMask());
    if (!combinationInUse(*keycode, mods, 0) && !grab(*keycode, mods)) {
        log().error("Shortcut %{public}s is already taken by another application", shortcut.displayString());
        r.status = Status::AlreadyTaken;
        return r;
    }
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    r.id = m_nextId++;
    r.status = Status::Registered;
    m_actions[r.id] = Action{*keycode, mods, std::move(handler)};
    return r;
}

void GlobalShortcutMonitor::removeAction(int id) {
    auto it = m_actions.find(id);
    if (it == m_actions.end()) return;
    const Action a = it->second;
    m_actions.erase(it);
    if (!combinationInUse(a.keycode, a.modifiers, 0)) ungrab(a.keycode, a.modifiers);
}

void GlobalShortcutMonitor::removeAllActions() {
    while (!m_actions.empty()) removeAction(m_actions.begin()->first);
}

bool GlobalShortcutMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_actions.empty() || eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    if (key->event != x11::rootWindow()) return false;
    // A held key repeats: as presses without releases, or as release and press pairs that share
    // one time stamp. Only the first press counts. Releases are matched by key alone: the
    // modifiers may be let go first.
    if (type == XCB_KEY_RELEASE) {
        bool ours = false;
        for (const auto& [id, a] : m_actions) ours = ours || a.keycode == key->detail;
        if (!ours) return false;
        m_keysDown.erase(key->detail);
        m_lastRelease[key->detail] = key->time;
        return true;
    }
    const std::uint16_t mods = key->state & kRelevantMods;
    std::vector<int> matching;
    for (const auto& [id, a] : m_actions)
        if (a.keycode == key->detail && a.modifiers == mods) matching.push_back(id);
    if (matching.empty()) return false;
    const auto released = m_lastRelease.find(key->detail);
    // Repeats come many times a second; a key "down" for longer without one lost its release.
    const auto pressed = m_lastPress.find(key->detail);
    const bool stillDown = m_keysDown.count(key->detail) && pressed != m_lastPress.end() &&
                           key->time - pressed->second < kRepeatGapMs;
    const bool repeat = stillDown || (released != m_lastRelease.end() && released->second == key->time);
    m_keysDown.insert(key->detail);
    m_lastPress[key->detail] = key->time;
    if (repeat) return true;
    for (int id : matching) {
        auto it = m_actions.find(id); // a handler may have removed actions
        if (it == m_actions.end()) continue;
        Handler h = it->second.handler;
        emit hotKeyPressed(id);
        if (h && h()) break;
    }
    return true;
}

} // namespace input
