#pragma once
// System-wide hot keys: key grabs on the root window. Each shortcut is grabbed four times
// (plain, with CapsLock, with NumLock, with both), so the hot key works whatever the lock keys
// say. A key combination another program has grabbed is reported to the caller; nothing else
// fails.
//
// The grabs live on an X connection of their own, served by a thread, so that the keyboard
// never waits for the main thread longer than a short bound. A combination may be handed on:
// an action added with a hand-on check grabs its key synchronously (the X server freezes the
// keyboard at each press until we answer); the check decides on the main thread whether the
// press goes on to the window with the focus (ReplayKeyboard), in which case no action fires,
// or is ours (AsyncKeyboard). When the main thread does not answer within the bound, the press
// is ours and the keyboard is let go all the same.

#include "Platform/Input/Shortcut.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace input {

class GlobalShortcutMonitor : public QObject {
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
    // Whether this press goes on to the window that has the focus instead of firing. Called on
    // the main thread while the keyboard waits: it answers from what is already known.
    using HandOn = std::function<bool()>;

    // How long a press waits for the main thread's answer before it is taken as ours.
    static constexpr std::chrono::milliseconds kHandOnBound{250};

    static GlobalShortcutMonitor& shared();
    ~GlobalShortcutMonitor() override;

    // Calls `handler` on the main thread on every key-down of the shortcut. With `handOn`, a
    // press for which it answers true is passed on to the focused window, and no action of
    // that combination fires.
    Result addAction(const Shortcut& shortcut, Handler handler, HandOn handOn = {});
    void removeAction(int id);
    void removeAllActions();
    int actionCount() const { return int(m_actions.size()); }

    // Whether hot keys can work at all (an X11 session).
    static bool isAvailable();

signals:
    void hotKeyPressed(int id);

private:
    GlobalShortcutMonitor();
    class GrabConnection;
    struct Action {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        Handler handler;
        HandOn handOn;
    };
    using Combination = std::pair<std::uint8_t, std::uint16_t>;

    GrabConnection* grabConnection();
    bool grab(Combination combination, bool sync);
    void ungrab(Combination combination);
    // Grabs the combination again in the mode its remaining actions need, or lets it go.
    void updateGrab(Combination combination);
    std::uint16_t numLockMask();
    bool combinationInUse(Combination combination, int exceptId) const;
    bool wantsHandOn(Combination combination) const;

    // Main thread: the answer for a frozen press, and a key event that is ours.
    bool shouldHandOn(std::uint8_t keycode, std::uint16_t state) const;
    void keyEvent(bool press, std::uint8_t keycode, std::uint16_t state, std::uint32_t time);

    std::unique_ptr<GrabConnection> m_connection;
    std::map<int, Action> m_actions;
    std::map<Combination, bool> m_grabs; // grabbed combinations: whether synchronously
    std::set<std::uint8_t> m_keysDown;
    std::map<std::uint8_t, std::uint32_t> m_lastRelease;
    std::map<std::uint8_t, std::uint32_t> m_lastPress;
    int m_nextId = 1;
    std::uint16_t m_numLockMask = 0;
    bool m_numLockKnown = false;
};

} // namespace input
