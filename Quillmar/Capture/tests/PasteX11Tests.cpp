// Pasting on a real desktop: an item of the store lands in another program's editor, as rich
// or as plain text; the monitor does not capture our own write; a quick-select key pastes the
// item at its position; a terminal gets Ctrl+Shift+V.
#include "CaptureFixture.h"

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DesktopEntry.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Input/Keystrokes.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/PasteEngine.h"
#include "Quillmar/Capture/QuickSelectKeys.h"
#include "QuillmarKit/PasteItemData.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

using namespace capturetest;
using namespace std::chrono_literals;

namespace {

// Runs PasteEngine and PasteboardMonitor against the X11 clipboard and a helper program that
// reports on its standard output what it received. The fixture ties the engine to the monitor and
// to a small panel through hooks, over a fresh store. A test starts the helper, waits until it is
// frontmost, lets the panel take the focus, asks for a paste and then waits for the helper's line.
// Because everything crosses process borders, conditions are polled for up to kLong instead of
// being checked once.
constexpr auto kLong = 20s;

// The paste target program (tests/helper/PasteTarget.cpp) and what it reports.
class PasteTarget {
public:
    // The reader is connected before the process starts, so no early output is missed. Lines
    // arrive through a signal, so m_lines grows only while events are being processed.
    explicit PasteTarget(const QString& wmClass) {
        m_process.setProgram(QStringLiteral(QM_BINARY_DIR "/Quillmar/Capture/qm-paste-target"));
        m_process.setArguments({"--class", wmClass});
        // The helper's error output goes to the test's own, which keeps it out of the reports in
        // m_lines.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // canReadLine holds back a partly received line until its line end has arrived, so a
        // report is not split in two.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start();
    }
    // kill does not ask the helper to close. The wait gives the process up to five seconds to end
    // before the QProcess is destroyed.
    ~PasteTarget() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Reads the hexadecimal window id behind the six characters of "ready ": "ready 1a00007" gives
    // 0x1a00007. The result is 0 when the line does not come in time or is no number, and bringUp
    // treats that as a failure.
    quint32 waitForWindow() {
        QString line;
        if (!waitForLine("ready ", &line)) return 0;
        return line.mid(6).toUInt(nullptr, 16);
    }
    // Searches all lines collected so far, not just new ones, so a report that came before the
    // call still counts. It compares by prefix and hands back the first match.
    bool waitForLine(const QString& prefix, QString* found = nullptr) {
        return qmtest::waitUntil(
            [&] {
                for (const QString& l : m_lines)
                    if (l.startsWith(prefix)) {
                        if (found) *found = l;
                        return true;
                    }
                return false;
            },
            kLong);
    }
    // The last "bold" report.
    QString lastBold() const {
        // Goes from the newest line back, since the helper may report more than once and the
        // latest state counts. Without any report the result is an empty string.
        for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
            if (it->startsWith("bold ")) return *it;
        return {};
    }
    std::string describe() const { return m_lines.join(" | ").toStdString(); }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Makes a desktop entry that ties a window class to an application id and its categories. It
// returns void because ASSERT_TRUE needs that.
void installEntry(const QString& id, const QString& wmClass, const QString& categories) {
    const QString dir = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(dir);
    // The file name without its suffix is the id that bringUp later expects as the bundle
    // identifier.
    QFile f(dir + "/" + id + ".desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QString("[Desktop Entry]\nType=Application\nName=%1\nStartupWMClass=%2\nExec=/nowhere/%1\nCategories=%3\n")
                .arg(id, wmClass, categories)
                .toUtf8());
    // Closing flushes the text to disk; the index reload that follows reads the file and would
    // otherwise miss what is still buffered.
    f.close();
    desktop::DesktopEntryIndex::shared().reload();
}

class PasteOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppDefaults();
        resetCaptureSettings();
        // Removes values that other tests may have left, so the registered defaults apply.
        for (SettingsKey k : {SettingsKey::pasteToActiveApp, SettingsKey::pasteTextOption, SettingsKey::plainTextMode,
                              SettingsKey::quickPaste, SettingsKey::useDvorakKeyboardLayout})
            sharedDefaults().remove(k);
        // A short interval, so that the test with a running monitor notices a copy soon.
        sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 0.1);
        desktop::Workspace::shared();
        pc = std::make_unique<PersistenceController>(kitfixture::freshStorePath());
        // load gives back an error if there is one, so an empty result means success. Nothing
        // after this works without a store.
        ASSERT_FALSE(kitfixture::load(*pc).has_value());
        general = &pasteboard::Pasteboard::general();
        // Fails early if the general pasteboard is not the X11 one, as another program could then
        // not receive the paste.
        ASSERT_NE(dynamic_cast<pasteboard::X11Clipboard*>(general), nullptr);

