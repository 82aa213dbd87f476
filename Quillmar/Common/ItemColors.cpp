/*
 * Decides how item cells and the preview colour their labels and rich text, with brightness 0.5 as
 * the border between light and dark. The rich-text functions read the character format at the
 * start of the text and treat it as valid for the whole. They tell a plain colour from a mere
 * brush: a gradient or pattern counts as a brush that is present but yields no colour to measure.
 * Changes are made on a copy, so the text passed in stays as it was.
 */
#include "Quillmar/Common/ItemColors.h"

#include "Quillmar/Common/AppResources.h"

#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

QColor blackColor() { return QColor::fromRgbF(0, 0, 0); }
QColor whiteColor() { return QColor::fromRgbF(1, 1, 1); }
QColor darkGrayColor() { return QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3); }
QColor lightGrayColor() { return QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3); }

QColor labelColor() {
    // Without an application object there is no palette to ask, so a black of 85% opacity stands
    // in.
    return QGuiApplication::instance() ? QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText)
                                       : QColor::fromRgbF(0, 0, 0, 0.85f);
}

QColor tertiaryLabelColor() {
    QColor c = labelColor();
    // Replaces the alpha instead of scaling it: the fallback label colour goes from 0.85 to 0.26.
    c.setAlphaF(0.26f);
    return c;
}

bool isLight(const QColor& color, double threshold) {
    if (!color.isValid()) return false;
    const QColor rgb = color.toRgb();
    // The weights add up to 1000, so the result stays between 0 and 1. Pure green gives 0.587 and
    // is light at threshold 0.5; pure red gives 0.299 and is dark. Alpha plays no part.
    const double brightness = (299 * rgb.redF() + 587 * rgb.greenF() + 114 * rgb.blueF()) / 1000;
    // The channels are stored in 16 bits: allow for the rounding of a value given exactly.
    return brightness >= threshold - 1e-6;
}

// An invalid colour is not light, so it counts as dark here and gets light grey from
// contrastingGray().
bool isDark(const QColor& color) { return !isLight(color, 0.5); }

QColor contrastingGray(const QColor& color) { return isLight(color, 0.5) ? darkGrayColor() : lightGrayColor(); }

QColor inverted(const QColor& color) {
    if (!color.isValid()) return color;
    const QColor rgb = color.toRgb();
    return QColor::fromRgbF(1 - rgb.redF(), 1 - rgb.greenF(), 1 - rgb.blueF(), rgb.alphaF());
}

LabelColors labelColors(const QColor& background, bool forcingContrast) {
    // Tested before forcingContrast, which therefore matters on light backgrounds only. Yellow has
    // brightness 0.886, so it gets black text when contrast is forced and the palette's label
    // colour otherwise.
    if (!isLight(background, 0.5)) return {background, whiteColor(), lightGrayColor()};
    if (forcingContrast) return {background, blackColor(), lightGrayColor()};
    return {background, labelColor(), tertiaryLabelColor()};
}

namespace {

// Callers deal with empty text first, as it has no character 0 whose format could be judged.
QTextCharFormat firstFormat(const AttributedString& text) { return text.formatAt(0); }

// A brush that is one plain colour.
std::optional<QColor> solidColor(const QBrush& brush) {
    // An unset brush has the style NoBrush, so it gives none just as gradients and textures do.
    if (brush.style() != Qt::SolidPattern) return std::nullopt;
    return brush.color();
}

// A property that is set but holds an empty brush counts as absent.
bool hasBrush(const QTextCharFormat& f, QTextFormat::Property p) {
    return f.hasProperty(p) && f.brushProperty(p).style() != Qt::NoBrush;
}

std::optional<QColor> strokeColor(const QTextCharFormat& f) {
    if (!f.hasProperty(QTextFormat::TextOutline)) return std::nullopt;
    const QPen pen = f.textOutline();
    if (pen.style() == Qt::NoPen) return std::nullopt;
    return pen.color();
}

// Looks at the first paragraph only. When that one has a plain block format, adjustedForDisplay()
// leaves the later paragraphs alone too.
bool hasParagraphStyle(const AttributedString& text) {
    const QTextBlock first = text.document().begin();
    return first.isValid() && !first.blockFormat().properties().isEmpty();
}

void removeParagraphStyles(AttributedString& text) {
    QTextDocument& doc = text.mutableDocument();
    QTextCursor c(&doc);
    c.select(QTextCursor::Document);
    // Setting replaces each paragraph's format; merging an empty format would change nothing.
    // Character formats such as colours are kept.
    c.setBlockFormat(QTextBlockFormat());
}

} // namespace

