/*
 * Checks the rules that give copied text bullets or line numbers or take list markers off, and
 * plainTextForForm, which applies one of them, writes a Markdown link or formats a date for a
 * paste. The line rules run from a table through one parameterised test, so a new case is one more
 * row. The other tests build small items with textItem and linkItem, and pass the fixed moment
 * kNow wherever a date pattern may be formatted, so that no result depends on the clock.
 */
#include "Quillmar/Capture/TextForms.h"

#include "Platform/Pasteboard/PasteboardTypes.h"

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace textforms;
using T = CopyPasteAction::PreferTextType;

namespace {

struct RuleCase {
    const char* name;
    QString input;
    // A plain function pointer, so a rule with a further argument needs a wrapper of this
    // signature, as dash and star are for addingBullets.
    QString (*rule)(const QString&);
    QString expected;
};

QString dash(const QString& s) { return addingBullets(s, BulletStyle::dash); }
QString star(const QString& s) { return addingBullets(s, BulletStyle::star); }

// GoogleTest finds this through the argument's namespace and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class TextRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TextRules, GiveTheExpectedText) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(c.rule(c.input), c.expected) << c.name;
}

const QString LS = QString(QChar(0x2028));
const QString PS = QString(QChar(0x2029));

INSTANTIATE_TEST_SUITE_P(
    Table, TextRules,
    ::testing::Values(
        RuleCase{"dash trims and skips blank lines", "   one\n\n  two  ", dash, "- one\n- two\n"},
        RuleCase{"star", "a\nb", star, "* a\n* b\n"},
        RuleCase{"bullets of an all-blank text", " \n\t\n", dash, ""},
        RuleCase{"bullets at CR line ends", "a\rb", dash, "- a\n- b\n"},
        RuleCase{"bullets at CRLF line ends", "a\r\nb", dash, "- a\n- b\n"},
        RuleCase{"bullets at line and paragraph separators", "a" + LS + "b" + PS + "c", dash, "- a\n- b\n- c\n"},
        RuleCase{"numbering counts blank lines", "a\n\nb", addingLineNumbers, "1. a\n3. b\n"},
        RuleCase{"numbering of CRLF text has no phantom lines", "a\r\nb\r\nc", addingLineNumbers, "1. a\n2. b\n3. c\n"},
        RuleCase{"numbering at separators", "x" + LS + "y", addingLineNumbers, "1. x\n2. y\n"},
        RuleCase{"remove own number prefix", "1. first\n2. second", removingBullets, "first\nsecond\n"},
        RuleCase{"a number that is not the line's own stays", "2. first", removingBullets, "2. first\n"},
        RuleCase{"remove only the leading dash", "- a - b", removingBullets, "a - b\n"},
        RuleCase{"remove only the leading number", "1. see 1. above", removingBullets, "see 1. above\n"},
        RuleCase{"remove star", "  * x", removingBullets, "x\n"},
        RuleCase{"done task matches dash first and keeps its box", "- [x] done", removingBullets, "[x] done\n"},
        RuleCase{"blank lines stay empty", "- a\n   \n- b", removingBullets, "a\n\nb\n"},
        RuleCase{"a line without marker is trimmed", "  plain  ", removingBullets, "plain\n"}));

TEST(TextForms, ListMarkers) {
    EXPECT_TRUE(hasListMarkers("intro\n2. second"));
    EXPECT_TRUE(hasListMarkers("  - item"));
    EXPECT_TRUE(hasListMarkers("* item"));
    EXPECT_FALSE(hasListMarkers("2. not its own line number"));
    EXPECT_FALSE(hasListMarkers("-no space\nplain"));
}

PasteItemContent textItem(const QString& text) {
    PasteItemContent c;
    c.text = text;
    c.baseUniformType = QString(pasteboard::types::kString);
    return c;
}

