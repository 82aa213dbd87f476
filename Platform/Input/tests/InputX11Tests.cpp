// Hot keys, synthesized keystrokes and the key-event adapter against a real X server.
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/KeyEvent.h"
#include "Platform/Input/Keystrokes.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QProcess>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <thread>
#include <vector>

using namespace input;
using qmtest::run;

namespace {

QString activeWindow() { return run("xdotool", {"getactivewindow"}); }

// xdotool prints the window id in decimal, so toUInt reads it as it is. Output that is no number
// gives 0, which matches no real window, and the polling goes on until the 20 seconds are over.
bool waitActive(quint32 wid) {
    return qmtest::waitUntil([&] { return activeWindow().toUInt() == wid; }, std::chrono::seconds(20));
}

void xdotoolKey(const QString& keys) { run("xdotool", {"key", keys}); }

// The lock modifiers show in the pointer's state (NumLock is Mod2 on the test server).
bool numLockOn() {
    xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    // The pointer query needs a window, and the root of the first screen will do, because the
    // modifier mask in the reply is the same for the whole server.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // xcb hands the reply over as malloc'ed memory, so it is freed here. A failed query gives
    // null, which counts as NumLock off and is fine for free().
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool on = r && (r->mask & XCB_MOD_MASK_2);
    std::free(r);
    return on;
}

// Lets queued X events arrive, for checks that something did NOT happen.
void settle() {
    // The predicate below is never true, so that wait runs its full 300 ms on top of this pause.
    // Checks that a count did not grow mean something only after both.
    run("xdotool", {"sleep", "0.3"});
    QCoreApplication::processEvents();
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
}

// On the wire this is keycode 55 with X state Shift 1 | Control 4 = 5, the "55 5" that the helper
// program takes for --grab and prints in its key lines.
const Shortcut kShiftCommandV{vk::V, flags::Shift | flags::Command, "V", "v"};

// The monitor is shared by the whole process, and the actions capture locals of the test by
// reference. Removing them in TearDown, which also runs after a fatal failure, keeps a later key
// press from calling into a dead stack frame and frees the grabs for the next test.
struct HotKeyFixture : ::testing::Test {
    void TearDown() override { GlobalShortcutMonitor::shared().removeAllActions(); }
};

} // namespace

TEST(InputSession, AccessibilityIsTrustedWithXTest) {
    EXPECT_TRUE(isAccessibilityTrusted());
    EXPECT_TRUE(isAccessibilityTrusted(true));
    EXPECT_TRUE(GlobalShortcutMonitor::isAvailable());
}

// An X key grab matches the modifier state exactly, lock bits included. The same keys arrive as
// state 5, as 21 with NumLock (16) and as 23 with CapsLock (2) on top, so a grab on 5 alone would
// miss the second and third round.
TEST_F(HotKeyFixture, FiresOnceWithAndWithoutNumLockAndCapsLock) {
    int fired = 0;
    auto r = GlobalShortcutMonitor::shared().addAction(kShiftCommandV, [&] { ++fired; return true; });
    ASSERT_TRUE(r.ok());

    xdotoolKey("ctrl+shift+v");
    // The wait ends at the first firing. A double firing shows only in the exact count after
    // settle(), which is why each round has both steps.
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(fired, 1);

    // Neither half of the combination alone.
    xdotoolKey("ctrl+v");
    xdotoolKey("shift+v");
    settle();
    EXPECT_EQ(fired, 1);

    // Num_Lock is a toggle, so the round below tests what it says only if the lock starts off.
    ASSERT_FALSE(numLockOn());
    xdotoolKey("Num_Lock");
    ASSERT_TRUE(qmtest::waitUntil(numLockOn, std::chrono::seconds(5)));
    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 2; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(fired, 2);

    xdotoolKey("Caps_Lock");
    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 3; }, std::chrono::seconds(10)));
    // Pressing the lock keys again switches them off. The server keeps its lock state between
    // tests, so later ones would otherwise see other modifier states.
    xdotoolKey("Caps_Lock");
    xdotoolKey("Num_Lock");
    settle();
    EXPECT_EQ(fired, 3);
}

