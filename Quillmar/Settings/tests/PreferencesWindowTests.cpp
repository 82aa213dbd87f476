// The settings window: its tab bar, the lazily made tabs, the size it takes from each, and the
// presenter's reuse of it while it is open.
#include "Quillmar/Settings/PreferencesWindowController.h"
#include "SettingsFixture.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using Tab = WindowViewModel::PreferenceTab;

// A tab of a given size that counts how often it appears.
class SizedTab : public PreferencesTabController {
public:
    // The counter belongs to the test and must outlive the tab, which keeps only the pointer.
    SizedTab(QSize size, int* appearances) : m_size(size), m_appearances(appearances) {}
    void viewWillAppear() override { ++*m_appearances; }

protected:
    QWidget* loadView() override {
        auto* w = new QWidget;
        // Equal minimum and maximum sizes fix the view, so the window has exactly one size to
        // adopt for this tab.
        w->setMinimumSize(m_size);
        w->setMaximumSize(m_size);
        return w;
    }

private:
    QSize m_size;
    int* m_appearances;
};

class PreferencesWindow : public ::testing::Test {
protected:
    // Passing a factory map decides which tabs can be made; an identifier without a factory counts
    // as a tab that does not exist yet.
    std::unique_ptr<PreferencesWindowController> make(std::map<QString, PreferencesTabFactory> factories =
                                                          PreferencesWindowController::defaultTabFactories()) {
        return std::make_unique<PreferencesWindowController>(&viewModel, fixture.environment(), std::move(factories));
    }
    int visibleItems(PreferencesWindowController& w) {
        int n = 0;
        // Each bool adds 0 or 1, so the sum is the number of visible items.
        for (QAction* a : w.toolbar()->actions()) n += a->isVisible();
        return n;
    }
    int checkedItems(PreferencesWindowController& w) {
        int n = 0;
        for (QAction* a : w.toolbar()->actions()) n += a->isChecked();
        return n;
    }

    // Both members outlive the windows, which are locals of the tests and hold pointers to the
    // view model and to the fixture's stores.
    SettingsFixture fixture;
    WindowViewModel viewModel;
};

TEST_F(PreferencesWindow, StartsOnGeneralWithOnlyThatTabMade) {
    auto w = make();
    EXPECT_EQ(w->selectedItemIdentifier(), "general");
    EXPECT_EQ(w->windowTitle(), "Settings");
    EXPECT_EQ(w->objectName(), "Settings");
    EXPECT_TRUE(w->tabController("general"));
    EXPECT_FALSE(w->tabController("shortcuts"));
    EXPECT_FALSE(w->tabController("advanced"));
    // All seven items show from the start although only the General tab has been made; an item
    // depends on its factory, not on a built controller.
    EXPECT_EQ(visibleItems(*w), 7);
    EXPECT_EQ(w->toolbarItem("general")->text(), "General");
    EXPECT_EQ(w->toolbarItem("excludeRules")->text(), "Exclusion Rules");
}

TEST_F(PreferencesWindow, EachSwitchSelectsOneItemAndTitlesTheWindow) {
    auto factories = PreferencesWindowController::defaultTabFactories();
    // Leaves "about" without a factory, to reach the path for a tab that cannot be made.
    factories.erase("about");
    auto w = make(factories);
    w->show();
    // The list returns to "advanced" so that a switch to a tab already made is covered too.
    for (const char* id : {"shortcuts", "advanced", "general", "advanced"}) {
        ASSERT_TRUE(w->showTabItem(id)) << id;
        EXPECT_EQ(w->selectedItemIdentifier(), id);
        EXPECT_EQ(checkedItems(*w), 1);
        EXPECT_EQ(w->windowTitle(), w->toolbarItem(id)->text());
        EXPECT_EQ(w->currentTabView(), w->tabController(id)->view());
        // One container widget sits between the tab's view and the window body, hence the two
        // parent steps.
        EXPECT_EQ(w->currentTabView()->parentWidget()->parentWidget(), w->body()) << "the tab is in the window";
    }
    // Each tab was made once and kept.
    PreferencesTabController* advanced = w->tabController("advanced");
    w->onShowShortcuts();
    w->onShowAdvanced();
    EXPECT_EQ(w->tabController("advanced"), advanced);
    // A refused switch returns false and keeps the current selection, unlike selectTab, which
    // falls back to General.
    EXPECT_FALSE(w->showTabItem("about")) << "not built yet";
    EXPECT_EQ(w->selectedItemIdentifier(), "advanced");
    // With "about" gone, labs is the last item. One step forward wraps to general and the next
    // reaches shortcuts; two steps back pass general and wrap to labs.
    w->onShowLabs();
    // Ctrl+Tab and Ctrl+Shift+Tab walk the items that exist, round the end.
    w->showNeighbourTab(+1);
    EXPECT_EQ(w->selectedItemIdentifier(), "general");
    w->showNeighbourTab(+1);
    EXPECT_EQ(w->selectedItemIdentifier(), "shortcuts");
    w->showNeighbourTab(-1);
    w->showNeighbourTab(-1);
    EXPECT_EQ(w->selectedItemIdentifier(), "labs");
}

