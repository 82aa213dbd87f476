// The text editor's modes, Save rules and discard prompts; image markup and the item it writes
// back into; the inspector's dump and its Base64 copy; the sharing objects and the Share menu.
#include "Quillmar/Browser/tests/BrowserFixture.h"

#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Browser/EditTextWindow.h"
#include "Quillmar/Browser/ImageMarkup.h"
#include "Quillmar/Browser/ItemInspector.h"
#include "Quillmar/Browser/ItemSharing.h"
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItemData.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

using namespace browsertest;

namespace {

// Two spaces follow \b0: the first only ends the control word, the second is text, so the plain
// form is "bold words".
const char* kRTF = R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0\b bold\b0  words})";

// Builds items of the kinds the tests need and an editor whose unsaved-edits prompt is scripted.
// The item helpers do not save; each test saves once its items are ready.
class EditorsTest : public BrowserTest {
protected:
    // The text equals what the RTF reads as, so the editor shows the same words in either mode and
    // only the formatting differs.
    PasteItem* richItem() {
        PasteItem* item = addItem("bold words");
        item->setRtfData(kRTF);
        item->setBaseUniformType(CommonPasteboardType::text);
        return item;
    }
    PasteItem* linkItem() {
        PasteItem* item = addItem("https://example.org/a");
        item->setBaseUniformType(CommonPasteboardType::url);
        item->setUrlData("https://example.org/a");
        return item;
    }
    // A 40 by 20 picture in one colour, encoded as JPEG when the secondary type is JPEG and as PNG
    // otherwise, and stored under that same type. The bytes therefore match their declared type,
    // which matters for markup, as it writes back into the item.
    PasteItem* imageItem(const QString& secondary, QColor color) {
        PasteItem* item = addItem(QString());
        item->setText(QString());
        item->setBaseUniformType(CommonPasteboardType::image);
        item->setSecondaryUniformType(secondary);
        QImage image(40, 20, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        image.save(&b, secondary == CommonPasteboardType::jpeg ? "JPEG" : "PNG");
        auto* data = view().insert<PasteItemData>();
        data->savePasteboardData({{secondary, bytes}});
        item->setItemData(data);
        return item;
    }
    // An editor whose prompt answers from a queue and counts the questions.
    std::unique_ptr<EditTextWindowController> editor(PasteItem* item) {
        // The prompt is replaced by a closure that takes the next answer from the queue. With an
        // empty queue it answers cancel, which keeps the edits, and the count in asked still gives
        // away a question the test did not expect. The closure holds the fixture, so the editor
        // must not outlive the test.
        auto e = std::make_unique<EditTextWindowController>(vm.get());
        e->askAboutUnsavedEdits = [this] {
            ++asked;
            return answers.isEmpty() ? EditTextWindowController::UnsavedChoice::cancel : answers.takeFirst();
        };
        // Setting the item and loading its content are two steps, and the tests that change items
        // make the same two calls in the same order.
        e->setPasteItem(item);
        e->reloadContent();
        return e;
    }
    // Moves the cursor to the end first, as a loaded document may leave it at the start. The text
    // goes in through the text view itself, so the editor sees a document change as it would from
    // typing.
    static void type(EditTextWindowController& e, const QString& text) {
        QTextCursor c(e.textView()->document());
        c.movePosition(QTextCursor::End);
        e.textView()->setTextCursor(c);
        e.textView()->insertPlainText(text);
    }
    int asked = 0;
    QList<EditTextWindowController::UnsavedChoice> answers;
};

// --- Text editor ---

TEST_F(EditorsTest, ItemsOpenInTheirModeAndLinksStayPlain) {
    PasteItem* rich = richItem();
    PasteItem* link = linkItem();
    PasteItem* plain = addItem("just text");
    save(view());
    auto e = editor(rich);
    EXPECT_TRUE(e->isRichText());
    // The window is never shown in this test, so isVisible() would be false for all its children.
    // isVisibleTo() asks whether the bar would show if the window did.
    EXPECT_TRUE(e->inspectorBar()->isVisibleTo(e.get()));
    EXPECT_EQ(e->textModeLabel(), "Use Plain Text");
    EXPECT_TRUE(e->isTextModeEnabled());
    EXPECT_FALSE(e->isSaveEnabled());
    EXPECT_EQ(e->textView()->toPlainText(), "bold words");

    // The same editor is reused for each item, so this also checks that the mode and the bar
    // follow the new item rather than keep the rich state.
    e->setPasteItem(link);
    e->reloadContent();
    EXPECT_FALSE(e->isRichText());
    EXPECT_FALSE(e->inspectorBar()->isVisibleTo(e.get()));
    EXPECT_FALSE(e->isTextModeEnabled()) << "links are edited as plain text only";

    e->setPasteItem(plain);
    e->reloadContent();
    EXPECT_FALSE(e->isRichText());
    EXPECT_EQ(e->textModeLabel(), "Use Rich Text");
    EXPECT_EQ(asked, 0) << "nothing was edited, nothing is asked";
}

// Save depends on comparing the content with what was loaded, not on whether an edit took place:
// "abc" to "abcd" enables it, and removing the "d" disables it again.
TEST_F(EditorsTest, SaveFollowsTheDifferenceFromWhatWasLoaded) {
    PasteItem* plain = addItem("abc");
    save(view());
    auto e = editor(plain);
    EXPECT_FALSE(e->saveToolbarItem()->isEnabled());
    type(*e, "d");
    EXPECT_TRUE(e->saveToolbarItem()->isEnabled()) << "the first edit enables Save";
    QTextCursor c(e->textView()->document());
    c.movePosition(QTextCursor::End);
    c.deletePreviousChar();
    EXPECT_FALSE(e->saveToolbarItem()->isEnabled()) << "back to what was loaded";

    // Plain text shown as rich: Save is enabled at once.
    e->toggleTextMode();
    EXPECT_TRUE(e->isRichText());
    // No character has changed, but saving would now store rich text, so the switch alone counts
    // as a difference.
    EXPECT_TRUE(e->saveToolbarItem()->isEnabled());
    EXPECT_FALSE(e->textView()->document()->isUndoAvailable()) << "a switch clears the undo history";
}

TEST_F(EditorsTest, SavingStoresTheTextMarksItAndReloads) {
    PasteItem* rich = richItem();
    save(view());
    auto e = editor(rich);
    // The rich item differs from its plain form before any typing. The words added next show that
    // the save stores the edited text and not only the change of mode.
    e->toggleTextMode(); // rich item as plain: Save at once
    EXPECT_FALSE(e->isRichText());
    EXPECT_TRUE(e->isSaveEnabled());
    type(*e, " more");
    // One second of slack, so that the check on the update date does not hinge on sub-second
    // rounding.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    e->saveText();
    EXPECT_EQ(rich->text(), "bold words more");
    // The old RTF must go: if it stayed, the item would hold formatted content that no longer
    // matches its text.
    EXPECT_TRUE(rich->rtfData().isNull()) << "saved as plain text";
    EXPECT_FALSE(rich->synced());
    EXPECT_GE(rich->updateDate(), before);
    EXPECT_FALSE(view().hasChanges()) << "saved at once";
    // The reload after the save makes the stored text the new point of comparison, so the editor
    // counts as unedited.
    EXPECT_FALSE(e->isSaveEnabled()) << "clean after the save";
    EXPECT_EQ(e->textView()->toPlainText(), "bold words more");
}

// One editor goes through the three ways to lose edits: another item, a mode switch and closing.
// Each is tried with cancel first and then with an answer that lets it proceed, which makes the
// six questions counted at the end.
TEST_F(EditorsTest, UnsavedEditsAreNeverDroppedWithoutAsking) {
    PasteItem* first = addItem("first");
    PasteItem* second = addItem("second");
    save(view());
    auto e = editor(first);
    type(*e, "!");

    // Another item: Cancel keeps editing the first item and its edits.
    answers = {EditTextWindowController::UnsavedChoice::cancel};
    e->setPasteItem(second);
    // After a cancel the reload must not fetch anything either: the editor still shows "first!",
    // not the stored "first".
    e->reloadContent();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(e->pasteItem(), first);
    EXPECT_EQ(e->textView()->toPlainText(), "first!");

    // Save: the first item gets its edits, then the second is shown.
    answers = {EditTextWindowController::UnsavedChoice::save};
    e->setPasteItem(second);
    e->reloadContent();
    EXPECT_EQ(asked, 2);
    // The edit goes to the item that was being edited, although the call that raised the question
    // already named the second one.
    EXPECT_EQ(first->text(), "first!");
    EXPECT_EQ(e->textView()->toPlainText(), "second");
    EXPECT_EQ(e->pasteItem(), second);

    // A mode switch: Cancel stays, Don't Save switches and drops the edits.
    type(*e, "?");
    answers = {EditTextWindowController::UnsavedChoice::cancel};
    e->toggleTextMode();
    EXPECT_FALSE(e->isRichText());
    EXPECT_EQ(e->textView()->toPlainText(), "second?");
    answers = {EditTextWindowController::UnsavedChoice::discard};
    e->toggleTextMode();
    EXPECT_TRUE(e->isRichText());
    // Don't Save leaves the stored text as it was: the "?" existed only in the editor.
    EXPECT_EQ(second->text(), "second");

    // Closing: Cancel keeps the window open.
    e->show();
    type(*e, "#");
    answers = {EditTextWindowController::UnsavedChoice::cancel};
    int closes = 0;
    // Counts the closing signal, which must not fire for a close that the prompt stopped.
    QObject::connect(e.get(), &OnDemandWindow::windowWillClose, [&] { ++closes; });
    EXPECT_FALSE(e->close());
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(closes, 0);
    // The "#" is still unsaved after the cancel, so the second close asks again; this is the sixth
    // question.
    answers = {EditTextWindowController::UnsavedChoice::discard};
    EXPECT_TRUE(e->close());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(asked, 6);
}

// --- Image markup ---

TEST_F(EditorsTest, MarkupWritesIntoTheItemItWasOpenedForNotTheSelection) {
    PasteItem* marked = imageItem(CommonPasteboardType::png, Qt::blue);
    PasteItem* other = imageItem(CommonPasteboardType::png, Qt::green);
    save(view());
    const QString markedSum = marked->checksum(), otherSum = other->checksum();
    const QByteArray otherThumb = other->thumbnailImage();

    ImageMarkupEditor* markup = startImageMarkup(marked);
    ASSERT_NE(markup, nullptr);
    // The editor deletes itself when it closes, so the raw pointer cannot be tested afterwards.
    // The QPointer turns null at that moment and serves as the sign that the work is done.
    QPointer<ImageMarkupEditor> alive(markup);
    // The selection moves on while the editor is open; the result still goes to `marked`.
    PasteItemViewController& c = open();
    c.selectForContextMenu(0);
    markup->addRectangle(QRectF(2, 2, 20, 10));
    markup->setCrop(QRectF(0, 0, 30, 20));
    markup->done();
    // done() need not finish the write before it returns, so the checks below wait for the editor
    // to be gone.
    ASSERT_TRUE(eventually([&] { return !alive; })) << "the window closes once the result is written";
    EXPECT_NE(marked->checksum(), markedSum);
    // Both the item and its data record must be marked as not synced, since the edit changes the
    // two of them.
    EXPECT_FALSE(marked->synced());
    EXPECT_FALSE(marked->itemData()->synced());
    EXPECT_FALSE(view().hasChanges());
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(marked->thumbnailImage(), "PNG")) << "a PNG item gets a PNG thumbnail";
    // The crop from (0, 0) to 30 by 20 cuts the 40 by 20 picture in width only; a thumbnail of the
    // uncropped picture would still be 40 wide.
    EXPECT_EQ(thumb.size(), QSize(30, 20)) << "cropped";
    EXPECT_EQ(other->checksum(), otherSum);
    EXPECT_EQ(other->thumbnailImage(), otherThumb);
}

