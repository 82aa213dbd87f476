/*
 * Drives a PasteViewController through the view model's messages and properties, the search field
 * and real focus changes, and reads the results from the journal and the field. Much depends on
 * timing. A reset and the search mode take effect within the call, while query changes, focus
 * requests and scrolls arrive on the main run loop. The tests check on both sides of drain() to
 * keep that difference in place. Tests that need the keyboard show the content and wait for it to
 * become active first, since focus has no effect in an inactive window.
 */
#include "PanelFixture.h"

#include "PanelKit/FloatPanel.h"
#include "Quillmar/Panel/MainContainerViewController.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace panelfixture;
using Target = WindowViewModel::SelectionTarget;

namespace {

// What the content sends on the view model for each editing command of the search field.
struct Traffic {
    // Declared before the subscriptions, so it is destroyed after them and a handler can't write
    // into a list that is gone. The handlers capture this, so an object of this type has to stay
    // where it was made.
    QStringList sent;
    platform::CancellableSet subscriptions;
    explicit Traffic(WindowViewModel& vm) {
        subscriptions << vm.hitEnterButton.sink([this](const platform::Void&) { sent << "hitEnterButton"; });
        subscriptions << vm.loseSearchFieldFocus.sink([this](const platform::Void&) { sent << "loseSearchFieldFocus"; });
        subscriptions << vm.selectItem.sink([this](const Target& t) {
            // Indexed by the numeric value of the target, so the names must stand in the order of
            // the enum: 0 is first, 3 is next. A new or moved enumerator needs the same change
            // here.
            static const char* names[] = {"first", "last", "previous", "next", "empty"};
            sent << QStringLiteral("selectItem %1").arg(names[int(t)]);
        });
    }
};

} // namespace

class PasteViewControllerTest : public PanelTest {};

TEST_F(PasteViewControllerTest, SearchFieldCommands) {
    // handled tells the field whether to stop there. Tab sends its messages and still returns
    // false, so the field also does its own Tab handling. Without a selection Tab asks for the
    // first item; with one it only gives up the focus and the selection stays as it is.
    struct Case {
        TextCommand command;
        bool hasSelectedItems;
        QStringList sent;
        bool handled;
    };
    const std::vector<Case> cases = {
        {TextCommand::insertNewline, false, {"hitEnterButton"}, true},
        {TextCommand::moveDown, true, {"loseSearchFieldFocus", "selectItem next"}, true},
        {TextCommand::moveUp, true, {"loseSearchFieldFocus", "selectItem previous"}, true},
        {TextCommand::insertTab, false, {"loseSearchFieldFocus", "selectItem first"}, false},
        {TextCommand::insertTab, true, {"loseSearchFieldFocus"}, false},
        {TextCommand::insertBacktab, false, {}, false},
        {TextCommand::cancelOperation, false, {}, false},
    };
    PasteViewController* c = makeContent();
    for (const Case& k : cases) {
        vm->hasSelectedItems = k.hasSelectedItems;
        // New for each case, so a case sees only its own messages and the earlier subscriptions
        // have ended.
        Traffic traffic(*vm);
        EXPECT_EQ(c->doCommand(c->searchField(), k.command), k.handled) << int(k.command);
        EXPECT_EQ(traffic.sent, k.sent) << int(k.command);
    }
}

TEST_F(PasteViewControllerTest, KeysInTheSearchFieldBecomeCommands) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<TextCommand> command;
    };
    // The keypad modifier is ignored, because some platforms set it on arrow keys and on the
    // keypad's Enter. Any other modifier in the table makes the key an ordinary one: Shift+Down
    // has to go on extending the selection in the text. Backtab is the exception, since it comes
    // with Shift by nature.
    const std::vector<Case> cases = {
        {Qt::Key_Return, Qt::NoModifier, TextCommand::insertNewline},
        {Qt::Key_Enter, Qt::KeypadModifier, TextCommand::insertNewline},
        {Qt::Key_Down, Qt::KeypadModifier, TextCommand::moveDown},
        {Qt::Key_Up, Qt::NoModifier, TextCommand::moveUp},
        {Qt::Key_Tab, Qt::NoModifier, TextCommand::insertTab},
        {Qt::Key_Backtab, Qt::ShiftModifier, TextCommand::insertBacktab},
        {Qt::Key_Escape, Qt::NoModifier, TextCommand::cancelOperation},
        {Qt::Key_Return, Qt::ControlModifier, std::nullopt},
        {Qt::Key_Down, Qt::ShiftModifier, std::nullopt},
        {Qt::Key_A, Qt::NoModifier, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(SearchField::commandForKey(k.key, k.modifiers), k.command) << k.key;

    // Through the field itself: Down is handled (the text stays), Tab still moves on.
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    c->searchField()->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->searchField()->hasFocus(); }));
    QTest::keyClicks(c->searchField(), "ab");
    // Subscribed after the typing, so only what the Down key causes is recorded.
    Traffic traffic(*vm);
    QTest::keyClick(c->searchField(), Qt::Key_Down);
    EXPECT_EQ(c->searchField()->text(), "ab");
    EXPECT_EQ(traffic.sent, QStringList({"loseSearchFieldFocus", "selectItem next"}));
    traffic.sent.clear();
    // The Down key asked for the focus to leave the field, so it is put back before Tab is tried.
    c->searchField()->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->searchField()->hasFocus(); }));
    // Without a selection Tab has to send both messages. With one, the "selectItem first" below
    // would be missing.
    vm->hasSelectedItems = false;
    QTest::keyClick(c->searchField(), Qt::Key_Tab);
    EXPECT_EQ(traffic.sent, QStringList({"loseSearchFieldFocus", "selectItem first"}));
    EXPECT_FALSE(c->searchField()->hasFocus()) << "the field's own Tab handling ran";
}

