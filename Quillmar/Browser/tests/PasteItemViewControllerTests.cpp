/*
 * Drives the item browser as a user and a changing store would: items are added and saved, open()
 * builds the controller, and commands go in through the view model or the controller's own
 * methods. The results are read back as shown texts, selected rows, count text, scroll position
 * and stored values. Changes reach the view through the event loop, so expected results are polled
 * with eventually, while checks that nothing happens wait a fixed 50 ms. Settings and lists that
 * decide how the browser opens must be in place before open(). The last tests swap in a bare sync
 * engine to watch the progress and error indicators.
 */
#include "BrowserFixture.h"

#include "Quillmar/Browser/ItemPredicate.h"
#include "SmartListCore/PasteListExtension.h"
#include "Platform/Cloud/LocalDatabase.h"
#include "QmCloudKit/QmCloudManager.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

using namespace browsertest;

namespace {

TEST_F(BrowserTest, ShowsTheListNewestFirstCountsThemAndSelectsTheFirst) {
    // The second argument is an age: a larger number sorts lower, and a negative one sorts above
    // items added with 0.
    addItem("older", 100);
    addItem("newer", 0);
    save(view());
    auto& c = open();
    EXPECT_EQ(shownTexts(), QStringList({"newer", "older"}));
    EXPECT_EQ(c.itemCountText(), "2 items");
    // The rows and the count are there when open() returns; the first selection may come later, so
    // it is polled.
    ASSERT_TRUE(eventually([&] { return selectedTexts() == QStringList{"newer"}; }));
}

TEST_F(BrowserTest, EmptyListCountsZeroAndSelectsNothing) {
    auto& c = open();
    EXPECT_EQ(c.itemCountText(), "0 items");
    // The condition is never true, so this runs events for the whole 50 ms and gives a late
    // selection time to show itself.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(c.collectionView()->selectedRows().isEmpty());
}

TEST_F(BrowserTest, OneItemIsCountedInTheSingular) {
    addItem("only");
    save(view());
    auto& c = open();
    EXPECT_EQ(c.itemCountText(), "1 item");
    addItem("second");
    save(view());
    ASSERT_TRUE(eventually([&] { return c.itemCountText() == "2 items"; }));
}

TEST_F(BrowserTest, ListsShowTheirItemsAndSearchFiltersTextAndTitle) {
    auto* work = view().insert<PasteList>();
    work->setName("Work");
    work->setListType(PasteList::normalListType);
    PasteItem* a = addItem("Crème brûlée recipe");
    PasteItem* b = addItem("shopping");
    // The text does not contain the query, so this item can be found by its title alone. The
    // capitals also check that case is ignored, as the accents of the first item do for
    // diacritics.
    b->setTitle("CREME notes");
    addItem("other");
    a->setList(work);
    PasteItem* hidden = addItem("creme hidden");
    // Keeps the item out of the plain All list while it still belongs to its own list.
    hidden->setRemovedFromAll(true);
    hidden->setList(work);
    save(view());

    auto& c = open();
    EXPECT_EQ(shownTexts(), QStringList({"Crème brûlée recipe", "shopping", "other"}));
    vm->queryText = QStringLiteral("creme");
    // The size alone would not do: three rows were shown before the search too. The absence of
    // "other" tells the new result from the old one.
    ASSERT_TRUE(eventually([&] { return shownTexts().size() == 3 && !shownTexts().contains("other"); }));
    EXPECT_TRUE(shownTexts().contains("creme hidden")); // a search of All also finds hidden items
    EXPECT_EQ(c.itemCountText(), "3 items");
    ASSERT_TRUE(eventually([&] { return c.collectionView()->selectedRows() == QList<int>{0}; }));

    // An ordinary list, with and without search; % and _ are plain characters.
    EXPECT_TRUE(itemPredicate(work, QString()).evaluate(*hidden));
    // This item was put in no list, so the predicate of Work must refuse it although All shows it.
    EXPECT_FALSE(itemPredicate(work, QString()).evaluate(*b));
    // Taken as a wildcard, % would match this item, which is in the list; as a plain character it
    // occurs nowhere in its text.
    EXPECT_FALSE(itemPredicate(work, QStringLiteral("%")).evaluate(*a));
    // A null list stands for All. Without a query the hidden item is left out, unlike in the
    // search above.
    EXPECT_FALSE(itemPredicate(nullptr, QString()).evaluate(*hidden));
}

TEST_F(BrowserTest, ASmartListShowsExactlyTheItemsOfItsRule) {
    PasteItem* picture = addItem("picture", 30);
    picture->setBaseUniformType(QStringLiteral("public.image"));
    PasteItem* hiddenPicture = addItem("hidden picture", 20);
    hiddenPicture->setBaseUniformType(QStringLiteral("public.image"));
    hiddenPicture->setRemovedFromAll(true);
    addItem("words", 10);
    PasteItem* secondary = addItem("file with preview", 5);
    secondary->setBaseUniformType(QStringLiteral("public.file-url"));
    // The base type is a file URL, so the image rule can match this item through its secondary
    // type only.
    secondary->setSecondaryUniformType(QStringLiteral("public.image"));
    PasteList* images = makeImageSmartList(view());
    PasteList* words = view().insert<PasteList>();
    words->setListType(PasteList::smartListType);
    // A false result from apply means the rule was accepted. Either condition is enough: "WORD"
    // finds "words" whatever the case, and "hidden" finds the picture that All leaves out.
    ASSERT_FALSE(apply(*words, FilterRule{"Words", ComposeType::any, {PredicateType::containText("WORD"), PredicateType::containText("hidden")}}));
    save(view());

    vm->selectedList = images;
    auto& c = open();
    EXPECT_EQ(shownTexts(), QStringList({"file with preview", "hidden picture", "picture"}));
    EXPECT_EQ(c.itemCountText(), "3 items");
    vm->queryText = QStringLiteral("hidden");
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"hidden picture"}); }));

    vm->queryText = QString();
    vm->selectedList = words;
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"words", "hidden picture"}); }));
    // A new matching capture shows up; a new other one does not.
    addItem("more words", -5);
    // Newer than "more words", so it would stand on top if the rule let it through.
    addItem("nothing", -6);
    save(view());
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"more words", "words", "hidden picture"}); }));
}