// Three ways to end without a write: the user cancels, the item has no picture to open, or the
// item is deleted while the editor is open.
TEST_F(EditorsTest, MarkupCancelledOrOfAnItemGoneWritesNothing) {
    PasteItem* item = imageItem(CommonPasteboardType::jpeg, Qt::red);
    save(view());
    const QString sum = item->checksum();
    ImageMarkupEditor* markup = startImageMarkup(item);
    ASSERT_NE(markup, nullptr);
    markup->addArrow({1, 1}, {30, 15});
    markup->cancel();
    // Gives any queued work a chance to run, so that a late write would show in the checksum.
    QCoreApplication::processEvents();
    EXPECT_EQ(item->checksum(), sum);

    EXPECT_EQ(startImageMarkup(addItem("no picture")), nullptr) << "no picture, no editor";

    markup = startImageMarkup(item);
    // Taken while the item still exists. After the delete the pointer must not be used, and the id
    // is what applyEditedImage looks the item up by.
    const store::ObjectID id = item->objectID();
    view().deleteObject(item);
    save(view());
    EXPECT_FALSE(applyEditedImage(&view(), id, markup->renderedImage().isNull() ? QByteArray() : QByteArray("x"), "public.png"));
    markup->cancel();
}

TEST_F(EditorsTest, MarkupStepsUndoInOrder) {
    QImage image(50, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    ImageMarkupEditor markup(image);
    // This editor lives on the stack, so it must not delete itself when closed.
    markup.setAttribute(Qt::WA_DeleteOnClose, false);
    markup.setColor(Qt::black);
    markup.addStroke({{5, 5}, {45, 35}});
    markup.addText({5, 20}, "hi");
    markup.setCrop(QRectF(10, 10, 20, 10));
    // The crop is a step like the marks: stroke, text and crop make three, and undo takes them
    // back from the last.
    EXPECT_EQ(markup.stepCount(), 3);
    EXPECT_EQ(markup.renderedImage().size(), QSize(20, 10));
    markup.undo(); // the crop
    EXPECT_EQ(markup.renderedImage().size(), QSize(50, 40));
    markup.undo();
    markup.undo();
    EXPECT_FALSE(markup.canUndo());
    // The pixel lies halfway along the stroke from (5, 5) to (45, 35): (5 + 45) / 2 = 25 and (5 +
    // 35) / 2 = 20. It was black while the stroke was there, so white shows that the stroke is
    // gone.
    EXPECT_EQ(markup.renderedImage().pixelColor(25, 20), QColor(Qt::white)) << "every mark undone";
}

// --- Inspector ---

TEST_F(EditorsTest, TheDumpListsEveryAttributeInDeclarationOrder) {
    PasteItem* item = addItem("dumped");
    save(view());
    const QString dump = itemDump(*item);
    EXPECT_TRUE(dump.startsWith("<PasteItem: "));
    const int base = dump.indexOf("\n\n\nBase Attributes:\n\n");
    const int relations = dump.indexOf("\n\nRelation Attributes:\n\n");
    ASSERT_GT(base, 0);
    ASSERT_GT(relations, base);
    int last = base;
    for (const store::Attribute& a : item->entity().attributes()) {
        // The leading line break keeps a name from matching the end of a longer one. Each search
        // starts at the previous hit, so an attribute out of order, or one missing altogether,
        // gives -1 and fails the next check.
        const int at = dump.indexOf("\n" + a.name + " = ", last);
        EXPECT_GT(at, last) << a.name.toStdString() << " in declaration order";
        EXPECT_LT(at, relations);
        last = at;
    }
    EXPECT_TRUE(dump.contains("\ntext = dumped\n"));
    EXPECT_TRUE(dump.contains("\nrtfData = nil\n")) << "an attribute without a value";
    // The relationships are looked for only after their heading, and in no fixed order.
    for (const store::Relationship& r : item->entity().relationships())
        EXPECT_GT(dump.indexOf("\n" + r.name + " = ", relations), relations) << r.name.toStdString();
}

// Covers an item with nothing to copy and one with both RTF and a thumbnail, where the RTF wins.
TEST_F(EditorsTest, Base64CopyRecordsTheChangeCountAndSkipsItemsWithoutData) {
    pasteboard::MemoryPasteboard board;
    // Replaces the general pasteboard for the whole process by a local object, so it has to be set
    // back before the test ends.
    pasteboard::Pasteboard::setGeneralForTesting(&board);
    QList<qint64> recorded;
    // The hooks are shared and this closure refers to a local list, which is why they are cleared
    // at the end.
    itemInspectorHooks().recordChangeCount = [&](qint64 c) { recorded << c; };
    PasteItem* plain = addItem("plain");
    PasteItem* rich = richItem();
    rich->setThumbnailImage("thumb");
    save(view());

    board.clearContents();
    // A known content on the board, so that a copy that cleared it and then failed would be
    // noticed.
    pasteboard::PasteboardItem kept;
    kept.setString("kept", pasteboard::types::kString);
    board.writeItem(kept);
    const qint64 before = board.changeCount();
    PasteItemDebugViewController plainInspector(plain);
    EXPECT_FALSE(plainInspector.copyAsBase64String());
    EXPECT_EQ(board.changeCount(), before) << "no RTF, no thumbnail: the clipboard is left alone";
    EXPECT_EQ(board.string(pasteboard::types::kString), "kept");

    PasteItemDebugViewController richInspector(rich);
    EXPECT_TRUE(richInspector.copyAsBase64String());
    EXPECT_EQ(board.string(pasteboard::types::kString), QString::fromLatin1(QByteArray(kRTF).toBase64()))
        << "the RTF, not the thumbnail";
    // Exactly one count: the refused copy recorded none, and the successful one recorded the count
    // as it stands after its write.
    EXPECT_EQ(recorded, QList<qint64>{board.changeCount()}) << "the monitor is told, so the dump is not captured";
    EXPECT_FALSE(richInspector.textView()->toPlainText().isEmpty());

    QStringList mails;
    itemInspectorHooks().sendFeedbackMail = [&](const QString& topic, const QString& body) { mails << topic << body; };
    richInspector.onFeedback();
    // The mail body is the text the inspector shows, so what is sent is what the user could read.
    EXPECT_EQ(mails, QStringList({"Inspect", richInspector.textView()->toPlainText()}));
    itemInspectorHooks() = {};
    pasteboard::Pasteboard::setGeneralForTesting(nullptr);
}

// --- Sharing ---

TEST_F(EditorsTest, SharingObjectsAndTheServicesThatTakeThem) {
    const QString path = qmtest::sandboxDir() + "/shared.txt";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    PasteItem* link = linkItem();
    PasteItem* file = addItem(path);
    file->setBaseUniformType(CommonPasteboardType::fileURL);
    file->setFileUrlData(QUrl::fromLocalFile(path).toEncoded());
    PasteItem* broken = addItem("broken");
    broken->setBaseUniformType(CommonPasteboardType::fileURL);
    broken->setFileUrlData("not a file link");
    PasteItem* text = addItem("words");
    auto* data = view().insert<PasteItemData>();
    data->savePasteboardData({{pasteboard::types::kString, "words"}});
    text->setItemData(data);
    save(view());

    const QList<SharingObject> objects = sharingObjects({link, broken, file, text});
    // The rest keep their order after the broken one is dropped, so the indices below are link,
    // file and text.
    ASSERT_EQ(objects.size(), 3) << "the item whose file link cannot be read is left out";
    EXPECT_EQ(*objects[0].url(), QUrl("https://example.org/a"));
    EXPECT_TRUE(objects[1].isLocalFile());
    ASSERT_NE(objects[2].data(), nullptr);
    EXPECT_EQ(sharing::textOf(*objects[2].data()), "words");

    // Reduces each identifier to the part after its last dot, so that the lists below stay short.
    auto ids = [](const QList<SharingService>& services) {
        QStringList out;
        for (const auto& s : services) out << s.identifier.section('.', -1);
        return out;
    };
    SharingServiceRegistry& reg = SharingServiceRegistry::shared();
    // Only the first three are compared, so a file may be offered further services. The lists for
    // the text and for several items are compared in full.
    EXPECT_EQ(ids(reg.servicesForItems({objects[1]})).mid(0, 3), QStringList({"mail", "save-to-file", "copy-path"}));
    EXPECT_EQ(ids(reg.servicesForItems({objects[2]})), QStringList({"mail", "save-to-file"}));
    EXPECT_EQ(ids(reg.servicesForItems(objects)), QStringList({"mail"})) << "several items: mail only";
    EXPECT_TRUE(reg.servicesForItems({}).isEmpty());

    // Text that has no file of its own gets its bytes and a name with a .txt ending, which is what
    // saving to a file needs.
    const auto content = sharing::fileContent(objects[2]);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->bytes, "words");
    EXPECT_TRUE(content->fileName.endsWith(".txt"));

    pasteboard::MemoryPasteboard board;
    pasteboard::Pasteboard::setGeneralForTesting(&board);
    EXPECT_TRUE(sharing::copyPaths({objects[1]}));
    EXPECT_EQ(board.string(pasteboard::types::kString), path);
    pasteboard::Pasteboard::setGeneralForTesting(nullptr);
}

