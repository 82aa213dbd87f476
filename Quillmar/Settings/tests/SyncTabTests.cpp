// The Sync tab against a settings and store fixture and an in-process cloud database.
#include "Quillmar/Settings/SyncViewController.h"
#include "SettingsFixture.h"

#include "Platform/Cloud/LocalDatabase.h"
#include "Platform/Cloud/SyncAccount.h"
#include "QmCloudKit/tests/SyncFixture.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs the tab against a real CloudKitManager on an in-process database, signed in as "alice". The
// engine stays off until a test calls startEngine(); tests about labels and switches set the
// manager's status directly.
class SyncTab : public ::testing::Test {
protected:
    void SetUp() override {
        // Called for its effect, not its result: the manager below is given fixture.pc.
        fixture.store();
        // The manager's own records go to a separate file, apart from the settings that the tab
        // reads and writes.
        bookkeeping = std::make_unique<defaults::UserDefaults>(fixture.dir.filePath("bookkeeping.json"));
        manager = std::make_unique<CloudKitManager>(cloud.container(ck::Container::defaultContainerIdentifier(), "alice",
                                                                    fixture.dir.filePath("assets")),
                                                    bookkeeping.get(), fixture.pc.get());
        // Has to be set before the first tab() call, which is when the environment is taken from
        // the fixture.
        fixture.cloud = manager.get();
    }
    void TearDown() override {
        // The controller goes first, so that work still finishing below has no tab left to update.
        // The two waits then let the queues and the background work end while the store and the
        // bookkeeping still exist.
        controller.reset();
        manager->waitUntilQueuesAreIdle();
        fixture.pc->waitForBackgroundWork();
    }
    void startEngine() {
        manager->setDelegate(&delegate);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        // Waits for the delegate's callback as well as the state. Later tests look for
        // delegate.ready to rise above a count they took, and a late first callback would be
        // mistaken for the setup they wait for.
        ASSERT_TRUE(qmtest::waitUntil([&] { return manager->environmentIsReady() && delegate.ready > 0; }, 10s));
    }
    // Also runs viewWillAppear() once, on the first call, so settings meant for the tab's first
    // showing must be written before it.
    SyncViewController& tab() {
        if (!controller) {
            controller = std::make_unique<SyncViewController>(fixture.environment());
            controller->view();
            controller->viewWillAppear();
        }
        return *controller;
    }
    // A status set on the manager may reach the label later, so the text is polled for up to 10
    // seconds instead of being read once.
    bool statusBecomes(const QString& text) {
        return qmtest::waitUntil([&] { return tab().syncStatusLabel->text().contains(text); }, 10s);
    }

    SettingsFixture fixture;
    ck::LocalDatabase cloud;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    // Holds plain pointers to bookkeeping and to the fixture's pc, so it is declared after both
    // and destroyed before them.
    std::unique_ptr<CloudKitManager> manager;
    syncfixture::Delegate delegate;
    std::unique_ptr<SyncViewController> controller;
};

TEST_F(SyncTab, TheSwitchWritesTheSettingAndTheEngine) {
    fixture.settings->set("enableSync", true);
    auto& t = tab();
    EXPECT_EQ(t.syncTitleLabel->text(), "iCloud Sync:");
    EXPECT_EQ(t.manuallySyncLabel->text(), "Sync Manually:");
    EXPECT_EQ(t.syncNowButton->text(), "Sync Now");
    EXPECT_TRUE(t.enableSyncButton->isChecked());
    t.enableSyncButton->click();
    // Compared as a QVariant, so a missing value fails too; reading it as a bool would give false
    // for both.
    EXPECT_EQ(fixture.settings->object("enableSync"), QVariant(false));
    EXPECT_FALSE(manager->enableCustomZoneSync());
    t.enableSyncButton->click();
    EXPECT_EQ(fixture.settings->object("enableSync"), QVariant(true));
    EXPECT_TRUE(manager->enableCustomZoneSync());

    // The switch follows the setting each time the tab is shown.
    fixture.settings->set("enableSync", false);
    // The switch is read again from the setting here, without a click, so showing the tab must be
    // enough to bring it up to date.
    t.viewWillAppear();
    EXPECT_FALSE(t.enableSyncButton->isChecked());
}

