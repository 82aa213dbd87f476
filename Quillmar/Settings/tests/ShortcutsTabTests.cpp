// The Shortcuts tab against a settings fixture.
#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Settings/ShortcutsViewController.h"
#include "SettingsFixture.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

namespace f = input::flags;
namespace vk = input::vk;

// The event carries just a key code and modifier flags, which is enough for a recorder to handle
// it as a press.
input::KeyEvent keyDown(std::uint16_t code, input::ModifierFlags flags) {
    input::KeyEvent e;
    e.keyCode = code;
    e.modifierFlags = flags;
    return e;
}

// Goes through toDictionary() so that a seeded setting has the same keyCode and modifierFlags
// entries the tests look up after a recording.
QVariantMap dict(std::uint16_t code, input::ModifierFlags flags) {
    input::Shortcut s;
    s.keyCode = code;
    s.modifierFlags = flags;
    return s.toDictionary();
}

class ShortcutsTab : public ::testing::Test {
protected:
    // Builds the controller on the first call, so a test can seed the settings or the fixture
    // before the tab reads them. Anything set after that call reaches the tab as a live change
    // instead.
    ShortcutsViewController& tab() {
        if (!controller) {
            controller = std::make_unique<ShortcutsViewController>(fixture.environment());
            controller->view();
        }
        return *controller;
    }
    // Records on a row as a user would: begin, press, and the recording ends by itself.
    void record(int row, std::uint16_t code, input::ModifierFlags flags) {
        ShortcutRecorderControl* c = tab().recorder(row);
        c->beginRecording();
        c->handleKeyEvent(keyDown(code, flags));
        // Ends a recording that the key left open, so the next call starts from an idle row.
        if (c->isRecording()) c->cancelRecording();
    }
    // Returns the value without telling whether it was written or is a registered default; tests
    // that must prove a write also ask hasStoredValue.
    QVariant stored(const char* key) const { return fixture.settings->object(QString::fromLatin1(key)); }

    // Declared before the controller, so it is destroyed after it and the environment's source
    // outlives its user.
    SettingsFixture fixture;
    std::unique_ptr<ShortcutsViewController> controller;
};

TEST_F(ShortcutsTab, BuildsEightRowsAndTwoPopUpsFromTheStore) {
    // Both values are in place before tab() builds the rows: the first belongs to row 4, the
    // malformed one to row 6.
    fixture.settings->set("shortcuts-quick-select-list", dict(vk::L, f::Command | f::Option));
    fixture.settings->set("shortcuts-empty-items", QStringLiteral("not a dictionary"));
    auto& t = tab();
    // Asserted rather than expected, because the checks below index up to element 7.
    ASSERT_EQ(t.shortcutDescriptors.size(), 8u);
    EXPECT_EQ(t.shortcutDescriptors[0].title, "Activate Quillmar:");
    EXPECT_EQ(t.shortcutDescriptors[0].defaultKey, "shortcuts-select-interface");
    EXPECT_EQ(t.shortcutDescriptors[7].defaultKey, "shortcuts-paste-as-plain-text");
    // 8 shortcut rows plus 2 pop-up rows make 10.
    EXPECT_EQ(t.gridView->rowCount(), 10);
    EXPECT_EQ(t.recorder(0)->displayText(), "Ctrl+Shift+V") << "the registered default";
    // The shown text names the keys of this platform: Command reads as Ctrl and Option as Alt, so
    // Command and Option with L give Ctrl+Alt+L.
    EXPECT_EQ(t.recorder(4)->displayText(), "Ctrl+Alt+L");
    EXPECT_FALSE(t.recorder(5)->shortcutValue()) << "no default for Empty Clipboard";
    EXPECT_FALSE(t.recorder(6)->shortcutValue()) << "a value that is no dictionary leaves the row empty";
    EXPECT_EQ(t.quickPastePopUp->currentText(), "Hold Ctrl Key");
    EXPECT_EQ(t.plainTextModePopUp->currentText(), "Hold Alt Key");
    EXPECT_EQ(t.shortcutsDescriptionLabel->text(), "Customize shortcuts so that you can operate with Quillmar more quickly");
}

