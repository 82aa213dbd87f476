/*
 * Drives a real item collection with key events and with direct calls to its keyboard support,
 * then reads back the selection, the scroll position and the paste actions sent. The fixture fills
 * the store, opens the controller and waits until rows are visible and one is selected, since both
 * happen asynchronously. After that, actions published by the view model collect in a list that
 * the tests inspect. Quick insert takes two steps: the mode is set on the view model, and the
 * keyboard support is then told to show or hide the labels.
 */
#include "BrowserFixture.h"

#include "Quillmar/Browser/ItemKeyboardSupport.h"

#include <QScrollBar>
#include <QTest>

using namespace browsertest;

namespace {

class ItemKeyboardTest : public BrowserTest {
protected:
    // Call it once at the start of a test, after any setting the view should open with. On return
    // a row is selected, so a test that needs an empty selection has to clear it.
    PasteItemViewController& openWith(int items) {
        // The second argument grows with the index, and the tests rely on "item 0" being the first
        // row.
        for (int i = 0; i < items; ++i) addItem(QString("item %1").arg(i), i * 10);
        save(view());
        auto& c = open();
        c.resize(330, 1400);
        c.show();
        keyboard = new ItemKeyboardSupport(&c);
        EXPECT_TRUE(eventually([&] { return c.itemsModel()->count() == items && !c.collectionView()->visibleRows().isEmpty(); }));
        EXPECT_TRUE(eventually([&] { return !c.collectionView()->selectedRows().isEmpty(); }));
        // The subscription is tied to the view model and comes after the waits, so sent holds just
        // what the test itself causes.
        vm->pasteOrCopyPasteItems.sink(vm.get(), [this](const CopyPasteAction& a) { sent << a; });
        return c;
    }
    QStringList texts(const QList<PasteItem*>& items) const {
        QStringList out;
        for (PasteItem* i : items) out << i->text();
        return out;
    }
    ItemKeyboardSupport* keyboard = nullptr;
    QList<CopyPasteAction> sent;
};

TEST_F(ItemKeyboardTest, KeysOnTheRealCollectionSearchMoveAndPaste) {
    auto& c = openWith(4);
    ItemCollectionView* v = c.collectionView();
    QStringList searches;
    vm->focusSearchField.sink(vm.get(), [&](const QString& t) { searches << t; });

    QTest::keyClick(v, Qt::Key_A);
    EXPECT_EQ(searches, QStringList{"a"});

    // The moves below count from this row: two steps down from "item 0" give "item 2".
    ASSERT_EQ(selectedTexts(), QStringList{"item 0"});
    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::next);
    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::next);
    EXPECT_EQ(selectedTexts(), QStringList{"item 2"});
    EXPECT_TRUE(vm->hasSelectedItems.get());
    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::last);
    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::next);
    EXPECT_EQ(selectedTexts(), QStringList{"item 3"}) << "no wrap";
    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::previous);
    EXPECT_EQ(selectedTexts(), QStringList{"item 2"});

    QTest::keyClick(v, Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().action, CopyPasteAction::Action::paste);
    EXPECT_EQ(texts(sent.first().pasteItems), QStringList{"item 2"});

    keyboard->performSelectionMove(WindowViewModel::SelectionTarget::empty);
    EXPECT_TRUE(v->selectedRows().isEmpty());
    QTest::keyClick(v, Qt::Key_Return);
    // The count is still 1 from the earlier Return, so no second action was sent.
    EXPECT_EQ(sent.size(), 1) << "Return with nothing selected does nothing";
    QTest::keyClick(v, Qt::Key_Up);
    EXPECT_EQ(selectedTexts(), QStringList{"item 0"}) << "an arrow with nothing selected selects the first item";
}

TEST_F(ItemKeyboardTest, QuickInsertLabelsTheVisibleItemsAndPastesTheOneOfADigit) {
    // This raw value is the option modifier, which is named "Alt" in the labels. It is stored
    // before the view opens.
    sharedDefaults().set(SettingsKey::quickPaste, qint64(0x80000));
    auto& c = openWith(20);
    ItemCollectionView* v = c.collectionView();
    c.resize(330, 1200);
    // More than ten visible rows are needed to see that the eleventh gets no label, and the scroll
    // range has to exceed the 180 used later.
    ASSERT_TRUE(eventually([&] { return v->visibleRows().size() > 10 && v->verticalScrollBar()->maximum() > 180; }));
    vm->quickInsertMode = QuickInsertMode::insertOnly;
    keyboard->toggleQuickInsertMode(QuickInsertMode::insertOnly, true);
    EXPECT_EQ(v->quickInsertLabel(0), "Alt+1");
    EXPECT_EQ(v->quickInsertLabel(9), "Alt+0");
    EXPECT_TRUE(v->quickInsertLabel(10).isEmpty());
    EXPECT_EQ(vm->availableKeyCodes.size(), 10);
    // The labels slide in when animated, so their offset is awaited rather than read at once.
    ASSERT_TRUE(eventually([&] { return v->quickInsertLabelOffset() == CollectionViewHost::kLabelShownOffset; }));

    // Digit 1 stands for row 0, so digit 3 pastes row 2, "item 2".
    EXPECT_TRUE(keyboard->quickInsert(QuillmarKeyCode::key3));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().preferTextType, CopyPasteAction::PreferTextType::userDefaults);
    EXPECT_EQ(texts(sent.first().pasteItems), QStringList{"item 2"});
    EXPECT_EQ(selectedTexts(), QStringList{"item 2"});
    EXPECT_EQ(vm->quickInsertMode.get(), QuickInsertMode::turnOff);
    // The paste has already switched the mode off; this call makes the collection hide its labels.
    keyboard->toggleQuickInsertMode(QuickInsertMode::turnOff, true);
    ASSERT_TRUE(eventually([&] { return v->quickInsertLabelOffset() == 0; }));

    // Scrolled down by two rows: the labels follow the visible items.
    v->verticalScrollBar()->setValue(180);
    vm->quickInsertMode = QuickInsertMode::insertOnly;
    keyboard->toggleQuickInsertMode(QuickInsertMode::insertOnly, false);
    EXPECT_TRUE(v->quickInsertLabel(0).isEmpty());
    // Rows are 90 apart, so scrolling by 180 hides rows 0 and 1, and row 2 becomes the first to be
    // labelled.
    EXPECT_EQ(v->quickInsertLabel(2), "Alt+1");
}

TEST_F(ItemKeyboardTest, HomeAndEndScrollToTheEnds) {
    auto& c = openWith(30);
    ItemCollectionView* v = c.collectionView();
    // At this height thirty rows cannot fit, which gives End and PageDown something to scroll.
    c.resize(330, 600);
    ASSERT_TRUE(eventually([&] { return v->verticalScrollBar()->maximum() > 0; }));
    QTest::keyClick(v, Qt::Key_End);
    EXPECT_EQ(v->verticalScrollBar()->value(), v->verticalScrollBar()->maximum());
    QTest::keyClick(v, Qt::Key_Home);
    EXPECT_EQ(v->verticalScrollBar()->value(), 0) << "the first row just below the header";
    QTest::keyClick(v, Qt::Key_PageDown);
    EXPECT_GT(v->verticalScrollBar()->value(), 0);
}

} // namespace
