/*
 * Drives WindowPresenter through a Harness that supplies a fake desktop, a status item and a view
 * model, and checks where windows appear, when they hide and how long they live. Requests arrive
 * as direct calls, as WindowType values sent through showWindow, or as methods invoked by name.
 * Frames are compared in coordinates whose y axis points up, so a panel's top edge is its y plus
 * its height. The presenter, its view model and the stored defaults share state, so tests set the
 * desktop and the settings before the first show.
 */
#include "Quillmar/App/WindowPresenter.h"

#include "AppKitExtensions/Window.h"
#include "Quillmar/App/WindowPlacement.h"
#include "Quillmar/App/tests/WindowsTestSupport.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace windowtest;
using platform::Rect;
using WT = WindowViewModel::WindowType;

namespace {

// Addresses that stand for objects and must not be dereferenced; the tests only compare them.
// Steps of 16 keep them distinct: fakeList(1) is 0x1010, fakeList(2) is 0x1020, and items start at
// 0x2000.
PasteList* fakeList(int n) { return reinterpret_cast<PasteList*>(std::uintptr_t(0x1000 + 16 * n)); }
PasteItem* fakeItem(int n) { return reinterpret_cast<PasteItem*>(std::uintptr_t(0x2000 + 16 * n)); }

// Qt measures y downwards from the top, the presenter's frames upwards from the bottom, so the
// geometry is flipped before it is compared.
Rect qtFrameFlipped(const QWidget* w) { return platform::flippedFromQt(QRectF(w->geometry())); }

// Waits for the whole duration, because the predicate never holds. Used where something must not
// happen, or to get into the middle of a fade.
void spin(std::chrono::milliseconds d) { qmtest::waitUntil([] { return false; }, d); }

// ---- placement ----

struct PlacementCase {
    const char* name;
    // The first rectangle of a screen is its full area, the second the part windows may use.
    std::vector<FloatPanelEnvironment::Screen> screens;
    AppearPosition position;
    // Empty when there is no status item to hang the panel from.
    std::optional<Rect> statusItem;
    platform::Point cursor;
    // Stored as text in the form {{x, y}, {width, height}}; nullopt means that the test writes no
    // such setting.
    std::optional<QString> floatWindowRect;
    Rect expected;
};

// Sits on top of a main screen 900 high, so its y starts at 900. The visible part is 25 lower than
// the full one, all of it taken from the top edge.
const FloatPanelEnvironment::Screen kUpper{Rect(0, 900, 1920, 1080), Rect(0, 900, 1920, 1055)};
const FloatPanelEnvironment::Screen kRight{Rect(1440, 0, 1920, 1080), Rect(1440, 0, 1920, 1080)};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, PutsThePanelWhereTheSettingSays) {
    const PlacementCase& c = GetParam();
    Harness h;
    // The surroundings must be complete before the panel is shown: its size comes from the screen
    // and its place from the item, the cursor or the stored frame.
    h.desktop->screenList = c.screens;
    h.desktop->cursor = c.cursor;
    h.statusItem = c.statusItem;
    if (c.floatWindowRect) sharedDefaults().set(rawValue(SettingsKey::floatWindowRect), *c.floatWindowRect);

    h.presenter->showFloatPanel(c.position);

    ASSERT_NE(h.panel(), nullptr);
    EXPECT_TRUE(h.panel()->isVisible());
    // Compared as text, so that a failure prints readable rectangles.
    EXPECT_EQ(platform::rectToString(h.panel()->frame()), platform::rectToString(c.expected));
}

