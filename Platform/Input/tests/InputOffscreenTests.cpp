// Without an X11 session nothing is grabbed or sent, and nothing fails hard.
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/Keystrokes.h"

#include <gtest/gtest.h>

using namespace input;

TEST(InputWithoutX11, ReportsUnsupported) {
    EXPECT_FALSE(isAccessibilityTrusted(true));
    EXPECT_FALSE(postKeystroke(vk::V, flags::Command));
    EXPECT_FALSE(GlobalShortcutMonitor::isAvailable());
    auto r = GlobalShortcutMonitor::shared().addAction(Shortcut{vk::V, flags::Command}, [] { return true; });
    EXPECT_EQ(r.status, GlobalShortcutMonitor::Status::Unsupported);
    EXPECT_EQ(GlobalShortcutMonitor::shared().actionCount(), 0);
}
