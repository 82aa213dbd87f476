#include "Quillmar/Capture/PasteEngine.h"

#include "HUDKit/HUD.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Desktop/TerminalEmulators.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Input/Keystrokes.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/AccessibilityPrompt.h"
#include "Quillmar/Capture/PasteboardWriter.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PersistenceController.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

const platform::L10nTable kStrings(platform::kMainBundle,
                                   {{"quillmar.%d-items-copied", "%d Items Copied"},
                                    {"quillmar.%d-items-copied|one", "%d Item Copied"},
                                    {"quillmar.%d-items-copied-window-lost",
                                     "%d Items Copied: the window to paste into did not come back"},
                                    {"quillmar.%d-items-copied-window-lost|one",
                                     "%d Item Copied: the window to paste into did not come back"},
                                    {"quillmar.%d-items-copied-no-window", "%d Items Copied: no window to paste into"},
                                    {"quillmar.%d-items-copied-no-window|one", "%d Item Copied: no window to paste into"},
                                    {"quillmar.clipboard-write-failed", "Could not write to the clipboard"}});

// A toast that explains why a paste did not happen stays long enough to be read.
constexpr double kNoticeSeconds = 2.5;

void assertMainThread() { Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread()); }

QWidget* defaultToastContent(const QString& title) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("HUDContentView"));
    auto* label = new QLabel(title, view);
    label->setObjectName(QStringLiteral("titleLabel"));
    label->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(view))->addWidget(label);
    return view;
}

QList<PasteItem*> liveItems(const QList<PasteItem*>& items) {
    QList<PasteItem*> out;
    for (PasteItem* item : items)
        if (item && !item->isDeleted()) out.append(item);
    return out;
}

} // namespace

PasteEngine::Platform PasteEngine::Platform::live() {
    Platform p;
    p.pasteboard = []() -> pasteboard::Pasteboard& { return pasteboard::Pasteboard::general(); };
    p.isAccessibilityTrusted = [](bool prompt) { return input::isAccessibilityTrusted(prompt); };
    p.frontmostApplication = [] { return desktop::Workspace::shared().frontmostApplication(); };
    p.activate = [](const desktop::RunningApplication& app, std::uint32_t window, std::function<void(bool)> done) {
        auto& workspace = desktop::Workspace::shared();
        if (!window) window = workspace.lastForeignActiveWindow();
        if (!window) window = app.window;
        if (!window || workspace.activeWindow() == window) {
            done(window != 0);
            return;
        }
        workspace.activate(window, kActivationTimeout, std::move(done));
    };
    p.postKeystroke = [](std::uint16_t key, input::ModifierFlags modifiers) { return input::postKeystroke(key, modifiers); };
    p.isTerminalEmulator = [](const desktop::RunningApplication& app) {
        return desktop::TerminalEmulators::shared().isTerminalEmulator(app);
    };
    return p;
}

const QStringList& PasteEngine::oneItemAtATimeBundleIdentifiers() {
    static const QStringList ids = {QStringLiteral("com.apple.iWork.Pages"), QStringLiteral("com.microsoft.Word"),
                                    QStringLiteral("abnerworks.Typora"), QStringLiteral("com.iconfactory.Tot")};
    return ids;
}

