/*
 * Checks the attributed string against RTF and HTML in both directions, then its own editing
 * operations. Input goes through fromRTF or fromHTML, and the result is judged by its text and by
 * the format at chosen character positions. The round trips feed the writers' output back to the
 * readers, so a change on one side can fail a test aimed at the other. Malformed RTF is expected
 * to yield whatever could be read, while input that is not RTF at all yields nothing.
 */
#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/RTFReader.h"

#include "testing/TestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Expected format of the single character at one position. The character stands for its run, so a
// table row lists one position for each run of interest.
struct Span {
    int at;
    // The four flags are checked both ways: false means the format must be absent, which catches
    // formatting that leaks out of its group.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    double points = 0;          // 0: not checked
    QColor fg;                  // invalid: must have none
    QColor bg;                  // invalid: must have none
    const char* family = nullptr; // null: not checked
};
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// The trace adds the case name and position to failures, since the expectations below would
// otherwise all point at the same few lines.
void expectSpan(const AttributedString& s, const Span& sp, const std::string& name) {
    const QTextCharFormat f = s.formatAt(sp.at);
    SCOPED_TRACE(name + " at " + std::to_string(sp.at));
    EXPECT_EQ(f.fontWeight() >= QFont::Bold, sp.bold);
    EXPECT_EQ(f.fontItalic(), sp.italic);
    EXPECT_EQ(f.fontUnderline(), sp.underline);
    EXPECT_EQ(f.fontStrikeOut(), sp.strike);
    if (sp.points > 0) {
        EXPECT_DOUBLE_EQ(f.fontPointSize(), sp.points);
    }
    // A missing colour becomes an invalid QColor, which equals the default in Span. One comparison
    // thus covers both the right colour and no colour.
    EXPECT_EQ(s.foregroundColor(sp.at).value_or(QColor()), sp.fg);
    EXPECT_EQ(s.backgroundColor(sp.at).value_or(QColor()), sp.bg);
    if (sp.family) {
        const QStringList fams = f.fontFamilies().toStringList();
        // Compares the first family alone, so fallback families after it do not matter; with no
        // family at all, value(0) gives an empty string and the check fails.
        EXPECT_EQ(fams.value(0).toStdString(), sp.family);
    }
}

} // namespace

