/*
 * Pins down how a clipboard item is stored and edited. The first tests take a list of type and
 * data entries through encoding, decoding, image replacement and checksum selection. The later
 * ones build items by hand, read them through the getters, then save new text or a URL and look at
 * the result. A save touches several things at once: the item's own fields, its stored entries and
 * its checksum, so the tests check that these still agree afterwards. Entry order matters
 * throughout, because the checksum is taken from one chosen entry.
 */
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItemContent.h"
#include "QuillmarKit/PasteItemDataCoding.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<PasteItemDataStruct>;

// Builds real, decodable PNG bytes. Callers pick a different size for each picture, so the size of
// a decoded image tells which entry it came from. The fill is needed because a new QImage has
// uninitialised pixels, and the dereference relies on the encoding having succeeded.
QByteArray png(int w, int h, QColor c = Qt::blue) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return *ImageUtils::pngData(img);
}

// Reduces entries to their types in stored order, duplicates included, so one comparison checks
// presence, absence and order together.
QStringList typesOf(const Entries& e) {
    QStringList t;
    for (const auto& x : e) t << x.type;
    return t;
}

} // namespace

// The entries cover what a length-prefixed format can get wrong: NUL and high bytes, empty data, a
// non-ASCII type name and a repeated type. The 70000-byte entry is longer than 65535, so a 16-bit
// length would wrap to 4464. The PNG literal needs its explicit length of 7, since otherwise the
// array would end at the first NUL.
TEST(PasteItemDataCodingTest, RoundTripKeepsOrderAndBytes) {
    const Entries entries = {{"public.utf8-plain-text", "hello"},
                             {"public.png", QByteArray("\x89PNG\0\0\xff", 7)},
                             {"com.example.empty", QByteArray()},
                             {QString::fromUtf8("type.ünï"), QByteArray(70000, 'x')},
                             {"public.utf8-plain-text", "second of the same type"}};
    const auto back = PasteItemDataCoding::decode(PasteItemDataCoding::encode(entries));
    ASSERT_TRUE(back);
    // The null QByteArray may come back as merely empty, because QByteArray's comparison treats
    // the two as equal.
    EXPECT_EQ(*back, entries);
    // An empty list is a valid value: decoding must give an engaged optional holding no entries,
    // not nullopt. Zero bytes of input, in contrast, are rejected in the next test.
    EXPECT_EQ(PasteItemDataCoding::decode(PasteItemDataCoding::encode({})), Entries{});
}

TEST(PasteItemDataCodingTest, MalformedStoredDataIsRejected) {
    // A valid two-entry encoding from which the bad inputs are derived, each with one kind of
    // damage. The copies share its buffer until they are written to, and writing detaches them, so
    // this one stays intact.
    const QByteArray good = PasteItemDataCoding::encode({{"public.utf8-plain-text", "hello"}, {"public.html", "<b>x</b>"}});
    QByteArray hugeCount = good;
    // The patched offsets depend on the encoded layout: four bytes of magic, the version at offset
    // 4, then the count from offset 5 and a length field reaching offset 12. If the layout
    // changes, these offsets must move with it, or the cases will no longer test what their names
    // say.
    hugeCount[5] = char(0x7f);
    QByteArray hugeLength = good;
    hugeLength[12] = char(0x7f);
    QByteArray otherVersion = good;
    otherVersion[4] = 9;
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},          {"wrong magic", "XXXX" + good.mid(4)},
        {"other version", otherVersion},  {"truncated", good.left(good.size() - 3)},
        {"trailing bytes", good + "zz"},  {"count beyond the data", hugeCount},
        {"length beyond the data", hugeLength},
    };
    // Decoding has to account for the input exactly: three bytes too few and two bytes too many
    // are both refused, with nullopt rather than a partial list.
    for (const Case& c : cases) EXPECT_FALSE(PasteItemDataCoding::decode(c.data)) << c.name;
}

