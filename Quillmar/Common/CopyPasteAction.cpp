/*
 * Ties the text forms and quick-select keys to their names, labels and key codes through two
 * constant tables. The lookups by name and by label scan these tables, while the lookup by key
 * code uses an array built from the key table at compile time. Table order is also the order of
 * the two public lists, so moving a row changes what their callers iterate over.
 */
#include "Quillmar/Common/CopyPasteAction.h"

namespace {
struct TextTypeName {
    CopyPasteAction::PreferTextType type;
    const char* name;
};
using T = CopyPasteAction::PreferTextType;
// Needs one row for each case, in case order. allPreferTextTypes() reads its first eight rows by
// index, so a new case needs a row here and a larger array size there.
constexpr TextTypeName kTextTypeNames[] = {
    {T::userDefaults, "userDefaults"},
    {T::plainText, "plainText"},
    {T::originText, "originText"},
    {T::plainTextWithDashBullet, "plainTextWithDashBullet"},
    {T::plainTextWithStarBullet, "plainTextWithStarBullet"},
    {T::plainTextWithNumberedBullet, "plainTextWithNumberedBullet"},
    {T::plainTextWithoutBullet, "plainTextWithoutBullet"},
    {T::markdownForURL, "markdownForURL"},
};

struct KeyLabel {
    QuillmarKeyCode key;
    char label;
};
using K = QuillmarKeyCode;
// The array size is fixed, so a forgotten row would still compile: it would be zero-filled, and
// code 0 is keyA, giving the list a second keyA.
constexpr KeyLabel kKeys[kQuillmarKeyCodeCount] = {
    {K::key1, '1'}, {K::key2, '2'}, {K::key3, '3'}, {K::key4, '4'}, {K::key5, '5'}, {K::key6, '6'},
    {K::key7, '7'}, {K::key8, '8'}, {K::key9, '9'}, {K::key0, '0'}, {K::keyQ, 'Q'}, {K::keyW, 'w'},
    {K::keyE, 'E'}, {K::keyR, 'R'}, {K::keyT, 'T'}, {K::keyY, 'Y'}, {K::keyU, 'U'}, {K::keyI, 'I'},
    {K::keyO, 'O'}, {K::keyP, 'P'}, {K::keyA, 'A'}, {K::keyS, 'S'}, {K::keyD, 'D'}, {K::keyF, 'F'},
    {K::keyG, 'G'}, {K::keyH, 'H'}, {K::keyJ, 'J'}, {K::keyK, 'K'}, {K::keyL, 'L'}, {K::keyZ, 'Z'},
    {K::keyX, 'X'}, {K::keyC, 'C'}, {K::keyV, 'V'}, {K::keyB, 'B'}, {K::keyN, 'N'}, {K::keyM, 'M'},
};

// Indexed by the key codes 0 to 46.
constexpr std::size_t kKeyCodeTableSize = 47;
// Turns the sparse key codes into a direct index. Slots without a key stay empty: code 18 gives
// key1, code 10 gives none.
struct KeyCodeTable {
    std::array<std::optional<QuillmarKeyCode>, kKeyCodeTableSize> keys{};
    constexpr KeyCodeTable() {
        for (const auto& k : kKeys) keys[static_cast<std::size_t>(k.key)] = k.key;
    }
};
// Built as a constant expression, so a key code above 46 in kKeys stops compilation instead of
// writing past the array.
constexpr KeyCodeTable kKeyCodeTable;
} // namespace

const std::array<CopyPasteAction::PreferTextType, 8>& allPreferTextTypes() {
    static const std::array<CopyPasteAction::PreferTextType, 8> all = [] {
        std::array<CopyPasteAction::PreferTextType, 8> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = kTextTypeNames[i].type;
        return a;
    }();
    return all;
}

QString rawValue(CopyPasteAction::PreferTextType type) {
    for (const auto& n : kTextTypeNames)
        if (n.type == type) return QString::fromLatin1(n.name);
    return {};
}

// The comparison is case-sensitive and needs the whole name.
std::optional<CopyPasteAction::PreferTextType> preferTextTypeFromRawValue(const QString& rawValue) {
    for (const auto& n : kTextTypeNames)
        if (rawValue == QLatin1String(n.name)) return n.type;
    return std::nullopt;
}

const std::array<QuillmarKeyCode, kQuillmarKeyCodeCount>& allQuillmarKeyCodes() {
    static const std::array<QuillmarKeyCode, kQuillmarKeyCodeCount> all = [] {
        std::array<QuillmarKeyCode, kQuillmarKeyCodeCount> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = kKeys[i].key;
        return a;
    }();
    return all;
}

std::optional<QuillmarKeyCode> quillmarKeyCodeFromKeyCode(std::uint16_t keyCode) {
    // The table ends at 46, so larger codes must be turned away before indexing.
    if (keyCode >= kKeyCodeTableSize) return std::nullopt;
    return kKeyCodeTable.keys[keyCode];
}

QString displayCharacter(QuillmarKeyCode key) {
    for (const auto& k : kKeys)
        if (k.key == key) return QString(QChar::fromLatin1(k.label));
    return {};
}
