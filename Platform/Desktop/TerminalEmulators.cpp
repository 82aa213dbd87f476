#include "Platform/Desktop/TerminalEmulators.h"

#include "Platform/Desktop/Workspace.h"

namespace desktop {

bool isTerminalEmulator(const DesktopEntry& entry) {
    return entry.categories.contains(QStringLiteral("TerminalEmulator"));
}

TerminalEmulators& TerminalEmulators::shared() {
    // Each new frontmost application is answered as it comes, so that a key press finds its
    // answer kept.
    static TerminalEmulators* terminals = [] {
        auto* t = new TerminalEmulators;
        Workspace& ws = Workspace::shared();
        QObject::connect(&ws, &Workspace::frontmostApplicationDidChange, &ws,
                         [t](const RunningApplication& app) { t->isTerminalEmulator(app); });
        if (auto app = ws.frontmostApplication()) t->isTerminalEmulator(*app);
        return t;
    }();
    return *terminals;
}

bool TerminalEmulators::isTerminalEmulator(const RunningApplication& app) {
    const QString key = !app.bundlePath.isEmpty() ? app.bundlePath : app.bundleIdentifier;
    if (key.isEmpty()) return false;
    if (auto it = m_answers.constFind(key); it != m_answers.constEnd()) return *it;
    auto& index = DesktopEntryIndex::shared();
    std::optional<DesktopEntry> entry;
    if (!app.bundlePath.isEmpty()) entry = index.byPath(app.bundlePath);
    else if (const DesktopEntry* e = index.byId(app.bundleIdentifier)) entry = *e;
    const bool answer = entry && desktop::isTerminalEmulator(*entry);
    m_answers.insert(key, answer);
    return answer;
}

bool TerminalEmulators::isInFront(const std::optional<RunningApplication>& frontmost) {
    return frontmost && isTerminalEmulator(*frontmost);
}

bool terminalEmulatorIsInFront() {
    const Workspace& ws = Workspace::shared();
    // The frontmost application stays while one of our windows, or none, is active; the key
    // then goes to us or nowhere, not to it.
    const std::uint32_t active = ws.activeWindow();
    if (!active || active != ws.lastForeignActiveWindow()) return false;
    return TerminalEmulators::shared().isInFront(ws.frontmostApplication());
}

} // namespace desktop