TEST(PasteItemDataCodingTest, ImageDataAndChecksum) {
    Entries e = {{"public.utf8-plain-text", "a"}, {"public.png", "old"}, {"public.png", "older"}};
    // With two entries of the same type, the first one is replaced and the later one keeps its
    // data.
    PasteItemDataCoding::saveImageData(e, "new", "public.png");
    EXPECT_EQ(e[1].data, "new");
    EXPECT_EQ(e[2].data, "older");
    // A type that is not there yet is appended at the end, so the existing entries keep their
    // positions.
    PasteItemDataCoding::saveImageData(e, "j", "public.jpeg");
    EXPECT_EQ(typesOf(e), QStringList({"public.utf8-plain-text", "public.png", "public.png", "public.jpeg"}));
    EXPECT_EQ(PasteItemDataCoding::dataOf(e, "public.jpeg"), QByteArray("j"));
    EXPECT_FALSE(PasteItemDataCoding::dataOf(e, "public.tiff"));

    struct Case {
        const char* name;
        Entries entries;
        // The bytes the checksum must be taken over; nullopt means that no entry has data and
        // there is no checksum.
        std::optional<QByteArray> hashed;
    } cases[] = {
        {"first public type", {{"public.html", "<b>"}, {"public.utf8-plain-text", "b"}}, QByteArray("<b>")},
        {"empty first type is passed over", {{"public.html", ""}, {"public.utf8-plain-text", "b"}}, QByteArray("b")},
        {"private types come after public ones", {{"com.example.x", "p"}, {"public.png", "img"}}, QByteArray("img")},
        {"only private types", {{"com.example.x", ""}, {"com.example.y", "y"}}, QByteArray("y")},
        {"a type counts by its first entry", {{"public.html", ""}, {"public.html", "late"}, {"com.example.y", "y"}}, QByteArray("y")},
        {"no data at all", {{"public.html", ""}}, std::nullopt},
    };
    // The choice goes through the public types first and the private ones after them, in stored
    // order, and stops at the first type with data. A repeated type is judged by its first entry:
    // with html "", html "late" and com.example.y "y", the html type counts as empty, "late" is
    // never considered, and "y" is hashed.
    for (const Case& c : cases) {
        const auto sum = PasteItemDataCoding::checksum(c.entries);
        if (c.hashed) EXPECT_EQ(sum, Checksum::getSHA1Hash(*c.hashed)) << c.name;
        else EXPECT_FALSE(sum) << c.name;
    }
}