// Status item at y 876: the panel's top is 875 and its bottom 875 - 700 = 175. An item at x 1400
// would push it off the screen, so x becomes 1440 - 20 - 360 = 1060. A cursor at (5, 870) gives x
// 5 + 20 and y 870 - 20 - 700 = 150; at (2000, 500) y would be -220 and is raised to 20. A stored
// frame that is off screen loses its size too and returns at x 1440 - 360 = 1080, y 875 - 700 =
// 175.
INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    testing::Values(
        // The panel is 360 x 700 (0.8 of the 875 points visible), top edge one point under the item.
        PlacementCase{"StatusItemAtTheTopEdge", {mainScreen1440()}, AppearPosition::statusItem,
                      Rect(1000, 876, 24, 24), {}, {}, Rect(1000, 175, 360, 700)},
        PlacementCase{"StatusItemNearTheRightEnd", {mainScreen1440()}, AppearPosition::statusItem,
                      Rect(1400, 876, 24, 24), {}, {}, Rect(1060, 175, 360, 700)},
        PlacementCase{"StatusItemAboveItsScreen", {mainScreen1440()}, AppearPosition::statusItem,
                      Rect(1000, 900, 24, 24), {}, {}, Rect(1000, 199, 360, 700)},
        PlacementCase{"StatusItemOnAScreenAboveTheMainOne", {mainScreen1440(), kUpper}, AppearPosition::statusItem,
                      Rect(1000, 1956, 24, 24), {}, {}, Rect(1000, 1255, 360, 700)},
        PlacementCase{"NoStatusItemLeavesThePanel", {mainScreen1440()}, AppearPosition::statusItem, std::nullopt,
                      {}, {}, Rect(0, 0, 360, 700)},
        PlacementCase{"CursorNearTheBottomRightCorner", {mainScreen1440()}, AppearPosition::cursor, {}, {1430, 10},
                      {}, Rect(1060, 20, 360, 700)},
        PlacementCase{"CursorNearTheTopLeftCorner", {mainScreen1440()}, AppearPosition::cursor, {}, {5, 870}, {},
                      Rect(25, 150, 360, 700)},
        PlacementCase{"CursorOnASecondScreen", {mainScreen1440(), kRight}, AppearPosition::cursor, {}, {2000, 500},
                      {}, Rect(2020, 20, 360, 700)},
        PlacementCase{"LastPositionOnScreen", {mainScreen1440()}, AppearPosition::lastPosition, {}, {},
                      QStringLiteral("{{100, 50}, {400, 600}}"), Rect(100, 50, 400, 600)},
        PlacementCase{"LastPositionOffScreenComesBack", {mainScreen1440()}, AppearPosition::lastPosition, {}, {},
                      QStringLiteral("{{3000, 300}, {400, 600}}"), Rect(1080, 175, 360, 700)},
        PlacementCase{"LastPositionNeverStored", {mainScreen1440()}, AppearPosition::lastPosition, {}, {},
                      std::nullopt, Rect(0, 0, 360, 700)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// The inset is 1 plus whatever the item's origin lies above the top of the screen. An item at 910
// on a screen ending at 900 gives 10 + 1 = 11, so the panel's top is 899, the same as for an item
// at exactly 900. The upper screen ends at 900 + 1080 = 1980, which makes 1990 give 11 as well.
TEST(PlacementFormulas, TopInsetOfAStatusItem) {
    struct Row {
        Rect item, screen;
        double top;
    } rows[] = {
        {Rect(10, 876, 24, 24), Rect(0, 0, 1440, 900), 1},
        {Rect(10, 900, 24, 24), Rect(0, 0, 1440, 900), 1},
        {Rect(10, 910, 24, 24), Rect(0, 0, 1440, 900), 11},
        {Rect(10, 1956, 24, 24), Rect(0, 900, 1920, 1080), 1},
        {Rect(10, 1990, 24, 24), Rect(0, 900, 1920, 1080), 11},
    };
    for (const Row& r : rows) {
        const auto a = placement::statusItemAnchor(r.item, r.screen);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->insets.top, r.top) << platform::rectToString(r.item).toStdString();
        EXPECT_EQ(a->insets.right, 20);
        EXPECT_EQ(a->reference, r.item.origin);
    }
    // Without an item or without a screen there is no anchor.
    EXPECT_FALSE(placement::statusItemAnchor(std::nullopt, Rect(0, 0, 10, 10)));
    EXPECT_FALSE(placement::statusItemAnchor(Rect(0, 0, 10, 10), std::nullopt));
}

TEST(PlacementFormulas, StandaloneWindowFrame) {
    const Rect panel(100, 200, 360, 700);
    // With nothing stored the frame derives from the panel: y 200 - 40 = 160, height 700 + 20 =
    // 720, x and width unchanged.
    EXPECT_EQ(placement::standaloneWindowFrame(panel, std::nullopt), Rect(100, 160, 360, 720));
    EXPECT_EQ(placement::standaloneWindowFrame(panel, QStringLiteral("{{5, 6}, {700, 500}}")), Rect(5, 6, 700, 500));
    // Text that doesn't parse counts as nothing stored.
    EXPECT_EQ(placement::standaloneWindowFrame(panel, QStringLiteral("not a rectangle")), Rect(100, 160, 360, 720));
}

TEST(FloatPanelCreation, SizeAndStyle) {
    Harness h;
    h.presenter->showFloatPanel(AppearPosition::lastPosition);
    FloatPanel* p = h.panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->frame().size, (platform::Size{360, 700}));
    EXPECT_EQ(p->styleMask(), 0x8a);
    EXPECT_EQ(p->collectionBehavior(), appkit::kCanJoinAllSpaces);
    EXPECT_EQ(appkit::windowLevel(p), appkit::kPopUpMenuWindowLevel);
    EXPECT_EQ(p->minimumSize(), QSize(320, 240));
    EXPECT_EQ(p->cornerRadius(), 10);
    EXPECT_EQ(p->subContentViewController(), h.presenter->floatingMainViewController());
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(p->subContentViewController(), nullptr);
    // Made once: a second show keeps the panel.
    h.presenter->hideFloatPanel();
    h.presenter->showFloatPanel(AppearPosition::lastPosition);
    EXPECT_EQ(h.panel(), p);
}

