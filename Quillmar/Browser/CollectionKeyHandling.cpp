/*
 * Decides what a key press in the item collection does, then does it. decideCollectionKey is a
 * pure function of the key and a small context, which keeps the rules apart from settings and
 * widgets; CollectionKeyHandler gathers that context for each press and passes the result to
 * perform. The modifiers choose between two rule sets, one for plain typing and one for modified
 * keys. A result of false from the handler means the key was not used and the caller should let
 * the base view have it.
 */
#include "Quillmar/Browser/CollectionKeyHandling.h"

#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Browser/ItemSelection.h"

#include <QKeyEvent>

#include <algorithm>
#include <array>

namespace {

using Kind = CollectionKeyAction::Kind;
using Target = WindowViewModel::SelectionTarget;

// Modifier bits as macOS key events carry them. All of them lie in the upper 16 bits, the part
// decideCollectionKey keeps.
constexpr input::ModifierFlags kShift = 0x20000;
constexpr input::ModifierFlags kControl = 0x40000;
constexpr input::ModifierFlags kOption = 0x80000;
constexpr input::ModifierFlags kNumericPad = 0x200000;

constexpr input::ModifierFlags kFunction = 0x800000;
// These keys are recognised by key code, not by character, so they work whatever character the
// event carries.
constexpr std::uint16_t kForwardDelete = 117;
constexpr std::uint16_t kDownArrow = 125, kUpArrow = 126, kPageDown = 121, kPageUp = 116, kHome = 115, kEnd = 119;

const QString kReturn = QStringLiteral("\r");
// The character of the Backspace key; forward Delete is matched by its key code instead.
const QString kDelete = QStringLiteral("\u007F");

// The punctuation that starts a search (backslash and vertical bar do not).
bool isSearchPunctuation(const QString& c) {
    static const std::array<QString, 30> set = {
        "~", "`", "!", "@", "#", "$", "%", "^", "&", "*", "(", ")", "-", "=", "_",
        "+", "[", "]", "{", "}", ";", ":", "'", "\"", ",", "<", ".", ">", "/", "?",
    };
    return std::find(set.begin(), set.end(), c) != set.end();
}

// Letters, marks and digits of every script.
bool isAlphanumeric(char32_t u) {
    switch (QChar::category(u)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}

bool allAlphanumeric(const QString& s) {
    // Judges whole code points. Taken as UTF-16 units, a letter outside the basic plane would be
    // two surrogates, neither of which counts as a letter.
    const auto scalars = s.toUcs4();
    return std::all_of(scalars.begin(), scalars.end(), [](char32_t u) { return isAlphanumeric(u); });
}

CollectionKeyAction act(Kind kind, Target target = Target::empty, QString text = {}) { return {kind, target, std::move(text)}; }

CollectionKeyAction scrollKeys(std::uint16_t k) {
    switch (k) {
    case kPageDown: return act(Kind::pageDown);
    case kPageUp: return act(Kind::pageUp);
    case kHome: return act(Kind::scrollToTop);
    case kEnd: return act(Kind::scrollToEnd);
    default: return act(Kind::passToBase);
    }
}

// The order of the checks carries the rules. Vim letters come before the search, or "j" would
// start a search for "j". The search comes before the selection check, so typing works with
// nothing selected. What remains acts on the selection.
CollectionKeyAction plainGroup(const CollectionKeyPress& press, const CollectionKeyContext& ctx) {
    const auto& c = press.charactersIgnoringModifiers;
    if (c && ctx.navigationByVimKey) {
        if (*c == u"j") return act(Kind::selectItem, Target::next);
        if (*c == u"k") return act(Kind::selectItem, Target::previous);
        if (*c == u"h") return act(Kind::selectList, Target::previous);
        if (*c == u"l") return act(Kind::selectList, Target::next);
        // Starts an empty search: the slash is a command here. With the vim setting off, it
        // reaches the punctuation check below and becomes the first character of the search.
        if (*c == u"/") return act(Kind::enterSearch, Target::empty, QString());
    }
    if (c && allAlphanumeric(*c)) return act(Kind::enterSearch, Target::empty, *c);
    if (c && isSearchPunctuation(*c)) return act(Kind::enterSearch, Target::empty, *c);
    // Without a selection the remaining keys are swallowed, so Space, Return or Backspace neither
    // act on nothing nor reach the base view.
    if (!ctx.hasSelection) return act(Kind::consume);
    if (!c) return act(Kind::passToBase);
    if (*c == kDelete) return act(Kind::deleteItems);
    if (*c == u" ") return act(Kind::space);
    if (*c == kReturn) return act(Kind::returnKey);
    if (*c == ctx.keypadAreaEnterChar) return act(Kind::returnKey);
    return act(Kind::passToBase);
}

// Used for Option alone, where both Return and the keypad's Enter count. enterCheck serves the
// other modifiers and accepts only the keypad's Enter, so Control with Return ends in passToBase.
CollectionKeyAction returnCheck(const CollectionKeyPress& press, const CollectionKeyContext& ctx) {
    const auto& c = press.charactersIgnoringModifiers;
    if (c && (*c == kReturn || *c == ctx.keypadAreaEnterChar)) return act(Kind::returnKey);
    return scrollKeys(press.keyCode);
}

CollectionKeyAction enterCheck(const CollectionKeyPress& press, const CollectionKeyContext& ctx) {
    const auto& c = press.charactersIgnoringModifiers;
    if (c && *c == ctx.keypadAreaEnterChar) return act(Kind::returnKey);
    return scrollKeys(press.keyCode);
}

// Up, Down, and Control with P or N select the first item when nothing is selected. With a
// selection they match neither the return keys nor the scroll keys, so they end in passToBase and
// the base view handles them. An arrow that carries both the keypad and the function bit
// (0xA00000) is not plain, so it arrives here too.
CollectionKeyAction modifiedGroup(const CollectionKeyPress& press, const CollectionKeyContext& ctx, input::ModifierFlags m) {
    const auto& c = press.charactersIgnoringModifiers;
    bool firstItemCheck = false;
    if (press.keyCode == kDownArrow || press.keyCode == kUpArrow) firstItemCheck = true;
    else if (m == kOption) return returnCheck(press, ctx);
    else if (m == kControl) {
        if (c && (*c == u"p" || *c == u"n")) firstItemCheck = true;
        else return enterCheck(press, ctx);
    } else return enterCheck(press, ctx);

    if (firstItemCheck && !ctx.hasSelection) return act(Kind::selectFirstItem);
    return m == kOption ? returnCheck(press, ctx) : enterCheck(press, ctx);
}

} // namespace

CollectionKeyAction decideCollectionKey(const CollectionKeyPress& press, const CollectionKeyContext& ctx) {
    // Drops the lower 16 bits, because the comparisons below are exact: 0x20102 becomes 0x20000
    // and is recognised as Shift alone.
    const input::ModifierFlags m = press.modifierFlags & 0xFFFF0000u;
    // The Delete key of a PC keyboard deletes like Backspace does.
    if (press.keyCode == kForwardDelete && (m & ~kFunction) == 0)
        return act(ctx.hasSelection ? Kind::deleteItems : Kind::consume);
    // The modifier chosen for plain text counts as no modifier, and a negative setting means none
    // is chosen. If the setting is 0x80000, Option with Return goes to plainGroup, where it needs
    // a selection to act. Combinations such as Shift with Control are not plain.
    const bool plain = m == 0 || m == kShift || m == kNumericPad || (ctx.plainTextMode >= 0 && qint64(m) == ctx.plainTextMode);
    return plain ? plainGroup(press, ctx) : modifiedGroup(press, ctx, m);
}

QString CollectionKeyAction::description() const {
    // Indexed by the enum's value, as is the table of targets below, so both must follow the order
    // of their enums. Results look like selectItem(next) or enterSearch("a").
    static const char* names[] = {"passToBase", "consume", "selectItem", "selectList", "enterSearch",
                                  "deleteItems", "space", "returnKey", "selectFirstItem", "pageDown",
                                  "pageUp", "scrollToTop", "scrollToEnd"};
    QString d = QString::fromLatin1(names[int(kind)]);
    if (kind == Kind::selectItem || kind == Kind::selectList) {
        static const char* targets[] = {"first", "last", "previous", "next", "empty"};
        d += QStringLiteral("(%1)").arg(QString::fromLatin1(targets[int(target)]));
    }
    if (kind == Kind::enterSearch) d += QStringLiteral("(\"%1\")").arg(text);
    return d;
}

// Settings and selection are read afresh on each press, so a changed setting applies from the next
// key on.
bool CollectionKeyHandler::keyDown(const input::KeyEvent& event, ItemCollectionHost& host) {
    CollectionKeyContext ctx;
    const auto& defaults = sharedDefaults();
    ctx.plainTextMode = defaults.integer(SettingsKey::plainTextMode);
    ctx.keypadAreaEnterChar = keypadAreaEnterChar;
    ctx.hasSelection = !host.selectedItems().isEmpty();
    const CollectionKeyPress press{event.charactersIgnoringModifiers, event.keyCode, event.modifierFlags};
    // The vim setting matters only for its five letters; read it only for them.
    const auto& c = event.charactersIgnoringModifiers;
    // These must be the same letters plainGroup tests for; one added only there would be decided
    // without the setting having been read.
    if (c && (*c == u"j" || *c == u"k" || *c == u"h" || *c == u"l" || *c == u"/"))
        ctx.navigationByVimKey = defaults.boolValue(SettingsKey::navigationByVimKey);
    return perform(decideCollectionKey(press, ctx), host);
}

bool CollectionKeyHandler::keyPress(const QKeyEvent& event, ItemCollectionHost& host) {
    const auto key = input::KeyEvent::fromQKeyEvent(event);
    // Key releases and events that cannot be translated are reported as not handled.
    if (!key || key->type != input::KeyEvent::Type::KeyDown) return false;
    return keyDown(*key, host);
}

// Only passToBase returns false. A callback that is not set still counts as handled, so the key
// does not fall through to the base view and do something else there.
bool CollectionKeyHandler::perform(const CollectionKeyAction& action, ItemCollectionHost& host) {
    switch (action.kind) {
    case Kind::passToBase: return false;
    case Kind::consume: break;
    case Kind::selectItem:
        if (onSelectItemAction) onSelectItemAction(action.target);
        break;
    case Kind::selectList:
        if (onSelectListAction) onSelectListAction(action.target);
        break;
    case Kind::enterSearch:
        // The text is the character just typed, so it is not lost when the search opens; it is
        // empty for the vim slash.
        if (onEnterSearchAction) onEnterSearchAction(action.text);
        break;
    case Kind::deleteItems:
        if (onDeleteAction) onDeleteAction();
        break;
    case Kind::space:
        if (onSpaceAction) onSpaceAction();
        break;
    case Kind::returnKey:
        if (onReturnAction) onReturnAction();
        break;
    // From here on the actions work on the host directly and need no callback.
    case Kind::selectFirstItem: selectItemManually(host, 0, CollectionScrollPosition::none, true); break;
    case Kind::pageDown: host.pageDown(); break;
    case Kind::pageUp: host.pageUp(); break;
    case Kind::scrollToTop: scrollCollection(host, WindowViewModel::ScrollDirection::top); break;
    case Kind::scrollToEnd: scrollCollection(host, WindowViewModel::ScrollDirection::bottom); break;
    }
    return true;
}
