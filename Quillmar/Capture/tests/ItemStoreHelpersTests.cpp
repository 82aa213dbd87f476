// The store-wide maintenance blocks against a small store, and the lookups and value copies.
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/ItemStoreHelpers.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteItemStruct.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/Syncable.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QCoreApplication>
#include <QThread>

using namespace std::chrono_literals;

namespace {

// The blocks change the store from a background context, while the pointers kept here belong to
// the view context. Tests therefore count or fetch afresh after a block, look an object up by an
// ID taken beforehand, or read a kept pointer only where the block must leave that object in
// place.
class StoreBlocksTest : public kitfixture::StoreTest {
protected:
    // Two lists (All and "Work"), an application with a rule and one without, statistics, and
    // four items, each with its data:
    //   inList      in "Work", shown in All
    //   loose       in no list, shown in All
    //   hiddenInList  in "Work", already hidden from All
    //   hiddenLoose in no list, already hidden from All
    void SetUp() override {
        StoreTest::SetUp();
        auto& c = view();
        PasteList::getOrCreateDefaultAllList(c);
        work = c.insert<PasteList>();
        work->setName("Work");
        work->setListType(PasteList::normalListType);
        editor = c.insert<Application>();
        editor->setBundleID("org.example.Editor");
        other = c.insert<Application>();
        other->setBundleID("org.example.Other");
        // Only the editor gets a rule. The other application exists so that ExclusionRuleLookup
        // can ask for one that is known but has no rule.
        auto* rule = c.insert<ExcludeRule>();
        rule->setApp(editor);
        c.insert<PasteStats>()->setTotalItemCount(4);
        inList = item("inList", work, false);
        loose = item("loose", nullptr, false);
        hiddenInList = item("hiddenInList", work, true);
        hiddenLoose = item("hiddenLoose", nullptr, true);
        // Everything starts out as already synced, with a record ID and record data, so a false
        // flag or a null field seen later must be the work of the block under test. The loop runs
        // before the save and so relies on fetch returning objects that are still pending.
        for (auto* o : allObjects()) {
            auto* s = dynamic_cast<Syncable*>(o);
            s->setSynced(true);
            s->setRecordID("REC-" + o->objectID().uuid().toString());
            s->setRecordData("system fields");
        }
        save(c);
    }

    // The text also serves as the checksum and as the name by which itemTexts() recognises the
    // item. The list may be null, which means the item is in no list.
    PasteItem* item(const QString& text, PasteList* list, bool removedFromAll) {
        auto* i = view().insert<PasteItem>();
        i->setText(text);
        i->setChecksum(text);
        i->setBaseUniformType("public.text");
        i->setTimestamp(QDateTime::currentDateTimeUtc());
        i->setApp(editor);
        i->setList(list);
        i->setRemovedFromAll(removedFromAll);
        auto* data = view().insert<PasteItemData>();
        data->savePasteboardData({{"public.utf8-plain-text", text.toUtf8()}});
        i->setItemData(data);
        return i;
    }

    // Goes through the entity names that Syncable lists, so lists, applications, rules and
    // statistics are covered along with items and their data. The result is grouped by entity.
    QList<store::ManagedObject*> allObjects() {
        QList<store::ManagedObject*> out;
        for (const QString& e : Syncable::entityNames()) out += view().fetch(store::FetchRequest(e)).value();
        return out;
    }

    // A failed count gives -1, which no expectation uses, so an error cannot pass for an empty
    // store.
    int count(const QString& entity) { return view().count(store::FetchRequest(entity)).valueOr(-1); }
    QStringList itemTexts() {
        QStringList out;
        for (auto* i : view().fetch<PasteItem>(PasteItem::fetchRequest())) out << i->text();
        // The fetch names no order here, so the texts are sorted and expected lists have to be
        // written in alphabetical order.
        out.sort();
        return out;
    }

    // Runs a block in a background task and waits for its completion; the completion must run on
    // the main thread, after the block returned.
    std::optional<store::Error> runBlock(std::function<void(store::Context&, StoreBlockCompletion)> block) {
        bool called = false, onMain = false, blockReturned = false;
        std::optional<store::Error> error;
        // The lambdas refer to locals of this function, so it must not return before the
        // completion has run and the background work has ended; the two waits below see to that.
        pc->performBackgroundTask([&](store::Context& c) {
            block(c, [&](std::optional<store::Error> e) {
                called = true;
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                // The flag is set by the task only after the block has returned. A completion
                // called directly from within the block would still find it false.
                EXPECT_TRUE(blockReturned) << "the completion ran inside the block";
                error = std::move(e);
            });
            blockReturned = true;
        });
        EXPECT_TRUE(qmtest::waitUntil([&] { return called; }, 30s));
        EXPECT_TRUE(onMain);
        pc->waitForBackgroundWork();
        // The condition is never true, so this call just lets 50 ms pass while the main thread
        // handles its events, and its result is ignored on purpose.
        qmtest::waitUntil([] { return false; }, 50ms); // the view context merges on the main thread
        return error;
    }