PasteEngine::PasteEngine(Hooks hooks, Platform platform, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_platform(std::move(platform)) {}

PasteEngine::~PasteEngine() = default;

PersistenceController& PasteEngine::persistence() const {
    return m_platform.persistence ? *m_platform.persistence : PersistenceController::shared();
}

void PasteEngine::recordChangeCount(qint64 count) {
    m_changeCount = count;
    if (m_hooks.recordChangeCount) m_hooks.recordChangeCount(count);
}

void PasteEngine::pasteOrCopy(const CopyPasteAction& action) {
    assertMainThread();
    if (action.pasteItems.isEmpty()) {
        log().debug("Copy or paste request without items: nothing to do");
        return;
    }
    const bool hasMainWindow = m_hooks.hasMainWindow && m_hooks.hasMainWindow();
    if (!hasMainWindow && sharedDefaults().boolValue(SettingsKey::pasteToActiveApp)) {
        if (action.action == CopyPasteAction::Action::paste) {
            // The paste is counted once its keystroke went out.
            pasteToFrontmostApp(action);
        } else {
            recordUsage(action.pasteItems, false);
            copyItems(action);
        }
        return;
    }
    recordUsage(action.pasteItems, false);
    copyItems(action);
}

void PasteEngine::subscribe(WindowViewModel& viewModel) {
    viewModel.pasteOrCopyPasteItems.sink(this, [this](const CopyPasteAction& action) { pasteOrCopy(action); });
}

QString PasteEngine::copiedTitle(int count) { return platform::L10n::trCount("quillmar.%d-items-copied", count); }
QString PasteEngine::windowLostTitle(int count) {
    return platform::L10n::trCount("quillmar.%d-items-copied-window-lost", count);
}
QString PasteEngine::noWindowTitle(int count) { return platform::L10n::trCount("quillmar.%d-items-copied-no-window", count); }
QString PasteEngine::writeFailedTitle() { return platform::L10n::tr("quillmar.clipboard-write-failed"); }

void PasteEngine::copyItems(const CopyPasteAction& action, const QString& why) {
    assertMainThread();
    bool written = false;
    recordChangeCount(pastewriter::write(action, m_platform.pasteboard(), std::nullopt, &written));
    if (written) updatePasteItemsTimestamps(action.pasteItems);
    if (!(m_hooks.isPinned && m_hooks.isPinned()) && m_hooks.hideFloatPanel) m_hooks.hideFloatPanel();
    if (!written) return showToast(writeFailedTitle(), kNoticeSeconds);
    if (why.isEmpty()) showToast(copiedTitle(int(action.pasteItems.size())), 0.5);
    else showToast(why, kNoticeSeconds);
}

void PasteEngine::showToast(const QString& title, double seconds) {
    QWidget* content = m_hooks.makeToastContent ? m_hooks.makeToastContent(title) : defaultToastContent(title);
    HUDConfiguration configuration;
    configuration.cornerRadius = 10;
    configuration.position = HUDPosition::center;
    configuration.hideAfterSeconds = seconds;
    configuration.hasShadow = false;
    HUD::show(content, configuration);
}

void PasteEngine::pasteToFrontmostApp(const CopyPasteAction& action) {
    assertMainThread();
    if (!m_platform.isAccessibilityTrusted(true)) {
        log().debug("Paste item to frontmost app: accessibility permission denied");
        if (m_hooks.showAccessibilityAlert) m_hooks.showAccessibilityAlert();
        emit pasteFinished(false);
        return;
    }
    if (!(m_hooks.isPinned && m_hooks.isPinned()) && m_hooks.hideFloatPanel) m_hooks.hideFloatPanel();

    const auto target = m_platform.frontmostApplication();
    const bool oneAtATime = target && action.pasteItems.size() > 1 &&
                            oneItemAtATimeBundleIdentifiers().contains(target->bundleIdentifier);
    const QList<CopyPasteAction> parts = oneAtATime ? pastewriter::splitByItem(action) : QList<CopyPasteAction>{action};

    if (!target) {
        // Nowhere to type into: a keystroke would land wherever the focus happens to be.
        log().info("Paste item to frontmost app: no window to paste into, the items are only copied");
        recordUsage(action.pasteItems, false);
        copyItems(action, noWindowTitle(int(action.pasteItems.size())));
        emit pasteFinished(false);
        return;
    }
    // Our panel had the focus: the keystroke must reach the window the user came from, and only
    // that window.
    QPointer<PasteEngine> self(this);
    const std::uint32_t window = m_hooks.windowActiveBeforePanel ? m_hooks.windowActiveBeforePanel() : 0;
    m_platform.activate(*target, window, [self, action, parts, target](bool active) {
        if (!self) return;
        if (!active) {
            log().error("Paste item to frontmost app: %{public}s did not become active in time; the items are only copied",
                        target->logDescription());
            self->recordUsage(action.pasteItems, false);
            self->copyItems(action, windowLostTitle(int(action.pasteItems.size())));
            emit self->pasteFinished(false);
            return;
        }
        self->pasteInOrder(parts, target);
    });
}

void PasteEngine::pasteInOrder(const QList<CopyPasteAction>& parts,
                               const std::optional<desktop::RunningApplication>& target) {
    if (parts.size() == 1) {
        const bool posted = writeAndSimulatePaste(parts.front(), target);
        if (posted) recordUsage(parts.front().pasteItems, true);
        emit pasteFinished(posted);
        return;
    }
    // One item every interval, each written anew and followed by Return; the request is counted
    // once, with the items whose paste went out.
    struct Progress {
        QList<PasteItem*> posted;
        qsizetype remaining;
    };
    auto progress = std::make_shared<Progress>(Progress{{}, parts.size()});
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QTimer::singleShot(kOneItemInterval * i, this, [this, part = parts[i], target, progress] {
            CopyPasteAction one = part;
            one.pasteItems = liveItems(one.pasteItems);
            if (!one.pasteItems.isEmpty() && pasteAndPressReturn(one, target)) progress->posted += one.pasteItems;
            if (--progress->remaining > 0) return;
            if (!progress->posted.isEmpty()) recordUsage(progress->posted, true);
            emit pasteFinished(!progress->posted.isEmpty());
        });
    }
}