        PasteboardMonitor::Environment env;
        env.persistence = pc.get();
        monitor = std::make_unique<PasteboardMonitor>(env);
        QObject::connect(monitor.get(), &PasteboardMonitor::captureFinished,
                         [this](const CaptureSave::Outcome& o) { outcomes.push_back(o); });

        PasteEngine::Hooks hooks;
        hooks.hideFloatPanel = [this] { panel.hide(); };
        // Tells the monitor the change count of our own write, so that it takes the write as
        // already seen. The hook uses the monitor when it is called, so the monitor has to outlive
        // the engine.
        hooks.recordChangeCount = [this](qint64 c) { monitor->setPasteboardCurrentChangeCount(c); };
        auto platform = PasteEngine::Platform::live();
        // Just the store is swapped for the test's own; the rest stays as live() gives it.
        platform.persistence = pc.get();
        engine = std::make_unique<PasteEngine>(std::move(hooks), std::move(platform));
        QObject::connect(engine.get(), &PasteEngine::pasteFinished, [this](bool posted) { finished.push_back(posted); });

        panel.setWindowTitle("panel");
        (new QVBoxLayout(&panel))->addWidget(new QLineEdit(&panel));
        panel.resize(200, 60);
    }
    // Goes against the order of construction: the engine's hooks use the monitor, and the monitor
    // holds a plain pointer to the store. Background work is finished before the store goes. gtest
    // calls this even when SetUp stopped early, hence the check on pc.
    void TearDown() override {
        engine.reset();
        monitor.reset();
        if (pc) pc->waitForBackgroundWork();
        pc.reset();
        resetCaptureSettings();
    }

    // A stored item with these representations, saved in the view context.
    PasteItem* storeItem(const QString& text, std::vector<PasteItemDataStruct> data) {
        store::Context& view = *pc->viewContext();
        auto* item = view.insert<PasteItem>();
        item->setText(text);
        item->setBaseUniformType(pasteboard::types::kString);
        item->setTimestamp(QDateTime::currentDateTimeUtc());
        // A random checksum keeps the items distinct, even when two have the same text.
        item->setChecksum(QUuid::createUuid().toString());
        auto* stored = view.insert<PasteItemData>();
        stored->savePasteboardData(data);
        item->setItemData(stored);
        // The save makes the item visible outside the view context, for example to the background
        // task in storedItemCount.
        EXPECT_FALSE(view.save().has_value());
        return item;
    }
    // Offers bold HTML and the same words as plain text, so the helper's "bold" report tells which
    // of the two was pasted.
    PasteItem* richItem(const QString& words) {
        return storeItem(words, {{pasteboard::types::kHTML, "<b>" + words.toUtf8() + "</b>"},
                                 {pasteboard::types::kString, words.toUtf8()}});
    }

    // The target is up and frontmost, then our panel takes the focus as it does when shown.
    void bringUp(PasteTarget& target, const QString& appID) {
        ASSERT_NE(target.waitForWindow(), 0u) << target.describe();
        // The helper has to be frontmost before the panel is shown, so that there is another
        // application for the paste to go to.
        ASSERT_TRUE(qmtest::waitUntil(
            [&] {
                const auto a = desktop::Workspace::shared().frontmostApplication();
                return a && a->bundleIdentifier == appID;
            },
            kLong));
        panel.show();
        panel.activateWindow();
        // Waits until the window system itself reports the panel as active, since activateWindow
        // is merely a request.
        ASSERT_TRUE(qmtest::waitUntil(
            [&] { return desktop::Workspace::shared().activeWindow() == std::uint32_t(panel.winId()); }, kLong));
    }

    // The task fills n by reference from background work, so the wait has to come before n is read
    // and before the function returns.
    qint64 storedItemCount() {
        qint64 n = 0;
        pc->performBackgroundTask([&](store::Context& c) { n = c.fetch<PasteItem>(PasteItem::fetchRequest()).size(); });
        pc->waitForBackgroundWork();
        return n;
    }

    std::unique_ptr<PersistenceController> pc;
    // Points to the shared pasteboard and is not owned here.
    pasteboard::Pasteboard* general = nullptr;
    std::unique_ptr<PasteboardMonitor> monitor;
    std::unique_ptr<PasteEngine> engine;
    // Plays the part of the float panel: it takes the focus from the target and is hidden by the
    // engine's hook.
    QWidget panel;
    std::vector<CaptureSave::Outcome> outcomes;
    std::vector<bool> finished;
};

TEST_F(PasteOnDesktop, AnItemLandsInAnotherProgramInRichForm) {
    PasteTarget target("QmPasteTarget");
    bringUp(target, "QmPasteTarget");
    engine->pasteOrCopy({CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::originText,
                         {richItem("Rich words")}});
    ASSERT_TRUE(target.waitForLine("text Rich words")) << target.describe();
    EXPECT_EQ(target.lastBold(), "bold 1") << target.describe();
    EXPECT_TRUE(panel.isHidden());
    // Comparing the whole vector checks both that the keystroke was posted and that the end was
    // reported exactly once.
    EXPECT_EQ(finished, std::vector<bool>{true});
}

