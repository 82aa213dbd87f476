/*
 * Turns a stored item into the text, image, colours and time that one cell shows. makeCellContent
 * is the entry point: it tries the item's possible representations in a fixed order and fills a
 * CellContent from the first that applies. Colour and rich-text items also get their own
 * CellColors; for other items the colours stay unset. Texts pass through cellTextPrefix or a
 * prefix request with the same limit, so a very long item does not reach layout whole. The
 * formatters in the shared TimeUtility are the only state kept between calls.
 */
#include "Quillmar/Browser/CellDisplay.h"

#include "AppKitExtensions/Color.h"
#include "Quillmar/Common/AppResources.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItem.h"

#include <QApplication>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

QColor labelColor(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor tertiaryLabelColor(const QPalette& palette) {
    QColor c = palette.color(QPalette::WindowText);
    c.setAlphaF(0.26f);
    return c;
}

// The palette's label colours are used only for a light colour in light mode. In dark mode the
// palette's text is normally light and would vanish on a pale colour, so black is set outright; a
// dark colour gets white in both modes.
CellColors cellColors(const QColor& color, bool isDarkMode, const QPalette& palette) {
    CellColors out{color, {}, {}};
    const bool light = isLight(color, 0.5);
    if (light && !isDarkMode) {
        out.text = labelColor(palette);
        out.time = tertiaryLabelColor(palette);
    } else {
        out.text = light ? QColor(Qt::black) : QColor(Qt::white);
        out.time = lightGrayColor();
    }
    return out;
}

// Works in layers, later ones overriding earlier: the palette's defaults, then black text in dark
// mode when the text has no light foreground, then the text's own background. Changing the order
// changes which rule wins.
CellColors cellColors(const AttributedString& text, bool isDarkMode, const QPalette& palette) {
    CellColors out{itemContentBackgroundColor(), labelColor(palette), tertiaryLabelColor(palette)};
    if (isDarkMode && !hasLightForeground(text)) {
        out.text = Qt::black;
        out.time = lightGrayColor();
    }
    // The background at index 0 stands for the whole cell. Empty text has no index 0, so it is not
    // asked.
    if (const auto bg = text.isEmpty() ? std::nullopt : text.backgroundColor(0)) {
        out.background = *bg;
        // A light background in light mode changes nothing further, as the label colours set at
        // the start already read on it.
        if (isLight(*bg, 0.5)) {
            if (isDarkMode) {
                out.text = Qt::black;
                out.time = lightGrayColor();
            }
        } else {
            out.text = Qt::white;
            out.time = lightGrayColor();
        }
    }
    return out;
}

std::optional<QColor> itemColor(const PasteItem& item) {
    const QString& colorType = CommonPasteboardType::color;
    if (item.baseUniformType() == colorType || item.secondaryUniformType() == colorType)
        return appkit::colorFromHex(quint32(item.colorHex()));
    return std::nullopt;
}

std::optional<AttributedString> colorAttributedString(const PasteItem& item, const QColor& color) {
    const QString text = item.text();
    // Only a null text gives none. "ff8800" becomes "#FF8800", and "#abc" becomes "#ABC" without a
    // second "#".
    if (text.isNull()) return std::nullopt;
    QString shown = text.toUpper();
    if (!shown.startsWith('#')) shown.prepend('#');
    QTextCharFormat format;
    QFont font = QApplication::font();
    font.setPointSizeF(15);
    format.setFont(font);
    format.setForeground(isLight(color, 0.5) ? darkGrayColor() : lightGrayColor());
    return AttributedString(shown, format);
}

TimeUtility& TimeUtility::shared() {
    static TimeUtility instance;
    return instance;
}

// Both dates are converted to local time before their days are compared, so a UTC timestamp of
// 23:30 on the 1st counts as the 2nd for a user two hours ahead.
QString TimeUtility::timeString(const QDateTime& date, const QDateTime& now) const {
    const QDate day = date.isValid() ? date.toLocalTime().date() : QDate();
    const QDate today = now.isValid() ? now.toLocalTime().date() : QDate();
    if (day == today) return todayDateFormatter.string(date);
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

// Each formatter is held by its own pointer, so references handed out earlier stay valid when the
// vector grows. Every call adds one, even for a format already present.
const appkit::DateFormatter& TimeUtility::makeDateFormatter(const QString& format) {
    m_dynamic.push_back(std::make_unique<appkit::DateFormatter>(format));
    return *m_dynamic.back();
}

namespace {

// An item without text still gets its colours; textKind then stays none and the cell is just the
// coloured area.
void configureColor(CellContent& c, const PasteItem& item, const QColor& color, bool dark, const QPalette& palette) {
    if (auto text = colorAttributedString(item, color)) {
        c.textKind = CellContent::Text::rich;
        c.richText = *text;
    }
    c.colors = cellColors(color, dark, palette);
}

void configureAttributedString(CellContent& c, const AttributedString& text, bool dark, const QPalette& palette) {
    const AttributedString shown = adaptedForDisplay(text.convertForCellDisplay(std::nullopt), dark, true);
    // Computed from the adapted text, not the stored one, so that the colours match what is
    // painted.
    c.colors = cellColors(shown, dark, palette);
    c.textKind = CellContent::Text::rich;
    c.richText = shown;
}

} // namespace

QString cellTextPrefix(const QString& text) {
    if (text.size() <= kCellTextCharacterLimit) return text;
    qsizetype n = kCellTextCharacterLimit;
    // The limit counts UTF-16 units. If unit 19999 is the first half of a pair, its second half
    // would be cut off, so 19999 units are returned instead of 20000.
    if (text.at(n - 1).isHighSurrogate()) --n; // never half a character
    return text.left(n);
}

CellContent makeCellContent(PasteListStyle style, const PasteItem& item, bool dark, const QPalette& palette) {
    CellContent c;
    const PasteItemContent content = item.content(false);
    if (auto title = content.getTitle()) c.title = cellTextPrefix(*title);
    // Kept apart from the title itself, because a title that is present but empty still selects
    // the layout with a title line.
    c.hasTitle = content.getTitle().has_value();
    if (style == PasteListStyle::plainText) {
        if (auto thumb = content.getThumbnailImage()) {
            c.thumbnail = *thumb;
        } else if (const QString text = item.text(); !text.isNull()) {
            c.textKind = CellContent::Text::plain;
            c.plainText = cellTextPrefix(text);
        } else if (isUnknownType(item)) {
            c.textKind = CellContent::Text::plain;
            c.plainText = QStringLiteral("?");
        }
    } else {
        const bool list = style == PasteListStyle::richList;
        if (list) c.icon = appIcon(item, QSize(64, 64));
        // Has to come first: a colour item carries text as well and could otherwise be shown by a
        // later branch as ordinary text.
        if (auto color = itemColor(item)) {
            configureColor(c, item, *color, dark, palette);
        } else if (auto thumb = content.getThumbnailImage()) {
            c.thumbnail = *thumb;
        } else if (auto rich = content.getAttributedStringPrefix(kCellTextCharacterLimit)) {
            configureAttributedString(c, *rich, dark, palette);
        } else if (auto url = list ? content.getURL() : std::nullopt) {
            // Replaces the title set at the top with the item's own. Only the rich list gets here;
            // in other non-plain styles a link falls through to the text branch.
            c.title = item.title().isNull() ? QString() : cellTextPrefix(item.title());
            c.textKind = CellContent::Text::plain;
            c.plainText = cellTextPrefix(url->isLocalFile() ? url->path() : url->toString(QUrl::FullyEncoded));
        } else if (content.text && !content.text->isEmpty()) {
            c.textKind = CellContent::Text::plain;
            c.plainText = cellTextPrefix(*content.text);
        } else if (isUnknownType(item)) {
            c.unknownSymbol = true;
        }
    }
    if (item.timestamp().isValid()) c.time = TimeUtility::shared().timeString(item.timestamp());
    return c;
}

int gridTextLineCount(double contentHeight) {
    // A height of 130 gives 5 lines (5.2 rounded), 30 gives 2 instead of 1, and 1000 gives 20
    // instead of 40.
    const long lines = std::lround(contentHeight / 25.0);
    return int(std::clamp<long>(lines, 2, 20));
}