TEST_F(PreferencesWindow, TheOpenersTabOrGeneralWhenItDoesNotExistYet) {
    auto factories = PreferencesWindowController::defaultTabFactories();
    factories.erase("about");
    auto w = make(factories);
    w->selectTab(Tab::shortcuts);
    EXPECT_EQ(w->selectedItemIdentifier(), "shortcuts");
    EXPECT_EQ(w->windowTitle(), "Shortcuts");
    // The missing tab sends the selection from shortcuts to general, and neither the missing tab
    // nor an unrelated one gets a controller on the way.
    w->selectTab(Tab::about);
    EXPECT_EQ(w->selectedItemIdentifier(), "general");
    EXPECT_FALSE(w->tabController("about"));
    EXPECT_FALSE(w->tabController("advanced"));
}

TEST_F(PreferencesWindow, TheWindowTakesEachTabsSizeKeepingItsTopEdge) {
    int tallShown = 0, shortShown = 0;
    // The two fixed sizes differ in both directions: 500 by 400 against 640 by 200. Growing and
    // shrinking are therefore both exercised, in width as well as height.
    auto w = make({{"general", [&](PreferencesWindowController*) { return new SizedTab({500, 400}, &tallShown); }},
                   {"sync", [&](PreferencesWindowController*) { return new SizedTab({640, 200}, &shortShown); }}});
    w->show();
    w->move(100, 120);
    // The condition is never true, so this uses up its 50 ms, giving the move time to take effect
    // before the top edge is read.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    const int top = w->geometry().top();
    // The window is as tall as the tab plus the toolbar, so the General tab gives 400 plus this
    // height.
    const int toolbar = w->toolbar()->sizeHint().height();
    EXPECT_EQ(w->geometry().height(), 400 + toolbar);
    w->selectTab(Tab::sync);
    EXPECT_TRUE(w->toolbarItem("sync")->isVisible()) << "a tab given later gets its item";
    EXPECT_EQ(w->geometry().top(), top);
    EXPECT_EQ(w->geometry().size(), QSize(640, 200 + toolbar));
    w->selectTab(Tab::sync);
    EXPECT_EQ(w->geometry().size(), QSize(640, 200 + toolbar)) << "the same tab again changes nothing";
    // Selecting sync twice counts as two appearances, even though the second call changes neither
    // the tab nor the size.
    EXPECT_EQ(shortShown, 2);
    w->onShowGeneral();
    EXPECT_EQ(w->geometry().top(), top);
    EXPECT_EQ(w->geometry().height(), 400 + toolbar);
    // General appeared once when the window started on it and once on the return from sync.
    EXPECT_EQ(tallShown, 2);
}

TEST_F(PreferencesWindow, ClosingReportsOnceWithThisWindow) {
    auto w = make();
    int closes = 0;
    QWidget* closed = nullptr;
    QObject::connect(w.get(), &OnDemandWindow::windowWillClose, [&](QWidget* window) {
        ++closes;
        closed = window;
    });
    w->show();
    w->close();
    EXPECT_EQ(closes, 1);
    // The signal passes the window itself, which lets a listener tell which window is closing.
    EXPECT_EQ(closed, w.get());
}

TEST_F(PreferencesWindow, TheFactoryMakesAPreferencesWindow) {
    const WindowFactories f = settingsWindowFactories(fixture.environment());
    ASSERT_TRUE(f.makePreferencesWindow);
    EXPECT_FALSE(f.makeMainWindow) << "the other makers stay the presenter's";
    // The factory returns a raw pointer that the caller owns. The cast below confirms the concrete
    // class behind the base type.
    std::unique_ptr<PreferencesWindowBase> w(f.makePreferencesWindow(&viewModel));
    EXPECT_TRUE(dynamic_cast<PreferencesWindowController*>(w.get()));
}

} // namespace