TEST_F(SyncTab, TheStatusLineLinksToTheDetailsOnlyAfterAFailure) {
    auto& t = tab();
    EXPECT_EQ(t.syncStatusLabel->text(), "Last Synced: Never");
    EXPECT_EQ(t.syncStatusLabel->textFormat(), Qt::PlainText);

    manager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::ZoneBusy, "busy")));
    ASSERT_TRUE(statusBecomes("Check Detail"));
    // The link needs rich text. The other states are checked for plain text, so the format must
    // switch back as well as forth.
    EXPECT_EQ(t.syncStatusLabel->textFormat(), Qt::RichText);
    EXPECT_TRUE(t.syncStatusLabel->text().contains("⚠️ Sync Failed, "));
    EXPECT_TRUE(t.syncStatusLabel->text().contains("href=\"quillmar://show-sync-status\""));
    // With openExternalLinks off, QLabel emits linkActivated instead of opening the address
    // itself, which lets the tab pass it on.
    EXPECT_FALSE(t.syncStatusLabel->openExternalLinks()) << "the program's own address goes to the program";
    // Emitting the signal stands for a click on the link, which would need the label laid out on
    // screen.
    emit t.syncStatusLabel->linkActivated(SyncViewController::kShowSyncStatusURL);
    EXPECT_EQ(fixture.openedURLs, QStringList{"quillmar://show-sync-status"});

    manager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::QuotaExceeded)));
    ASSERT_TRUE(statusBecomes("iCloud storage is full"));

    // The date is set before the status, so it is already there when the label reacts to the stop
    // without an error.
    manager->setLastSyncDate(QDateTime::currentDateTimeUtc());
    manager->setSyncStatus(SyncStatus::stop());
    ASSERT_TRUE(statusBecomes("Last Synced: A few seconds ago"));
    EXPECT_EQ(t.syncStatusLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(t.syncStatusLabel->text(), "Last Synced: A few seconds ago");
}

TEST_F(SyncTab, SyncNowAfterASignInErrorSetsUpAgainInsteadOfSyncing) {
    startEngine();
    auto& t = tab();
    // A sign-in error can also sit inside a partial failure, attached to a single record. The loop
    // below expects the same answer for both forms.
    ck::Error perItem(ck::ErrorCode::PartialFailure, "partial");
    perItem.setPartialError(ck::ItemID(ck::RecordID("A", syncfixture::kZone)), ck::Error(ck::ErrorCode::NotAuthenticated));
    for (const ck::Error& error : {ck::Error(ck::ErrorCode::NotAuthenticated), perItem}) {
        // Taken anew in each round, because the previous round already raised the counter.
        const int before = delegate.ready;
        manager->setSyncStatus(SyncStatus::stop(error));
        t.syncNowButton->click();
        EXPECT_TRUE(qmtest::waitUntil([&] { return delegate.ready > before; }, 10s)) << "the zone is set up again";
        // Neither round may fall through to the ordinary delayed sync.
        EXPECT_EQ(fixture.delayedSyncs, 0);
    }
}

TEST_F(SyncTab, SyncNowAfterAnotherFailurePullsAndWhenIdleSchedulesASync) {
    startEngine();
    // Another installation of the same account has a list in the cloud.
    syncfixture::Installation other(cloud, "alice");
    other.start();
    other.inStore([](store::Context& c) {
        auto* list = c.insert<PasteList>();
        list->setName("From the other one");
        list->markUnsynced();
        ASSERT_FALSE(c.save().has_value());
    });
    // The list has to be in the cloud before the button is pressed, or the pull would have nothing
    // to bring.
    ASSERT_FALSE(other.push().has_value());

    auto& t = tab();
    manager->setSyncStatus(SyncStatus::stop(ck::Error(ck::ErrorCode::NetworkFailure, "offline")));
    ASSERT_TRUE(statusBecomes("Check Detail"));
    t.syncNowButton->click();
    // After a failure the button pulls directly, without going through the shell's delayed sync;
    // that path is checked at the end, from the idle state.
    EXPECT_EQ(fixture.delayedSyncs, 0);
    store::Context& view = fixture.store();
    EXPECT_TRUE(qmtest::waitUntil([&] {
        // Fetched again on every poll, because the list arrives in the store while the test waits.
        for (PasteList* l : view.fetch<PasteList>(store::FetchRequest::of<PasteList>()))
            if (l->name() == "From the other one") return true;
        return false;
    }, 10s)) << "the pull brought the other installation's list";
    // The next click is about the idle state, so the pull must have ended and the failure must be
    // gone first.
    ASSERT_TRUE(statusBecomes("Last Synced: A few seconds ago"));

    // Idle without an error: the shell's delayed sync.
    t.syncNowButton->click();
    EXPECT_EQ(fixture.delayedSyncs, 1);
}