TEST_F(BrowserTest, SelectionIsKeptByIdentityAcrossStoreChanges) {
    PasteItem* a = addItem("A", 30);
    PasteItem* b = addItem("B", 20);
    PasteItem* gone = addItem("C", 10);
    save(view());
    auto& c = open();
    ASSERT_TRUE(eventually([&] { return !selectedTexts().isEmpty(); }));
    // Rows are looked up from object IDs just before use, since a row number holds only until the
    // next change. A is passed first, yet the selected texts come back in display order, B before
    // A.
    c.collectionView()->selectRowsSilently({c.itemsModel()->indexOf(a->objectID()), c.itemsModel()->indexOf(b->objectID())});
    ASSERT_EQ(selectedTexts(), QStringList({"B", "A"}));

    // A new item on top and a deletion: A and B stay selected at their new rows.
    addItem("new");
    // Saved together with the new item, so one change both shifts the selected rows from 0 and 1
    // to 1 and 2 and removes the row below them.
    view().deleteObject(gone);
    save(view());
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"new", "B", "A"}); }));
    EXPECT_EQ(selectedTexts(), QStringList({"B", "A"}));
    EXPECT_EQ(c.collectionView()->selectedRows(), QList<int>({1, 2}));

    // Both selected items deleted: nothing is selected.
    view().deleteObject(a);
    view().deleteObject(b);
    save(view());
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"new"}); }));
    EXPECT_TRUE(c.collectionView()->selectedRows().isEmpty());

    // Nothing selected: the next change selects the first item.
    addItem("newest", -100);
    save(view());
    ASSERT_TRUE(eventually([&] { return selectedTexts() == QStringList{"newest"}; }));
}

