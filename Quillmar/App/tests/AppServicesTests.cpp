// The shell's own services against the process's store: the database reset, the undo steps
// dropped when the items change, and a quit while a copy is still being saved.
#include "Quillmar/App/AppDelegate.h"
#include "Quillmar/App/AppServices.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowUndo.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PersistenceController.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThread>
#include <QUndoCommand>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

class ShellServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppDefaults();
        bool loaded = false;
        pc().loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        ASSERT_TRUE(qmtest::waitUntil([&] { return loaded; }, 20s));
        ASSERT_NE(view(), nullptr);
        // The store is the process's own: what an earlier test left goes.
        for (const char* entity : {"PasteItem", "PasteList", "Application", "ExcludeRule", "PasteStats"}) {
            const auto objects = view()->fetch(store::FetchRequest(entity));
            ASSERT_TRUE(objects.ok());
            for (store::ManagedObject* o : objects.value()) view()->deleteObject(o);
            ASSERT_FALSE(view()->save().has_value());
        }
    }
    void TearDown() override {
        pasteboard::Pasteboard::setGeneralForTesting(nullptr);
        pc().waitForBackgroundWork();
    }

    static PersistenceController& pc() { return PersistenceController::shared(); }
    static store::Context* view() { return pc().viewContext(); }
    static int count(const char* entity) { return view()->count(store::FetchRequest(entity)).valueOr(-1); }
    // What is on disk now, read in a context of its own (the view context merges later).
    static QStringList storedTexts() {
        QStringList texts;
        pc().performBackgroundTask([&](store::Context& c) {
            for (PasteItem* i : c.fetch<PasteItem>(PasteItem::fetchRequest())) texts << i->text();
        });
        pc().waitForBackgroundWork();
        texts.sort();
        return texts;
    }

    PasteItem* addItem(const QString& text, PasteList* list, Application* app) {
        auto* i = view()->insert<PasteItem>();
        i->setText(text);
        i->setChecksum("sum-" + text);
        i->setBaseUniformType("public.utf8-plain-text");
        i->setTimestamp(QDateTime::currentDateTimeUtc());
        i->setList(list);
        i->setApp(app);
        auto* data = view()->insert<PasteItemData>();
        data->savePasteboardData({{"public.utf8-plain-text", text.toUtf8()}});
        i->setItemData(data);
        return i;
    }
};

TEST_F(ShellServicesTest, ResettingTheDatabaseDeletesTheItemsAndKeepsListsRulesApplicationsAndStatistics) {
    PasteList* all = PasteList::getOrCreateDefaultAllList(*view());
    auto* work = view()->insert<PasteList>();
    work->setName("Work");
    work->setListType(PasteList::normalListType);
    auto* editor = view()->insert<Application>();
    editor->setBundleID("org.example.Editor");
    auto* rule = view()->insert<ExcludeRule>();
    rule->setApp(editor);
    PasteStats::getOrCreatePasteStats(*view())->setTotalPasteCount(7);
    addItem("loose", nullptr, editor);
    addItem("in a list", work, editor);
    addItem("no application", nullptr, nullptr);
    ASSERT_FALSE(view()->save().has_value());
    const QList<store::ObjectID> lists{all->objectID(), work->objectID()};
    const store::ObjectID app = editor->objectID(), ruleID = rule->objectID();

    AppServices services;
    services.resetStore();
    ASSERT_TRUE(qmtest::waitUntil([&] { return count("PasteItem") == 0; }, 20s));
    pc().waitForBackgroundWork();
    QCoreApplication::processEvents();

    EXPECT_EQ(storedTexts(), QStringList());
    EXPECT_EQ(count("PasteItemData"), 0);
    // The same records as before, not new ones made in their place.
    EXPECT_EQ(count("PasteList"), 2);
    for (const store::ObjectID& id : lists) EXPECT_NE(view()->existingObject<PasteList>(id), nullptr);
    EXPECT_EQ(count("Application"), 1);
    EXPECT_NE(view()->existingObject<Application>(app), nullptr);
    EXPECT_EQ(count("ExcludeRule"), 1);
    EXPECT_NE(view()->existingObject<ExcludeRule>(ruleID), nullptr);
    ASSERT_EQ(count("PasteStats"), 1);
    EXPECT_EQ(PasteStats::findPasteStats(*view())->totalPasteCount(), 7);
}

struct NoOp : QUndoCommand {
    void undo() override {}
    void redo() override {}
};

TEST_F(ShellServicesTest, ChangedItemsDropTheUndoStepsOfTheShellAndOfEveryWindow) {
    pasteboard::MemoryPasteboard board;
    pasteboard::Pasteboard::setGeneralForTesting(&board);
    AppDelegate delegate; // the shell's real services
    delegate.bindViewModel();
    QWidget panel, standalone;
    for (QWidget* w : {&panel, &standalone}) undoStackForWindow(w)->push(new NoOp);
    delegate.undoManager()->push(new NoOp);

    delegate.windowViewModel()->pasteItemsDidUpdate.send();

    EXPECT_EQ(delegate.undoManager()->count(), 0);
    for (QWidget* w : {&panel, &standalone}) EXPECT_EQ(undoStackForWindow(w)->count(), 0);
}

TEST_F(ShellServicesTest, QuitWritesACopyStillBeingSavedAndKeepsItAwayFromTheViewModel) {
    pasteboard::MemoryPasteboard board;
    pasteboard::Pasteboard::setGeneralForTesting(&board);
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 3600.0); // checks by hand only
    auto delegate = std::make_unique<AppDelegate>();
    int willChange = 0;
    auto told = delegate->windowViewModel()->pasteItemsWillInsertNewOrUpdateExists.sink(
        [&](const QList<store::ObjectID>&) { ++willChange; });
    delegate->services().setPasteboardMonitoring(true);
    ASSERT_TRUE(delegate->services().isMonitoring());

    // The writer is busy for a moment when the copy comes in, so its save is still queued when
    // the shell goes.
    QSemaphore busy;
    pc().performBackgroundTask([&busy](store::Context&) {
        busy.release();
        QThread::msleep(300);
    });
    ASSERT_TRUE(busy.tryAcquire(1, 10000));
    board.simulateExternalCopy({pasteboard::PasteboardItem(
        std::vector<pasteboard::Representation>{{pasteboard::types::kString, QByteArray("copied before quit")}})});
    delegate->services().checkPasteboard();
    delegate.reset();

    // Written when the shell is gone: read at once on this thread's own connection, without
    // waiting for the writer.
    EXPECT_EQ(count("PasteItem"), 1) << "the copy was still being saved after the shell had gone";
    EXPECT_EQ(willChange, 0);
    EXPECT_EQ(storedTexts(), QStringList{"copied before quit"});
    // The save's completion finds no one to tell.
    QCoreApplication::processEvents();
    sharedDefaults().remove(SettingsKey::monitorPasteboardInterval);
}

} // namespace
