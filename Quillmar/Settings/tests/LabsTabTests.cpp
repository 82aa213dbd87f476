// The Labs tab against a settings fixture.
#include "Quillmar/Settings/LabsViewController.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(LabsTab, FreshInstallationIsAllOffAndEachBoxWritesItsOwnKey) {
    SettingsFixture fixture;
    LabsViewController tab(fixture.environment());
    tab.view();
    EXPECT_EQ(tab.lablsDescriptionLabel->text(),
              "Features in Labs are not stable yet, and may be changed in the future release.");
    // Ties each box to its settings key and its title. The link box is the one whose key differs
    // from its member name: it writes enableLinkPreview.
    const struct {
        QCheckBox* box;
        const char* key;
        const char* title;
    } boxes[] = {
        {tab.enableNewPinWindowFeature, "enableNewPinWindowFeature", "New \"Pin\" Window Feature"},
        {tab.fetchTitleForLinkItemsAutomatically, "enableLinkPreview", "Fetch title for link items automatically"},
        {tab.hexColorAutomaticRecognitionButton, "enableHexColorAutomaticRecognition", "HEX color automatic recognition"},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.key);
        EXPECT_EQ(b.box->text(), b.title);
        EXPECT_FALSE(b.box->isChecked());
        b.box->click();
        // Comparing the stored object, not boolValue, also checks the type: a string or number
        // that merely reads as true would not equal QVariant(true).
        EXPECT_EQ(fixture.settings->object(b.key), QVariant(true));
        b.box->click();
        EXPECT_EQ(fixture.settings->object(b.key), QVariant(false));
    }
    // The clicks must leave other keys alone. The second check guards against a box storing its
    // state under its visible title instead of its key.
    EXPECT_FALSE(fixture.settings->hasStoredValue("enableDynamicText"));
    EXPECT_FALSE(fixture.settings->hasStoredValue("Fetch title for link items automatically"));
}

TEST(LabsTab, StoredStatesAreShown) {
    SettingsFixture fixture;
    // Stored before the tab is built, so the box has to pick the value up while the view loads.
    fixture.settings->set("enableLinkPreview", true);
    LabsViewController tab(fixture.environment());
    tab.view();
    EXPECT_TRUE(tab.fetchTitleForLinkItemsAutomatically->isChecked());
    EXPECT_FALSE(tab.enableNewPinWindowFeature->isChecked());
}

} // namespace