TEST_F(ShortcutsTab, RecordingStoresTheDictionaryInTheStoredNumbers) {
    // Row 5 has no default, so a dictionary found under its key can only come from this recording.
    record(5, vk::E, f::Command | f::Option);
    const QVariantMap m = stored("shortcuts-empty-clipboard").toMap();
    EXPECT_EQ(m.value("keyCode").toLongLong(), vk::E);
    EXPECT_EQ(m.value("modifierFlags").toLongLong(), qint64(f::Command | f::Option));
    // F-keys need no modifier.
    record(7, vk::F5, 0);
    EXPECT_EQ(stored("shortcuts-paste-as-plain-text").toMap().value("keyCode").toLongLong(), vk::F5);
    EXPECT_EQ(stored("shortcuts-paste-as-plain-text").toMap().value("modifierFlags").toLongLong(), 0);
}

TEST_F(ShortcutsTab, ClearingStoresAnEmptyDictionaryNotARemoval) {
    // Row 0 has a registered default. Removing the key would bring Ctrl+Shift+V back, so a cleared
    // row has to be stored as an empty dictionary that overrides it.
    tab().recorder(0)->clear();
    EXPECT_TRUE(fixture.settings->hasStoredValue(QStringLiteral("shortcuts-select-interface")));
    EXPECT_TRUE(stored("shortcuts-select-interface").toMap().isEmpty());
}

TEST_F(ShortcutsTab, RefusesACombinationAnotherRowUses) {
    // Reset State takes Activate's combination.
    record(1, vk::V, f::Command | f::Shift);
    EXPECT_EQ(stored("shortcuts-reset-state").toMap().value("keyCode").toLongLong(), vk::R) << "the earlier value stays";
    ASSERT_TRUE(tab().refusalSheet());
    EXPECT_EQ(tab().refusalSheet()->text(), "The \"Ctrl+Shift+V\" shortcut can't be used!");
    EXPECT_EQ(tab().refusalSheet()->informativeText(),
              "The \"Ctrl+Shift+V\" shortcut can't be used because it's already used. To use this shortcut, first "
              "remove or change the other shortcut.");
    // The refused row shows its earlier combination again, matching what is still stored.
    EXPECT_EQ(tab().recorder(1)->displayText(), "Ctrl+R");

    // A row's own combination is no duplicate of itself.
    tab().refusalSheet()->close();
    // The sheet goes away some time after close(). Without the wait, the check after the next
    // recording could still find the old one.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !tab().refusalSheet(); }));
    record(0, vk::V, f::Command | f::Shift);
    EXPECT_FALSE(tab().refusalSheet());
    EXPECT_EQ(stored("shortcuts-select-interface").toMap().value("keyCode").toLongLong(), vk::V);
}

TEST_F(ShortcutsTab, RefusesAKeyAnotherProgramHolds) {
    // The fixture's list plays the part of keys held by other programs, so no second client has to
    // grab anything.
    fixture.takenElsewhere = {vk::K};
    // Row 5 starts out empty, so both the setting and the row must still be empty after the
    // refusal.
    record(5, vk::K, f::Command);
    EXPECT_TRUE(stored("shortcuts-empty-clipboard").toMap().isEmpty()) << "a refused key is not stored";
    ASSERT_TRUE(tab().refusalSheet());
    EXPECT_TRUE(tab().refusalSheet()->informativeText().contains("system-wide keyboard shortcut"));
    EXPECT_FALSE(tab().recorder(5)->shortcutValue());
}

TEST_F(ShortcutsTab, CancelWritesTheValueTheRowShows) {
    ShortcutRecorderControl* c = tab().recorder(2);
    c->beginRecording();
    c->cancelRecording();
    // The value alone would prove nothing, since the row's default is the same combination; this
    // shows that cancelling wrote it.
    EXPECT_TRUE(fixture.settings->hasStoredValue(QStringLiteral("shortcuts-select-previous-list")));
    EXPECT_EQ(stored("shortcuts-select-previous-list").toMap().value("keyCode").toLongLong(), vk::LeftBracket);
}