TEST_F(SyncTab, TheMaintenanceMenu) {
    auto& t = tab();
    auto menu = t.makeMaintenanceMenu();
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? "-" : a->text());
    // The order matters below, where entries are triggered by index. The separator counts as an
    // action at index 3, so 4 is Reveal Database and 5 is Reset Database.
    EXPECT_EQ(titles, (QStringList{"Fetch all Changes", "Resync Data", "Reset iCoud Sync", "-", "Reveal Database", "Reset Database"}));
    menu->actions()[4]->trigger();
    menu->actions()[5]->trigger();
    EXPECT_EQ(fixture.revealed, 1);
    EXPECT_EQ(fixture.databaseResets, 1);

    fixture.answer = "Cancel";
    menu->actions()[2]->trigger();
    // One alert in all: the two entries triggered before this one asked nothing through the
    // fixture.
    ASSERT_EQ(fixture.alerts.size(), 1);
    EXPECT_EQ(fixture.alerts[0], "iCloud Sync will be reset. Would you like to sync local data to iCloud?");
}

TEST_F(SyncTab, SyncLocalDataUploadsEverythingAgainUnderTheSameRecordNames) {
    store::Context& view = fixture.store();
    auto* list = view.insert<PasteList>();
    list->setName("Kept");
    // Together with the record data and the synced flag, this gives the list the state of one that
    // was uploaded earlier.
    list->setRecordID("LIST-1");
    list->setRecordData("system fields");
    list->setSynced(true);
    ASSERT_FALSE(view.save().has_value());

    fixture.answer = "Sync Local Data";
    tab().onResetICloudDatabase();
    fixture.pc->waitForBackgroundWork();
    // The reset works in the background, so the object in this context is refreshed to read the
    // stored values instead of the ones set above.
    view.refresh(list, false);
    // The record name stays, so the next upload addresses the same cloud record and does not add a
    // second one. The emptied record data and the cleared flag make the list count as not
    // uploaded.
    EXPECT_EQ(list->recordID(), "LIST-1");
    EXPECT_TRUE(list->recordData().isEmpty());
    EXPECT_FALSE(list->synced());
}

TEST_F(SyncTab, PurgeLocalDataLeavesAnEmptyStoreWithAFreshAllListAndCancelChangesNothing) {
    store::Context& view = fixture.store();
    auto* list = view.insert<PasteList>();
    list->setName("Gone");
    // A normal list, so that the type check at the end can tell a survivor from the fresh All
    // list.
    list->setListType(PasteList::normalListType);
    auto* item = view.insert<PasteItem>();
    item->setText("gone too");
    item->setSynced(true);
    ASSERT_FALSE(view.save().has_value());
    auto counts = [&] {
        // Drops the context's objects so that the fetches see the store as it is now. The list and
        // item pointers above must not be used after the first call.
        view.reset();
        return std::make_pair(view.fetch<PasteItem>(store::FetchRequest(QStringLiteral("PasteItem"))).size(),
                              view.fetch<PasteList>(store::FetchRequest(QStringLiteral("PasteList"))).size());
    };
    const auto before = counts();

    // Cancel is tried first, while there is still something that a wrong purge would remove.
    fixture.answer = "Cancel";
    tab().onResetICloudDatabase();
    fixture.pc->waitForBackgroundWork();
    EXPECT_EQ(counts(), before);

    fixture.answer = "Purge Local Data";
    tab().onResetICloudDatabase();
    fixture.pc->waitForBackgroundWork();
    // Zero items and one list; the type check below shows that this one is the new All list and
    // not "Gone".
    EXPECT_EQ(counts(), std::make_pair(qsizetype(0), qsizetype(1)));
    const QList<PasteList*> lists = view.fetch<PasteList>(store::FetchRequest(QStringLiteral("PasteList")));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0]->listType(), PasteList::allListType);
}

