#pragma once
// What an item cell shows, worked out from a stored item: the colour rules of colour and
// rich-text items, the time text, the item kinds the cells tell apart, and the content of a
// cell per cell style.

#include "AppKitExtensions/DateFormat.h"
#include "Quillmar/Common/ItemColors.h"
#include "Quillmar/Common/ItemDisplay.h"
#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/PasteList.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPalette>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class PasteItem;

// The background, text and time colours of a cell.
struct CellColors {
    QColor background;
    QColor text;
    QColor time;
    bool operator==(const CellColors&) const = default;
};

// The label colours of the appearance: label and tertiary label.
QColor labelColor(const QPalette& palette);
QColor tertiaryLabelColor(const QPalette& palette);

// A colour item's cell: the colour itself behind text and time that stay readable on it.
CellColors cellColors(const QColor& color, bool isDarkMode, const QPalette& palette);
// A rich-text item's cell: the text's own background at its first character, else the item
// background, with text and time colours that read on it.
CellColors cellColors(const AttributedString& text, bool isDarkMode, const QPalette& palette);

// The colour of a colour item (its kind, or else its secondary kind, is the colour type).
std::optional<QColor> itemColor(const PasteItem& item);
// A colour item's text: upper-cased, with a leading "#", 15-point system font, dark grey on a
// light colour and light grey on a dark one; none without text.
std::optional<AttributedString> colorAttributedString(const PasteItem& item, const QColor& color);

// The cells' time text: "HH:mm" for a date of today, else the locale's short date.
class TimeUtility {
public:
    static TimeUtility& shared();
    QString timeString(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime()) const;
    // A new formatter kept for the process; callers look for an existing one of the format first.
    const appkit::DateFormatter& makeDateFormatter(const QString& format);
    const std::vector<std::unique_ptr<appkit::DateFormatter>>& dynamicDateFormatters() const { return m_dynamic; }

    appkit::DateFormatter todayDateFormatter{QStringLiteral("HH:mm")};

private:
    std::vector<std::unique_ptr<appkit::DateFormatter>> m_dynamic;
};

// Everything one cell shows.
struct CellContent {
    QString title;               // the title label's text
    bool hasTitle = false;       // the layout with a title line
    std::optional<QImage> icon;  // the source application (rich list only)
    std::optional<QImage> thumbnail;
    bool unknownSymbol = false;  // the question-mark symbol in the thumbnail's place
    enum class Text { none, plain, rich };
    Text textKind = Text::none;
    QString plainText;
    AttributedString richText;
    std::optional<CellColors> colors; // none: the item background and label colours
    QString time;

    // The rich text cut to what a cell of this width shows and laid out for it, made on the
    // first paint at a width and kept with the content.
    mutable std::shared_ptr<AttributedString> richLayout;
    mutable double richLayoutWidth = -1;
    mutable int richLayoutLines = 0;
};

// A cell never shows more than 20 lines, so it never needs more than the start of a long text:
// at most this many characters of it are kept, laid out and painted.
inline constexpr qsizetype kCellTextCharacterLimit = 20000;
// The start of `text` that a cell may show (the whole text when it is short).
QString cellTextPrefix(const QString& text);

// The content of an item's cell in a style, by the rules of that style's cell.
CellContent makeCellContent(PasteListStyle style, const PasteItem& item, bool isDarkMode, const QPalette& palette);

// The number of text lines of a grid cell of that height: height / 25 rounded, 2 to 20.
int gridTextLineCount(double contentHeight);