TEST(PasteItemContentTest, GettersByKind) {
    const QByteArray rtf = "{\\rtf1 {\\b Rich} text}";
    PasteItemContent textItem;
    textItem.baseUniformType = CommonPasteboardType::text;
    textItem.text = "plain";
    // An empty title is reported as no title, as the getter check below expects.
    textItem.title = "";

    // Has RTF but no text, so its plain text has to be derived from the RTF: "{\b Rich} text"
    // reads as "Rich text".
    PasteItemContent richItem;
    richItem.baseUniformType = CommonPasteboardType::text;
    richItem.rtfData = rtf;

    PasteItemContent link;
    link.baseUniformType = CommonPasteboardType::url;
    link.urlData = "https://example.org/a?b=1";
    link.title = "Example";

    PasteItemContent image;
    image.baseUniformType = CommonPasteboardType::image;
    image.secondaryUniformType = CommonPasteboardType::png;
    // The undecodable TIFF entry stands first, so a result of 8 by 4 shows that the PNG entry was
    // used in spite of the order.
    image.itemData = Entries{{"public.tiff", "not really a tiff"}, {"public.png", png(8, 4)}};
    image.thumbnailImage = png(4, 2);

    PasteItemContent file;
    file.baseUniformType = CommonPasteboardType::fileURL;
    file.text = "/home/u/pic.png";
    // A file item can carry a picture of its own, here 3 by 3, which getImage returns although the
    // base type is not an image.
    file.itemData = Entries{{"public.file-url", "file:///home/u/pic.png"}, {"public.image", png(3, 3)}};

    PasteItemContent pdf;
    pdf.baseUniformType = CommonPasteboardType::pdf;
    pdf.itemData = Entries{{"com.adobe.pdf", "%PDF-1.4"}};

    PasteItemContent textWithPicture; // a text item that also offers a picture keeps showing text
    textWithPicture.baseUniformType = CommonPasteboardType::text;
    textWithPicture.text = "cells";
    textWithPicture.itemData = Entries{{"public.png", png(2, 2)}};

    EXPECT_EQ(textItem.getPlainText(), QString("plain"));
    EXPECT_FALSE(textItem.getTitle());
    EXPECT_FALSE(textItem.getAttributedString());
    EXPECT_FALSE(textItem.getURL());
    EXPECT_FALSE(textItem.getImage());

    EXPECT_EQ(richItem.getPlainText(), QString("Rich text"));
    ASSERT_TRUE(richItem.getAttributedString());
    EXPECT_TRUE(richItem.getAttributedString()->formatAt(0).fontWeight() >= QFont::Bold);

    EXPECT_EQ(link.getURL()->toString(), "https://example.org/a?b=1");
    EXPECT_EQ(link.getTitle(), QString("Example"));
    EXPECT_FALSE(link.getPlainText());

    ASSERT_TRUE(image.getImage());
    EXPECT_EQ(image.getImage()->size(), QSize(8, 4));
    EXPECT_EQ(image.getThumbnailImage()->size(), QSize(4, 2));
    EXPECT_EQ(file.getImage()->size(), QSize(3, 3));
    EXPECT_FALSE(pdf.getImage());
    EXPECT_FALSE(textWithPicture.getImage());

    struct Kind {
        const char* name;
        // A reference, so the table describes the very items built above, which must outlive it.
        const PasteItemContent& item;
        bool text, image, fileURL, url;
    } kinds[] = {
        {"text", textItem, true, false, false, false},   {"link", link, false, false, false, true},
        {"image", image, false, true, false, false},     {"file", file, false, false, true, true},
        {"pdf", pdf, false, false, false, false},
    };
    // The kind follows from the base type, not from which fields are filled: the file item has
    // text yet does not count as text. A file URL also counts as a URL, hence two true flags in
    // its row.
    for (const Kind& k : kinds) {
        EXPECT_EQ(k.item.isBaseTypeConformToText(), k.text) << k.name;
        EXPECT_EQ(k.item.isBaseTypeConformToImage(), k.image) << k.name;
        EXPECT_EQ(k.item.isBaseTypeConformToFileURL(), k.fileURL) << k.name;
        EXPECT_EQ(k.item.isBaseTypeConformURL(), k.url) << k.name;
    }
    EXPECT_EQ(file.getBaseUTType()->identifier(), "public.file-url");
    // Without a base type there is nothing to conform to, so the type getter gives nothing and the
    // text check answers false.
    EXPECT_FALSE(PasteItemContent{}.getBaseUTType());
    EXPECT_FALSE(PasteItemContent{}.isBaseTypeConformToText());

    // The data is present but cannot be decoded. The getters must report that as nothing, the same
    // as missing data, so callers need a single check.
    PasteItemContent broken;
    broken.baseUniformType = CommonPasteboardType::image;
    broken.itemData = Entries{{"public.png", "garbage"}};
    broken.thumbnailImage = "garbage";
    broken.rtfData = "not rtf";
    EXPECT_FALSE(broken.getImage());
    EXPECT_FALSE(broken.getThumbnailImage());
    EXPECT_FALSE(broken.getAttributedString());
}

TEST(PasteItemContentTest, SavingPlainTextDropsTheRichForms) {
    PasteItemContent item;
    item.baseUniformType = CommonPasteboardType::text;
    item.text = "old";
    item.rtfData = "{\\rtf1 old}";
    item.itemData = Entries{{"public.html", "<b>old</b>"}, {"public.utf8-plain-text", "old"}, {"public.rtf", "{\\rtf1 old}"},
                            {"com.apple.flat-rtfd", "x"}, {"com.example.private", "keep"}};
    // Plain text cannot represent the old formatting, so the html, rtf and flat-rtfd entries go,
    // as does rtfData; left behind, they would still offer the old words. The plain entry is
    // rewritten in place, and the private type is kept.
    item.saveTextContent(TextContent::plain("new text"));
    EXPECT_EQ(item.text, QString("new text"));
    EXPECT_FALSE(item.rtfData);
    EXPECT_FALSE(item.getAttributedString());
    EXPECT_EQ(typesOf(*item.itemData), QStringList({"public.utf8-plain-text", "com.example.private"}));
    EXPECT_EQ(item.itemData->at(0).data, "new text");
    // With html gone, the plain text is the first public type with data, so the checksum is now
    // over the new text.
    EXPECT_EQ(item.checksum, Checksum::getSHA1Hash("new text"));
}

