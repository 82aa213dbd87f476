// The paste engine against a memory clipboard and a recording keyboard.
#include "HUDKit/HUD.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/PasteEngine.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QElapsedTimer>
#include <QLabel>

using T = CopyPasteAction::PreferTextType;
using A = CopyPasteAction::Action;
namespace flags = input::flags;

namespace {

// A keystroke together with the clipboard's change count at that moment, which lets a test prove
// that the write came before the key.
struct Key {
    std::uint16_t code;
    input::ModifierFlags modifiers;
    qint64 changeCountWhenSent;
    bool operator==(const Key&) const = default;
};

// A clipboard whose writes can be made to fail, as when another owner takes it back at once.
class FlakyPasteboard : public pasteboard::MemoryPasteboard {
public:
    bool fail = false;
    bool writeItems(const std::vector<pasteboard::PasteboardItem>& items) override {
        // Returns before the base class is reached, so the old contents and the change count stay
        // as they were.
        if (fail) return false;
        return MemoryPasteboard::writeItems(items);
    }
};

// Runs a real PasteEngine on a test store, with the hooks and platform calls replaced by lambdas
// that count, record or answer from the fields below. A test sets those fields, sends a request
// and then reads what was recorded.
class PasteEngineTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        registerAppDefaults();
        // The defaults are shared between tests, so the keys are cleared here and again in
        // TearDown; otherwise a setting made by one test would reach the next.
        for (auto key : kTouched) sharedDefaults().remove(key);
        stats = PasteStats::getOrCreatePasteStats(view());
        save(view());
        makeEngine();
    }
    void TearDown() override {
        // The engine holds a bare pointer to the persistence object, so it has to go before the
        // base class tears the store down.
        engine.reset();
        for (auto key : kTouched) sharedDefaults().remove(key);
        StoreTest::TearDown();
    }

    // The lambdas capture `this` and read the fields when called, so a test may change target,
    // trusted or pinned after the engine has been built.
    void makeEngine() {
        PasteEngine::Hooks hooks;
        hooks.hasMainWindow = [this] { return mainWindowOpen; };
        hooks.isPinned = [this] { return pinned; };
        hooks.hideFloatPanel = [this] { ++panelHidden; };
        hooks.isHistoryListActive = [] { return true; };
        hooks.pasteItemsDidUpdate = [this] { ++itemsDidUpdate; };
        hooks.recordChangeCount = [this](qint64 c) { recordedCounts.push_back(c); };
        hooks.showAccessibilityAlert = [this] { ++alerts; };
        // Keeps the title for comparison and also builds a real widget, whose label a test can
        // find by its object name.
        hooks.makeToastContent = [this](const QString& title) {
            toasts << title;
            auto* view = new QWidget;
            (new QLabel(title, view))->setObjectName(QStringLiteral("titleLabel"));
            return view;
        };

        PasteEngine::Platform p;
        p.pasteboard = [this]() -> pasteboard::Pasteboard& { return pb; };
        p.isAccessibilityTrusted = [this](bool) { return trusted; };
        p.frontmostApplication = [this] { return target; };
        // Answers at once, within the call, with whatever windowComesBack holds.
        p.activate = [this](const desktop::RunningApplication&, std::uint32_t, std::function<void(bool)> done) {
            ++activations;
            done(windowComesBack);
        };
        // The key is recorded even when keyboardWorks is false, so `keys` lists attempts, not
        // successes.
        p.postKeystroke = [this](std::uint16_t code, input::ModifierFlags m) {
            keys.push_back({code, m, pb.changeCount()});
            // The clipboard is captured for paste keys only. Return is left out, so
            // writesAtKeystroke has one entry per paste and its indexes do not match those of
            // `keys`.
            if (code != input::vk::Return) writesAtKeystroke.push_back(pb.items());
            return keyboardWorks;
        };
        p.isTerminalEmulator = [](const desktop::RunningApplication& a) { return a.bundleIdentifier == "org.gnome.Terminal"; };
        p.persistence = pc.get();
        engine = std::make_unique<PasteEngine>(std::move(hooks), std::move(p));
        connect(engine.get(), &PasteEngine::pasteFinished, [this](bool posted) { finished.push_back(posted); });
    }

    // Stamped one day back, so that a later restamp to the current time is clearly newer. Saved at
    // once, so a test starts without pending changes from its items.
    PasteItem* item(const QString& text) {
        auto* i = view().insert<PasteItem>();
        i->setText(text);
        i->setBaseUniformType(pasteboard::types::kString);
        i->setTimestamp(QDateTime::currentDateTimeUtc().addDays(-1));
        auto* stored = view().insert<PasteItemData>();
        stored->savePasteboardData({{pasteboard::types::kString, text.toUtf8()}});
        i->setItemData(stored);
        save(view());
        return i;
    }
    QList<PasteItem*> threeItems() { return {item("a"), item("b"), item("c")}; }
    static desktop::RunningApplication app(const QString& id) {
        desktop::RunningApplication a;
        a.bundleIdentifier = id;
        a.window = 42;
        return a;
    }
    // The engine is both sender and context, so the connection ends with it.
    static void connect(PasteEngine* e, void (PasteEngine::*signal)(bool), std::function<void(bool)> f) {
        QObject::connect(e, signal, e, std::move(f));
    }
    // Counts results since `finished` was last cleared. A test that sends several requests must
    // clear it in between, or the wait is met by an old result.
    bool waitFinished(size_t n = 1) {
        return qmtest::waitUntil([&] { return finished.size() >= n; }, std::chrono::seconds(10));
    }

    // A test that sets any other key must add it here to have it cleared.
    static constexpr SettingsKey kTouched[] = {SettingsKey::pasteToActiveApp, SettingsKey::useDvorakKeyboardLayout,
                                               SettingsKey::moveItemsToTopAfterPasting, SettingsKey::pasteTextOption};

    FlakyPasteboard pb;
    std::unique_ptr<PasteEngine> engine;
    PasteStats* stats = nullptr;
    // An empty optional stands for no known application to paste into.
    std::optional<desktop::RunningApplication> target = app("org.gnome.TextEditor");
    bool trusted = true, keyboardWorks = true, mainWindowOpen = false, pinned = false, windowComesBack = true;
    QStringList toasts;
    int panelHidden = 0, alerts = 0, activations = 0, itemsDidUpdate = 0;
    std::vector<Key> keys;
    std::vector<std::vector<pasteboard::PasteboardItem>> writesAtKeystroke;
    std::vector<qint64> recordedCounts;
    std::vector<bool> finished;
};

