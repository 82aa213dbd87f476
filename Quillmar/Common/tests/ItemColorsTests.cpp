// Colour rules of the item cells: light and dark, inverse and contrast, the label colours and
// rich text adjusted for display.
#include "Quillmar/Common/ItemColors.h"

#include <QPen>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QLinearGradient>
#include <gtest/gtest.h>

namespace {

// Components run from 0 to 1 and alpha defaults to opaque. The casts narrow explicitly to the
// float parameters of fromRgbF.
QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }

// Failure text for a colour. HexArgb puts alpha first, so two colours that differ only in opacity
// print differently; an invalid QColor is named apart because it would otherwise print as opaque
// black.
std::string name(const QColor& c) { return c.isValid() ? c.name(QColor::HexArgb).toStdString() : "invalid"; }

// Brightness is the weighted sum of red, green and blue with weights 299, 587 and 114 per
// thousand. Yellow therefore gives 299 + 587 = 886, and pure green at 0.587 is light at threshold
// 0.5 but not at 0.6.
TEST(ItemColors, LightAndDark) {
    const struct {
        QColor color;
        // Lowest brightness that still counts as light. Black at threshold 0 is light while an
        // invalid colour at 0 is not, so validity has to be decided separately from brightness.
        double threshold;
        bool light;
    } cases[] = {
        {rgb(0, 1, 0), 0.5, true},          // 587 / 1000
        {rgb(1, 0, 0), 0.5, false},         // 299 / 1000
        {rgb(0, 0, 1), 0.5, false},         // 114 / 1000
        {rgb(1, 1, 0), 0.5, true},          // 886 / 1000
        {rgb(0.5, 0.5, 0.5), 0.5, true},    // exactly the threshold counts as light
        {rgb(0.49, 0.49, 0.49), 0.5, false},
        {rgb(0, 1, 0), 0.6, false},
        {rgb(1, 1, 1), 0.5, true},
        {rgb(0, 0, 0), 0.0, true},
        {QColor(), 0.0, false},             // no colour components: never light
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLight(c.color, c.threshold), c.light) << name(c.color) << " at " << c.threshold;
        // isDark takes no threshold here, so it is compared only in the rows that use 0.5. The
        // exact comparison holds because 0.5 has no rounding in binary.
        if (c.threshold == 0.5) {
            EXPECT_EQ(isDark(c.color), !c.light) << name(c.color);
        }
    }
    // The gray is picked from the opposite end: green (0.587) is light and gets the dark gray,
    // while a gray of 0.2 gets the light one.
    EXPECT_EQ(contrastingGray(rgb(0, 1, 0)), darkGrayColor());
    EXPECT_EQ(contrastingGray(rgb(0.2, 0.2, 0.2)), lightGrayColor());
}

TEST(ItemColors, Inverted) {
    EXPECT_EQ(inverted(rgb(1, 0, 0.25, 0.5)), rgb(0, 1, 0.75, 0.5));
    EXPECT_EQ(inverted(rgb(0.25, 0.25, 0.25)), rgb(0.75, 0.75, 0.75));
    EXPECT_EQ(inverted(inverted(rgb(0.2, 0.4, 0.6))), rgb(0.2, 0.4, 0.6));
    // An invalid colour must stay invalid; inverting its zero components would turn "no colour"
    // into white.
    EXPECT_FALSE(inverted(QColor()).isValid());
}

// The flag matters only over a light background. By the weights above the two samples have a
// brightness of about 0.12 and 0.87: the dark one gives white text either way, the light one gives
// fixed black when the flag is set and the general label colours when it is not.
TEST(ItemColors, LabelColorsOverABackground) {
    const QColor dark = rgb(0.1, 0.1, 0.3), light = rgb(0.9, 0.9, 0.6);
    EXPECT_EQ(labelColors(dark, false), (LabelColors{dark, whiteColor(), lightGrayColor()}));
    EXPECT_EQ(labelColors(dark, true), (LabelColors{dark, whiteColor(), lightGrayColor()}));
    EXPECT_EQ(labelColors(light, true), (LabelColors{light, blackColor(), lightGrayColor()}));
    EXPECT_EQ(labelColors(light, false), (LabelColors{light, labelColor(), tertiaryLabelColor()}));
    EXPECT_EQ(cellColors(light, true), labelColors(light, true));
}

