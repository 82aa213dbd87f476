#pragma once
// Carries out copy-or-paste requests: writes the items to the system clipboard in the requested
// text form, hands the new change count to the clipboard monitor so it never captures our own
// write, counts the usage, optionally moves the items to the top of the history, and for a
// paste brings back the window that was active before our panel took the focus and types the
// paste shortcut into it (Ctrl+V; Ctrl+Shift+V for terminal emulators).
//
//   PasteEngine::Hooks hooks = ...;   // the shell fills them from its view model and windows
//   hooks.recordChangeCount = [monitor](qint64 c) { monitor->setPasteboardCurrentChangeCount(c); };
//   auto* engine = new PasteEngine(std::move(hooks), PasteEngine::Platform::live(), this);
//   engine->subscribe(*viewModel);   // carries out every request sent on pasteOrCopyPasteItems
//
// Everything runs on the main thread.

#include "Platform/Desktop/RunningApplication.h"
#include "Platform/Input/KeyCodes.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class PasteItem;
class PersistenceController;
class QWidget;
class WindowViewModel;

class PasteEngine : public QObject {
    Q_OBJECT
public:
    // What the engine needs of the windows. Unset hooks do nothing (or answer false).
    struct Hooks {
        // A standalone main window is open: every request only copies.
        std::function<bool()> hasMainWindow;
        // The floating panel is pinned and stays up.
        std::function<bool()> isPinned;
        std::function<void()> hideFloatPanel;
        // The history (All) list is the one shown; then a re-stamp is announced.
        std::function<bool()> isHistoryListActive;
        std::function<void()> pasteItemsDidUpdate;
        // The clipboard's change count after each write of ours: the monitor's handled count.
        std::function<void(qint64)> recordChangeCount;
        // Tells the user that pasting into other applications is not possible here.
        std::function<void()> showAccessibilityAlert;
        // The content of the "copied" toast; unset: one label with the title.
        std::function<QWidget*(const QString& title)> makeToastContent;
        // The window that was active before the panel showed (0: unknown); unset or 0: the
        // desktop's last active window that is not ours.
        std::function<std::uint32_t()> windowActiveBeforePanel;
    };

    // The desktop services the engine uses; tests put their own in.
    struct Platform {
        std::function<pasteboard::Pasteboard&()> pasteboard;
        std::function<bool(bool prompt)> isAccessibilityTrusted;
        // The application that was frontmost before our windows took the focus.
        std::function<std::optional<desktop::RunningApplication>()> frontmostApplication;
        // Makes `window` (0: the application's last window) active again, then calls `done`
        // (true once it is).
        std::function<void(const desktop::RunningApplication&, std::uint32_t window, std::function<void(bool)> done)>
            activate;
        std::function<bool(std::uint16_t virtualKey, input::ModifierFlags)> postKeystroke;
        // Whether the application is a terminal emulator (pastes with Shift added).
        std::function<bool(const desktop::RunningApplication&)> isTerminalEmulator;
        // Null: PersistenceController::shared().
        PersistenceController* persistence = nullptr;

        // The system clipboard, XTest, the desktop's active-window tracking and its entries.
        static Platform live();
    };

    // Applications that take a multi-item paste one item at a time, each followed by Return.
    static const QStringList& oneItemAtATimeBundleIdentifiers();
    static constexpr std::chrono::milliseconds kOneItemInterval{200};
    // How long the target window may take to become active again.
    static constexpr std::chrono::milliseconds kActivationTimeout{2000};
    static constexpr std::uint16_t kDvorakVKeyCode = 47;

    explicit PasteEngine(Hooks hooks, Platform platform = Platform::live(), QObject* parent = nullptr);
    ~PasteEngine() override;

    // The handler of the view model's copy-or-paste channel. A request without items does
    // nothing. With a standalone window open or pasting into the active application switched
    // off (`pasteToActiveApp`), every request only copies.
    void pasteOrCopy(const CopyPasteAction& action);
    // Carries out every request sent on the view model's pasteOrCopyPasteItems from now on.
    void subscribe(WindowViewModel& viewModel);
    // Writes the items for no particular receiver and shows the "copied" toast, or the toast
    // that the clipboard could not be written. `why`, when given, is the toast of a paste that
    // became a copy (its receiver could not be brought back).
    void copyItems(const CopyPasteAction& action, const QString& why = QString());
    // Checks that keystrokes can be sent (else tells the user and writes nothing), hides the
    // panel unless pinned, and pastes into the frontmost application.
    void pasteToFrontmostApp(const CopyPasteAction& action);

    // Writes the request for `target`, then types the paste shortcut; false when no keystroke
    // was sent: the write failed (then nothing is typed, since the old clipboard would be
    // pasted) or the keystroke could not be sent. The target is expected to be active already.
    bool writeAndSimulatePaste(const CopyPasteAction& action, const std::optional<desktop::RunningApplication>& target);
    // The same, followed by one Return.
    bool pasteAndPressReturn(const CopyPasteAction& action, const std::optional<desktop::RunningApplication>& target);
    // With `moveItemsToTopAfterPasting` on: the items get the current time as their time stamp.
    void updatePasteItemsTimestamps(const QList<PasteItem*>& items);
    // Adds one to the copy or paste total and to each item's copy count; saves.
    void recordUsage(const QList<PasteItem*>& items, bool isPaste);

    // The change count of our last write (0 before any).
    qint64 pasteboardCurrentChangeCount() const { return m_changeCount; }

    // The toast texts: a copy, a paste whose window did not come back or was never known, and
    // a clipboard write that failed.
    static QString copiedTitle(int count);
    static QString windowLostTitle(int count);
    static QString noWindowTitle(int count);
    static QString writeFailedTitle();

signals:
    // After a paste's keystrokes were sent (`posted`) or could not be (false).
    void pasteFinished(bool posted);

private:
    void recordChangeCount(qint64 count);
    void showToast(const QString& title, double seconds);
    void pasteInOrder(const QList<CopyPasteAction>& parts, const std::optional<desktop::RunningApplication>& target);
    PersistenceController& persistence() const;

    Hooks m_hooks;
    Platform m_platform;
    qint64 m_changeCount = 0;
};