// The counters work on two levels: the statistics rise by one per request, while copyCount rises
// for each item, here from 1 to 2.
TEST_F(PasteEngineTest, ThreeItemsIntoATextEditorAreOneWriteAndOnePaste) {
    auto items = threeItems();
    engine->pasteOrCopy({A::paste, T::originText, items});
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, std::vector<bool>{true});
    ASSERT_EQ(keys.size(), 1u);
    // The count at the keystroke equals the final one, so the write came first and nothing touched
    // the clipboard afterwards.
    EXPECT_EQ(keys[0], (Key{input::vk::V, flags::Command, pb.changeCount()}));
    ASSERT_EQ(writesAtKeystroke[0].size(), 3u);
    EXPECT_EQ(writesAtKeystroke[0][2].string(pasteboard::types::kString), "c");
    // The engine reports the count of its own write through the hook and keeps the same number
    // itself.
    EXPECT_EQ(recordedCounts.back(), pb.changeCount());
    EXPECT_EQ(engine->pasteboardCurrentChangeCount(), pb.changeCount());
    EXPECT_EQ(panelHidden, 1);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(stats->totalPasteCount(), 1);
    EXPECT_EQ(stats->totalCopyCount(), 0);
    for (auto* i : items) EXPECT_EQ(i->copyCount(), 2) << i->text().toStdString(); // new items start at 1
}

