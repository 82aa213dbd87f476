// The Advanced tab against a settings fixture, and the database folder's measurement.
#include "Quillmar/Settings/AdvancedChoices.h"
#include "Quillmar/Settings/AdvancedViewController.h"
#include "Quillmar/Settings/DatabaseSize.h"
#include "SettingsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Makes the missing parent folders and writes exactly `bytes` bytes; the file is closed on return,
// so its full size is on disk. A failed ASSERT leaves only this helper, and the calling test goes
// on.
void writeFile(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

QStringList itemTexts(const QComboBox* popUp) {
    QStringList out;
    for (int i = 0; i < popUp->count(); ++i) out << popUp->itemText(i);
    return out;
}

// Builds the controller at the first call of tab(), so a test can prepare settings, folder or
// answers before the tab reads them. The controller is declared after the fixture it depends on
// and is therefore destroyed first.
class AdvancedTab : public ::testing::Test {
protected:
    AdvancedViewController& tab() {
        if (!controller) {
            controller = std::make_unique<AdvancedViewController>(fixture.environment());
            controller->view();
            controller->viewWillAppear();
        }
        return *controller;
    }
    // setCurrentIndex does not emit activated, the signal of a choice made by the user, so it is
    // emitted by hand. findText gives -1 for a missing title, which fails here instead of
    // selecting nothing.
    void choose(QComboBox* popUp, const QString& text) {
        const int i = popUp->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        popUp->setCurrentIndex(i);
        emit popUp->activated(i);
    }
    SettingsFixture fixture;
    std::unique_ptr<AdvancedViewController> controller;
};

// Tests both directions for each box. pasteToActiveApp starts as true: the click must store false,
// and setting true behind the tab's back must tick the box again without a new viewWillAppear.
TEST_F(AdvancedTab, CheckboxesMirrorAndWriteTheirKeys) {
    auto& t = tab();
    EXPECT_TRUE(t.pasteToActiveAppButton->isChecked());
    EXPECT_FALSE(t.moveItemsToTopButton->isChecked());
    EXPECT_TRUE(t.showStatusItemButton->isChecked());
    const std::pair<QCheckBox*, const char*> boxes[] = {{t.pasteToActiveAppButton, "pasteToActiveApp"},
                                                        {t.moveItemsToTopButton, "moveItemsToTopAfterPasting"},
                                                        {t.navigationByVimKeysButton, "navigationByVimKey"}};
    for (const auto& [box, key] : boxes) {
        const bool before = fixture.settings->boolValue(QString::fromLatin1(key));
        box->click();
        EXPECT_EQ(fixture.settings->boolValue(QString::fromLatin1(key)), !before) << key;
        fixture.settings->set(QString::fromLatin1(key), before);
        EXPECT_EQ(box->isChecked(), before) << key << ": a change made elsewhere shows";
    }
}

TEST_F(AdvancedTab, TheAppearPositionFollowsTheStatusIcon) {
    // Set before the first tab() call, so the tab is built with the icon already off and offers
    // only two positions.
    fixture.settings->set(QStringLiteral("showStatusItem"), false);
    EXPECT_EQ(itemTexts(tab().appearPositionPopButton), (QStringList{"Appears Near Cursor", "Appears at Last Position"}));
    EXPECT_EQ(tab().appearPositionPopButton->currentText(), "Appears Near Cursor") << "a stored 0 shows the first offered";

    fixture.settings->set(QStringLiteral("showStatusItem"), true);
    EXPECT_EQ(tab().appearPositionPopButton->count(), 3);
    choose(tab().appearPositionPopButton, "Appears at Status Icon");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("appearPosition")), 0);
    // Position 0 needs the icon. Hiding the icon while 0 is stored must therefore move the stored
    // value to 1, not just change what the pop-up displays.
    tab().showStatusItemButton->click(); // off
    EXPECT_FALSE(fixture.settings->boolValue(QStringLiteral("showStatusItem")));
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("appearPosition")), 1);
    // The third item comes back, but the choice does not: the position stays at 1 until the user
    // picks another.
    tab().showStatusItemButton->click(); // on again
    EXPECT_EQ(tab().appearPositionPopButton->count(), 3);
    EXPECT_EQ(tab().appearPositionPopButton->currentText(), "Appears Near Cursor");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("appearPosition")), 1);
}

