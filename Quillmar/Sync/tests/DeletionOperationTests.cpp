// Local deletions sent to the cloud from the store's history, the history token and its file,
// and the retention sweep.
#include "QmCloudKit/tests/SyncFixture.h"

#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/DeletionOperation.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <QTimeZone>

using namespace syncfixture;

namespace {

// One simulated installation with its own folder, store, bookkeeping and token file. Two of them
// built on the same cloud act as two devices of one account, because each opens the default
// container as "alice".
struct Side {
    explicit Side(ck::LocalDatabase& cloud) {
        // The random part keeps the folders of two sides in one test apart.
        root = qmtest::sandboxDir() + QStringLiteral("/side-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root);
        store = std::make_unique<PersistenceController>(root + QStringLiteral("/Quillmar.sqlite"));
        EXPECT_FALSE(kitfixture::load(*store).has_value());
        bookkeeping = std::make_unique<defaults::UserDefaults>(root + QStringLiteral("/standard.json"));
        manager = std::make_unique<CloudKitManager>(cloud.container(ck::Container::defaultContainerIdentifier(), QStringLiteral("alice"),
                                                                    root + QStringLiteral("/assets")),
                                                    bookkeeping.get(), store.get());
        manager->setDelegate(&delegate);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        // A timeout is recorded as a failure but does not end the test, so later steps still run
        // against a manager that is not ready.
        EXPECT_TRUE(qmtest::waitUntil([&] { return manager->environmentIsReady(); }, std::chrono::seconds(10)));
        keeper = std::make_shared<HistoryTokenKeeper>(root + QStringLiteral("/remoteChangeToken/token.data"));
    }
    // The order matters: the manager was given plain pointers to the store and the bookkeeping, so
    // its queues come to rest and it goes away while both still exist. The store then finishes its
    // background work before the members are destroyed.
    ~Side() {
        manager->waitUntilQueuesAreIdle();
        manager.reset();
        store->waitForBackgroundWork();
    }
    store::Context& context() { return *store->backgroundContext(); }
    void run(const std::function<void(store::Context&)>& block) {
        context().performAndWait([&] { block(context()); });
    }
    // Sends one batch of at most kFirstBatchLimit and blocks until it completes. An error fails
    // the test but still sets the flag, so the wait ends at once instead of after 20 seconds.
    void upload() {
        bool done = false;
        manager->syncUnsyncedObjects(CloudKitManager::kFirstBatchLimit, [&](const ck::OptionalError& e) {
            EXPECT_FALSE(e.has_value());
            done = true;
        });
        EXPECT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(20)));
    }
    // The error is ignored here, so a failed fetch shows only in the item counts a test checks
    // afterwards.
    void pull() {
        bool done = false;
        manager->fetchChanges([&](const ck::OptionalError&) { done = true; });
        EXPECT_TRUE(qmtest::waitUntil([&] { return done; }, std::chrono::seconds(20)));
    }
    // Runs one new operation to its end. Passes share nothing but the manager, with its store, and
    // the keeper, so the token in the keeper is what one pass leaves to the next. The completion
    // says nothing about success; the tests read that from the token.
    void deletionPass() {
        platform::OperationQueue queue(QStringLiteral("syncQueue"));
        auto op = std::make_shared<DeletionOperation>(*manager, keeper);
        bool finished = false;
        op->setCompletionBlock([&] { finished = true; });
        queue.addOperation(op);
        EXPECT_TRUE(qmtest::waitUntil([&] { return finished; }, std::chrono::seconds(20)));
    }
    std::optional<store::HistoryToken> currentToken() {
        std::optional<store::HistoryToken> t;
        run([&](store::Context& c) { t = *c.currentHistoryToken(); });
        return t;
    }
    int items() {
        int n = 0;
        run([&](store::Context& c) { n = *c.count(PasteItem::fetchRequest()); });
        return n;
    }
    // The text doubles as the checksum, which is how deleteItem() and the tests find the item
    // again; use a different text for each item.
    void addItem(const QString& text) {
        run([&](store::Context& c) {
            auto* item = c.insert<PasteItem>();
            item->setText(text);
            item->setChecksum(text);
            item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
            item->setTimestamp(QDateTime::currentDateTimeUtc());
            // Set before the save, so the mark and the values land in the same transaction.
            item->markUnsynced();
            EXPECT_FALSE(c.save().has_value());
        });
    }
    // The item must exist. The save is what puts the deletion into the store's history, where the
    // next pass looks for it.
    void deleteItem(const QString& checksum) {
        run([&](store::Context& c) {
            c.deleteObject(PasteItem::fetchPasteItem(checksum, c));
            EXPECT_FALSE(c.save().has_value());
        });
    }

    QString root;
    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::unique_ptr<CloudKitManager> manager;
    std::shared_ptr<HistoryTokenKeeper> keeper;
    // Declared last and so destroyed first; the destructor resets the manager before that, which
    // keeps the manager's delegate pointer valid for its whole life.
    Delegate delegate;
};

class DeletionOperationTest : public ::testing::Test {
protected:
    // Belongs to the fixture and so outlives the sides, which are locals of the test bodies.
    ck::LocalDatabase cloud;
};

