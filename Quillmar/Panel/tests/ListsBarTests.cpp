// The lists bar: its rules as tables, and the bar over a store: cells, selection moves, the
// quick-select menu, store changes, wheel scrolling, the cells' menus, the list commands with
// scripted prompts, the import of text files, reordering and item drops.

#include "Quillmar/Common/ItemDragPayload.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Panel/ListsBarRules.h"
#include "Quillmar/Panel/PasteListCell.h"
#include "Quillmar/Panel/PasteListViewController.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <deque>

using namespace listsbar;
using namespace std::chrono_literals;

namespace {

// ---- rules ----

TEST(ListNameCheck, OnlyAnEmptyNameOrAnotherListsNameIsRefused) {
    // taken says that some list already has the name, takenByEdited that this list is the one
    // being renamed. An empty name is refused before either flag counts, and a name of spaces is
    // not empty.
    struct Case {
        const char* name;
        bool taken;
        bool takenByEdited;
        ListNameProblem expected;
    } cases[] = {
        {"", false, false, ListNameProblem::empty},
        {"", true, true, ListNameProblem::empty},
        {"   ", false, false, ListNameProblem::none},
        {"Work", false, false, ListNameProblem::none},
        {"Work", true, false, ListNameProblem::duplicate},
        // Renamed to its own name: not a duplicate.
        {"Work", true, true, ListNameProblem::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkListName(QString::fromUtf8(c.name), c.taken, c.takenByEdited), c.expected) << '"' << c.name << '"';
}

// A move changes positions and then writes each list's new position as its weight. A weight of -1
// is left as it is, whichever list carries it.
TEST(ListMove, RenumbersEveryListButTheAllListByItsNewPosition) {
    struct Case {
        QList<qint16> weights;
        int from, to;
        // order[k] is the old position of the list that now stands at k, and weights_after follows
        // the new order too. In the last case the list of weight -1 goes from position 2 to 3, so
        // the -1 turns up at index 3 of the result.
        QList<int> order;
        QList<qint16> weights_after;
    } cases[] = {
        // [All, A, B, C]: C to 1 gives [All, C, A, B].
        {{-1, 1, 2, 3}, 3, 1, {0, 3, 1, 2}, {-1, 1, 2, 3}},
        {{-1, 1, 2, 3}, 1, 3, {0, 2, 3, 1}, {-1, 1, 2, 3}},
        // Onto its own place: every list is numbered again all the same.
        {{-1, 0, 0, 7}, 2, 2, {0, 1, 2, 3}, {-1, 1, 2, 3}},
        // New lists weigh 0 and stand in front until a move numbers them.
        {{-1, 0, 1, 2}, 1, 2, {0, 2, 1, 3}, {-1, 1, 2, 3}},
        // Another list of weight -1 keeps it.
        {{-1, 1, -1, 3}, 3, 1, {0, 3, 1, 2}, {-1, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        const auto m = moveList(c.weights, c.from, c.to);
        // An assertion and not an expectation, because the next lines dereference the optional.
        ASSERT_TRUE(m) << c.from << "->" << c.to;
        EXPECT_EQ(m->order, c.order) << c.from << "->" << c.to;
        EXPECT_EQ(m->weights, c.weights_after) << c.from << "->" << c.to;
    }
}

TEST(ListMove, RefusesMovesThatLeaveTheBarOrTouchTheAllList) {
    // Valid positions here are 1 and 2. Each pair breaks the rule at one end: 0 is the All list, 3
    // is one past the last list and -1 lies before the first.
    const QList<qint16> w{-1, 1, 2};
    for (auto [from, to] : {std::pair{0, 1}, {1, 0}, {3, 1}, {1, 3}, {-1, 1}, {1, -1}})
        EXPECT_FALSE(moveList(w, from, to)) << from << "->" << to;
    // More lists than a 16-bit weight numbers.
    QList<qint16> many(32770, 5);
    // The last of 32770 lists would get the weight 32769, while a qint16 ends at 32767. The move
    // from 1 to 2 is refused although both positions exist, since it would have to number the
    // whole bar.
    many[0] = -1;
    EXPECT_FALSE(moveList(many, 1, 2));
}

// Dropping empty lines makes it irrelevant whether "\r\n" counts as one line end or two. A line of
// spaces is not empty and keeps its spaces.
TEST(ImportLines, SplitsAtEveryLineEndAndDropsEmptyLines) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"a\n\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb\n\rc", {"a", "b", "c"}},
        {"\n\r\n\r", {}},
        {"", {}},
        {"  \nx", {"  ", "x"}},
        {"one line", {"one line"}},
    };
    for (const Case& c : cases) EXPECT_EQ(importLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(ImportText, TakesStrictUtf8TextOnly) {
    EXPECT_EQ(std::get<QString>(decodeImportText("caf\xc3\xa9\n")), QString::fromUtf8("café\n"));
    // A leading byte order mark is removed from the text. The literal is in two parts because a
    // hex escape takes in as many hex digits as follow, and the "a" would be read as one of them.
    EXPECT_EQ(std::get<QString>(decodeImportText("\xef\xbb\xbf" "a")), "a");
    // The lengths are given where the bytes contain zeros; without them QByteArray would stop at
    // the first zero. "ab\0cd" is plain ASCII apart from its zero byte, so that byte alone is
    // enough for a refusal.
    for (const QByteArray& bad : {QByteArray("\xff\xfe" "a\0b\0", 6), QByteArray("ab\0cd", 5), QByteArray("\xc3\x28"),
                                  QByteArray("\x89PNG\r\n\x1a\n")}) {
        const auto r = decodeImportText(bad);
        ASSERT_TRUE(std::holds_alternative<ImportError>(r)) << bad.toHex().toStdString();
        EXPECT_EQ(std::get<ImportError>(r), ImportError::notText);
    }
}

TEST(WheelMapping, AMouseWheelScrollsSidewaysTenPointsAStepAndStopsAtTheEnds) {
    // A clip at x 100, 300 wide, over a document 1000 wide and without insets. The target is x -
    // 10 * deltaY, held between 0 and 1000 - 300 = 700: a deltaY of -3 gives 130, and 20 would
    // give -100 and stops at 0.
    const ClipGeometry clip{true, 100, 300, 1000, 0, 0};
    struct Case {
        WheelInput in;
        // No value means that the event is not for this mapping, which is different from a target
        // equal to the present x.
        std::optional<double> x;
    } cases[] = {
        {{false, true, -1}, 110},
        {{false, true, -3}, 130},
        {{false, true, 2}, 80},
        {{false, true, 20}, 0},     // stops at the start
        {{false, true, -100}, 700}, // and at the end: 1000 - 300
        {{true, true, -1}, std::nullopt},  // trackpad phases
        {{false, false, -1}, std::nullopt}, // not a mouse
        {{false, true, 0}, std::nullopt},  // sideways only
    };
    for (const Case& c : cases) EXPECT_EQ(horizontalScrollTarget(c.in, clip), c.x) << c.in.deltaY;
    ClipGeometry none = clip;
    none.hasDocument = false;
    EXPECT_FALSE(horizontalScrollTarget({false, true, -1}, none));
    // Insets widen both limits.
    const ClipGeometry inset{true, 0, 300, 1000, 5, 7};
    // The limits become -5 on the left and 1000 - 300 + 7 = 707 on the right. One step back from 0
    // would reach -10 and is held at -5.
    EXPECT_EQ(horizontalScrollTarget({false, true, 1}, inset), -5);
    EXPECT_EQ(horizontalScrollTarget({false, true, -1000}, inset), 707);
}

// ---- the bar over a store ----

class ScriptedPrompts : public ListCommandPrompts {
public:
    // Answers are taken from the front, one per prompt. When a queue is empty the prompt answers
    // with the second button, so a prompt that a test did not expect changes nothing and still
    // shows up in the shown list.
    std::deque<NameResponse> names;
    std::deque<long> confirmations;
    // The path the file chooser hands back; without a value it acts as a cancelled chooser.
    std::optional<QString> file;
    QStringList shown;

    // Records the message together with the text the field starts with, so a test can check both
    // in one string.
    NameResponse runNamePrompt(const QString& message, const QString& initial) override {
        shown << QStringLiteral("prompt: %1 [%2]").arg(message, initial);
        if (names.empty()) return {kSecondButton, QString()};
        NameResponse r = names.front();
        names.pop_front();
        return r;
    }
    void runCriticalAlert(const QString& message) override { shown << QStringLiteral("alert: ") + message; }
    long runDeleteConfirmation(const QString& message, const QString& info) override {
        shown << QStringLiteral("confirm: %1 | %2").arg(message, info);
        if (confirmations.empty()) return kSecondButton;
        const long r = confirmations.front();
        confirmations.pop_front();
        return r;
    }
    void chooseImportFile(QWidget*, std::function<void(std::optional<QString>)> chosen) override {
        shown << QStringLiteral("choose file");
        // The callback runs before this method returns, so a test needs no event loop to get past
        // the choice of a file.
        chosen(file);
    }
};

// Several passes, because handling one event may queue another. It only delivers what is already
// there and does not wait for threads, so results of background work need waitUntil or
// waitForBackgroundWork first.
void drain() {
    for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
}

// Gives each test a store that already holds the All list, a window model and, after open(), a bar
// over both. The usual order is to make lists, save, open the bar, act, drain and then compare
// cells and store.
class ListsBarTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        kitfixture::StoreTest::SetUp();
        // Saved at once, so the tests start from a store with one list and no pending changes.
        all = PasteList::getOrCreateDefaultAllList(view());
        save(view());
        vm = std::make_unique<WindowViewModel>();
    }
    void TearDown() override {
        // The bar goes first because it was given the model and the store's context as plain
        // pointers. The drain then delivers events that are still queued while the store exists.
        bar.reset();
        vm.reset();
        drain();
        kitfixture::StoreTest::TearDown();
    }

    // Only inserts the list; the caller saves. The weight decides the place in the bar, whatever
    // the order of insertion.
    PasteList* makeList(const QString& name, qint16 weight, qint16 type = PasteList::normalListType) {
        auto* l = view().insert<PasteList>();
        l->setName(name);
        l->setListType(type);
        l->setSortWeight(weight);
        return l;
    }
    PasteItem* makeItem(const QString& text, int secondsAgo = 0) {
        auto* item = view().insert<PasteItem>();
        item->setText(text);
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        // The checksum is built from the text, so two items made with the same text also share a
        // checksum.
        item->setChecksum(QStringLiteral("sum-") + text);
        item->setTimestamp(QDateTime::currentDateTime().addSecs(-secondsAgo));
        return item;
    }

    // With selectAll the selection is set before the bar is built, so the bar has to pick it up
    // from the model at the start. Passing false gives a bar that starts without a selection.
    PasteListViewController& open(bool selectAll = true) {
        if (selectAll) vm->selectedList = all;
        bar = std::make_unique<PasteListViewController>(vm.get(), &view());
        ui = std::make_shared<ScriptedPrompts>();
        // The scripted prompts must be in place before a test runs a command, or the command would
        // use the bar's own prompts.
        bar->prompts = ui;
        // The fixed width keeps the strip narrow enough for a dozen or more lists to overflow it,
        // which the scrolling tests need. The drain below lets the layout finish before cell
        // geometry is read.
        bar->resize(360, 49);
        bar->show();
        drain();
        return *bar;
    }

    // Reads the labels of the cells, whereas storedNames() asks the store. Comparing both tells a
    // change that was not saved from a bar that did not follow.
    QStringList names() {
        QStringList out;
        for (int i = 0; i < bar->numberOfItems(); ++i) out << bar->cellAt(i)->nameLabel()->text();
        return out;
    }
    QStringList storedNames() {
        QStringList out;
        for (PasteList* l : view().fetch<PasteList>(PasteList::listFetchRequest())) out << l->name();
        return out;
    }
    // The rows shown.
    static QStringList rows(QMenu* menu) {
        // Hidden rows are skipped here but remain in menu->actions(), so an index into this result
        // fits the actions only while no row before it is hidden.
        QStringList out;
        for (QAction* a : menu->actions())
            if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    QPoint centerOf(int index) { return bar->cellAt(index)->geometry().center(); }
    QString selectedName() { return vm->selectedList.get() ? vm->selectedList.get()->name() : QStringLiteral("<none>"); }

    PasteList* all = nullptr;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<PasteListViewController> bar;
    // Shared with the bar, so a test can script answers and read the shown list while the bar uses
    // the same object.
    std::shared_ptr<ScriptedPrompts> ui;
};

// The lists are inserted out of order to show that the weights, and not the insertion, set the
// order of the cells.
TEST_F(ListsBarTest, ShowsEveryListAllFirstAndFollowsTheSelectedList) {
    makeList("B", 2);
    makeList("Alpha list", 1);
    makeList(QString(), 3);
    save(view());
    open();
    EXPECT_EQ(names(), QStringList({"All", "Alpha list", "B", ""}));
    EXPECT_EQ(bar->selectedIndex(), 0);
    EXPECT_TRUE(bar->cellAt(0)->isSelected());
    // The selected cell has a translucent background and the others a fully transparent one. The
    // exact comparison works because QColor stores alpha in 16 bits and 0.2 * 65535 is exactly
    // 13107.
    EXPECT_EQ(bar->cellAt(0)->contentView()->backgroundColor().alphaF(), 0.2f);
    EXPECT_EQ(bar->cellAt(1)->contentView()->backgroundColor().alpha(), 0);
    // Cells are as wide as their names need; the nameless one is measured as an empty name.
    EXPECT_GT(bar->cellAt(1)->width(), 0);
    EXPECT_LT(bar->cellAt(3)->width(), bar->cellAt(1)->width());
    EXPECT_LE(bar->cellAt(3)->width(), bar->cellAt(2)->width());
    // Another window selecting a list: this bar shows it too, without telling anyone.
    vm->selectedList = bar->listAt(2);
    drain();
    EXPECT_EQ(bar->selectedIndex(), 2);
}

TEST_F(ListsBarTest, SelectionMovesWrapAndDoNothingWithoutASelection) {
    makeList("A", 1);
    makeList("B", 2);
    save(view());
    open(false);
    // Without a selection, next and previous have nothing to count from and leave it empty. The
    // first step below shows that last does work from that state.
    EXPECT_EQ(bar->selectedIndex(), std::nullopt);
    vm->selectList.send(WindowViewModel::SelectionTarget::next);
    vm->selectList.send(WindowViewModel::SelectionTarget::previous);
    EXPECT_EQ(bar->selectedIndex(), std::nullopt);
    EXPECT_EQ(vm->selectedList.get(), nullptr);
    // The steps build on each other over the positions All 0, A 1, B 2. After last, next wraps
    // from 2 to 0 and previous wraps from 0 back to 2; empty leaves the selection where it is.
    struct Step {
        WindowViewModel::SelectionTarget target;
        const char* selected;
    } steps[] = {
        {WindowViewModel::SelectionTarget::last, "B"},     {WindowViewModel::SelectionTarget::next, "All"},
        {WindowViewModel::SelectionTarget::previous, "B"}, {WindowViewModel::SelectionTarget::previous, "A"},
        {WindowViewModel::SelectionTarget::first, "All"},  {WindowViewModel::SelectionTarget::empty, "All"},
    };
    for (const Step& s : steps) {
        vm->selectList.send(s.target);
        EXPECT_EQ(selectedName(), s.selected) << int(s.target);
    }
    // Clicking a cell selects its list.
    emit bar->cellAt(1)->pressed(bar->cellAt(1));
    EXPECT_EQ(selectedName(), "A");
}

TEST_F(ListsBarTest, AnEmptyStoreShowsNoCellsAndTheMovesDoNothing) {
    view().deleteObject(all);
    save(view());
    // Opened without a selection, because open() would otherwise select the All list that was just
    // deleted.
    open(false);
    EXPECT_EQ(bar->numberOfItems(), 0);
    for (auto t : {WindowViewModel::SelectionTarget::first, WindowViewModel::SelectionTarget::last,
                   WindowViewModel::SelectionTarget::previous, WindowViewModel::SelectionTarget::next})
        vm->selectList.send(t);
    EXPECT_EQ(vm->selectedList.get(), nullptr);
    // The menu is made even when there is nothing to list, so callers get a menu without rows and
    // not a null pointer.
    QMenu* menu = bar->showQuickSelectListMenu();
    EXPECT_TRUE(menu->actions().isEmpty());
    menu->close();
}

TEST_F(ListsBarTest, TheQuickSelectMenuListsEveryListAndSelectsTheChosenOne) {
    // Twelve lists and the All list make 13 rows. List number i has the weight i, so its row and
    // its position in the bar are both i.
    for (int i = 1; i <= 12; ++i) makeList(QStringLiteral("List number %1").arg(i), qint16(i));
    save(view());
    open();
    QMenu* menu = bar->showQuickSelectListMenu();
    const QStringList r = rows(menu);
    ASSERT_EQ(r.size(), 13);
    EXPECT_EQ(r.front(), "All");
    EXPECT_EQ(r[5], "List number 5");
    // Called directly with the action, which leaves the menu open; its rows then date from before
    // the store changes made below.
    bar->onSelectList(menu->actions()[6]);
    EXPECT_EQ(selectedName(), "List number 6");
    EXPECT_EQ(bar->selectedIndex(), 6);
    // Scrolled so the cell stands in the middle.
    const QRect cell = bar->cellAt(6)->geometry();
    // originX is the left edge of the visible part in document coordinates, so adding half the
    // viewport gives its middle. One point of difference is allowed for rounding. The cell is in
    // the middle of the strip, as a cell near an end could not be centred.
    const int mid = bar->collectionView()->originX() + bar->collectionView()->viewport()->width() / 2;
    EXPECT_LE(std::abs(cell.center().x() - mid), 1);
    // A row whose list moved meanwhile still selects its own list.
    QAction* row3 = menu->actions()[3];
    // Weight 99 sends List number 3 from position 3 to 12. If the old row were read as a position,
    // it would now select List number 4.
    bar->listAt(3)->setSortWeight(99);
    save(view());
    drain();
    bar->onSelectList(row3);
    EXPECT_EQ(selectedName(), "List number 3");
    EXPECT_EQ(bar->selectedIndex(), 12);
    menu->close();
}

TEST_F(ListsBarTest, StoreChangesReachTheCellsAndAMovedSelectionIsSelectedAgain) {
    PasteList* a = makeList("A", 1);
    makeList("B", 2);
    save(view());
    open();
    vm->selectedList = a;
    drain();
    ASSERT_EQ(bar->selectedIndex(), 1);
    int changes = 0;
    QObject::connect(bar.get(), &PasteListViewController::contentChanged, [&] { ++changes; });
    makeList("C", 3);
    save(view());
    drain();
    EXPECT_EQ(names(), QStringList({"All", "A", "B", "C"}));
    // One save that adds one list is reported as one change, not once per cell.
    EXPECT_EQ(changes, 1);
    // A rename does not touch the weight, so the cell changes its text in place and the selected
    // index stays 1.
    a->setName("A2");
    save(view());
    drain();
    EXPECT_EQ(names(), QStringList({"All", "A2", "B", "C"}));
    EXPECT_EQ(bar->selectedIndex(), 1);
    // The selected list moves to the end: it is selected again there.
    a->setSortWeight(9);
    save(view());
    // Polled, because the bar may select the list again later than the save. With the weights B 2,
    // C 3 and A2 9, the selected list ends up at position 3 while the model keeps pointing to the
    // same list.
    ASSERT_TRUE(qmtest::waitUntil([&] { return bar->selectedIndex() == 3; }, 5s));
    EXPECT_EQ(names(), QStringList({"All", "B", "C", "A2"}));
    EXPECT_EQ(vm->selectedList.get(), a);
}

TEST_F(ListsBarTest, AMouseWheelScrollsTheStripAndATrackpadIsLeftAlone) {
    for (int i = 1; i <= 20; ++i) makeList(QStringLiteral("A rather long list name %1").arg(i), qint16(i));
    save(view());
    open();
    PasteListCollectionView* cv = bar->collectionView();
    // Qt gives wheel angles in eighths of a degree, and an ordinary mouse notch is 120. An angle
    // of -360 is therefore three steps, which at ten points each moves the strip from 10 to 40.
    auto wheel = [&](int angleY, Qt::ScrollPhase phase) {
        QWheelEvent e(QPointF(10, 10), cv->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, angleY),
                      Qt::NoButton, Qt::NoModifier, phase, false);
        // sendEvent returns after the event has been handled, so the origin can be read straight
        // away.
        QApplication::sendEvent(cv->viewport(), &e);
    };
    ASSERT_EQ(cv->originX(), 0);
    wheel(-120, Qt::NoScrollPhase);
    EXPECT_EQ(cv->originX(), 10);
    wheel(-360, Qt::NoScrollPhase);
    EXPECT_EQ(cv->originX(), 40);
    wheel(240, Qt::NoScrollPhase);
    EXPECT_EQ(cv->originX(), 20);
    // The same angle with a scroll phase comes from a trackpad, and the origin stays at 20.
    wheel(-120, Qt::ScrollUpdate);
    EXPECT_EQ(cv->originX(), 20);
    wheel(-120000, Qt::NoScrollPhase);
    // A thousand steps would go far past the end, so the origin stops where the right edge of the
    // document meets that of the viewport.
    EXPECT_EQ(cv->originX(), cv->documentView()->width() - cv->viewport()->width());
    wheel(120000, Qt::NoScrollPhase);
    EXPECT_EQ(cv->originX(), 0);
}

TEST_F(ListsBarTest, TheCellMenusFollowTheKindOfListAndTheAltKey) {
    makeList("A", 1);
    makeList("Links", 2, PasteList::smartListType);
    makeList("C", 3);
    save(view());
    open();
    // Positions are All 0, A 1, Links 2 and C 3. The menu of the All list ends with one row for
    // each other list, and the Alt key adds rows to a menu without removing any.
    struct Case {
        int cell;
        Qt::KeyboardModifiers mods;
        QStringList rows;
    } cases[] = {
        {0, Qt::NoModifier, {"Empty Items", "-", "Database View", "-", "A", "Links", "C"}},
        {0, Qt::AltModifier, {"Empty Items", "Delete List", "-", "Database View", "-", "A", "Links", "C"}},
        {1, Qt::NoModifier, {"Edit List", "Delete List", "-", "Database View"}},
        {2, Qt::AltModifier, {"Edit List", "Delete List", "-", "Import Content", "-", "Database View"}},
    };
    for (const Case& c : cases) {
        // The caller owns the menu that makeListMenu returns, so each one is held in a unique_ptr.
        std::unique_ptr<QMenu> menu(bar->cellAt(c.cell)->makeListMenu(c.mods));
        EXPECT_EQ(rows(menu.get()), c.rows) << c.cell << " " << int(c.mods);
    }
    // The All list's Delete row is there but never acts.
    std::unique_ptr<QMenu> allMenu(bar->cellAt(0)->makeListMenu(Qt::AltModifier));
    EXPECT_FALSE(allMenu->actions()[1]->isEnabled());
    // Alt pressed while the menu is open shows the Alt rows until the menu closes.
    std::unique_ptr<QMenu> open(bar->cellAt(2)->makeListMenu(Qt::NoModifier));
    // The key events are sent to the menu by hand. Letting go of Alt must not take rows away, or
    // the menu would change under the pointer.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(open.get(), &press);
    EXPECT_EQ(rows(open.get()), QStringList({"Edit List", "Delete List", "-", "Import Content", "-", "Database View"}));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(open.get(), &release);
    EXPECT_EQ(rows(open.get()), QStringList({"Edit List", "Delete List", "-", "Import Content", "-", "Database View"}));
    // The third list row selects the list at position 3 of the bar.
    allMenu->actions()[7]->trigger();
    // In the menu of the All list, actions 5, 6 and 7 are A, Links and C. Action 7 therefore
    // belongs to position 3 of the bar.
    EXPECT_EQ(selectedName(), "C");
    EXPECT_EQ(bar->selectedIndex(), 3);
    // A row beyond the lists (they changed meanwhile) selects nothing.
    bar->cellAt(0)->selectList(7);
    // The bar has positions 0 to 3, so position 7 is ignored and the earlier selection remains.
    EXPECT_EQ(selectedName(), "C");
}

TEST_F(ListsBarTest, TheBorderShowsWhileTheMenuIsOpen) {
    makeList("A", 1);
    save(view());
    open();
    bar->show();
    PasteListCell* cell = bar->cellAt(1);
    EXPECT_FALSE(cell->isBorderHighlighted());
    // The timer is set before the menu opens, so the check runs with the menu open whether
    // showListMenu returns at once or runs its own event loop until the menu closes.
    QTimer::singleShot(0, [&] {
        QMenu* m = cell->openMenu();
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(cell->isBorderHighlighted());
        EXPECT_EQ(cell->contentView()->borderWidth(), 2);
        m->close();
    });
    cell->showListMenu(cell->mapToGlobal(QPoint(2, 2)), Qt::NoModifier);
    // A menu that is gone and one that is merely hidden both count as closed.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !cell->openMenu() || !cell->openMenu()->isVisible(); }, 5s));
    drain();
    EXPECT_FALSE(cell->isBorderHighlighted());
}

TEST_F(ListsBarTest, EmptyItemsOfTheAllListGoesToTheShellAndTheOtherRowsToTheirCommands) {
    int emptied = 0;
    setEmptyItemsHandler([&] { ++emptied; });
    PasteList* a = makeList("A", 1);
    save(view());
    open();
    std::unique_ptr<QMenu> allMenu(bar->cellAt(0)->makeListMenu(Qt::NoModifier));
    allMenu->actions()[0]->trigger();
    EXPECT_EQ(emptied, 1);
    // The handler is set through a free function and captures a local of this test, so it is taken
    // away before the test ends.
    setEmptyItemsHandler({});
    QList<PasteList*> opened;
    vm->onOpenDatabaseView.sink(bar.get(), [&](PasteList* l) { opened << l; });
    std::unique_ptr<QMenu> menu(bar->cellAt(1)->makeListMenu(Qt::NoModifier));
    // Database View is the last row of an ordinary list's menu, and the list whose cell made the
    // menu is what gets sent.
    menu->actions().back()->trigger();
    drain();
    EXPECT_EQ(opened, QList<PasteList*>({a}));
}

// ---- commands ----

TEST_F(ListsBarTest, CreateNormalListChecksTheNameAndMakesAMarkedList) {
    makeList("Work", 1);
    save(view());
    open();
    using R = ListCommandPrompts::NameResponse;
    // One answer for each of the four calls: a name in use, an empty name, a cancelled prompt and
    // a name of two spaces. A button of 1000 accepts and 1001 cancels.
    ui->names = {R{1000, "Work"}, R{1000, ""}, R{1001, "Ignored"}, R{1000, "  "}};
    for (int i = 0; i < 4; ++i) bar->createNormalList();
    drain();
    // A refused name gives an alert and ends the command; the prompt does not come back. The
    // cancelled prompt leaves no alert, although its field held text.
    EXPECT_EQ(ui->shown, QStringList({"prompt: Please enter the name of new list []",
                                      "alert: The list of \"Work\" already exists",
                                      "prompt: Please enter the name of new list []", "alert: List name cannot be empty.",
                                      "prompt: Please enter the name of new list []",
                                      "prompt: Please enter the name of new list []"}));
    // Only the name of spaces was made, with weight 0: in front of the others.
    EXPECT_EQ(storedNames(), QStringList({"All", "  ", "Work"}));
    PasteList* made = PasteList::fetchList("  ", view());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->listType(), 0);
    EXPECT_EQ(made->listStyle(), 1);
    EXPECT_EQ(made->sortWeight(), 0);
    // A new list starts as not synced, which marks it for upload, and the command saves by itself,
    // so the context has no changes left.
    EXPECT_FALSE(made->synced());
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(names(), QStringList({"All", "  ", "Work"}));
}

