/*
 * Checks where a panel lands, how large it becomes and which sizes it stores, against made-up
 * screens and an in-memory store, so the results do not depend on the real desktop or the user's
 * settings. Each test builds a Fixture, calls the panel, then reads back its frame and the store
 * of the shared environment. Most placement checks work on a hidden panel; the tests that show it
 * poll for the outcome, because resize and layout events may arrive later.
 */
#include "PanelKit/FloatPanel.h"

#include "AppKitExtensions/Window.h"
#include "testing/TestSupport.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using platform::Point;
using platform::Rect;
using platform::Size;
using Screen = FloatPanelEnvironment::Screen;

namespace {

// Writes through set() and remove() land in `store`, so a test can seed sizes beforehand and
// inspect them afterwards without touching the real defaults.
class FakeEnvironment : public FloatPanelEnvironment {
public:
    std::vector<Screen> list;
    // An index into `list`. Both nullopt and an index past the end read as no main screen, so a
    // fixture without screens needs no further setup.
    std::optional<size_t> main = 0;
    Point cursor;
    QVariantMap store;

    std::vector<Screen> screens() const override { return list; }
    std::optional<Screen> mainScreen() const override {
        if (!main || *main >= list.size()) return std::nullopt;
        return list[*main];
    }
    Point cursorLocation() const override { return cursor; }
    QVariant object(const QString& key) const override { return store.value(key); }
    void set(const QString& key, const QVariant& value) override { store.insert(key, value); }
    void remove(const QString& key) override { store.remove(key); }

    // A stored value that is not a map reads as an empty one, so checks on keys also work where a
    // malformed value was seeded.
    QVariantMap sizes() const { return store.value("float-panel-size").toMap(); }
};

// The laptop: 1440x900 with a 25-point bar at the top.
const Screen kLaptop{{0, 0, 1440, 900}, {0, 0, 1440, 875}};
// An external display to its right, lower and taller, with a bar at its bottom.
const Screen kExternal{{1440, -300, 1920, 1080}, {1440, -260, 1920, 1040}};
// A third display above the external one.
const Screen kAbove{{1440, 780, 1920, 1080}, {1440, 780, 1920, 1080}};

struct Fixture {
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    std::unique_ptr<FloatPanel> panel;
    explicit Fixture(std::vector<Screen> screens, Size size = {360, 600}) {
        // The screens go in before the panel is built, so they are in place for whatever its
        // constructor asks.
        env->list = std::move(screens);
        panel = std::make_unique<FloatPanel>(Rect(0, 0, size.width, size.height), 0x8a, 2, false, env);
    }
    // With y growing upward the top edge is maxY: a panel 600 high at y 0 has its top-left corner
    // at (0, 600).
    Point topLeft() const { return {panel->frame().minX(), panel->frame().maxY()}; }
};

} // namespace

namespace platform {
// GoogleTest finds these by argument-dependent lookup, so they must live in the namespace of the
// types they print. Without them a failed comparison would show raw bytes instead of coordinates.
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const Size& s, std::ostream* os) { *os << "{" << s.width << ", " << s.height << "}"; }
void PrintTo(const Rect& r, std::ostream* os) { *os << rectToString(r).toStdString(); }
} // namespace platform

