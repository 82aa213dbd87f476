// The General tab against a settings fixture.
#include "AutoStartKit/AutoStart.h"
#include "Quillmar/Settings/GeneralViewController.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Holds one General tab per test, built on demand, with counters and lists that record what the
// tab asks of its environment. Replacements for environment calls are chosen when the tab is
// built, so a test has to set failAutoStart before its first tab() call.
class GeneralTab : public ::testing::Test {
protected:
    // The first call builds the controller and its view; later calls return the same one. Calling
    // view() here matters because the tests use the buttons and labels directly afterwards.
    GeneralViewController& tab() {
        if (!controller) {
            SettingsEnvironment e = fixture.environment();
            e.checkForUpdates = [this] { ++updateChecks; };
            e.sendFeedbackMail = [this] { ++feedbackMails; };
            e.quit = [this] { ++quits; };
            e.supportAddress = [] { return QStringLiteral("help@quillmar.example"); };
            e.feedbackMailtoURLString = [] { return QStringLiteral("mailto:help@quillmar.example?subject=Quillmar%20Feedback"); };
            // A returned text means failure. Without this replacement, setAutoStart stays as the
            // fixture's environment leaves it, and the tests look for the real entry on disk.
            if (failAutoStart) e.setAutoStart = [](bool) { return std::optional<QString>("The folder is read-only"); };
            e.showSetAutoStartFailedAlert = [this](const QString& text) { autoStartAlerts << text; };
            controller = std::make_unique<GeneralViewController>(e);
            controller->view();
        }
        return *controller;
    }
    // The entry lies under XDG_CONFIG_HOME, outside the fixture's temporary directory, so it would
    // outlive the test and make the next one start with the box checked.
    void TearDown() override { QFile::remove(autostartEntry()); }
    static QString autostartEntry() {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/app.quillmar.Quillmar.desktop";
    }

    SettingsFixture fixture;
    // Declared after the fixture and so destroyed before it, because the controller's environment
    // holds raw pointers to the fixture's stores.
    std::unique_ptr<GeneralViewController> controller;
    int updateChecks = 0, feedbackMails = 0, quits = 0;
    bool failAutoStart = false;
    QStringList autoStartAlerts;
};

TEST_F(GeneralTab, ShowsItsTextsAndTheVersion) {
    auto& t = tab();
    EXPECT_EQ(t.autoStartButton->text(), "Start at Login");
    EXPECT_EQ(t.quitAppButton->text(), "Quit Quillmar");
    EXPECT_TRUE(t.versionLabel->text().startsWith("Current Version: "));
    // A leftover "%@" would mean that the version was not put into its placeholder.
    EXPECT_FALSE(t.versionLabel->text().contains("%@"));
    EXPECT_TRUE(t.emailLabel->text().contains("href=\"mailto:help@quillmar.example?subject=Quillmar%20Feedback\""));
    EXPECT_TRUE(t.emailLabel->text().contains("Email: "));
    EXPECT_TRUE(t.enableSoundEffectButton->isChecked()) << "the default sound is on";
    EXPECT_FALSE(t.stopPlayingSoundInFocusModeButton->isChecked());
}

// One click on the sound box: the name stored before it and the name expected after it. An empty
// name means that the sound is off.
struct SoundCase {
    const char* stored; // nullptr: the registered default
    const char* written;
};
class SoundToggle : public GeneralTab, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundToggle, TheStoredNameDecides) {
    // A null pointer skips the write so that the registered default applies, which differs from
    // storing an empty name.
    if (GetParam().stored) fixture.settings->set(QStringLiteral("soundEffectName"), QString(GetParam().stored));
    tab().enableSoundEffectButton->click();
    EXPECT_EQ(fixture.settings->string(QStringLiteral("soundEffectName")), QString(GetParam().written));
    EXPECT_EQ(tab().enableSoundEffectButton->isChecked(), !QString(GetParam().written).isEmpty());
}

// With nothing stored the default sound is on, so a click writes "". From "" a click writes
// "Frog". "Glass" also goes to "", so turning the sound off does not keep the chosen name.
INSTANTIATE_TEST_SUITE_P(Cases, SoundToggle,
                         ::testing::Values(SoundCase{nullptr, ""}, SoundCase{"", "Frog"}, SoundCase{"Frog", ""},
                                           SoundCase{"Glass", ""}));

TEST_F(GeneralTab, DoNotDisturbSilencingStaysOnWhenTheDesktopCannotTell) {
    fixture.doNotDisturbAvailable = false;
    tab().stopPlayingSoundInFocusModeButton->click();
    EXPECT_TRUE(fixture.settings->boolValue(QStringLiteral("stopPlayingSoundInFocusMode")));
    // Switching on raises one alert when the desktop cannot report its state, yet the setting
    // above is stored all the same.
    ASSERT_EQ(fixture.alerts.size(), 1);
    EXPECT_EQ(fixture.alerts[0], "Do Not Disturb cannot be read");
    tab().stopPlayingSoundInFocusModeButton->click();
    EXPECT_FALSE(fixture.settings->boolValue(QStringLiteral("stopPlayingSoundInFocusMode")));
    EXPECT_EQ(fixture.alerts.size(), 1) << "turning it off asks nothing";

    // This reaches the controller already built, since the environment's callback reads the
    // fixture's field at each call.
    fixture.doNotDisturbAvailable = true;
    tab().stopPlayingSoundInFocusModeButton->click();
    EXPECT_TRUE(fixture.settings->boolValue(QStringLiteral("stopPlayingSoundInFocusMode")));
    EXPECT_EQ(fixture.alerts.size(), 1) << "a desktop that tells needs no alert";
}

