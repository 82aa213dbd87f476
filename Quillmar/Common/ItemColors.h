#pragma once
// Colour rules of the item cells and the quick preview: light or dark, grey that contrasts, the
// inverse of a colour, the colours of a cell's labels over a background, and rich text made
// readable on the cell's background.

#include "QuillmarKit/AttributedString.h"

#include <QColor>

#include <optional>

// Fixed colours of the system palette the cells use.
QColor blackColor();
QColor whiteColor();
QColor darkGrayColor();  // one third white
QColor lightGrayColor(); // two thirds white
// The application palette's text colour, and the same at the faint strength of tertiary labels.
QColor labelColor();
QColor tertiaryLabelColor();

// Perceived brightness (299 red + 587 green + 114 blue) / 1000 at least `threshold`; an invalid
// colour is never light.
bool isLight(const QColor& color, double threshold);
bool isDark(const QColor& color);
// Dark grey on a light colour, light grey on a dark one.
QColor contrastingGray(const QColor& color);
// (1 - red, 1 - green, 1 - blue) with the same alpha.
QColor inverted(const QColor& color);

struct LabelColors {
    QColor background;
    QColor text;
    QColor secondary;
    bool operator==(const LabelColors&) const = default;
};

// The labels over a background colour: white and light grey on a dark one; on a light one
// black and light grey when `forcingContrast`, else the label and tertiary label colours.
LabelColors labelColors(const QColor& background, bool forcingContrast);
// The colour-item cell's colours; the dark appearance forces the contrast.
inline LabelColors cellColors(const QColor& background, bool isDarkMode) { return labelColors(background, isDarkMode); }

// The background colour at the start of the text; none for an empty text or when there is none.
std::optional<QColor> backgroundColor(const AttributedString& text);
// Whether the text colour at the start is light (threshold 0.5); false without one.
bool hasLightForegroundColor(const AttributedString& text);
// True for an empty text, without a text colour at the start, or when that colour is light.
bool hasLightForeground(const AttributedString& text);

// The text as the cells and the preview show it. Every attribute is judged at the start of the
// text and every change covers the whole text:
//  - a background equal to the text colour becomes that colour's inverse;
//  - with `dropParagraphStyles`, paragraph formats (alignment, margins, lists) go;
//  - with `adjustColors` (the dark appearance): on a light background without a text colour
//    the text becomes black, unless a light outline colour is set; without any background a
//    dark text gets a white background, and a text without a colour (or with a pattern in
//    place of one) becomes white.
AttributedString adjustedForDisplay(const AttributedString& text, bool adjustColors, bool dropParagraphStyles);
inline AttributedString adaptedForDisplay(const AttributedString& text, bool isDarkMode, bool removeParagraphStyle) {
    return adjustedForDisplay(text, isDarkMode, removeParagraphStyle);
}

// The colours of a rich-text cell: from the cell background, the label and tertiary label
// colours; with `forcingContrast` and a text colour that is not light, black and light grey;
// a background colour of the text replaces the cell background, with white and light grey on a
// dark one, black and light grey on a light one when forcing contrast.
LabelColors labelColors(const AttributedString& text, bool forcingContrast, const QColor& cellBackground);
// The same over the item content background colour.
LabelColors labelColors(const AttributedString& text, bool forcingContrast);
inline LabelColors cellColors(const AttributedString& text, bool isDarkMode) { return labelColors(text, isDarkMode); }