TEST_F(BrowserTest, ACaptureWhileOpenInsertsAtTheTopAndKeepsTheSelection) {
    // With this value a capture leaves the selection alone; the next two tests use 0 and 1 and
    // expect a reset and a scroll.
    sharedDefaults().set(rawValue(SettingsKey::keepState), 2);
    addItem("first", 20);
    PasteItem* second = addItem("second", 10);
    save(view());
    auto& c = open();
    // This is row 0 now and row 1 after the capture, so a selection kept by row number would end
    // on the wrong item.
    c.collectionView()->selectRowsSilently({c.itemsModel()->indexOf(second->objectID())});

    // Capture: the IDs are announced on the main thread before the background save.
    pc->performBackgroundTask([&](store::Context& bg) {
        PasteItem* item = addItem("captured", -5, &bg);
        // The blocking connection holds the background task until the main thread has handled the
        // notice, so the notice always precedes the save. The task must run on another thread than
        // qApp's, since such a call within one thread deadlocks.
        QMetaObject::invokeMethod(qApp, [this, id = item->objectID()] { vm->pasteItemsWillInsertNewOrUpdateExists.send({id}); },
                                  Qt::BlockingQueuedConnection);
        ASSERT_FALSE(bg.save().has_value());
    });
    ASSERT_TRUE(eventually([&] { return shownTexts().value(0) == "captured"; }));
    EXPECT_EQ(selectedTexts(), QStringList{"second"});
    EXPECT_EQ(c.itemCountText(), "3 items");
}

TEST_F(BrowserTest, ACaptureResetsTheStateWhenSetToResetOnNewItems) {
    sharedDefaults().set(rawValue(SettingsKey::keepState), 0);
    // Ages start at 100, which puts the later capture above all of them.
    for (int i = 0; i < 30; ++i) addItem(QString("item %1").arg(i), 100 + i);
    save(view());
    auto& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return !c.collectionView()->selectedRows().isEmpty(); }));
    c.collectionView()->selectRowsSilently({20});
    // Moves away from the top, so that the scroll position of 0 expected below has to come from
    // the reset.
    c.collectionView()->scrollToRowCentered(20);
    int quits = 0;
    vm->inSearchMode = true;
    QObject owner;
    vm->quitSearchMode.sink(&owner, [&](const platform::Void&) { ++quits; });
    addItem("captured");
    // No IDs are passed: the notice alone has to clear the selection, and it does so before the
    // item is saved.
    vm->pasteItemsWillInsertNewOrUpdateExists.send({});
    ASSERT_TRUE(eventually([&] { return c.collectionView()->selectedRows().isEmpty(); }));
    save(view());
    ASSERT_TRUE(eventually([&] { return shownTexts().value(0) == "captured" && c.collectionView()->verticalScrollBar()->value() == 0; }));
    // Search mode is left once, on the notice, and not again when the save brings in the new row.
    EXPECT_EQ(quits, 1);
}

TEST_F(BrowserTest, AnUpdatedItemOutOfSightIsScrolledToTheCentre) {
    sharedDefaults().set(rawValue(SettingsKey::keepState), 1);
    QList<PasteItem*> items;
    // The age equals the index, so item 30 lands on row 30, below the visible part.
    for (int i = 0; i < 40; ++i) items << addItem(QString("item %1").arg(i), i);
    save(view());
    auto& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return !c.collectionView()->selectedRows().isEmpty(); }));
    const int row = c.itemsModel()->indexOf(items[30]->objectID());
    ASSERT_FALSE(c.collectionView()->hasVisibleItemView(row));
    // Nothing is saved here; announcing an existing item is enough to bring its row into view.
    vm->pasteItemsWillInsertNewOrUpdateExists.send({items[30]->objectID()});
    ASSERT_TRUE(eventually([&] { return c.collectionView()->hasVisibleItemView(row); }));
    const QRect r = c.collectionView()->itemRect(row);
    EXPECT_NEAR(r.center().y(), c.collectionView()->viewport()->height() / 2.0, 2);
    // One already in sight causes no scrolling.
    const int value = c.collectionView()->verticalScrollBar()->value();
    // Item 31 is next to the row just centred and therefore visible already.
    vm->pasteItemsWillInsertNewOrUpdateExists.send({items[31]->objectID()});
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(c.collectionView()->verticalScrollBar()->value(), value);
}

TEST_F(BrowserTest, AnEditedItemRepaintsItsCell) {
    PasteItem* a = addItem("before");
    save(view());
    auto& c = open();
    QSignalSpy changed(c.itemsModel(), &QAbstractItemModel::dataChanged);
    const QPalette pal = c.palette();
    // Builds the content once before the edit, so the check after it would show an old copy if the
    // cell had held on to one.
    EXPECT_EQ(c.collectionView()->cell()->content(*a, pal).plainText, "before");
    a->setText("after");
    save(view());
    ASSERT_TRUE(eventually([&] { return changed.count() > 0; }));
    EXPECT_EQ(c.collectionView()->cell()->content(*a, pal).plainText, "after");
}

