// The edit-smart-list window over a store: creating and editing smart lists, the selection
// refresh, the one close notice, and a save that fails.
#include "SmartListsFixture.h"

#include "Quillmar/SmartLists/EditSmartListWindowController.h"
#include "Quillmar/SmartLists/SmartListWindowFactory.h"

#include "Quillmar/Common/WindowViewModel.h"
#include "SmartListCore/PasteListExtension.h"
#include "SmartListKit/PredicateView.h"
#include "SmartListKit/RoundButton.h"

#include <QToolButton>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace smartliststest;

namespace {

// Runs one window directly over the fixture's view context, so what Save writes can be read back
// through view() at once. The same window serves several open() calls in a test, which also
// exercises configuring it anew.
class EditSmartListWindowTest : public SmartListsTest {
protected:
    void SetUp() override {
        SmartListsTest::SetUp();
        vm = std::make_unique<WindowViewModel>();
        window = std::make_unique<EditSmartListWindowController>(vm.get(), &view());
    }
    void TearDown() override {
        // The window was built on raw pointers to the view model and the context, so it is
        // destroyed before both.
        window.reset();
        vm.reset();
        SmartListsTest::TearDown();
    }
    void open(PasteList* list) {
        window->configure(list);
        window->makeKeyAndOrderFront();
        // A failed assertion here ends this helper, not the test that called it.
        ASSERT_TRUE(qmtest::waitUntil([&] { return window->isVisible(); }));
    }
    EditSmartListView* editor() const { return window->editorView(); }
    PasteList* smartList(const QString& name) { return PasteList::fetchList(name, view()); }

    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<EditSmartListWindowController> window;
};

TEST_F(EditSmartListWindowTest, CreatingASmartListSavesOneListWithTheEnteredName) {
    QSignalSpy closes(window.get(), &OnDemandWindow::windowWillClose);
    open(nullptr);
    EXPECT_EQ(window->windowTitle(), "Edit Smart List");
    EXPECT_EQ(editor()->nameField()->text(), "");
    // A new list starts with the one condition of newListRule(), created today.
    ASSERT_EQ(editor()->rows().size(), 1);
    EXPECT_EQ(editor()->rows()[0]->dateButton()->text(), "is today");
    QTest::keyClicks(editor()->nameField(), "Recent");
    // click() runs the whole save before it returns, so the checks below need no waiting.
    editor()->saveButton()->click();

    EXPECT_EQ(listNames(), QStringList{"Recent"});
    PasteList* list = smartList("Recent");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->listType(), PasteList::smartListType);
    EXPECT_EQ(list->listStyle(), 1);
    EXPECT_FALSE(view().hasChanges());
    // The exact bytes pin the stored format: "all" is written as 1, and the typed name ends up as
    // ruleName inside the rule as well as in the list's own name.
    EXPECT_EQ(list->filterRuleData(),
              QByteArray(R"({"ruleName":"Recent","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closes.count(), 1);
}

// Opens one window for a readable list, an unreadable one and the first again, then saves, to show
// that nothing carries over between openings and that an edit changes the list in place.
TEST_F(EditSmartListWindowTest, EditingAListShowsItsRuleAndReplacesItWithoutANewList) {
    PasteList* links = makeLinkSmartList(view());
    PasteList* other = view().insert<PasteList>();
    other->setListType(PasteList::smartListType);
    // Bytes that do not parse as a rule stand for a list whose stored rule cannot be read.
    other->setFilterRuleData("not a rule");
    save(view());

    open(links);
    EXPECT_EQ(editor()->nameField()->text(), "Link");
    EXPECT_EQ(editor()->composeButton()->text(), "all");
    ASSERT_EQ(editor()->rows().size(), 1);
    EXPECT_EQ(editor()->rows()[0]->typeButton()->text(), "Link");
    // A second opening for another list shows that list: its rule does not read, so the
    // new-list rule with an empty name.
    open(other);
    EXPECT_EQ(editor()->nameField()->text(), "");
    EXPECT_EQ(editor()->rows()[0]->dateButton()->text(), "is today");
    // Save stays off while the name is empty, so a list cannot be saved here until something is
    // typed.
    EXPECT_FALSE(editor()->saveButton()->isEnabled());

    open(links);
    // Typed keys are added to the text already there, so without clearing, "Link" would stay part
    // of the new name.
    editor()->nameField()->clear();
    QTest::keyClicks(editor()->nameField(), "Web links");
    // Adds a second condition below the first; the saved rule must then hold two.
    editor()->rows()[0]->addButton()->click();
    editor()->saveButton()->click();
    EXPECT_EQ(links->name(), "Web links");
    // A saved edit leaves the list marked as not synced.
    EXPECT_FALSE(links->synced());
    const auto rule = filterRule(*links);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->predicateTypes.size(), 2);
    // Still the two lists made at the start: the edit added no third.
    EXPECT_EQ(listNames().size(), 2);
    EXPECT_FALSE(view().hasChanges());
}

