// The backup file: the whole store out to one document and merged back in.
#include "QuillmarKit/tests/KitFixture.h"

#include "Quillmar/Panel/Backup.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"

#include <QBuffer>
#include <array>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// Each helper that runs a background task lets it write into locals by reference, so
// waitForBackgroundWork() has to come before those locals are read or go out of scope.
class BackupTest : public kitfixture::StoreTest {
protected:
    // Two lists (one smart with its rule), an application with an exclusion rule, and items:
    // one in a list, one removed from All, one with its data.
    void fill(store::Context& c) {
        // The totals the tests rely on: three lists (All, Work, Today), five items, one
        // application, one rule and one data object.
        PasteList::getOrCreateDefaultAllList(c);
        auto* work = c.insert<PasteList>();
        work->setName(QStringLiteral("Work"));
        work->setSortWeight(1);
        auto* smart = c.insert<PasteList>();
        smart->setName(QStringLiteral("Today"));
        smart->setListType(PasteList::smartListType);
        smart->setSortWeight(2);
        smart->setFilterRuleData(R"({"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})");
        auto* app = c.insert<Application>();
        app->setBundleID(QStringLiteral("org.example.Editor"));
        app->setName(QStringLiteral("Editor"));
        app->setPath(QStringLiteral("/usr/share/applications/org.example.Editor.desktop"));
        app->setIcon(QByteArray("png"));
        auto* rule = c.insert<ExcludeRule>();
        rule->setApp(app);
        rule->setEnabled(true);
        // Each item has its own checksum and a minute of its own, 14:05 to 14:09, so none is a
        // duplicate. The dash and the accented letters take non-ASCII text through the JSON. Items
        // 0 and 4 have no special role.
        for (int n = 0; n < 5; ++n) {
            auto* item = c.insert<PasteItem>();
            item->setText(QStringLiteral("item %1 — ünïcode").arg(n));
            item->setChecksum(QStringLiteral("sum-%1").arg(n));
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            item->setTimestamp(QDateTime(QDate(2026, 5, 3), QTime(14, 5 + n), QTimeZone::utc()));
            item->setApp(app);
            item->setAppBundleID(app->bundleID());
            if (n == 1) item->setList(work);
            if (n == 2) item->setRemovedFromAll(true);
            if (n == 3) {
                auto* data = c.insert<PasteItemData>();
                data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), QByteArray("item 3")},
                                          {QStringLiteral("public.html"), QByteArray("<b>item 3</b>")}});
                item->setItemData(data);
            }
        }
        save(c);
    }

    // Exports on a background context and checks that no error came back, so callers can use the
    // returned bytes directly; out also receives the item count.
    QByteArray exportOf(PersistenceController& controller, backup::ExportResult* out = nullptr) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        backup::ExportResult result;
        controller.performBackgroundTask([&](store::Context& c) { result = backup::exportStore(c, buffer); });
        controller.waitForBackgroundWork();
        EXPECT_FALSE(result.error.has_value()) << result.error.value_or(QString()).toStdString();
        if (out) *out = result;
        return buffer.data();
    }

    backup::ImportResult importInto(PersistenceController& controller, const QByteArray& document,
                                    backup::ImportOptions options = {}) {
        // The counter gives each import a file of its own within the test, starting with
        // backup-1.json.
        const QString path = dir.filePath(QStringLiteral("backup-%1.json").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(document);
        // Closing flushes the document to disk before the background task opens the same path.
        f.close();
        backup::ImportResult result;
        controller.performBackgroundTask([&](store::Context& c) { result = backup::importStore(c, path, {}, options); });
        controller.waitForBackgroundWork();
        return result;
    }

    struct Counts {
        int lists, items, apps, rules, data;
        bool operator==(const Counts&) const = default;
    };
    // Counts on a background context, so the numbers come from the store and not from unsaved
    // objects in the view context.
    Counts counts(PersistenceController& controller) {
        Counts n{};
        controller.performBackgroundTask([&](store::Context& c) {
            n = {*c.count(PasteList::fetchRequest()), *c.count(PasteItem::fetchRequest()), *c.count(Application::fetchRequest()),
                 *c.count(ExcludeRule::fetchRequest()), *c.count(store::FetchRequest(PasteItemData::entityName()))};
        });
        controller.waitForBackgroundWork();
        return n;
    }

    // Not quite empty: it already holds the All list, so counts() gives one list and no items. An
    // import has to merge into that list.
    std::unique_ptr<PersistenceController> emptyStore() {
        auto other = std::make_unique<PersistenceController>(kitfixture::freshStorePath());
        EXPECT_FALSE(kitfixture::load(*other).has_value());
        other->performBackgroundTask([](store::Context& c) {
            PasteList::getOrCreateDefaultAllList(c);
            EXPECT_FALSE(c.save().has_value());
        });
        other->waitForBackgroundWork();
        return other;
    }

    QTemporaryDir dir{qmtest::sandboxDir() + QStringLiteral("/backup-XXXXXX")};
    int files = 0;
};