// Covers the menu when nothing can be shared, and the moment at which its rows collect what they
// share.
TEST_F(EditorsTest, TheShareMenuListsServicesOrSaysItCannotShare) {
    PasteItem* text = addItem("menu words");
    auto* data = view().insert<PasteItemData>();
    data->savePasteboardData({{pasteboard::types::kString, "before"}});
    text->setItemData(data);
    PasteItem* broken = addItem("broken");
    broken->setBaseUniformType(CommonPasteboardType::fileURL);
    broken->setFileUrlData("not a file link");
    save(view());

    // Made without a parent, so the unique_ptr is the menu's only owner.
    std::unique_ptr<QMenu> none(makeShareMenu({broken}, nullptr));
    EXPECT_EQ(none->title(), "Share");
    // The broken item yields no sharing object, so the menu holds a single disabled row with the
    // reason instead of being empty.
    ASSERT_EQ(none->actions().size(), 1);
    EXPECT_EQ(none->actions()[0]->text(), "Share is not supported for this type");
    EXPECT_FALSE(none->actions()[0]->isEnabled());

    // A registry of one service: the row performs it with the objects made when it fires.
    SharingServiceRegistry reg;
    QList<QList<SharingObject>> performed;
    // The predicate refuses an empty list, which decides the last case of this test; the second
    // closure only records what it is given.
    reg.registerService({"test.record", "Record", {}, [](const QList<SharingObject>& o) { return !o.isEmpty(); },
                         [&](const QList<SharingObject>& o, QWidget*) {
                             performed << o;
                             return true;
                         }});
    std::unique_ptr<QMenu> menu(makeShareMenu({text}, nullptr, &reg));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Record");
    // Changed after the menu was built. If the objects were made together with the menu, the
    // service would receive "before".
    data->savePasteboardData({{pasteboard::types::kString, "changed before the row fired"}});
    menu->actions()[0]->trigger();
    ASSERT_EQ(performed.size(), 1);
    ASSERT_EQ(performed[0].size(), 1);
    EXPECT_EQ(sharing::textOf(*performed[0][0].data()), "changed before the row fired");

    // An item deleted before the row fires is skipped.
    std::unique_ptr<QMenu> later(makeShareMenu({text}, nullptr, &reg));
    view().deleteObject(text);
    save(view());
    // The deleted item is skipped, which leaves an empty list. The predicate turns that down, so
    // the count stays at the 1 from the first menu.
    later->actions()[0]->trigger();
    EXPECT_EQ(performed.size(), 1) << "nothing left to share: the service does not take an empty list";
}

} // namespace
