// The error details of a failed sync and the status line that follows the engine.
#include "QmCloudKit/tests/SyncFixture.h"

#include "Quillmar/Sync/CloudKitManager.h"
#include "Quillmar/Sync/SyncViewModel.h"

using namespace syncfixture;
using Type = SyncErrorDetail::ErrorType;

namespace {

// Builds a partial failure with one item error for each code. The records are named "1", "2" and
// so on in the order given, so no code replaces an earlier one.
ck::Error partial(std::initializer_list<ck::ErrorCode> codes) {
    ck::Error e(ck::ErrorCode::PartialFailure, QStringLiteral("partial"));
    int n = 0;
    for (ck::ErrorCode c : codes) e.setPartialError(ck::ItemID(ck::RecordID(QString::number(++n), kZone)), ck::Error(c));
    return e;
}

// The order of the checks decides, not the order of the items: in the third row LimitExceeded
// belongs to record "1" and UserDeletedZone to record "2", yet the result is userDeletedZone. An
// error from another domain ends as other, whatever its number.
TEST(SyncErrorDetailTest, TheFirstMatchingCodeDecidesTheKind) {
    struct Case {
        const char* what;
        ck::Error error;
        Type type;
        const char* titleStart;
    } cases[] = {
        {"not signed in", ck::Error(ck::ErrorCode::NotAuthenticated), Type::notAuthenticated, "Sync Failed"},
        {"quota, per item", partial({ck::ErrorCode::QuotaExceeded}), Type::quotaExceeded, "Sync Failed"},
        {"zone deleted before limit", partial({ck::ErrorCode::LimitExceeded, ck::ErrorCode::UserDeletedZone}), Type::userDeletedZone,
         "iCloud Sync will be reset"},
        {"too large", ck::Error(ck::ErrorCode::LimitExceeded), Type::limitExceeded, "Sync Failed"},
        {"account away", ck::Error(ck::ErrorCode::AccountTemporarilyUnavailable), Type::accountTemporarilyUnavailable, "Sync Failed"},
        {"other code", ck::Error(ck::ErrorCode::ZoneBusy, QStringLiteral("busy zone")), Type::other, "Sync Failed"},
        {"other domain", ck::Error::foreign(QStringLiteral("NetworkDomain"), 9, QStringLiteral("no route")), Type::other, "Sync Failed"},
    };
    for (const Case& c : cases) {
        const SyncErrorDetail d(c.error);
        EXPECT_EQ(d.errorType, c.type) << c.what;
        EXPECT_TRUE(d.title.startsWith(QLatin1String(c.titleStart))) << c.what << ": " << d.title.toStdString();
    }
    // Two details made from equal errors still have different ids, so the id stands for one
    // occurrence and not for a kind of error.
    EXPECT_NE(SyncErrorDetail(ck::Error(ck::ErrorCode::ZoneBusy)).id, SyncErrorDetail(ck::Error(ck::ErrorCode::ZoneBusy)).id);
    EXPECT_EQ(SyncErrorDetail(ck::Error::foreign(QStringLiteral("NetworkDomain"), 9, QStringLiteral("no route"))).message.contains(
                  QStringLiteral("no route")),
              true);
}

TEST(SyncViewModelTest, TheStatusLineFollowsTheEngine) {
    ck::LocalDatabase cloud;
    const QString root = qmtest::sandboxDir() + QStringLiteral("/vm");
    QDir().mkpath(root);
    PersistenceController store(root + QStringLiteral("/Quillmar.sqlite"));
    ASSERT_FALSE(kitfixture::load(store).has_value());
    defaults::UserDefaults bookkeeping(root + QStringLiteral("/standard.json"));
    CloudKitManager manager(cloud.container(ck::Container::defaultContainerIdentifier()), &bookkeeping, &store);
    // Declared after the manager it points to, and so destroyed before it.
    SyncViewModel model(&manager);
    EXPECT_EQ(model.lastSyncStatus.get().statusText, QStringLiteral("Last Synced: Never"));
    manager.setSyncStatus(SyncStatus::syncing());
    // The model may take up a status change later than the call that makes it, so each step polls
    // for the expected text instead of reading it once.
    EXPECT_TRUE(qmtest::waitUntil([&] { return model.lastSyncStatus.get().statusText == QStringLiteral("In Syncing..."); },
                                  std::chrono::seconds(2)));
    // A stop without an error counts as a completed sync: the line goes from "Never" to a time.
    manager.setSyncStatus(SyncStatus::stop());
    EXPECT_TRUE(qmtest::waitUntil([&] { return model.lastSyncStatus.get().statusText == QStringLiteral("Last Synced: A few seconds ago"); },
                                  std::chrono::seconds(2)));
    manager.setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::QuotaExceeded)));
    // Waits for the detail and then reads the text without waiting again, since both are parts of
    // the same status value.
    EXPECT_TRUE(qmtest::waitUntil([&] { return model.lastSyncStatus.get().errorDetail.has_value(); }, std::chrono::seconds(2)));
    EXPECT_EQ(model.lastSyncStatus.get().statusText, QStringLiteral("⚠️ iCloud storage is full, Check Detail."));
    // Starts from the failed state, so this also checks that the error text gives way to a new
    // status.
    manager.setSyncStatus(SyncStatus::waitingForRetry());
    EXPECT_TRUE(qmtest::waitUntil([&] { return model.lastSyncStatus.get().statusText == QStringLiteral("Waiting for Retry"); },
                                  std::chrono::seconds(2)));
}

} // namespace