// For this target the engine writes and pastes each item separately with a Return after it, yet
// the whole request still counts as one paste.
TEST_F(PasteEngineTest, MultiItemPasteIntoAWordProcessorGoesOneItemAtATime) {
    target = app("com.apple.iWork.Pages");
    auto items = threeItems();
    QElapsedTimer clock;
    clock.start();
    engine->pasteOrCopy({A::paste, T::originText, items});
    ASSERT_TRUE(waitFinished());
    // The clock starts before the request, so this lower bound fails if the engine sends its keys
    // in one burst without pauses.
    EXPECT_GE(clock.elapsed(), 400);
    const std::vector<std::uint16_t> codes = [&] {
        std::vector<std::uint16_t> c;
        for (const auto& k : keys) c.push_back(k.code);
        return c;
    }();
    // 9 is V and 36 is Return: three items give three pairs, with a Return after the last item as
    // well.
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{9, 36, 9, 36, 9, 36}));
    ASSERT_EQ(writesAtKeystroke.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writesAtKeystroke[i].size(), 1u);
        // 'a' + i walks through the texts of threeItems: index 1 expects "b". Each write held just
        // that item.
        EXPECT_EQ(writesAtKeystroke[i][0].string(pasteboard::types::kString), QString(QChar('a' + i)));
    }
    // Return must go out bare, without the modifier of the paste shortcut before it.
    EXPECT_EQ(keys[1].modifiers, 0u);
    EXPECT_EQ(stats->totalPasteCount(), 1);
    for (auto* i : items) EXPECT_EQ(i->copyCount(), 2);
}

// The request asks for a paste, but an open main window turns it into a copy, and it is counted as
// one. The checks follow without a wait because the copy is done when pasteOrCopy returns.
TEST_F(PasteEngineTest, WithAStandaloneWindowAPasteOnlyCopiesAndShowsTheToast) {
    mainWindowOpen = true;
    engine->pasteOrCopy({A::paste, T::originText, threeItems()});
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(pb.itemCount(), 3);
    EXPECT_EQ(recordedCounts.back(), pb.changeCount());
    EXPECT_EQ(stats->totalCopyCount(), 1);
    EXPECT_EQ(stats->totalPasteCount(), 0);
    // Looks at the window the HUD really shows, not at the recorded titles, so this also covers
    // the way from the hook's widget to the screen.
    ASSERT_NE(HUD::window(), nullptr);
    auto* label = HUD::window()->findChild<QLabel*>(QStringLiteral("titleLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "3 Items Copied");
    EXPECT_EQ(panelHidden, 1);
}

// With the setting off a paste becomes a copy, as with an open main window. The pinned panel stays
// visible, whereas the unpinned one is hidden in the test above.
TEST_F(PasteEngineTest, PastingSwitchedOffCopies) {
    sharedDefaults().set(SettingsKey::pasteToActiveApp, false);
    pinned = true;
    engine->pasteOrCopy({A::paste, T::originText, {item("x")}});
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(stats->totalCopyCount(), 1);
    EXPECT_EQ(stats->totalPasteCount(), 0);
    EXPECT_EQ(panelHidden, 0); // pinned
}

// Two independent choices: the Dvorak setting changes the key code from 9 to 47, and a terminal
// adds Shift to the modifiers. The four cases cover each combination.
TEST_F(PasteEngineTest, KeyOfThePasteShortcut) {
    struct Case {
        bool dvorak;
        const char* app;
        std::uint16_t key;
        input::ModifierFlags modifiers;
    } cases[] = {
        {false, "org.gnome.TextEditor", 9, flags::Command},
        {true, "org.gnome.TextEditor", 47, flags::Command},
        {false, "org.gnome.Terminal", 9, flags::Command | flags::Shift},
        {true, "org.gnome.Terminal", 47, flags::Command | flags::Shift},
    };
    for (const auto& c : cases) {
        sharedDefaults().set(SettingsKey::useDvorakKeyboardLayout, c.dvorak);
        target = app(c.app);
        // Both lists are emptied for each case; a leftover result would end the wait at once, and
        // a leftover key would break the count of one.
        keys.clear();
        finished.clear();
        engine->pasteOrCopy({A::paste, T::plainText, {item("k")}});
        ASSERT_TRUE(waitFinished());
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].code, c.key) << c.app << " dvorak " << c.dvorak;
        EXPECT_EQ(keys[0].modifiers, c.modifiers) << c.app << " dvorak " << c.dvorak;
    }
}