TEST_F(PasteViewControllerTest, HeaderInEachWindow) {
    struct Case {
        bool standalone;
        bool newPin;
        double height;
        bool pinShown;
        bool windowButtonShown;
    };
    // The standalone window is always 110 high in its header and shows the pin. In the panel the
    // header is 90, and the pin appears only with the new pin feature. The window button is there
    // exactly when the pin is not.
    const std::vector<Case> cases = {
        {false, false, 90, false, true},
        {false, true, 90, true, false},
        {true, false, 110, true, false},
        {true, true, 110, true, false},
    };
    for (const Case& k : cases) {
        // Set before the content is made, so the header is built with it from the start.
        vm->enableNewPinFeature = k.newPin;
        PasteViewController* c = makeContent(k.standalone);
        EXPECT_EQ(c->headerHeight(), k.height);
        // isHidden() and not isVisible(), because the content isn't shown yet and isVisible()
        // would be false for both buttons.
        EXPECT_EQ(c->pinButton()->isHidden(), !k.pinShown);
        EXPECT_EQ(c->windowButton()->isHidden(), !k.windowButtonShown);
        c->show();
        // The lists bar takes the lowest 49 pixels of the header: it starts at 90 - 49 = 41 in the
        // panel and at 110 - 49 = 61 in the standalone window.
        EXPECT_EQ(c->pasteListView()->geometry(), QRect(0, int(k.height) - 49, c->width(), 49));
        EXPECT_EQ(c->visualEffectView()->geometry(), QRect(0, 0, c->width(), int(k.height)));
        EXPECT_EQ(area(c)->isStandaloneWindow, k.standalone);
        // Destroys the content, so c must not be used after this.
        contents.clear();
    }
    // The flag the shell keeps does not turn the panel's header into the standalone one.
    PasteViewController* panel = makeContent(false);
    // The flag is changed after the content exists, and drained, so that a late reaction to it
    // would be seen as a height of 110.
    vm->isStandaloneWindow = true;
    drain();
    EXPECT_EQ(panel->headerHeight(), 90);
    // The pin image follows isPinned.
    vm->isPinned = true;
    drain();
    EXPECT_TRUE(panel->pinButtonShowsPinned());
    vm->isPinned = false;
    drain();
    EXPECT_FALSE(panel->pinButtonShowsPinned());
}

// Items scrolled under the header do not show through it, in a light and in a dark palette.
TEST_F(PasteViewControllerTest, TheHeaderCoversWhatScrollsUnderIt) {
    for (const QColor window : {QColor(236, 236, 236), QColor(40, 40, 42)}) {
        PasteViewController* c = makeContent(false);
        QPalette pal = c->palette();
        pal.setColor(QPalette::Window, window);
        c->setPalette(pal);
        c->resize(330, 400);
        c->show();
        // An opaque red sheet over the whole content, placed directly below the header, stands for
        // the scrolled items. Any transparency in the header would mix red into the sampled
        // pixels.
        auto* under = new QWidget(c);
        under->setAutoFillBackground(true);
        QPalette red = under->palette();
        red.setColor(QPalette::Window, Qt::red);
        under->setPalette(red);
        under->setGeometry(c->rect());
        under->show();
        under->stackUnder(c->visualEffectView());
        const QImage shot = c->grab().toImage();
        const QRect header = c->visualEffectView()->geometry();
        // A corner of the header that no button or field covers, and the middle of its top band.
        for (const QPoint p : {QPoint(header.left() + 2, header.top() + 2), QPoint(header.center().x(), header.top() + 2)})
            EXPECT_EQ(shot.pixelColor(p).rgb(), c->visualEffectView()->backgroundColor().rgb()) << window.name().toStdString();
        EXPECT_EQ(c->visualEffectView()->backgroundColor().alpha(), 255);
        // Proves that the sheet was painted at all; otherwise the checks above could pass with
        // nothing beneath the header. With a header of 90 its bottom is 89, so the sample is taken
        // at y = 129.
        EXPECT_EQ(shot.pixelColor(QPoint(5, header.bottom() + 40)).rgb(), QColor(Qt::red).rgb()) << "under the header";
        contents.clear();
    }
}

