#pragma once
// System-wide hot keys: key grabs on the root window, made through the program's own X
// connection. Each shortcut is grabbed four times (plain, with CapsLock, with NumLock, with
// both), so the hot key works whatever the lock keys say. A key combination another program
// has grabbed is reported to the caller; nothing else fails.

#include "Platform/Input/Shortcut.h"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>
#include <map>
#include <set>
#include <memory>

namespace input {

class GlobalShortcutMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    enum class Status {
        Registered,   // the grab is in place
        AlreadyTaken, // another program holds the combination (the X server said BadAccess)
        Unsupported,  // no X11 session, or the key has no place on this keyboard
    };
    struct Result {
        int id = 0; // 0 unless Registered
        Status status = Status::Unsupported;
        bool ok() const { return status == Status::Registered; }
    };
    // Returns whether it handled the key; the key press is consumed either way.
    using Handler = std::function<bool()>;

    static GlobalShortcutMonitor& shared();
    ~GlobalShortcutMonitor() override;

    // Calls `handler` on the main thread on every key-down of the shortcut.
    Result addAction(const Shortcut& shortcut, Handler handler);
    void removeAction(int id);
    void removeAllActions();
    int actionCount() const { return int(m_actions.size()); }

    // Whether hot keys can work at all (an X11 session).
    static bool isAvailable();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void hotKeyPressed(int id);

private:
    GlobalShortcutMonitor();
    struct Action {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        Handler handler;
    };
    bool grab(std::uint8_t keycode, std::uint16_t mods);
    void ungrab(std::uint8_t keycode, std::uint16_t mods);
    std::uint16_t numLockMask();
    bool combinationInUse(std::uint8_t keycode, std::uint16_t mods, int exceptId) const;

    std::map<int, Action> m_actions;
    std::set<std::uint8_t> m_keysDown;
    std::map<std::uint8_t, std::uint32_t> m_lastRelease;
    std::map<std::uint8_t, std::uint32_t> m_lastPress;
    int m_nextId = 1;
    std::uint16_t m_numLockMask = 0;
    bool m_numLockKnown = false;
    bool m_filterInstalled = false;
};

} // namespace input
