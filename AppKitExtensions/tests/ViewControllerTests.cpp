#include "AppKitExtensions/ViewController.h"

#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

using appkit::ViewController;

TEST(ViewControllerTest, ViewIsMadeOnceOnFirstUse) {
    struct Counting : ViewController {
        int loads = 0;
        QWidget* loadView() override {
            ++loads;
            return new QWidget;
        }
    } vc;
    EXPECT_FALSE(vc.isViewLoaded());
    QWidget* v = vc.view();
    EXPECT_EQ(vc.view(), v);
    EXPECT_EQ(vc.loads, 1);
}

TEST(ViewControllerTest, ChildrenAreOrderedAndOwned) {
    ViewController parent;
    auto* a = new ViewController;
    auto* b = new ViewController;
    parent.addChildViewController(a);
    parent.insertChildViewController(b, 0);
    EXPECT_EQ(parent.childViewControllers(), (QList<ViewController*>{b, a}));
    EXPECT_EQ(a->parentViewController(), &parent);
    QPointer<ViewController> gone = b;
    QPointer<QWidget> goneView = b->view();
    parent.removeChildViewController(0);
    EXPECT_EQ(parent.childViewControllers(), (QList<ViewController*>{a}));
    EXPECT_TRUE(qmtest::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone.isNull() && goneView.isNull();
    }));
    // Moving a child to another parent takes it out of the first.
    ViewController other;
    other.addChildViewController(a);
    EXPECT_TRUE(parent.childViewControllers().isEmpty());
    EXPECT_EQ(a->parentViewController(), &other);
}

TEST(ViewControllerTest, PreferredContentSizeIsAnnounced) {
    ViewController vc;
    QSizeF seen;
    QObject::connect(&vc, &ViewController::preferredContentSizeChanged, [&](const QSizeF& s) { seen = s; });
    vc.setPreferredContentSize({480, 320});
    EXPECT_EQ(seen, QSizeF(480, 320));
    EXPECT_EQ(vc.preferredContentSize(), QSizeF(480, 320));
}
