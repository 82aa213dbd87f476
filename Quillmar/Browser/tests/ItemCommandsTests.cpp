// The items controller's commands: copy order, list membership, the window actions' validation,
// Ctrl+C, deletion with hide-or-delete and undo/redo against a real store, drag data and drops.
#include "BrowserFixture.h"

#include "Quillmar/Browser/ItemDeletion.h"
#include "Quillmar/Browser/ItemKeyboardSupport.h"
#include "Quillmar/Capture/DragOutProvider.h"
#include "Quillmar/Capture/DropCapture.h"
#include "Quillmar/Common/ItemDragPayload.h"
#include "Quillmar/Common/WindowUndo.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItemData.h"

#include <QAction>
#include <QFileInfo>
#include <QMimeData>
#include <QTest>
#include <QUndoStack>

#include <atomic>
#include <chrono>
#include <thread>

using namespace browsertest;

namespace {

// Shared base of the command and drop tests. The helpers rely on one convention: items[i] is shown
// at row i, which holds as long as a test adds nothing newer and deletes nothing.
class ItemCommandsTest : public BrowserTest {
protected:
    PasteList* makeList(const QString& name) {
        auto* list = view().insert<PasteList>();
        list->setName(name);
        list->setListType(PasteList::normalListType);
        return list;
    }
    // Items a..e, newest first, and the controller showing them.
    void openWithItems(int count = 5) {
        // A larger second argument means an older item, so "a" lands on row 0, "b" on row 1 and so
        // on. Tests use the same number as a row for select() and as an index into `items`.
        for (int i = 0; i < count; ++i) items << addItem(QString(QChar('a' + i)), i * 10);
        save(view());
        open();
        // The model fills some time after open(), so rows may be selected only after this wait. A
        // failed ASSERT in a helper leaves only the helper; the calling test carries on.
        ASSERT_TRUE(eventually([&] { return controller->itemsModel()->count() == count; }));
    }
    // Rows are added one call at a time in the order given, which lets a test select them
    // backwards. An empty list just clears the selection.
    void select(const QList<int>& rows) {
        auto* v = controller->collectionView();
        v->clearSelection();
        for (int r : rows) v->selectRowsSilently({r}, false);
    }
    // The returned list is a copy taken right after subscribing. Requests that arrive later appear
    // only in the `requests` member, which is what tests should read.
    QList<CopyPasteAction> captureRequests() {
        vm->pasteOrCopyPasteItems.sink(&sink, [this](const CopyPasteAction& a) { requests << a; });
        return requests;
    }
    static QStringList texts(const QList<PasteItem*>& list) {
        QStringList out;
        for (PasteItem* i : list) out << i->text();
        return out;
    }
    // Counts what is in the store, not what is shown: an item hidden from All still counts.
    int itemCount() { return view().count(PasteItem::fetchRequest()).value(); }

