/*
 * Turns the engine's sync status and errors into text for the user. The view model copies the
 * status when it is made and again at each change signal, and updateStatusText() works from that
 * copy, so the copy has to be set before the call. A stop with an error is turned into a
 * SyncErrorDetail first, and the kind found there chooses the warning in the status line.
 */
#include "Quillmar/Sync/SyncViewModel.h"

#include "QmCloudKit/QmCloudManager.h"
#include "Quillmar/Sync/CloudKitManager.h"

#include "Platform/Core/L10n.h"

#include <QUuid>

namespace {
// The code below looks its texts up by these keys, so a key changed here has to change there too.
// The placeholder in "sync.last-synced-%@" is filled with the manager's last-sync text.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"sync.sync-failed-title", "Sync Failed"},
    {"sync.cloudkit-need-authenticated",
     "iCloud Drive is not enabled for this app. Please turn on in your Apple ID and iCloud settings."},
    {"sync.icloud-storage-is-full", "iCloud storage is full. Please turn on in your Apple ID and iCloud settings to upgrade."},
    {"sync.icloud-purge.ask-to-sync", "iCloud Sync will be reset. Would you like to sync local data to iCloud?"},
    {"sync.icloud-purge.choose-options",
     "You can choose to sync local data to iCloud, or purge local data then start to sync new data to iCloud."},
    {"sync.cloudkit-large-item",
     "Synchronization encountered too large clipboard item and could not be completed. Do you want to delete this item to "
     "complete the synchronization?"},
    {"sync.account-temporarily-unavailable", "iCloud account temporarily unavailable. Please check your Apple ID and iCloud settings."},
    {"sync.in-syncing", "In Syncing..."},
    {"sync.waiting-for-retry", "Waiting for Retry"},
    {"sync.last-synced-%@", "Last Synced: %@"},
    {"sync.sync-failed-check-detail", "⚠️ Sync Failed, Check Detail."},
    {"sync.icloud-storage-full.check-detail", "⚠️ iCloud storage is full, Check Detail."},
    {"sync.icloud-purge.check-detail", "⚠️ iCloud Database Deleted, Check Detail."},
});

QString text(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }
} // namespace

SyncErrorDetail::SyncErrorDetail(const ck::Error& error)
    : id(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()), title(text("sync.sync-failed-title")),
      message(error.localizedDescription()) {
    // An error that is not a cloud error, or that fits no rule below, keeps the general title, its
    // own description and the kind `other`.
    if (!error.isCloudError()) return;
    struct Rule {
        ck::ErrorCode code;
        ErrorType type;
        const char* title;
        const char* message;
    };
    static const Rule rules[] = {
        {ck::ErrorCode::NotAuthenticated, ErrorType::notAuthenticated, "sync.sync-failed-title", "sync.cloudkit-need-authenticated"},
        {ck::ErrorCode::QuotaExceeded, ErrorType::quotaExceeded, "sync.sync-failed-title", "sync.icloud-storage-is-full"},
        {ck::ErrorCode::UserDeletedZone, ErrorType::userDeletedZone, "sync.icloud-purge.ask-to-sync", "sync.icloud-purge.choose-options"},
        {ck::ErrorCode::LimitExceeded, ErrorType::limitExceeded, "sync.sync-failed-title", "sync.cloudkit-large-item"},
        {ck::ErrorCode::AccountTemporarilyUnavailable, ErrorType::accountTemporarilyUnavailable, "sync.sync-failed-title",
         "sync.account-temporarily-unavailable"},
    };
    // The first rule that fits sets all three fields and ends the search, so the order counts if
    // an error answers to two codes.
    for (const Rule& r : rules)
        if (QmCloudManager::isError(error, r.code)) {
            errorType = r.type;
            title = text(r.title);
            message = text(r.message);
            return;
        }
}

// Keeps a reference to the manager, which therefore has to outlive the view model.
SyncViewModel::SyncViewModel(CloudKitManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager ? *manager : CloudKitManager::shared()) {
    syncStatus = m_manager.syncStatus();
    lastSyncStatus = LastSyncStatus{};
    updateStatusText();
    // With `this` as context, Qt drops the connection when the view model is destroyed, so the
    // lambda does not run on a dead object.
    connect(&m_manager, &QmCloudManager::QmCloudManagerSyncStatusDidChanged, this, [this] {
        syncStatus = m_manager.syncStatus();
        updateStatusText();
    });
}

void SyncViewModel::updateStatusText() {
    const SyncStatus status = syncStatus.get();
    switch (status.kind) {
    case SyncStatus::Kind::waitingForRetry: lastSyncStatus = LastSyncStatus{text("sync.waiting-for-retry"), std::nullopt}; return;
    case SyncStatus::Kind::syncing: lastSyncStatus = LastSyncStatus{text("sync.in-syncing"), std::nullopt}; return;
    case SyncStatus::Kind::stop: break;
    }
    // Reached with a stop only, as the other two kinds have returned above.
    if (!status.error) {
        lastSyncStatus = LastSyncStatus{platform::L10n::tr(QStringLiteral("sync.last-synced-%@"), m_manager.lastSyncText()), std::nullopt};
        return;
    }
    const SyncErrorDetail detail(*status.error);
    // Two kinds have a warning of their own; a limit or sign-in error, for example, gets the
    // general one.
    const char* key = detail.errorType == SyncErrorDetail::ErrorType::quotaExceeded     ? "sync.icloud-storage-full.check-detail"
                      : detail.errorType == SyncErrorDetail::ErrorType::userDeletedZone ? "sync.icloud-purge.check-detail"
                                                                                        : "sync.sync-failed-check-detail";
    lastSyncStatus = LastSyncStatus{text(key), detail};
}
