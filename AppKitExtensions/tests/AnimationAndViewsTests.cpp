/*
 * Tests animation transactions, anchor point geometry, path and size conversion, view reloading
 * and the clock format rule. The asynchronous tests start an operation, check the state directly
 * after the call, then let qmtest::waitUntil() wait for the completion flag. The flags are locals
 * captured by reference, so each test waits for its callbacks before it returns.
 */
#include "AppKitExtensions/Animation.h"
#include "AppKitExtensions/DateFormat.h"
#include "AppKitExtensions/Views.h"

#include "testing/TestSupport.h"

#include <QListView>
#include <QStringListModel>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>

using namespace appkit;

TEST(AnimationTest, TransactionAnimatesItsChangesAndCompletesOnce) {
    QWidget w;
    w.setWindowOpacity(1.0);
    int completions = 0;
    bool finished = false;
    animate(0.2, [&] { setAnimated(&w, "windowOpacity", 0.0); }, [&](bool f) { ++completions; finished = f; });
    // Directly after the call the opacity must still be near its start value of 1, which shows
    // that the change was deferred to the animation.
    EXPECT_GT(w.windowOpacity(), 0.5); // not yet applied
    ASSERT_TRUE(qmtest::waitUntil([&] { return completions == 1; }));
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 0.0);
    // The condition never holds, so this simply lets 50 ms pass, giving a wrong second completion
    // time to show up.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(completions, 1);
}

TEST(AnimationTest, WithoutAnimationAndOutsideTransactionsChangesAtOnce) {
    QWidget w;
    withoutAnimation([&] { setAnimated(&w, "windowOpacity", 0.25); });
    // The tolerance is needed because QWidget keeps its opacity in steps of 1/255, so 0.25 is not
    // read back exactly.
    EXPECT_NEAR(w.windowOpacity(), 0.25, 0.01);
    // Nested inside an animated transaction, withoutAnimation still wins.
    animate(5.0, [&] { withoutAnimation([&] { setAnimated(&w, "windowOpacity", 0.75); }); });
    // Five seconds of animation could not have got from 0.25 to 0.75 by now, so the value can only
    // have been set at once.
    EXPECT_NEAR(w.windowOpacity(), 0.75, 0.01);
    setAnimated(&w, "windowOpacity", 0.5);
    EXPECT_NEAR(w.windowOpacity(), 0.5, 0.01);
    // A transaction with nothing to animate still completes.
    bool done = false;
    // The empty block starts no animation whose end could trigger the callback, so completion has
    // to come from the transaction itself.
    animate(0.3, [] {}, [&](bool) { done = true; });
    EXPECT_TRUE(qmtest::waitUntil([&] { return done; }));
}

TEST(AnimationTest, PropertyAnimationKeepsTheEndValue) {
    QWidget w;
    w.setWindowOpacity(1.0);
    bool done = false;
    animate(&w, "windowOpacity", 0.4, 0.1, [&] { done = true; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return done; }));
    EXPECT_NEAR(w.windowOpacity(), 0.4, 0.01);

    // Counts the callbacks, so that a missing one and a repeated one both fail.
    struct Delegate : AnimationDelegate {
        int started = 0, stopped = 0;
        void animationDidStart(QAbstractAnimation*) override { ++started; }
        void animationDidStop(QAbstractAnimation*, bool) override { ++stopped; }
    } delegate;
    animate(&w, "windowOpacity", 0.9, 0.05, &delegate);
    // Checked without waiting: the start is reported before animate() returns.
    EXPECT_EQ(delegate.started, 1);
    // The delegate is a local object, so the test must not end before the animation has reported
    // its stop.
    ASSERT_TRUE(qmtest::waitUntil([&] { return delegate.stopped == 1; }));
    EXPECT_NEAR(w.windowOpacity(), 0.9, 0.01);
}