TEST_F(DeletionOperationTest, AnUploadedItemDeletedHereIsDeletedEverywhere) {
    Side a(cloud), b(cloud);
    a.addItem(QStringLiteral("gone"));
    a.addItem(QStringLiteral("kept"));
    a.upload();
    b.pull();
    // Stops the test here if the upload or the pull went wrong; otherwise the count of 1 below
    // could be reached without any deletion.
    ASSERT_EQ(b.items(), 2);
    a.deleteItem(QStringLiteral("gone"));
    a.deletionPass();
    EXPECT_EQ(a.keeper->lastToken(), a.currentToken()) << "the token moves to the newest transaction";
    b.pull();
    EXPECT_EQ(b.items(), 1);

    // B received that deletion through its pull: its own pass sends nothing back.
    cloud.failNext(1, ck::ErrorCode::ServiceUnavailable, std::nullopt, QStringLiteral("modifyRecords"));
    // Arms a failure for the next modifyRecords request. A failed pass leaves the token where it
    // was, as the next test shows, so a token that reaches the newest transaction proves that
    // nothing was sent.
    b.deletionPass();
    EXPECT_EQ(b.keeper->lastToken(), b.currentToken()) << "no request was made, so none failed";
}

TEST_F(DeletionOperationTest, AFailedDeletionKeepsTheTokenAndTheNextPassSendsItAgain) {
    Side a(cloud), b(cloud);
    a.addItem(QStringLiteral("gone"));
    a.upload();
    b.pull();
    // With nothing deleted yet, this pass brings the token up to the insertion and gives the
    // comparison below its starting point.
    a.deletionPass();
    const std::optional<store::HistoryToken> before = a.keeper->lastToken();
    a.deleteItem(QStringLiteral("gone"));
    cloud.failNext(1, ck::ErrorCode::ServiceUnavailable, std::nullopt, QStringLiteral("modifyRecords"));
    a.deletionPass();
    // Moving the token on after a failure would skip the deletion in the next pass, and the item
    // would stay in the cloud and on B.
    EXPECT_EQ(a.keeper->lastToken(), before);
    // The manager stopped with the error; the next pass goes through.
    a.manager->setSyncStatus(SyncStatus::stop());
    a.deletionPass();
    b.pull();
    EXPECT_EQ(b.items(), 0);
}

TEST_F(DeletionOperationTest, AnItemNeverUploadedNeedsNoRequest) {
    Side a(cloud);
    a.addItem(QStringLiteral("local"));
    a.deleteItem(QStringLiteral("local"));
    // The insertion and the deletion are both in the history when the pass runs. The armed failure
    // stays unused, and the token still moves past both.
    cloud.failNext(1, ck::ErrorCode::ServiceUnavailable);
    a.deletionPass();
    EXPECT_EQ(a.keeper->lastToken(), a.currentToken());
}

TEST(HistoryTokenKeeperTest, TheTokenSurvivesARestartAndAnEmptyOneLeavesTheFile) {
    const QString file = qmtest::sandboxDir() + QStringLiteral("/tokens/token.data");
    const store::HistoryToken token(QUuid::createUuid(), 42);
    {
        HistoryTokenKeeper keeper(file);
        keeper.setLastToken(token);
        // Clears the value in memory only: the file keeps the token written just before, which the
        // restarted keeper then reads.
        keeper.setLastToken(std::nullopt);
        EXPECT_FALSE(keeper.lastToken().has_value());
    }
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    HistoryTokenKeeper restarted(file);
    restarted.loadHistoryToken();
    EXPECT_EQ(restarted.lastToken(), token);
    // Opening for writing truncates the file, and the temporary closes it at the end of the
    // statement, so the next keeper finds a file of zero bytes.
    QFile(file).open(QIODevice::WriteOnly);
    HistoryTokenKeeper broken(file);
    broken.loadHistoryToken();
    EXPECT_FALSE(broken.lastToken().has_value());
}

class RetentionTest : public kitfixture::StoreTest {};

// One day is 86400 seconds: the row of 86401 is one second too old and is deleted, the row of
// 86399 stays. The old item in a list is only hidden, and the one already hidden is left alone, so
// the sweep counts 2.
TEST_F(RetentionTest, OldItemsLeaveTheHistoryThoseInAListStayInIt) {
    store::Context& c = view();
    // A fixed time is passed to the sweep, so the one-second margins do not depend on how fast the
    // test runs.
    const QDateTime now(QDate(2026, 12, 30), QTime(12, 0), QTimeZone::utc());
    auto* list = c.insert<PasteList>();
    list->setName(QStringLiteral("Work"));
    struct Row {
        const char* name;
        qint64 ageSeconds;
        bool inList;
        bool hidden;
    } rows[] = {
        {"just over a day", 86401, false, false}, {"just under a day", 86399, false, false},
        {"old in a list", 90000, true, false},    {"old and hidden", 90000, false, true},
    };
    for (const Row& r : rows) {
        auto* item = c.insert<PasteItem>();
        item->setChecksum(QString::fromLatin1(r.name));
        item->setUpdateDate(now.addSecs(-r.ageSeconds));
        item->setRemovedFromAll(r.hidden);
        if (r.inList) item->setList(list);
    }
    save(c);
    EXPECT_EQ(DeletionOperation::removeOldPasteItems(1, c, now), 2);
    save(c);
    EXPECT_EQ(PasteItem::fetchPasteItem(QStringLiteral("just over a day"), c), nullptr);
    ASSERT_NE(PasteItem::fetchPasteItem(QStringLiteral("just under a day"), c), nullptr);
    PasteItem* inList = PasteItem::fetchPasteItem(QStringLiteral("old in a list"), c);
    ASSERT_NE(inList, nullptr);
    EXPECT_TRUE(inList->removedFromAll());
    // Hiding is a change of the item, so it must be left unsynced for the change to be uploaded.
    EXPECT_FALSE(inList->synced());
    EXPECT_NE(PasteItem::fetchPasteItem(QStringLiteral("old and hidden"), c), nullptr);
}

} // namespace
