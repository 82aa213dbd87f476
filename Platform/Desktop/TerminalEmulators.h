#pragma once
// Terminal emulators: applications whose desktop entry lists the "TerminalEmulator" category.
// Their paste key is Ctrl+Shift+V, so a hot key on that combination is handed on to them while
// one of them has the focus. The answer is needed while the keyboard waits, so it comes from
// the frontmost application the workspace already knows and from answers kept per application.

#include "Platform/Desktop/DesktopEntry.h"
#include "Platform/Desktop/RunningApplication.h"

#include <QHash>
#include <QString>

#include <optional>

namespace desktop {

// Whether the entry is a terminal emulator's: "TerminalEmulator" among its Categories.
bool isTerminalEmulator(const DesktopEntry& entry);

// Whether applications are terminal emulators, by their desktop entries (the entry's file, else
// the entry with the bundle identifier). Each application's answer is kept, so asking again
// costs a lookup; an application without an entry is none. Main thread only.
class TerminalEmulators {
public:
    // The one the program asks; it answers each new frontmost application as it comes.
    static TerminalEmulators& shared();

    bool isTerminalEmulator(const RunningApplication& app);
    // Whether a key pressed now goes to a terminal emulator: `frontmost` is the application of
    // the active window (none when no window is active or one of ours is).
    bool isInFront(const std::optional<RunningApplication>& frontmost);
    // Forgets the kept answers (after desktop entries changed).
    void clear() { m_answers.clear(); }

private:
    QHash<QString, bool> m_answers;
};

// The same for the desktop right now: the active window is a foreign application's and that
// application is a terminal emulator. False without an X11 session. Main thread only.
bool terminalEmulatorIsInFront();

} // namespace desktop
