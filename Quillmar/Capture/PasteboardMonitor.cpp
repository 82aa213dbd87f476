/*
 * Notices clipboard changes and turns each one worth keeping into a background save. A repeating
 * timer, the clipboard's own notices and, if asked for, a coming change of the frontmost
 * application lead to checkPasteboard, which has the contents read; checkPreparedPasteboard
 * filters them and captureCurrentPasteboard queues a snapshot. m_changeCount is the count already
 * dealt with: a path that is done with a copy must advance it, or the next tick takes the same
 * copy up again. A live m_timer doubles as the sign that monitoring is on.
 */
#include "Quillmar/Capture/PasteboardMonitor.h"

#include "Platform/Core/Logger.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/CaptureSound.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "Quillmar/Capture/UniversalPasteboard.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PersistenceController.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

const QString kExcel = QStringLiteral("com.microsoft.Excel");
const QString kParallelsConsole = QStringLiteral("com.parallels.desktop.console");
// Compared with the HTML's size in bytes: 100000 is still kept whole, 100001 is not.
constexpr qsizetype kExcelHTMLLimit = 100000;

// Missing text is not blank; only a string that is present and holds nothing but whitespace
// counts.
bool isBlank(const std::optional<QString>& text) { return text && text->trimmed().isEmpty(); }

} // namespace

// The link between the monitor and its queued saves, held by shared pointer so that a save can
// still use it after the monitor is gone. The handler and the pending count have separate locks,
// so a slow handler call does not hold up saveQueued on the main thread.
class PasteboardMonitor::WillChangeRelay {
public:
    void set(WillChangeHandler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }
    // The call holds the lock, so set() waits for a call in progress.
    void call(const QList<store::ObjectID>& updated) {
        std::lock_guard lock(m_mutex);
        // The handler must not call set() from in here: the mutex is not recursive.
        if (m_handler) m_handler(updated);
    }
    // Nothing resets the flag. A save reads it once, when its turn comes, so one that is already
    // past the test runs to its end.
    void abandon() { m_abandoned = true; }
    bool isAbandoned() const { return m_abandoned; }

    // Saves queued and not yet finished.
    void saveQueued() {
        std::lock_guard lock(m_pendingMutex);
        ++m_pending;
    }
    void saveFinished() {
        std::lock_guard lock(m_pendingMutex);
        --m_pending;
        m_idle.notify_all();
    }
    bool waitUntilNoSaveIsPending(std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_pendingMutex);
        // The condition is tested before waiting, so with nothing queued this returns true at
        // once. On a timeout the result tells whether the count has reached zero by then.
        return m_idle.wait_for(lock, timeout, [this] { return m_pending == 0; });
    }

private:
    std::mutex m_mutex;
    WillChangeHandler m_handler;
    std::atomic<bool> m_abandoned{false};
    std::mutex m_pendingMutex;
    std::condition_variable m_idle;
    int m_pending = 0;
};

PasteboardMonitor::PasteboardMonitor(QObject* parent) : PasteboardMonitor(Environment{}, parent) {}