// Comparing the bytes of the two exports covers every exported field at once, and also requires
// the export order not to depend on the store. The counts then check the objects themselves: the
// All list made by emptyStore() has to be matched with the imported one, or the second store would
// have four lists instead of three. The number of data objects is left out of the comparison.
TEST_F(BackupTest, ExportImportAndExportAgainGiveTheSameDocument) {
    fill(view());
    backup::ExportResult exported;
    const QByteArray document = exportOf(*pc, &exported);
    EXPECT_EQ(exported.itemsWritten, 5) << "every item, also one removed from All";
    EXPECT_TRUE(document.contains("\"Today\"")) << "the smart list keeps its rule";

    auto other = emptyStore();
    const backup::ImportResult imported = importInto(*other, document);
    ASSERT_FALSE(imported.error.has_value()) << imported.error->toStdString();
    EXPECT_EQ(imported.itemsCreated, 5);
    EXPECT_EQ(exportOf(*other), document);
    const Counts here = counts(*pc), there = counts(*other);
    EXPECT_EQ((std::array{there.lists, there.items, there.apps, there.rules}), (std::array{here.lists, here.items, here.apps, here.rules}));

    other->performBackgroundTask([](store::Context& c) {
        PasteList* today = PasteList::fetchList(QStringLiteral("Today"), c);
        // An ASSERT here returns from the lambda and not from the test, which is enough to keep
        // the next lines from using a null pointer.
        ASSERT_NE(today, nullptr);
        EXPECT_TRUE(today->filterRuleData().contains("dynamicDate"));
        // Imported objects arrive as not yet synced, both the list here and the item below.
        EXPECT_FALSE(today->synced());
        PasteItem* inWork = PasteItem::fetchPasteItem(QStringLiteral("sum-1"), c);
        ASSERT_NE(inWork, nullptr);
        ASSERT_NE(inWork->list(), nullptr);
        EXPECT_EQ(inWork->list()->name(), QStringLiteral("Work"));
        EXPECT_FALSE(inWork->synced());
    });
    other->waitForBackgroundWork();
}

TEST_F(BackupTest, ImportingTwiceCreatesNothingTheSecondTime) {
    fill(view());
    const QByteArray document = exportOf(*pc);
    auto other = emptyStore();
    EXPECT_EQ(importInto(*other, document).itemsCreated, 5);
    const Counts after = counts(*other);
    // With two items per save, the five known items are spread over several pages, so the second
    // run also checks that paging brings in no duplicates.
    const backup::ImportResult again = importInto(*other, document, {.itemsPerSave = 2});
    EXPECT_FALSE(again.error.has_value());
    EXPECT_EQ(again.itemsCreated, 0);
    // itemsInDocument counts the records read, itemsCreated the objects made: here 5 and 0.
    EXPECT_EQ(again.itemsInDocument, 5);
    EXPECT_EQ(counts(*other), after);
    // Into the store it came from, nothing either.
    EXPECT_EQ(importInto(*pc, document).itemsCreated, 0);
}

