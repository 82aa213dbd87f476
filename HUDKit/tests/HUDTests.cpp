#include "HUDKit/HUD.h"

#include "AppKitExtensions/VisualEffectView.h"
#include "AppKitExtensions/Window.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const HUDConfiguration kAppToast{10, HUDPosition::center, 0.5, false};

bool waitUntilGone(std::chrono::milliseconds timeout = 5s) {
    return qmtest::waitUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return HUD::window() == nullptr;
        },
        timeout);
}

appkit::VisualEffectView* background() {
    return HUD::window() ? HUD::window()->findChild<appkit::VisualEffectView*>() : nullptr;
}

class HUDTest : public ::testing::Test {
protected:
    void TearDown() override {
        HUD::hide();
        EXPECT_TRUE(waitUntilGone());
    }
};
} // namespace

TEST_F(HUDTest, SecondToastReplacesTheFirstAndRestartsTheDelay) {
    QPointer<QLabel> first = new QLabel("1 Items Copied");
    HUD::show(first, kAppToast);
    QWidget* window = HUD::window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    qmtest::waitUntil([] { return false; }, 100ms);

    QPointer<QLabel> second = new QLabel("2 Items Copied");
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    HUD::show(second, kAppToast);
    EXPECT_EQ(HUD::window(), window); // one window
    EXPECT_EQ(second->window(), window);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // The window goes away after the second toast's delay, never earlier.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !window->isVisible(); }, 10s));
    EXPECT_GE(sinceSecond.elapsed(), 500 + HUD::kFadeOutMs - 20);
    EXPECT_TRUE(waitUntilGone());
    EXPECT_TRUE(second.isNull());
}

TEST_F(HUDTest, WindowTakesTheContentsFittingSize) {
    auto* big = new QLabel("A long confirmation");
    big->setMinimumSize(520, 130);
    HUD::show(big, kAppToast);
    ASSERT_NE(HUD::window(), nullptr);
    EXPECT_EQ(HUD::window()->size(), big->sizeHint().expandedTo(QSize(520, 130)));
    EXPECT_EQ(big->geometry(), QRect(QPoint(0, 0), HUD::window()->size()));

    auto* small = new QLabel("OK");
    small->setFixedSize(60, 24);
    HUD::show(small, kAppToast);
    EXPECT_EQ(HUD::window()->size(), QSize(60, 24)); // the new content's size, not the old one's
}

TEST_F(HUDTest, NeverTakesFocusAndStaysAbove) {
    HUD::show(new QLabel("Clipboard Cleared"), kAppToast);
    QWidget* w = HUD::window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(appkit::windowLevel(w), appkit::kScreenSaverWindowLevel);
    EXPECT_FALSE(w->isActiveWindow());
}

TEST_F(HUDTest, ZeroDelayStaysUntilHidden) {
    // Push any hide still scheduled by earlier toasts far away: a zero delay keeps it.
    HUD::show(new QLabel("long"), {10, HUDPosition::center, 60, false});
    HUD::show(new QLabel("stays"), {10, HUDPosition::center, 0, false});
    QWidget* w = HUD::window();
    qmtest::waitUntil([] { return false; }, 700ms);
    EXPECT_EQ(HUD::window(), w);
    EXPECT_TRUE(w->isVisible());
    HUD::hide();
    EXPECT_TRUE(waitUntilGone());
}

TEST_F(HUDTest, ZeroDelayKeepsTheEarlierScheduledHide) {
    HUD::show(new QLabel("short"), {10, HUDPosition::center, 0.3, false});
    HUD::show(new QLabel("sticky"), {10, HUDPosition::center, 0, false});
    EXPECT_TRUE(waitUntilGone());
}

TEST_F(HUDTest, ToastShownDuringTheFadeGoesWithIt) {
    HUD::show(new QLabel("first"), {10, HUDPosition::center, 0, false});
    QWidget* window = HUD::window();
    HUD::hide(); // fading
    QPointer<QLabel> late = new QLabel("late");
    HUD::show(late, {10, HUDPosition::center, 0, false});
    EXPECT_EQ(HUD::window(), window);
    EXPECT_EQ(late->window(), window);
    EXPECT_TRUE(waitUntilGone());
    EXPECT_TRUE(late.isNull());
    // The next toast gets a new window at full opacity.
    HUD::show(new QLabel("next"), {10, HUDPosition::center, 0, false});
    ASSERT_NE(HUD::window(), nullptr);
    EXPECT_DOUBLE_EQ(HUD::window()->windowOpacity(), 1.0);
    EXPECT_TRUE(HUD::window()->isVisible());
}

TEST_F(HUDTest, SameContentAgainStaysShown) {
    auto* label = new QLabel("again");
    HUD::show(label, {10, HUDPosition::center, 0, false});
    HUD::show(label, {10, HUDPosition::center, 0, false});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(HUD::window(), nullptr);
    EXPECT_EQ(label->window(), HUD::window());
    EXPECT_TRUE(label->isVisible());
}

TEST_F(HUDTest, ReusedWindowKeepsItsFirstLook) {
    HUD::show(new QLabel("a"), {10, HUDPosition::center, 0, false});
    HUD::show(new QLabel("b"), {24, HUDPosition::center, 0, true});
    ASSERT_NE(background(), nullptr);
    EXPECT_EQ(background()->cornerRadius(), 10);
    EXPECT_EQ(HUD::window()->property("hasShadow").toBool(), false);
    EXPECT_EQ(background()->material(), appkit::VisualEffectView::kFullScreenUIMaterial);
}

TEST_F(HUDTest, Placement) {
    QScreen* main = QGuiApplication::primaryScreen();
    ASSERT_NE(main, nullptr);
    auto* label = new QLabel("corner");
    label->setFixedSize(100, 40);
    HUD::show(label, {10, HUDPosition::bottomRight, 0, false});
    const platform::Rect frame = platform::flippedFromQt(QRectF(HUD::window()->geometry()));
    const platform::Rect screen = platform::screenFrame(main);
    EXPECT_EQ(frame, platform::Rect(screen.width() - 100 - 15, 15, 100, 40));

    auto* centred = new QLabel("centre");
    centred->setFixedSize(100, 40);
    HUD::show(centred, {10, HUDPosition::center, 0, false});
    const platform::Rect c = platform::flippedFromQt(QRectF(HUD::window()->geometry()));
    const platform::Rect visible = platform::screenVisibleFrame(main);
    EXPECT_NEAR(c.midX(), visible.midX(), 1);
    EXPECT_GT(c.midY(), visible.midY()); // a little above the middle
    EXPECT_LE(c.maxY(), visible.maxY());
}

TEST(HUDPlacementTest, Frames) {
    EXPECT_EQ(HUD::bottomRightFrame({0, 0, 1440, 900}, {200, 50}), platform::Rect(1225, 15, 200, 50));
    // Only the main screen's width counts, as on a primary screen at the origin.
    EXPECT_EQ(HUD::bottomRightFrame({0, 0, 1920, 1080}, {400, 80}), platform::Rect(1505, 15, 400, 80));
    const platform::Rect c = HUD::centeredFrame({0, 40, 1000, 860}, {200, 80});
    EXPECT_EQ(c, platform::Rect(400, 40 + 520, 200, 80));
}