// Setting the selection to the list it already holds would look like no change, so the refresh
// shows up as two steps: null, then the same list again.
TEST_F(EditSmartListWindowTest, SavingTheSelectedListMakesTheViewsFetchAgain) {
    PasteList* today = makeTodaySmartList(view());
    PasteList* text = makeTextSmartList(view());
    save(view());
    QList<PasteList*> seen;
    auto subscription = vm->selectedList.publisher().sink([&](PasteList* const& l) { seen << l; });

    vm->selectedList = today;
    // Drops what arrived while subscribing and selecting, so that seen holds just what the save
    // causes.
    seen.clear();
    open(today);
    editor()->saveButton()->click();
    // One save gives exactly two values: the cleared selection, then today once more.
    EXPECT_EQ(seen, (QList<PasteList*>{nullptr, today}));

    // Another list is selected: the selection is left alone, for an edit and for a new list.
    seen.clear();
    // The today list is still selected while the text list is edited, so neither this save nor the
    // new list's may publish anything.
    open(text);
    editor()->saveButton()->click();
    open(nullptr);
    QTest::keyClicks(editor()->nameField(), "New");
    editor()->saveButton()->click();
    EXPECT_TRUE(seen.isEmpty());
    // A new list while nothing is selected sets the empty selection twice.
    vm->selectedList = nullptr;
    seen.clear();
    open(nullptr);
    QTest::keyClicks(editor()->nameField(), "Newer");
    editor()->saveButton()->click();
    // No edited list and no selected list count as a match, so the refresh runs with null in both
    // steps.
    EXPECT_EQ(seen, (QList<PasteList*>{nullptr, nullptr}));
}

TEST_F(EditSmartListWindowTest, CancelAndTheCloseButtonEndWithOneCloseNoticeAndWriteNothing) {
    // Way 0 presses Cancel and way 1 closes the window itself; both must give the same single
    // notice.
    for (int way = 0; way < 2; ++way) {
        // A new window for each way keeps the spy's count to that way alone.
        auto w = std::make_unique<EditSmartListWindowController>(vm.get(), &view());
        QSignalSpy closes(w.get(), &OnDemandWindow::windowWillClose);
        w->configure(nullptr);
        w->show();
        QTest::keyClicks(w->editorView()->nameField(), "Unsaved");
        if (way == 0) w->editorView()->cancelButton()->click();
        else w->close();
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(closes.count(), 1);
    }
    EXPECT_TRUE(listNames().isEmpty());
    EXPECT_FALSE(view().hasChanges());
}

// Refuses a new list and then an edit, and finally lets the edit through, all in one window that
// stays open between the attempts.
TEST_F(EditSmartListWindowTest, AFailedSaveSaysSoAndKeepsTheWindowAndTheEdits) {
    PasteList* links = makeLinkSmartList(view());
    save(view());
    // Taken before the failure so the rule can be compared byte for byte after the refused edit.
    const QByteArray storedRule = links->filterRuleData();
    // Switched on after the fixture's own save, which would otherwise be refused too.
    setListWritesFail(true);

    // A new list.
    QSignalSpy closes(window.get(), &OnDemandWindow::windowWillClose);
    open(nullptr);
    QTest::keyClicks(editor()->nameField(), "Doomed");
    editor()->saveButton()->click();
    ASSERT_TRUE(qmtest::waitUntil([&] { return window->saveFailedAlert() && window->saveFailedAlert()->isVisible(); }));
    EXPECT_EQ(window->saveFailedAlert()->text(), "The smart list could not be saved.");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(editor()->nameField()->text(), "Doomed");
    EXPECT_FALSE(view().hasChanges()); // nothing half-done waits in the context
    EXPECT_EQ(listNames(), QStringList{"Link"});

    // An edit: the list keeps its stored name and rule.
    window->saveFailedAlert()->close();
    open(links);
    editor()->nameField()->clear();
    QTest::keyClicks(editor()->nameField(), "Renamed");
    editor()->saveButton()->click();
    // The first alert was closed above, so a visible one here comes from the second refused save.
    ASSERT_TRUE(qmtest::waitUntil([&] { return window->saveFailedAlert() && window->saveFailedAlert()->isVisible(); }));
    EXPECT_EQ(links->name(), "Link");
    EXPECT_EQ(links->filterRuleData(), storedRule);
    EXPECT_FALSE(view().hasChanges());

    // Once the store takes writes again, Save works from the same edits.
    window->saveFailedAlert()->close();
    setListWritesFail(false);
    editor()->saveButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(links->name(), "Renamed");
    // "Doomed" is not among the lists: the later successful save brings nothing back from the
    // refused one.
    EXPECT_EQ(listNames(), QStringList{"Renamed"});
    // Three presses of Save, two refused and one accepted, give one close notice; opening another
    // list in the visible window gives none.
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(EditSmartListWindowTest, TheFactoryMakesTheWindowOverTheGivenContext) {
    WindowFactories f = smartListWindowFactories(&view());
    ASSERT_TRUE(f.makeEditSmartListWindow);
    EXPECT_FALSE(f.makeMainWindow);
    // The maker returns a bare pointer without a parent, so the test takes ownership.
    std::unique_ptr<EditSmartListWindowBase> w(f.makeEditSmartListWindow(vm.get()));
    auto* controller = qobject_cast<EditSmartListWindowController*>(w.get());
    ASSERT_NE(controller, nullptr);
    controller->configure(nullptr);
    // The window is not shown here: the key events and click() go straight to the widgets.
    QTest::keyClicks(controller->editorView()->nameField(), "Made");
    controller->editorView()->saveButton()->click();
    EXPECT_EQ(listNames(), QStringList{"Made"});
}

} // namespace