// While a key is held, the server keeps sending presses. Holding for 1.5 s leaves about 840 ms of
// repeats after the delay, and they must count as one firing. The second press at the end shows
// that the release arms the shortcut again.
TEST_F(HotKeyFixture, AHeldKeyFiresOnce) {
    int fired = 0;
    ASSERT_TRUE(GlobalShortcutMonitor::shared().addAction(kShiftCommandV, [&] { ++fired; return true; }).ok());
    run("xdotool", {"keydown", "ctrl+shift+v"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 1; }, std::chrono::seconds(10)));
    // Longer than the server's repeat delay (660 ms) and several repeats.
    run("xdotool", {"sleep", "1.5"});
    run("xdotool", {"keyup", "v", "shift", "ctrl"});
    settle();
    EXPECT_EQ(fired, 1);
    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 2; }, std::chrono::seconds(10)));
}

TEST_F(HotKeyFixture, RemovedActionsNoLongerFireAndFreeTheKey) {
    int fired = 0;
    auto& monitor = GlobalShortcutMonitor::shared();
    auto r1 = monitor.addAction(kShiftCommandV, [&] { ++fired; return true; });
    // Adding 100 instead of 1 tells the two actions apart in one counter: if the removed one still
    // fired, the total would be 101.
    auto r2 = monitor.addAction(Shortcut{vk::E, flags::Command | flags::Option}, [&] { fired += 100; return true; });
    ASSERT_TRUE(r1.ok() && r2.ok());
    monitor.removeAction(r2.id);
    // The removed combination is typed first, so a wrong firing would already be on its way when
    // the second one is seen.
    xdotoolKey("ctrl+alt+e");
    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(fired, 1);

    monitor.removeAllActions();
    EXPECT_EQ(monitor.actionCount(), 0);
    // Another program can take the combination now.
    qmtest::TestWindowProcess other({"--grab", "55", "5"});
    // The server refuses a grab that another client holds, and the helper then prints "taken".
    // "grabbed" therefore proves that the monitor gave the key back to the server and did not just
    // forget its actions.
    ASSERT_TRUE(other.waitForLine("grabbed")) << other.lines().join('\n').toStdString();
}

TEST_F(HotKeyFixture, AKeyAnotherProgramHoldsIsReported) {
    // ctrl+shift+v (keycode 55, Shift|Control = 5) held by another client.
    qmtest::TestWindowProcess other({"--grab", "55", "5"});
    // The first client to grab wins, so addAction must not run before the helper has reported its
    // grab.
    ASSERT_TRUE(other.waitForLine("grabbed"));
    auto& monitor = GlobalShortcutMonitor::shared();
    auto r = monitor.addAction(kShiftCommandV, [] { return true; });
    EXPECT_EQ(r.status, GlobalShortcutMonitor::Status::AlreadyTaken);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(monitor.actionCount(), 0);
    // The other variants (NumLock, CapsLock) were given back: after the other program ends,
    // the grab works.
    other.process().kill();
    // The server drops a client's grabs when its connection closes. Waiting for the process to end
    // makes sure of that before the second attempt.
    other.process().waitForFinished(5000);
    r = monitor.addAction(kShiftCommandV, [] { return true; });
    EXPECT_TRUE(r.ok());
}

namespace {
// Another program's window with the focus, and the combination grabbed with a hand-on check.
struct HandOnFixture : HotKeyFixture {
    std::unique_ptr<qmtest::TestWindowProcess> window;
    // ASSERT macros only return from the function they stand in. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, or the test would go on without a focused window.
    void startWindow() {
        window = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--title", "focused", "--stamp"});
        const quint32 wid = window->waitForWindow();
        ASSERT_NE(wid, 0u) << window->describe();
        ASSERT_TRUE(waitActive(wid));
    }
    // The key lines the window reported for this key code and state ("key 55 5 at ...").
    QStringList keys(int code, int state) const {
        QStringList out;
        // The space at the end keeps state 5 from matching 50 or 53. It also ties this to --stamp:
        // without the stamp a line ends right after the state and would not match.
        const QString prefix = QString("key %1 %2 ").arg(code).arg(state);
        for (const QString& l : window->lines())
            if (l.startsWith(prefix)) out << l;
        return out;
    }
    std::string said() const { return window->lines().join('\n').toStdString(); }
};
} // namespace