TEST_F(PasteOnDesktop, AnItemLandsInAnotherProgramAsPlainText) {
    PasteTarget target("QmPasteTarget");
    bringUp(target, "QmPasteTarget");
    engine->pasteOrCopy({CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::plainText,
                         {richItem("Plain words")}});
    ASSERT_TRUE(target.waitForLine("text Plain words")) << target.describe();
    // The item is as rich as in the test before, so the missing bold comes from the plain-text
    // request.
    EXPECT_EQ(target.lastBold(), "bold 0") << target.describe();
}

TEST_F(PasteOnDesktop, OurOwnWriteIsNotCapturedByTheMonitor) {
    PasteTarget target("QmPasteTarget");
    bringUp(target, "QmPasteTarget");
    PasteItem* item = richItem("Only once");
    monitor->start();
    // The plain form differs from what is stored: captured, it would be a new item.
    engine->pasteOrCopy({CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::plainText, {item}});
    ASSERT_TRUE(target.waitForLine("text Only once")) << target.describe();
    // The monitor's count has caught up with our write through the recordChangeCount hook, so its
    // next look finds nothing new.
    EXPECT_EQ(monitor->pasteboardCurrentChangeCount(), general->changeCount());

    // The monitor is running: a copy by another program is captured, ours was not.
    const qint64 before = general->changeCount();
    {
        // The owner lives until the end of the block, because an X11 selection is served by its
        // owner and must be there while the monitor reads it.
        qmtest::XclipOwner owner("UTF8_STRING", "copied elsewhere");
        ASSERT_TRUE(qmtest::waitUntil([&] { return !outcomes.empty(); }, kLong));
        EXPECT_GT(general->changeCount(), before);
    }
    pc->waitForBackgroundWork();
    // Delivers anything still queued, so that a second, unwanted capture would be in outcomes
    // before it is counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].created.size(), 1);
    // The item stored at the start and the one copied elsewhere. A capture of our plain write
    // would have made a third.
    EXPECT_EQ(storedItemCount(), 2);
    EXPECT_EQ(item->copyCount(), 2); // its paste, and no capture of our write
}

TEST_F(PasteOnDesktop, AQuickSelectDigitPastesTheItemAtThatPosition) {
    PasteTarget target("QmPasteTarget");
    const QList<PasteItem*> items = {storeItem("first", {{pasteboard::types::kString, "first"}}),
                                     storeItem("second", {{pasteboard::types::kString, "second"}}),
                                     storeItem("third", {{pasteboard::types::kString, "third"}})};
    WindowViewModel vm;
    // Gives the items the keys 1, 2 and 3 in order, so the index of a key in numberKeys() is also
    // the index of its item.
    for (int i = 0; i < items.size(); ++i) vm.availableKeyCodes << QuickSelectKeys::numberKeys()[i];
    // What the item view does with a quick-insert key: paste the item shown with it.
    platform::CancellableSet subs;
    subs << vm.performQuickInsert.sink([&](QuillmarKeyCode key) {
        const auto index = QuickSelectKeys::numberKeys().indexOf(key);
        engine->pasteOrCopy({CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::userDefaults, {items[index]}});
    });
    QuickSelectKeys::Hooks hooks;
    // The keys act while the panel is active, so bringUp has to give it the focus before the
    // keystroke is sent.
    hooks.isPanelOrMainWindowKey = [this] { return panel.isActiveWindow(); };
    QuickSelectKeys keys(vm, hooks);
    keys.install();

    bringUp(target, "QmPasteTarget");
    // Posts a real keystroke to the desktop instead of calling the handler. Key 2 has index 1,
    // which is "second".
    ASSERT_TRUE(input::postKeystroke(input::vk::Key2, input::flags::Command));
    ASSERT_TRUE(target.waitForLine("text second")) << target.describe();
    // Neither a neighbouring item nor the typed digit itself may have reached the target.
    for (const char* unexpected : {"text first", "text third", "text 2"})
        EXPECT_EQ(target.describe().find(unexpected), std::string::npos) << target.describe();
}

TEST_F(PasteOnDesktop, ATerminalGetsControlShiftV) {
    // Comes before the target starts, so its window class can be resolved to this id. The
    // TerminalEmulator category is what marks it as a terminal.
    installEntry("qm-paste-terminal", "QmPasteTerm", "System;TerminalEmulator;");
    PasteTarget target("QmPasteTerm");
    bringUp(target, "qm-paste-terminal");
    engine->pasteOrCopy({CopyPasteAction::Action::paste, CopyPasteAction::PreferTextType::plainText,
                         {storeItem("ls", {{pasteboard::types::kString, "ls"}})}});
    // V (keycode 55) with Control (4) and Shift (1) held.
    EXPECT_TRUE(target.waitForLine("key 55 5")) << target.describe();
}

} // namespace
