/*
 * Drives GlobalShortcuts by its two ways in: handleShortcut, called with the stored key names, and
 * the QActions that menuAction returns. The fixture connects it to a Harness with a view model, a
 * presenter and adjustable cursor and status item positions, so results are read from view model
 * signals, from window state and from the toast. Settings go through the shared defaults: a test
 * writes a value there and waits until the matching action changes. The two table tests at the top
 * check the key names and the terminal rule without any window.
 */
#include "Quillmar/App/GlobalShortcuts.h"

#include "HUDKit/HUD.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/App/tests/WindowsTestSupport.h"
#include "testing/TestSupport.h"

#include <QAction>
#include <QLabel>
#include <gtest/gtest.h>

using namespace windowtest;

namespace {

// Builds the map in which a recorded shortcut is kept in the defaults. The two character entries
// differ in case alone: "l" is stored as "l" and as "L".
QVariantMap dictionary(int keyCode, qint64 flags, const char* chars) {
    return {{"charactersIgnoringModifiers", QString::fromLatin1(chars)},
            {"keyCode", keyCode},
            {"characters", QString::fromLatin1(chars).toUpper()},
            {"modifierFlags", flags}};
}

TEST(ShortcutKeyTest, RawValuesAndSets) {
    // Rows are matched to allShortcutKeys() by index, so this table has to follow that order. The
    // names double as defaults keys, which means that a renamed one would no longer find a
    // shortcut already stored.
    const char* expected[] = {"shortcuts-select-interface", "shortcuts-reset-state", "shortcuts-select-previous-list",
                              "shortcuts-select-next-list", "shortcuts-quick-select-list", "shortcuts-empty-clipboard",
                              "shortcuts-empty-items", "shortcuts-paste-as-plain-text"};
    int i = 0;
    for (ShortcutKey k : allShortcutKeys()) {
        EXPECT_EQ(rawValue(k), expected[i]);
        EXPECT_EQ(shortcutKeyFromRawValue(expected[i]), k);
        ++i;
    }
    EXPECT_EQ(i, 8);
    // The lookup is exact: the empty name, a trailing space, other capitals and the name of the
    // enumerator are all refused.
    for (const char* bad : {"", "shortcuts-select-interface ", "Shortcuts-Reset-State", "showInterface"})
        EXPECT_FALSE(shortcutKeyFromRawValue(bad)) << bad;
    EXPECT_EQ(globalShortcutKeys()[0], ShortcutKey::showInterface);
    EXPECT_EQ(globalShortcutKeys()[3], ShortcutKey::pasteAsPlainText);
    for (ShortcutKey k : menuShortcutKeys()) EXPECT_FALSE(isGlobalShortcut(k));
    for (ShortcutKey k : globalShortcutKeys()) EXPECT_TRUE(isGlobalShortcut(k));
}

TEST(ShortcutKeyTest, OnlyShowInterfaceOnTheTerminalPasteKeyIsHandedOnToTerminals) {
    namespace f = input::flags;
    using input::Shortcut;
    // One key and one combination qualify: showInterface on V with Shift and Command. Caps Lock is
    // ignored in the comparison, whereas an added Option, a missing Shift, another letter or
    // another action gives false.
    struct Row {
        ShortcutKey key;
        Shortcut shortcut;
        bool handsOn;
    } rows[] = {
        {ShortcutKey::showInterface, Shortcut{input::vk::V, f::Shift | f::Command, "V", "v"}, true},
        {ShortcutKey::showInterface, Shortcut{input::vk::V, f::Shift | f::Command | f::CapsLock}, true},
        {ShortcutKey::showInterface, Shortcut{input::vk::V, f::Command}, false},
        {ShortcutKey::showInterface, Shortcut{input::vk::V, f::Shift | f::Command | f::Option}, false},
        {ShortcutKey::showInterface, Shortcut{input::vk::C, f::Shift | f::Command}, false},
        {ShortcutKey::pasteAsPlainText, Shortcut{input::vk::V, f::Shift | f::Command}, false},
        {ShortcutKey::emptyClipboard, Shortcut{input::vk::V, f::Shift | f::Command}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GlobalShortcuts::handsOnToTerminals(r.key, r.shortcut), r.handsOn)
            << rawValue(r.key).toStdString() << " " << r.shortcut.displayString().toStdString();
}

class GlobalShortcutsTest : public testing::Test {
protected:
    Harness h;
    // The object is built from raw pointers into `h`, so `h` has to be declared first and outlive
    // it.
    std::unique_ptr<GlobalShortcuts> shortcuts = std::make_unique<GlobalShortcuts>(h.viewModel.get(), h.presenter.get());
    void TearDown() override {
        // Destroyed before the registered defaults are cleared, so it can no longer react to that
        // change. The defaults are shared by the process, and clearing them keeps them from
        // reaching the next test.
        shortcuts.reset();
        sharedDefaults().registerDefaults({});
    }
};

TEST_F(GlobalShortcutsTest, MenuKeyEquivalentsFollowTheSettings) {
    // The defaults must be in place before registerShortcuts, because the checks that follow read
    // the default keys without waiting.
    sharedDefaults().registerDefaults(appRegisteredDefaults());
    shortcuts->registerShortcuts();
    QAction* reset = shortcuts->menuAction(ShortcutKey::resetState);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(reset->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(shortcuts->menuAction(ShortcutKey::showPreviousList)->shortcut(),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_BracketLeft));
    // Quick select has an action but no default key. Showing the interface is a global shortcut
    // and so has no menu action; menuAction returns null for it.
    EXPECT_TRUE(shortcuts->menuAction(ShortcutKey::quickSelectList)->shortcut().isEmpty());
    EXPECT_EQ(shortcuts->menuAction(ShortcutKey::showInterface), nullptr);

    // Recorded and cleared in the settings: applied at once.
    sharedDefaults().set(rawValue(ShortcutKey::quickSelectList), dictionary(37, 0x100000, "l"));
    // The change need not have reached the action when set() returns, so the test polls for it.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !shortcuts->menuAction(ShortcutKey::quickSelectList)->shortcut().isEmpty(); }));
    EXPECT_EQ(shortcuts->menuAction(ShortcutKey::quickSelectList)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    // A stored value that is not a shortcut still hides the registered default, and the action
    // ends up without a key. Removing the stored value lets the default show through again.
    sharedDefaults().set(rawValue(ShortcutKey::resetState), QString("not a shortcut"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return reset->shortcut().isEmpty(); }));
    sharedDefaults().remove(rawValue(ShortcutKey::resetState));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !reset->shortcut().isEmpty(); })); // the default again

    shortcuts->unregisterShortcuts();
    EXPECT_TRUE(reset->shortcut().isEmpty());
    sharedDefaults().set(rawValue(ShortcutKey::resetState), dictionary(15, 0x100000, "r"));
    // The condition never holds, so this is a plain wait of 200 ms. It gives a late settings
    // change time to arrive; without it the next check would pass before anything could go wrong.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(reset->shortcut().isEmpty());
}