TEST(FloatPanelCreation, WithoutAScreenThePanelIs360By640) {
    Harness h;
    // With no screen there is no visible height to take 0.8 of, so a fixed height has to serve.
    h.desktop->screenList.clear();
    h.presenter->showFloatPanel(AppearPosition::lastPosition);
    ASSERT_NE(h.panel(), nullptr);
    EXPECT_EQ(h.panel()->frame().size, (platform::Size{360, 640}));
}

TEST(FloatPanelKeepState, AlwaysResetResetsOnEveryShow) {
    // Of the three settings only 1 resets the selection, once for each of the two shows.
    for (int keep : {0, 1, 2}) {
        Harness h;
        sharedDefaults().set(rawValue(SettingsKey::keepState), qint64(keep));
        int resets = 0;
        // Subscribed before the first show, so that show is counted too. Only a jump to the first
        // entry counts as a reset.
        h.subscriptions << h.viewModel->selectList.sink([&](WindowViewModel::SelectionTarget t) {
            if (t == WindowViewModel::SelectionTarget::first) ++resets;
        });
        h.presenter->showFloatPanel(AppearPosition::cursor);
        h.presenter->hideFloatPanel();
        h.presenter->showFloatPanel(AppearPosition::cursor);
        EXPECT_EQ(resets, keep == 1 ? 2 : 0) << "keepState " << keep;
    }
}

// A panel made ahead of time owes one reset to its first showing, even under settings that
// otherwise keep the state. With keepState 1 that showing still resets once, not twice; the second
// showing then brings the count to 2, while the other settings stay at 1.
TEST(FloatPanelCreation, APreparedPanelIsMadeHiddenAndItsFirstShowingLooksNew) {
    for (int keep : {0, 1, 2}) {
        Harness h;
        sharedDefaults().set(rawValue(SettingsKey::keepState), qint64(keep));
        int resets = 0;
        h.subscriptions << h.viewModel->selectList.sink([&](WindowViewModel::SelectionTarget t) {
            if (t == WindowViewModel::SelectionTarget::first) ++resets;
        });
        h.presenter->prepareFloatPanel();
        FloatPanel* p = h.panel();
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->isVisible()) << "made, not shown";
        // isVisible alone can't tell a prepared panel from one that has no native window yet.
        EXPECT_TRUE(p->testAttribute(Qt::WA_WState_Created)) << "its window exists";
        EXPECT_NE(h.presenter->floatingMainViewController(), nullptr);
        h.presenter->prepareFloatPanel();
        EXPECT_EQ(h.panel(), p) << "prepared once";
        // Preparing must not reset by itself: the reset belongs to the showing.
        EXPECT_EQ(resets, 0);

        h.presenter->showFloatPanel(AppearPosition::cursor);
        EXPECT_EQ(h.panel(), p);
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(resets, 1) << "the first showing starts from the default state (keepState " << keep << ")";
        h.presenter->hideFloatPanel();
        h.presenter->showFloatPanel(AppearPosition::cursor);
        EXPECT_EQ(resets, keep == 1 ? 2 : 1) << "later showings follow the setting (keepState " << keep << ")";
    }
}

