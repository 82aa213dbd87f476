#include "CustomTransitionSegue/CustomTransitionSegue.h"

#include "AppKitExtensions/Window.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

using appkit::ViewController;

namespace {
struct Container {
    ViewController parent;
    QPointer<ViewController> source = new ViewController;
    Container() {
        parent.view()->resize(480, 320);
        parent.addChildViewController(source);
        appkit::pinToEdges(source->view(), parent.view());
    }
};

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
} // namespace

TEST(SegueTest, TransitionOptions) {
    QObject a, b;
    EXPECT_EQ(CustomTransitionBaseSegue("s", &a, &b).transitionOptions(), 0u);
    EXPECT_EQ(CrossfadeSegue("s", &a, &b).transitionOptions(), 0x1u);
    EXPECT_EQ(SlideForwardSegue("s", &a, &b).transitionOptions(), 0x140u);
    EXPECT_EQ(SlideBackwardSegue("s", &a, &b).transitionOptions(), 0x180u);
    EXPECT_EQ(CustomTransitionFlexiableSizeBaseSegue("s", &a, &b).transitionOptions(), 0u);
    EXPECT_EQ(SlideForwardFlexiableSizeSegue("s", &a, &b).transitionOptions(), 0x140u);
    EXPECT_EQ(SlideBackwardFlexiableSizeSegue("s", &a, &b).transitionOptions(), 0x180u);
    CrossfadeSegue s("showDetail", &a, &b);
    EXPECT_EQ(s.identifier(), "showDetail");
    EXPECT_EQ(s.sourceController(), &a);
    EXPECT_EQ(s.destinationController(), &b);
}

TEST(SegueTest, FixedSizeSwapTakesTheDestinationsSize) {
    struct Case {
        QSizeF preferred;
        QSize viewSize;
        QSizeF expected;
    } cases[] = {
        {{0, 0}, {480, 320}, {480, 320}},   // no preferred size: the view's frame
        {{300, 200}, {480, 320}, {300, 200}},
    };
    for (const auto& c : cases) {
        Container box;
        auto* destination = new ViewController;
        destination->setPreferredContentSize(c.preferred);
        destination->view()->resize(c.viewSize);
        QPointer<QWidget> sourceView = box.source->view();
        CustomTransitionBaseSegue("s", box.source, destination).perform();
        EXPECT_EQ(box.parent.childViewControllers(), QList<ViewController*>{destination});
        EXPECT_EQ(box.parent.preferredContentSize(), c.expected);
        EXPECT_EQ(destination->view()->size(), c.expected.toSize());
        EXPECT_EQ(destination->view()->parentWidget(), box.parent.view());
        EXPECT_EQ(destination->parentViewController(), &box.parent);
        flushDeletes();
        EXPECT_TRUE(box.source.isNull()); // the container let the source go
        EXPECT_TRUE(sourceView.isNull());
    }
}

TEST(SegueTest, NothingHappensWithoutAContainerOrControllers) {
    ViewController loose;
    auto destination = std::make_unique<ViewController>();
    CrossfadeSegue("s", &loose, destination.get()).perform();
    EXPECT_EQ(destination->parentViewController(), nullptr);
    EXPECT_TRUE(loose.childViewControllers().isEmpty());

    Container box;
    QObject notAController;
    SlideForwardFlexiableSizeSegue("s", &notAController, destination.get()).perform();
    SlideForwardSegue("s", box.source, &notAController).perform();
    EXPECT_EQ(box.parent.childViewControllers(), QList<ViewController*>{box.source.data()});
    EXPECT_EQ(destination->parentViewController(), nullptr);
}

TEST(SegueTest, AnimatedSwapsOnOneContainerLeaveOneChildEachTime) {
    Container box;
    box.parent.view()->show();
    QPointer<QWidget> firstView = box.source->view();

    auto* second = new ViewController;
    CrossfadeSegue("s", box.source, second).perform();
    EXPECT_EQ(box.parent.childViewControllers(), QList<ViewController*>{second});
    ASSERT_TRUE(qmtest::waitUntil([&] {
        flushDeletes();
        return firstView.isNull(); // faded out, then gone with its controller
    }));
    EXPECT_TRUE(second->view()->isVisible());

    auto* third = new ViewController;
    QPointer<QWidget> secondView = second->view();
    SlideForwardFlexiableSizeSegue("s", second, third).perform();
    EXPECT_EQ(box.parent.childViewControllers(), QList<ViewController*>{third});
    ASSERT_TRUE(qmtest::waitUntil([&] {
        flushDeletes();
        return secondView.isNull() && third->view()->pos() == QPoint(0, 0);
    }));
    // The flexible swap makes the destination follow the container.
    box.parent.view()->resize(600, 400);
    EXPECT_TRUE(qmtest::waitUntil([&] { return third->view()->size() == QSize(600, 400); }));
    EXPECT_TRUE(appkit::isPinned(third->view()));
}