// Text of three runs; the first run's format is `first`, the others plain.
AttributedString text(const QTextCharFormat& first, const QString& s = "Hello world") {
    // The first five characters carry the format and the rest is appended without one. With the
    // default string, position 0 is in "Hello" and position 10, the last, is in the unformatted
    // part, which AdjustedForDisplay relies on.
    AttributedString out(s.left(5), first);
    out.append(s.mid(5));
    return out;
}

// A missing colour leaves its property unset instead of storing an invalid colour, so the brush
// reads back as Qt::NoBrush and the code under test sees "no colour".
QTextCharFormat fmt(std::optional<QColor> fg, std::optional<QColor> bg) {
    QTextCharFormat f;
    if (fg) f.setForeground(*fg);
    if (bg) f.setBackground(*bg);
    return f;
}

TEST(ItemColors, AttributedColorsAreReadAtTheStart) {
    EXPECT_EQ(backgroundColor(AttributedString()), std::nullopt);
    EXPECT_EQ(backgroundColor(text(fmt(std::nullopt, rgb(1, 0, 0)))), rgb(1, 0, 0));
    EXPECT_EQ(backgroundColor(text(fmt(std::nullopt, std::nullopt))), std::nullopt);

    const struct {
        const char* name;
        AttributedString text;
        // True only if a text colour is set and is light. It differs from the next column for
        // empty and uncoloured text, where a missing colour is not a light colour but the
        // foreground is still treated as light.
        bool lightColor; // hasLightForegroundColor
        bool light;      // hasLightForeground
    } cases[] = {
        {"empty", AttributedString(), false, true},
        {"no text colour", text(fmt(std::nullopt, std::nullopt)), false, true},
        {"light text", text(fmt(rgb(0.9, 0.9, 0.9), std::nullopt)), true, true},
        {"dark text", text(fmt(rgb(0.1, 0.1, 0.1), std::nullopt)), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasLightForegroundColor(c.text), c.lightColor) << c.name;
        EXPECT_EQ(hasLightForeground(c.text), c.light) << c.name;
    }
}

struct DisplayCase {
    const char* name;
    QTextCharFormat format;
    // Passed as the second argument of adjustedForDisplay. Replacing a ground equal to the text
    // colour happens with or without it; the other changes in the table need it.
    bool adjust;
    std::optional<QColor> foreground; // expected at the start and at the end
    std::optional<QColor> background;
};

// Gradients and unset brushes both map to none. The style has to be tested first, because
// QBrush::color() returns a colour for those brushes too.
std::optional<QColor> solid(const QBrush& b) {
    return b.style() == Qt::SolidPattern ? std::optional<QColor>(b.color()) : std::nullopt;
}