TEST_F(GeneralTab, StartAtLoginWritesTheAutostartEntry) {
    // The box takes its state from the desktop entry when the tab is built, so the entry has to be
    // gone before the first tab() call.
    QFile::remove(autostartEntry());
    EXPECT_FALSE(tab().autoStartButton->isChecked());
    tab().autoStartButton->click();
    EXPECT_TRUE(QFile::exists(autostartEntry()));
    EXPECT_TRUE(autostart::Operations::isAutoStartEnabled());
    tab().autoStartButton->click();
    EXPECT_FALSE(autostart::Operations::isAutoStartEnabled());
    EXPECT_TRUE(autoStartAlerts.isEmpty());
}

TEST_F(GeneralTab, AFailedStartAtLoginRevertsTheBoxAndSaysWhy) {
    failAutoStart = true;
    tab().autoStartButton->click();
    // The click checks the box first; the failure has to uncheck it again, or it would show a
    // state that was not set.
    EXPECT_FALSE(tab().autoStartButton->isChecked());
    EXPECT_EQ(autoStartAlerts, QStringList{"The folder is read-only"});
}

TEST_F(GeneralTab, TheDefaultFailureAlertNamesTheError) {
    // A file where the autostart folder belongs makes the real write fail.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart";
    // The folder has to go first, since a file cannot be created under the name of an existing
    // directory.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Uses the fixture's plain environment instead of tab(), which replaces the failure alert. The
    // built-in alert then runs through runModal and lands in fixture.alerts.
    SettingsEnvironment e = fixture.environment();
    GeneralViewController t(e);
    t.view();
    t.autoStartButton->click();
    EXPECT_FALSE(t.autoStartButton->isChecked());
    ASSERT_EQ(fixture.alerts.size(), 1);
    EXPECT_EQ(fixture.alerts[0], "Set Auto Start Failed!");
    EXPECT_FALSE(fixture.informativeTexts[0].isEmpty());
    // TearDown removes only the entry inside the folder, so the blocking file is removed here;
    // left behind, it would make later autostart writes fail.
    QFile::remove(folder);
}

TEST_F(GeneralTab, AltClickAsksAboutBetaUpdatesAndTheCheckStartsEitherWay) {
    const QString key = QStringLiteral("checksForBetaUpdates");
    tab().onCheckForUpdates(Qt::NoModifier);
    EXPECT_TRUE(fixture.alerts.isEmpty()) << "a plain click asks nothing";
    EXPECT_EQ(updateChecks, 1);

    // Cancel leaves the beta switch alone, but the update check still runs and the count goes from
    // 1 to 2.
    fixture.answer = "Cancel";
    tab().onCheckForUpdates(Qt::AltModifier);
    EXPECT_EQ(fixture.alerts.value(0), "Would you like to check for beta updates?");
    EXPECT_FALSE(fixture.standard->boolValue(key));
    EXPECT_EQ(updateChecks, 2);

    fixture.answer = "OK";
    tab().onCheckForUpdates(Qt::AltModifier);
    EXPECT_TRUE(fixture.standard->boolValue(key));
    EXPECT_FALSE(fixture.settings->hasStoredValue(key)) << "the beta switch lives in the standard defaults";
    tab().onCheckForUpdates(Qt::AltModifier);
    // Index 2 is the third alert: the plain click raised none, and the Cancel and OK rounds raised
    // 0 and 1. The wording follows the stored value, which is now true.
    EXPECT_EQ(fixture.alerts.value(2), "Would you like to turn off beta updates?");
    EXPECT_FALSE(fixture.standard->boolValue(key));
    EXPECT_EQ(updateChecks, 4);
}

TEST_F(GeneralTab, FeedbackAndQuitGoToTheShell) {
    tab().sendFeedbackButton->click();
    tab().quitAppButton->click();
    EXPECT_EQ(feedbackMails, 1);
    EXPECT_EQ(quits, 1);
}

TEST_F(GeneralTab, ShowsASoundChangeMadeElsewhere) {
    // Builds the tab before the settings change, so the test covers the update of a live view and
    // not the initial read.
    tab();
    fixture.settings->set(QStringLiteral("soundEffectName"), QString());
    EXPECT_FALSE(tab().enableSoundEffectButton->isChecked());
    fixture.settings->set(QStringLiteral("stopPlayingSoundInFocusMode"), true);
    EXPECT_TRUE(tab().stopPlayingSoundInFocusModeButton->isChecked());
}

} // namespace