TEST_F(BackupTest, ManyItemsAreSavedInPagesAndAllArrive) {
    QuillmarStruct s;
    for (int n = 0; n < 1234; ++n) {
        PasteItemStruct i;
        i.baseUniformType = QStringLiteral("public.utf8-plain-text");
        // n = 1000 to 1233 repeat the checksums c0 to c233, so 1234 records give 1000 items. A
        // copy comes 1000 records after its original, ten pages of 100 later, so duplicates have
        // to be recognised across saves.
        i.checksum = QStringLiteral("c%1").arg(n % 1000); // 234 copies of earlier items
        i.text = QStringLiteral("text %1").arg(n);
        i.timestamp = QuillmarStruct::dateFromReferenceSeconds(n);
        s.items << i;
    }
    auto other = emptyStore();
    const backup::ImportResult result = importInto(*other, s.encodeJSON(), {.itemsPerSave = 100});
    ASSERT_FALSE(result.error.has_value());
    EXPECT_EQ(result.itemsCreated, 1000);
    EXPECT_EQ(result.itemsInDocument, 1234);
    EXPECT_EQ(counts(*other).items, 1000);
}

TEST_F(BackupTest, MalformedFilesImportNothingAndSayWhy) {
    fill(view());
    const QByteArray good = exportOf(*pc);
    // Works on a copy and replaces every occurrence. The search text has to match the encoder's
    // spacing exactly; if it were not found, the document would stay valid, five items would be
    // imported and the case would fail.
    auto replaced = [&](const char* from, const char* to) { return QByteArray(good).replace(from, to); };
    QuillmarStruct allList;
    // Holds nothing but a list of the All type. The import has to succeed and still leave the
    // count of lists at one.
    allList.lists << PasteListStruct{1, PasteList::allListType, QStringLiteral("All"), -1, std::nullopt};
    // The checksum string is never closed, so the record has no end. The expected message is the
    // one about size, not the one about an early end, so the 1 MB bound given to importInto()
    // below has to take effect before the input runs out.
    const QByteArray hugeString = "{\"lists\":[],\"applications\":[],\"items\":[{\"checksum\":\"" + QByteArray(2 * 1024 * 1024, 'a');
    struct Case {
        const char* what;
        QByteArray json;
        const char* messagePart; // empty: the import succeeds (and creates nothing)
    } cases[] = {
        {"truncated", good.left(good.size() - 40), "ends early"},
        {"wrong member type", replaced("\"copyCount\" : 1", "\"copyCount\" : \"1\""), "copyCount: wrong type"},
        {"missing member", replaced("\"checksum\"", "\"sum\""), "checksum: missing"},
        {"a record claiming 2 MB past the bound", hugeString, "larger than 1 MB"},
        {"not JSON at all", "PNG\x89 binary", "top level"},
        {"a copy of the All list", allList.encodeJSON(), ""},
    };
    for (const Case& c : cases) {
        // A new store for each case keeps one case's leftovers from affecting the next.
        auto other = emptyStore();
        const Counts before = counts(*other);
        const backup::ImportResult result = importInto(*other, c.json, {.maxRecordBytes = 1024 * 1024});
        // Tests the first character, which is zero for the empty string that marks a case expected
        // to succeed.
        if (*c.messagePart) {
            ASSERT_TRUE(result.error.has_value()) << c.what;
            EXPECT_TRUE(result.error->contains(QLatin1String(c.messagePart))) << c.what << ": " << result.error->toStdString();
        } else {
            EXPECT_FALSE(result.error.has_value()) << c.what;
        }
        EXPECT_EQ(result.itemsCreated, 0) << c.what;
        // Compares all five counts, so a list or application read before the faulty spot may not
        // stay behind either. The truncated document, for example, loses only its last 40 bytes,
        // yet nothing of it may arrive.
        EXPECT_EQ(counts(*other), before) << c.what << ": the store is unchanged";
    }
}

TEST_F(BackupTest, AnEmptyStoreExportsFourEmptyArrays) {
    backup::ExportResult result;
    const QByteArray document = exportOf(*pc, &result);
    EXPECT_EQ(result.itemsWritten, 0);
    // A default-constructed document supplies the expected bytes, so the test does not depend on
    // how the encoder lays out its JSON.
    EXPECT_EQ(document, QuillmarStruct{}.encodeJSON());
}

TEST(BackupFileName, IsTheDateAndTimeOfTheExport) {
    // The seconds are dropped, not rounded: 14:05:59 gives 14-05. Month and day are padded to two
    // digits.
    EXPECT_EQ(backup::exportFileName(QDateTime(QDate(2024, 5, 3), QTime(14, 5, 59))), QStringLiteral("Quillmar-Export-2024-05-03-14-05.json"));
}

} // namespace