TEST_F(PasteViewControllerTest, TheWindowDecidesTheKindOfContent) {
    // Made for the standalone window but shown in a floating panel.
    FloatPanel panel(platform::Rect(100, 100, 360, 500), FloatPanel::kClosable | FloatPanel::kNonactivatingPanel);
    // The container is told it is standalone, yet the floating panel around it wins. The header
    // height and the flag passed to the item area both have to follow the panel.
    auto* container = new MainContainerViewController(vm.get(), true);
    panel.setSubContentViewController(container, false);
    PasteViewController* c = container->pasteViewController();
    ASSERT_NE(c, nullptr);
    panel.show();
    drain();
    EXPECT_FALSE(c->isStandaloneWindow());
    EXPECT_EQ(c->headerHeight(), 90);
    EXPECT_FALSE(area(c)->isStandaloneWindow);
    // The content fills its container.
    panel.QWidget::resize(400, 600);
    EXPECT_TRUE(qmtest::waitUntil([&] { return c->size() == QSize(400, 600); }));
}

TEST_F(PasteViewControllerTest, ListChangesRebuildTheCollectionOnce) {
    PasteList* all = makeList("All", PasteList::allListType);
    PasteList* work = makeList("Work");
    // Chosen before the content is made, so the content meets a list that is already current.
    // Reacting to that first value would build a second area for nothing.
    vm->selectedList = all;
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    drain();
    EXPECT_EQ(journal->areasMade, 1) << "the current list at binding time rebuilds nothing";

    vm->selectedList = all;
    // Drained before the count is checked, because a rebuild still waiting in the queue would
    // otherwise go unnoticed.
    drain();
    EXPECT_EQ(journal->areasMade, 1) << "the same list again";

    c->searchField()->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->searchField()->hasFocus(); }));
    vm->selectedList = work;
    drain();
    EXPECT_EQ(journal->areasMade, 2);
    // area(c) is asked again after each rebuild, as the area from before has been replaced.
    EXPECT_EQ(area(c)->number, 2);
    EXPECT_TRUE(qmtest::waitUntil([&] { return area(c)->collectionView()->hasFocus(); }))
        << "the keyboard moves to the new collection";
    EXPECT_FALSE(vm->searchTextFieldFocused.get());

    vm->selectedList = nullptr;
    drain();
    EXPECT_EQ(journal->areasMade, 3);
    // Null is compared like any other list: going from a list to none rebuilds, none to none does
    // not.
    vm->selectedList = nullptr;
    drain();
    EXPECT_EQ(journal->areasMade, 3) << "no list twice counts as the same";
}

TEST_F(PasteViewControllerTest, TheScrollToTheTopArrivesAfterTheReset) {
    PasteViewController* c = makeContent();
    ASSERT_EQ(area(c)->number, 1);
    journal->events.clear();
    // The reset is carried out as it is sent, so a scroll sent after it reaches the new
    // collection and not the one that goes away.
    vm->resetState.send();
    EXPECT_EQ(area(c)->number, 2) << "rebuilt within the send";
    // The new area subscribes in its constructor, so it is already listening when this is sent. If
    // the reset were queued like the scroll, only the old area would be there to hear it.
    vm->scrollList.send(WindowViewModel::ScrollDirection::top);
    drain();
    // Only lines of the second area are compared; whatever the first one still noted doesn't
    // matter here.
    const QStringList ofTheNewOne = journal->events.filter(QRegularExpression("^2: "));
    EXPECT_EQ(ofTheNewOne, QStringList({"2: made", "2: scroll top"}));
}

