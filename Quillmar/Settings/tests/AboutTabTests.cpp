// The About tab against a settings and store fixture.
#include "Quillmar/Settings/AboutViewController.h"
#include "SettingsFixture.h"

#include "QuillmarKit/PasteStats.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// No modifier is held, so the tab takes its normal form: the name line exists and the statistics
// list is never made. The share and More Apps buttons are checked by text only, so the two opened
// addresses come from the two clicks.
TEST(AboutTab, NormalModeShowsTheNameLineAndTheButtonsOpenTheirPages) {
    SettingsFixture fixture;
    fixture.store();
    AboutViewController tab(fixture.environment());
    tab.view();
    tab.viewWillAppear();
    ASSERT_TRUE(tab.nameLabel);
    EXPECT_TRUE(tab.nameLabel->text().startsWith("Quillmar "));
    EXPECT_FALSE(tab.statsList);
    EXPECT_EQ(tab.shareButton->text(), "Share to Friends");
    EXPECT_EQ(tab.moreAppsButton->text(), "More Apps");
    EXPECT_EQ(tab.homepageButton->text(), "Homepage");
    EXPECT_EQ(tab.privacyPolicyButton->text(), "Privacy Policy");
    tab.homepageButton->click();
    tab.privacyPolicyButton->click();
    EXPECT_EQ(fixture.openedURLs.size(), 2);
}

// Only the older record carries the first-run flags, so finding them on the remaining record
// proves that deleting moved them.
TEST(AboutTab, AltShowsTheStatisticsAndDeletingAsksAndKeepsTheFirstRunFlags) {
    SettingsFixture fixture;
    store::Context& c = fixture.store();
    auto* older = c.insert<PasteStats>();
    older->setFirstLaunchDate(QDateTime::currentDateTime().addDays(-3));
    older->setTotalCopyCount(7);
    older->setDefaultListCreated(true);
    older->setDefaultExcludeRulesCreated(true);
    auto* newer = c.insert<PasteStats>();
    newer->setFirstLaunchDate(QDateTime::currentDateTime());
    // save returns an optional error; no value means it succeeded.
    ASSERT_FALSE(c.save().has_value());

    AboutViewController tab(fixture.environment());
    tab.view();
    // Set before viewWillAppear, the call in which the tab looks at the held keys.
    fixture.modifiers = Qt::AltModifier;
    tab.viewWillAppear();
    ASSERT_TRUE(tab.statsList);
    EXPECT_FALSE(tab.nameLabel);
    ASSERT_EQ(tab.statsList->count(), 2);
    EXPECT_TRUE(tab.statsList->item(0)->text().contains("Total Copy Count: 7")) << "oldest first";
    fixture.modifiers = Qt::NoModifier;
    tab.viewWillAppear();
    EXPECT_TRUE(tab.statsList) << "the list stays until the window closes";

    fixture.answer = "Cancel";
    EXPECT_FALSE(tab.deleteStatsRow(0));
    EXPECT_EQ(tab.statsList->count(), 2);
    fixture.answer = "Delete";
    EXPECT_TRUE(tab.deleteStatsRow(0));
    // One alert for the refused deletion and one for the accepted one.
    EXPECT_EQ(fixture.alerts.size(), 2);
    ASSERT_EQ(tab.statsList->count(), 1);
    auto left = c.fetch<PasteStats>(PasteStats::fetchRequest());
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0]->defaultListCreated()) << "the default lists are not made again";
    EXPECT_TRUE(left[0]->defaultExcludeRulesCreated());

    // The last record too: its flags go to a new one.
    EXPECT_TRUE(tab.deleteStatsRow(0));
    // The answer is still "Delete". The count stays at 1 because a fresh record takes the place of
    // the deleted one.
    left = c.fetch<PasteStats>(PasteStats::fetchRequest());
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(left[0]->defaultListCreated());
}

} // namespace
