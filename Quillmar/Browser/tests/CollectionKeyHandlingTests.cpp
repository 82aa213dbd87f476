/*
 * Checks the key handling of the item list in two layers. The first test runs a table of key
 * presses through decideCollectionKey, which takes a press and the current state as plain values
 * and returns an action, so no widget is needed. The second sends real Qt key events through
 * CollectionKeyHandler to a fake host and checks which closure or host call follows. The settings
 * it changes between presses must take effect on the next press.
 */
#include "Quillmar/Browser/CollectionKeyHandling.h"
#include "Quillmar/Browser/tests/FakeCollectionHost.h"

#include "Platform/Input/KeyCodes.h"
#include "Quillmar/Common/SettingsKey.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

using Kind = CollectionKeyAction::Kind;
using Target = WindowViewModel::SelectionTarget;

namespace {

constexpr input::ModifierFlags kNone = 0, kShift = 0x20000, kControl = 0x40000, kOption = 0x80000,
                               kCommand = 0x100000, kPad = 0x200000, kFn = 0x800000;
// Arrow presses carry both of these bits even with no modifier held, so the rows for arrows
// include them: a decision that took any set bit for a held modifier would miss a plain arrow.
constexpr input::ModifierFlags kArrowFlags = kPad | kFn;
// No text at all, which is not the same as an empty text: with a selection, an empty text starts a
// search for "" while an absent one goes to the base.
const std::optional<QString> kAbsent;

// For actions with neither target nor text. The unused fields are filled with fixed values because
// the comparison covers the whole action.
CollectionKeyAction a(Kind k) { return {k, Target::empty, {}}; }
CollectionKeyAction item(Target t) { return {Kind::selectItem, t, {}}; }
CollectionKeyAction list(Target t) { return {Kind::selectList, t, {}}; }
// The text is what the search starts with; the vim slash row expects an empty one, since the slash
// is a command there and not input.
CollectionKeyAction search(const QString& s) { return {Kind::enterSearch, Target::empty, s}; }

// One row of the table: c, k and m are the characters, the key code and the modifier bits of the
// press; plainTextMode, vim and selection are the state it meets. The name appears only in the
// failure message.
struct KeyCase {
    const char* name;
    std::optional<QString> c;
    std::uint16_t k;
    input::ModifierFlags m;
    qint64 plainTextMode;
    bool vim;
    bool selection;
    CollectionKeyAction expected;
};

// Decodes as UTF-8, so rows may hold other scripts, combining marks and the private-use characters
// of the function keys.
QString s(const char* text) { return QString::fromUtf8(text); }

} // namespace