TEST(PasteItemContentTest, SavingRichTextRewritesEveryTextForm) {
    PasteItemContent item;
    item.baseUniformType = CommonPasteboardType::text;
    item.text = "old";
    item.itemData = Entries{{"public.html", "<i>old</i>"}, {"public.utf8-plain-text", "old"}};
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    AttributedString rich("Fresh", bold);
    rich.append(" words");
    // One save has to refresh the text, the RTF, the existing html and plain entries and the
    // checksum, all from the same attributed string.
    item.saveTextContent(TextContent::attributed(rich));

    EXPECT_EQ(item.text, QString("Fresh words"));
    ASSERT_TRUE(item.getAttributedString());
    EXPECT_EQ(*item.getAttributedString(), rich);
    // the stored order is kept; the new RTF goes behind the plain text
    EXPECT_EQ(typesOf(*item.itemData), QStringList({"public.html", "public.utf8-plain-text", "public.rtf"}));
    EXPECT_EQ(item.itemData->at(1).data, "Fresh words");
    EXPECT_EQ(item.itemData->at(2).data, *item.rtfData);
    const auto html = AttributedString::fromHTML(item.itemData->at(0).data);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->string(), "Fresh words");
    EXPECT_TRUE(html->formatAt(0).fontWeight() >= QFont::Bold);
    // The html entry stands first, so the checksum covers the regenerated html and not the plain
    // text.
    EXPECT_EQ(item.checksum, Checksum::getSHA1Hash(item.itemData->at(0).data));

    PasteItemContent bare; // no stored data yet
    bare.saveTextContent(TextContent::plain("x"));
    ASSERT_TRUE(bare.itemData);
    EXPECT_EQ(*bare.itemData, (Entries{{"public.utf8-plain-text", "x"}}));
}

TEST(PasteItemContentTest, EditedLinkFollowsItsText) {
    // Gives each half of the test a fresh link whose text, URL field and stored entries all agree,
    // so an edit to one cannot affect the other.
    auto makeLink = [] {
        PasteItemContent link;
        link.baseUniformType = CommonPasteboardType::url;
        link.text = "https://old.example/";
        link.urlData = "https://old.example/";
        link.itemData = Entries{{"public.url", "https://old.example/"}, {"public.utf8-plain-text", "https://old.example/"}};
        return link;
    };
    PasteItemContent link = makeLink();
    // The surrounding spaces are trimmed before the text is taken as an address. The public.url
    // entry is stored first, so the checksum is over the trimmed form.
    link.saveTextContent(TextContent::plain(" https://new.example/path "));
    EXPECT_EQ(link.getURL()->toString(), "https://new.example/path");
    EXPECT_EQ(PasteItemDataCoding::dataOf(*link.itemData, "public.url"), QByteArray("https://new.example/path"));
    EXPECT_EQ(link.checksum, Checksum::getSHA1Hash("https://new.example/path"));

    PasteItemContent notALink = makeLink();
    // Text that is not an address removes both the URL field and the public.url entry; otherwise
    // the item would still lead to the old page.
    notALink.saveTextContent(TextContent::plain("just words"));
    EXPECT_FALSE(notALink.getURL());
    EXPECT_EQ(typesOf(*notALink.itemData), QStringList({"public.utf8-plain-text"}));

    PasteItemContent file;
    file.baseUniformType = CommonPasteboardType::fileURL;
    file.itemData = Entries{{"public.file-url", "file:///a"}};
    // For a file item the text is not an address: saving it leaves the file URL entry pointing
    // where it did.
    file.saveTextContent(TextContent::plain("renamed"));
    EXPECT_EQ(PasteItemDataCoding::dataOf(*file.itemData, "public.file-url"), QByteArray("file:///a"));

    PasteItemContent saved;
    saved.saveURL(QUrl("https://example.org/ä b"));
    // Stored bytes are the percent-encoded form: "ä" is C3 A4 in UTF-8 and gives %C3%A4, and the
    // space gives %20. Reading it back yields an equal QUrl.
    EXPECT_EQ(*saved.urlData, "https://example.org/%C3%A4%20b");
    EXPECT_EQ(saved.getURL(), QUrl("https://example.org/ä b"));
}