// The permission is checked before the clipboard is touched, so a refused paste leaves the user's
// contents alone. Only the alert is raised, and the item keeps its initial copyCount of 1.
TEST_F(PasteEngineTest, WithoutKeystrokesNothingIsWrittenOrCounted) {
    trusted = false;
    const qint64 before = pb.changeCount();
    auto* x = item("x");
    engine->pasteOrCopy({A::paste, T::originText, {x}});
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(pb.changeCount(), before);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(stats->totalPasteCount(), 0);
    EXPECT_EQ(stats->totalCopyCount(), 0);
    EXPECT_EQ(x->copyCount(), 1);
}

// The write and the activation succeed here and only posting the key fails. Counting therefore has
// to wait for the result of the keystroke.
TEST_F(PasteEngineTest, AFailedKeystrokeIsNotCountedAsAPaste) {
    keyboardWorks = false;
    auto* x = item("x");
    engine->pasteOrCopy({A::paste, T::originText, {x}});
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_EQ(stats->totalPasteCount(), 0);
    EXPECT_EQ(x->copyCount(), 1);
}

TEST_F(PasteEngineTest, ARequestWithoutItemsDoesNothing) {
    pasteboard::PasteboardItem kept;
    kept.setString("kept", pasteboard::types::kString);
    // Puts something on the clipboard first, so that an empty write or a clear would be noticed.
    pb.writeItem(kept);
    const qint64 before = pb.changeCount();
    engine->pasteOrCopy({A::paste, T::originText, {}});
    engine->pasteOrCopy({A::copy, T::originText, {}});
    EXPECT_EQ(pb.changeCount(), before);
    EXPECT_EQ(pb.string(pasteboard::types::kString), "kept");
    EXPECT_TRUE(keys.empty());
    // The panel stays open too: an empty request ends before any visible effect.
    EXPECT_EQ(panelHidden, 0);
    EXPECT_EQ(stats->totalCopyCount(), 0);
}

// The first copy runs with the setting cleared and must leave the timestamp and the announcement
// count alone; the second runs with it on and must change both.
TEST_F(PasteEngineTest, MovingItemsToTheTopRestampsThemAndAnnouncesIt) {
    auto* x = item("x");
    const QDateTime old = x->timestamp();
    engine->pasteOrCopy({A::copy, T::originText, {x}});
    EXPECT_EQ(x->timestamp(), old);
    EXPECT_EQ(itemsDidUpdate, 0);

    sharedDefaults().set(SettingsKey::moveItemsToTopAfterPasting, true);
    engine->pasteOrCopy({A::copy, T::originText, {x}});
    EXPECT_GT(x->timestamp(), old);
    EXPECT_EQ(itemsDidUpdate, 1);
    // The engine has to save the new timestamp itself; an unsaved change would still be pending
    // here.
    EXPECT_FALSE(view().hasChanges());
}

// Sending on the view model reaches the engine within the call, so the result can be checked right
// after it.
TEST_F(PasteEngineTest, RequestsOnTheViewModelAreCarriedOut) {
    WindowViewModel vm;
    engine->subscribe(vm);
    vm.pasteOrCopyPasteItems.send(CopyPasteAction{A::copy, T::originText, {item("sent")}});
    EXPECT_EQ(pb.string(pasteboard::types::kString), "sent");
    EXPECT_EQ(stats->totalCopyCount(), 1);
}

} // namespace