    QList<PasteItem*> items;
    QObject sink;
    QList<CopyPasteAction> requests;
};

TEST_F(ItemCommandsTest, CopyCarriesTheSelectionInDisplayOrderAndCtrlCGoesThroughTheEngine) {
    openWithItems();
    captureRequests();
    // Selected from the bottom up on purpose of order: rows 4 and 1 must come out as "b", "e",
    // sorted by position and not by time of selection.
    select({4, 1}); // the fifth, then the second
    controller->perform(ItemCommand::copyAsPlainTextWithDashBullet);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].action, CopyPasteAction::Action::copy);
    EXPECT_EQ(requests[0].preferTextType, CopyPasteAction::PreferTextType::plainTextWithDashBullet);
    EXPECT_EQ(texts(requests[0].pasteItems), QStringList({"b", "e"}));

    // Ctrl+C in the collection: one copy request, never the view's own copy of a row's text.
    requests.clear();
    controller->show();
    controller->collectionView()->setFocus();
    // The key goes to the collection widget itself, with the selection from above still in place,
    // so the same two items must arrive.
    QTest::keyClick(controller->collectionView(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(requests.size(), 1);
    // The shortcut names no text type of its own, unlike the dash bullet command above.
    EXPECT_EQ(requests[0].preferTextType, CopyPasteAction::PreferTextType::userDefaults);
    EXPECT_EQ(texts(requests[0].pasteItems), QStringList({"b", "e"}));
}

TEST_F(ItemCommandsTest, WindowActionsFollowTheSelection) {
    openWithItems(3);
    select({});
    for (ItemCommand c : {ItemCommand::copy, ItemCommand::openItemWithApp, ItemCommand::editItem, ItemCommand::editItemTitle})
        EXPECT_FALSE(controller->validateMainMenuCommand(c).enabled) << commandName(c).toStdString();
    // With two items, copying stays possible while editing a title does not, since that needs a
    // single item.
    select({0, 2});
    EXPECT_TRUE(controller->validateMainMenuCommand(ItemCommand::copy).enabled);
    EXPECT_FALSE(controller->validateMainMenuCommand(ItemCommand::editItemTitle).enabled);
    select({1});
    // For a single text item the open command stays disabled and keeps its bare title, while the
    // edit commands take wording that fits the item: it is text and has no title yet.
    const auto open = controller->validateMainMenuCommand(ItemCommand::openItemWithApp);
    EXPECT_FALSE(open.enabled);
    EXPECT_EQ(open.title, QString("Open"));
    EXPECT_EQ(controller->validateMainMenuCommand(ItemCommand::editItem).title, QString("Edit Text"));
    EXPECT_EQ(controller->validateMainMenuCommand(ItemCommand::editItemTitle).title, QString("Add Title"));
    ASSERT_TRUE(controller->itemAction(ItemCommand::copy));
    EXPECT_EQ(controller->itemAction(ItemCommand::copy)->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(controller->itemAction(ItemCommand::redo)->shortcut(), QKeySequence("Ctrl+Shift+Z"));
}

TEST_F(ItemCommandsTest, ListMembershipFromTheMenu) {
    PasteList* work = makeList("Work");
    save(view());
    openWithItems(3);
    // addToList takes an index into the controller's normal lists, so the new list must have
    // arrived there before index 0 means "Work".
    ASSERT_TRUE(eventually([&] { return controller->normalListObjects().size() == 1; }));
    select({0, 2});
    controller->perform(ItemCommand::addToList, 0);
    EXPECT_EQ(items[0]->list(), work);
    EXPECT_EQ(items[2]->list(), work);
    // A change of list also marks the item as not yet synced.
    EXPECT_FALSE(items[0]->synced());
    controller->perform(ItemCommand::addToList, 7); // past the lists: nothing happens
    controller->perform(ItemCommand::addToList, -1);

    // "None" takes the item out of its list and back into All.
    items[0]->setRemovedFromAll(true);
    // Saving here leaves the context without changes, so the hasChanges() check below shows that
    // the command saved its own edits.
    save(view());
    select({0});
    controller->perform(ItemCommand::removeFromList);
    EXPECT_EQ(items[0]->list(), nullptr);
    EXPECT_FALSE(items[0]->removedFromAll());
    EXPECT_FALSE(view().hasChanges());

    // Dropped on a list by ID: gone items are skipped.
    const store::ObjectID gone(items[1]->objectID().entity(), QUuid::createUuid());
    // The second ID has the right entity but a fresh UUID, so it matches no stored object. The
    // item before it must still be added.
    controller->addItems({items[1]->objectID(), gone}, work);
    EXPECT_EQ(items[1]->list(), work);
}

TEST_F(ItemCommandsTest, EditTextSendsTheFirstItemAndEditTitleFocusesTheTitle) {
    openWithItems(2);
    QList<WindowViewModel::WindowType> windows;
    // Collects each window request, so the tests can tell "opened nothing" from "opened another
    // one" by the count.
    vm->showWindow.sink(&sink, [&](const WindowViewModel::WindowType& w) { windows << w; });
    select({1});
    controller->perform(ItemCommand::editText);
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows[0].kind, WindowViewModel::WindowType::Kind::editText);
    EXPECT_EQ(windows[0].item, items[1]);
    select({});
    controller->perform(ItemCommand::editText); // beeps, opens nothing
    EXPECT_EQ(windows.size(), 1);
    // A click on the sync error leads to the preferences, opened at the sync tab.
    controller->onClickSyncError();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[1].tab, WindowViewModel::PreferenceTab::sync);
}

