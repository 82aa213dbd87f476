// The Shortcuts tab on a real desktop: a key that another client has grabbed is refused, and a
// key typed into a recorder is recorded by its position.
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/KeyCodes.h"
#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Settings/ShortcutsViewController.h"
#include "SettingsFixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;
namespace f = input::flags;
namespace vk = input::vk;

input::Shortcut shortcut(std::uint16_t code, input::ModifierFlags flags) {
    input::Shortcut s;
    s.keyCode = code;
    s.modifierFlags = flags;
    return s;
}

// Another program: an X connection of its own that grabs Ctrl+Alt+K on the root window.
class OtherClient {
public:
    OtherClient() : m_c(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(m_c); }
    bool grab(std::uint16_t virtualKey, std::uint16_t mods) {
        const auto keycode = input::x11KeycodeFromVirtualKey(virtualKey);
        if (!keycode || xcb_connection_has_error(m_c)) return false;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        xcb_generic_error_t* e = xcb_request_check(
            m_c, xcb_grab_key_checked(m_c, 1, root, mods, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool ok = !e;
        free(e);
        return ok;
    }

private:
    xcb_connection_t* m_c;
};

TEST(ShortcutsOnDesktop, AKeyAnotherClientHoldsIsTaken) {
    ASSERT_TRUE(input::GlobalShortcutMonitor::isAvailable());
    OtherClient other;
    ASSERT_TRUE(other.grab(vk::K, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    const int before = input::GlobalShortcutMonitor::shared().actionCount();
    EXPECT_TRUE(ShortcutValidator::isTakenBySystem(shortcut(vk::K, f::Command | f::Option)));
    EXPECT_FALSE(ShortcutValidator::isTakenBySystem(shortcut(vk::J, f::Command | f::Option)));
    EXPECT_FALSE(ShortcutValidator::isTakenBySystem(shortcut(vk::K, f::Command))) << "other modifiers, other grab";
    EXPECT_EQ(input::GlobalShortcutMonitor::shared().actionCount(), before) << "the trial grabs are given back";

    // A combination this program holds itself is free for it.
    auto& monitor = input::GlobalShortcutMonitor::shared();
    const auto own = monitor.addAction(shortcut(vk::J, f::Command | f::Option), [] { return true; });
    ASSERT_TRUE(own.ok());
    EXPECT_FALSE(ShortcutValidator::isTakenBySystem(shortcut(vk::J, f::Command | f::Option)));
    monitor.removeAction(own.id);

    // The tab with its real check refuses it.
    SettingsFixture fixture;
    SettingsEnvironment env = fixture.environment();
    env.isShortcutTakenElsewhere = nullptr;
    ShortcutsViewController tab(env);
    tab.view();
    ShortcutRecorderControl* row = tab.recorder(5);
    row->beginRecording();
    input::KeyEvent e;
    e.keyCode = vk::K;
    e.modifierFlags = f::Command | f::Option;
    row->handleKeyEvent(e);
    EXPECT_FALSE(row->shortcutValue());
    ASSERT_TRUE(tab.refusalSheet());
    EXPECT_TRUE(tab.refusalSheet()->informativeText().contains("system-wide keyboard shortcut"));
}

TEST(ShortcutsOnDesktop, ATypedKeyIsRecordedByItsPosition) {
    // The combination is a hot key of this program already: while a row records, the row gets
    // the key, not the hot key.
    int hotKeyPresses = 0;
    auto& monitor = input::GlobalShortcutMonitor::shared();
    const auto hotKey = monitor.addAction(shortcut(vk::J, f::Command | f::Option), [&] { return ++hotKeyPresses, true; });
    ASSERT_TRUE(hotKey.ok());
    SettingsFixture fixture;
    ShortcutsViewController tab(fixture.environment());
    QWidget* view = tab.view();
    view->show();
    view->activateWindow();
    ASSERT_TRUE(qmtest::waitUntil([&] { return view->isActiveWindow(); }, 10s));
    tab.viewWillAppear();
    ShortcutRecorderControl* row = tab.recorder(0);
    ASSERT_TRUE(qmtest::waitUntil([&] { return row->hasFocus(); }, 5s));
    // Space starts recording the focused row; the keys then go to it alone.
    QProcess::execute("xdotool", {"key", "space"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return row->isRecording(); }, 5s));
    QProcess::execute("xdotool", {"key", "ctrl+alt+j"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return !row->isRecording(); }, 5s));
    const QVariantMap stored = fixture.settings->dictionary(QStringLiteral("shortcuts-select-interface"));
    EXPECT_EQ(stored.value("keyCode").toLongLong(), vk::J);
    EXPECT_EQ(stored.value("modifierFlags").toLongLong(), qint64(f::Command | f::Option));
    EXPECT_EQ(row->displayText(), "Ctrl+Alt+J");
    EXPECT_EQ(hotKeyPresses, 0);
    // Outside a recording the hot key works again.
    QProcess::execute("xdotool", {"key", "ctrl+alt+j"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return hotKeyPresses == 1; }, 5s));
    monitor.removeAction(hotKey.id);
}

} // namespace