TEST_F(ShortcutsTab, ShowsAChangeMadeElsewhereSoACancelNeverWritesItBack) {
    // The tab must exist before the setting changes, so that the row has to follow a live change
    // and not just read it at start.
    tab();
    fixture.settings->set("shortcuts-select-next-list", dict(vk::N, f::Option));
    EXPECT_EQ(tab().recorder(3)->displayText(), "Alt+N");
    ShortcutRecorderControl* c = tab().recorder(3);
    // Cancelling writes what the row shows. A row still showing its old combination would
    // overwrite the N stored above.
    c->beginRecording();
    c->cancelRecording();
    EXPECT_EQ(stored("shortcuts-select-next-list").toMap().value("keyCode").toLongLong(), vk::N);
    fixture.settings->set("plainTextMode", qint64(f::Shift));
    EXPECT_EQ(tab().plainTextModePopUp->currentText(), "Hold Shift Key");
}

struct HoldCase {
    const char* key;
    // May be a number that matches no entry of the pop-up; the row then shows its fallback and the
    // setting keeps the number.
    qint64 stored;
    const char* shown;
};

class HoldKeyPopUps : public ShortcutsTab, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldKeyPopUps, ShowTheStoredKeyOrTheRowsFallback) {
    fixture.settings->set(QString::fromLatin1(GetParam().key), GetParam().stored);
    // Any key other than quickPaste selects the plain text pop-up, so a case for a third setting
    // needs its own branch here.
    QComboBox* popUp = QString(GetParam().key) == "quickPaste" ? tab().quickPastePopUp : tab().plainTextModePopUp;
    EXPECT_EQ(popUp->currentText(), GetParam().shown);
    EXPECT_EQ(fixture.settings->integer(QString::fromLatin1(GetParam().key)), GetParam().stored) << "not rewritten";
}

// The two rows fall back differently. 0x60000 is 0x20000 and 0x40000 together, which is no single
// hold key, so quickPaste shows Ctrl; 0x180000 combines 0x80000 and 0x100000, so plainTextMode
// shows Alt, as it does for 0. The other two cases are single flags with an entry of their own.
INSTANTIATE_TEST_SUITE_P(Cases, HoldKeyPopUps,
                         ::testing::Values(HoldCase{"quickPaste", 0x60000, "Hold Ctrl Key"},
                                           HoldCase{"quickPaste", 0x40000, "Hold Super Key"},
                                           HoldCase{"plainTextMode", 0, "Hold Alt Key"},
                                           HoldCase{"plainTextMode", 0x180000, "Hold Alt Key"},
                                           HoldCase{"plainTextMode", 0x100000, "Hold Ctrl Key"}));

TEST_F(ShortcutsTab, ChoosingAHoldKeyStoresItsFlag) {
    // Qt does not emit activated for a selection made from code, so the handler is called directly
    // after it.
    tab().plainTextModePopUp->setCurrentIndex(3);
    tab().onPlainTextChanged();
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("plainTextMode")), 131072);
    tab().quickPastePopUp->setCurrentIndex(1);
    tab().onQuickPasteChanged();
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("quickPaste")), 0x80000);
    EXPECT_EQ(fixture.settings->integer(QStringLiteral("plainTextMode")), 131072) << "the two are independent";
}

TEST(ShortcutsFunctionKeys, AreExactlyF1ToF20) {
    int count = 0;
    // Each true adds 1 to the count. The sweep fixes how many codes match, and the two lists below
    // check which ones, since a wrong set of twenty would pass the count alone.
    for (int code = 0; code < 128; ++code) count += isFunctionKey(std::uint16_t(code));
    EXPECT_EQ(count, 20);
    for (std::uint16_t k : {vk::F1, vk::F5, vk::F12, vk::F13, vk::F20}) EXPECT_TRUE(isFunctionKey(k));
    for (std::uint16_t k : {vk::A, vk::Escape, vk::Home, vk::UpArrow}) EXPECT_FALSE(isFunctionKey(k));
}

} // namespace