TEST_F(GlobalShortcutsTest, MenuActionsSendTheirCommands) {
    std::vector<WindowViewModel::SelectionTarget> targets;
    int quick = 0;
    h.subscriptions << h.viewModel->selectList.sink([&](WindowViewModel::SelectionTarget t) { targets.push_back(t); });
    h.subscriptions << h.viewModel->quickSelectList.sink([&](const platform::Void&) { ++quick; });
    // registerShortcuts has not been called here: the actions exist and work from construction on,
    // and registering concerns their keys.
    shortcuts->menuAction(ShortcutKey::showPreviousList)->trigger();
    shortcuts->menuAction(ShortcutKey::showNextList)->trigger();
    shortcuts->menuAction(ShortcutKey::resetState)->trigger(); // no list selected: the first list
    shortcuts->menuAction(ShortcutKey::quickSelectList)->trigger();
    using ST = WindowViewModel::SelectionTarget;
    EXPECT_EQ(targets, (std::vector<ST>{ST::previous, ST::next, ST::first}));
    EXPECT_EQ(quick, 1);
}

TEST_F(GlobalShortcutsTest, EveryWindowOfThePresenterGetsTheMenuActions) {
    // Both windows are shown after the shortcuts object was made, so the actions have to reach
    // windows that come up later.
    h.presenter->showFloatPanel(AppearPosition::cursor);
    h.presenter->showPreferencesWindow(WindowViewModel::PreferenceTab::general);
    for (QWidget* w : {static_cast<QWidget*>(h.panel()), static_cast<QWidget*>(h.presenter->preferencesWindow())})
        EXPECT_TRUE(w->actions().contains(shortcuts->menuAction(ShortcutKey::resetState)));
}