TEST_F(PasteViewControllerTest, EscapeOnTheHistoryListResetsAndQuitsTheSearch) {
    PasteList* all = makeList("All", PasteList::allListType);
    vm->selectedList = all;
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    vm->focusSearchField.send(QStringLiteral("abc"));
    drain();
    // Makes sure there is a search to quit; otherwise the checks at the end would hold without the
    // reset doing anything.
    ASSERT_TRUE(vm->inSearchMode.get());
    journal->events.clear();

    vm->resetToDefaultState();
    // The whole journal is compared, so this also shows that the refetch for the emptied query
    // hasn't run yet. It comes with drain() and reaches the second area, because the rebuild is
    // done by then.
    EXPECT_EQ(journal->events, QStringList({"2: made"})) << "the reset runs at once";
    drain();
    EXPECT_EQ(c->searchField()->text(), "");
    EXPECT_EQ(vm->queryText.get(), "");
    EXPECT_TRUE(qmtest::waitUntil([&] { return area(c)->collectionView()->hasFocus(); }));
    EXPECT_FALSE(vm->searchTextFieldFocused.get());
    EXPECT_FALSE(vm->inSearchMode.get());
    EXPECT_TRUE(journal->events.contains("2: refetch")) << journal->events.join(", ").toStdString();
}

TEST_F(PasteViewControllerTest, QueryChangesRefetchOnTheMainRunLoop) {
    vm->queryText = QStringLiteral("before");
    PasteViewController* c = makeContent();
    drain();
    EXPECT_FALSE(journal->events.contains("1: refetch")) << "the query at binding time fetches nothing";
    vm->queryText = QStringLiteral("x");
    vm->queryText = QStringLiteral("xy");
    EXPECT_FALSE(journal->events.contains("1: refetch")) << "not within the assignment";
    drain();
    // Each assignment gives its own refetch; "x" and "xy" are not merged into one.
    EXPECT_EQ(journal->events.count("1: refetch"), 2);
    (void)c;
}

TEST_F(PasteViewControllerTest, SearchModeFollowsFocusAndQuery) {
    makeContent();
    struct Case {
        bool focused;
        QString query;
        bool inSearchMode;
    };
    // Search mode is on when the field has the focus or the query isn't empty, and off only when
    // neither holds. Each case sets both values, so nothing carries over from the one before.
    const std::vector<Case> cases = {{false, "", false}, {true, "", true}, {false, "a", true}, {true, "a", true}};
    for (const Case& k : cases) {
        vm->searchTextFieldFocused = k.focused;
        vm->queryText = k.query;
        // At once, not on the run loop.
        EXPECT_EQ(vm->inSearchMode.get(), k.inSearchMode) << k.focused << " " << k.query.toStdString();
    }
}

TEST_F(PasteViewControllerTest, AFocusRequestPutsTheTextInTheField) {
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    vm->focusSearchField.send(QStringLiteral("abc"));
    EXPECT_EQ(c->searchField()->text(), "") << "on the main run loop";
    drain();
    SearchField* field = c->searchField();
    EXPECT_TRUE(qmtest::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->text(), "abc");
    // The cursor stands behind the three letters and nothing is selected, so further typing adds
    // to the text and doesn't replace it.
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_TRUE(vm->searchTextFieldFocused.get());
    EXPECT_EQ(vm->queryText.get(), "abc");
    EXPECT_TRUE(vm->inSearchMode.get());
    // One undo empties the field.
    field->undo();
    EXPECT_EQ(field->text(), "");

    // Quitting the search empties field and query and hands the keyboard to the collection.
    field->setText(QStringLiteral("abc"));
    // setText() is no edit and leaves the query alone, so the query is set by hand to have both
    // filled before the search is quit.
    vm->queryText = QStringLiteral("abc");
    vm->quitSearchMode.send();
    drain();
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(vm->queryText.get(), "");
    EXPECT_TRUE(qmtest::waitUntil([&] { return area(c)->collectionView()->hasFocus(); }));
    EXPECT_FALSE(vm->inSearchMode.get());
}