// ---- pin and dismiss ----

TEST(PinAndDismiss, APinnedPanelIsNotDismissed) {
    Harness h;
    // With this feature on, togglePinned pins the panel itself; with it off, the pin applies to
    // the standalone window.
    h.viewModel->enableNewPinFeature = true;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    h.presenter->togglePinned();
    ASSERT_TRUE(h.viewModel->isPinned.get());
    h.presenter->dismissFloatPanel(false);
    h.presenter->dismissFloatPanel(true);
    // Leaves time for a fade that should not have begun; the opacity below would reveal one that
    // stopped halfway.
    spin(std::chrono::milliseconds(800));
    EXPECT_TRUE(h.panel()->isVisible());
    EXPECT_EQ(h.panel()->windowOpacity(), 1.0);
}

TEST(PinAndDismiss, TheFadeHidesAndRestoresTheOpacity) {
    Harness h;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    h.presenter->dismissFloatPanel(true);
    EXPECT_TRUE(h.panel()->isVisible()); // fading
    ASSERT_TRUE(qmtest::waitUntil([&] { return !h.panel()->isVisible(); }, std::chrono::seconds(10)));
    // The fade works on the window's opacity. Left at its last value, it would make the next
    // showing of the same panel invisible.
    EXPECT_EQ(h.panel()->windowOpacity(), 1.0);
}

TEST(PinAndDismiss, NotAnimatedHidesAtOnce) {
    Harness h;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    h.presenter->dismissFloatPanel(false);
    // Checked without waiting: the hide must be done when the call returns.
    EXPECT_FALSE(h.panel()->isVisible());
}

TEST(PinAndDismiss, AShowDuringTheFadeKeepsThePanel) {
    Harness h;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    h.presenter->dismissFloatPanel(true);
    // Lets the fade get under way, so that the following show interrupts it instead of preceding
    // it.
    spin(std::chrono::milliseconds(50));
    h.presenter->showFloatPanel(AppearPosition::cursor);
    // The interrupted fade must neither go on nor hide the panel at its end, so the test waits
    // past that moment.
    spin(std::chrono::milliseconds(800));
    EXPECT_TRUE(h.panel()->isVisible());
    EXPECT_EQ(h.panel()->windowOpacity(), 1.0);
}

TEST(PinAndDismiss, APinDuringTheFadeKeepsThePanel) {
    // The pin has to stop the fade under both settings, even with the feature off, where it
    // doesn't change the panel's level.
    for (bool newPinFeature : {true, false}) {
        Harness h;
        h.viewModel->enableNewPinFeature = newPinFeature;
        h.presenter->showFloatPanel(AppearPosition::cursor);
        h.presenter->dismissFloatPanel(true);
        spin(std::chrono::milliseconds(50));
        // Sent through the view model instead of calling togglePinned, so the presenter's
        // subscription is tested along with it.
        h.viewModel->toggleAlwaysOnTop.send();
        spin(std::chrono::milliseconds(800));
        EXPECT_TRUE(h.panel()->isVisible()) << newPinFeature;
        EXPECT_EQ(h.panel()->windowOpacity(), 1.0);
    }
}

TEST(PinAndDismiss, PinLevels) {
    Harness h;
    h.viewModel->enableNewPinFeature = true;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    EXPECT_EQ(appkit::windowLevel(h.panel()), 101);
    h.presenter->togglePinned();
    EXPECT_TRUE(h.viewModel->isPinned.get());
    EXPECT_EQ(appkit::windowLevel(h.panel()), 3);
    h.presenter->togglePinned();
    EXPECT_FALSE(h.viewModel->isPinned.get());
    // Unpinning does not go back to the 101 of a fresh panel: the order is 101, then 3 while
    // pinned, then 8.
    EXPECT_EQ(appkit::windowLevel(h.panel()), 8);
}