TEST_F(GlobalShortcutsTest, ShowInterfaceTogglesThePanel) {
    int highlights = 0;
    QObject::connect(shortcuts.get(), &GlobalShortcuts::statusItemHighlightRequested, [&] { ++highlights; });
    h.statusItem = platform::Rect(1000, 876, 24, 24);

    shortcuts->handleShortcut("shortcuts-select-interface");
    ASSERT_NE(h.panel(), nullptr);
    EXPECT_TRUE(h.panel()->isVisible());
    // The y axis points up here. The panel's top edge is 175 + 700 = 875, one unit below the
    // status item's lower edge at 876, and both start at x = 1000.
    EXPECT_EQ(h.panel()->frame(), platform::Rect(1000, 175, 360, 700));
    EXPECT_EQ(highlights, 1);

    shortcuts->handleShortcut("shortcuts-select-interface");
    // Hiding may take a while after the call, hence the wait; showing is checked directly.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !h.panel()->isVisible(); }, std::chrono::seconds(10)));

    // At the cursor: no highlight.
    sharedDefaults().set(rawValue(SettingsKey::appearPosition), qint64(1));
    h.desktop->cursor = {300, 600};
    shortcuts->handleShortcut("shortcuts-select-interface");
    EXPECT_TRUE(h.panel()->isVisible());
    // Still 1 after three calls: neither hiding the panel nor showing it at the cursor asks for
    // the highlight.
    EXPECT_EQ(highlights, 1);
}

TEST_F(GlobalShortcutsTest, ShowInterfaceWhilePinnedLeavesThePanel) {
    h.viewModel->enableNewPinFeature = true;
    shortcuts->handleShortcut("shortcuts-select-interface");
    h.presenter->togglePinned();
    shortcuts->handleShortcut("shortcuts-select-interface");
    // A plain wait of 600 ms. As the panel may hide with a delay, a check made straight after the
    // call would not prove that it stays.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(h.panel()->isVisible());
}

TEST_F(GlobalShortcutsTest, ShowInterfaceWithTheStandaloneWindowBringsItToTheCursor) {
    h.presenter->showStandaloneWindow();
    MainWindowBase* window = h.presenter->mainWindow();
    ASSERT_NE(window, nullptr);
    sharedDefaults().set(rawValue(SettingsKey::appearPosition), qint64(1));
    h.desktop->cursor = {320, 500};
    shortcuts->handleShortcut("shortcuts-select-interface");
    // The cursor is kept in coordinates with y pointing up, while pos() uses Qt's with y pointing
    // down, so the point is converted first.
    EXPECT_EQ(window->pos(), platform::qtFromFlipped(h.desktop->cursor).toPoint());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(h.panel(), nullptr); // the panel is not touched
}

TEST_F(GlobalShortcutsTest, EmptyClipboardClearsItAndShowsTheToast) {
    pasteboard::MemoryPasteboard board;
    // The general pasteboard is process-wide and now points to a local object. It has to be set
    // back to null before `board` goes out of scope.
    pasteboard::Pasteboard::setGeneralForTesting(&board);
    pasteboard::PasteboardItem item;
    item.setData(QByteArray("secret"), QStringLiteral("public.utf8-plain-text"));
    ASSERT_TRUE(board.writeItems({item}));
    shortcuts->handleShortcut("shortcuts-empty-clipboard");
    EXPECT_EQ(board.itemCount(), 0);
    ASSERT_NE(HUD::window(), nullptr);
    const auto labels = HUD::window()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels.front()->text(), "Clipboard is Emptied");
    // The toast goes away by itself. Waiting for that also keeps its window from reaching into the
    // next test.
    EXPECT_TRUE(qmtest::waitUntil([] { return HUD::window() == nullptr; }, std::chrono::seconds(10)));
    pasteboard::Pasteboard::setGeneralForTesting(nullptr);
}

TEST_F(GlobalShortcutsTest, EmptyItemsOnlyAfterConfirmation) {
    int emptied = 0;
    bool answer = false;
    int asked = 0;
    shortcuts->setEmptyItemsAction([&] { ++emptied; });
    // The callback reads `answer` by reference, so the same one refuses the first time and agrees
    // the second.
    shortcuts->setEmptyItemsConfirmation([&] {
        ++asked;
        return answer;
    });
    shortcuts->handleShortcut("shortcuts-empty-items");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(emptied, 0);
    answer = true;
    shortcuts->handleShortcut("shortcuts-empty-items");
    EXPECT_EQ(emptied, 1);
}

TEST_F(GlobalShortcutsTest, PasteAsPlainTextAndMenuKeysAndUnknownKeys) {
    int plain = 0, resets = 0;
    h.subscriptions << h.viewModel->pasteAsPlainText.sink([&](const platform::Void&) { ++plain; });
    h.subscriptions << h.viewModel->selectList.sink([&](WindowViewModel::SelectionTarget) { ++resets; });
    shortcuts->handleShortcut("shortcuts-paste-as-plain-text");
    EXPECT_EQ(plain, 1);
    // Menu keys belong to their actions, so handleShortcut ignores them just as it ignores an
    // unknown name. Otherwise the selectList counter would rise here.
    for (const char* k : {"shortcuts-reset-state", "shortcuts-select-previous-list", "shortcuts-select-next-list",
                          "shortcuts-quick-select-list", "nonsense"})
        shortcuts->handleShortcut(k);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(h.panel(), nullptr);
}

} // namespace
