#pragma once
// The clipboard monitor: polls the system clipboard's change count on a timer every
// `monitorPasteboardInterval` seconds and, when it changed, drops what the ignore settings and
// the exclusion rules reject and captures the rest into the store. A pasteboard that announces
// its changes (the X11 clipboard's owner-change notice) is also checked as soon as it changes,
// at most once per interval: a copy after a quiet moment (the first one after start too) is
// stored at once, a burst is checked at the interval the user chose, and the timer covers the
// changes no notice announced.
//
//   auto* monitor = new PasteboardMonitor(this);
//   monitor->start();                          // or setPasteboardMonitoring(ready && !paused)
//   connect(monitor, &PasteboardMonitor::pasteItemsDidUpdate, ...);
//   // after writing to the clipboard ourselves:
//   monitor->setPasteboardCurrentChangeCount(Pasteboard::general().changeCount());
//
// Everything runs on the main thread except the store work of a capture, which runs on the
// store's one writer queue, one capture after another, so two captures never race on the
// checksum lookup. The ignore settings are read afresh on every change; an interval change
// replaces a running timer. A check also runs on the notice that the frontmost application is
// about to change, so a copy is attributed to the application it was made in.

#include "Platform/Desktop/RunningApplication.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Store/Types.h"
#include "Quillmar/Capture/CaptureSave.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PersistenceController;
class QTimer;
class WindowViewModel;

class PasteboardMonitor : public QObject {
    Q_OBJECT
public:
    struct Environment {
        // The pasteboard to watch; null: the system clipboard.
        pasteboard::Pasteboard* pasteboard = nullptr;
        // The store; null: PersistenceController::shared().
        PersistenceController* persistence = nullptr;
        // The frontmost application; empty: the desktop's (desktop::Workspace), and none while
        // no window is active.
        std::function<std::optional<desktop::RunningApplication>()> frontmostApplication;
        // The application that owns the clipboard; empty: the desktop's when the frontmost
        // application is the desktop's too, else none.
        std::function<std::optional<desktop::RunningApplication>()> clipboardOwnerApplication;
        // Check once on the desktop's notice that the frontmost application is about to change.
        bool checkBeforeFrontmostChanges = true;
    };

    explicit PasteboardMonitor(QObject* parent = nullptr);
    explicit PasteboardMonitor(Environment environment, QObject* parent = nullptr);
    ~PasteboardMonitor() override;

    // Ties the monitor to the window view model: it runs while `coreDataIsReady` is true and
    // `stopMonitorPasteboard` is false (from the first value on), and the capture announces on
    // `pasteItemsWillInsertNewOrUpdateExists` (from the store's writer thread) and
    // `pasteItemsDidUpdate` (main thread). The model must outlive the monitor.
    void bind(WindowViewModel& model);

    // Without a view model: run and stop by hand.
    void start() { setPasteboardMonitoring(true); }
    void stop() { setPasteboardMonitoring(false); }
    bool isRunning() const { return m_timer != nullptr; }
    // Starts or stops; either way the current change count becomes the handled one, so whatever
    // was copied before is never captured.
    void setPasteboardMonitoring(bool run);
    // (Re)starts the timer at the interval the settings give now.
    void startCheckPasteboardTimer();
    // One check; does nothing while stopped or when the change count is unchanged.
    void checkPasteboard();
    // Whether the ignore settings drop this content: concealed, auto-generated, transient,
    // blank, remote or larger than the size limit, tested in this order (the exclusion rules
    // are the source application's, see frontmostSourceApplication).
    static bool ignoresContent(pasteboard::Pasteboard& pasteboard);
    // The frontmost application; with `checkExclusion`, none when an enabled exclusion rule
    // names it.
    std::optional<desktop::RunningApplication> frontmostSourceApplication(bool checkExclusion);
    // Where a copy came from: the application that owns the clipboard, else the frontmost
    // application, else none. A copy is never dropped for want of a source.
    std::optional<desktop::RunningApplication> sourceApplication();
    // Whether an enabled exclusion rule names the application.
    bool isExcluded(const desktop::RunningApplication& app);
    // Snapshots the pasteboard and hands the store work to the writer queue.
    void captureCurrentPasteboard(const std::optional<desktop::RunningApplication>& sourceApp, bool isRemote);

    // The change count last handled. Whoever writes the clipboard sets it to the new count, so
    // the program's own writes are never captured.
    qint64 pasteboardCurrentChangeCount() const { return m_changeCount; }
    void setPasteboardCurrentChangeCount(qint64 count) { m_changeCount = count; }

    // The interval the timer runs at (the setting; 0.5 s when it is not a positive number).
    static std::chrono::milliseconds interval();

    // Told on the store's writer queue, before each capture's save, which stored items are about
    // to be updated (thread-safe callers only). A capture already queued uses the handler set
    // last, or none once it was taken away.
    using WillChangeHandler = std::function<void(const QList<store::ObjectID>& updated)>;
    void setPasteItemsWillInsertNewOrUpdateExists(WillChangeHandler handler);

    // Stops monitoring and lets go of everyone the captures tell: a capture whose save is still
    // queued or running is stored all the same, but calls neither the will-change handler nor
    // the signals any more. When this returns, no handler call is running either, so whatever
    // the handler points at may go. The shell calls it at quit, before the view model goes.
    void detachListeners();
    // Waits until every capture's save queued so far has finished; false when `timeout` passed
    // first (the writer queue may be busy with long work of its own).
    bool waitForPendingSaves(std::chrono::milliseconds timeout);
    // Saves still waiting for their turn on the writer queue are dropped when it comes: the
    // process is ending and could not wait for them. A save already running finishes.
    void abandonPendingSaves();

    // Plays the capture sound the settings name, unless do-not-disturb silences it.
    static void playCaptureSound();

    pasteboard::Pasteboard& pasteboard() const;
    // The pasteboard announced a change: checked now, or when the interval since the last
    // handled change ends.
    void pasteboardDidChange();

signals:
    void monitoringDidStart();
    void monitoringDidStop();
    // After a capture was saved, on the main thread.
    void animateStatusItemIcon();
    void pasteItemsDidUpdate();
    // Every finished capture, saved or not, on the main thread.
    void captureFinished(const CaptureSave::Outcome& outcome);

private slots:
    void onAutoCheckPasteboard();

private:
    // The rules and the hand-off, once the copy can be read without waiting.
    void checkPreparedPasteboard();
    bool m_preparing = false;
    // The change was looked at and is not captured.
    void ignore();
    void captureDidSave(bool changeCountIncreased, const CaptureSave::Outcome& outcome);
    PersistenceController& persistence() const;

    // The will-change handler behind a lock, shared with the queued saves, so that it can be
    // taken away while a save runs on the writer queue.
    class WillChangeRelay;

    Environment m_env;
    QTimer* m_timer = nullptr;
    QTimer* m_noticeTimer = nullptr; // a change announced within the interval, checked at its end
    QElapsedTimer m_lastChangeHandled;
    QMetaObject::Connection m_noticeConnection;
    qint64 m_changeCount = 0;
    std::shared_ptr<WillChangeRelay> m_willChange;
    bool m_detached = false;
};

Q_DECLARE_METATYPE(CaptureSave::Outcome)