TEST(PinAndDismiss, WithoutTheNewPinFeatureTheStandaloneWindowIsPinned) {
    Harness h;
    h.viewModel->enableNewPinFeature = false;
    h.presenter->showFloatPanel(AppearPosition::cursor);
    // No standalone window: only the flag flips.
    h.presenter->togglePinned();
    EXPECT_TRUE(h.viewModel->isPinned.get());
    EXPECT_EQ(appkit::windowLevel(h.panel()), 101);
    // Clears the flag again, so that the toggle after the window has opened pins it instead of
    // unpinning it.
    h.presenter->togglePinned();
    h.presenter->showStandaloneWindow();
    ASSERT_NE(h.presenter->mainWindow(), nullptr);
    h.presenter->togglePinned();
    EXPECT_EQ(appkit::windowLevel(h.presenter->mainWindow()), 3);
    // The panel keeps its level, since the pin went to the standalone window.
    EXPECT_EQ(appkit::windowLevel(h.panel()), 101);
}

// ---- the dispatcher ----

struct Command {
    const char* name;
    // A maker instead of a finished value, so that the command is built inside the running test,
    // once for each pass of its loop.
    std::function<WT()> make;
};

class Dispatcher : public testing::TestWithParam<Command> {};

TEST_P(Dispatcher, HidesAnUnpinnedPanelAndKeepsAPinnedOne) {
    // Each pass gets its own harness, so a pin or a hidden panel doesn't carry over. The expected
    // visibility is simply the pinned flag.
    for (bool pinned : {false, true}) {
        Harness h;
        h.viewModel->enableNewPinFeature = true;
        h.presenter->showFloatPanel(AppearPosition::cursor);
        if (pinned) h.presenter->togglePinned();
        h.viewModel->showWindow.send(GetParam().make());
        EXPECT_EQ(h.panel()->isVisible(), pinned) << (pinned ? "pinned" : "unpinned");
    }
}

