// The database window's table, search, deletion, export and import against a store fixture.
#include "QuillmarKit/tests/KitFixture.h"

#include "Quillmar/Panel/Backup.h"
#include "Quillmar/Panel/DatabaseView.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolBar>

namespace {

// The rows are chosen so that a wrong order or filter shows: record IDs differ in case, one text
// starts with an accented letter, and the item removed from All is the newest, so it would come
// first if it were not hidden.
class DatabaseViewTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        // The base class goes first, since view() and pc come from it.
        StoreTest::SetUp();
        store::Context& c = view();
        PasteList::getOrCreateDefaultAllList(c);
        work = c.insert<PasteList>();
        work->setName(QStringLiteral("Work"));
        struct Row {
            const char* text;
            const char* record;
            int minute;
            bool inWork;
            bool removed;
        } rows[] = {
            {"Zebra crossing", "abc-001", 1, false, false},
            {"apple pie", "ABC-002", 2, true, false},
            {"Éclair", "xyz-003", 3, false, false},
            {"hidden from All", "abc-004", 4, false, true},
        };
        for (const Row& r : rows) {
            auto* item = c.insert<PasteItem>();
            item->setText(QString::fromUtf8(r.text));
            item->setRecordID(QString::fromLatin1(r.record));
            item->setChecksum(QString::fromLatin1(r.record));
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            // The minutes rise with the rows, 9:01 to 9:04, so newest first is the reverse of the
            // table above.
            item->setTimestamp(QDateTime(QDate(2026, 12, 1), QTime(9, r.minute), QTimeZone::utc()));
            if (r.inWork) item->setList(work);
            item->setRemovedFromAll(r.removed);
        }
        save(c);
    }

    // Reads the display text of one column from the top row down, so a comparison checks the order
    // and the filter together.
    static QStringList column(DatabaseView& v, int column) {
        QStringList out;
        for (int row = 0; row < v.itemsModel()->rowCount(); ++row)
            out << v.itemsModel()->data(v.itemsModel()->index(row, column), Qt::DisplayRole).toString();
        return out;
    }

    PasteList* work = nullptr;
};