// --- Deletion and undo ---

TEST_F(ItemCommandsTest, AllListHidesListedItemsAndUndoShowsTheSameItemAgain) {
    PasteList* work = makeList("Work");
    openWithItems(3); // a b c
    // Only "a" belongs to a list. Deleting "a" and "b" together in All therefore takes both paths
    // at once: "a" is hidden, "b" is removed from the store.
    items[0]->setList(work);
    save(view());
    // The ID and the time are read before the deletion, so that the objects found after the undo
    // can be compared with them.
    const store::ObjectID listedID = items[0]->objectID();
    const QDateTime unlistedTime = items[1]->timestamp();
    select({0, 1});
    controller->deleteSelectedItems();

    QUndoStack* stack = controller->undoStack();
    ASSERT_TRUE(stack);
    // Hiding one item and deleting the other make a single undo step.
    EXPECT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->undoText(), "Delete");
    EXPECT_TRUE(items[0]->removedFromAll()); // hidden, still in its list
    EXPECT_EQ(items[0]->list(), work);
    // The two left are the hidden "a" and the untouched "c".
    EXPECT_EQ(itemCount(), 2);
    EXPECT_EQ(PasteItem::fetchPasteItem("sum-b", view()), nullptr);
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList{"c"}; }));

    stack->undo();
    auto* listed = view().existingObject<PasteItem>(listedID);
    ASSERT_TRUE(listed);
    EXPECT_FALSE(listed->removedFromAll()); // the original is shown again, no second copy
    // Three objects are "a", "c" and the restored "b"; a fourth would mean that undo had inserted
    // a copy of "a" instead of showing it again.
    EXPECT_EQ(view().fetch<PasteItem>(PasteItem::fetchRequest()).size(), 3);
    PasteItem* restored = PasteItem::fetchPasteItem("sum-b", view());
    ASSERT_TRUE(restored);
    // The restored "b" is a new object with its own ID, which is why it is looked up by checksum.
    // Code that holds the old ID will not find it.
    EXPECT_NE(restored->objectID(), items[1]->objectID());
    // The time must survive the round trip, give or take a millisecond, because it decides the
    // row: "b" has to come back between "a" and "c".
    EXPECT_LE(qAbs(restored->timestamp().msecsTo(unlistedTime)), 1);
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"a", "b", "c"}); }));

    stack->redo(); // judged again: hide a, delete the new b
    EXPECT_TRUE(listed->removedFromAll());
    EXPECT_EQ(PasteItem::fetchPasteItem("sum-b", view()), nullptr);
    stack->undo();
    EXPECT_NE(PasteItem::fetchPasteItem("sum-b", view()), nullptr);
    EXPECT_FALSE(view().hasChanges());
}