    PasteList* work = nullptr;
    Application* editor = nullptr;
    Application* other = nullptr;
    PasteItem *inList = nullptr, *loose = nullptr, *hiddenInList = nullptr, *hiddenLoose = nullptr;
};

// Of the four items, inList is hidden from All but kept because "Work" still holds it, and loose
// is deleted because nothing else does. The two items hidden beforehand stay as they were, which
// leaves three.
TEST_F(StoreBlocksTest, EmptyingAllHidesListItemsAndDeletesTheRest) {
    const auto inListID = inList->objectID();
    auto error = runBlock([](store::Context& c, StoreBlockCompletion done) { emptyAllList(c, done); });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(itemTexts(), QStringList({"hiddenInList", "hiddenLoose", "inList"}));
    EXPECT_EQ(count("PasteItemData"), 3) << "the deleted item's data goes with it";
    auto* kept = view().existingObject<PasteItem>(inListID);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->removedFromAll());
    // Hiding the item is a change, so its synced flag must drop. hiddenInList needed no change and
    // keeps its flag, which shows that the block picks out items and does not rewrite the whole
    // store.
    EXPECT_FALSE(kept->synced());
    EXPECT_EQ(kept->list(), work);
    EXPECT_TRUE(hiddenInList->synced()) << "items already hidden are not touched";
    EXPECT_EQ(count("PasteList"), 2);
    EXPECT_EQ(count("Application"), 2);
}

// Unlike emptying All, this also removes items held by "Work" and items hidden from All, together
// with their data. The statistics record stays too.
TEST_F(StoreBlocksTest, DeletingAllItemsKeepsListsApplicationsAndRules) {
    auto error = runBlock([this](store::Context& c, StoreBlockCompletion done) { deleteAllPasteItems(c, *pc, done); });
    EXPECT_FALSE(error.has_value());
    EXPECT_EQ(count("PasteItem"), 0);
    EXPECT_EQ(count("PasteItemData"), 0);
    EXPECT_EQ(count("PasteList"), 2);
    EXPECT_EQ(count("Application"), 2);
    EXPECT_EQ(count("ExcludeRule"), 1);
    EXPECT_EQ(count("PasteStats"), 1);
}

TEST_F(StoreBlocksTest, PurgingLeavesOnlyANewAllList) {
    // The old list's ID is taken before the purge so that the one list left can be shown to be a
    // new record and not a survivor. A new record has not been synced yet, hence the last
    // expectation.
    const auto oldAll = PasteList::getOrCreateDefaultAllList(view())->objectID();
    auto error = runBlock([this](store::Context& c, StoreBlockCompletion done) { purgeLocalData(c, *pc, done); });
    EXPECT_FALSE(error.has_value());
    for (const char* e : {"PasteItem", "PasteStats", "PasteItemData", "Application", "ExcludeRule"})
        EXPECT_EQ(count(e), 0) << e;
    const auto lists = view().fetch<PasteList>(PasteList::fetchRequest());
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]->getPasteListType(), PasteListType::all);
    EXPECT_NE(lists[0]->objectID(), oldAll);
    EXPECT_FALSE(lists[0]->synced());
}

TEST_F(StoreBlocksTest, PreparingForResyncMarksEverythingAndDeletesNothing) {
    const int before = int(allObjects().size());
    auto error = runBlock([](store::Context& c, StoreBlockCompletion done) { prepareAllForResync(c, done); });
    EXPECT_FALSE(error.has_value());
    const auto objects = allObjects();
    EXPECT_EQ(int(objects.size()), before);
    // SetUp gave each object a record ID and record data, so finding null here proves that the
    // block cleared them. Being merely empty would not pass, since isNull() is asked for.
    for (auto* o : objects) {
        auto* s = dynamic_cast<Syncable*>(o);
        EXPECT_FALSE(s->synced()) << o->objectID().toString().toStdString();
        EXPECT_TRUE(s->recordID().isNull()) << o->objectID().toString().toStdString();
        EXPECT_TRUE(s->recordData().isNull()) << o->objectID().toString().toStdString();
    }
}

