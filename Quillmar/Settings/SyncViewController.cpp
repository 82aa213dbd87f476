/*
 * Builds the Sync tab and turns its clicks into calls on the cloud manager, the settings store and
 * the stored account. The outlets are null until loadView has made them; viewDidLoad then fills in
 * their texts and subscribes to the sync status, which showStatus draws. The account is not cached
 * here: sign-in and sign-out write it to the account settings, and updateAccountRows reads it back
 * to decide which rows show. Optional callbacks of the environment are tested before each direct
 * call from this class.
 */
#include "Quillmar/Settings/SyncViewController.h"

#include "Platform/Cloud/SyncAccount.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/ICloudPurgeOptions.h"
#include "Quillmar/Settings/LinkedText.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/Syncable.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const platform::Logger& logger() {
    static const platform::Logger l("SyncView");
    return l;
}

// The %@ in a text, and in its key, is where an argument goes: updateAccountRows passes the
// server's address for it.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"sync.title", "iCloud Sync:"},
    {"sync.sync-manually", "Sync Manually:"},
    {"sync.sync-now", "Sync Now"},
    {"sync.check-detail", "Check Detail"},
    {"menu.fetch-all-changes", "Fetch all Changes"},
    {"menu.resync-data", "Resync Data"},
    {"menu.reset-icloud-sync", "Reset iCoud Sync"},
    {"menu.reveal-database", "Reveal Database"},
    {"menu.reset-database", "Reset Database"},
    {"sync.account", "Account:"},
    {"sync.account.server-placeholder", "https://sync.example.com"},
    {"sync.account.token-placeholder", "Account token"},
    {"sync.account.sign-in", "Sign In"},
    {"sync.account.sign-out", "Sign Out"},
    {"sync.account.signed-in-%@", "Signed in to %@"},
    {"sync.account.invalid-address", "Enter the address of your sync server, for example https://sync.example.com."},
    {"sync.account.https-required", "The sync server must be reached over https; plain http only for a server on this computer."},
    {"sync.account.no-credentials-in-address", "The address may not hold a user name or password; enter the token below."},
    {"sync.account.token-required", "Enter the account token."},
    {"sync.account.invalid-token", "The account token may hold no spaces or line breaks."},
    {"common.cancel", "Cancel"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// Gives the log a text in both cases, since an error that is not set must not be dereferenced.
QString completionText(const ck::OptionalError& error) { return error ? error->localizedDescription() : QStringLiteral("no error"); }

} // namespace

// The view model is given the manager that m_env holds, so m_env must be initialised first. The
// order of the members in the class decides that, not the order written here; keep m_env declared
// before m_syncViewModel.
SyncViewController::SyncViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()),
      m_syncViewModel(std::make_unique<SyncViewModel>(&m_env.cloud())) {}

// Members go in reverse order of declaration: the status subscription first, then the view model
// it listens to, then the environment whose manager that model points at.
SyncViewController::~SyncViewController() = default;