TEST_F(DatabaseViewTest, ShowsTheHistoryNewestFirstAndAListOnlyItsItems) {
    DatabaseView all(nullptr, pc.get());
    EXPECT_EQ(column(all, DatabaseItemsModel::textColumn), (QStringList{"Éclair", "apple pie", "Zebra crossing"}));
    EXPECT_EQ(column(all, DatabaseItemsModel::listColumn), (QStringList{"", "Work", ""}));
    // Lengths count characters, not bytes: Éclair gives 6, though it takes 7 bytes in UTF-8.
    EXPECT_EQ(column(all, DatabaseItemsModel::textLengthColumn), (QStringList{"6", "9", "14"}));
    DatabaseView inWork(work, pc.get());
    EXPECT_EQ(column(inWork, DatabaseItemsModel::textColumn), (QStringList{"apple pie"}));
    EXPECT_EQ(all.itemsModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Record ID"));
}

TEST_F(DatabaseViewTest, SortsByTheClickedColumn) {
    DatabaseView v(nullptr, pc.get());
    v.itemsModel()->sort(DatabaseItemsModel::textLengthColumn, Qt::AscendingOrder);
    EXPECT_EQ(column(v, DatabaseItemsModel::textColumn), (QStringList{"Éclair", "apple pie", "Zebra crossing"}));
    v.itemsModel()->sort(DatabaseItemsModel::recordIDColumn, Qt::DescendingOrder);
    // The order is case-sensitive: a lower-case a (97) ranks above a capital A (65), so in
    // descending order abc-001 comes before ABC-002. Ignoring case would swap the two.
    EXPECT_EQ(column(v, DatabaseItemsModel::recordIDColumn), (QStringList{"xyz-003", "abc-001", "ABC-002"}));
    // The search keeps the order the user chose.
    v.setSearchText(QStringLiteral("abc"));
    EXPECT_EQ(column(v, DatabaseItemsModel::recordIDColumn), (QStringList{"abc-001", "ABC-002"}));
}

TEST_F(DatabaseViewTest, SearchesOneScopeIgnoringCaseAndAccentsAndNeverShowsHiddenItems) {
    DatabaseView v(nullptr, pc.get());
    EXPECT_EQ(v.searchScope(), DatabaseView::SearchScope::recordID);
    v.setSearchText(QStringLiteral("ABC"));
    // Both spellings match, and they come newest first: minute 2, then minute 1.
    EXPECT_EQ(column(v, DatabaseItemsModel::recordIDColumn), (QStringList{"ABC-002", "abc-001"})) << "abc-004 is removed from All";
    // Changing the scope runs the current search again, so ABC is now looked for in the texts.
    v.setSearchScope(DatabaseView::SearchScope::text);
    EXPECT_EQ(column(v, DatabaseItemsModel::textColumn), QStringList{}) << "no text contains abc";
    v.setSearchText(QStringLiteral("eclair"));
    EXPECT_EQ(column(v, DatabaseItemsModel::textColumn), (QStringList{"Éclair"}));
    // Contains the SQL wildcards % and _ and both kinds of quote mark; the search has to cope with
    // them and simply find nothing.
    v.setSearchText(QStringLiteral("100%_'\""));
    EXPECT_EQ(v.itemsModel()->rowCount(), 0);
    v.setSearchText(QString());
    EXPECT_EQ(v.itemsModel()->rowCount(), 3);
}

TEST_F(DatabaseViewTest, DeletingSeveralRowsRemovesThemInOneSave) {
    DatabaseView v(nullptr, pc.get());
    // The IDs are collected before anything is deleted, because row numbers shift. Rows 0 and 2
    // are Éclair and Zebra crossing, which leaves apple pie.
    QList<store::ObjectID> ids{v.itemsModel()->objectIDAt(0), v.itemsModel()->objectIDAt(2)};
    v.deleteItems(ids);
    // The table may catch up only after deleteItems() has returned, so the test waits for the row
    // count.
    EXPECT_TRUE(qmtest::waitUntil([&] { return v.itemsModel()->rowCount() == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(column(v, DatabaseItemsModel::textColumn), (QStringList{"apple pie"}));
    EXPECT_FALSE(view().hasChanges());
}

TEST_F(DatabaseViewTest, ExportsToTheChosenFileAndImportsItIntoAnEmptyStore) {
    QTemporaryDir dir(qmtest::sandboxDir() + QStringLiteral("/db-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("out.json"));
    QStringList alerts;
    QString offeredName;
    DatabaseView v(nullptr, pc.get());
    // The hooks take the place of the dialogs: the first gets the suggested name and returns the
    // path to save to, the second returns the file to open, the third receives alerts. This view
    // only exports, so the second stays empty.
    v.setHooks({[&](const QString& name) { offeredName = name; return path; }, {},
                [&](const QString& title, const QString& message) { alerts << title + QStringLiteral(": ") + message; }});
    // The spy has to exist before the export starts, or it could miss the signal.
    QSignalSpy finished(&v, &DatabaseView::finished);
    v.exportDatabase();
    EXPECT_TRUE(v.isExporting());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    // Four items, though the table shows three: the export includes the one removed from All.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Export Successful: 4 items exported.")});
    EXPECT_TRUE(offeredName.startsWith(QStringLiteral("Quillmar-Export-")));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0)
        << "the backup is the owner's alone";

    // Declared before the view that uses it, so it is destroyed after that view.
    PersistenceController other(kitfixture::freshStorePath());
    ASSERT_FALSE(kitfixture::load(other).has_value());
    DatabaseView second(nullptr, &other);
    second.setHooks({{}, [&] { return path; }, [&](const QString& title, const QString& message) {
                         alerts << title + QStringLiteral(": ") + message;
                     }});
    QSignalSpy imported(&second, &DatabaseView::finished);
    second.onImport();
    ASSERT_TRUE(imported.wait(10000));
    EXPECT_EQ(alerts.last(), QStringLiteral("Import Successful: 4 items imported."));
    // The document does not say which items were removed from All: they all show there.
    EXPECT_TRUE(qmtest::waitUntil([&] { return second.itemsModel()->rowCount() == 4; }, std::chrono::seconds(5)));

    // A broken file: the alert says why and nothing changes.
    QFile broken(dir.filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"lists\":[");
    broken.close();
    // Passes the path directly, without the hook that chooses a file. The same spy then waits for
    // a further signal.
    second.importDatabase(broken.fileName());
    ASSERT_TRUE(imported.wait(10000));
    EXPECT_TRUE(alerts.last().startsWith(QStringLiteral("Import Failed: "))) << alerts.last().toStdString();
    EXPECT_EQ(second.itemsModel()->rowCount(), 4);
    // Lets background work end before the local controller is destroyed.
    other.waitForBackgroundWork();
}

TEST_F(DatabaseViewTest, AnExportToAnUnwritablePlaceFails) {
    QStringList alerts;
    DatabaseView v(nullptr, pc.get());
    // No folder can be created under /proc, so the file cannot be opened. The finished signal has
    // to come after a failure too, otherwise the wait below would time out.
    v.setHooks({[&](const QString&) { return QStringLiteral("/proc/no-such-folder/out.json"); }, {},
                [&](const QString& title, const QString&) { alerts << title; }});
    QSignalSpy finished(&v, &DatabaseView::finished);
    v.exportDatabase();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Export Failed")});
}

} // namespace