// Null arguments will do, as the test looks only at the panel. The floatPanel command is left out
// because it shows the panel instead of hiding it; it has a test of its own.
INSTANTIATE_TEST_SUITE_P(
    EveryCommand, Dispatcher,
    testing::Values(Command{"CloseOfNoWindow", [] { return WT::close(nullptr); }},
                    Command{"Preferences", [] { return WT::preferences(WindowViewModel::PreferenceTab::about); }},
                    Command{"EditSmartList", [] { return WT::editSmartList(nullptr); }},
                    Command{"EditText", [] { return WT::editText(nullptr); }},
                    Command{"Welcome", [] { return WT::welcome(); }},
                    Command{"StandaloneWindow", [] { return WT::standaloneWindow(); }}),
    [](const testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

TEST(DispatcherWindows, FloatPanelCommandShowsThePanelAtTheStatusItem) {
    Harness h;
    h.statusItem = Rect(1000, 876, 24, 24);
    h.viewModel->showWindow.send(WT::floatPanel());
    ASSERT_NE(h.panel(), nullptr);
    EXPECT_TRUE(h.panel()->isVisible());
    // The same sum as in the placement table: 876 - 1 - 700 = 175. It shows that the command uses
    // the status item's position.
    EXPECT_EQ(h.panel()->frame(), Rect(1000, 175, 360, 700));
}

TEST(DispatcherWindows, CloseReleasesTheWindowAndLetsTheApplicationGoBack) {
    Harness h;
    int accessory = 0;
    // dropFirst skips the first value delivered, so the count reaches 1 with the first close.
    h.subscriptions << h.viewModel->accessoryModePublisher.publisher().dropFirst().sink([&](const platform::Void&) { ++accessory; });
    int regular = 0;
    QObject::connect(h.presenter.get(), &WindowPresenter::regularActivationPolicyRequested, [&] { ++regular; });

    h.viewModel->showWindow.send(WT::preferences(WindowViewModel::PreferenceTab::general));
    // A QPointer turns null when its window is deleted, which lets the test watch the deletion
    // without owning the window.
    QPointer<PreferencesWindowBase> first = h.presenter->preferencesWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_GE(regular, 1);
    EXPECT_EQ(first->windowTitle(), "Settings");

    first->close();
    // The presenter lets go of the window during close(); the deletion may come later from the
    // event loop, hence the wait further down.
    EXPECT_EQ(h.presenter->preferencesWindow(), nullptr);
    EXPECT_EQ(accessory, 1);
    ASSERT_TRUE(qmtest::waitUntil([&] { return first.isNull(); }));

    h.viewModel->showWindow.send(WT::preferences(WindowViewModel::PreferenceTab::sync));
    ASSERT_NE(h.presenter->preferencesWindow(), nullptr);
    EXPECT_EQ(h.presenter->preferencesWindow()->selectedTab(), WindowViewModel::PreferenceTab::sync);

    // A close of a window nobody holds still reports the close.
    QWidget stranger;
    h.viewModel->showWindow.send(WT::close(&stranger));
    EXPECT_EQ(accessory, 2);
    // Closing a foreign widget must not release the window the presenter does hold.
    EXPECT_NE(h.presenter->preferencesWindow(), nullptr);
}

TEST(DispatcherWindows, OpenWindowsAreReusedForTheNewRequest) {
    Harness h;
    int reloads = 0;
    // Counts reloads through a pointer to the test's counter, so the number can be read without
    // access to the editor's own type.
    struct CountingEditor : EditTextWindowBase {
        CountingEditor(WindowViewModel* vm, int* n) : EditTextWindowBase(vm), reloads(n) {}
        void reloadContent() override { ++*reloads; }
        int* reloads;
    };
    WindowPresenter::Factories f;
    // Only the editor's maker is replaced, and before the first editor request, because an open
    // window is reused and the maker isn't asked again.
    f.makeEditTextWindow = [&](WindowViewModel* vm) { return new CountingEditor(vm, &reloads); };
    h.presenter->setFactories(f);

    h.viewModel->showWindow.send(WT::preferences(WindowViewModel::PreferenceTab::general));
    auto* settings = h.presenter->preferencesWindow();
    // Moves the window away from where it was opened, so that a new centring can be noticed.
    settings->move(0, 0);
    h.viewModel->showWindow.send(WT::preferences(WindowViewModel::PreferenceTab::about));
    EXPECT_EQ(h.presenter->preferencesWindow(), settings);
    EXPECT_EQ(settings->selectedTab(), WindowViewModel::PreferenceTab::about);
    EXPECT_NE(settings->pos(), QPoint(0, 0)); // centred again

    h.viewModel->showWindow.send(WT::editSmartList(fakeList(1)));
    auto* smart = h.presenter->editSmartListWindow();
    h.viewModel->showWindow.send(WT::editSmartList(fakeList(2)));
    EXPECT_EQ(h.presenter->editSmartListWindow(), smart);
    // Reuse has to swap the content too, or the window would go on editing the first list.
    EXPECT_EQ(smart->pasteList(), fakeList(2));
    EXPECT_EQ(smart->windowTitle(), "Edit Smart List");

    h.viewModel->showWindow.send(WT::editText(fakeItem(1)));
    auto* text = h.presenter->editTextWindow();
    h.viewModel->showWindow.send(WT::editText(fakeItem(2)));
    EXPECT_EQ(h.presenter->editTextWindow(), text);
    EXPECT_EQ(text->pasteItem(), fakeItem(2));
    EXPECT_EQ(reloads, 2);
}

TEST(DispatcherWindows, StandaloneWindowOpensBelowThePanelThenWhereItClosed) {
    Harness h;
    // Puts the panel at x 500 + 20 = 520 and y 800 - 20 - 700 = 80, inside the screen without any
    // correction.
    h.desktop->cursor = {500, 800};
    h.presenter->showFloatPanel(AppearPosition::cursor);
    // Copied before the command, which hides the panel.
    const Rect f = h.panel()->frame();

    h.viewModel->showWindow.send(WT::standaloneWindow());
    QPointer<MainWindowBase> window = h.presenter->mainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(h.viewModel->isStandaloneWindow.get());
    EXPECT_FALSE(h.panel()->isVisible());
    // With the panel at (520, 80) and 360 x 700, the window opens at (520, 40) with 360 x 720.
    EXPECT_EQ(qtFrameFlipped(window), Rect(f.minX(), f.minY() - 40, f.width(), f.height() + 20));

    window->setGeometry(200, 100, 700, 500);
    // Read before close(), after which the window may be deleted at any turn of the event loop.
    const Rect closedAt = qtFrameFlipped(window);
    window->close();
    EXPECT_FALSE(h.viewModel->isStandaloneWindow.get());
    EXPECT_EQ(h.presenter->mainWindow(), nullptr);
    // Waits until the old window is really gone, so the frame checked below can only come from a
    // newly made one.
    ASSERT_TRUE(qmtest::waitUntil([&] { return window.isNull(); }));

    h.viewModel->showWindow.send(WT::standaloneWindow());
    ASSERT_NE(h.presenter->mainWindow(), nullptr);
    EXPECT_EQ(qtFrameFlipped(h.presenter->mainWindow()), closedAt);
}

TEST(DatabaseWindowTest, ReusedWhileOpenForTheListAskedForAndMadeAgainAfterClosing) {
    Harness h;
    // A frame stored earlier would replace the default size of 1024 x 600 expected below.
    defaults::UserDefaults::standard().remove(DatabaseWindow::frameDefaultsKey());
    int accessory = 0;
    h.subscriptions << h.viewModel->accessoryModePublisher.publisher().dropFirst().sink([&](const platform::Void&) { ++accessory; });

    h.presenter->openDatabaseWindow(nullptr);
    QPointer<DatabaseWindow> first = h.presenter->databaseWindow();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(1024, 600));
    EXPECT_EQ(first->objectName(), "database-window");
    EXPECT_EQ(first->windowTitle(), "Database View");
    EXPECT_EQ(first->pasteList(), nullptr);

    h.presenter->openDatabaseWindow(fakeList(1));
    // The open window is kept and only its list changes.
    EXPECT_EQ(h.presenter->databaseWindow(), first.data());
    EXPECT_EQ(first->pasteList(), fakeList(1));

    first->move(40, 50);
    const QRect closedAt = first->geometry();
    first->close();
    EXPECT_EQ(accessory, 1);
    ASSERT_TRUE(qmtest::waitUntil([&] { return first.isNull(); }));

    h.presenter->openDatabaseWindow(fakeList(2));
    DatabaseWindow* second = h.presenter->databaseWindow();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pasteList(), fakeList(2));
    // The new window takes over the place of the closed one, not the default.
    EXPECT_EQ(second->geometry(), closedAt);
    // Removes the frame this test caused to be stored, so it doesn't reach later tests through the
    // shared defaults.
    defaults::UserDefaults::standard().remove(DatabaseWindow::frameDefaultsKey());
}

} // namespace