// The third argument of addAction is asked at each press: true passes the key on to the focused
// window, false lets the action fire. Over the five rows the firing count goes 0, 1, 1, 2, 2, and
// the check must be asked exactly once per press.
TEST_F(HandOnFixture, APressIsHandedOnOrFiresAsTheCheckSays) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    int fired = 0, asked = 0;
    bool handOn = true;
    auto r = GlobalShortcutMonitor::shared().addAction(
        kShiftCommandV, [&] { ++fired; return true; }, [&] { ++asked; return handOn; });
    ASSERT_TRUE(r.ok());

    // Shift|Control = 5; with NumLock (Mod2) 21.
    struct Row {
        bool handOn;
        bool numLock;
    } rows[] = {{true, false}, {false, false}, {true, true}, {false, true}, {true, false}};
    int expectedFired = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "hand on " << row.handOn << ", NumLock " << row.numLock);
        // The key toggles, so it is pressed only when the lock differs from the row: before the
        // third row, to switch it on, and before the fifth, to switch it off.
        if (row.numLock != numLockOn()) {
            xdotoolKey("Num_Lock");
            ASSERT_TRUE(qmtest::waitUntil([&] { return numLockOn() == row.numLock; }, std::chrono::seconds(5)));
        }
        handOn = row.handOn;
        const int state = row.numLock ? 21 : 5;
        // The window's lines pile up over the whole test, so each row compares with a count taken
        // just before its press.
        const qsizetype before = keys(55, state).size();
        const int askedBefore = asked;
        xdotoolKey("ctrl+shift+v");
        if (row.handOn) {
            EXPECT_TRUE(qmtest::waitUntil([&] { return keys(55, state).size() == before + 1; }, std::chrono::seconds(10)))
                << said();
        } else {
            ++expectedFired;
            EXPECT_TRUE(qmtest::waitUntil([&] { return fired == expectedFired; }, std::chrono::seconds(10)));
        }
        settle();
        EXPECT_EQ(fired, expectedFired);
        EXPECT_EQ(asked, askedBefore + 1);
        EXPECT_EQ(keys(55, state).size(), before + (row.handOn ? 1 : 0)) << said();
    }
    if (numLockOn()) xdotoolKey("Num_Lock");

    // Without the check the combination is grabbed as before: ours, nothing asked.
    GlobalShortcutMonitor::shared().removeAction(r.id);
    ASSERT_TRUE(GlobalShortcutMonitor::shared().addAction(kShiftCommandV, [&] { ++fired; return true; }).ok());
    const int askedBefore = asked;
    const qsizetype before = keys(55, 5).size();
    xdotoolKey("ctrl+shift+v");
    EXPECT_TRUE(qmtest::waitUntil([&] { return fired == expectedFired + 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(asked, askedBefore);
    EXPECT_EQ(keys(55, 5).size(), before) << said();
}

// The check belongs to the combination, not to one action: if it hands the press on, neither
// action runs, not even the one registered without a check.
TEST_F(HandOnFixture, AnotherActionOnTheCombinationWithoutTheCheckIsHandedOnWithIt) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    int plain = 0, checked = 0;
    auto& monitor = GlobalShortcutMonitor::shared();
    const auto a = monitor.addAction(kShiftCommandV, [&] { ++plain; return false; });
    const auto b = monitor.addAction(kShiftCommandV, [&] { ++checked; return true; }, [] { return true; });
    ASSERT_TRUE(a.ok() && b.ok());
    xdotoolKey("ctrl+shift+v");
    EXPECT_TRUE(qmtest::waitUntil([&] { return keys(55, 5).size() == 1; }, std::chrono::seconds(10))) << said();
    settle();
    EXPECT_EQ(plain + checked, 0);
    // With the checked action gone, the combination is ours again.
    monitor.removeAction(b.id);
    xdotoolKey("ctrl+shift+v");
    EXPECT_TRUE(qmtest::waitUntil([&] { return plain == 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(keys(55, 5).size(), 1) << said();
}

TEST_F(HandOnFixture, OurOwnPasteKeystrokeOnTheCombinationReachesTheWindow) {
    // Pasting into a terminal types Ctrl+Shift+V from this very program, while it holds the grab.
    ASSERT_NO_FATAL_FAILURE(startWindow());
    int fired = 0;
    ASSERT_TRUE(GlobalShortcutMonitor::shared()
                    .addAction(kShiftCommandV, [&] { ++fired; return true; }, [] { return true; })
                    .ok());
    // The server treats a synthesized press like one from the keyboard, so it meets this program's
    // own grab too. It reaches the window only because the check says to hand it on.
    ASSERT_TRUE(postKeystroke(vk::V, flags::Shift | flags::Command));
    EXPECT_TRUE(qmtest::waitUntil([&] { return keys(55, 5).size() == 1; }, std::chrono::seconds(10))) << said();
    settle();
    EXPECT_EQ(fired, 0);
}

// During a grab with a check, the keys wait for an answer. If the main thread cannot give one in
// time, the keyboard must be released without it, or typing would stop in every program. The plain
// "a" (keycode 38, state 0) typed after the hot key measures this.
TEST_F(HandOnFixture, TheKeyboardIsLetGoWhileTheMainThreadIsStuck) {
    ASSERT_NO_FATAL_FAILURE(startWindow());
    int fired = 0;
    qint64 stuckUntil = 0;
    // The check itself keeps the main thread busy far past the bound, then asks to hand on.
    auto r = GlobalShortcutMonitor::shared().addAction(
        kShiftCommandV, [&] { ++fired; return true; },
        [&] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            stuckUntil = QDateTime::currentMSecsSinceEpoch();
            return true;
        });
    ASSERT_TRUE(r.ok());
    // Started detached, so nothing here waits for xdotool to end and this thread can get stuck in
    // the check while the keys are being typed.
    ASSERT_TRUE(QProcess::startDetached("xdotool", {"key", "ctrl+shift+v", "a"}));
    ASSERT_TRUE(qmtest::waitUntil([&] { return keys(38, 0).size() == 1; }, std::chrono::seconds(20))) << said();
    // Zero would mean that the check never ran to its end, and the comparison below would have
    // nothing to compare with.
    ASSERT_NE(stuckUntil, 0);
    const QString a = keys(38, 0).first();
    // A line reads "key 38 0 at <ms>", so section 4, counted from 0, is the time. The helper
    // stamps it in its own process when the key arrives, so the stuck thread here cannot delay it.
    EXPECT_LT(a.section(' ', 4).toLongLong(), stuckUntil) << "the key after the hot key waited for the main thread";
    // Too late an answer: the press stayed ours and fires.
    EXPECT_TRUE(qmtest::waitUntil([&] { return fired == 1; }, std::chrono::seconds(10)));
    EXPECT_TRUE(keys(55, 5).isEmpty()) << said();
}

namespace {
// A line edit in another program, active, with `text` on the clipboard.
struct PasteTarget : ::testing::Test {
    std::unique_ptr<qmtest::TestWindowProcess> target;
    void start(const QString& text) {
        QApplication::clipboard()->setText(text);
        target = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--title", "paste target"});
        const quint32 wid = target->waitForWindow();
        ASSERT_NE(wid, 0u) << target->describe();
        ASSERT_TRUE(waitActive(wid));
    }
    std::string said() const { return target->lines().join('\n').toStdString(); }
};
} // namespace

TEST_F(PasteTarget, CommandVPastesIntoAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(start("pasted-by-test"));

    ASSERT_TRUE(postKeystroke(vk::V, flags::Command));
    EXPECT_TRUE(target->waitForLine("text pasted-by-test", std::chrono::seconds(15))) << said();
    // V arrived with Control alone (X state 4).
    EXPECT_TRUE(target->lines().contains("key 55 4")) << said();
}

// If Shift and Alt stayed down, V would arrive with state 1 | 4 | 8 = 13 instead of 4 and the line
// edit would not take it as paste.
TEST_F(PasteTarget, HeldModifiersAreReleasedFirst) {
    ASSERT_NO_FATAL_FAILURE(start("plain"));
    run("xdotool", {"keydown", "shift"});
    run("xdotool", {"keydown", "alt"});
    // X reports the state before the press, so Alt (keycode 64) shows only Shift, 1. The line
    // proves that both modifiers are down before the keystroke is posted.
    ASSERT_TRUE(target->waitForLine("key 64 1")); // Alt pressed while Shift held
    ASSERT_TRUE(postKeystroke(vk::V, flags::Command));
    EXPECT_TRUE(target->waitForLine("text plain", std::chrono::seconds(15))) << said();
    EXPECT_TRUE(target->lines().contains("key 55 4")) << said();
    // Ends the keydown of the test itself, so that no modifier stays held for the tests after it.
    run("xdotool", {"keyup", "alt", "shift"});
}

TEST(Keystrokes, UnknownKeysAreRefused) { EXPECT_FALSE(postKeystroke(999, flags::Command)); }

namespace {
class KeyRecorder : public QWidget {
public:
    std::vector<KeyEvent> events;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Modifier presses are recorded as well, as FlagsChanged events. What the adapter cannot
        // convert is skipped.
        if (auto k = KeyEvent::fromQKeyEvent(*e)) events.push_back(*k);
    }
};
} // namespace

TEST(KeyEventAdapterX11, RealKeyEventsGiveTheTableValues) {
    KeyRecorder w;
    w.setFocusPolicy(Qt::StrongFocus);
    w.resize(200, 100);
    w.show();
    w.activateWindow();
    // xdotool types into whichever window has the focus, so the typing must not start before this
    // one is active.
    ASSERT_TRUE(waitActive(quint32(w.winId())));
    w.setFocus();

    auto u = [](char16_t c) { return QString(QChar(c)); };
    struct Row {
        const char* keys;
        std::uint16_t code;
        ModifierFlags flags;
        QString ignoring;
    } rows[] = {
        {"v", vk::V, 0, "v"},
        {"ctrl+v", vk::V, flags::Command, "v"},
        {"shift+j", vk::J, flags::Shift, "J"},
        {"alt+Return", vk::Return, flags::Option, "\r"},
        {"KP_Enter", vk::KeypadEnter, flags::NumericPad, u(0x03)},
        {"BackSpace", vk::Delete, 0, u(0x7F)},
        {"space", vk::Space, 0, " "},
        {"Up", vk::UpArrow, flags::NumericPad | flags::Function, u(0xF700)},
        {"ctrl+Down", vk::DownArrow, flags::Command | flags::NumericPad | flags::Function, u(0xF701)},
        {"Page_Down", vk::PageDown, flags::Function, u(0xF72D)},
        {"Home", vk::Home, flags::Function, u(0xF729)},
        {"F1", vk::F1, flags::Function, u(0xF704)},
        {"Escape", vk::Escape, 0, u(0x1B)},
        {"slash", vk::Slash, 0, "/"},
        {"super+n", vk::N, flags::Control, "n"},
    };
    for (const auto& r : rows) {
        w.events.clear();
        xdotoolKey(r.keys);
        ASSERT_TRUE(qmtest::waitUntil(
            [&] {
                // For "ctrl+v" the press of Ctrl comes first as a FlagsChanged event, so the loop
                // looks for the first real key instead of taking the first event.
                for (const auto& e : w.events)
                    if (e.type == KeyEvent::Type::KeyDown) return true;
                return false;
            },
            std::chrono::seconds(10)))
            << r.keys;
        // Points into w.events, so it is good only until the vector changes. The next row clears
        // it.
        const KeyEvent* e = nullptr;
        for (const auto& ev : w.events)
            if (ev.type == KeyEvent::Type::KeyDown) { e = &ev; break; }
        EXPECT_EQ(e->keyCode, r.code) << r.keys;
        // CapsLock is masked out, so a lock left on does not fail the comparison of the flags.
        EXPECT_EQ(e->modifierFlags & ~flags::CapsLock, r.flags) << r.keys << " 0x" << std::hex << e->modifierFlags;
        EXPECT_EQ(e->charactersIgnoringModifiers.value_or("<none>"), r.ignoring) << r.keys;
    }
}