PasteboardMonitor::PasteboardMonitor(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_willChange(std::make_shared<WillChangeRelay>()) {
    // Queued signal connections need the type registered in order to carry it as an argument.
    qRegisterMetaType<CaptureSave::Outcome>();
    sharedDefaults().observe(SettingsKey::monitorPasteboardInterval, this, [this] {
        // A paused monitor picks the new interval up when it resumes.
        if (m_timer) startCheckPasteboardTimer();
    });
    m_noticeTimer = new QTimer(this);
    // Fires once for a check that pasteboardDidChange has put off.
    m_noticeTimer->setSingleShot(true);
    m_noticeTimer->setTimerType(Qt::PreciseTimer);
    connect(m_noticeTimer, &QTimer::timeout, this, &PasteboardMonitor::checkPasteboard);
    // Checking before the switch gives a copy made just ahead of it the chance to be handled while
    // its own application is still in front. An environment that supplies its own frontmost
    // application gets no such hook.
    if (m_env.checkBeforeFrontmostChanges && !m_env.frontmostApplication) {
        connect(&desktop::Workspace::shared(), &desktop::Workspace::frontmostApplicationWillChange, this,
                [this](const desktop::RunningApplication&) { checkPasteboard(); });
    }
}

// A save still queued outlives the monitor: it must not reach what the handler points at.
PasteboardMonitor::~PasteboardMonitor() { m_willChange->set({}); }

void PasteboardMonitor::bind(WindowViewModel& model) {
    // The handler below keeps this plain pointer and is called from inside the save task, so the
    // model must stay alive until the handler is cleared.
    WindowViewModel* vm = &model;
    setPasteItemsWillInsertNewOrUpdateExists(
        [vm](const QList<store::ObjectID>& updated) { vm->pasteItemsWillInsertNewOrUpdateExists.send(updated); });
    connect(this, &PasteboardMonitor::pasteItemsDidUpdate, vm, [vm] { vm->pasteItemsDidUpdate.send(); });
    // Monitoring runs only with the store ready and the stop flag off: (true, false) starts it,
    // while (true, true) and (false, false) stop it.
    platform::combineLatest(model.coreDataIsReady.publisher(), model.stopMonitorPasteboard.publisher())
        .map([](const std::pair<bool, bool>& flags) { return flags.first && !flags.second; })
        .sink(this, [this](const bool& run) { setPasteboardMonitoring(run); });
}

pasteboard::Pasteboard& PasteboardMonitor::pasteboard() const {
    return m_env.pasteboard ? *m_env.pasteboard : pasteboard::Pasteboard::general();
}

PersistenceController& PasteboardMonitor::persistence() const {
    return m_env.persistence ? *m_env.persistence : PersistenceController::shared();
}

void PasteboardMonitor::setPasteItemsWillInsertNewOrUpdateExists(WillChangeHandler handler) {
    m_willChange->set(std::move(handler));
}

void PasteboardMonitor::detachListeners() {
    // Quietly: whoever hears the signals may be going away.
    m_detached = true;
    // With no timer left, checkPasteboard and pasteboardDidChange return without doing anything.
    delete m_timer;
    m_timer = nullptr;
    m_noticeTimer->stop();
    // This waits for a handler call in progress; once it returns, no save can reach the old
    // handler.
    m_willChange->set({});
}

// True means that the store work is finished, not that its outcome has been announced:
// captureDidSave may still be waiting in the main event loop.
bool PasteboardMonitor::waitForPendingSaves(std::chrono::milliseconds timeout) {
    return m_willChange->waitUntilNoSaveIsPending(timeout);
}

void PasteboardMonitor::abandonPendingSaves() { m_willChange->abandon(); }

std::chrono::milliseconds PasteboardMonitor::interval() {
    double seconds = sharedDefaults().doubleValue(SettingsKey::monitorPasteboardInterval);
    // NaN, infinity, zero and negative settings all become half a second. The floor of 1 ms below
    // covers tiny values: 0.0002 s rounds to 0 ms, and a timer of 0 would fire whenever the event
    // loop is idle.
    if (!std::isfinite(seconds) || seconds <= 0) seconds = 0.5;
    return std::chrono::milliseconds(std::max<qint64>(1, std::llround(seconds * 1000)));
}

void PasteboardMonitor::setPasteboardMonitoring(bool run) {
    if (m_detached) return;
    // Whatever is on the clipboard at a start or stop counts as handled, so a copy made during a
    // pause is not captured on resuming.
    m_changeCount = pasteboard().changeCount();
    if (run && !m_noticeConnection) {
        // Any other kind of clipboard relies on the timer alone. The connection is made once and
        // kept through pauses, when pasteboardDidChange finds no timer and returns.
        if (auto* clipboard = dynamic_cast<pasteboard::X11Clipboard*>(&pasteboard()))
            m_noticeConnection = connect(clipboard, &pasteboard::X11Clipboard::changed, this, &PasteboardMonitor::pasteboardDidChange);
    }
    if (run) {
        log().debug("Start check pasteboard timer");
        startCheckPasteboardTimer();
        emit monitoringDidStart();
    } else {
        log().debug("Stop check pasteboard timer");
        delete m_timer;
        m_timer = nullptr;
        m_noticeTimer->stop();
        emit monitoringDidStop();
    }
}

void PasteboardMonitor::startCheckPasteboardTimer() {
    // A restart while running must not leave two timers ticking.
    delete m_timer;
    m_timer = nullptr;
    const auto ms = interval();
    log().info("Starting check pasteboard timer, interval: %f", double(ms.count()) / 1000.0);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(ms);
    connect(m_timer, &QTimer::timeout, this, &PasteboardMonitor::onAutoCheckPasteboard);
    m_timer->start();
}

void PasteboardMonitor::onAutoCheckPasteboard() { checkPasteboard(); }

void PasteboardMonitor::pasteboardDidChange() {
    // A check that is already scheduled will see the newest state when it fires, so further
    // notices add nothing.
    if (!m_timer || m_noticeTimer->isActive()) return;
    // What is left of the interval since the last handled change, or 0 if there was none. With 500
    // ms, a notice 120 ms after that change waits 380 ms; one after 700 ms gives -200 and is
    // checked at once.
    const qint64 wait = interval().count() - (m_lastChangeHandled.isValid() ? m_lastChangeHandled.elapsed() : interval().count());
    if (wait <= 0) checkPasteboard();
    else m_noticeTimer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void PasteboardMonitor::ignore() {
    // Advancing the count keeps the next tick from examining the rejected copy again.
    m_changeCount = pasteboard().changeCount();
    pasteboard().discardReadData();
}

void PasteboardMonitor::checkPasteboard() {
    pasteboard::Pasteboard& pb = pasteboard();
    const qint64 current = pb.changeCount();
    if (current == m_changeCount) return;
    // The count is left alone while stopped; setPasteboardMonitoring brings it up to date on
    // resuming.
    if (!m_timer) return;
    if (m_preparing) return; // the copy is being read; it is checked when it is in
    // Starts the span that pasteboardDidChange measures its wait from.
    m_lastChangeHandled.start();
    // This check does the work the scheduled one was meant for.
    m_noticeTimer->stop();

    // Another program's copy is read off the main thread first, so that a slow owner never
    // holds up the panel, the tray or the shortcuts; in-process contents are ready at once.
    m_preparing = true;
    // The read may finish after the monitor is gone, so the callback holds a guarded pointer.
    QPointer<PasteboardMonitor> self(this);
    pb.prepareForReading([self, current] {
        if (!self) return;
        // Cleared before going on, since checkPasteboard returns at once while the flag is set.
        self->m_preparing = false;
        pasteboard::Pasteboard& board = self->pasteboard();
        // Changed again while it was read: read the newer copy first.
        if (board.changeCount() != current) return self->checkPasteboard();
        self->checkPreparedPasteboard();
    });
}

void PasteboardMonitor::checkPreparedPasteboard() {
    pasteboard::Pasteboard& pb = pasteboard();
    const qint64 current = pb.changeCount();
    // Both tests are repeated because monitoring may have been stopped, or stopped and resumed,
    // during the read.
    if (current == m_changeCount) return;
    if (!m_timer) return;

    const int count = pb.itemCount();
    log().debug("On auto check pasteboard: count change from: %ld to %ld", m_changeCount, current);
    log().debug("Pasteboard items count: %ld", count);
    if (count == 0) {
        log().debug("Empty pasteboard content, ignore");
        return ignore();
    }
    if (ignoresContent(pb)) return ignore();
    const bool remote = pb.availableType({PasteboardExtensions::remoteClipboardType()}).has_value();

    const auto source = sourceApplication();
    // An excluded copy is dropped for good, whereas one without a known source goes on to be
    // captured.
    if (source && isExcluded(*source)) return ignore();
    if (!source) log().debug("No source application for the copy: it is kept without one");
    captureCurrentPasteboard(source, remote);
}

bool PasteboardMonitor::ignoresContent(pasteboard::Pasteboard& pb) {
    auto& settings = sharedDefaults();

    const bool concealed = pb.availableType({PasteboardExtensions::concealedType()}).has_value();
    const bool ignoreConcealed = settings.boolValue(SettingsKey::ignoreConcealledClipboardData);
    log().debug("Is concealled type: %{bool}d, ignoreConcealledClipboardData: %{bool}d", concealed, ignoreConcealed);
    if (concealed && ignoreConcealed) {
        log().debug("Receive concealled type, auto ignore.");
        return true;
    }

    const bool autoGenerated = pb.availableType({PasteboardExtensions::autoGeneratedType()}).has_value();
    const bool ignoreAutoGenerated = settings.boolValue(SettingsKey::ignoreAutoGeneratedClipboardData);
    log().debug("Is auto generated type: %{bool}d, ignoreAutoGeneratedClipboardData: %{bool}d", autoGenerated,
                ignoreAutoGenerated);
    if (autoGenerated && ignoreAutoGenerated) {
        log().debug("Receive auto generated type, auto ignore.");
        return true;
    }

    const bool transient = pb.availableType({PasteboardExtensions::transientType()}).has_value();
    log().debug("Is transient type: %{bool}d, ignoreAutoGeneratedClipboardData: %{bool}d", transient, ignoreAutoGenerated);
    if (transient && ignoreAutoGenerated) {
        log().debug("Receive transient type, auto ignore.");
        return true;
    }

    const QStringList types = pb.types();
    // Blank content counts only when it is the leading type. A picture that carries an empty
    // string beside it is therefore not dropped here.
    if (settings.boolValue(SettingsKey::ignoreBlankOrEmptyLinesClipboardData) && !types.isEmpty()) {
        const QString& first = types.first();
        if (const auto rtf = pb.data(CommonPasteboardType::rtf)) {
            const auto rich = AttributedString::fromRTF(*rtf);
            if (rich && rich->string().trimmed().isEmpty() && first == CommonPasteboardType::rtf) return true;
        }
        if (first == CommonPasteboardType::string && isBlank(pb.string(CommonPasteboardType::string))) return true;
    }

    const bool remote = pb.availableType({PasteboardExtensions::remoteClipboardType()}).has_value();
    if (remote && settings.boolValue(SettingsKey::ignoreRemoteClipboardData)) {
        log().debug("Receive remote type, ignore for now. I will deal it in the future.");
        return true;
    }

    const float limit = float(settings.doubleValue(SettingsKey::ignoreClipboardDataLargerThan));
    // Zero or a negative limit means no limit, and the size is then not added up at all.
    if (limit > 0) {
        const qint64 bytes = PasteboardExtensions::totalDataSize(pb);
        // The factor is 1/1024, applied twice: 5242880 bytes give 5.0 MB. The comparison below is
        // strict, so a limit of 5 keeps a copy of exactly that size.
        const float megabytes = float(bytes) * 0.0009765625f * 0.0009765625f;
        log().debug("Total size of pasteboard items: %f MB", megabytes);
        if (limit < megabytes) {
            log().debug("Total size of pasteboard items larger than %f MB, auto ignore.", limit);
            return true;
        }
    }

    return false;
}

std::optional<desktop::RunningApplication> PasteboardMonitor::frontmostSourceApplication(bool checkExclusion) {
    std::optional<desktop::RunningApplication> frontmost;
    if (m_env.frontmostApplication) {
        frontmost = m_env.frontmostApplication();
    } else {
        // An application whose window is minimised or closed is no longer in front: a copy
        // made while no window is active is not its copy.
        auto& workspace = desktop::Workspace::shared();
        if (workspace.activeWindow() != 0) frontmost = workspace.frontmostApplication();
    }
    if (frontmost && !frontmost->isValid()) frontmost.reset();
    // With checkExclusion on, an excluded application is reported as none, so the caller cannot
    // tell it from a missing one.
    if (!checkExclusion || !frontmost || isExcluded(*frontmost) == false) return frontmost;
    return std::nullopt;
}

std::optional<desktop::RunningApplication> PasteboardMonitor::sourceApplication() {
    std::optional<desktop::RunningApplication> owner;
    // An environment that supplies only the frontmost application skips the selection owner, and
    // that application becomes the source.
    if (m_env.clipboardOwnerApplication) owner = m_env.clipboardOwnerApplication();
    else if (!m_env.frontmostApplication) owner = desktop::RunningApplication::forSelectionOwner();
    // An owner that cannot be named is no source: the application in front stands in.
    if (owner && owner->hasBundleIdentifier()) return owner;
    // Exclusion is left to the caller, which has to tell an excluded source from an unknown one.
    return frontmostSourceApplication(false);
}

bool PasteboardMonitor::isExcluded(const desktop::RunningApplication& app) {
    // Each missing piece, be it the identifier, the context, the record or the rule, answers
    // false, as does a rule that is switched off.
    if (app.bundleIdentifier.isEmpty()) return false;
    store::Context* context = persistence().viewContext();
    if (!context) return false;
    Application* record = Application::findApplication(app.bundleIdentifier, *context);
    if (!record) return false;
    ExcludeRule* rule = record->excludeRule();
    if (rule && rule->enabled()) {
        log().debug("App %{public}s is in the Exclusion Rules, pass",
                    record->bundleID().isEmpty() ? QStringLiteral("no bundle") : record->bundleID());
        return true;
    }
    return false;
}

void PasteboardMonitor::captureCurrentPasteboard(const std::optional<desktop::RunningApplication>& sourceApp,
                                                 bool isRemote) {
    pasteboard::Pasteboard& pb = pasteboard();
    // Stays unset unless one of the two cases below narrows the snapshot to plain text.
    std::optional<QStringList> keep;
    const QString bundleID = sourceApp ? sourceApp->bundleIdentifier : QString();
    const QStringList types = pb.types();
    const QString first = types.isEmpty() ? QString() : types.first();
    if (bundleID == kExcel && sharedDefaults().boolValue(SettingsKey::savePlainTextForExcelContentOver100K) &&
        first == CommonPasteboardType::html) {
        const auto html = pb.data(CommonPasteboardType::html);
        if (html && html->size() > kExcelHTMLLimit) {
            log().info("Only save plain text for excel html content over 100K");
            keep = QStringList{CommonPasteboardType::string};
        }
    } else if (bundleID == kParallelsConsole && first == CommonPasteboardType::string) {
        keep = QStringList{CommonPasteboardType::string};
    }

    CaptureSave::Input input{UniversalPasteboard(pb, keep), sourceApp, isRemote};
    // Worked out before the next line advances m_changeCount, after which the difference would be
    // 0. Going from 41 to 42 gives 1, which later allows the capture sound.
    const bool increased = pb.changeCount() - m_changeCount > 0;
    m_changeCount = pb.changeCount();
    // The snapshot holds what is saved: the copy's bytes go once it is stored.
    pb.discardReadData();

    PersistenceController& store = persistence();
    // The count has already moved on, so a copy that arrives before the store is loaded is not
    // tried again.
    if (!store.isLoaded()) {
        log().error("The copy was not stored: the store is not loaded");
        return;
    }
    QPointer<PasteboardMonitor> self(this);
    std::shared_ptr<WillChangeRelay> willChange = m_willChange;
    // Counted before the task is handed over. The other way round, a wait could miss the save, and
    // a quick task could take the count below zero.
    willChange->saveQueued();
    store.performBackgroundTask([input = std::move(input), self, willChange, increased](store::Context& context) mutable {
        // The destructor runs on each way out of the task, the abandoned one included, so the
        // pending count cannot stay raised and hold up waitForPendingSaves.
        struct Finished {
            WillChangeRelay& relay;
            ~Finished() { relay.saveFinished(); }
        } finished{*willChange};
        if (willChange->isAbandoned()) {
            log().error("A copy was not stored: the program quit before its turn came");
            return;
        }
        const CaptureSave::Outcome outcome = CaptureSave::savePasteboardSnapshot(
            std::move(input), context, [&willChange](const QList<store::ObjectID>& updated) { willChange->call(updated); });
        auto* app = QCoreApplication::instance();
        if (!app) return;
        // Posted to the application object because the monitor may be deleted meanwhile; `self` is
        // tested only once the call has arrived on the main thread.
        QMetaObject::invokeMethod(app, [self, increased, outcome] {
            if (self) self->captureDidSave(increased, outcome);
        }, Qt::QueuedConnection);
    });
}

void PasteboardMonitor::captureDidSave(bool changeCountIncreased, const CaptureSave::Outcome& outcome) {
    // A save that ends after detachListeners plays no sound and sends no signal.
    if (m_detached) return;
    if (outcome.saved) {
        if (changeCountIncreased) playCaptureSound();
        emit animateStatusItemIcon();
    }
    // Also after a failed save: views that prepared for the announced changes settle again.
    emit pasteItemsDidUpdate();
    emit captureFinished(outcome);
}

void PasteboardMonitor::playCaptureSound() {
    // The settings are read when this runs, so a change made while the focus query is pending
    // still takes effect. An empty name means no sound.
    auto play = [] {
        const QString name = sharedDefaults().string(SettingsKey::soundEffectName);
        if (name.isEmpty()) return;
        CaptureSound::play(name, sharedDefaults().doubleValue(SettingsKey::soundEffectVolume));
    };
    if (!sharedDefaults().boolValue(SettingsKey::stopPlayingSoundInFocusMode)) return play();
    // The answer comes through a callback that may outlive this function, so `play` is captured by
    // value.
    FocusStatus::queryFocused([play](bool focused) {
        if (!focused) play();
    });
}