std::optional<QColor> backgroundColor(const AttributedString& text) {
    if (text.isEmpty()) return std::nullopt;
    return solidColor(firstFormat(text).background());
}

bool hasLightForegroundColor(const AttributedString& text) {
    if (text.isEmpty()) return false;
    const auto fg = solidColor(firstFormat(text).foreground());
    return fg && isLight(*fg, 0.5);
}

bool hasLightForeground(const AttributedString& text) {
    if (text.isEmpty()) return true;
    const QTextCharFormat f = firstFormat(text);
    // Without a brush the answer is true, whereas hasLightForegroundColor() says false. A
    // patterned brush passes this test but has no plain colour, so both then say false.
    if (!hasBrush(f, QTextFormat::ForegroundBrush)) return true;
    return hasLightForegroundColor(text);
}

AttributedString adjustedForDisplay(const AttributedString& text, bool adjustColors, bool dropParagraphStyles) {
    if (text.isEmpty()) return text;
    AttributedString copy = text;
    const int length = copy.length();
    // Read before any change, so the steps below judge the original colours even after the
    // background has been replaced.
    const QTextCharFormat f = firstFormat(copy);
    const std::optional<QColor> background = solidColor(f.background());
    const std::optional<QColor> foreground = solidColor(f.foreground());
    const bool hasBackground = hasBrush(f, QTextFormat::BackgroundBrush);
    const bool hasForeground = hasBrush(f, QTextFormat::ForegroundBrush);

    // Text in the colour of its background would be invisible. Red on red gets a cyan background;
    // this happens even when adjustColors is false.
    if (background && foreground && *background == *foreground) copy.setBackgroundColor(0, length, inverted(*foreground));
    if (dropParagraphStyles && hasParagraphStyle(copy)) removeParagraphStyles(copy);
    if (!adjustColors) return copy;

    if (background && !hasForeground) {
        if (isLight(*background, 0.5)) {
            const auto stroke = strokeColor(f);
            // A light outline already belongs to light lettering, so the fill is left alone in
            // that case.
            if (!(stroke && isLight(*stroke, 0.5))) copy.setForegroundColor(0, length, blackColor());
            return copy;
        }
    }
    // Reached with a dark background, with a patterned one, or with a text brush already set on a
    // background; these combinations stay as they are.
    if (hasBackground) return copy;
    if (foreground) {
        // Dark text of a fixed colour gets a white ground; a named system colour (which would
        // adapt by itself) does not exist in our documents.
        if (!isLight(*foreground, 0.5)) copy.setBackgroundColor(0, length, whiteColor());
        return copy;
    }
    // Left over are texts without a background and without a plain text colour, so a patterned
    // text brush is replaced as well.
    copy.setForegroundColor(0, length, whiteColor());
    return copy;
}

LabelColors labelColors(const AttributedString& text, bool forcingContrast, const QColor& cellBackground) {
    LabelColors colors{cellBackground, labelColor(), tertiaryLabelColor()};
    const auto fg = text.isEmpty() ? std::nullopt : solidColor(firstFormat(text).foreground());
    // This choice is provisional, because a background in the text overrides it below. Dark blue
    // text on a black background first gets black labels here and ends with white ones.
    if (forcingContrast && fg && !isLight(*fg, 0.5)) {
        colors.text = blackColor();
        colors.secondary = lightGrayColor();
    }
    if (const auto bg = backgroundColor(text)) {
        colors.background = *bg;
        if (!isLight(*bg, 0.5)) {
            colors.text = whiteColor();
            colors.secondary = lightGrayColor();
        } else if (forcingContrast) {
            // Without forced contrast, a light text background keeps the label colours set at the
            // top.
            colors.text = blackColor();
            colors.secondary = lightGrayColor();
        }
    }
    return colors;
}

LabelColors labelColors(const AttributedString& text, bool forcingContrast) {
    return labelColors(text, forcingContrast, itemContentBackgroundColor());
}