// Table of small documents, one feature or defect in each. Rows with an empty span list check the
// text alone.
TEST(RTFReaderTest, Documents) {
    const QColor red(255, 0, 0), blue(0, 0, 255);
    struct Case {
        const char* name;
        QByteArray rtf;
        // Positions in the spans count characters of this text. In "BIUSBigp" the one-letter runs
        // sit at 0 to 3, "Big" starts at 4 and the "p" after \plain at 7. Binary data adds
        // nothing: \bin3 swallows the three bytes "{}}", so those braces do not close any group.
        QString text;
        // Sizes are in points while RTF counts half points, so \fs48 is expected as 24. Colour
        // numbers index the table, whose empty first entry is number 0 and means no explicit
        // colour: \cf1 is red, and after \cf0 the span has none. An index beyond the table, such
        // as \cf7, also gives none.
        std::vector<Span> spans;
    } cases[] = {
        {"plain", "{\\rtf1\\ansi Hello World}", "Hello World", {{0}}},
        {"escaped symbols", "{\\rtf1\\ansi a\\'e9b \\\\ \\{ \\}}", QString::fromUtf8("aéb \\ { }"), {}},
        {"code page 1252 high bytes", "{\\rtf1\\ansi \\'93quoted\\'94 \\'80}", QString::fromUtf8("“quoted” €"), {}},
        {"raw 8-bit bytes", "{\\rtf1\\ansi caf\xe9}", QString::fromUtf8("café"), {}},
        {"unicode with fallback", "{\\rtf1\\ansi\\uc1 caf\\u233?s}", QString::fromUtf8("cafés"), {}},
        {"unicode without fallback", "{\\rtf1\\ansi\\uc0 \\u8364 x}", QString::fromUtf8("€x"), {}},
        {"two fallback bytes", "{\\rtf1\\ansi\\uc2 \\u8364\\'80\\'80y}", QString::fromUtf8("€y"), {}},
        {"surrogate pair", "{\\rtf1\\ansi \\u-10179?\\u-8704?!}", QString::fromUtf8("😀!"), {}},
        {"fallback ends with its group", "{\\rtf1\\ansi\\uc3 {\\u8364}ab}", QString::fromUtf8("€ab"), {}},
        {"cyrillic code page", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", QString::fromUtf8("При"), {}},
        {"font charset shift-jis", "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}\\f0 \\'82\\'a0}",
         QString::fromUtf8("あ"), {{0, false, false, false, false, 0, {}, {}, "MS Gothic"}}},
        {"colours", "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 red\\cf2\\cb1 blue\\cf0\\cb0 none}",
         "redbluenone", {{0, false, false, false, false, 0, red}, {3, false, false, false, false, 0, blue, red}, {7}}},
        {"highlight as background", "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\highlight1 x}", "x",
         {{0, false, false, false, false, 0, {}, blue}}},
        {"character formats",
         "{\\rtf1 \\b B\\b0 \\i I\\i0 \\ul U\\ulnone \\strike S\\strike0 \\fs48 Big\\plain p}", "BIUSBigp",
         {{0, true}, {1, false, true}, {2, false, false, true}, {3, false, false, false, true},
          {4, false, false, false, false, 24}, {7}}},
        {"nested groups", "{\\rtf1 a{\\b b{\\i c}d}e}", "abcde",
         {{0}, {1, true}, {2, true, true}, {3, true}, {4}}},
        {"skipped destinations",
         "{\\rtf1{\\*\\unknown junk}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}x"
         "{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}{\\pict\\pngblip 89504e47}}",
         "xlink", {}},
        {"unknown control words", "{\\rtf1\\qmfancy12 a\\zzz b\\-c\\_d}", QString::fromUtf8("abc‑d"), {}},
        {"paragraphs and breaks", "{\\rtf1 one\\par two\\line three\\tab four\\par}", "one\ntwo\nthree\tfour\n", {}},
        {"special characters", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~}",
         QString::fromUtf8("—–•‘’“”\u00a0"), {}},
        {"font table families",
         "{\\rtf1{\\fonttbl\\f0\\fswiss Arial;\\f1\\froman Times New Roman;}\\f1 x\\f0 y}", "xy",
         {{0, false, false, false, false, 0, {}, {}, "Times New Roman"}, {1, false, false, false, false, 0, {}, {}, "Arial"}}},
        {"table cells", "{\\rtf1 \\trowd a\\cell b\\cell\\row c}", "a\tb\t\nc", {}},
        {"binary data skipped", "{\\rtf1 a\\bin3 {}}b}", "ab", {}},
        {"cocoa style",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n\\cocoatextscaling0\\cocoaplatform0{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
         "{\\colortbl;\\red255\\green255\\blue255;\\red251\\green2\\blue7;}\n{\\*\\expandedcolortbl;;\\cssrgb\\c100000\\c14913\\c0;}\n"
         "\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n"
         "\\pard\\tx566\\tx1133\\pardirnatural\\partightenfactor0\n\n\\f0\\fs24 \\cf2 Hello}",
         "Hello", {{0, false, false, false, false, 12, QColor(251, 2, 7), {}, "Helvetica"}}},
        // malformed input gives what could be read
        {"unbalanced group", "{\\rtf1 abc{\\b def", "abcdef", {{0}, {3, true}}},
        {"dangling escape", "{\\rtf1 ab\\'", "ab", {}},
        {"dangling unicode", "{\\rtf1 ab\\u", "ab", {}},
        {"bad hex digits", "{\\rtf1 a\\'zzb}", "azzb", {}},
        {"huge parameters", "{\\rtf1 \\fs99999999999999 x\\cf123456789 y\\uc1 \\u99999999?z}", "xyz", {}},
        {"text after the document", "{\\rtf1 a}b", "a", {}},
        {"missing colour entry", "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf7 x}", "x", {{0}}},
    };
    for (const Case& c : cases) {
        const auto s = AttributedString::fromRTF(c.rtf);
        // Stops the whole table at the first document that is refused, because the lines below
        // dereference the result.
        ASSERT_TRUE(s) << c.name;
        // Compared as std::string so that googletest prints readable text when a case fails.
        EXPECT_EQ(s->string().toStdString(), c.text.toStdString()) << c.name;
        for (const Span& sp : c.spans) expectSpan(*s, sp, c.name);
    }
}

TEST(RTFReaderTest, RejectsWhatIsNotRTFAndSurvivesHostileNesting) {
    EXPECT_FALSE(AttributedString::fromRTF("hello"));
    EXPECT_FALSE(AttributedString::fromRTF(""));
    EXPECT_FALSE(AttributedString::fromRTF("{\\rt"));
    // Leading white space and line breaks before the opening brace are tolerated.
    EXPECT_TRUE(RTFReader::looksLikeRTF("  \r\n{\\rtf1}"));

    QByteArray deep = "{\\rtf1 ";
    // With 200000 open groups, a reader that recursed for each one could exhaust the stack. The
    // text after the closing braces must still arrive, so the depth has to be tracked fully and
    // not just cut off.
    deep += QByteArray(200000, '{') + "\\b deep" + QByteArray(200000, '}') + " after}";
    auto s = AttributedString::fromRTF(deep);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->string(), "deep after");
    EXPECT_TRUE(s->formatAt(0).fontWeight() >= QFont::Bold);

    // The declared length goes far beyond the 100 bytes that follow, so the skip must end at the
    // end of the input and keep the "x" read before it.
    QByteArray binary = "{\\rtf1 x\\bin999999999 ";
    binary += QByteArray(100, '\0');
    EXPECT_EQ(AttributedString::fromRTF(binary)->string(), "x");
}