// Here the item is deleted although it belongs to a list: hiding applies only when All is shown
// without a search.
TEST_F(ItemCommandsTest, SearchOrAnotherListDeletesFromTheStoreAndUndoRestoresTheList) {
    struct Case {
        const char* what;
        bool search;
        bool showList;
    } cases[] = {{"All with a search", true, false}, {"a normal list", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        items.clear();
        // Both passes use the same store, so the items and lists of the previous one are removed
        // first; otherwise the counts of 1 and 0 below would be off.
        for (PasteItem* i : view().fetch<PasteItem>(PasteItem::fetchRequest())) view().deleteObject(i);
        for (PasteList* l : view().fetch<PasteList>(PasteList::createNormalListFetchRequest())) view().deleteObject(l);
        save(view());
        PasteList* work = makeList("Work");
        PasteItem* listed = addItem("listed");
        listed->setList(work);
        save(view());
        // The query and the list are set before open(), so the controller starts with them. "list"
        // matches the item's text "listed".
        vm->queryText = c.search ? QStringLiteral("list") : QString();
        vm->selectedList = c.showList ? work : all;
        open();
        ASSERT_TRUE(eventually([&] { return controller->itemsModel()->count() == 1; }));
        select({0});
        controller->deleteSelectedItems();
        // Zero shows a real deletion; a hidden item would still be counted.
        EXPECT_EQ(itemCount(), 0);
        controller->undoStack()->undo();
        PasteItem* back = PasteItem::fetchPasteItem("sum-listed", view());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->list(), work);
        EXPECT_FALSE(back->removedFromAll());
        // The view model goes back to All before the next pass deletes the list that it may have
        // selected.
        vm->queryText = QString();
        vm->selectedList = all;
    }
}

TEST_F(ItemCommandsTest, NothingSelectedOrNothingCopyableRegistersNoUndo) {
    openWithItems(2);
    select({});
    controller->deleteSelectedItems();
    EXPECT_EQ(controller->undoStack()->count(), 0);
    // Undo works from a value copy, and an item without a checksum yields none. Such an item is
    // not deleted at all, so the count stays 2 and no empty step lands on the stack.
    items[0]->setChecksum(QString()); // no value copy can be made: left alone
    save(view());
    select({0});
    controller->deleteSelectedItems();
    EXPECT_EQ(controller->undoStack()->count(), 0);
    EXPECT_EQ(itemCount(), 2);
}

