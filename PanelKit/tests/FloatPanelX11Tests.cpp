/*
 * Runs the panel on a real X11 desktop with the default environment, so focus, position and stored
 * sizes pass through the window manager and the standard defaults. The window manager answers in
 * its own time, so positions and properties are polled with a time limit after each request.
 */
#include "PanelKit/FloatPanel.h"

#include "AppKitExtensions/Window.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Desktop/X11Windows.h"
#include "testing/TestSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(FloatPanelX11Test, ShowsMovesAndRemembersItsSize) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const platform::Rect visible = platform::screenVisibleFrame(screen);

    FloatPanel panel(platform::Rect(0, 0, 360, 400), 0x8a);
    // A size left by an earlier run would replace 360 by 400 at the first placement.
    panel.resetSavedSizes();
    auto* field = new QLineEdit;
    panel.setSubContentView(field, false);
    QObject::connect(&panel, &FloatPanel::windowDidResize, &panel, &FloatPanel::saveSizeIfVisible);

    // The insets add 20 to the right and 20 downward, giving the expected offsets 120 and 70.
    panel.adjustOrigin({visible.minX() + 100, visible.maxY() - 50}, {20, 20, 20, 20});
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
    // The panel can take the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 10000));
    field->setFocus();
    QTest::keyClicks(field, "typed");
    EXPECT_EQ(field->text(), "typed");
    const platform::Point expected{visible.minX() + 120, visible.maxY() - 70};
    EXPECT_TRUE(qmtest::waitUntil([&] {
        const platform::Rect f = panel.frame();
        return f.minX() == expected.x && f.maxY() == expected.y;
    }, 10s)) << platform::rectToString(panel.frame()).toStdString();

    // Move it elsewhere and let the user's resize be remembered for this screen.
    panel.adjustOrigin({visible.minX() + 300, visible.maxY() - 100}, {0, 0, 0, 20});
    EXPECT_TRUE(qmtest::waitUntil([&] {
        const platform::Rect f = panel.frame();
        return f.minX() == visible.minX() + 300 && f.maxY() == visible.maxY() - 100;
    }, 10s)) << platform::rectToString(panel.frame()).toStdString();
    panel.QWidget::resize(420, 300);
    ASSERT_TRUE(qmtest::waitUntil([&] { return panel.frame().size == platform::Size(420, 300); }, 10s));

    // The placements stored 360 by 400, so finding 420 by 300 proves that the resize signal
    // reached saveSizeIfVisible().
    const auto saved = panel.savedSize(visible.height());
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, platform::Size(420, 300));
    // It is in the standard defaults file, where the next start finds it.
    defaults::UserDefaults reread(defaults::UserDefaults::standard().filePath());
    EXPECT_EQ(reread.dictionary("float-panel-size").value(FloatPanel::sizeKey(visible.height())).toString(),
              "{420, 300}");
}

TEST(FloatPanelX11Test, JoinsAllDesktops) {
    FloatPanel panel(platform::Rect(100, 100, 300, 200), 0x8a);
    panel.setCollectionBehavior(appkit::kCanJoinAllSpaces | appkit::kFullScreenAuxiliary);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
    const auto id = desktop::x11::Window(panel.winId());
    // 0xFFFFFFFF is the value the window manager convention uses for a window on all desktops.
    EXPECT_TRUE(qmtest::waitUntil([&] { return desktop::x11::cardinalProperty(id, "_NET_WM_DESKTOP") == 0xFFFFFFFFu; }, 10s));
    // Again after hiding and showing.
    panel.hide();
    // A window manager may drop the desktop property when a window is withdrawn, so the panel has
    // to ask for it again on each show. Hiding keeps the native window, so the ID stays valid.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, 10000));
    // A fixed pause, its result unused: the property is read after the window manager has had time
    // to change it.
    qmtest::waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(desktop::x11::cardinalProperty(id, "_NET_WM_DESKTOP"), std::optional<std::uint32_t>(0xFFFFFFFFu));
}