// Makes and connects the widgets but reads no setting and sets hardly any text; that is left to
// viewDidLoad and viewWillAppear. The widgets are created without a parent and get one when their
// layouts are joined to the view's outer layout, so one left out of the grid would have no owner.
QWidget* SyncViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("SyncView"));
    auto rightAligned = [] {
        auto* l = new QLabel;
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    syncTitleLabel = rightAligned();
    manuallySyncLabel = rightAligned();
    accountTitleLabel = rightAligned();
    enableSyncButton = new QCheckBox;
    enableSyncButton->setObjectName(QStringLiteral("EnableSyncSwitch"));
    syncNowButton = new QPushButton;
    syncNowButton->setObjectName(QStringLiteral("SyncNowButton"));
    helpButton = new QToolButton;
    helpButton->setObjectName(QStringLiteral("SyncHelpButton"));
    helpButton->setText(QStringLiteral("?"));
    syncStatusLabel = new QLabel;
    syncStatusLabel->setObjectName(QStringLiteral("SyncStatusLabel"));
    // Without this QLabel guesses the format, and a status text that looks like markup would be
    // rendered instead of shown as it is.
    syncStatusLabel->setTextFormat(Qt::PlainText);
    serverAddressField = new QLineEdit;
    serverAddressField->setObjectName(QStringLiteral("ServerAddressField"));
    serverAddressField->setMinimumWidth(280);
    tokenField = new QLineEdit;
    tokenField->setObjectName(QStringLiteral("AccountTokenField"));
    tokenField->setEchoMode(QLineEdit::Password);
    // Echo mode hides the characters on screen; these hints also ask an input method not to
    // predict or remember the token.
    tokenField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    signInButton = new QPushButton;
    signInButton->setObjectName(QStringLiteral("SignInButton"));
    accountLabel = new QLabel;
    accountLabel->setObjectName(QStringLiteral("AccountLabel"));
    accountLabel->setTextFormat(Qt::PlainText);
    accountLabel->setWordWrap(true);
    signOutButton = new QPushButton;
    signOutButton->setObjectName(QStringLiteral("SignOutButton"));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->addWidget(syncTitleLabel, 0, 0);
    grid->addWidget(enableSyncButton, 0, 1, Qt::AlignLeft);
    grid->addWidget(accountTitleLabel, 1, 0, Qt::AlignRight | Qt::AlignTop);
    auto* account = new QVBoxLayout;
    account->addWidget(serverAddressField);
    auto* tokenRow = new QHBoxLayout;
    tokenRow->addWidget(tokenField, 1);
    tokenRow->addWidget(signInButton);
    account->addLayout(tokenRow);
    auto* signedInRow = new QHBoxLayout;
    signedInRow->addWidget(accountLabel, 1);
    signedInRow->addWidget(signOutButton);
    account->addLayout(signedInRow);
    grid->addLayout(account, 1, 1);
    grid->addWidget(manuallySyncLabel, 2, 0);
    auto* nowRow = new QHBoxLayout;
    nowRow->addWidget(syncNowButton);
    nowRow->addWidget(helpButton);
    nowRow->addStretch(1);
    grid->addLayout(nowRow, 2, 1);
    grid->addWidget(syncStatusLabel, 3, 1);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(30, 24, 30, 24);
    outer->addLayout(grid);
    outer->addStretch(1);

    // The signal is clicked, not toggled: it comes only from a user's action, so the setChecked in
    // viewWillAppear does not write the setting back or switch the manager again.
    connect(enableSyncButton, &QCheckBox::clicked, this, [this] { onCheckEnableSync(); });
    connect(syncNowButton, &QPushButton::clicked, this, [this] { manuallyTriggerSync(); });
    connect(helpButton, &QToolButton::clicked, this, [this] { onHelpButton(); });
    connect(signInButton, &QPushButton::clicked, this, [this] { onSignIn(); });
    connect(tokenField, &QLineEdit::returnPressed, this, [this] { onSignIn(); });
    connect(signOutButton, &QPushButton::clicked, this, [this] { onSignOut(); });
    // The label emits this only while it does not open links itself, which showStatus makes sure
    // of each time it places a link.
    connect(syncStatusLabel, &QLabel::linkActivated, this, [this](const QString& url) {
        if (m_env.openURL) m_env.openURL(url);
    });
    return view;
}

void SyncViewController::viewDidLoad() {
    syncTitleLabel->setText(localized("sync.title"));
    manuallySyncLabel->setText(localized("sync.sync-manually"));
    syncNowButton->setText(localized("sync.sync-now"));
    accountTitleLabel->setText(localized("sync.account"));
    serverAddressField->setPlaceholderText(localized("sync.account.server-placeholder"));
    tokenField->setPlaceholderText(localized("sync.account.token-placeholder"));
    signInButton->setText(localized("sync.account.sign-in"));
    signOutButton->setText(localized("sync.account.sign-out"));
    QPointer<SyncViewController> self(this);
    // The sink holds a QPointer instead of this, so a status that arrives after the controller is
    // gone is dropped. The subscription is stored in a member to last as long as the controller.
    m_anyCancellableSet.push_back(m_syncViewModel->lastSyncStatus.publisher().sink([self](const SyncViewModel::LastSyncStatus& s) {
        if (self) self->showStatus(s);
    }));
    updateAccountRows();
}

void SyncViewController::viewWillAppear() {
    // Read again at each appearance, because the setting may have changed while the tab was
    // hidden.
    enableSyncButton->setChecked(m_env.settingsStore().boolValue(SettingsKey::enableSync));
    updateAccountRows();
}

