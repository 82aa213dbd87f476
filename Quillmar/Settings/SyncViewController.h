#pragma once
// The Sync tab: sync on and off, the sync account (the server's address and the account token,
// entered once: the token is stored in the private settings file and never shown or logged
// again), "Sync Now", the status line of the last sync with a link to its details, and a menu of
// maintenance commands (fetch all changes, resync, reset sync, the database folder, the
// database reset).

#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"
#include "Quillmar/Sync/SyncViewModel.h"

#include "Platform/Core/Publish.h"

#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

class SyncViewController : public PreferencesTabController {
    Q_OBJECT
public:
    inline static const QString kShowSyncStatusURL = QStringLiteral("quillmar://show-sync-status");

    explicit SyncViewController(SettingsEnvironment environment, QObject* parent = nullptr);
    ~SyncViewController() override;

    // Outlets, made with the view.
    QLabel* syncTitleLabel = nullptr;
    QLabel* manuallySyncLabel = nullptr;
    QLabel* syncStatusLabel = nullptr;
    QCheckBox* enableSyncButton = nullptr;
    QPushButton* syncNowButton = nullptr;
    QToolButton* helpButton = nullptr;
    // The account.
    QLabel* accountTitleLabel = nullptr;
    QLineEdit* serverAddressField = nullptr;
    QLineEdit* tokenField = nullptr;
    QPushButton* signInButton = nullptr;
    QLabel* accountLabel = nullptr; // the server signed in to, or the sign-in error
    QPushButton* signOutButton = nullptr;

    SyncViewModel& syncViewModel() { return *m_syncViewModel; }

    void viewWillAppear() override;

    // Actions.
    void onCheckEnableSync();
    void manuallyTriggerSync();
    void onHelpButton();
    void onFetchAllChanges();
    void onResyncData();
    void onResetICloudDatabase();
    void onRevealDatabase();
    void onResetDatabase();
    // Checks and stores the account typed in; false (with the reason in accountLabel) when it
    // cannot be used.
    bool onSignIn();
    void onSignOut();

    // The maintenance menu, built as the help button shows it.
    std::unique_ptr<QMenu> makeMaintenanceMenu();
    void showStatus(const SyncViewModel::LastSyncStatus& status);

    // Why the address and token cannot be used (none: they can, `url` holds the address).
    // Only https, but for a server on this computer also plain http; a token is one word.
    static std::optional<QString> validateAccount(const QString& address, const QString& token, QUrl* url = nullptr);
    static bool isLoopbackHost(const QString& host);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void updateAccountRows();
    void fetchAllChanges();

    SettingsEnvironment m_env;
    std::unique_ptr<SyncViewModel> m_syncViewModel;
    std::vector<platform::Cancellable> m_anyCancellableSet;
};