// Moving the anchor has to shift the position by the transformed anchor offset, otherwise the
// layer would jump. For a 20 x 10 layer and anchor (0.5, 0.5) the offset is (10, 5). Scaled by (2,
// 3) it becomes (20, 15), so the position goes from (100, 50) to (120, 65); rotated by 90 degrees
// it becomes (-5, 10), giving (95, 60).
TEST(AnimationTest, AnchorPointMovesWithoutMovingTheLayer) {
    struct Case {
        QTransform transform;
    } cases[] = {{QTransform()}, {QTransform().scale(2, 3)}, {QTransform().rotate(90)}};
    for (const auto& c : cases) {
        LayerGeometry layer{QSizeF(20, 10), QPointF(0, 0), QPointF(100, 50), c.transform};
        // The on-screen place of the bounds' origin: position − transform(anchor offset).
        auto origin = [](const LayerGeometry& l) {
            return l.position - l.affineTransform.map(QPointF(l.bounds.width() * l.anchorPoint.x(),
                                                               l.bounds.height() * l.anchorPoint.y()));
        };
        const QPointF before = origin(layer);
        setAnchorPointKeepingPosition(layer, QPointF(0.5, 0.5));
        EXPECT_EQ(layer.anchorPoint, QPointF(0.5, 0.5));
        EXPECT_NEAR(origin(layer).x(), before.x(), 1e-9);
        EXPECT_NEAR(origin(layer).y(), before.y(), 1e-9);
    }
    LayerGeometry plain{QSizeF(20, 10), QPointF(0, 0), QPointF(100, 50), QTransform()};
    setAnchorPointKeepingPosition(plain, QPointF(0.5, 0.5));
    // No transform, so the plain offset is added: (100 + 10, 50 + 5).
    EXPECT_EQ(plain.position, QPointF(110, 55));
}

TEST(ViewsTest, PathElementsBecomeAPath) {
    using E = BezierElement;
    // In each element the end point comes before the two control points. The skipped element
    // carries a far-off point, so it would change the count if it leaked into the path.
    const QPainterPath path = cgPath({{E::MoveTo, {0, 0}, {}, {}},
                                      {E::LineTo, {10, 0}, {}, {}},
                                      {E::Other, {99, 99}, {}, {}},
                                      {E::CurveTo, {10, 10}, {12, 2}, {12, 8}},
                                      {E::ClosePath, {}, {}, {}}});
    ASSERT_EQ(path.elementCount(), 6); // move, line, curve (3 elements), closing line
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_EQ(path.elementAt(2).type, QPainterPath::CurveToElement);
    // A curve takes up three path elements: index 2 is the first control point, 3 the second and 4
    // the end point. Index 5 is the line back to the start.
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(12, 2));
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(10, 10));
    EXPECT_EQ(QPointF(path.elementAt(5)), QPointF(0, 0));
    EXPECT_TRUE(cgPath({}).isEmpty());
}

TEST(ViewsTest, ScaledSizesKeepTheAspectRatio) {
    EXPECT_EQ(scaledToWidth(QSizeF(400, 300), 200), QSizeF(200, 150));
    EXPECT_EQ(scaledToHeight(QSizeF(400, 300), 600), QSizeF(800, 600));
    // 200 * 300 / 0 is infinite in floating point, so a zero width raises no error but yields an
    // unusable height.
    EXPECT_FALSE(std::isfinite(scaledToWidth(QSizeF(0, 300), 200).height()));
}

TEST(ViewsTest, ReloadCompletesAfterTheNewLayout) {
    QStringListModel model({"a", "b"});
    QListView view;
    view.setModel(&model);
    view.show();
    model.setStringList({"a", "b", "c"});
    bool done = false;
    reloadDataAnimated(&view, [&](bool finished) { done = finished; });
    // The layout is already done at this point; only the callback waits for the event loop.
    EXPECT_FALSE(done);
    ASSERT_TRUE(qmtest::waitUntil([&] { return done; }));
    // Row 2 exists only in the new list, so a valid rectangle shows that the layout includes it.
    EXPECT_TRUE(view.visualRect(model.index(2)).isValid());
}

// A 24-hour pattern is reduced to "HH:mm", losing seconds and weekday. A 12-hour pattern, or none,
// gives the locale's short time format.
TEST(DateFormatTest, ClockFormatRule) {
    // A fixed locale keeps the expected strings independent of the machine's settings.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(DateFormatter::forClockFormat(QString("HH:mm:ss"), us).dateFormat(), "HH:mm");
    EXPECT_EQ(DateFormatter::forClockFormat(QString("EEE HH:mm"), us).dateFormat(), "HH:mm");
    EXPECT_EQ(DateFormatter::forClockFormat(QString("h:mm"), us).dateFormat(), us.timeFormat(QLocale::ShortFormat));
    EXPECT_EQ(DateFormatter::forClockFormat(QString("hh:mm"), us).dateFormat(), us.timeFormat(QLocale::ShortFormat));
    EXPECT_EQ(DateFormatter::forClockFormat(std::nullopt, us).dateFormat(), us.timeFormat(QLocale::ShortFormat));
    const DateFormatter f = DateFormatter::forClockFormat(QString("HH:mm"), us);
    EXPECT_EQ(f.string(QDateTime(QDate(2026, 1, 2), QTime(17, 5, 9))), "17:05");
    // Made once.
    EXPECT_EQ(&DateFormatter::menuBarClockFormat(), &DateFormatter::menuBarClockFormat());
}
