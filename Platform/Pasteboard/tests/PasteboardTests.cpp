// The pasteboard model, the in-process pasteboards and the MIME table, without a display.
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/MimeTypes.h"
#include "Platform/Pasteboard/PasteboardTypes.h"

#include <gtest/gtest.h>

using namespace pasteboard;

namespace {
// Builds one item from (type, data) pairs in the order given, which the order checks below depend
// on. The pair is swapped in the call because setData() takes the data first. A type listed twice
// keeps its first place and ends up with the later data.
PasteboardItem item(std::vector<std::pair<QString, QByteArray>> reps) {
    PasteboardItem it;
    for (auto& [t, d] : reps) it.setData(d, t);
    return it;
}
// Keeps order and repeats, so comparing with a literal list also catches a target offered twice or
// in the wrong place.
QStringList targetNames(const std::vector<mime::OwnedTarget>& targets) {
    QStringList out;
    for (const auto& t : targets) out << t.target;
    return out;
}
// Finds the data of the first target with this name.
QByteArray dataOf(const std::vector<mime::OwnedTarget>& targets, const QString& name) {
    for (const auto& t : targets)
        if (t.target == name) return t.data;
    // A null QByteArray compares equal to an empty one, so returning that for a missing target
    // would let a check for empty data pass. The marker text keeps "not offered" apart from
    // "offered with no bytes".
    return "<absent>";
}
// Reduces a layout to the type names of each item, leaving out targets and URIs, so whole layouts
// compare with nested literals. A layout without items gives an empty vector, so a caller that
// indexes [0] needs an offer with at least one item.
std::vector<QStringList> itemTypes(const mime::OfferLayout& layout) {
    std::vector<QStringList> out;
    for (const auto& item : layout.items) {
        QStringList types;
        for (const auto& o : item) types << o.type;
        out.push_back(types);
    }
    return out;
}
} // namespace

// Maps one spelling at a time, without the merging that layoutOffer() does. Spacing and case of
// the charset do not matter for UTF-8 text, but another charset such as iso-8859-1 keeps its own
// name, so its bytes are not taken for kString.
TEST(MimeTable, TargetsMapToTypeIdentifiers) {
    const struct {
        const char* target;
        const char* type; // "" = dropped
    } cases[] = {
        {"text/plain;charset=utf-8", types::kString},
        {"text/plain; charset=UTF-8", types::kString},
        {"text/plain", types::kString},
        {"UTF8_STRING", types::kString},
        {"STRING", types::kString},
        {"text/html", types::kHTML},
        {"text/html;charset=utf-8", types::kHTML},
        {"text/rtf", types::kRTF},
        {"application/rtf", types::kRTF},
        {"image/png", types::kPNG},
        {"image/jpeg", types::kJPEG},
        {"image/tiff", types::kTIFF},
        {"application/pdf", types::kPDF},
        {"image/svg+xml", types::kSVG},
        {"application/x-color", types::kColor},
        {"x-kde-passwordManagerHint", types::kConcealed},
        // spelled as type identifiers: as they are
        {"org.nspasteboard.ConcealedType", types::kConcealed},
        {"org.nspasteboard.TransientType", types::kTransient},
        {"com.apple.webarchive", "com.apple.webarchive"},
        // other MIME types are kept unchanged
        {"text/x-moz-url", "text/x-moz-url"},
        {"chromium/x-web-custom-data", "chromium/x-web-custom-data"},
        {"text/plain;charset=iso-8859-1", "text/plain;charset=iso-8859-1"},
        // meta targets, X protocol atoms, Qt's virtual formats and URI lists carry no type
        {"TARGETS", ""},
        {"MULTIPLE", ""},
        {"TIMESTAMP", ""},
        {"SAVE_TARGETS", ""},
        {"TEXT", ""},
        {"COMPOUND_TEXT", ""},
        {"_NETSCAPE_URL", ""},
        {"application/x-qt-image", ""},
        {"application/x-qt-windows-mime;value=\"x\"", ""},
        {"text/uri-list", ""},
        {"x-special/gnome-copied-files", ""},
    };
    // QString compares null and empty as equal, so a dropped target may come back as either. The
    // streamed target names the failing row.
    for (const auto& c : cases) EXPECT_EQ(mime::typeForTarget(c.target), QString(c.type)) << c.target;
}