// Letters typed in the collection faster than the field takes the focus each ask for it; they
// are one search text, in the order typed. A request after the field has it starts anew.
TEST_F(PasteViewControllerTest, LettersTypedBeforeTheFieldHasTheFocusAreKeptInOrder) {
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    // All three are sent before the run loop gets a turn, so the field can't have the focus yet
    // when the second and third arrive. Replacing the text each time would leave only "l".
    for (const char* letter : {"h", "e", "l"}) vm->focusSearchField.send(QString::fromLatin1(letter));
    drain();
    SearchField* field = c->searchField();
    ASSERT_TRUE(qmtest::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(field->text(), "hel");
    EXPECT_EQ(field->cursorPosition(), 3);
    EXPECT_EQ(vm->queryText.get(), "hel");
    // The field has the focus now, so this request replaces "hel" and gives "x", not "helx".
    vm->focusSearchField.send(QStringLiteral("x"));
    drain();
    EXPECT_EQ(field->text(), "x");
    EXPECT_EQ(vm->queryText.get(), "x");
}

TEST_F(PasteViewControllerTest, TypingInTheFieldSetsTheQuery) {
    PasteViewController* c = makeContent();
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(c));
    c->performFindPanelAction();
    // The flag is set within the call, while the check for the real focus below waits.
    EXPECT_TRUE(vm->searchTextFieldFocused.get());
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->searchField()->hasFocus(); }));
    QTest::keyClicks(c->searchField(), "note");
    EXPECT_EQ(vm->queryText.get(), "note");
    c->searchField()->clear();
    EXPECT_EQ(vm->queryText.get(), "note") << "a change by code is no edit";
}

TEST_F(PasteViewControllerTest, HeaderAndMenuActions) {
    PasteViewController* c = makeContent();
    QStringList sent;
    platform::CancellableSet subs;
    subs << vm->toggleAlwaysOnTop.sink([&](const platform::Void&) { sent << "toggleAlwaysOnTop"; });
    subs << vm->showWindow.sink([&](const WindowViewModel::WindowType& t) { sent << "showWindow " + t.logDescription(); });
    subs << vm->selectList.sink([&](const Target& t) { sent << QStringLiteral("selectList %1").arg(int(t)); });
    subs << vm->quickSelectList.sink([&](const platform::Void&) { sent << "quickSelectList"; });
    subs << vm->scrollList.sink([&](const WindowViewModel::ScrollDirection& d) { sent << QStringLiteral("scrollList %1").arg(int(d)); });
    // click() needs an enabled button but not a visible one, so both buttons work although the
    // content is never shown.
    c->pinButton()->click();
    c->windowButton()->click();
    for (const char* slot : {"onSelectFirstList", "onSelectLastList", "onSelectPreviousList", "onSelectNextList",
                             "onQuickSelectList", "onScrollToTop", "onScrollToBottom"})
        ASSERT_TRUE(QMetaObject::invokeMethod(c, slot)) << slot;
    // The numbers are enum values: 0 to 3 stand for first, last, previous and next, and for
    // scrolling 0 is the top and 1 the bottom. Nothing is drained before this check, so the
    // messages have to be sent within the calls.
    EXPECT_EQ(sent, QStringList({"toggleAlwaysOnTop", "showWindow standaloneWindow", "selectList 0", "selectList 1",
                                 "selectList 2", "selectList 3", "quickSelectList", "scrollList 0", "scrollList 1"}));
    // Compared with the value before the call, so the test doesn't depend on how the setting
    // starts out.
    const bool hidden = vm->hideStatusBar.get();
    c->onToggleStatusBar();
    EXPECT_EQ(vm->hideStatusBar.get(), !hidden);
}

TEST_F(PasteViewControllerTest, OnlyTheWindowInUseCarriesOutCommands) {
    // Both contents listen to the same view model, so every message reaches both and each has to
    // decide by isCommandTarget() whether to act. The order of creation matters below: the panel
    // has area 1, the standalone window area 2.
    PasteViewController* panel = makeContent(false);
    PasteViewController* standalone = makeContent(true);
    panel->move(0, 0);
    standalone->move(400, 0);
    panel->show();
    standalone->show();
    standalone->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(standalone));
    EXPECT_TRUE(standalone->isCommandTarget());
    EXPECT_FALSE(panel->isCommandTarget());
    journal->events.clear();

    vm->performQuickInsert.send(QuillmarKeyCode(18));
    vm->focusSearchField.send(QStringLiteral("q"));
    drain();
    // (Both refetch: the query is shared.)
    EXPECT_EQ(journal->events.filter(QRegularExpression("quick insert")), QStringList({"2: quick insert 18"}));
    EXPECT_EQ(standalone->searchField()->text(), "q");
    EXPECT_EQ(panel->searchField()->text(), "") << "the other window takes no text";

    // A reset renews both collections; only the window in use takes the keyboard.
    journal->events.clear();
    vm->resetState.send();
    // Each content rebuilds in turn within the send, so the panel gets area 3 and the standalone
    // window area 4.
    EXPECT_EQ(journal->events, QStringList({"3: made", "4: made"}));
    EXPECT_TRUE(qmtest::waitUntil([&] { return area(standalone)->collectionView()->hasFocus(); }));
}