// Many rows come in pairs that differ in one input, which shows what that input decides. Return
// gives returnKey with a selection and consume without one. Option-a starts a search while Option
// is the plain-text modifier, and goes to the base when that setting is -1.
TEST(CollectionKeyHandling, TheDecisionTable) {
    using namespace input;
    const qint64 opt = kOption; // the registered plain-text modifier
    // Keys that act on items are consumed when nothing is selected, so they do not travel on to
    // the base, whereas Left and the page keys give the same kind of result with or without a
    // selection. A new row should state both the modifier bits and the selection, as either can
    // change the outcome.
    const QList<KeyCase> cases = {
        // Vim letters navigate only when the setting is on.
        {"vim j", s("j"), vk::J, kNone, opt, true, true, item(Target::next)},
        {"vim k", s("k"), vk::K, kNone, opt, true, false, item(Target::previous)},
        {"vim h", s("h"), vk::H, kNone, opt, true, true, list(Target::previous)},
        {"vim l", s("l"), vk::L, kNone, opt, true, true, list(Target::next)},
        {"vim slash opens an empty search", s("/"), vk::Slash, kNone, opt, true, true, search(QString())},
        {"j without vim searches", s("j"), vk::J, kNone, opt, false, true, search("j")},
        {"slash without vim searches", s("/"), vk::Slash, kNone, opt, false, false, search("/")},
        {"Shift-j is no vim letter", s("J"), vk::J, kShift, opt, true, true, search("J")},
        {"vim j with Option (the plain-text modifier)", s("j"), vk::J, kOption, opt, true, true, item(Target::next)},
        // Typing starts a search, with or without a selection.
        {"a letter", s("a"), vk::A, kNone, opt, false, false, search("a")},
        {"a digit", s("7"), vk::Key7, kNone, opt, false, true, search("7")},
        {"a letter of another script", s("ж"), vk::A, kNone, opt, false, true, search(s("ж"))},
        {"a letter with a mark", s("e\u0301"), vk::E, kNone, opt, false, true, search(s("e\u0301"))},
        {"Option-letter", s("a"), vk::A, kOption, opt, false, true, search("a")},
        {"an empty text searches", s(""), vk::A, kNone, opt, false, true, search("")},
        {"punctuation", s("#"), 20, kShift, opt, false, false, search("#")},
        {"a double quote", s("\""), vk::Quote, kShift, opt, false, true, search("\"")},
        {"question mark", s("?"), vk::Slash, kShift, opt, false, true, search("?")},
        {"backslash with a selection", s("\\"), vk::Backslash, kNone, opt, false, true, a(Kind::passToBase)},
        {"backslash without one", s("\\"), vk::Backslash, kNone, opt, false, false, a(Kind::consume)},
        {"vertical bar", s("|"), vk::Backslash, kShift, opt, false, true, a(Kind::passToBase)},
        // Keys that act on the selection.
        {"Return", s("\r"), vk::Return, kNone, opt, false, true, a(Kind::returnKey)},
        {"Return without selection", s("\r"), vk::Return, kNone, opt, false, false, a(Kind::consume)},
        {"keypad Enter", s("\u0003"), vk::KeypadEnter, kPad, opt, false, true, a(Kind::returnKey)},
        {"keypad Enter without selection", s("\u0003"), vk::KeypadEnter, kPad, opt, false, false, a(Kind::consume)},
        {"Control-keypad Enter without selection", s("\u0003"), vk::KeypadEnter, kPad | kControl, opt, false, false,
         a(Kind::returnKey)},
        {"Option-Return", s("\r"), vk::Return, kOption, opt, false, true, a(Kind::returnKey)},
        {"Option-Return, plain text is Command", s("\r"), vk::Return, kOption, kCommand, false, true, a(Kind::returnKey)},
        {"Command-Return, plain text is Command", s("\r"), vk::Return, kCommand, kCommand, false, true, a(Kind::returnKey)},
        {"Command-Return, plain text is Option", s("\r"), vk::Return, kCommand, opt, false, true, a(Kind::passToBase)},
        {"Space", s(" "), vk::Space, kNone, opt, false, true, a(Kind::space)},
        {"Space without selection", s(" "), vk::Space, kNone, opt, false, false, a(Kind::consume)},
        {"Delete", s("\u007F"), vk::Delete, kNone, opt, false, true, a(Kind::deleteItems)},
        {"Delete without selection", s("\u007F"), vk::Delete, kNone, opt, false, false, a(Kind::consume)},
        {"Tab", s("\t"), vk::Tab, kNone, opt, false, true, a(Kind::passToBase)},
        {"Escape without selection", s("\u001B"), vk::Escape, kNone, opt, false, false, a(Kind::consume)},
        {"no characters", kAbsent, 0x7F, kNone, opt, false, true, a(Kind::passToBase)},
        {"no characters, no selection", kAbsent, 0x7F, kNone, opt, false, false, a(Kind::consume)},
        // Arrows and Control-n/p select the first item when nothing is selected.
        {"Down without selection", s("\uF701"), vk::DownArrow, kArrowFlags, opt, false, false, a(Kind::selectFirstItem)},
        {"Up without selection", s("\uF700"), vk::UpArrow, kArrowFlags, opt, false, false, a(Kind::selectFirstItem)},
        {"Shift-Down without selection", s("\uF701"), vk::DownArrow, kArrowFlags | kShift, opt, false, false,
         a(Kind::selectFirstItem)},
        {"Down with selection", s("\uF701"), vk::DownArrow, kArrowFlags, opt, false, true, a(Kind::passToBase)},
        {"Option-Up with selection", s("\uF700"), vk::UpArrow, kArrowFlags | kOption, opt, false, true, a(Kind::passToBase)},
        {"Control-n without selection", s("n"), vk::N, kControl, opt, false, false, a(Kind::selectFirstItem)},
        {"Control-p with selection", s("p"), vk::P, kControl, opt, false, true, a(Kind::passToBase)},
        {"Control-x", s("x"), vk::X, kControl, opt, false, true, a(Kind::passToBase)},
        {"Left", s("\uF702"), vk::LeftArrow, kArrowFlags, opt, false, false, a(Kind::passToBase)},
        {"F5", s("\uF708"), vk::F5, kFn, opt, false, true, a(Kind::passToBase)},
        // The page keys.
        {"Page Down", s("\uF72D"), vk::PageDown, kFn, opt, false, false, a(Kind::pageDown)},
        {"Page Up", s("\uF72C"), vk::PageUp, kFn, opt, false, true, a(Kind::pageUp)},
        {"Home", s("\uF729"), vk::Home, kFn, opt, false, true, a(Kind::scrollToTop)},
        {"End", s("\uF72B"), vk::End, kFn, opt, false, false, a(Kind::scrollToEnd)},
        {"Option-Page Down", s("\uF72D"), vk::PageDown, kFn | kOption, opt, false, true, a(Kind::pageDown)},
        {"Command-End without characters", kAbsent, vk::End, kCommand, opt, false, true, a(Kind::scrollToEnd)},
        // Device-dependent bits do not count; a negative plain-text setting matches nothing.
        {"Return with device bits", s("\r"), vk::Return, 0x108, opt, false, true, a(Kind::returnKey)},
        {"Option-a, negative plain-text setting", s("a"), vk::A, kOption, -1, false, true, a(Kind::passToBase)},
        {"a, negative plain-text setting", s("a"), vk::A, kNone, -1, false, true, search("a")},
        {"Option-Return, negative plain-text setting", s("\r"), vk::Return, kOption, -1, false, true, a(Kind::returnKey)},
    };
    for (const KeyCase& c : cases) {
        // A failed row does not stop the loop, so one run reports all the rows that differ, each
        // with the action it got and the one expected.
        const CollectionKeyAction got = decideCollectionKey({c.c, c.k, c.m}, {c.plainTextMode, c.vim, c.selection});
        EXPECT_EQ(got, c.expected) << c.name << ": got " << got.description().toStdString() << ", expected "
                                   << c.expected.description().toStdString();
    }
}

