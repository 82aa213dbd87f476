// The window view model's delivery rules and operations, and the small request types it carries.
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

TEST(CopyPasteActionTypes, TextFormsFromRawValues) {
    using T = CopyPasteAction::PreferTextType;
    // Matching is exact: a different capital or a trailing space gives none instead of the nearest
    // form.
    const std::vector<std::pair<QString, std::optional<T>>> cases = {
        {"userDefaults", T::userDefaults},
        {"plainText", T::plainText},
        {"originText", T::originText},
        {"plainTextWithDashBullet", T::plainTextWithDashBullet},
        {"plainTextWithStarBullet", T::plainTextWithStarBullet},
        {"plainTextWithNumberedBullet", T::plainTextWithNumberedBullet},
        {"plainTextWithoutBullet", T::plainTextWithoutBullet},
        {"markdownForURL", T::markdownForURL},
        {"PlainText", std::nullopt},
        {"", std::nullopt},
        {"plainText ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(preferTextTypeFromRawValue(text), expected) << text.toStdString();
        // Known forms must also convert back to the same text, so the two conversions cannot drift
        // apart.
        if (expected) EXPECT_EQ(rawValue(*expected), text);
    }
    // Stops the test before index 7 is read from a shorter list. A new form changes this count and
    // needs a row in the table above.
    ASSERT_EQ(allPreferTextTypes().size(), 8u);
    EXPECT_EQ(int(allPreferTextTypes()[7]), int(T::markdownForURL));
}

TEST(CopyPasteActionTypes, QuickSelectKeysFromKeyCodes) {
    EXPECT_EQ(quillmarKeyCodeFromKeyCode(9), QuillmarKeyCode::keyV);
    EXPECT_EQ(quillmarKeyCodeFromKeyCode(0), QuillmarKeyCode::keyA);
    EXPECT_EQ(quillmarKeyCodeFromKeyCode(46), QuillmarKeyCode::keyM);
    // Several of these codes lie between valid ones, for example 10 after keyV at 9, so a plain
    // range check would not be enough. 0xFFFF covers the top of the 16-bit range.
    for (std::uint16_t code : {10, 24, 27, 30, 33, 36, 39, 41, 42, 43, 44, 47, 126, 0xFFFF})
        EXPECT_FALSE(quillmarKeyCodeFromKeyCode(code).has_value()) << code;
    // Every key comes back from its own code, and the labels run digits then the letter rows.
    QString labels;
    for (QuillmarKeyCode k : allQuillmarKeyCodes()) {
        EXPECT_EQ(quillmarKeyCodeFromKeyCode(rawValue(k)), k);
        labels += displayCharacter(k);
    }
    // One string checks order, count and labels together: 10 digits and 26 letters. keyW is the
    // only label in lower case, and the line below pins that separately.
    EXPECT_EQ(labels, "1234567890QwERTYUIOPASDFGHJKLZXCVBNM");
    EXPECT_EQ(displayCharacter(QuillmarKeyCode::keyW), "w");
    EXPECT_EQ(displayCharacter(QuillmarKeyCode::keyV), "V");
}

class WindowViewModelTest : public kitfixture::StoreTest {
protected:
    // The base class runs first because the lists are created in its view(). The settings are
    // cleared so that each model built in a test starts from the defaults and not from a value
    // left in the shared store.
    void SetUp() override {
        kitfixture::StoreTest::SetUp();
        for (SettingsKey k : {SettingsKey::stopMonitorPasteboard, SettingsKey::hideStatusBar,
                              SettingsKey::enableNewPinWindowFeature})
            sharedDefaults().remove(k);
        allList = PasteList::getOrCreateDefaultAllList(view());
        normalList = view().insert<PasteList>();
        normalList->setName("Work");
        normalList->setListType(PasteList::normalListType);
    }
    // Clears the same keys as SetUp, so a setting written by a test here does not reach tests of
    // other fixtures; a key added to one loop belongs in the other.
    void TearDown() override {
        for (SettingsKey k : {SettingsKey::stopMonitorPasteboard, SettingsKey::hideStatusBar,
                              SettingsKey::enableNewPinWindowFeature})
            sharedDefaults().remove(k);
        kitfixture::StoreTest::TearDown();
    }

    // Records, in order, what the model sends on the subjects the two reset operations use.
    QStringList record(WindowViewModel& vm, const std::function<void()>& body) {
        QStringList sent;
        // The handlers hold `sent` by reference, so the subscriptions must not outlive this call.
        platform::CancellableSet subs;
        subs << vm.quitSearchMode.sink([&](const platform::Void&) { sent << "quitSearchMode"; });
        subs << vm.resetState.sink([&](const platform::Void&) { sent << "resetState"; });
        // Enum arguments are recorded as their numbers, so an expected "selectList:0" depends on
        // the order of the enumerators.
        subs << vm.selectList.sink([&](WindowViewModel::SelectionTarget t) { sent << QString("selectList:%1").arg(int(t)); });
        subs << vm.selectItem.sink([&](WindowViewModel::SelectionTarget t) { sent << QString("selectItem:%1").arg(int(t)); });
        subs << vm.scrollList.sink([&](WindowViewModel::ScrollDirection d) { sent << QString("scrollList:%1").arg(int(d)); });
        // Runs after all handlers are attached, since these subjects do not replay earlier values.
        // The list is returned straight afterwards, so only what is sent before `body` returns is
        // recorded.
        body();
        return sent;
    }

    PasteList* allList = nullptr;
    PasteList* normalList = nullptr;
};

TEST_F(WindowViewModelTest, StartsFromTheStoredSettingsAndFollowsThePinFeature) {
    // Has to be stored before the model is built, because the constructor takes its starting
    // values from the settings.
    sharedDefaults().set(SettingsKey::stopMonitorPasteboard, true);
    sharedDefaults().set(SettingsKey::hideStatusBar, true);
    WindowViewModel vm;
    EXPECT_TRUE(vm.stopMonitorPasteboard());
    EXPECT_TRUE(vm.hideStatusBar());
    EXPECT_FALSE(vm.enableNewPinFeature());
    EXPECT_FALSE(vm.coreDataIsReady());
    EXPECT_EQ(vm.quickInsertMode(), QuickInsertMode::turnOff);

    sharedDefaults().set(SettingsKey::enableNewPinWindowFeature, true);
    // The change may reach the model after set() returns, so the test waits for it, at most five
    // seconds. Switching back to false shows that the model keeps following and does not react
    // just once.
    EXPECT_TRUE(qmtest::waitUntil([&] { return vm.enableNewPinFeature(); }, std::chrono::seconds(5)));
    sharedDefaults().set(SettingsKey::enableNewPinWindowFeature, false);
    EXPECT_TRUE(qmtest::waitUntil([&] { return !vm.enableNewPinFeature(); }, std::chrono::seconds(5)));
    // hideStatusBar is read once: afterwards the field leads.
    sharedDefaults().set(SettingsKey::hideStatusBar, false);
    // Lets queued notifications arrive first; without this the next check could pass merely
    // because it came too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(vm.hideStatusBar());
}

TEST_F(WindowViewModelTest, PublishedFieldsReplayTheirValueSubjectsDoNot) {
    WindowViewModel vm;
    std::vector<bool> ready;
    auto c1 = vm.coreDataIsReady.publisher().sink([&](bool v) { ready.push_back(v); });
    int updates = 0;
    auto c2 = vm.pasteItemsDidUpdate.sink([&](const platform::Void&) { ++updates; });
    int accessory = 0;
    auto c3 = vm.accessoryModePublisher.sink([&](const platform::Void&) { ++accessory; });
    // Subscribing to a published field delivers its current value at once, while the plain subject
    // stays silent until something is sent.
    EXPECT_EQ(ready, std::vector<bool>{false});
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(accessory, 1); // the current value, at once
    vm.coreDataIsReady = true;
    vm.coreDataIsReady = true; // an equal value is announced again
    vm.pasteItemsDidUpdate.send();
    vm.accessoryModePublisher.send();
    // One replayed value and two assignments: equal values are not filtered out, so a subscriber
    // must cope with repeats.
    EXPECT_EQ(ready, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(accessory, 2);
}

TEST_F(WindowViewModelTest, ResetToDefaultState) {
    struct Case {
        const char* name;
        bool searching;
        int list; // 0 none, 1 All, 2 an ordinary list
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"search in history", true, 1, {"quitSearchMode", "resetState"}},
        {"history", false, 1, {"resetState"}},
        {"search in a list", true, 2, {"quitSearchMode", "selectList:0"}},
        {"a list", false, 2, {"selectList:0"}},
        {"no list", false, 0, {"selectList:0"}},
    };
    for (const auto& c : cases) {
        WindowViewModel vm;
        // State is set before recording starts, so nothing these assignments might send ends up in
        // the list. The expected order puts leaving the search first; then the history list gets
        // resetState, and any other list, or none, gets a selection instead.
        vm.inSearchMode = c.searching;
        vm.selectedList = c.list == 1 ? allList : c.list == 2 ? normalList : nullptr;
        EXPECT_EQ(record(vm, [&] { vm.resetToDefaultState(); }), c.expected) << c.name;
    }
}

TEST_F(WindowViewModelTest, ResetForNewItemAndTheHistoryListTest) {
    WindowViewModel vm;
    vm.selectedList = allList;
    // The order is part of the expectation: scroll, then list, then item. Searching only puts
    // quitSearchMode in front.
    const QStringList quiet = {"scrollList:0", "selectList:0", "selectItem:4"};
    EXPECT_EQ(record(vm, [&] { vm.resetForNewItem(); }), quiet);
    EXPECT_TRUE(vm.isHistoryListActive());

    vm.inSearchMode = true;
    // Sending quitSearchMode does not clear inSearchMode by itself. Nothing handles the message
    // here, so the history list still counts as inactive below and the test resets the flag by
    // hand.
    EXPECT_EQ(record(vm, [&] { vm.resetForNewItem(); }), QStringList{"quitSearchMode"} + quiet);
    EXPECT_FALSE(vm.isHistoryListActive()); // searching, even in the history list

    vm.inSearchMode = false;
    vm.selectedList = normalList;
    EXPECT_FALSE(vm.isHistoryListActive());
    vm.selectedList = nullptr;
    EXPECT_FALSE(vm.isHistoryListActive());
}

TEST(WindowTypes, EqualityLooksAtThePayloadOfItsCase) {
    using W = WindowViewModel::WindowType;
    using Tab = WindowViewModel::PreferenceTab;
    EXPECT_EQ(W::preferences(Tab::sync), W::preferences(Tab::sync));
    EXPECT_FALSE(W::preferences(Tab::sync) == W::preferences(Tab::about));
    EXPECT_FALSE(W::floatPanel() == W::welcome());
    QWidget a, b;
    EXPECT_EQ(W::close(&a), W::close(&a));
    // Widgets are compared by address: two default widgets are still different windows.
    EXPECT_FALSE(W::close(&a) == W::close(&b));
    // A null list is accepted and the kind is set all the same.
    EXPECT_EQ(W::editSmartList(nullptr).kind, W::Kind::editSmartList);
}

} // namespace
