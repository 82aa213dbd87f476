// Hot keys, synthesized keystrokes and the key-event adapter against a real X server.
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/KeyEvent.h"
#include "Platform/Input/Keystrokes.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

#include <vector>

using namespace input;
using qmtest::run;

namespace {

QString activeWindow() { return run("xdotool", {"getactivewindow"}); }

bool waitActive(quint32 wid) {
    return qmtest::waitUntil([&] { return activeWindow().toUInt() == wid; }, std::chrono::seconds(20));
}

void xdotoolKey(const QString& keys) { run("xdotool", {"key", keys}); }

// The lock modifiers show in the pointer's state (NumLock is Mod2 on the test server).
bool numLockOn() {
    xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* r = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    const bool on = r && (r->mask & XCB_MOD_MASK_2);
    std::free(r);
    return on;
}

// Lets queued X events arrive, for checks that something did NOT happen.
void settle() {
    run("xdotool", {"sleep", "0.3"});
    QCoreApplication::processEvents();
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
}

const Shortcut kShiftCommandV{vk::V, flags::Shift | flags::Command, "V", "v"};

struct HotKeyFixture : ::testing::Test {
    void TearDown() override { GlobalShortcutMonitor::shared().removeAllActions(); }
};

} // namespace

TEST(InputSession, AccessibilityIsTrustedWithXTest) {
    EXPECT_TRUE(isAccessibilityTrusted());
    EXPECT_TRUE(isAccessibilityTrusted(true));
    EXPECT_TRUE(GlobalShortcutMonitor::isAvailable());
}

TEST_F(HotKeyFixture, FiresOnceWithAndWithoutNumLockAndCapsLock) {
    int fired = 0;
    auto r = GlobalShortcutMonitor::shared().addAction(kShiftCommandV, [&] { ++fired; return true; });
    ASSERT_TRUE(r.ok());

    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(fired, 1);

    // Neither half of the combination alone.
    xdotoolKey("ctrl+v");
    xdotoolKey("shift+v");
    settle();
    EXPECT_EQ(fired, 1);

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
    xdotoolKey("Caps_Lock");
    xdotoolKey("Num_Lock");
    settle();
    EXPECT_EQ(fired, 3);
}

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
    auto r2 = monitor.addAction(Shortcut{vk::E, flags::Command | flags::Option}, [&] { fired += 100; return true; });
    ASSERT_TRUE(r1.ok() && r2.ok());
    monitor.removeAction(r2.id);
    xdotoolKey("ctrl+alt+e");
    xdotoolKey("ctrl+shift+v");
    ASSERT_TRUE(qmtest::waitUntil([&] { return fired >= 1; }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(fired, 1);

    monitor.removeAllActions();
    EXPECT_EQ(monitor.actionCount(), 0);
    // Another program can take the combination now.
    qmtest::TestWindowProcess other({"--grab", "55", "5"});
    ASSERT_TRUE(other.waitForLine("grabbed")) << other.lines().join('\n').toStdString();
}

TEST_F(HotKeyFixture, AKeyAnotherProgramHoldsIsReported) {
    // ctrl+shift+v (keycode 55, Shift|Control = 5) held by another client.
    qmtest::TestWindowProcess other({"--grab", "55", "5"});
    ASSERT_TRUE(other.waitForLine("grabbed"));
    auto& monitor = GlobalShortcutMonitor::shared();
    auto r = monitor.addAction(kShiftCommandV, [] { return true; });
    EXPECT_EQ(r.status, GlobalShortcutMonitor::Status::AlreadyTaken);
    EXPECT_EQ(r.id, 0);
    EXPECT_EQ(monitor.actionCount(), 0);
    // The other variants (NumLock, CapsLock) were given back: after the other program ends,
    // the grab works.
    other.process().kill();
    other.process().waitForFinished(5000);
    r = monitor.addAction(kShiftCommandV, [] { return true; });
    EXPECT_TRUE(r.ok());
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

TEST_F(PasteTarget, HeldModifiersAreReleasedFirst) {
    ASSERT_NO_FATAL_FAILURE(start("plain"));
    run("xdotool", {"keydown", "shift"});
    run("xdotool", {"keydown", "alt"});
    ASSERT_TRUE(target->waitForLine("key 64 1")); // Alt pressed while Shift held
    ASSERT_TRUE(postKeystroke(vk::V, flags::Command));
    EXPECT_TRUE(target->waitForLine("text plain", std::chrono::seconds(15))) << said();
    EXPECT_TRUE(target->lines().contains("key 55 4")) << said();
    run("xdotool", {"keyup", "alt", "shift"});
}

TEST(Keystrokes, UnknownKeysAreRefused) { EXPECT_FALSE(postKeystroke(999, flags::Command)); }

namespace {
class KeyRecorder : public QWidget {
public:
    std::vector<KeyEvent> events;

protected:
    void keyPressEvent(QKeyEvent* e) override {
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
                for (const auto& e : w.events)
                    if (e.type == KeyEvent::Type::KeyDown) return true;
                return false;
            },
            std::chrono::seconds(10)))
            << r.keys;
        const KeyEvent* e = nullptr;
        for (const auto& ev : w.events)
            if (ev.type == KeyEvent::Type::KeyDown) { e = &ev; break; }
        EXPECT_EQ(e->keyCode, r.code) << r.keys;
        EXPECT_EQ(e->modifierFlags & ~flags::CapsLock, r.flags) << r.keys << " 0x" << std::hex << e->modifierFlags;
        EXPECT_EQ(e->charactersIgnoringModifiers.value_or("<none>"), r.ignoring) << r.keys;
    }
}