TEST_F(ListsBarTest, RenameTakesItsOwnNameAndRefusesAnEmptyOrAnotherListsName) {
    PasteList* work = makeList("Work", 1);
    makeList("Home", 2);
    save(view());
    // The list starts as synced so that the flag shows whether a rename really changed something.
    // Of the cases below only "Office" clears it.
    work->setSynced(true);
    save(view());
    open();
    using R = ListCommandPrompts::NameResponse;
    // The cases run one after another on the same list. Only the last one changes the name, so
    // each prompt starts with "Work".
    struct Case {
        R response;
        QString alert;
        QString nameAfter;
    } cases[] = {
        {{1000, "Work"}, QString(), "Work"},
        {{1000, ""}, "alert: List name cannot be empty.", "Work"},
        {{1000, "Home"}, "alert: The list of \"Home\" already exists", "Work"},
        {{1001, "Other"}, QString(), "Work"},
        {{1000, "Office"}, QString(), "Office"},
    };
    for (const Case& c : cases) {
        ui->shown.clear();
        ui->names = {c.response};
        bar->editList(work);
        drain();
        // This line runs after the rename. In the last case the list is already called "Office"
        // while the prompt still offered "Work", so the old name is put back for the comparison.
        QStringList expected{QStringLiteral("prompt: Please enter the new name [%1]").arg(work->name() == "Office" ? "Work" : work->name())};
        if (!c.alert.isEmpty()) expected << c.alert;
        EXPECT_EQ(ui->shown, expected) << c.response.name.toStdString();
        EXPECT_EQ(work->name(), c.nameAfter);
        // Nothing changed, nothing to upload.
        if (c.nameAfter == "Work") EXPECT_TRUE(work->synced()) << c.response.name.toStdString();
    }
    EXPECT_FALSE(work->synced());
    EXPECT_EQ(names(), QStringList({"All", "Office", "Home"}));
}