TEST_F(SyncTab, TheAccountIsEnteredOnceAndItsTokenNeverShownAgain) {
    auto& t = tab();
    // The view is never shown, so isVisible() would be false throughout. isVisibleTo() tells
    // whether the field would show along with the view.
    EXPECT_TRUE(t.tokenField->isVisibleTo(t.view()));
    EXPECT_EQ(t.tokenField->echoMode(), QLineEdit::Password);
    const struct {
        const char* address;
        const char* token;
        const char* problem; // empty: accepted
    } cases[] = {
        {"http://sync.example.com", "tok", "must be reached over https"},
        {"http://10.0.0.5:8443", "tok", "must be reached over https"},
        {"ftp://sync.example.com", "tok", "Enter the address"},
        {"sync.example.com", "tok", "Enter the address"},
        {"https://bob:pw@sync.example.com", "tok", "user name or password"},
        {"https://sync.example.com", "", "Enter the account token"},
        {"https://sync.example.com", "a b", "no spaces or line breaks"},
        {"https://sync.example.com", "abc\r\nX-Evil: 1", "no spaces or line breaks"},
        {"http://127.0.0.1:8080", "tok", ""},
        {"http://[::1]:8080", "tok", ""},
        {"http://localhost:8080", "tok", ""},
        {"https://sync.example.com", " tok ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // Plain http passes for loopback hosts, while a private network host still needs https.
        // Spaces around a token are accepted, as in " tok ", but a space or line break inside it
        // is refused.
        const auto problem = SyncViewController::validateAccount(c.address, c.token);
        if (!*c.problem) EXPECT_FALSE(problem.has_value()) << problem->toStdString();
        else {
            ASSERT_TRUE(problem.has_value());
            EXPECT_TRUE(problem->contains(c.problem)) << problem->toStdString();
        }
    }

    t.serverAddressField->setText("http://sync.example.com");
    t.tokenField->setText("s3cret-token");
    EXPECT_FALSE(t.onSignIn());
    EXPECT_TRUE(t.accountLabel->text().contains("https"));
    // A refused sign-in leaves no trace: no account is saved and no change is announced.
    EXPECT_FALSE(ck::SyncAccount::load(fixture.standard.get()).has_value());
    EXPECT_EQ(fixture.accountChanges, 0);

    t.serverAddressField->setText("https://sync.example.com:8443");
    t.signInButton->click();
    auto account = ck::SyncAccount::load(fixture.standard.get());
    ASSERT_TRUE(account.has_value());
    EXPECT_EQ(account->serverURL.toString(), "https://sync.example.com:8443");
    EXPECT_EQ(account->token, "s3cret-token");
    EXPECT_EQ(fixture.accountChanges, 1);
    // Once saved, the token is taken out of the field, and the field is hidden while the account
    // is signed in.
    EXPECT_TRUE(t.tokenField->text().isEmpty());
    EXPECT_FALSE(t.tokenField->isVisibleTo(t.view()));
    EXPECT_EQ(t.accountLabel->text(), "Signed in to https://sync.example.com:8443");
    EXPECT_FALSE(t.accountLabel->text().contains("s3cret"));
    const QFileInfo file(fixture.standard->filePath());
    // The mask leaves the owner's permissions out; it requires that group and others can neither
    // read nor write the file.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0)
        << "the token's file is private";

    t.signOutButton->click();
    EXPECT_FALSE(ck::SyncAccount::load(fixture.standard.get()).has_value());
    EXPECT_TRUE(t.tokenField->isVisibleTo(t.view()));
    // Signing out counts as an account change too: one for the sign-in, one for this, and none for
    // the refused attempt.
    EXPECT_EQ(fixture.accountChanges, 2);
}

} // namespace