// A change that cannot be saved (a required value missing), left pending in the block's context.
void stageUnsavableChange(store::Context& c) {
    // An invalid QVariant stands for a missing value and is set by property name. Nothing is saved
    // here: the change waits in the context, and the next save of that context fails because of
    // it.
    auto* stats = c.insert<PasteStats>();
    stats->setValue("totalCopyCount", QVariant());
}

TEST_F(StoreBlocksTest, AFailedSaveIsReportedByEveryBlock) {
    struct Case {
        const char* name;
        std::function<void(store::Context&, StoreBlockCompletion)> block;
        int itemsAfter; // the delete-all is written by itself, before the failing save
    };
    // The cases run against one store, so their order matters. Emptying All fails as a whole and
    // leaves the four items; the delete-all has already been written when its save fails, leaving
    // 0; the last case then starts with no items and still finds 0.
    const std::vector<Case> cases = {
        {"empty All", [](store::Context& c, StoreBlockCompletion d) { emptyAllList(c, d); }, 4},
        {"delete all items", [this](store::Context& c, StoreBlockCompletion d) { deleteAllPasteItems(c, *pc, d); }, 0},
        {"prepare for resync", [](store::Context& c, StoreBlockCompletion d) { prepareAllForResync(c, d); }, 0},
    };
    for (const auto& c : cases) {
        auto error = runBlock([&](store::Context& context, StoreBlockCompletion done) {
            // The bad change must be staged in the same context and before the block, so that the
            // block's own save is the one that meets it.
            stageUnsavableChange(context);
            c.block(context, done);
        });
        EXPECT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(count("PasteItem"), c.itemsAfter) << c.name;
    }
}

// Only the report is checked, not what is left in the store, because the deletions may already
// have been written when the save fails.
TEST_F(StoreBlocksTest, PurgeReportsAFailedSave) {
    auto error = runBlock([this](store::Context& c, StoreBlockCompletion done) {
        // The purge deletes every statistics record first, so the unsavable change is a list.
        c.insert<PasteList>()->setValue("listType", QVariant());
        purgeLocalData(c, *pc, done);
    });
    EXPECT_TRUE(error.has_value());
}

TEST_F(StoreBlocksTest, BlocksWithoutACompletionStillRun) {
    // With no completion to wait for, the test watches the view until the count falls from 4 to 3,
    // the sign that loose was deleted. The block must not try to call the completion it was not
    // given.
    pc->performBackgroundTask([](store::Context& c) { emptyAllList(c); });
    pc->waitForBackgroundWork();
    EXPECT_TRUE(qmtest::waitUntil([&] { return count("PasteItem") == 3; }, 10s));
}

TEST_F(StoreBlocksTest, DefaultAllListIsMadeOnceAndSaved) {
    // A fresh store: no list yet.
    pc->performBackgroundTask([](store::Context& c) {
        // No save follows, because deleteAll writes to the store by itself. "Work" goes as well as
        // the All list, so the count has to reach 0 before the list is asked for.
        PersistenceController::deleteAll<PasteList>(c);
    });
    pc->waitForBackgroundWork();
    ASSERT_TRUE(qmtest::waitUntil([&] { return count("PasteList") == 0; }, 10s));
    auto first = ensureDefaultAllList(*pc->container());
    ASSERT_TRUE(first.ok());
    ASSERT_NE(first.value(), nullptr);
    EXPECT_FALSE(view().hasChanges()) << "the new list is saved";
    auto second = ensureDefaultAllList(*pc->container());
    ASSERT_TRUE(second.ok());
    // Comparing pointers is enough: the second call must find the list made by the first and
    // return the very same object, not make another.
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(count("PasteList"), 1);
}

TEST_F(StoreBlocksTest, ExclusionRuleLookup) {
    const struct {
        const char* bundleID;
        bool found;
    } cases[] = {{"org.example.Editor", true}, {"org.example.Other", false}, {"org.example.Nobody", false}, {"", false}};
    // Covers an application with a rule, one without, an identifier that no application has, and
    // an empty one. The last three give null and not an error, and both lookup functions must
    // return the same object.
    for (const auto& c : cases) {
        ExcludeRule* rule = findExcludeRule(c.bundleID, view());
        EXPECT_EQ(rule != nullptr, c.found) << c.bundleID;
        if (rule) {
            EXPECT_EQ(rule->app(), editor);
        }
        EXPECT_EQ(findExcludeRuleByBundleID(c.bundleID, view()), rule);
    }
}