TEST_F(ListsBarTest, EditingASmartListOpensItsEditorAndCreateSmartListAnEmptyOne) {
    PasteList* smart = makeList("Links", 1, PasteList::smartListType);
    save(view());
    open();
    QList<WindowViewModel::WindowType> windows;
    // Collects the window requests in the order sent. An editor request that carries a list edits
    // it, and one with a null list starts a new one.
    vm->showWindow.sink(bar.get(), [&](const WindowViewModel::WindowType& t) { windows << t; });
    bar->editList(smart);
    std::unique_ptr<QMenu> add(bar->makeAddListMenu());
    EXPECT_EQ(rows(add.get()), QStringList({"Create Normal List", "Create Smart List"}));
    add->actions()[1]->trigger();
    // Smart lists go through the editor window, so neither command asks for a name.
    EXPECT_TRUE(ui->shown.isEmpty());
    EXPECT_EQ(windows, QList<WindowViewModel::WindowType>({WindowViewModel::WindowType::editSmartList(smart),
                                                          WindowViewModel::WindowType::editSmartList(nullptr)}));
}

TEST_F(ListsBarTest, DeletingAListKeepsItsItemsAndHandsTheSelectionToAll) {
    PasteList* work = makeList("Work", 1);
    PasteList* home = makeList("Home", 2);
    PasteItem* item = makeItem("kept");
    work->addItemsObject(item);
    // The item is in Work but hidden from the All list. If deleting Work left this flag set, the
    // item would still be stored but no list would show it.
    item->setRemovedFromAll(true);
    save(view());
    open();
    vm->selectedList = work;
    drain();
    // Cancel keeps the list.
    ui->confirmations = {1001};
    bar->confirmDeleteList(work);
    EXPECT_EQ(storedNames(), QStringList({"All", "Work", "Home"}));
    EXPECT_EQ(ui->shown, QStringList({"confirm: Would you like to delete the list of \"Work\"? | The list can not be recovered if you continue to delete."}));
    ui->confirmations = {1000};
    bar->confirmDeleteList(work);
    drain();
    EXPECT_EQ(storedNames(), QStringList({"All", "Home"}));
    // The deleted list was the selected one, so the selection must move to a list that still
    // exists.
    EXPECT_EQ(vm->selectedList.get(), all);
    EXPECT_EQ(bar->selectedIndex(), 0);
    EXPECT_FALSE(item->isDeleted());
    // Deleting the list clears the flag, which brings the item back into the All list.
    EXPECT_FALSE(item->removedFromAll());
    // A list that is not selected goes without moving the selection.
    vm->selectedList = home;
    drain();
    PasteList* other = makeList("Other", 3);
    save(view());
    drain();
    ui->confirmations = {1000};
    bar->confirmDeleteList(other);
    drain();
    EXPECT_EQ(vm->selectedList.get(), home);
    // The All list is never deleted, and is not even asked about.
    ui->shown.clear();
    // The answer would confirm a deletion. That nothing is shown and the list is still stored
    // proves that the command stops before it asks.
    ui->confirmations = {1000};
    bar->confirmDeleteList(all);
    EXPECT_TRUE(ui->shown.isEmpty());
    EXPECT_EQ(storedNames(), QStringList({"All", "Home"}));
}