TEST(ItemColors, AdjustedForDisplay) {
    const QColor black = rgb(0, 0, 0), navy = rgb(0, 0, 0.3), paper = rgb(0.95, 0.95, 0.9), mint = rgb(0.7, 1, 0.8);
    QTextCharFormat lightStroke = fmt(std::nullopt, paper);
    // Both outline samples have the same light ground and no text colour, so the outline alone
    // decides whether black text is added.
    lightStroke.setTextOutline(QPen(rgb(0.9, 0.9, 0.9)));
    QTextCharFormat darkStroke = fmt(std::nullopt, paper);
    darkStroke.setTextOutline(QPen(navy));
    QTextCharFormat gradientText;
    // A gradient is a set brush without a single colour. As text it counts as no text colour, so
    // white is added; as a ground it still counts as a ground, so nothing is added.
    gradientText.setForeground(QBrush(QLinearGradient(0, 0, 1, 1)));
    QTextCharFormat gradientGround;
    gradientGround.setBackground(QBrush(QLinearGradient(0, 0, 1, 1)));

    const std::vector<DisplayCase> cases = {
        {"same text and ground get the inverse ground", fmt(navy, navy), false, navy, inverted(navy)},
        {"same colours, adjusted: the inverse stays", fmt(navy, navy), true, navy, inverted(navy)},
        {"no adjustment leaves colours", fmt(navy, std::nullopt), false, navy, std::nullopt},
        {"light ground without text colour: black text", fmt(std::nullopt, paper), true, black, paper},
        {"light outline keeps the text colour unset", lightStroke, true, std::nullopt, paper},
        {"dark outline: black text", darkStroke, true, black, paper},
        {"dark ground without text colour stays", fmt(std::nullopt, navy), true, std::nullopt, navy},
        {"ground and text colour stay", fmt(navy, mint), true, navy, mint},
        {"light text without ground stays", fmt(mint, std::nullopt), true, mint, std::nullopt},
        {"dark text without ground gets a white ground", fmt(navy, std::nullopt), true, navy, whiteColor()},
        {"no colours: white text", fmt(std::nullopt, std::nullopt), true, whiteColor(), std::nullopt},
        {"a pattern is no text colour: white text", gradientText, true, whiteColor(), std::nullopt},
        {"a patterned ground stays", gradientGround, true, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const AttributedString in = text(c.format);
        const AttributedString out = adjustedForDisplay(in, c.adjust, false);
        EXPECT_EQ(out.string(), in.string()) << c.name;
        // The last character lies outside the formatted run. It is checked only where the expected
        // colour differs from the one the input started with: added white text must reach position
        // 10, whereas navy text that was there before is checked at position 0 alone.
        for (int position : {0, out.length() - 1}) {
            const QTextCharFormat f = out.formatAt(position);
            const bool first = position == 0;
            // The changes cover the whole text; what was only at the start stays only there.
            if (first || c.foreground != solid(c.format.foreground())) {
                EXPECT_EQ(solid(f.foreground()), c.foreground) << c.name << " at " << position;
            }
            if (first || c.background != solid(c.format.background())) {
                EXPECT_EQ(solid(f.background()), c.background) << c.name << " at " << position;
            }
        }
        // Both entry points must give an equal result for the same arguments, so a rule changed in
        // one has to hold in the other.
        EXPECT_EQ(adaptedForDisplay(in, c.adjust, false), out) << c.name;
    }
    // Empty text has no start whose colours could be read, and it must come back empty even with
    // both flags set.
    EXPECT_TRUE(adjustedForDisplay(AttributedString(), true, true).isEmpty());
}

TEST(ItemColors, ParagraphStylesDroppedOnlyWhenAsked) {
    AttributedString styled("Centred\nsecond");
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setLeftMargin(20);
    QTextCursor c(&styled.mutableDocument());
    // Selecting the whole document makes setBlockFormat reach both paragraphs; without a selection
    // only the one at the cursor would be centred.
    c.select(QTextCursor::Document);
    c.setBlockFormat(centred);

    const AttributedString kept = adjustedForDisplay(styled, false, false);
    EXPECT_EQ(kept.document().begin().blockFormat().alignment(), Qt::AlignHCenter);
    const AttributedString dropped = adjustedForDisplay(styled, false, true);
    // Every paragraph is visited, so clearing only the first would fail. The margin has to go from
    // 20 back to 0 along with the alignment.
    for (QTextBlock b = dropped.document().begin(); b.isValid(); b = b.next()) {
        EXPECT_NE(b.blockFormat().alignment(), Qt::AlignHCenter);
        EXPECT_EQ(b.blockFormat().leftMargin(), 0);
    }
    EXPECT_EQ(dropped.string(), styled.string());
    EXPECT_EQ(styled.document().begin().blockFormat().alignment(), Qt::AlignHCenter) << "the input is not changed";
}

TEST(ItemColors, LabelColorsOfRichText) {
    // The cell colour is the fallback background. It appears in the result only when the text
    // brings no ground of its own.
    const QColor cell = rgb(0.5, 0.6, 0.7), navy = rgb(0, 0, 0.3), paper = rgb(0.95, 0.95, 0.9);
    const LabelColors plain{cell, labelColor(), tertiaryLabelColor()};
    const struct {
        const char* name;
        AttributedString text;
        // Forcing swaps the general label colours for fixed black and light gray, but only if the
        // text is dark or its ground is light. Plain and empty text count as light, so they keep
        // the plain colours even when forced; a dark ground gives white text without forcing.
        bool force;
        LabelColors colors;
    } cases[] = {
        {"plain text", text(fmt(std::nullopt, std::nullopt)), false, plain},
        {"plain text, forced", text(fmt(std::nullopt, std::nullopt)), true, plain},
        {"dark text, forced", text(fmt(navy, std::nullopt)), true, {cell, blackColor(), lightGrayColor()}},
        {"dark text", text(fmt(navy, std::nullopt)), false, plain},
        {"dark ground", text(fmt(std::nullopt, navy)), false, {navy, whiteColor(), lightGrayColor()}},
        {"light ground", text(fmt(std::nullopt, paper)), false, {paper, labelColor(), tertiaryLabelColor()}},
        {"light ground, forced", text(fmt(std::nullopt, paper)), true, {paper, blackColor(), lightGrayColor()}},
        {"empty", AttributedString(), true, plain},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labelColors(c.text, c.force, cell), c.colors) << c.name;
    }
    EXPECT_EQ(cellColors(text(fmt(std::nullopt, navy)), true).background, navy);
}

} // namespace