TEST_F(BrowserTest, StylesAreStoredPerListWithTheirFallBacks) {
    // The All list: an out-of-range setting opens the rich list and is rewritten.
    sharedDefaults().set(rawValue(SettingsKey::defaultListStyle), 5);
    {
        // Opened with no list selected, which means All. Its style lives in the shared defaults,
        // whereas an ordinary list below carries its own.
        auto& c = open();
        EXPECT_EQ(c.cellStyle(), PasteListStyle::richList);
        // The setting 5 is replaced by 1, the stored number of the rich list, so the fallback is
        // written back and not just shown.
        EXPECT_EQ(sharedDefaults().integer(SettingsKey::defaultListStyle), 1);
        c.applyCellStyleFromMenu(PasteListStyle::grid);
        EXPECT_EQ(sharedDefaults().integer(SettingsKey::defaultListStyle), 2);
        EXPECT_EQ(c.collectionView()->collectionLayout().kind(), ItemLayout::Kind::grid);
        EXPECT_EQ(c.collectionView()->cell()->identifier(), "GridCell");
    }
    // An ordinary list: an unknown style opens plain text, stored back, marked and saved.
    auto* list = view().insert<PasteList>();
    list->setName("Snippets");
    list->setListType(PasteList::normalListType);
    list->setListStyle(7);
    // Set and saved beforehand, so that a cleared flag afterwards shows that opening the list
    // changed and marked it.
    list->setSynced(true);
    save(view());
    vm->selectedList = list;
    auto& c = open();
    EXPECT_EQ(c.cellStyle(), PasteListStyle::plainText);
    EXPECT_EQ(list->listStyle(), 0);
    EXPECT_FALSE(list->synced());
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(sharedDefaults().integer(SettingsKey::defaultListStyle), 2); // the All list's untouched
    EXPECT_EQ(c.collectionView()->cell()->identifier(), "PlainTextCell");

    // Choosing the style shown again writes nothing for an ordinary list.
    list->setSynced(true);
    save(view());
    c.applyCellStyleFromMenu(PasteListStyle::plainText);
    EXPECT_TRUE(list->synced());
    c.applyCellStyleFromMenu(PasteListStyle::richList);
    EXPECT_EQ(list->listStyle(), 1);
    EXPECT_EQ(PasteItemViewController::initialCellStyle(list), PasteListStyle::richList);
}

TEST_F(BrowserTest, TheLayoutMenuOffersTheThreeStylesInOrderAsPlainRows) {
    // Starts in the grid, so both triggers further down have to bring about a real change of
    // style.
    sharedDefaults().set(rawValue(SettingsKey::defaultListStyle), 2);
    auto& c = open();
    // Made without a parent, so the test owns the menu. Its actions can be triggered without the
    // menu ever being shown.
    std::unique_ptr<QMenu> menu(c.makeLayoutMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 3);
    const PasteListStyle order[] = {PasteListStyle::plainText, PasteListStyle::richList, PasteListStyle::grid};
    for (int i = 0; i < 3; ++i) {
        QAction* a = menu->actions()[i];
        EXPECT_EQ(a->text(), description(order[i]));
        EXPECT_FALSE(a->isCheckable());
        EXPECT_TRUE(a->icon().isNull());
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    menu->actions()[0]->trigger();
    EXPECT_EQ(c.cellStyle(), PasteListStyle::plainText);
    menu->actions()[1]->trigger();
    EXPECT_EQ(c.cellStyle(), PasteListStyle::richList);
}

TEST_F(BrowserTest, AMenuChoiceScrollsToTheTopAndSelectsTheFirst) {
    for (int i = 0; i < 30; ++i) addItem(QString("item %1").arg(i), i);
    save(view());
    auto& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return !c.collectionView()->selectedRows().isEmpty(); }));
    // Clearing the selection and scrolling to the end first means that row 0 and position 0 can
    // only result from the menu choice.
    c.collectionView()->clearSelection();
    c.collectionView()->scrollToBottom();
    c.applyCellStyleFromMenu(PasteListStyle::grid);
    ASSERT_TRUE(eventually([&] { return c.collectionView()->selectedRows() == QList<int>{0}; }));
    EXPECT_EQ(c.collectionView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(c.itemsModel()->count(), 30);
}