// Adds real files and waiting to the fixture, as an import reads from disk and reports its result
// through a signal.
class ListsBarImportTest : public ListsBarTest {
protected:
    QString writeFile(const QByteArray& bytes) {
        // The counter gives each file of a test its own name, so a second import does not read the
        // first one's file. It starts at zero again in each test, where opening for writing
        // replaces an older file.
        const QString path = QDir(qmtest::sandboxDir()).filePath(QStringLiteral("import-%1.txt").arg(++m_files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Imports the bytes into the list; the count the import reported.
    int import(PasteList* list, const QByteArray& bytes) {
        ui->file = writeFile(bytes);
        // The start value must differ from any result: -1 means that the file was refused and 0
        // that it had no lines. The signal is connected before the import starts, so an early
        // report is not missed.
        int reported = -2;
        auto c = QObject::connect(bar.get(), &PasteListViewController::importFinished, [&](int n) { reported = n; });
        bar->importContent(list);
        EXPECT_TRUE(qmtest::waitUntil([&] { return reported != -2; }, 10s));
        // The lambda writes to a local variable, so the connection has to end before this method
        // returns.
        QObject::disconnect(c);
        // After the report the background work is allowed to end, and the drain then delivers what
        // it queued, so callers see the finished state in both store and bar.
        pc->waitForBackgroundWork();
        drain();
        return reported;
    }
    QStringList itemTexts(PasteList* list) {
        // The list object is refreshed before its items are read, so that items added by the
        // import are seen. The texts are sorted because the tests compare contents and not order.
        view().refresh(list, true);
        QStringList out;
        for (PasteItem* i : list->items()) out << i->text();
        out.sort();
        return out;
    }
    void TearDown() override {
        // Import windows are top-level windows that may still be open after a test. They are
        // deleted before the base class takes down the bar, the model and the store.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ImportWindow*>(w)) delete w;
        ListsBarTest::TearDown();
    }

private:
    int m_files = 0;
};

TEST_F(ListsBarImportTest, EveryLineOfATextFileBecomesAnItemOfTheList) {
    PasteList* work = makeList("Work", 1);
    save(view());
    open();
    struct Case {
        QByteArray bytes;
        QStringList added;
    } cases[] = {
        {"a\n\nb", {"a", "b"}},
        {"c\r\nd\r\n", {"c", "d"}},
        {"e\rf\r", {"e", "f"}},
    };
    // Grows with each file, since all three are imported into the same list: two texts after the
    // first import, six after the last.
    QStringList expected;
    for (const Case& c : cases) {
        EXPECT_EQ(import(work, c.bytes), c.added.size()) << c.bytes.toStdString();
        expected << c.added;
        expected.sort();
        // A second import adds only its own lines.
        EXPECT_EQ(itemTexts(work), expected) << c.bytes.toStdString();
    }
    // The message gives the count of the latest import, 2, and not the total of 6.
    EXPECT_EQ(bar->importWindow()->message(), "Lines imported into the list \"Work\": 2");
    EXPECT_EQ(ui->shown, QStringList({"choose file", "choose file", "choose file"}));
}

TEST_F(ListsBarImportTest, ALineAlreadyStoredJoinsTheListInsteadOfADuplicate) {
    PasteList* work = makeList("Work", 1);
    save(view());
    open();
    ASSERT_EQ(import(work, "same\n"), 1);
    PasteList* home = makeList("Home", 2);
    save(view());
    // Both lines are reported as imported, because both end up in Home. Only "new" makes an item,
    // so the store holds two items and not three.
    ASSERT_EQ(import(home, "same\nnew\n"), 2);
    EXPECT_EQ(itemTexts(home), QStringList({"new", "same"}));
    EXPECT_EQ(view().count(PasteItem::fetchRequest()).value(), 2);
}

TEST_F(ListsBarImportTest, AFileThatIsNotTextImportsNothingAndSaysSo) {
    PasteList* work = makeList("Work", 1);
    save(view());
    open();
    // The length is given because the bytes include zeros. A refused file is reported as -1, which
    // sets it apart from a text file without any lines.
    EXPECT_EQ(import(work, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), -1);
    EXPECT_TRUE(itemTexts(work).isEmpty());
    EXPECT_TRUE(bar->importWindow()->message().contains("is not a UTF-8 text file. Nothing was imported."))
        << bar->importWindow()->message().toStdString();
    EXPECT_EQ(view().count(PasteItem::fetchRequest()).value(), 0);
    // Cancelled: nothing at all.
    ui->file.reset();
    // Called without the import() helper, which would set a file first and so undo the cancelled
    // choice.
    bar->importContent(work);
    drain();
    EXPECT_EQ(view().count(PasteItem::fetchRequest()).value(), 0);
    // A file of empty lines.
    EXPECT_EQ(import(work, "\r\n\n"), 0);
}

// ---- drag and drop ----

TEST_F(ListsBarTest, ListsAreReorderedByDragAndRenumbered) {
    makeList("A", 1);
    makeList("B", 2);
    PasteList* c = makeList("C", 3);
    save(view());
    // With each list marked as synced beforehand, the flags after the drop show which lists the
    // move has touched.
    for (PasteList* l : view().fetch<PasteList>(PasteList::listFetchRequest())) l->setSynced(true);
    save(view());
    open();
    EXPECT_FALSE(bar->canDragItem(0));
    EXPECT_TRUE(bar->canDragItem(3));
    // A list drag goes through these calls in order: make the data, begin the session, validate
    // while hovering, accept the drop, end the session.
    std::unique_ptr<QMimeData> data(bar->makeListDragData(3));
    ASSERT_TRUE(data);
    bar->draggingSessionWillBegin(3);
    // isVisibleTo asks whether the cell itself is hidden, apart from whether the window is on
    // screen. The dragged cell stays hidden during the session and is shown again after it.
    EXPECT_FALSE(bar->cellAt(3)->isVisibleTo(bar.get()));
    QObject* source = bar->collectionView();
    // Over the All list, past the end: refused; over A: the cells make room.
    EXPECT_EQ(bar->validateDrop(data.get(), source, centerOf(0)), PasteListViewController::DropOperation::none);
    EXPECT_EQ(bar->validateDrop(data.get(), source, QPoint(5000, 10)), PasteListViewController::DropOperation::none);
    // Taken before the first hover over A, because the cells then make room and the centre of A's
    // cell moves. The drop has to use the same point.
    const QPoint overA = centerOf(1);
    EXPECT_EQ(bar->validateDrop(data.get(), source, overA), PasteListViewController::DropOperation::move);
    // The store changes only on the drop.
    EXPECT_EQ(storedNames(), QStringList({"All", "A", "B", "C"}));
    EXPECT_TRUE(bar->acceptDrop(data.get(), source, overA));
    bar->draggingSessionEnded();
    drain();
    EXPECT_EQ(storedNames(), QStringList({"All", "C", "A", "B"}));
    EXPECT_EQ(names(), QStringList({"All", "C", "A", "B"}));
    QList<qint16> weights;
    for (PasteList* l : view().fetch<PasteList>(PasteList::listFetchRequest())) {
        weights << l->sortWeight();
        if (l != all) EXPECT_FALSE(l->synced()) << l->name().toStdString();
    }
    // C went from 3 to 1, so C, A and B are numbered 1, 2 and 3. All of these lose their synced
    // mark, while the All list keeps both its weight and its mark.
    EXPECT_EQ(weights, QList<qint16>({-1, 1, 2, 3}));
    EXPECT_TRUE(all->synced());
    EXPECT_EQ(c->sortWeight(), 1);
    for (int i = 0; i < bar->numberOfItems(); ++i) EXPECT_TRUE(bar->cellAt(i)->isVisibleTo(bar.get())) << i;
}

TEST_F(ListsBarTest, OnlyAListDragOfThisBarMovesAList) {
    makeList("A", 1);
    makeList("B", 2);
    save(view());
    open();
    // Plain text from another program: a move over the lists, but never taken.
    QMimeData text;
    text.setText("hello");
    EXPECT_EQ(bar->validateDrop(&text, nullptr, centerOf(1)), PasteListViewController::DropOperation::move);
    // The answer of validateDrop is only a hint for the pointer. acceptDrop makes its own check
    // and refuses data that is not a list drag.
    EXPECT_FALSE(bar->acceptDrop(&text, nullptr, centerOf(1)));
    // A list payload that did not start here, or that names another list than its cell shows.
    std::unique_ptr<QMimeData> data(bar->makeListDragData(2));
    // The payload is a real one, but a null source means that the drag did not start in this bar.
    EXPECT_FALSE(bar->acceptDrop(data.get(), nullptr, centerOf(1)));
    bar->draggingSessionWillBegin(1);
    // The session was begun for cell 1 while the payload was made for cell 2, and this mismatch is
    // refused.
    EXPECT_FALSE(bar->acceptDrop(data.get(), bar->collectionView(), centerOf(2)));
    QMimeData forged;
    // Here the type, the source and the session are all right, so the refusal comes from the
    // content of the payload.
    forged.setData(PasteListViewController::kListDragType, "1 garbage");
    EXPECT_FALSE(bar->acceptDrop(&forged, bar->collectionView(), centerOf(2)));
    bar->draggingSessionEnded();
    EXPECT_EQ(storedNames(), QStringList({"All", "A", "B"}));
    // Dropped on its own place: every list but All is numbered and marked.
    std::unique_ptr<QMimeData> own(bar->makeListDragData(1));
    bar->draggingSessionWillBegin(1);
    EXPECT_EQ(bar->validateDrop(own.get(), bar->collectionView(), centerOf(1)), PasteListViewController::DropOperation::move);
    EXPECT_TRUE(bar->acceptDrop(own.get(), bar->collectionView(), centerOf(1)));
    bar->draggingSessionEnded();
    EXPECT_EQ(storedNames(), QStringList({"All", "A", "B"}));
    // A drop on the list's own place is accepted as a move and leaves the weights equal to the
    // positions, here 1 and 2.
    EXPECT_EQ(PasteList::fetchList("A", view())->sortWeight(), 1);
    EXPECT_EQ(PasteList::fetchList("B", view())->sortWeight(), 2);
}

TEST_F(ListsBarTest, ItemsDroppedOnAnOrdinaryListAreSentByTheirIDs) {
    PasteList* work = makeList("Work", 1);
    makeList("Links", 2, PasteList::smartListType);
    PasteItem* a = makeItem("a");
    PasteItem* b = makeItem("b", 5);
    save(view());
    open();
    QList<std::pair<QList<store::ObjectID>, PasteList*>> sent;
    vm->addItemsToList.sink(bar.get(), [&](const std::pair<QList<store::ObjectID>, PasteList*>& v) { sent << v; });
    QMimeData items;
    // The IDs are given as b before a, although a is the newer item, so the later check shows that
    // the order of the payload is kept.
    items.setData(itemDragType(), encodeItemDragPayload({b->objectID(), a->objectID()}));
    QWidget itemView; // the item view the drag started in
    using Op = PasteListViewController::DropOperation;
    // Item drops are refused on the All list and on a smart list. A refused hover must not leave a
    // border on the cell either.
    EXPECT_EQ(bar->validateDrop(&items, &itemView, centerOf(0)), Op::none);
    EXPECT_EQ(bar->validateDrop(&items, &itemView, centerOf(2)), Op::none);
    EXPECT_FALSE(bar->cellAt(2)->isBorderHighlighted());
    // Another program's drag under our type.
    EXPECT_EQ(bar->validateDrop(&items, nullptr, centerOf(1)), Op::none);
    EXPECT_EQ(bar->validateDrop(&items, &itemView, centerOf(1)), Op::copy);
    EXPECT_TRUE(bar->cellAt(1)->isBorderHighlighted());
    // The last hover was a valid one over Work, but acceptDrop looks at the drop point and the
    // source again: the smart list and the null source are both refused.
    EXPECT_FALSE(bar->acceptDrop(&items, &itemView, centerOf(2)));
    EXPECT_FALSE(bar->acceptDrop(&items, nullptr, centerOf(1)));
    EXPECT_TRUE(sent.isEmpty());
    // Hovering again puts the border back on Work's cell, so the check after the drop shows that
    // acceptDrop removes it.
    EXPECT_EQ(bar->validateDrop(&items, &itemView, centerOf(1)), Op::copy);
    EXPECT_TRUE(bar->acceptDrop(&items, &itemView, centerOf(1)));
    EXPECT_FALSE(bar->cellAt(1)->isBorderHighlighted());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, QList<store::ObjectID>({b->objectID(), a->objectID()}));
    EXPECT_EQ(sent[0].second, work);
    // A payload this program did not write is refused.
    QMimeData forged;
    forged.setData(itemDragType(), "QMID garbage");
    // The garbage is dropped on a valid list from a valid source, so it is the payload that fails,
    // and no second message is sent.
    EXPECT_FALSE(bar->acceptDrop(&forged, &itemView, centerOf(1)));
    EXPECT_EQ(sent.size(), 1);
}

} // namespace

namespace {

// An item area with nothing in it, for contents made in a test.
class BlankItemArea : public PasteItemArea {
public:
    // The area makes itself a child of its own widget, so destroying the widget also destroys the
    // area. One widget serves as both view and collection view.
    BlankItemArea() : m_view(new QWidget) { setParent(m_view); }
    QWidget* view() const override { return m_view; }
    QWidget* collectionView() const override { return m_view; }
    void toggleQuickInsertMode(QuickInsertMode, bool) override {}
    void quickInsert(QuillmarKeyCode) override {}
    void showItemActions(QuillmarKeyCode) override {}
    void updateFetchedResultsForQuery() override {}

private:
    QWidget* m_view;
};

TEST_F(ListsBarTest, WithTwoWindowsBothBarsShowTheSelectionAndOneOpensTheQuickSelectMenu) {
    makeList("A", 1);
    makeList("B", 2);
    save(view());
    vm->selectedList = all;
    // The factories are shared by the whole program, so the present ones are kept and put back
    // later; tests that follow would otherwise build blank item areas.
    const PanelContentFactories saved = panelContentFactories();
    PanelContentFactories f;
    f.makeItemArea = [](WindowViewModel*, bool) -> PasteItemArea* { return new BlankItemArea; };
    // Both windows get real bars over this test's store. They share the window model, and through
    // it the selection.
    f.makeListsBar = [this](WindowViewModel* model) -> QWidget* { return new PasteListViewController(model, &view()); };
    setPanelContentFactories(f);
    auto panel = std::make_unique<PasteViewController>(vm.get(), false);
    auto standalone = std::make_unique<PasteViewController>(vm.get(), true);
    // The contents make new item areas as the list changes: the blank ones until the end.
    struct Restore {
        PanelContentFactories f;
        // Done in a destructor so that the factories also come back when a failed assertion leaves
        // the test early.
        ~Restore() { setPanelContentFactories(f); }
    } restore{saved};
    auto* one = qobject_cast<PasteListViewController*>(panel->pasteListView());
    auto* two = qobject_cast<PasteListViewController*>(standalone->pasteListView());
    ASSERT_TRUE(one && two);
    drain();
    // Both bars hear this one message. If each of them acted on it, the selection would go from
    // All past A to B, so "A" shows that the move is made once.
    vm->selectList.send(WindowViewModel::SelectionTarget::next);
    drain();
    EXPECT_EQ(selectedName(), "A");
    EXPECT_EQ(one->selectedIndex(), 1);
    EXPECT_EQ(two->selectedIndex(), 1);
    // A click in one window's bar: the other follows.
    emit two->cellAt(2)->pressed(two->cellAt(2));
    drain();
    EXPECT_EQ(selectedName(), "B");
    EXPECT_EQ(one->selectedIndex(), 2);
    vm->quickSelectList.send();
    int menus = 0;
    // The menu is found by its object name among the top-level windows, as the message returns
    // nothing. Each one found is closed, so no popup stays open after the test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "QuickSelectListMenu" && w->isVisible()) {
            ++menus;
            w->close();
        }
    EXPECT_EQ(menus, 1);
}

} // namespace
