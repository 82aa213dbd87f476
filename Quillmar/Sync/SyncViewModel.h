#pragma once
// What the user sees of sync: the kind, title and message of the error that ended a sync, and
// one status line that follows the engine ("In Syncing...", "Waiting for Retry", the last sync,
// or a warning pointing at the details).
//
//   SyncViewModel model;                             // follows CloudKitManager::shared()
//   model.lastSyncStatus.sink(this, [](const SyncViewModel::LastSyncStatus& s) { label->setText(s.statusText); });

#include "QmCloudKit/SyncStatus.h"

#include "Platform/Core/Publish.h"

#include <QObject>
#include <QString>

#include <optional>

class CloudKitManager;

struct SyncErrorDetail {
    enum class ErrorType { notAuthenticated, quotaExceeded, limitExceeded, accountTemporarilyUnavailable, userDeletedZone, other };
    QString id; // new for every detail
    QString title;
    QString message;
    ErrorType errorType = ErrorType::other;

    explicit SyncErrorDetail(const ck::Error& error);
};

class SyncViewModel : public QObject {
    Q_OBJECT
public:
    struct LastSyncStatus {
        QString statusText;
        std::optional<SyncErrorDetail> errorDetail;
    };

    // `manager` defaults to the program's engine.
    explicit SyncViewModel(CloudKitManager* manager = nullptr, QObject* parent = nullptr);

    platform::Published<SyncStatus> syncStatus;
    platform::Published<LastSyncStatus> lastSyncStatus;

    void updateStatusText();

private:
    CloudKitManager& m_manager;
};
