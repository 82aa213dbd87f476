// The URL command that explains the last sync failure.
#include "Quillmar/App/SyncStatusCommand.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

// What one alert looked like at the moment it was presented. The values are copied out of the box,
// so checks still work after a click has closed or destroyed it. parent is only compared with
// settingsWindow, never followed.
struct Shown {
    QString name, text, informative;
    QMessageBox::Icon icon;
    QStringList buttons;
    Qt::WindowModality modality;
    QWidget* parent;
};

// Drives the command through recording hooks: a test sets status, passes a URL to handle(), then
// reads shown and calls, and may click a button on the recorded box. No dialog appears and nothing
// outside the fixture is touched.
class SyncStatusCommandTest : public ::testing::Test {
protected:
    // The lambdas capture the fixture, not its values, so status and settingsWindow are read when
    // the command asks for them. A test can therefore change either between two handle() calls.
    // Actions are appended to calls as short strings, which lets one list comparison check both
    // what ran and in which order.
    SyncStatusCommand::Hooks hooks() {
        SyncStatusCommand::Hooks h;
        h.syncStatus = [this] { return status; };
        h.settingsWindow = [this] { return settingsWindow; };
        h.activate = [this] { calls << "activate"; };
        h.openAccountSettings = [this] { calls << "openAccountSettings"; };
        h.deleteItems = [this](const QStringList& names) { calls << "delete:" + names.join(','); };
        h.showICloudPurgeOptions = [this] { calls << "purgeOptions"; };
        h.sendFeedbackMail = [this](const QString& subject, const QString& body) { calls << "mail:" + subject + ":" + body; };
        // Records the box and returns at once instead of running it, so handle() comes back to the
        // test with the question still unanswered and click() gives the answer later.
        h.present = [this](QMessageBox* box) {
            QStringList buttons;
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            // The box lists its buttons by role; keep the order they were added in.
            std::sort(buttons.begin(), buttons.end());
            shown.push_back({box->objectName(), box->text(), box->informativeText(), box->icon(), buttons, box->windowModality(),
                             box->parentWidget()});
            boxes.push_back(box);
        };
        return h;
    }
    // The command is a temporary that is gone when this returns, while the buttons are clicked
    // afterwards. What a button does must therefore not depend on the command object still
    // existing.
    bool handle(const QString& url) { return SyncStatusCommand(hooks()).handle(url); }
    void click(QMessageBox* box, const QString& title) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title) {
                b->click();
                // Leave the loop at once: the click may already have presented a further box or
                // closed this one.
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    void TearDown() override {
        // A QPointer turns null when its box is destroyed elsewhere, for example by its parent
        // window, and deleting null does nothing, so no box is deleted twice.
        for (QPointer<QMessageBox>& b : boxes) delete b.data();
        delete settingsWindow;
    }

    SyncStatus status = SyncStatus::stop();
    QWidget* settingsWindow = nullptr;
    QStringList calls;
    // Grows in step with boxes until a test clears it. Boxes are kept for TearDown, so after a
    // clear the indexes no longer match and the newest box is reached with boxes.back().
    std::vector<Shown> shown;
    std::vector<QPointer<QMessageBox>> boxes;
};

// Builds a partial failure with one error per record: LimitExceeded for the names in tooLarge,
// BatchRequestFailed for the rest. With ITEM-BIG and ITEM-FINE, only ITEM-BIG may be offered for
// deletion.
ck::Error limitErrorNaming(const QStringList& tooLarge, const QStringList& otherwiseFailed) {
    ck::Error e(ck::ErrorCode::PartialFailure);
    for (const QString& name : tooLarge) {
        ck::ItemID id;
        id.recordID = ck::RecordID(name, ck::ZoneID("Quillmar"));
        e.setPartialError(id, ck::Error(ck::ErrorCode::LimitExceeded));
    }
    for (const QString& name : otherwiseFailed) {
        ck::ItemID id;
        id.recordID = ck::RecordID(name, ck::ZoneID("Quillmar"));
        e.setPartialError(id, ck::Error(ck::ErrorCode::BatchRequestFailed));
    }
    return e;
}