TEST(RTFWriterTest, RoundTripKeepsTextAndFormats) {
    AttributedString s;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat fancy;
    fancy.setFontItalic(true);
    fancy.setFontUnderline(true);
    fancy.setFontStrikeOut(true);
    fancy.setFontPointSize(18);
    fancy.setFontFamilies(QStringList{"DejaVu Serif"});
    fancy.setForeground(QColor(10, 20, 30));
    fancy.setBackground(QColor(250, 240, 230));
    // A family name outside ASCII has to be escaped in the font table as well as in the text.
    QTextCharFormat unicodeFamily;
    unicodeFamily.setFontFamilies(QStringList{QString::fromUtf8("Schrift Ä")});
    unicodeFamily.setForeground(QColor(10, 20, 30)); // a colour used twice
    // Braces and backslashes are RTF syntax, so they test the writer's escaping; tab and newline
    // test its control words.
    s.append("Plain {braces} \\ back\tslash\n");
    s.append("Bold", bold);
    s.append(QString::fromUtf8(" ünïcødé 😀 € "), fancy);
    // A line separator is a break within a paragraph while "\n" ends one. The two must stay
    // distinct, or the string comparison below fails.
    s.append(QString(QChar::LineSeparator) + "after break\n\nlast", unicodeFamily);

    const QByteArray rtf = s.toRTF();
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    for (char c : rtf) ASSERT_LT(uchar(c), 0x80) << "non-ASCII byte in output";
    const auto back = AttributedString::fromRTF(rtf);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string().toStdString(), s.string().toStdString());
    EXPECT_TRUE(*back == s) << rtf.toStdString();
    // and once more: the writer's output is stable
    EXPECT_EQ(back->toRTF(), rtf);

    EXPECT_TRUE(s.createData().has_value());
    // Even an empty string is written as a complete document, which the reader accepts and does
    // not report as a failure.
    EXPECT_EQ(AttributedString::fromRTF(AttributedString().toRTF())->string(), "");
}

TEST(HTMLTest, ImportsFormatsAndConvertsToRTF) {
    // No charset is declared, so the two raw bytes of "é" must be taken as UTF-8.
    const auto s = AttributedString::fromHTML(QByteArray(
        "<html><body><p><b>bold</b> <span style=\"color:#ff0000; background-color:#0000ff\">red</span> "
        "<i>caf\xc3\xa9</i></p></body></html>"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->string().toStdString(), "bold red café");
    EXPECT_TRUE(s->formatAt(0).fontWeight() >= QFont::Bold);
    // In "bold red café" the red word starts at 5 and the italic one at 9.
    EXPECT_EQ(s->foregroundColor(5), QColor(255, 0, 0));
    EXPECT_EQ(s->backgroundColor(5), QColor(0, 0, 255));
    EXPECT_TRUE(s->formatAt(9).fontItalic());

    const auto viaRTF = AttributedString::fromRTF(s->toRTF());
    ASSERT_TRUE(viaRTF);
    EXPECT_EQ(viaRTF->string(), s->string());
    EXPECT_TRUE(viaRTF->formatAt(0).fontWeight() >= QFont::Bold);
    EXPECT_EQ(viaRTF->foregroundColor(5), QColor(255, 0, 0));

    // The third path, HTML written and read again, is checked for its text alone.
    const auto again = AttributedString::fromHTML(s->toHTML());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), s->string());
    EXPECT_FALSE(AttributedString::fromHTML(QByteArray()));

    // UTF-16 with a byte-order mark, as some browsers put HTML on the clipboard
    const QString html = QString::fromUtf8("<b>gr\u00fc\u00df</b>");
    // The mark FF FE announces little-endian units. The copy below takes the string's units in
    // host byte order, so mark and data match on a little-endian machine. The length is twice the
    // character count because each unit has two bytes.
    QByteArray utf16le("\xff\xfe", 2);
    utf16le.append(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
    const auto fromUtf16 = AttributedString::fromHTML(utf16le);
    ASSERT_TRUE(fromUtf16);
    EXPECT_EQ(fromUtf16->string(), QString::fromUtf8("grüß"));
    // The UTF-8 mark must be consumed too, not turn up as an invisible first character.
    EXPECT_EQ(AttributedString::fromHTML(QByteArray("\xef\xbb\xbfok"))->string(), "ok");
}

