// Quick-select keys and Escape while the panel has the keyboard.
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/QuickSelectKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>
#include <gtest/gtest.h>

namespace flags = input::flags;
using Type = input::KeyEvent::Type;

namespace {

// Feeds made-up key events to handleLocalKeyEvent and counts what comes out through the hooks and
// the view model's publishers; the last test sends Qt events through the installed filter instead.
// The hooks read panelIsKey and trusted when they are called, so a test can flip them after the
// setup. The return value matters too: true means the key was consumed, false that it goes on to
// the focused window.
class QuickSelectKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppDefaults();
        sharedDefaults().remove(SettingsKey::quickPaste); // Command by default
        QuickSelectKeys::Hooks hooks;
        hooks.isPanelOrMainWindowKey = [this] { return panelIsKey; };
        hooks.dismissFloatPanel = [this] { ++dismissed; };
        hooks.isAccessibilityTrusted = [this] { return trusted; };
        hooks.showAccessibilityAlert = [this] { ++alerts; };
        keys = std::make_unique<QuickSelectKeys>(vm, hooks);
        subs << vm.performQuickInsert.sink([this](QuillmarKeyCode k) { inserted.push_back(k); });
        subs << vm.quitSearchMode.sink([this](const platform::Void&) { ++quitSearch; });
        subs << vm.loseTitleFieldFocus.sink([this](const platform::Void&) { ++loseTitle; });
        subs << vm.closeQuickPreivew.sink([this](const platform::Void&) { ++closePreview; });
        // Stands for three shown items with the labels 1, 2 and W. A quick-select key outside this
        // list has no item to paste.
        vm.availableKeyCodes = {QuillmarKeyCode::key1, QuillmarKeyCode::key2, QuillmarKeyCode::keyW};
    }

    static input::KeyEvent key(Type type, std::uint16_t code, input::ModifierFlags f, const QString& chars = {}) {
        input::KeyEvent e;
        e.type = type;
        e.keyCode = code;
        e.modifierFlags = f;
        // A change of modifiers carries no text, so characters are set for key presses and
        // releases alone.
        if (type != Type::FlagsChanged) e.characters = e.charactersIgnoringModifiers = chars;
        return e;
    }
    // The text is "x" whatever the code, so a test that gets keyW from vk::W also shows that keys
    // are told apart by code and not by character.
    static input::KeyEvent down(std::uint16_t code, input::ModifierFlags f = 0) { return key(Type::KeyDown, code, f, "x"); }

    // Declared before keys, which works on it, and so destroyed after it.
    WindowViewModel vm;
    std::unique_ptr<QuickSelectKeys> keys;
    platform::CancellableSet subs;
    bool panelIsKey = true, trusted = true;
    int dismissed = 0, alerts = 0, quitSearch = 0, loseTitle = 0, closePreview = 0;
    std::vector<QuillmarKeyCode> inserted;
};

TEST_F(QuickSelectKeysTest, HoldingTheModifierShowsTheLabels) {
    // Modifier changes are acted on but not consumed, so the focused window still sees them.
    EXPECT_FALSE(keys->handleLocalKeyEvent(key(Type::FlagsChanged, input::vk::Command, flags::Command)));
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::insertOnly);
    // A release has the same key code with the flag gone, so the labels follow the flags and not
    // the key.
    keys->handleLocalKeyEvent(key(Type::FlagsChanged, input::vk::Command, 0));
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::turnOff);

    // With two modifiers in the mask, Command alone is not enough; the labels appear once Shift
    // joins it.
    sharedDefaults().set(SettingsKey::quickPaste, qint64(flags::Command | flags::Shift));
    keys->handleLocalKeyEvent(key(Type::FlagsChanged, input::vk::Command, flags::Command));
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::turnOff); // every bit of the mask
    keys->handleLocalKeyEvent(key(Type::FlagsChanged, input::vk::Shift, flags::Command | flags::Shift));
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::insertOnly);
    sharedDefaults().remove(SettingsKey::quickPaste);
}

TEST_F(QuickSelectKeysTest, ModifierAndAShownKeyPastesItsItem) {
    // The mask bits have to be held, but more may be: Command with Shift still pastes item 2 under
    // the default Command.
    struct Case {
        std::uint16_t code;
        input::ModifierFlags flags;
        bool consumed;
        std::vector<QuillmarKeyCode> inserted;
    } cases[] = {
        {input::vk::W, flags::Command, true, {QuillmarKeyCode::keyW}},
        {input::vk::Key2, flags::Command | flags::Shift, true, {QuillmarKeyCode::key2}},
        {input::vk::M, flags::Command, false, {}},     // no item shows M
        {input::vk::Grave, flags::Command, false, {}}, // no quick-select key at all
        {input::vk::Key1, 0, false, {}},               // modifier not held
    };
    for (const auto& c : cases) {
        // The vector collects over the whole test, so it is emptied before the next case.
        inserted.clear();
        EXPECT_EQ(keys->handleLocalKeyEvent(down(c.code, c.flags)), c.consumed) << c.code;
        EXPECT_EQ(inserted, c.inserted) << c.code;
    }
}