TEST_F(ItemCommandsTest, TheDeleteKeysDeleteAndCtrlZUndoesAndTheShellClearsTheStacks) {
    openWithItems(3);
    auto* keyboard = new ItemKeyboardSupport(controller.get());
    (void)keyboard;
    controller->show();
    controller->collectionView()->setFocus();
    int shown = 3;
    // Each pass deletes the top row: first "a" by Delete, then "b" by Backspace, leaving "c".
    for (Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        select({0});
        const QString first = shownTexts().value(0);
        QTest::keyClick(controller->collectionView(), key);
        // Fixture items have the checksum "sum-" plus their text, so the deleted item can be
        // looked up without its object.
        EXPECT_EQ(PasteItem::fetchPasteItem("sum-" + first, view()), nullptr) << int(key);
        --shown;
        ASSERT_TRUE(eventually([&] { return controller->itemsModel()->count() == shown; }));
        // The selection moved on to the item after the deleted one.
        EXPECT_EQ(selectedTexts(), QStringList{shownTexts().value(0)});
    }
    EXPECT_EQ(itemCount(), 1);
    // Undo brings back only the latest deletion, so the count goes from 1 to 2, and the redo below
    // takes it to 1 again.
    QTest::keyClick(controller->collectionView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(itemCount(), 2);
    QTest::keyClick(controller->collectionView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(itemCount(), 1);
    // Checked first so that the zero after clearing means something: there was a step to remove.
    EXPECT_TRUE(controller->undoStack()->canUndo());
    clearAllWindowUndoStacks();
    EXPECT_EQ(controller->undoStack()->count(), 0);
}

// --- Drag and drop ---

TEST_F(ItemCommandsTest, DraggedItemsCarryTheirIDsTextsAndAPromisedPicture) {
    openWithItems(2);
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    PasteItem* picture = addItem("picture", -100); // newest: shown first
    picture->setBaseUniformType("public.jpeg");
    picture->setSecondaryUniformType(CommonPasteboardType::jpeg);
    auto* data = view().insert<PasteItemData>();
    data->savePasteboardData({{CommonPasteboardType::jpeg, *ImageUtils::jpegData(image)}});
    picture->setItemData(data);
    // The text items get real pasteboard data too, because the drag is expected to carry their
    // texts.
    for (PasteItem* i : {items[0], items[1]}) {
        auto* d = view().insert<PasteItemData>();
        d->savePasteboardData({{"public.utf8-plain-text", i->text().toUtf8()}});
        i->setItemData(d);
    }
    save(view());
    ASSERT_TRUE(eventually([&] { return controller->itemsModel()->count() == 3; }));
    ASSERT_EQ(shownTexts().value(0), "picture");

    std::unique_ptr<QMimeData> mime(controller->itemDragData({0, 1, 2}));
    ASSERT_TRUE(mime);
    const auto ids = decodeItemDragPayload(mime.get());
    ASSERT_TRUE(ids);
    // The IDs follow the rows, with the picture first since it is newest.
    EXPECT_EQ(*ids, (QList<store::ObjectID>{picture->objectID(), items[0]->objectID(), items[1]->objectID()}));
    // Only the two text items contribute, joined by a line break; the picture adds no text and no
    // blank line.
    EXPECT_EQ(mime->data("text/plain;charset=utf-8"), "a\nb");
    EXPECT_FALSE(controller->validateItemDrop(mime.get())); // never back onto an item view

    // The picture file is the dragged item's even after that item is deleted.
    select({0});
    // The item is deleted before the URLs are asked for, so the file must be made from data that
    // the drag already holds and not from a lookup in the store.
    controller->deleteSelectedItems();
    const QList<QUrl> urls = mime->urls();
    // Three items were dragged, but only the picture is offered as a file.
    ASSERT_EQ(urls.size(), 1);
    EXPECT_TRUE(urls[0].toLocalFile().endsWith(".jpeg"));
    QFile file(urls[0].toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *ImageUtils::jpegData(image));
}

TEST(PromiseNames, TwoPromisesOfOneSecondGetDistinctNames) {
    QStringList names;
    // The loop runs far faster than a second, so a name built from the time alone would repeat.
    // All three must still be there once duplicates are dropped.
    for (int i = 0; i < 3; ++i) names << DragOutProvider::promiseFileName(CommonPasteboardType::png);
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 3);
}

class DropTest : public ItemCommandsTest {
protected:
    // The base class sets up first. Then both stored settings are removed, so the tests run with
    // the defaults and not with values that an earlier test left behind.
    void SetUp() override {
        ItemCommandsTest::SetUp();
        for (SettingsKey k : {SettingsKey::ignoreConcealledClipboardData, SettingsKey::ignoreBlankOrEmptyLinesClipboardData})
            sharedDefaults().remove(rawValue(k));
    }
};

TEST_F(DropTest, ForeignDropsAreStoredLikeCopiesUnlessTheRulesRefuseThem) {
    desktop::RunningApplication keyring;
    keyring.bundleIdentifier = "org.keepassxc.KeePassXC.desktop";
    keyring.localizedName = "KeePassXC";
    auto* app = view().insert<Application>();
    // The rule reaches the dragging program through this identifier, which must equal the one in
    // the drop's source. The rule is saved before the first drop.
    app->setBundleID(keyring.bundleIdentifier);
    auto* rule = view().insert<ExcludeRule>();
    rule->setApp(app);
    rule->setEnabled(true);
    save(view());
    desktop::RunningApplication editor;
    editor.bundleIdentifier = "org.gnome.TextEditor.desktop";

    // Two cases turn on the presence of a type alone: the password hint has an empty value, and
    // the bytes under the item drag type are no real payload, yet the drop still counts as our
    // own.
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        std::optional<desktop::RunningApplication> source;
        DropCapture::Decision expected;
    } cases[] = {
        {"plain text", [](QMimeData& m) { m.setText("dropped words"); }, editor, DropCapture::Decision::accepted},
        {"a password marked by its manager",
         [](QMimeData& m) {
             m.setText("hunter2");
             m.setData("x-kde-passwordManagerHint", QByteArray());
         },
         editor, DropCapture::Decision::ignored},
        {"text from an excluded application", [](QMimeData& m) { m.setText("secret"); }, keyring, DropCapture::Decision::excluded},
        {"our own items", [](QMimeData& m) { m.setData(itemDragType(), "forged"); }, editor, DropCapture::Decision::ownItems},
        {"nothing readable", [](QMimeData& m) { m.setData("application/x-unknown-empty", QByteArray()); }, editor,
         DropCapture::Decision::empty},
    };
    for (const Case& c : cases) {
        QMimeData mime;
        c.fill(mime);
        bool done = false;
        DropCapture::Hooks hooks;
        hooks.done = [&](const CaptureSave::Outcome&) { done = true; };
        // The decision comes back at once, while the save of an accepted drop finishes later and
        // reports through the hook. The hook refers to the local `done`, so the wait below also
        // keeps that variable alive until the report has come.
        EXPECT_EQ(DropCapture::saveDrop(mime, c.source, *pc, hooks), c.expected) << c.what;
        if (c.expected == DropCapture::Decision::accepted) {
            ASSERT_TRUE(eventually([&] { return done; })) << c.what;
        }
    }
    QStringList stored;
    for (PasteItem* i : view().fetch<PasteItem>(PasteItem::fetchRequest())) stored << i->text();
    // An exact match, so it also shows that none of the four refused drops left an item.
    EXPECT_EQ(stored, QStringList{"dropped words"});
}