// The calls list records closures in the order they fire, so a closure that fires twice or not at
// all shows up in one comparison. Keys that go to the host instead are checked through what the
// host recorded.
TEST(CollectionKeyHandling, TheHandlerCallsItsClosuresAndReadsTheSettingsOnEveryPress) {
    sharedDefaults().set(SettingsKey::plainTextMode, qint64(0x80000));
    sharedDefaults().set(SettingsKey::navigationByVimKey, false);
    FakeCollectionHost host(4);
    CollectionKeyHandler keys;
    QStringList calls;
    keys.onReturnAction = [&] { calls << "return"; };
    keys.onDeleteAction = [&] { calls << "delete"; };
    keys.onSpaceAction = [&] { calls << "space"; };
    keys.onSelectItemAction = [&](Target t) { calls << QString("item %1").arg(int(t)); };
    keys.onSelectListAction = [&](Target t) { calls << QString("list %1").arg(int(t)); };
    keys.onEnterSearchAction = [&](std::optional<QString> t) { calls << "search " + t.value_or("<none>"); };

    // Returns what keyPress returns: true when the press was consumed, false when the view should
    // handle it itself.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, const QString& text) {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        return keys.keyPress(e, host);
    };
    // Vim keys are off, so this j lands in the search closure as "search j". The same key two
    // lines on is logged as "item 3", the number of Target::next, with the handler object
    // unchanged in between.
    EXPECT_TRUE(press(Qt::Key_J, Qt::NoModifier, "j"));
    sharedDefaults().set(SettingsKey::navigationByVimKey, true);
    EXPECT_TRUE(press(Qt::Key_J, Qt::NoModifier, "j"));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r")) << "nothing selected: consumed, no closure";
    // Qt delivers an arrow without text. With nothing selected it selects row 0 through the host
    // and calls no closure, so it leaves no entry in calls.
    EXPECT_TRUE(press(Qt::Key_Down, Qt::NoModifier, QString()));
    EXPECT_EQ(host.selection(), QList<int>{0}) << "the first item, told to the owner";
    EXPECT_EQ(host.notified, QList<QList<int>>{{0}});
    EXPECT_EQ(host.scrolls.first().second, CollectionScrollPosition::none);
    EXPECT_FALSE(press(Qt::Key_Down, Qt::NoModifier, QString())) << "with a selection the view moves it";
    // From here row 0 is selected, so Return acts. Keypad Enter and Alt-Return give the same
    // action, the latter because Alt counts as Option, the plain-text modifier set above. Together
    // they make the three "return" entries.
    EXPECT_TRUE(press(Qt::Key_Return, Qt::NoModifier, "\r"));
    EXPECT_TRUE(press(Qt::Key_Enter, Qt::KeypadModifier, "\r"));
    EXPECT_TRUE(press(Qt::Key_Return, Qt::AltModifier, "\r"));
    // Qt's Backspace is the key that the table calls Delete, so it reaches the delete closure.
    EXPECT_TRUE(press(Qt::Key_Backspace, Qt::NoModifier, "\b"));
    EXPECT_TRUE(press(Qt::Key_Space, Qt::NoModifier, " "));
    EXPECT_TRUE(press(Qt::Key_Home, Qt::NoModifier, QString()));
    EXPECT_TRUE(press(Qt::Key_PageDown, Qt::NoModifier, QString()));
    // Seven entries for the presses so far: the Return without a selection, both Downs, Home and
    // Page Down are absent, because none of them calls a closure.
    EXPECT_EQ(calls, (QStringList{"search j", "item 3", "return", "return", "return", "delete", "space"}));
    EXPECT_EQ(host.scrolledTo, QList<QPointF>{QPointF(0, -90)}) << "Home: just below the header";
    EXPECT_EQ(host.pagesDown, 1);

    // The new value is the Command bit. Qt's Control modifier stands for Command here, so
    // Control-Return now matches the plain-text modifier; under the Option setting the table sends
    // Command-Return to the base.
    sharedDefaults().set(SettingsKey::plainTextMode, qint64(0x100000));
    calls.clear();
    EXPECT_TRUE(press(Qt::Key_Return, Qt::ControlModifier, "\r")) << "Command is now the plain-text modifier";
    EXPECT_EQ(calls, QStringList{"return"});

    // Unset closures: the key does nothing, the press is still consumed.
    CollectionKeyHandler bare;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, "\b");
    // The host still has row 0 selected, so the press does get as far as the missing delete
    // closure. Without a selection it would be consumed earlier and prove nothing about unset
    // closures.
    EXPECT_TRUE(bare.keyPress(del, host));
}