TEST_F(BrowserTest, TitlesAreEditedInPlaceAndStored) {
    PasteItem* a = addItem("text");
    a->setSynced(true);
    save(view());
    auto& c = open();
    // A null title against no title counts as no change, so the synced flag set above must
    // survive.
    c.commitTitle(0, QString()); // unchanged (no title before): nothing stored
    EXPECT_TRUE(a->synced());
    c.commitTitle(0, "My title");
    EXPECT_EQ(a->title(), "My title");
    // A real change clears the flag, so the item counts as not yet synced, and it is saved at
    // once: the context has no changes left.
    EXPECT_FALSE(a->synced());
    EXPECT_FALSE(view().hasChanges());
    EXPECT_EQ(c.collectionView()->cell()->content(*a, c.palette()).title, "My title");
    // Clearing a title differs from never having had one: an empty but non-null string is stored.
    c.commitTitle(0, "");
    EXPECT_TRUE(a->title().isEmpty());
    EXPECT_FALSE(a->title().isNull());
}

TEST_F(BrowserTest, ReturnPastesTheSelectionInDisplayOrderAndNothingWhenEmpty) {
    auto& c = open();
    QList<CopyPasteAction> sent;
    QObject owner;
    vm->pasteOrCopyPasteItems.sink(&owner, [&](const CopyPasteAction& a) { sent << a; });
    // The list is empty here, so neither command may send an action, not even one without items.
    vm->hitEnterButton.send();
    vm->pasteAsPlainText.send();
    EXPECT_TRUE(sent.isEmpty());
    PasteItem* x = addItem("x", 10);
    PasteItem* y = addItem("y", 0);
    save(view());
    ASSERT_TRUE(eventually([&] { return c.itemsModel()->count() == 2; }));
    c.collectionView()->selectRowsSilently({1});
    // The false argument adds row 0 to the selection instead of replacing it. The rows are picked
    // bottom first, yet the action must carry y before x, as displayed.
    c.collectionView()->selectRowsSilently({0}, false);
    vm->hitEnterButton.send();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].pasteItems, QList<PasteItem*>({y, x}));
    EXPECT_EQ(sent[0].action, CopyPasteAction::Action::paste);
    vm->pasteAsPlainText.send();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].preferTextType, CopyPasteAction::PreferTextType::plainText);
    // Return sent both items, but pasting as plain text sends a single one, the topmost of the
    // selection.
    EXPECT_EQ(sent[1].pasteItems, QList<PasteItem*>({y}));
}

TEST_F(BrowserTest, ContextMenuSelectionFollowsTheRightClick) {
    for (int i = 0; i < 4; ++i) addItem(QString::number(i), i);
    save(view());
    auto& c = open();
    c.collectionView()->selectRowsSilently({0});
    // With one row selected, a right click on row 2 moves the selection there. With rows 0 and 1
    // selected, a click on row 3 outside them leaves both selected.
    c.selectForContextMenu(2);
    EXPECT_EQ(c.collectionView()->selectedRows(), QList<int>{2});
    c.collectionView()->selectRowsSilently({0, 1});
    c.selectForContextMenu(3);
    EXPECT_EQ(c.collectionView()->selectedRows(), QList<int>({0, 1}));
}

} // namespace

#include "Quillmar/Browser/ItemKeyboardSupport.h"

namespace {

TEST_F(BrowserTest, SelectionCommandsGoThroughTheKeyboardSupportOnceAttached) {
    for (int i = 0; i < 5; ++i) addItem(QString::number(i), i);
    save(view());
    auto& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return c.collectionView()->selectedRows() == QList<int>{0}; }));
    // The selection commands are expected to act from here on. From row 0, next gives 1, last
    // gives 4 of the five rows, and empty clears the selection.
    new ItemKeyboardSupport(&c);
    vm->selectItem.send(WindowViewModel::SelectionTarget::next);
    EXPECT_EQ(c.collectionView()->selectedRows(), QList<int>{1});
    EXPECT_TRUE(vm->hasSelectedItems.get());
    vm->selectItem.send(WindowViewModel::SelectionTarget::last);
    EXPECT_EQ(c.collectionView()->selectedRows(), QList<int>{4});
    vm->selectItem.send(WindowViewModel::SelectionTarget::empty);
    EXPECT_TRUE(c.collectionView()->selectedRows().isEmpty());
}

} // namespace