// The HTML names a remote stylesheet and image, a local file by URL and by bare path, and an
// inline image. The document is then laid out, painted and copied, and its resources are requested
// directly; the inline image is the one that may resolve.
TEST(HTMLTest, ImportLoadsNoRemoteOrLocalResource) {
    QTcpServer server;
    // Port 0 lets the system pick a free one, so parallel runs do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString base = QString("http://127.0.0.1:%1").arg(server.serverPort());

    const QString localPath = qmtest::sandboxDir() + "/secret.png";
    {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        // The file must really exist and be readable. Otherwise an invalid resource below could
        // simply mean that it was not found.
        ASSERT_TRUE(img.save(localPath, "png"));
    }
    const QUrl localUrl = QUrl::fromLocalFile(localPath);
    QByteArray inlinePng;
    {
        QBuffer b(&inlinePng);
        b.open(QIODevice::WriteOnly);
        QImage(2, 2, QImage::Format_RGB32).save(&b, "png");
    }
    const QString dataUrl = "data:image/png;base64," + QString::fromLatin1(inlinePng.toBase64());

    const QString html = "<html><head><link rel=\"stylesheet\" href=\"" + base + "/style.css\"></head><body>"
                         "<p>text <img src=\"" + base + "/remote.png\"> <img src=\"" + localUrl.toString() +
                         "\"> <img src=\"" + localPath + "\"> <img src=\"" + dataUrl + "\"></p></body></html>";
    const auto s = AttributedString::fromHTML(html);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->string().startsWith("text "));

    // Lay the text out and paint it, as a cell would.
    const QTextDocument& doc = s->document();
    // QTextDocument fetches images lazily, during layout and painting, so importing alone would
    // not bring a load attempt to light.
    const_cast<QTextDocument&>(doc).documentLayout()->documentSize();
    QImage canvas(300, 100, QImage::Format_ARGB32);
    QPainter p(&canvas);
    const_cast<QTextDocument&>(doc).drawContents(&p);
    p.end();
    // Copies keep the guard.
    AttributedString copy = *s;
    // Changing the copy makes sure that its document behaves the same after an edit, not just
    // right after copying.
    copy.append("x");

    // Asking for a resource that is not cached makes QTextDocument try to load it, so these calls
    // are load attempts themselves. The valid data URL at the end shows that resource lookup works
    // at all, which gives the refusals before it their meaning.
    for (const QTextDocument* d : {&doc, &copy.document()}) {
        EXPECT_FALSE(d->resource(QTextDocument::ImageResource, QUrl(base + "/remote.png")).isValid());
        EXPECT_FALSE(d->resource(QTextDocument::StyleSheetResource, QUrl(base + "/style.css")).isValid());
        EXPECT_FALSE(d->resource(QTextDocument::ImageResource, localUrl).isValid());
        EXPECT_FALSE(d->resource(QTextDocument::ImageResource, QUrl(localPath)).isValid());
        EXPECT_TRUE(d->resource(QTextDocument::ImageResource, QUrl(dataUrl)).isValid());
    }
    // Nothing ever connected to the server (the importer has no network access at all; give a
    // stray connection time to show up anyway).
    EXPECT_FALSE(qmtest::waitUntil([&] { return server.hasPendingConnections(); }, std::chrono::milliseconds(500)));
}