TEST_F(AdvancedTab, KeepStateAndPasteTextOptionStoreTheirPositions) {
    choose(tab().keepStatePopUpButton, "Keep Last State");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("keepState")), 2);
    EXPECT_EQ(tab().whenAppearsDescriptionLabel->text(), "Keep search status and scroll position");
    // With 7 no item is selected, yet the description still needs a text and uses that of
    // resetOnlyWhenNew, the state keepStateFromStoredValue also gives for -1.
    fixture.settings->set(QStringLiteral("keepState"), qint64(7));
    EXPECT_EQ(tab().keepStatePopUpButton->currentIndex(), -1) << "no item for a value out of range";
    EXPECT_EQ(tab().whenAppearsDescriptionLabel->text(), "Scroll to top and quit search mode when has new item");
    choose(tab().pasteTextOptionPopButton, "Paste as Plain Text");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("pasteTextOption")), 1);
}

struct TipCase {
    qint64 plainTextMode;
    qint64 pasteTextOption;
    const char* tip;
};
// Takes the lazily built tab from AdvancedTab and the row of the table from WithParamInterface.
class PasteTip : public AdvancedTab, public ::testing::WithParamInterface<TipCase> {};

TEST_P(PasteTip, NamesTheOtherFormAndTheHoldKey) {
    // The paste option is stored before the tab exists and the mode after it, so the test covers
    // the first reading of one and the live update of the other.
    fixture.settings->set(QStringLiteral("pasteTextOption"), GetParam().pasteTextOption);
    tab();
    fixture.settings->set(QStringLiteral("plainTextMode"), GetParam().plainTextMode); // as the Shortcuts tab does
    EXPECT_EQ(tab().pasteTextOptionTipLabel->text(), GetParam().tip);
}

// Option 0 makes the tip offer plain text, option 1 the original text. The last row shares the
// 0x40000 bit with the Super rows and still expects Alt, so the mode has to match as a whole
// value, not by a single bit.
INSTANTIATE_TEST_SUITE_P(Cases, PasteTip,
                         ::testing::Values(TipCase{0x80000, 0, "Hold Alt Key to Paste Plain Text"},
                                           TipCase{0x40000, 0, "Hold Super Key to Paste Plain Text"},
                                           TipCase{0x40000, 1, "Hold Super Key to Paste Original Text"},
                                           TipCase{0x60000, 0, "Hold Alt Key to Paste Plain Text"}));

TEST_F(AdvancedTab, RemoveHistoryChoicesSelectByDays) {
    QComboBox* popUp = tab().removeItemsChoicesPopButton;
    // A separator counts as an item in QComboBox: the periods are at 0 to 8, the separator at 9
    // and Manually at 10.
    EXPECT_EQ(popUp->count(), 11) << "nine periods, a separator, Manually";
    EXPECT_EQ(popUp->itemText(10), "Manually");
    EXPECT_EQ(popUp->currentText(), "After One Month");
    EXPECT_EQ(tab().databaseSizeLabel->text(), "Items added to normal list won't be removed");
    choose(popUp, "After Six Months");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("removeHistoryItemsAfter")), 180);
    // A value with no matching item clears the selection instead of picking the nearest one, and
    // the next known value must select again.
    fixture.settings->set(QStringLiteral("removeHistoryItemsAfter"), qint64(5));
    EXPECT_EQ(popUp->currentIndex(), -1) << "5 days is no choice";
    fixture.settings->set(QStringLiteral("removeHistoryItemsAfter"), qint64(365));
    EXPECT_EQ(popUp->currentText(), "After One Year");
}