// Text and urlData carry the same address. Without a title, the Markdown form uses that address as
// the link's label too.
PasteItemContent linkItem(const QString& url, std::optional<QString> title) {
    PasteItemContent c;
    c.text = url;
    c.title = std::move(title);
    c.urlData = url.toUtf8();
    c.baseUniformType = QString(pasteboard::types::kURL);
    return c;
}

// Month 3 and minute 5 differ, so mixing up MM and mm shows in the result, and hour 14 tells a
// 24-hour reading from a 12-hour one.
const QDateTime kNow(QDate(2025, 3, 8), QTime(14, 5, 9));

TEST(TextForms, FormsApplyToPlainTextItemsWithoutRichText) {
    const auto item = textItem("one\ntwo");
    EXPECT_EQ(plainTextForForm(item, T::plainTextWithDashBullet, false), "- one\n- two\n");
    EXPECT_EQ(plainTextForForm(item, T::plainTextWithStarBullet, false), "* one\n* two\n");
    EXPECT_EQ(plainTextForForm(item, T::plainTextWithNumberedBullet, false), "1. one\n2. two\n");
    EXPECT_EQ(plainTextForForm(item, T::plainText, false), "one\ntwo");
    EXPECT_EQ(plainTextForForm(item, T::markdownForURL, false), "one\ntwo");
}

TEST(TextForms, ItemsWithoutTextOrFileItemsAreWrittenAsCopied) {
    PasteItemContent image;
    image.baseUniformType = QString(pasteboard::types::kPNG);
    // nullopt means that there is no converted text, which is not the same as an empty string.
    EXPECT_EQ(plainTextForForm(image, T::plainTextWithDashBullet, false), std::nullopt);

    auto file = textItem("/home/u/a.txt");
    file.baseUniformType = QString(pasteboard::types::kFileURL);
    EXPECT_EQ(plainTextForForm(file, T::plainText, false), std::nullopt);

    EXPECT_EQ(plainTextForForm(textItem(""), T::plainText, false), std::nullopt);
}

TEST(TextForms, MarkdownLinkWithTitleOrURL) {
    EXPECT_EQ(plainTextForForm(linkItem("https://example.org/a?b=1", QString("Example")), T::markdownForURL, false),
              "[Example](https://example.org/a?b=1)");
    EXPECT_EQ(plainTextForForm(linkItem("https://example.org/", std::nullopt), T::markdownForURL, false),
              "[https://example.org/](https://example.org/)");
}

TEST(TextForms, DynamicDatesUseDatePatternSyntax) {
    const auto item = textItem("yyyy-MM-dd");
    EXPECT_EQ(plainTextForForm(item, T::plainText, true, kNow), "2025-03-08");
    // With dates on, a pattern wins over the bullet form: the result has neither dash nor line
    // end.
    EXPECT_EQ(plainTextForForm(item, T::plainTextWithDashBullet, true, kNow), "2025-03-08");
    // Quoted literals and the hour/minute letters of the pattern syntax.
    EXPECT_EQ(plainTextForForm(textItem("'Day' yyyy.MM.dd HH:mm"), T::plainText, true, kNow), "Day 2025.03.08 14:05");
    // Off: the text is plain text, or gets its bullets.
    EXPECT_EQ(plainTextForForm(item, T::plainText, false, kNow), "yyyy-MM-dd");
    EXPECT_EQ(plainTextForForm(item, T::plainTextWithDashBullet, false, kNow), "- yyyy-MM-dd\n");
    // Without "yyyy" the text is no pattern.
    EXPECT_EQ(plainTextForForm(textItem("MM-dd"), T::plainText, true, kNow), "MM-dd");
}

// No pattern repeats, so state kept between calls must not hand back the format of an earlier one.
// The quoted number is a literal: round 7 gives "2025 7".
TEST(TextForms, ManyDistinctPatternsStillFormat) {
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(formatDynamicDate(QString("yyyy '%1'").arg(i), kNow), QString("2025 %1").arg(i));
}

} // namespace