// For display, white space is trimmed at both ends, embedded-object characters are dropped and the
// line count can be limited.
TEST(AttributedStringTest, CellDisplayTrimsDropsObjectsAndLimitsLines) {
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    AttributedString s;
    s.append("\n \t\n");
    s.append("Hello", bold);
    s.append(QString(" wor") + QChar(QChar::ObjectReplacementCharacter) + "ld\nsecond\nthird\n\n  ");

    const AttributedString all = s.convertForCellDisplay();
    EXPECT_EQ(all.string().toStdString(), "Hello world\nsecond\nthird");
    // Formats must move with the text. Trimming removes four leading characters, so "Hello" shifts
    // from 4 to 0 and stays bold, while position 6, the "w", stays regular.
    EXPECT_TRUE(all.formatAt(0).fontWeight() >= QFont::Bold);
    EXPECT_FALSE(all.formatAt(6).fontWeight() >= QFont::Bold);
    // The limit cuts before the line break, so no trailing newline is left. A limit of 10, above
    // the three lines there are, changes nothing.
    EXPECT_EQ(s.convertForCellDisplay(2).string().toStdString(), "Hello world\nsecond");
    EXPECT_EQ(s.convertForCellDisplay(1).string().toStdString(), "Hello world");
    EXPECT_EQ(s.convertForCellDisplay(10).string(), all.string());
    EXPECT_EQ(AttributedString("  \n ").convertForCellDisplay().string(), "");
    const AttributedString untouched("as it is");
    EXPECT_EQ(untouched.convertForCellDisplay(), untouched);
    // the source is not changed
    EXPECT_TRUE(s.string().startsWith("\n \t\n"));
}

TEST(AttributedStringTest, CopiesAreIndependentAndRunsCoverTheText) {
    AttributedString a("one\ntwo");
    AttributedString b = a;
    // Colours just "one" in the copy; the original must stay without a colour, so a copy may not
    // share later changes.
    b.setForegroundColor(0, 3, Qt::red);
    EXPECT_FALSE(a.foregroundColor(0));
    EXPECT_EQ(b.foregroundColor(0), QColor(Qt::red));
    EXPECT_NE(a, b);

    const auto runs = b.runs();
    // The coloured three characters form one run and the rest another. The lengths add up to 7, so
    // the newline is counted and no character falls between runs.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[0].length + runs[1].length, b.length());
    EXPECT_EQ(b.length(), 7);
    EXPECT_EQ(b.substring(4, 3).string(), "two");
    // A length past the end is cut to what is there, and a start past the end gives an empty
    // string.
    EXPECT_EQ(b.substring(0, 100).string(), "one\ntwo");
    EXPECT_TRUE(b.substring(50, 3).isEmpty());

    AttributedString c = b;
    // Source and target are the same object here, so the append must not read text it has just
    // added: the result is the text exactly twice.
    c.append(c);
    EXPECT_EQ(c.string(), "one\ntwoone\ntwo");

    // Both forms of content answer string(), so callers can read the text without asking which
    // kind they hold.
    const TextContent plain = TextContent::plain("p");
    const TextContent rich = TextContent::attributed(b);
    EXPECT_TRUE(plain.isPlain());
    EXPECT_TRUE(rich.isAttributed());
    EXPECT_EQ(rich.string(), "one\ntwo");
    EXPECT_EQ(rich.attributedString(), b);
}

// A limit lets a reader take the start of a huge document without parsing the rest. The document
// starts with a bold word, so the prefix can be checked for both text and format.
TEST(RTFReaderTest, APrefixReadStopsEarlyAndKeepsTheStart) {
    QByteArray rtf = "{\\rtf1\\ansi {\\b Start} of a long text\\par ";
    for (int i = 0; i < 200000; ++i) rtf += "more words in line " + QByteArray::number(i) + "\\par ";
    rtf += "The End}";
    const auto whole = AttributedString::fromRTF(rtf);
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->string().endsWith("The End"));
    for (const qsizetype limit : {qsizetype(1), qsizetype(100), qsizetype(5000)}) {
        const auto prefix = AttributedString::fromRTF(rtf, limit);
        ASSERT_TRUE(prefix) << limit;
        // The reader may stop at a convenient point, so the length is bounded and not exact: at
        // most one character over the limit, and at least the limit or the five letters of
        // "Start", whichever is less. For a limit of 1 that allows 1 or 2 characters, for 100
        // anything from 5 to 101.
        EXPECT_GE(prefix->length(), std::min<qsizetype>(limit, 5)) << limit;
        EXPECT_LE(prefix->length(), limit + 1) << limit;
        EXPECT_TRUE(whole->string().startsWith(prefix->string())) << limit;
        EXPECT_TRUE(prefix->formatAt(0).fontWeight() >= QFont::Bold) << limit;
    }
    // Longer than the document: the whole of it.
    EXPECT_EQ(AttributedString::fromRTF("{\\rtf1 short}", 1000)->string(), "short");
    // A limit does not relax the check of the header.
    EXPECT_FALSE(AttributedString::fromRTF("not rtf", 10));
}