namespace {

// A long history: the first screens at once, the rest behind them; the model keeps the values
// of the items it resolved last only.
TEST_F(BrowserTest, ALongListShowsItsFirstItemsAtOnceAndTheRestAfter) {
    // Three times the first fetch plus 7, so the total is no multiple of it and a lost or repeated
    // part at the end would show in the count.
    const int total = PasteItemViewController::kFirstFetchedItems * 3 + 7;
    for (int i = 0; i < total; ++i) addItem(QStringLiteral("item %1").arg(i), i);
    save(view());
    auto& c = open();
    EXPECT_EQ(c.itemsModel()->count(), PasteItemViewController::kFirstFetchedItems);
    EXPECT_EQ(c.itemCountText(), QString()) << "no count until it is known";
    // A view that is never painted reads the rest anyway.
    EXPECT_TRUE(c.fetchedResultsController()->isRestWaiting()) << "the rest waits for the first paint";
    // The browser is never shown in this part, so the rest has to arrive without any paint to set
    // it off.
    ASSERT_TRUE(eventually([&] { return c.itemsModel()->count() == total; }));
    EXPECT_EQ(c.itemCountText(), QStringLiteral("%1 items").arg(total));
    const QStringList texts = shownTexts();
    // Each text carries its age number, so one comparison per row covers the order, gaps and
    // repeats.
    for (int i = 0; i < total; ++i) ASSERT_EQ(texts[i], QStringLiteral("item %1").arg(i)) << "newest first, nothing lost or doubled";
    ASSERT_TRUE(eventually([&] { return c.collectionView()->selectedRows() == QList<int>{0}; }));

    // Every item was resolved once above: only the last ones still hold their values.
    int loaded = 0;
    // Counts the objects still holding values. The IDs are read from the model directly, because
    // asking for the items would load them and spoil the count.
    for (int r = 0; r < total; ++r)
        if (!view().registeredObject(c.itemsModel()->objectIDAt(r))->isFault()) ++loaded;
    EXPECT_LE(loaded, PasteItemListModel::kKeptItems);
    EXPECT_EQ(c.itemsModel()->itemAt(0)->text(), "item 0") << "a fault loads again when asked";

    // A search: its first screen is painted, and the rest is read right behind that paint.
    vm->queryText = QStringLiteral("item");
    // Runs the new search right here instead of waiting for the event loop, so the checks below
    // see the state before any paint.
    c.updateFetchedResultsForQuery();
    EXPECT_EQ(c.fetchedResultsController()->count(), PasteItemViewController::kFirstFetchedItems);
    ASSERT_TRUE(c.fetchedResultsController()->isRestWaiting());
    QImage canvas(c.size(), QImage::Format_ARGB32_Premultiplied);
    // Paints synchronously into an image without showing a window. No events run in between, which
    // is why the waiting rest can be checked just after the paint and again after one round of
    // events.
    c.render(&canvas);
    EXPECT_TRUE(c.fetchedResultsController()->isRestWaiting()) << "not during the paint";
    QCoreApplication::processEvents();
    EXPECT_FALSE(c.fetchedResultsController()->isRestWaiting());
    ASSERT_TRUE(eventually([&] { return c.itemsModel()->count() == total; }));
}

} // namespace