// Two ways to lose the target: none is known at all, or activation reports that the window did not
// come back. In both the write still happens, and the request ends as a copy with its own toast.
TEST_F(PasteEngineTest, NoKeystrokeWithoutTheVerifiedTargetWindow) {
    struct Case {
        const char* name;
        bool known, comesBack;
        QString toast;
    } cases[] = {
        {"no window known", false, true, PasteEngine::noWindowTitle(2)},
        {"the window does not come back", true, false, PasteEngine::windowLostTitle(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.clear();
        finished.clear();
        toasts.clear();
        target = c.known ? std::optional(app("org.gnome.TextEditor")) : std::nullopt;
        windowComesBack = c.comesBack;
        // The statistics carry over from one case to the next, so the copy is checked against the
        // count before the request: 0 to 1, then 1 to 2.
        const qint64 copies = stats->totalCopyCount();
        engine->pasteOrCopy({A::paste, T::originText, {item("one"), item("two")}});
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(finished, std::vector<bool>{false});
        EXPECT_TRUE(keys.empty()) << "a keystroke went to whatever had the focus";
        // The items are on the clipboard all the same, to paste by hand, and counted as a copy.
        ASSERT_EQ(pb.items().size(), 2u);
        EXPECT_EQ(pb.items()[1].string(pasteboard::types::kString), "two");
        EXPECT_EQ(engine->pasteboardCurrentChangeCount(), pb.changeCount());
        EXPECT_EQ(stats->totalCopyCount(), copies + 1);
        EXPECT_EQ(stats->totalPasteCount(), 0);
        // Comparing the whole list also proves that no second toast, such as the ordinary copied
        // title, was shown.
        EXPECT_EQ(toasts, QStringList{c.toast});
    }
    // The user must be able to tell a paste that found no window from a plain copy.
    EXPECT_NE(PasteEngine::noWindowTitle(2), PasteEngine::copiedTitle(2));
}

// Needs no fixture, since the titles are static functions of the item count. For the lost window
// only the beginning is fixed, so the rest of that wording may change without breaking the test.
TEST(PasteEngineTitles, OneItemIsCountedInTheSingular) {
    EXPECT_EQ(PasteEngine::copiedTitle(1), "1 Item Copied");
    EXPECT_EQ(PasteEngine::copiedTitle(2), "2 Items Copied");
    EXPECT_EQ(PasteEngine::noWindowTitle(1), "1 Item Copied: no window to paste into");
    EXPECT_EQ(PasteEngine::noWindowTitle(4), "4 Items Copied: no window to paste into");
    EXPECT_TRUE(PasteEngine::windowLostTitle(1).startsWith("1 Item Copied:"));
    EXPECT_TRUE(PasteEngine::windowLostTitle(3).startsWith("3 Items Copied:"));
}

TEST_F(PasteEngineTest, AFailedClipboardWriteSendsNoKeystrokeAndSaysSo) {
    pasteboard::PasteboardItem before;
    before.setString("what was there before", pasteboard::types::kString);
    // Gives the clipboard foreign contents, which is what a keystroke after the failed write would
    // insert.
    pb.simulateExternalCopy({before});
    pb.fail = true;
    engine->pasteOrCopy({A::paste, T::originText, {item("new")}});
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(finished, std::vector<bool>{false});
    EXPECT_TRUE(keys.empty()) << "Ctrl+V would paste the old clipboard";
    EXPECT_EQ(stats->totalPasteCount(), 0);
    EXPECT_EQ(toasts, QStringList{PasteEngine::writeFailedTitle()});

    // A copy that cannot be written does not claim it was copied.
    toasts.clear();
    // The copy path reports the same failure title as the paste path, and does so before
    // pasteOrCopy returns.
    engine->pasteOrCopy({A::copy, T::originText, {item("again")}});
    EXPECT_EQ(toasts, QStringList{PasteEngine::writeFailedTitle()});

    // The same engine goes on after the failures: once writes work again, the next copy shows the
    // ordinary title.
    pb.fail = false;
    toasts.clear();
    engine->pasteOrCopy({A::copy, T::originText, {item("works")}});
    EXPECT_EQ(toasts, QStringList{PasteEngine::copiedTitle(1)});
}