// The two files add up to 1500000 + 500000 = 2000000 bytes, shown as 2.0 MB in decimal units. One
// lies in a hidden folder, so leaving hidden entries out would give 1.5 MB.
TEST_F(AdvancedTab, ManuallyMeasuresTheDatabaseFolderAwayFromTheWindow) {
    fixture.databaseFolder = fixture.dir.filePath("db");
    writeFile(fixture.databaseFolder + "/Quillmar.sqlite", 1500000);
    writeFile(fixture.databaseFolder + "/.hidden/part", 500000);
    choose(tab().removeItemsChoicesPopButton, "Manually");
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("removeHistoryItemsAfter")), 0);
    // The label says so at once; the walk reports later.
    EXPECT_EQ(tab().databaseSizeLabel->text(), "Current database size: Calculating...");
    EXPECT_TRUE(tab().databaseSizeCalculator().isMeasuring());
    // Waits for the label and not for isMeasuring, since the text is what the user gets to see.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !tab().databaseSizeLabel->text().contains("Calculating"); }, 10s));
    EXPECT_EQ(tab().databaseSizeLabel->text(), "Current database size: 2.0 MB");

    // Picking a period again must bring back the note about normal lists in place of the size.
    choose(tab().removeItemsChoicesPopButton, "After One Day");
    EXPECT_EQ(tab().databaseSizeLabel->text(), "Items added to normal list won't be removed");
}

// Manually is stored before the tab is built, so this goes through the first display instead of a
// choice in the pop-up. With nothing in the folder no measurement is under way, and the label
// keeps its first text.
TEST_F(AdvancedTab, AnEmptyOrMissingFolderStaysAtCalculating) {
    fixture.settings->set(QStringLiteral("removeHistoryItemsAfter"), qint64(0));
    fixture.databaseFolder = fixture.dir.filePath("empty");
    QDir().mkpath(fixture.databaseFolder);
    tab();
    EXPECT_FALSE(tab().databaseSizeCalculator().isMeasuring());
    EXPECT_EQ(tab().databaseSizeLabel->text(), "Current database size: Calculating...");
}

// Only 1000 + 234 = 1234 bytes lie in the folder itself. Following `link` would add the million
// bytes outside it, and following `loop` would lead back to the root again and again.
TEST(DatabaseSize, CountsHiddenFilesAndNeverFollowsLinks) {
    QTemporaryDir dir(qmtest::sandboxDir() + "/size.XXXXXX");
    const QString root = dir.filePath("db");
    writeFile(root + "/a", 1000);
    writeFile(root + "/sub/.b", 234);
    writeFile(dir.filePath("outside/big"), 1000000);
    ASSERT_EQ(::symlink(qPrintable(dir.filePath("outside")), qPrintable(root + "/link")), 0);
    ASSERT_EQ(::symlink(qPrintable(root), qPrintable(root + "/sub/loop")), 0);
    EXPECT_EQ(databasesize::directorySize(root), 1234);
    // A missing folder counts as 0 bytes and has no modification date, so callers need not test
    // for it first.
    EXPECT_EQ(databasesize::directorySize(dir.filePath("missing")), 0);
    EXPECT_TRUE(databasesize::latestModificationDate(root).has_value());
    EXPECT_FALSE(databasesize::latestModificationDate(dir.filePath("missing")).has_value());
    EXPECT_EQ(databasesize::formattedByteCount(2000000), "2.0 MB");
}

// The second request replaces the first while that one may still be running. The list must hold
// just 20, so neither the 10 of the first folder nor a second report may come through.
TEST(DatabaseSize, OnlyTheLatestRequestIsReported) {
    QTemporaryDir dir(qmtest::sandboxDir() + "/size.XXXXXX");
    writeFile(dir.filePath("one/a"), 10);
    writeFile(dir.filePath("two/a"), 20);
    DatabaseSizeCalculator calculator;
    QList<qint64> reported;
    QObject::connect(&calculator, &DatabaseSizeCalculator::measured, [&](const QString&, qint64 b) { reported << b; });
    calculator.measure(dir.filePath("one"));
    calculator.measure(dir.filePath("two"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !calculator.isMeasuring(); }, 10s));
    EXPECT_EQ(reported, QList<qint64>{20});
}