// Shows the plain status text, and only for a status with an error detail goes on to replace it
// with a linked version. The detail itself is not shown; it only decides whether the link is
// there.
void SyncViewController::showStatus(const SyncViewModel::LastSyncStatus& status) {
    if (!syncStatusLabel) return;
    // The format is set back first, so that whatever an earlier error's linked text left on the
    // label does not apply to this one.
    syncStatusLabel->setTextFormat(Qt::PlainText);
    syncStatusLabel->setText(status.statusText);
    if (!status.errorDetail) return;
    QFont font = QApplication::font();
    setLinkedText(syncStatusLabel, status.statusText, localized("sync.check-detail"), kShowSyncStatusURL, font,
                  syncStatusLabel->palette().color(QPalette::PlaceholderText));
    // The address is the program's own command: it goes to the program, not to a browser.
    syncStatusLabel->setOpenExternalLinks(false);
}

// --- the switch and Sync Now ------------------------------------------------------------------

void SyncViewController::onCheckEnableSync() {
    // The box has already flipped when clicked arrives, so this is the new state, not the one
    // before the click.
    const bool on = enableSyncButton->checkState() == Qt::Checked;
    // Stored before the manager is told, so anything that reads the setting during the switch
    // finds the new value.
    m_env.settingsStore().set(SettingsKey::enableSync, on);
    m_env.cloud().setEnableCustomZoneSync(on);
}

// Picks one of three ways from the manager's state: a stop for lack of authentication resets the
// environment, a stop with another error fetches at once, and everything else asks for a delayed
// sync.
void SyncViewController::manuallyTriggerSync() {
    CloudKitManager& manager = m_env.cloud();
    const SyncStatus status = manager.syncStatus();
    if (status.kind == SyncStatus::Kind::stop && status.error) {
        // Tested ahead of the general error path, which would otherwise answer a missing sign-in
        // with a plain fetch. The reset takes the place of the fetch; the two are not combined.
        if (QmCloudManager::isError(*status.error, ck::ErrorCode::NotAuthenticated)) {
            manager.resetEnvironment();
            return;
        }
        fetchAllChanges();
        return;
    }
    // Reached for each state other than stop, and for a stop without an error.
    if (m_env.scheduleDelayedSync) m_env.scheduleDelayedSync();
}

void SyncViewController::fetchAllChanges() {
    // The callback captures nothing, so it may run after the tab is gone. The result goes only to
    // the log; no widget is updated from here.
    m_env.cloud().fetchChanges([](const ck::OptionalError& error) {
        logger().debug("Manually trigger sync result: %{public}s", completionText(error));
    });
}

// --- the maintenance menu ---------------------------------------------------------------------

std::unique_ptr<QMenu> SyncViewController::makeMaintenanceMenu() {
    // The caller owns the menu and the menu owns its actions. Each action has the controller as
    // its context object, so it is disconnected if the controller goes first.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("SyncMaintenanceMenu"));
    menu->addAction(localized("menu.fetch-all-changes"), this, [this] { onFetchAllChanges(); });
    menu->addAction(localized("menu.resync-data"), this, [this] { onResyncData(); });
    menu->addAction(localized("menu.reset-icloud-sync"), this, [this] { onResetICloudDatabase(); });
    menu->addSeparator();
    menu->addAction(localized("menu.reveal-database"), this, [this] { onRevealDatabase(); });
    menu->addAction(localized("menu.reset-database"), this, [this] { onResetDatabase(); });
    return menu;
}