// Twelve targets come down to three types. The meta targets, COMPOUND_TEXT and TEXT drop out, and
// the four remaining text spellings fold into one kString, which stands after the HTML because its
// first spelling, UTF8_STRING, does.
TEST(MimeTable, OwnerOrderIsKeptAndSpellingsMerge) {
    // A typical toolkit owner: meta targets first, several spellings of the text.
    const QStringList targets = {"TIMESTAMP", "TARGETS", "MULTIPLE", "SAVE_TARGETS", "text/html", "UTF8_STRING",
                                 "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8", "text/plain",
                                 "x-kde-passwordManagerHint"};
    const auto layout = mime::layoutOffer(targets, {});
    // Ends the test here on a wrong count, since the checks after it index items[0].
    ASSERT_EQ(layout.items.size(), 1u);
    EXPECT_EQ(itemTypes(layout)[0], (QStringList{types::kHTML, types::kString, types::kConcealed}));
    // The text is read from the best spelling first, Latin-1 STRING last.
    EXPECT_EQ(layout.items[0][1].targets,
              (QStringList{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"}));
}

// layoutOffer() takes the URIs already parsed, so the cases need no owner to read from. There is
// one item per URI, and the types that are no URI join the first item, behind its URL type.
TEST(MimeTable, URIListSplitsIntoItems) {
    const struct {
        const char* name;
        QStringList targets;
        QStringList uris;
        // The outer list has one entry per item, the inner one its types in order. For a link and
        // a file, the https URI gives {kURL, kHTML} and the file gives {kFileURL} alone. With no
        // URIs the HTML still forms an item, while an offer of meta targets alone gives no item at
        // all.
        std::vector<QStringList> expected;
    } cases[] = {
        {"three files",
         {"TARGETS", "text/uri-list"},
         {"file:///a.txt", "file:///b%20c.png", "file:///d"},
         {{types::kFileURL}, {types::kFileURL}, {types::kFileURL}}},
        {"file manager: list, gnome list and text",
         {"TARGETS", "x-special/gnome-copied-files", "text/uri-list", "UTF8_STRING"},
         {"file:///a", "file:///b"},
         {{types::kFileURL, types::kString}, {types::kFileURL}}},
        {"a link and a file", {"text/uri-list", "text/html"}, {"https://x.org/", "file:///a"},
         {{types::kURL, types::kHTML}, {types::kFileURL}}},
        {"empty list: only the other types", {"text/uri-list", "text/html"}, {}, {{types::kHTML}}},
        {"nothing at all", {"TARGETS", "TIMESTAMP"}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto layout = mime::layoutOffer(c.targets, c.uris);
        EXPECT_EQ(itemTypes(layout), c.expected) << c.name;
    }
    // Types alone cannot tell two files apart, so this checks that item 1 carries the second URI.
    const auto layout = mime::layoutOffer({"text/uri-list"}, {"file:///a", "file:///b"});
    EXPECT_EQ(layout.items[1][0].uri, "file:///b");
    // The file manager's list is the source of URIs when nothing better is offered. In the next
    // check it comes first and still loses to text/uri-list, so this choice goes by preference and
    // not by the owner's order.
    EXPECT_EQ(mime::mapTargets({"x-special/gnome-copied-files"}).uriListTarget, "x-special/gnome-copied-files");
    EXPECT_EQ(mime::mapTargets({"x-special/gnome-copied-files", "text/uri-list"}).uriListTarget, "text/uri-list");
}

// Beside Qt's virtual image target, five encodings shrink to PNG. Without that target, JPEG and
// SVG both stay and BMP and WebP drop out. A lone WebP is kept under its MIME name, as dropping it
// would leave the picture with no type.
TEST(MimeTable, OnePictureInManyEncodingsKeepsTheTableOnes) {
    // Qt's owners offer every format they can write beside their virtual image format.
    const auto qt = mime::layoutOffer({"application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "image/tiff",
                                       "image/x-xpixmap"},
                                      {});
    EXPECT_EQ(itemTypes(qt)[0], (QStringList{types::kPNG}));
    const auto other = mime::layoutOffer({"image/jpeg", "image/bmp", "image/svg+xml", "image/webp"}, {});
    EXPECT_EQ(itemTypes(other)[0], (QStringList{types::kJPEG, types::kSVG}));
    const auto only = mime::layoutOffer({"image/webp"}, {});
    EXPECT_EQ(itemTypes(only)[0], (QStringList{"image/webp"}));
}

// Parsing skips comment and blank lines, trims spaces around a URI and accepts a last line without
// a line end.
TEST(MimeTable, URIListsParseAndFormat) {
    EXPECT_EQ(mime::parseURIList("# comment\r\nfile:///a\r\n\r\n  https://b.org/x  \r\nfile:///c"),
              (QStringList{"file:///a", "https://b.org/x", "file:///c"}));
    // The last line gets its CRLF too.
    EXPECT_EQ(mime::formatURIList({"file:///a", "file:///b"}), QByteArray("file:///a\r\nfile:///b\r\n"));
    // The first line is the verb, "cut" or "copy", and must not turn up as a URI. Lines end in a
    // bare LF here, unlike in text/uri-list.
    EXPECT_EQ(mime::parseGnomeCopiedFiles("cut\nfile:///a\nfile:///b"), (QStringList{"file:///a", "file:///b"}));
    EXPECT_EQ(mime::parseGnomeCopiedFiles(mime::formatGnomeCopiedFiles({"file:///x"})), QStringList{"file:///x"});
    // The scheme is matched without regard to case; a scheme other than file, even mailto, counts
    // as a plain URL.
    EXPECT_EQ(mime::typeForURI("FILE:///a"), types::kFileURL);
    EXPECT_EQ(mime::typeForURI("mailto:a@b"), types::kURL);
}

TEST(MimeTable, TargetDataIsDecoded) {
    // STRING is Latin-1, so the single byte e9 becomes the UTF-8 pair c3 a9. The next check passes
    // the same word as UTF8_STRING, where converting again would garble it.
    EXPECT_EQ(mime::decodeTargetData("STRING", QByteArray("caf\xe9")), QByteArray("caf\xc3\xa9"));
    EXPECT_EQ(mime::decodeTargetData("UTF8_STRING", QByteArray("caf\xc3\xa9")), QByteArray("caf\xc3\xa9"));
    const QString html = QStringLiteral("<b>\u00e9</b>");
    // Builds HTML in UTF-16 behind a byte order mark: 2 bytes for the mark and 16 for the eight
    // characters. The mark ff fe says little-endian, and utf16() gives the units in the machine's
    // own order.
    QByteArray utf16("\xff\xfe", 2);
    utf16 += QByteArray(reinterpret_cast<const char*>(html.utf16()), html.size() * 2);
    EXPECT_EQ(mime::decodeTargetData("text/html", utf16), html.toUtf8());
    // The same two leading bytes in a picture are data, not a mark. The explicit length keeps the
    // final zero byte, at which a plain C string would end.
    EXPECT_EQ(mime::decodeTargetData("image/png", QByteArray("\xff\xfe\x00", 3)), QByteArray("\xff\xfe\x00", 3));
    EXPECT_EQ(mime::encodeTargetData("x-kde-passwordManagerHint", {}), QByteArray("secret"));
}

TEST(MimeTable, OurItemsBecomeTargets) {
    // One rich item: every type in its order, text in all its spellings.
    const auto rich = mime::targetsForItems(
        {item({{types::kHTML, "<b>a</b>"}, {types::kString, "a"}, {"com.example.private", "x"}})});
    // The text expands in place into four targets, between the HTML and the private type, which
    // goes out under its own name.
    EXPECT_EQ(targetNames(rich), (QStringList{"text/html", "text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                              "TEXT", "com.example.private"}));
    EXPECT_EQ(dataOf(rich, "UTF8_STRING"), QByteArray("a"));

    // Three files: one URI list, the file manager's list, and their paths as text.
    const auto files = mime::targetsForItems({item({{types::kFileURL, "file:///tmp/a"}}),
                                              item({{types::kFileURL, "file:///tmp/b%20c"}}),
                                              item({{types::kFileURL, "file:///tmp/d"}})});
    // None of the items has a text, so the four text targets come from the file URLs.
    EXPECT_EQ(targetNames(files), (QStringList{"text/uri-list", "x-special/gnome-copied-files",
                                               "text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT"}));
    EXPECT_EQ(dataOf(files, "text/uri-list"), QByteArray("file:///tmp/a\r\nfile:///tmp/b%20c\r\nfile:///tmp/d\r\n"));
    // Starts with the verb, separates by LF and has no line end after the last URI, while the URI
    // list above ends in CRLF.
    EXPECT_EQ(dataOf(files, "x-special/gnome-copied-files"),
              QByteArray("copy\nfile:///tmp/a\nfile:///tmp/b%20c\nfile:///tmp/d"));
    // Paths are percent-decoded for text, so b%20c reads "b c"; in both lists the URIs stay
    // encoded.
    EXPECT_EQ(dataOf(files, "UTF8_STRING"), QByteArray("/tmp/a\n/tmp/b c\n/tmp/d"));

    // A link with its title text: no file list; texts of several items join by lines.
    const auto links = mime::targetsForItems({item({{types::kURL, "https://a.org/"}, {types::kString, "A"}}),
                                              item({{types::kString, "B"}, {types::kPNG, "png"}})});
    // The https link goes into text/uri-list, and the picture of the second item follows the
    // merged text.
    EXPECT_EQ(targetNames(links), (QStringList{"text/uri-list", "text/plain;charset=utf-8", "UTF8_STRING",
                                               "text/plain", "TEXT", "image/png"}));
    EXPECT_EQ(dataOf(links, "text/plain"), QByteArray("A\nB"));

    // The concealed marker is offered both ways.
    const auto secret = mime::targetsForItems({item({{types::kString, "pw"}, {types::kConcealed, ""}})});
    EXPECT_EQ(dataOf(secret, "x-kde-passwordManagerHint"), QByteArray("secret"));
    // The identifier keeps its empty data, while the hint above gets the value "secret". Thanks to
    // the marker in dataOf() this also proves that the target is offered.
    EXPECT_EQ(dataOf(secret, "org.nspasteboard.ConcealedType"), QByteArray());
}

// Sends the types out as targets and back. It holds because the text spellings fold into one type
// at the place of the first and TEXT is dropped. No item has a URL, so an empty URI list is enough
// for layoutOffer().
TEST(MimeTable, WrittenTargetsReadBackAsTheSameTypes) {
    const std::vector<PasteboardItem> written = {
        item({{types::kRTF, "{\\rtf1 a}"}, {types::kString, "a"}, {types::kJPEG, "j"}, {types::kPDF, "%PDF"},
              {types::kColor, "c"}, {types::kTransient, ""}, {"app.quillmar.item", "1"}})};
    QStringList targets;
    for (const auto& t : mime::targetsForItems(written)) targets << t.target;
    const auto layout = mime::layoutOffer(targets, {});
    EXPECT_EQ(itemTypes(layout)[0], written[0].types());
}

TEST(PasteboardItemTest, SetDataReplacesOrAppends) {
    PasteboardItem it;
    it.setData("1", "a");
    it.setData("2", "b");
    // Replaces "1" in place: "a" stays ahead of "b".
    it.setData("3", "a");
    EXPECT_EQ(it.types(), (QStringList{"a", "b"}));
    EXPECT_EQ(it.data("a"), QByteArray("3"));
    EXPECT_FALSE(it.data("c"));
    // The bytes are stored whatever they are; it is string() that gives no value when they do not
    // decode.
    it.setData(QByteArray("\xff\xfe", 2), "bad");
    EXPECT_FALSE(it.string("bad")); // not UTF-8
    EXPECT_EQ(it.string("b"), QString("2"));
}

TEST(MemoryPasteboardTest, CountsEveryClearAndWrite) {
    MemoryPasteboard pb("test");
    EXPECT_EQ(pb.changeCount(), 0);
    EXPECT_EQ(pb.clearContents(), 1);
    // Two items in one call raise the count by one, from 1 to 2.
    EXPECT_TRUE(pb.writeItems({item({{types::kString, "one"}}), item({{types::kHTML, "<i>2</i>"}})}));
    EXPECT_EQ(pb.changeCount(), 2);
    EXPECT_TRUE(pb.writeItem(item({{types::kString, "three"}, {types::kPNG, "p"}})));
    // Writing appends: the two items from before are still there, and a caller that wants to
    // replace them clears first.
    EXPECT_EQ(pb.itemCount(), 3);
    // Types are joined over the items by first appearance, so the third item adds only PNG; its
    // text is already listed.
    EXPECT_EQ(pb.types(), (QStringList{types::kString, types::kHTML, types::kPNG}));
    EXPECT_EQ(pb.string(types::kString), QString("one")); // the first item that offers it
    EXPECT_EQ(pb.data(1, types::kHTML), QByteArray("<i>2</i>"));
    EXPECT_FALSE(pb.data(1, types::kString));
    // An index past the end is answered with no value or an empty list, not treated as an error.
    EXPECT_FALSE(pb.data(7, types::kString));
    EXPECT_TRUE(pb.types(7).isEmpty());
    // Candidates are tried in their own order, not the pasteboard's.
    EXPECT_EQ(pb.availableType({types::kPNG, types::kString}), QString(types::kPNG));
    EXPECT_FALSE(pb.availableType({types::kRTF}));
    const auto all = pb.readItems();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2].types(), (QStringList{types::kString, types::kPNG}));
    pb.clearContents();
    EXPECT_EQ(pb.itemCount(), 0);
    EXPECT_TRUE(pb.types().isEmpty());
}

// The named pasteboards outlive this test, so what is written to "Custom" stays there for whatever
// runs later in the process.
TEST(NamedPasteboards, AreKeptPerNameForTheProcess) {
    Pasteboard& custom = Pasteboard::withName("Custom");
    EXPECT_EQ(&custom, &Pasteboard::withName("Custom"));
    EXPECT_NE(&custom, &Pasteboard::withName("Other"));
    EXPECT_EQ(custom.name(), "Custom");
    custom.clearContents();
    custom.writeItem(item({{types::kString, "scratch"}}));
    EXPECT_EQ(Pasteboard::withName("Custom").string(types::kString), QString("scratch"));
    // Without a display the system clipboard is in-process as well, and never the scratch one.
    EXPECT_EQ(&Pasteboard::withName(Pasteboard::kGeneralName), &Pasteboard::general());
    EXPECT_NE(&Pasteboard::general(), &custom);
    // Relies on nothing else in this process having put text on the general pasteboard before.
    EXPECT_FALSE(Pasteboard::general().types().contains(types::kString));

    MemoryPasteboard fake("fake");
    Pasteboard::setGeneralForTesting(&fake);
    EXPECT_EQ(&Pasteboard::general(), &fake);
    // general() returns the very object that was set, here a local one. Without this reset, later
    // users of general() would reach it after its destruction.
    Pasteboard::setGeneralForTesting(nullptr);
    EXPECT_NE(&Pasteboard::general(), &fake);
}