TEST_F(QuickSelectKeysTest, WithoutKeystrokesTheUserIsToldAndNothingIsPasted) {
    trusted = false;
    // The key is not consumed, and the alert comes once in place of the paste.
    EXPECT_FALSE(keys->handleLocalKeyEvent(down(input::vk::Key1, flags::Command)));
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(alerts, 1);
}

// Search mode and title focus are both set at first, and search mode wins. The publishers are
// merely counted here and change no state, so the test clears a flag itself before the next press.
TEST_F(QuickSelectKeysTest, EscapeLeavesOneStateAtATime) {
    vm.inSearchMode = true;
    vm.titleTextFieldFocused = true;
    EXPECT_TRUE(keys->handleLocalKeyEvent(down(input::vk::Escape)));
    EXPECT_EQ(quitSearch, 1);
    EXPECT_EQ(dismissed, 0);

    vm.inSearchMode = false;
    EXPECT_TRUE(keys->handleLocalKeyEvent(down(input::vk::Escape)));
    EXPECT_EQ(loseTitle, 1);

    vm.titleTextFieldFocused = false;
    vm.isDisplayingQuickPreview = true;
    EXPECT_TRUE(keys->handleLocalKeyEvent(down(input::vk::Escape)));
    EXPECT_EQ(closePreview, 1);
    EXPECT_EQ(dismissed, 0);

    vm.isDisplayingQuickPreview = false;
    EXPECT_TRUE(keys->handleLocalKeyEvent(down(input::vk::Escape)));
    EXPECT_EQ(dismissed, 1);
    // Four presses gave three publisher signals and one dismissal, so no press left two states at
    // once.
    EXPECT_EQ(quitSearch + loseTitle + closePreview, 3);
}

TEST_F(QuickSelectKeysTest, KeysPassWhileNeitherWindowIsKey) {
    // Everything else is as in the tests where these keys work, so the missing reaction comes from
    // this flag alone.
    panelIsKey = false;
    EXPECT_FALSE(keys->handleLocalKeyEvent(down(input::vk::Escape)));
    EXPECT_FALSE(keys->handleLocalKeyEvent(down(input::vk::Key1, flags::Command)));
    keys->handleLocalKeyEvent(key(Type::FlagsChanged, input::vk::Command, flags::Command));
    EXPECT_EQ(vm.quickInsertMode.get(), QuickInsertMode::turnOff);
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(dismissed, 0);
}

TEST_F(QuickSelectKeysTest, NumberKeysInLabelOrder) {
    // Zero comes last, as on the keyboard row: index 0 is key 1 and index 9 is key 0. The index is
    // used to find the item for a key, so the order matters.
    const QList<QuillmarKeyCode> expected = {QuillmarKeyCode::key1, QuillmarKeyCode::key2, QuillmarKeyCode::key3,
                                             QuillmarKeyCode::key4, QuillmarKeyCode::key5, QuillmarKeyCode::key6,
                                             QuillmarKeyCode::key7, QuillmarKeyCode::key8, QuillmarKeyCode::key9,
                                             QuillmarKeyCode::key0};
    EXPECT_EQ(QuickSelectKeys::numberKeys(), expected);
}

TEST_F(QuickSelectKeysTest, InstalledTwiceAKeyIsStillHandledOnce) {
    keys->install();
    keys->install();
    QWindow window;
    // Qt's Control modifier counts as Command here, which is the default quick-paste modifier.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"));
    // sendEvent runs the filters before it returns, so the result can be checked at once. A second
    // active filter would show as a second entry in inserted.
    const bool delivered = QCoreApplication::sendEvent(&window, &press);
    EXPECT_EQ(inserted, std::vector<QuillmarKeyCode>{QuillmarKeyCode::key1});
    EXPECT_TRUE(delivered); // consumed by the filter
    // One remove is enough after two installs.
    keys->remove();
    inserted.clear();
    // Uses a new event, since the first one has already been through a delivery that may have
    // changed its state.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"));
    QCoreApplication::sendEvent(&window, &again);
    EXPECT_TRUE(inserted.empty());
}

} // namespace