TEST(FloatPanelTest, SetupMakesAFramelessPanelAboveOthers) {
    Fixture f({kLaptop});
    FloatPanel& p = *f.panel;
    EXPECT_EQ(p.kFloatPanelSizeKey, "float-panel-size");
    EXPECT_TRUE(p.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(p.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(p.windowType(), Qt::Tool);
    EXPECT_EQ(appkit::windowLevel(&p), appkit::kModalPanelWindowLevel);
    EXPECT_TRUE(p.testAttribute(Qt::WA_TranslucentBackground));
    // 0x8a is 138: non-activating (128), resizable (8) and closable (2).
    EXPECT_EQ(p.styleMask(), 0x8a);
    EXPECT_EQ(p.collectionBehavior(), appkit::kFullScreenAuxiliary);
    EXPECT_TRUE(p.hasShadow());
    EXPECT_TRUE(p.canBecomeKeyWindow() && p.canBecomeMainWindow());
    EXPECT_EQ(p.frame().size, Size(360, 600));
    // The titled bit is cleared, the others stay.
    FloatPanel titled(Rect(0, 0, 100, 100), 0x8b, 2, false, f.env);
    // 0x8b is 139, the same mask plus the titled bit 1.
    EXPECT_EQ(titled.styleMask(), 0x8a);
    FloatPanel small(200, 100, f.env);
    // The size-only constructor leaves out resizable: 128 + 2 = 130.
    EXPECT_EQ(small.styleMask(), 130);
    EXPECT_EQ(small.frame().size, Size(200, 100));
}

// The insets are top, left, bottom, right. The left edge is the reference plus the left inset, but
// at most the visible right edge minus width and right inset: 1400 + 20 gives way to 1440 - 360 -
// 20 = 1060. A panel 1500 wide follows the same limit and starts at 1440 - 1500 - 20 = -80. The
// top edge is the reference minus the top inset, but at least the visible bottom plus height and
// bottom inset: 100 - 20 gives way to 0 + 600 + 20 = 620.
TEST(FloatPanelTest, PlacementAtAReferencePoint) {
    struct Case {
        const char* name;
        std::vector<Screen> screens;
        std::optional<size_t> main;
        Size size;
        Point reference;
        platform::EdgeInsets insets;
        Point topLeft;
        // The key tells which screen was chosen. At y 780 the external display ends and the third
        // one begins; "1040" shows that the lower one wins. Without a main screen the expected
        // values fit an area 1280 wide and 800 high, although the laptop contains the point: 1280
        // - 360 - 20 = 900.
        const char* savedKey;
    } cases[] = {
        {"inside the laptop", {kLaptop, kExternal}, 0, {360, 600}, {100, 700}, {20, 20, 20, 20}, {120, 680}, "875"},
        {"near the right edge", {kLaptop}, 0, {360, 600}, {1400, 700}, {20, 20, 20, 20}, {1060, 680}, "875"},
        {"near the bottom", {kLaptop}, 0, {360, 600}, {100, 100}, {20, 20, 20, 20}, {120, 620}, "875"},
        {"one screen, point outside it", {kLaptop}, 0, {360, 600}, {2000, -100}, {20, 20, 20, 20}, {1060, 620}, "875"},
        {"on the external display", {kLaptop, kExternal}, 0, {360, 600}, {2000, 300}, {20, 20, 20, 20}, {2020, 360}, "1040"},
        {"wider than the screen", {kLaptop}, 0, {1500, 600}, {100, 700}, {0, 0, 0, 20}, {-80, 700}, "875"},
        {"top edge of a lower screen", {kLaptop, kExternal, kAbove}, 0, {360, 600}, {2000, 780}, {1, 0, 0, 20}, {2000, 779}, "1040"},
        {"no main screen", {kLaptop, kExternal}, std::nullopt, {360, 600}, {1260, 700}, {0, 0, 0, 20}, {900, 700}, "800"},
    };
    for (const Case& c : cases) {
        Fixture f(c.screens, c.size);
        f.env->main = c.main;
        f.panel->adjustOrigin(c.reference, c.insets);
        EXPECT_EQ(f.topLeft(), c.topLeft) << c.name;
        EXPECT_EQ(f.panel->frame().size, c.size) << c.name;
        // Comparing the whole key list also proves that no entry was written for another screen.
        EXPECT_EQ(f.env->sizes().keys(), QStringList{c.savedKey}) << c.name;
    }
}

TEST(FloatPanelTest, RememberedSizesApplyPerScreenHeight) {
    Fixture f({kLaptop, kExternal});
    // Both heights have an entry, so each placement has to pick the one of its own screen.
    f.env->store["float-panel-size"] = QVariantMap{{"875", "{400, 500}"}, {"1040", "{420, 2000}"}};
    f.panel->adjustOrigin({100, 700}, {20, 20, 20, 20});
    EXPECT_EQ(f.panel->frame().size, Size(400, 500));
    // The top-left corner depends on the reference, not on the size: 100 + 20 and 700 - 20. The
    // smaller height moves the bottom edge instead.
    EXPECT_EQ(f.topLeft(), Point(120, 680));
    // Taller than the visible frame: cut to its height, the width as stored; the cut size is kept.
    f.panel->adjustOrigin({2000, 300}, {20, 20, 20, 20});
    EXPECT_EQ(f.panel->frame().size, Size(420, 1040));
    EXPECT_EQ(f.env->sizes().value("1040").toString(), "{420, 1040}");
    EXPECT_EQ(f.env->sizes().value("875").toString(), "{400, 500}"); // the other entry stays
}

TEST(FloatPanelTest, UnusableStoredSizesAreIgnored) {
    struct Case {
        const char* name;
        QVariant stored;
        // A bad text spoils just its own entry. A value that is not a dictionary, or a dictionary
        // holding something other than strings, is dropped as a whole, so the entry "1" is gone
        // after the next store.
        bool keepsOtherEntries;
    } cases[] = {
        {"zero width", QVariantMap{{"875", "{0, 500}"}, {"1", "{5, 5}"}}, true},
        {"negative height", QVariantMap{{"875", "{400, -1}"}, {"1", "{5, 5}"}}, true},
        {"malformed", QVariantMap{{"875", "big"}, {"1", "{5, 5}"}}, true},
        {"not a dictionary", QString("{400, 500}"), false},
        {"not strings", QVariantMap{{"875", QVariantList{400, 500}}, {"1", "{5, 5}"}}, false},
    };
    for (const Case& c : cases) {
        Fixture f({kLaptop});
        f.env->store["float-panel-size"] = c.stored;
        EXPECT_FALSE(f.panel->savedSize(875).has_value()) << c.name;
        // Placing also saves, so with nothing usable to apply the panel keeps 360 by 600 and
        // writes that over the bad value.
        f.panel->adjustOrigin({100, 700}, {20, 20, 20, 20});
        EXPECT_EQ(f.panel->frame().size, Size(360, 600)) << c.name;
        // The next store writes a valid dictionary.
        EXPECT_EQ(f.env->store.value("float-panel-size").typeId(), QMetaType::QVariantMap) << c.name;
        EXPECT_EQ(f.env->sizes().value("875").toString(), "{360, 600}") << c.name;
        EXPECT_EQ(f.env->sizes().contains("1"), c.keepsOtherEntries) << c.name;
    }
}

TEST(FloatPanelTest, SizeKeysAndTextForm) {
    // The height is cut, not rounded: 875.99 would otherwise become "876" and miss the entry of an
    // 875-point screen.
    EXPECT_EQ(FloatPanel::sizeKey(875.5), "875");
    EXPECT_EQ(FloatPanel::sizeKey(875.99), "875");
    EXPECT_EQ(FloatPanel::sizeKey(1040), "1040");
    EXPECT_EQ(FloatPanel::sizeToString({360, 600}), "{360, 600}");
    EXPECT_EQ(FloatPanel::sizeToString({360.5, 600}), "{360.5, 600}");
    EXPECT_EQ(FloatPanel::sizeFromString("{360.5, 600}"), Size(360.5, 600));
    // Spaces around the braces and after the comma are optional, while a missing brace makes the
    // whole text read as zero.
    EXPECT_EQ(FloatPanel::sizeFromString(" {360,600} "), Size(360, 600));
    EXPECT_EQ(FloatPanel::sizeFromString("{360, 600"), Size(0, 0));
    EXPECT_EQ(FloatPanel::sizeFromString(""), Size(0, 0));

    // Two screens of the same visible height share one entry.
    const Screen twin{{1440, 0, 1440, 900}, {1440, 0, 1440, 875}};
    Fixture f({kLaptop, twin});
    f.panel->setFrame({0, 0, 500, 700});
    // 875.5 is stored under "875", the key the second screen looks up, so the 500 by 700 saved
    // here returns there after the frame was set back to 360 by 600.
    f.panel->saveSize(875.5);
    f.panel->setFrame({0, 0, 360, 600});
    f.panel->adjustOrigin({2000, 700}, {20, 20, 20, 20});
    EXPECT_EQ(f.panel->frame().size, Size(500, 700));
    EXPECT_EQ(f.env->sizes().size(), 1);
    f.panel->resetSavedSizes();
    EXPECT_FALSE(f.env->store.contains("float-panel-size"));
    EXPECT_FALSE(f.panel->savedSize(875).has_value());
}

TEST(FloatPanelTest, ResizeKeepsTheBottomLeftCorner) {
    Fixture f({kLaptop});
    f.panel->setFrame({100, 200, 360, 600});
    f.env->store["float-panel-size"] = QVariantMap{{"500", "{300, 800}"}};
    f.panel->resize(500);
    // The stored 300 by 800 is cut to a height of 500. The origin holds, so the top edge drops
    // from 800 to 700.
    EXPECT_EQ(f.panel->frame(), Rect(100, 200, 300, 500));
    // Without an entry only the height cap applies.
    f.panel->setFrame({100, 200, 360, 600});
    f.panel->resize(450);
    EXPECT_EQ(f.panel->frame(), Rect(100, 200, 360, 450));
}

// The top edge is the item's bottom minus one: 876 - 1 = 875. An item at 910 is first pulled down
// to the screen height 900, which gives 899. On the bottom bar, -301 would push the panel off the
// screen, so its bottom rests on the visible frame: -260 + 600 = 340. An empty item uses the
// visible corner under the pointer: 875 - 1 = 874, and 1440 - 360 - 20 = 1060.
TEST(FloatPanelTest, PlacementUnderTheStatusItem) {
    struct Case {
        const char* name;
        Rect item;
        Point cursor;
        Point topLeft;
    } cases[] = {
        {"item in the top bar", {1000, 876, 24, 24}, {}, {1000, 875}},
        {"item near the right edge", {1400, 876, 24, 24}, {}, {1060, 875}},
        {"item at the screen's height", {1000, 900, 24, 24}, {}, {1000, 899}},
        {"item above the screen", {1000, 910, 24, 24}, {}, {1000, 899}},
        {"item on the external display's bottom bar", {2000, -300, 24, 24}, {}, {2000, 340}},
        {"tray without geometry, pointer on the laptop", {}, {500, 500}, {1060, 874}},
        {"tray without geometry, pointer on the external display", {}, {3000, 0}, {2980, 779}},
    };
    for (const Case& c : cases) {
        Fixture f({kLaptop, kExternal});
        f.env->cursor = c.cursor;
        f.panel->show(c.item);
        EXPECT_EQ(f.topLeft(), c.topLeft) << c.name;
        EXPECT_FALSE(f.panel->isVisible()) << c.name; // placing does not show it
    }
    // No tray icon: nothing happens.
    Fixture f({kLaptop});
    const Rect before = f.panel->frame();
    f.panel->show(static_cast<const QSystemTrayIcon*>(nullptr));
    EXPECT_EQ(f.panel->frame(), before);
    EXPECT_TRUE(f.env->store.isEmpty());
    // No screen at all: nothing happens either.
    Fixture none({});
    none.panel->show(Rect(1000, 876, 24, 24));
    // An empty store shows that the call stopped before the saving step, which a completed
    // placement would have reached.
    EXPECT_TRUE(none.env->store.isEmpty());
}

TEST(FloatPanelTest, SaveSizeIfVisibleUsesThePanelsScreen) {
    Fixture f({kLaptop, kExternal});
    f.panel->setFrame({2000, 0, 400, 300});
    f.panel->saveSizeIfVisible();
    EXPECT_TRUE(f.env->store.isEmpty()); // hidden
    // The panel does not save on its own; this connection, with the panel as sender and receiver,
    // is what turns a resize into a stored size.
    QObject::connect(f.panel.get(), &FloatPanel::windowDidResize, f.panel.get(), &FloatPanel::saveSizeIfVisible);
    f.panel->QWidget::show();
    ASSERT_TRUE(qmtest::waitUntil([&] { return f.panel->isVisible(); }));
    f.panel->QWidget::resize(420, 310);
    // The panel at x 2000 lies on the external display, hence the key "1040" and not the main
    // screen's "875".
    ASSERT_TRUE(qmtest::waitUntil([&] { return f.env->sizes().value("1040").toString() == "{420, 310}"; }));
    // Off every screen: nothing is stored.
    f.env->store.clear();
    f.panel->setFrame({-5000, -5000, 400, 300});
    f.panel->saveSizeIfVisible();
    // The laptop's key would appear here if the main screen stood in for the missing one.
    EXPECT_FALSE(f.env->sizes().contains("875"));
}

TEST(FloatPanelTest, HostsContentOnTheRequestedBackground) {
    Fixture f({kLaptop});
    auto* plain = new QLabel("plain");
    f.panel->setSubContentView(plain, false);
    EXPECT_EQ(f.panel->subContentView(), plain);
    EXPECT_EQ(plain->parentWidget(), f.panel.get());
    EXPECT_EQ(f.panel->virsualEffectView(), nullptr);

    // The panel becomes the controller's parent and deletes it, so the test keeps a plain pointer
    // and frees nothing.
    auto* controller = new appkit::ViewController;
    f.panel->setSubContentViewController(controller, true);
    EXPECT_EQ(f.panel->subContentViewController(), controller);
    EXPECT_EQ(controller->parent(), f.panel.get());
    ASSERT_NE(f.panel->virsualEffectView(), nullptr);
    // With a background requested, the content hangs under the effect view instead of directly
    // under the panel, as the plain label did.
    EXPECT_EQ(controller->view()->parentWidget(), f.panel->virsualEffectView());
    EXPECT_EQ(f.panel->virsualEffectView()->state(), appkit::VisualEffectView::kActiveState);
    f.panel->QWidget::show();
    f.panel->setFrame({0, 0, 500, 400});
    // Content and background are pinned to the edges, so both must follow the panel to 500 by 400
    // once the layout has run.
    ASSERT_TRUE(qmtest::waitUntil([&] { return controller->view()->size() == QSize(500, 400); }));
    EXPECT_EQ(f.panel->virsualEffectView()->size(), QSize(500, 400));
}