TEST_F(SyncStatusCommandTest, OnlyTheProgramsCommandIsTaken) {
    // A failure has to be set, because without one even an accepted URL shows nothing and the
    // count at the end would be 0.
    status = SyncStatus::stop(ck::Error(ck::ErrorCode::QuotaExceeded));
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"quillmar://show-sync-status", true},
        {"QUILLMAR://show-sync-status", true},
        {"quillmar://open?then=show-sync-status", true},
        {"quillmar://something-else", false},
        {"https://example.com/show-sync-status", false},
        {"file:///tmp/show-sync-status", false},
        {"show-sync-status", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(handle(QString::fromLatin1(c.url)), c.taken);
    }
    // One alert for each of the three accepted URLs; the refused ones present nothing.
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(SyncStatusCommandTest, NothingShowsWithoutAFailure) {
    for (const SyncStatus& s : {SyncStatus::syncing(), SyncStatus::waitingForRetry(), SyncStatus::stop()}) {
        status = s;
        // The URL still counts as taken although there is nothing to show.
        EXPECT_TRUE(handle("quillmar://show-sync-status"));
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(calls.isEmpty()); // not even brought to the front
}

TEST_F(SyncStatusCommandTest, EachFailureGetsItsAlertAndRemedy) {
    const QString large = "Synchronization encountered too large clipboard item and could not be completed. Do you want to delete this "
                          "item to complete the synchronization?";
    const struct {
        const char* name;
        ck::Error error;
        QMessageBox::Icon icon;
        // Empty means not compared here; the "other" case checks this text through the mail body
        // instead.
        QString informative;
        QStringList buttons; // sorted
        QString first;       // clicked
        QStringList calls;   // after the click
    } cases[] = {
        {"not authenticated", ck::Error(ck::ErrorCode::NotAuthenticated), QMessageBox::Warning,
         "iCloud Drive is not enabled for this app. Please turn on in your Apple ID and iCloud settings.",
         {"Cancel", "Open System Settings"}, "Open System Settings", {"activate", "openAccountSettings"}},
        {"quota", ck::Error(ck::ErrorCode::QuotaExceeded), QMessageBox::Warning,
         "iCloud storage is full. Please turn on in your Apple ID and iCloud settings to upgrade.",
         {"Cancel", "Open System Settings"}, "Open System Settings", {"activate", "openAccountSettings"}},
        {"account unavailable", ck::Error(ck::ErrorCode::AccountTemporarilyUnavailable), QMessageBox::Warning,
         "iCloud account temporarily unavailable. Please check your Apple ID and iCloud settings.",
         {"Cancel", "Open System Settings"}, "Open System Settings", {"activate", "openAccountSettings"}},
        {"too large", limitErrorNaming({"ITEM-BIG"}, {"ITEM-FINE"}), QMessageBox::Information, large, {"Cancel", "Delete"}, "Delete",
         {"activate", "delete:ITEM-BIG"}},
        {"other", ck::Error(ck::ErrorCode::NetworkFailure, "The server went away"), QMessageBox::Critical, QString(),
         {"OK", "Report Issue"}, "Report Issue", {"activate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes shown[0] this case's alert, whatever earlier cases presented.
        shown.clear();
        calls.clear();
        status = SyncStatus::stop(c.error);
        ASSERT_TRUE(handle("quillmar://show-sync-status"));
        ASSERT_GE(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Sync Failed");
        EXPECT_EQ(shown[0].icon, c.icon);
        if (!c.informative.isEmpty()) EXPECT_EQ(shown[0].informative, c.informative);
        EXPECT_EQ(shown[0].buttons, c.buttons);
        EXPECT_EQ(shown[0].modality, Qt::ApplicationModal); // no settings window open
        click(boxes.back(), c.first);
        QStringList expected = c.calls;
        // The mail carries the alert's title as subject and its informative text as body. shown[0]
        // is still the alert even if the click presented another box.
        if (QString(c.name) == "other") expected << "mail:Sync Failed:" + shown[0].informative;
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(SyncStatusCommandTest, CancelDoesNothingAndAFailureNamingNoItemDeletesNothing) {
    status = SyncStatus::stop(ck::Error(ck::ErrorCode::NotAuthenticated));
    handle("quillmar://show-sync-status");
    click(boxes.back(), "Cancel");
    status = SyncStatus::stop(ck::Error(ck::ErrorCode::LimitExceeded)); // names no record
    handle("quillmar://show-sync-status");
    click(boxes.back(), "Delete");
    // One "activate" per alert and nothing more: neither Cancel nor a Delete without record names
    // adds a call.
    EXPECT_EQ(calls, (QStringList{"activate", "activate"}));
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(SyncStatusCommandTest, ASheetOnTheSettingsWindowThenTheNextAction) {
    settingsWindow = new QWidget;
    status = SyncStatus::stop(ck::Error(ck::ErrorCode::NotAuthenticated));
    handle("quillmar://show-sync-status");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].parent, settingsWindow);
    EXPECT_EQ(shown[0].modality, Qt::WindowModal);
    click(boxes.back(), "Open System Settings");
    // The click itself presents the second box, so the count goes from 1 to 2 without another
    // handle().
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].name, "SyncNextActionAlert");
    EXPECT_EQ(shown[1].text, "Next Action");
    EXPECT_EQ(shown[1].informative, "After enabling iCloud Drive, click the \"Sync Now\" button.");
    EXPECT_EQ(shown[1].buttons, QStringList{"OK"});
    EXPECT_EQ(shown[1].parent, settingsWindow);
    EXPECT_EQ(shown[1].modality, Qt::WindowModal);
}

TEST_F(SyncStatusCommandTest, ADeletedZoneOpensThePurgePromptInstead) {
    // Also when the deletion is one per-item error beside a too-large one.
    ck::Error e = limitErrorNaming({"ITEM-BIG"}, {});
    ck::ItemID zone;
    zone.kind = ck::ItemID::Kind::Zone;
    zone.zoneID = ck::ZoneID("Quillmar");
    e.setPartialError(zone, ck::Error(ck::ErrorCode::UserDeletedZone));
    // The deletion is tried alone and inside the partial failure; in the second, the zone's error
    // must win over ITEM-BIG's, so no delete question appears.
    for (const ck::Error& error : {ck::Error(ck::ErrorCode::UserDeletedZone), e}) {
        status = SyncStatus::stop(error);
        handle("quillmar://show-sync-status");
    }
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(calls, (QStringList{"activate", "purgeOptions", "activate", "purgeOptions"}));
}

} // namespace