// `active` without a value stands for a layout that could not be detected; `stored`, `checked` and
// `alerts` are the expected results. `name` becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct DvorakCase {
    const char* name;
    std::optional<bool> active;
    const char* answer;
    bool stored;
    bool checked;
    int alerts;
};
class Dvorak : public AdvancedTab, public ::testing::WithParamInterface<DvorakCase> {};

TEST_P(Dvorak, TickingChecksTheLayout) {
    // Both fixture values must be in place before the click, because the question is asked and
    // answered inside it.
    fixture.dvorak = GetParam().active;
    fixture.answer = GetParam().answer;
    tab().useDvorakKeyboardLayoutButton->click();
    EXPECT_EQ(fixture.settings->boolValue(QStringLiteral("useDvorakKeyboardLayout")), GetParam().stored);
    EXPECT_EQ(tab().useDvorakKeyboardLayoutButton->isChecked(), GetParam().checked);
    EXPECT_EQ(fixture.alerts.size(), GetParam().alerts);
    if (GetParam().alerts) EXPECT_EQ(fixture.alerts[0], "No Dvorak keyboard layout detected in use");
}

// An undetected layout is treated like a different one: the user is asked. Cancel must leave the
// setting off and the box unticked, although the click had ticked it.
INSTANTIATE_TEST_SUITE_P(Cases, Dvorak,
                         ::testing::Values(DvorakCase{"ActiveLayout", true, "", true, true, 0},
                                           DvorakCase{"OtherLayoutContinue", false, "Continue", true, true, 1},
                                           DvorakCase{"OtherLayoutCancel", false, "Cancel", false, false, 1},
                                           DvorakCase{"NoDetectionContinue", std::nullopt, "Continue", true, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdvancedChoicesTable, DaysAndTitles) {
    // In the order of allDaysChoices; the final 0 is the choice that keeps everything.
    const int expected[] = {1, 2, 3, 7, 14, 30, 60, 180, 365, 0};
    int i = 0;
    for (DaysChoices c : allDaysChoices()) EXPECT_EQ(days(c), expected[i++]);
    EXPECT_EQ(daysChoiceFromDays(30), DaysChoices::afterOneMonth);
    // Only exact periods map to a choice; rounding is left to offeredRetentionDays, tested below.
    EXPECT_FALSE(daysChoiceFromDays(5));
    EXPECT_EQ(keepStateFromStoredValue(2), KeepState::keepLastState);
    EXPECT_EQ(keepStateFromStoredValue(-1), KeepState::resetOnlyWhenNew);
}

// A retention from elsewhere lands on an offered one that keeps at least as much.
TEST(AdvancedChoicesTable, RetentionFromElsewhereNeverRemovesMore) {
    struct Case {
        qint64 in;
        std::optional<qint64> out;
    };
    // Values between two periods go up to the longer one: 4 gives 7, 61 gives 180. Beyond 365
    // nothing offered is long enough, so 366 gives 0, which keeps everything. Negative values give
    // no result. The minimum of qint64 would show a narrowing: cut to 32 bits it is 0, but no
    // value is expected.
    const Case cases[] = {
        {0, 0},     {1, 1},      {2, 2},      {3, 3},     {4, 7},      {7, 7},           {8, 14},
        {29, 30},   {30, 30},    {31, 60},    {61, 180},  {180, 180},  {181, 365},       {365, 365},
        {366, 0},   {100000, 0}, {qint64(1) << 32, 0},    {std::numeric_limits<qint64>::max(), 0},
        {-1, std::nullopt},      {std::numeric_limits<qint64>::min(), std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the input to each failure message, as all cases share the same checks.
        SCOPED_TRACE(c.in);
        const std::optional<qint64> out = offeredRetentionDays(c.in);
        EXPECT_EQ(out, c.out);
        // The negative inputs end here; there is no result to look up or compare.
        if (!out) continue;
        // Whatever comes out must be a period the pop-up can select, or the tab would show an
        // empty choice.
        EXPECT_TRUE(daysChoiceFromDays(*out).has_value());
        // Never a shorter retention than asked for (0 keeps everything).
        if (c.in > 0) EXPECT_TRUE(*out == 0 || *out >= c.in);
    }
}

} // namespace