// The bundle identifier and the list name match the editor and "Work" from SetUp, since
// makePasteItem finds those records by these values. The timestamp is a whole number of
// milliseconds in UTC, which lets the copy be compared for equality after a round trip.
PasteItemStruct sampleStruct() {
    PasteItemStruct s;
    s.appBundleID = "org.example.Editor";
    s.baseUniformType = "public.url";
    s.checksum = "abc123";
    s.colorHex = 0x112233;
    s.copyCount = 7;
    s.fileUrlData = QByteArray("file:///home/u/a.txt");
    s.rtfData = QByteArray("{\\rtf1 x}");
    s.secondaryUniformType = "public.utf8-plain-text";
    s.text = "https://example.com";
    s.thumbnailImage = QByteArray("png");
    s.timestamp = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    s.title = "Example";
    s.urlData = QByteArray("https://example.com");
    s.listName = "Work";
    s.pasteItemData = {{"public.url", "https://example.com"}, {"public.utf8-plain-text", "https://example.com"}};
    return s;
}

TEST_F(StoreBlocksTest, ItemMadeFromItsValueCopy) {
    const PasteItemStruct s = sampleStruct();
    PasteItem* made = makePasteItem(s, view());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->app(), editor);
    EXPECT_EQ(made->appBundleID(), "org.example.Editor");
    EXPECT_EQ(made->list(), work);
    // The sample has no fields for these states, so makePasteItem has to set them itself: the item
    // is new, therefore not synced, has an update date and shows in All.
    EXPECT_FALSE(made->synced());
    EXPECT_TRUE(made->updateDate().isValid());
    EXPECT_FALSE(made->removedFromAll());
    ASSERT_TRUE(made->itemData());
    save(view());
    auto copy = made->createPasteItemStruct();
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, s) << "the value copy of the new item is the copy it was made from";
    EXPECT_EQ(createPasteItem(s, view())->checksum(), s.checksum);
}

// Names that match no record are not created on the way: the item is still made, with a null
// application or list. Optional values that are not set become null properties and not empty ones.
TEST_F(StoreBlocksTest, ItemMadeWithoutItsApplicationOrList) {
    PasteItemStruct s = sampleStruct();
    s.appBundleID = "org.example.Uninstalled";
    s.listName = "No such list";
    PasteItem* made = makePasteItem(s, view());
    EXPECT_EQ(made->app(), nullptr);
    EXPECT_TRUE(made->appBundleID().isNull()) << "no record, no bundle identifier";
    EXPECT_EQ(made->list(), nullptr);

    s.appBundleID.reset();
    s.listName.reset();
    s.title.reset();
    s.fileUrlData.reset();
    made = makePasteItem(s, view());
    EXPECT_EQ(made->app(), nullptr);
    EXPECT_TRUE(made->title().isNull());
    EXPECT_TRUE(made->fileUrlData().isNull());
    save(view());
}

TEST(DefaultListStyle, StoredValuesAndTheirStyles) {
    // Only 0, 1 and 2 are known styles, and any other number here falls back to richList. The rows
    // with 40000 and -40000 lie outside the range of a signed 16-bit integer and must end at the
    // same fallback.
    const struct {
        qint64 stored;
        PasteListStyle style;
    } cases[] = {{0, PasteListStyle::plainText}, {1, PasteListStyle::richList}, {2, PasteListStyle::grid},
                 {7, PasteListStyle::richList},  {-1, PasteListStyle::richList}, {32767, PasteListStyle::richList},
                 {40000, PasteListStyle::richList}, {-40000, PasteListStyle::richList}};
    for (const auto& c : cases) EXPECT_EQ(pasteListStyle(c.stored), c.style) << c.stored;

    auto& settings = sharedDefaults();
    settings.set(SettingsKey::defaultListStyle, qint64(2));
    EXPECT_EQ(defaultPasteListStyle(), PasteListStyle::grid);
    settings.set(SettingsKey::defaultListStyle, qint64(7));
    EXPECT_EQ(savedDefaultPasteListStyle(), PasteListStyle::richList);
    // Text that is no number converts to 0 and so gives plainText, whereas the unknown number 7
    // above gives richList. The two kinds of bad value end in different styles.
    settings.set(SettingsKey::defaultListStyle, QStringLiteral("nonsense"));
    EXPECT_EQ(defaultPasteListStyle(), PasteListStyle::plainText) << "text reads as 0, like every integer setting";
    // The settings object is shared, so the key is removed to keep this value from reaching other
    // tests.
    settings.remove(SettingsKey::defaultListStyle);
}

} // namespace
