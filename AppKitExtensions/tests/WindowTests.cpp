#include "AppKitExtensions/Window.h"

#include "testing/TestSupport.h"

#include <QLabel>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QToolBar>
#include <gtest/gtest.h>

using namespace appkit;
using platform::Rect;

TEST(WindowTest, ResizedContentFrameKeepsTheTopEdge) {
    // Content 300 high under a 28-point title bar, resized to 500: the bottom edge goes down 200.
    const Rect frame(100, 400, 640, 328);
    const Rect out = resizedContentFrame(frame, 300, {800, 500});
    EXPECT_EQ(out, Rect(100, 200, 800, 528));
    EXPECT_EQ(out.maxY(), frame.maxY());
    // Shrinking moves the bottom edge up.
    EXPECT_EQ(resizedContentFrame(frame, 300, {640, 100}), Rect(100, 600, 640, 128));
}

TEST(WindowTest, ResizeContentKeepsTheWindowsTopEdge) {
    QWidget window;
    window.setGeometry(50, 120, 400, 300);
    resizeContent(&window, QSize(420, 500), false);
    EXPECT_EQ(window.geometry(), QRect(50, 120, 420, 500));
    window.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return window.isVisible(); }));
    resizeContent(&window, QSize(300, 200), true);
    EXPECT_TRUE(qmtest::waitUntil([&] { return window.size() == QSize(300, 200); }));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(50, 120));
}

TEST(WindowTest, ToolbarHeight) {
    QMainWindow main;
    main.setCentralWidget(new QLabel("content"));
    main.resize(400, 300);
    EXPECT_EQ(toolbarHeight(&main), 0); // no tool bar
    QToolBar* bar = main.addToolBar("tools");
    bar->addAction("A");
    main.show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return main.centralWidget()->height() < main.height(); }));
    EXPECT_EQ(toolbarHeight(&main), main.height() - main.centralWidget()->height());
    EXPECT_GT(toolbarHeight(&main), 0);
    bar->hide();
    EXPECT_EQ(toolbarHeight(&main), 0);
    QWidget plain;
    EXPECT_EQ(toolbarHeight(&plain), 0);
}

TEST(WindowTest, VisibleNormalWindowCountIgnoresRaisedLevels) {
    const int before = visibleNormalWindowCount();
    QWidget normal, panel, toast(nullptr, Qt::ToolTip), hidden;
    setWindowLevel(&panel, kModalPanelWindowLevel);
    for (QWidget* w : {&normal, &panel, &toast}) w->show();
    EXPECT_EQ(visibleNormalWindowCount(), before + 1);
    EXPECT_EQ(windowLevel(&normal), kNormalWindowLevel);
    EXPECT_EQ(windowLevel(&panel), kModalPanelWindowLevel);
    EXPECT_EQ(windowLevel(&toast), kScreenSaverWindowLevel);
    // Changing the level of a visible window keeps it visible and moves it in or out of the count.
    setWindowLevel(&panel, kNormalWindowLevel);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(visibleNormalWindowCount(), before + 2);
    setWindowLevel(&normal, kFloatingWindowLevel);
    EXPECT_TRUE(normal.isVisible());
    EXPECT_TRUE(normal.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(visibleNormalWindowCount(), before + 1);
    normal.hide();
    panel.hide();
    EXPECT_EQ(visibleNormalWindowCount(), before);
}

TEST(WindowTest, PinnedViewsFollowTheContainer) {
    QWidget container;
    container.resize(200, 100);
    auto* below = new QLabel("below");
    auto* above = new QLabel("above");
    pinToEdges(below, &container);
    pinToEdges(above, &container);
    container.show();
    container.resize(320, 240);
    ASSERT_TRUE(qmtest::waitUntil([&] { return above->size() == QSize(320, 240); }));
    EXPECT_EQ(below->geometry(), QRect(0, 0, 320, 240));
    EXPECT_TRUE(isPinned(below));
    // The later view lies above the earlier one.
    EXPECT_EQ(container.childAt(10, 10), above);
    unpin(above);
    EXPECT_FALSE(isPinned(above));
    EXPECT_EQ(above->parentWidget(), &container);
}

TEST(WindowTest, ShakeEndsWhereItStarted) {
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    const QPoint start = window.pos();
    shake(&window);
    auto* animation = window.findChild<QPropertyAnimation*>();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->duration(), 400);
    int left = 0, right = 0;
    for (const auto& [t, v] : animation->keyValues()) {
        const QPoint p = v.toPoint();
        EXPECT_EQ(p.y(), start.y());
        if (p.x() == start.x() - 6) ++left;
        if (p.x() == start.x() + 6) ++right;
    }
    EXPECT_EQ(left, 3); // 3 cycles of 3% of 200
    EXPECT_EQ(right, 3);
    EXPECT_TRUE(qmtest::waitUntil([&] { return !window.findChild<QPropertyAnimation*>(); }));
    EXPECT_EQ(window.pos(), start);
}