namespace {

// An engine that syncs nothing; only its status matters here.
class StatusOnlyManager : public QmCloudManager {
public:
    StatusOnlyManager(std::shared_ptr<ck::Container> container, defaults::UserDefaults* bookkeeping)
        : QmCloudManager(std::move(container), bookkeeping) {}
    QStringList syncableEntities() const override { return {}; }
    QHash<QString, QString> primaryKeyNames() const override { return {}; }
    ck::RecordZone customZone() const override { return ck::RecordZone(ck::ZoneID(QStringLiteral("Quillmar"))); }
    store::Context* managedObjectContext() override { return nullptr; }
};

// Two engines share one in-memory cloud, but just the first is registered as the application's
// manager. The tests set their status by hand, and no syncing takes place.
class BrowserSyncIndicator : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // Created before the managers, which keep a plain pointer to it.
        bookkeeping = std::make_unique<defaults::UserDefaults>(qmtest::sandboxDir() + "/indicator-bookkeeping.json");
        appManager = std::make_unique<StatusOnlyManager>(cloud.container(ck::Container::defaultContainerIdentifier(), "a"), bookkeeping.get());
        otherManager = std::make_unique<StatusOnlyManager>(cloud.container(ck::Container::defaultContainerIdentifier(), "b"), bookkeeping.get());
        QmCloudManager::setApplicationManager(appManager.get());
        sharedDefaults().set(SettingsKey::enableSync, true);
    }
    void TearDown() override {
        sharedDefaults().remove(rawValue(SettingsKey::enableSync));
        // The global pointer is cleared while its manager still exists. The managers are destroyed
        // after the base teardown, so whatever that takes down can still reach them.
        QmCloudManager::setApplicationManager(nullptr);
        BrowserTest::TearDown();
        otherManager.reset();
        appManager.reset();
    }
    // isHidden tells whether the widget itself was hidden, whatever the state of its parents. A
    // controller must be open before either helper is called.
    bool spinning() const { return !controller->syncProgressIndicator()->isHidden(); }
    bool errorShown() const { return !controller->syncErrorButton()->isHidden(); }

    // Members are destroyed in reverse order, so the managers go before the bookkeeping and the
    // cloud they were built on.
    ck::LocalDatabase cloud{ck::Engine::inMemory()};
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::unique_ptr<StatusOnlyManager> appManager, otherManager;
};

TEST_F(BrowserSyncIndicator, FollowsTheEngineAndStaysQuietWithSyncOff) {
    auto& c = open();
    c.show();
    EXPECT_FALSE(spinning());
    EXPECT_FALSE(errorShown());
    // The order matters, as one browser passes through all states: "syncing again" has to take
    // away the error of the failure before it, and "done" has to stop the spinner. Waiting for a
    // retry shows neither.
    const struct {
        const char* name;
        SyncStatus status;
        bool spins;
        bool error;
    } cases[] = {
        {"syncing", SyncStatus::syncing(), true, false},
        {"waiting", SyncStatus::waitingForRetry(), false, false},
        {"failed", SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure, "offline")), false, true},
        {"syncing again", SyncStatus::syncing(), true, false},
        {"done", SyncStatus::stop(), false, false},
        {"failed again", SyncStatus::stop(ck::Error(ck::ErrorCode::QuotaExceeded)), false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        appManager->setSyncStatus(k.status);
        EXPECT_TRUE(eventually([&] { return spinning() == k.spins && errorShown() == k.error; }));
    }

    // The error button opens the Sync tab.
    std::optional<WindowViewModel::WindowType> opened;
    auto sub = vm->showWindow.sink([&](const WindowViewModel::WindowType& t) { opened = t; });
    controller->syncErrorButton()->click();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->kind, WindowViewModel::WindowType::Kind::preferences);
    EXPECT_EQ(opened->tab, WindowViewModel::PreferenceTab::sync);

    // With sync off nothing shows, whatever the engine says.
    sharedDefaults().set(SettingsKey::enableSync, false);
    appManager->setSyncStatus(SyncStatus::syncing());
    QCoreApplication::processEvents();
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(spinning());
    EXPECT_FALSE(errorShown());
    appManager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure)));
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(errorShown());
}

TEST_F(BrowserSyncIndicator, ShowsTheStateOfTheEngineThatToldAndIsFreshWhenShown) {
    // Set, and its events run, before the browser exists. The spinner can therefore come only from
    // reading the current status, not from a notice.
    appManager->setSyncStatus(SyncStatus::syncing());
    QCoreApplication::processEvents();
    auto& c = open();
    c.show();
    EXPECT_TRUE(eventually([&] { return spinning(); })); // read as the view appears
    // A notice names its engine: the browser shows that one's state.
    otherManager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::NotAuthenticated)));
    EXPECT_TRUE(eventually([&] { return errorShown() && !spinning(); }));
}

} // namespace