void SyncViewController::onHelpButton() {
    std::unique_ptr<QMenu> menu = makeMaintenanceMenu();
    QWidget* anchor = syncNowButton ? static_cast<QWidget*>(syncNowButton) : view();
    // exec wants screen coordinates and returns only once the menu is closed, so the unique_ptr
    // frees it after the chosen command was triggered. The point is the lower left corner of the
    // anchor: for a button 30 high, (0, 30) in its own coordinates.
    menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void SyncViewController::onFetchAllChanges() { fetchAllChanges(); }
void SyncViewController::onResyncData() { fetchAllChanges(); }
void SyncViewController::onRevealDatabase() {
    if (m_env.revealDatabase) m_env.revealDatabase();
}
void SyncViewController::onResetDatabase() {
    if (m_env.resetDatabase) m_env.resetDatabase();
}

void SyncViewController::onResetICloudDatabase() {
    ICloudPurgeEnvironment purge;
    purge.manager = &m_env.cloud();
    purge.performBackgroundTask = m_env.performBackgroundTask;
    purge.runModal = m_env.runModal;
    // The dialog belongs to the whole window, not to the tab's view; without a view it gets no
    // parent.
    purge.parent = view() ? view()->window() : nullptr;
    showICloudPurgeOptions(purge);
}

// --- the account ------------------------------------------------------------------------------

// The same rule as the account's loading, so that what is typed in here is never refused there.
bool SyncViewController::isLoopbackHost(const QString& host) { return ck::SyncAccount::isLoopbackHost(host); }

// Checks the address before the token and returns the first problem only. `out` is written on
// success alone, so a caller's URL is unchanged after a refusal.
std::optional<QString> SyncViewController::validateAccount(const QString& address, const QString& token, QUrl* out) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // An address typed without a scheme, such as sync.example.com, parses as a path with no host
    // and is refused here.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return localized("sync.account.invalid-address");
    if (!url.userInfo().isEmpty()) return localized("sync.account.no-credentials-in-address");
    // Over plain http the token would cross the network unencrypted, so http is accepted only when
    // it stays on this computer.
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host())) return localized("sync.account.https-required");
    // Trimmed before the checks, so a line break picked up while copying does no harm: " abcd"
    // with a trailing newline passes as "abcd", while "ab cd" is refused below.
    const QString t = token.trimmed();
    if (t.isEmpty()) return localized("sync.account.token-required");
    for (const QChar c : t)
        if (c.isSpace() || c.category() == QChar::Other_Control) return localized("sync.account.invalid-token");
    if (out) *out = url;
    return std::nullopt;
}

// On a refusal nothing is stored and both fields keep what was typed, so the user can correct it.
bool SyncViewController::onSignIn() {
    QUrl url;
    if (auto problem = validateAccount(serverAddressField->text(), tokenField->text(), &url)) {
        accountLabel->setText(*problem);
        // updateAccountRows hides this label while no account is stored, so setting the text alone
        // would show nothing.
        accountLabel->show();
        return false;
    }
    ck::SyncAccount account;
    account.serverURL = url;
    // Trimmed the same way as in validateAccount, so the stored token is exactly the one that was
    // checked.
    account.token = tokenField->text().trimmed();
    // Must come before updateAccountRows, which loads the account from these same settings.
    account.save(m_env.accountSettings);
    // The token leaves the window at once; it is never shown again.
    tokenField->clear();
    // The format marks the text as public, so it takes the account's log description and not the
    // token.
    logger().info("Sync account set for %{public}s", account.logDescription());
    updateAccountRows();
    // Called last, when the account is stored and the rows already show it.
    if (m_env.accountChanged) m_env.accountChanged();
    return true;
}

// Asks no question, and leaves the enableSync setting as it is.
void SyncViewController::onSignOut() {
    ck::SyncAccount::remove(m_env.accountSettings);
    logger().info("Sync account removed");
    updateAccountRows();
    if (m_env.accountChanged) m_env.accountChanged();
}

// Shows either the fields and button for signing in or the server with Sign Out, never both.
void SyncViewController::updateAccountRows() {
    if (!serverAddressField) return;
    const auto account = ck::SyncAccount::load(m_env.accountSettings);
    serverAddressField->setVisible(!account);
    tokenField->setVisible(!account);
    signInButton->setVisible(!account);
    signOutButton->setVisible(account.has_value());
    if (account) {
        // validateAccount lets a query or fragment through, so they are cut here, for display
        // only; the stored address keeps them.
        accountLabel->setText(platform::L10n::tr(QStringLiteral("sync.account.signed-in-%@"),
                                                 account->serverURL.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                                                             QUrl::RemoveFragment)));
        accountLabel->show();
    } else {
        // Also clears the message of a refused sign-in, so it is gone when the tab appears again.
        accountLabel->clear();
        accountLabel->hide();
    }
}
