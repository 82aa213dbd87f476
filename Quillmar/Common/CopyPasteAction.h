#pragma once
// The two small value types the windows hand to the paste side: one copy-or-paste request
// (CopyPasteAction) and the quick-select keys shown beside items (QuillmarKeyCode).

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class PasteItem;

struct CopyPasteAction {
    enum class Action { copy = 0, paste = 1 };

    // The text form a request asks for. The raw value of a case is its name.
    enum class PreferTextType {
        userDefaults,                // plain text or the data as copied, as the settings and held keys say
        plainText,                   // the item's plain text
        originText,                  // the item's data as it was copied
        plainTextWithDashBullet,     // plain text, every non-blank line prefixed "- "
        plainTextWithStarBullet,     // plain text, every non-blank line prefixed "* "
        plainTextWithNumberedBullet, // plain text, non-blank lines numbered "1. ", "2. " ...
        plainTextWithoutBullet,      // plain text with leading bullets and numbers removed
        markdownForURL,              // a link as "[title](url)"
    };

    Action action = Action::copy;
    PreferTextType preferTextType = PreferTextType::userDefaults;
    // In the order in which they are to be written.
    QList<PasteItem*> pasteItems;

    bool operator==(const CopyPasteAction&) const = default;
};

// Every text form in case order.
const std::array<CopyPasteAction::PreferTextType, 8>& allPreferTextTypes();
QString rawValue(CopyPasteAction::PreferTextType type);
// Exactly the eight case names; anything else gives none ("PlainText" and "" included).
std::optional<CopyPasteAction::PreferTextType> preferTextTypeFromRawValue(const QString& rawValue);

// The quick-select keys: digits, then the three letter rows. The raw value is the positional
// virtual key code of the key.
enum class QuillmarKeyCode : std::uint16_t {
    key1 = 18, key2 = 19, key3 = 20, key4 = 21, key5 = 23, key6 = 22, key7 = 26, key8 = 28, key9 = 25, key0 = 29,
    keyQ = 12, keyW = 13, keyE = 14, keyR = 15, keyT = 17, keyY = 16, keyU = 32, keyI = 34, keyO = 31, keyP = 35,
    keyA = 0, keyS = 1, keyD = 2, keyF = 3, keyG = 5, keyH = 4, keyJ = 38, keyK = 40, keyL = 37,
    keyZ = 6, keyX = 7, keyC = 8, keyV = 9, keyB = 11, keyN = 45, keyM = 46,
};

inline constexpr std::size_t kQuillmarKeyCodeCount = 36;
// Every key in case order.
const std::array<QuillmarKeyCode, kQuillmarKeyCodeCount>& allQuillmarKeyCodes();
inline std::uint16_t rawValue(QuillmarKeyCode key) { return static_cast<std::uint16_t>(key); }
// The key with that virtual key code; none for codes that name no quick-select key (10, 24,
// 27, 30, 33, 36, 39, 41-44 and everything above 46).
std::optional<QuillmarKeyCode> quillmarKeyCodeFromKeyCode(std::uint16_t keyCode);
// The one-character label shown beside an item ("1", "Q" ...; the W key shows "w").
QString displayCharacter(QuillmarKeyCode key);