bool PasteEngine::writeAndSimulatePaste(const CopyPasteAction& action,
                                        const std::optional<desktop::RunningApplication>& target) {
    assertMainThread();
    bool written = false;
    recordChangeCount(pastewriter::write(action, m_platform.pasteboard(), target, &written));
    if (!written) {
        // Ctrl+V now would paste whatever the clipboard held before.
        log().error("Paste item to frontmost app: the clipboard could not be written, no keystroke sent");
        showToast(writeFailedTitle(), kNoticeSeconds);
        return false;
    }
    updatePasteItemsTimestamps(action.pasteItems);
    log().debug("Paste %ld item to frontmost app", long(action.pasteItems.size()));

    const std::uint16_t key = sharedDefaults().boolValue(SettingsKey::useDvorakKeyboardLayout) ? kDvorakVKeyCode : input::vk::V;
    input::ModifierFlags modifiers = input::flags::Command;
    // Terminals take Ctrl+V as a control character; their paste is Ctrl+Shift+V.
    if (target && m_platform.isTerminalEmulator && m_platform.isTerminalEmulator(*target)) modifiers |= input::flags::Shift;
    const bool posted = m_platform.postKeystroke(key, modifiers);
    if (!posted) log().error("Paste item to frontmost app: the paste keystroke could not be sent");
    return posted;
}

bool PasteEngine::pasteAndPressReturn(const CopyPasteAction& action,
                                      const std::optional<desktop::RunningApplication>& target) {
    if (!writeAndSimulatePaste(action, target)) return false;
    return m_platform.postKeystroke(input::vk::Return, 0);
}

void PasteEngine::updatePasteItemsTimestamps(const QList<PasteItem*>& items) {
    if (!sharedDefaults().boolValue(SettingsKey::moveItemsToTopAfterPasting)) return;
    log().debug("Update PasteItems timestamps");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (PasteItem* item : liveItems(items)) item->setTimestamp(now);
    persistence().saveViewContext();
    if (m_hooks.isHistoryListActive && m_hooks.isHistoryListActive() && m_hooks.pasteItemsDidUpdate)
        m_hooks.pasteItemsDidUpdate();
}

void PasteEngine::recordUsage(const QList<PasteItem*>& items, bool isPaste) {
    store::Context* context = persistence().viewContext();
    if (!context) return;
    // Looked up each time: a kept record would outlive a reset of the store.
    if (PasteStats* stats = PasteStats::findPasteStats(*context)) {
        if (isPaste) stats->setTotalPasteCount(stats->totalPasteCount() + 1);
        else stats->setTotalCopyCount(stats->totalCopyCount() + 1);
        stats->markUnsynced();
    }
    for (PasteItem* item : liveItems(items)) {
        item->setCopyCount(item->copyCount() + 1);
        item->markUnsynced();
    }
    persistence().saveViewContext();
}
