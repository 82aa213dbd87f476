/*
 * Shows a toast while a line edit holds the focus, then checks that the edit stays the active
 * window and takes typed text, and that hiding the toast leaves no toast window behind.
 */
#include "HUDKit/HUD.h"

#include "testing/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(HUDX11Test, ToastLeavesTheFocusWhereItWas) {
    QLineEdit editor;
    editor.setWindowTitle("editor");
    editor.resize(300, 40);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor, 10000));

    HUD::show(new QLabel("3 Items Copied"), {10, HUDPosition::bottomRight, 0, false});
    QWidget* toast = HUD::window();
    ASSERT_NE(toast, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast, 10000));
    // Give the window manager time to act on the new window; the editor must keep the focus.
    qmtest::waitUntil([] { return false; }, 500ms);
    EXPECT_TRUE(editor.isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    QTest::keyClicks(&editor, "abc");
    EXPECT_EQ(editor.text(), "abc");

    HUD::hide();
    EXPECT_TRUE(qmtest::waitUntil([] {
        // A deletion through deleteLater() waits for a return to the event loop, so pending ones
        // are carried out by hand on each poll.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return HUD::window() == nullptr;
    }, 10s));
}