namespace {

TEST(StatusItemEntryPoints, InvokableByName) {
    Harness h;
    h.desktop->cursor = {300, 600};
    // Lookup by name happens at run time: a renamed method or a changed argument type still
    // compiles, but invokeMethod then returns false. The assertions on its result guard those
    // names.
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "showFloatPanelAt", Q_ARG(int, 1)));
    bool visible = false;
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "isFloatPanelVisible", Q_RETURN_ARG(bool, visible)));
    EXPECT_TRUE(visible);
    // 300 + 20 = 320, so the argument 1 chose the cursor's position.
    EXPECT_EQ(h.panel()->frame().minX(), 320);
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "dismissFloatPanel", Q_ARG(bool, false)));
    EXPECT_FALSE(h.panel()->isVisible());
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "togglePinned"));
    EXPECT_TRUE(h.viewModel->isPinned.get());

    // The standalone window: ordered out, then in again; it still exists in between.
    h.presenter->showStandaloneWindow();
    MainWindowBase* window = h.presenter->mainWindow();
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "toggleStandaloneWindowFromStatusItem"));
    EXPECT_FALSE(window->isVisible());
    // Ordering out differs from closing: the presenter keeps the same window, and the standalone
    // flag stays set although nothing is visible.
    EXPECT_EQ(h.presenter->mainWindow(), window);
    EXPECT_TRUE(h.viewModel->isStandaloneWindow.get());
    ASSERT_TRUE(QMetaObject::invokeMethod(h.presenter.get(), "toggleStandaloneWindowFromStatusItem"));
    EXPECT_TRUE(window->isVisible());
}

} // namespace

namespace {

TEST(DispatcherWindows, AFactoryWithoutAWindowStillBringsTheApplicationForward) {
    Harness h;
    WindowPresenter::Factories f;
    // A maker may return null. The presenter then holds no window, yet must still ask for the
    // regular activation policy.
    f.makePreferencesWindow = [](WindowViewModel*) -> PreferencesWindowBase* { return nullptr; };
    h.presenter->setFactories(f);
    int regular = 0;
    QObject::connect(h.presenter.get(), &WindowPresenter::regularActivationPolicyRequested, [&] { ++regular; });
    h.viewModel->showWindow.send(WT::preferences(WindowViewModel::PreferenceTab::sync));
    EXPECT_EQ(h.presenter->preferencesWindow(), nullptr);
    EXPECT_GE(regular, 1);
}

} // namespace