TEST_F(DropTest, TheControllerAnswersWhetherTheDropWasStored) {
    openWithItems(1);
    // Drops are saved through this persistence, so it is set before the first one is offered.
    controller->setPersistence(pc.get());
    QMimeData text;
    text.setText("from another program");
    EXPECT_TRUE(controller->validateItemDrop(&text));
    EXPECT_TRUE(controller->acceptItemDrop(&text));
    // Accepting only starts the save, so the new item is awaited in the shown list.
    ASSERT_TRUE(eventually([&] { return shownTexts().contains("from another program"); }));
    QMimeData own;
    own.setData(itemDragType(), encodeItemDragPayload({items[0]->objectID()}));
    // A genuine payload of an item that is on display is refused both when validated and when
    // dropped.
    EXPECT_FALSE(controller->validateItemDrop(&own));
    EXPECT_FALSE(controller->acceptItemDrop(&own));
}

// The drop's save waits behind other work on the writer while the windows close: the save must not
// reach the view model that is gone (an address sanitizer build reports it), and the drop is kept.
TEST_F(DropTest, ADropStillQueuedWhenItsWindowsCloseIsStoredWithoutReachingThem) {
    openWithItems(1);
    controller->setPersistence(pc.get());
    std::atomic<bool> release{false};
    // This task occupies the writer until `release` is set, which keeps the drop's save queued for
    // as long as the test needs.
    pc->performBackgroundTask([&release](store::Context&) {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QMimeData text;
    text.setText("dropped as the window closed");
    // The answer is true although nothing has been written yet.
    ASSERT_TRUE(controller->acceptItemDrop(&text));
    // The controller goes before the view model, and the writer is released only when both are
    // gone. Releasing it earlier would let the save finish while they still exist, and the test
    // would show nothing.
    controller.reset();
    vm.reset();
    release = true;
    // Waiting here also keeps `release` alive until the blocking task, which refers to it, has
    // ended.
    pc->waitForBackgroundWork();
    QStringList stored;
    ASSERT_TRUE(eventually([&] {
        // The check runs repeatedly until it holds, so the list is emptied each time to keep texts
        // from piling up.
        stored.clear();
        for (PasteItem* i : view().fetch<PasteItem>(PasteItem::fetchRequest())) stored << i->text();
        return stored.contains("dropped as the window closed");
    })) << stored.join(",").toStdString();
}

} // namespace
