// The pasteboard snapshot, its keep rule, the marker types, the scratch pasteboard and the
// pasteboard measurements, on in-process pasteboards.
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Quillmar/Capture/AnyPasteboard.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "Quillmar/Capture/UniversalPasteboard.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using pasteboard::MemoryPasteboard;
using pasteboard::PasteboardItem;

namespace {

// Written out as literals, so the expectations do not follow a change to the constants of the code
// under test.
const QString kString = "public.utf8-plain-text";
const QString kHTML = "public.html";
const QString kRTF = "public.rtf";
const QString kPNG = "public.png";
const QString kFileURL = "public.file-url";
const QString kURL = "public.url";

PasteboardItem item(std::vector<std::pair<QString, QByteArray>> reps) {
    PasteboardItem it;
    // The pairs hold the type first, while setData takes the data first.
    for (auto& [t, d] : reps) it.setData(d, t);
    return it;
}

// A pasteboard that lists a type but cannot deliver its data, as a stuck owner would.
class PartlyReadablePasteboard : public MemoryPasteboard {
public:
    using MemoryPasteboard::MemoryPasteboard;
    // Types whose data reads as nullopt although the item still lists them.
    QStringList unreadable;
    // Each read through the override below, as item index and type. It is recorded before the
    // unreadable check, so failed reads are in it too, and it keeps growing over several snapshots
    // of one pasteboard.
    std::vector<std::pair<int, QString>> asked;
    // An override hides the base class's other overloads of the same name; the using-declaration
    // after it brings them back.
    std::optional<QByteArray> data(int index, const QString& type) override {
        asked.push_back({index, type});
        if (unreadable.contains(type)) return std::nullopt;
        return MemoryPasteboard::data(index, type);
    }
    using MemoryPasteboard::data;
};

} // namespace

TEST(UniversalPasteboardKeepRule, Table) {
    // The answer for a type depends on the other types of its item. A legacy name goes when its
    // modern counterpart stands beside it: the NeXT TIFF type is dropped next to public.tiff but
    // kept next to public.png. Next to a file URL, the Finder and Apple URL types go as well. The
    // first two rows are dropped even when they are the item's only type.
    const struct {
        const char* type;
        QStringList itemTypes;
        bool keep;
    } cases[] = {
        {"CorePasteboardFlavorType 0x54455854", {"CorePasteboardFlavorType 0x54455854"}, false},
        {"com.apple.traditional-mac-plain-text", {"com.apple.traditional-mac-plain-text"}, false},
        {"Apple URL pasteboard type", {"public.file-url", "Apple URL pasteboard type"}, false},
        {"com.apple.finder.noderef", {"public.file-url", "com.apple.finder.noderef"}, false},
        {"com.apple.finder.noderef", {"com.apple.finder.noderef"}, true},
        {"Apple URL pasteboard type", {"public.url", "Apple URL pasteboard type"}, false}, // legacy of public.url
        {"Apple URL pasteboard type", {"Apple URL pasteboard type"}, true},
        {"NSStringPboardType", {"public.utf8-plain-text", "NSStringPboardType"}, false},
        {"NSStringPboardType", {"NSStringPboardType"}, true},
        {"NeXT TIFF v4.0 pasteboard type", {"public.tiff", "NeXT TIFF v4.0 pasteboard type"}, false},
        {"NeXT TIFF v4.0 pasteboard type", {"public.png", "NeXT TIFF v4.0 pasteboard type"}, true},
        {"NSColor pasteboard type", {"com.apple.cocoa.pasteboard.color", "NSColor pasteboard type"}, false},
        {"public.utf8-plain-text", {"public.utf8-plain-text", "NSStringPboardType"}, true},
        {"text/x-moz-url", {"text/x-moz-url"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UniversalPasteboard::shouldKeep(c.type, c.itemTypes), c.keep) << c.type;
    // Pins the number of mappings, so an added or lost one fails here even if no row above uses
    // it.
    EXPECT_EQ(UniversalPasteboard::legacyTypeMap().size(), 11);
    EXPECT_EQ(UniversalPasteboard::legacyTypeMap().value("Apple PDF pasteboard type"), "com.adobe.pdf");
}

TEST(UniversalPasteboardSnapshot, KeepsModernTypesAndLegacyOnlyWhenAlone) {
    MemoryPasteboard pb;
    pb.simulateExternalCopy({
        item({{kString, "modern"}, {"NSStringPboardType", "legacy"}, {"CorePasteboardFlavorType 0x75726C20", "x"}}),
        item({{"NSStringPboardType", "only legacy"}, {"com.apple.traditional-mac-plain-text", "t"}}),
        item({{kFileURL, "file:///Users/a/b.png"}, {"com.apple.finder.noderef", "n"},
              {"Apple URL pasteboard type", "u"}, {"public.utf8-plain-text", "b.png"}}),
    });
    // In the second item the NSString type stays because public.utf8-plain-text is absent; the
    // traditional Mac text beside it is no modern counterpart and is dropped itself. In the third,
    // the file URL drives out two types and leaves the file's name as plain text.
    const UniversalPasteboard snap(pb);
    EXPECT_EQ(snap.types(), pb.types()); // the pasteboard's own list, untouched
    ASSERT_EQ(snap.items().size(), 3u);
    EXPECT_EQ(snap.types(0), QStringList{kString});
    EXPECT_EQ(snap.types(1), QStringList{"NSStringPboardType"}); // never translated
    EXPECT_EQ(snap.string(1, "NSStringPboardType"), QString("only legacy"));
    EXPECT_EQ(snap.types(2), (QStringList{kFileURL, kString}));
    EXPECT_EQ(snap.items()[0][0], (PasteItemDataStruct{kString, "modern"}));
}

TEST(UniversalPasteboardSnapshot, KeepListNarrowsToItsTypesInItsOrder) {
    PartlyReadablePasteboard pb;
    pb.simulateExternalCopy({item({{kHTML, "<b>x</b>"}, {kString, "x"}}), item({{kPNG, "png"}}),
                             item({{kString, "y"}, {kRTF, "{\\rtf1 y}"}})});
    // Indexes of a snapshot count the kept items, not those of the pasteboard: the picture at
    // pasteboard index 1 drops out, so "y" moves from index 2 to index 1.
    const UniversalPasteboard text(pb, QStringList{kString});
    ASSERT_EQ(text.items().size(), 2u); // the image-only item is left out
    EXPECT_EQ(text.items()[0], (std::vector<PasteItemDataStruct>{{kString, "x"}}));
    EXPECT_EQ(text.items()[1], (std::vector<PasteItemDataStruct>{{kString, "y"}}));
    // The first item does list HTML, so a snapshot that read everything and filtered afterwards
    // would be caught here.
    for (const auto& [index, type] : pb.asked) EXPECT_NE(type, kHTML) << "read a type outside the keep list";

    const UniversalPasteboard ordered(pb, QStringList{kRTF, kString});
    EXPECT_EQ(ordered.types(0), QStringList{kString});
    EXPECT_EQ(ordered.types(1), (QStringList{kRTF, kString})); // the list's order, not the item's
}

TEST(UniversalPasteboardSnapshot, ItemsWithoutDataAreSkippedAndURLsStayParallel) {
    PartlyReadablePasteboard pb;
    pb.unreadable = {kPNG};
    pb.simulateExternalCopy({item({{kURL, "https://example.org/a?b=1"}, {kString, "link"}}),
                             item({{kPNG, "unreadable"}}),
                             item({{kString, "no link"}}),
                             item({{kURL, "not a url at all %%"}, {kString, "bad"}})});
    const UniversalPasteboard snap(pb);
    // Four items go in, and the second is dropped because its only type cannot be read. The other
    // three each keep a slot in urls(), empty where the link is absent or does not parse, so
    // urls()[i] belongs to items()[i].
    ASSERT_EQ(snap.items().size(), 3u);
    ASSERT_EQ(snap.urls().size(), 3u);
    EXPECT_EQ(snap.urls()[0], QUrl("https://example.org/a?b=1"));
    EXPECT_FALSE(snap.urls()[1]);
    EXPECT_FALSE(snap.urls()[2]);
    EXPECT_EQ(snap.string(1, kString), QString("no link"));

    // With a keep list that leaves the link type out, the URL is still taken from the item.
    const UniversalPasteboard text(pb, QStringList{kString});
    ASSERT_EQ(text.urls().size(), 3u);
    EXPECT_EQ(text.urls()[0], QUrl("https://example.org/a?b=1"));

    MemoryPasteboard empty;
    const UniversalPasteboard none(empty);
    EXPECT_TRUE(none.types().isEmpty());
    EXPECT_TRUE(none.items().empty());
    EXPECT_TRUE(none.urls().empty());
}

TEST(UniversalPasteboardSnapshot, Readers) {
    MemoryPasteboard pb;
    // The byte 0xff cannot occur in UTF-8, so this type has data but no string.
    pb.simulateExternalCopy({item({{kString, "plain"}, {kRTF, "{\\rtf1 r}"}, {"bytes", QByteArray("\xff\xfe", 2)}})});
    const UniversalPasteboard snap(pb);
    EXPECT_EQ(snap.firstAvailableType(0, {kRTF, kString}), kRTF); // the candidates' order decides
    EXPECT_EQ(snap.firstAvailableType(0, {kHTML, kString}), kString);
    EXPECT_FALSE(snap.firstAvailableType(0, {kHTML, kPNG}));
    EXPECT_FALSE(snap.string(0, "bytes")); // not UTF-8
    // An absent type gives the same empty result as undecodable bytes, so string() alone does not
    // tell the two apart.
    EXPECT_FALSE(snap.string(0, kHTML));
}

TEST(PasteboardMarkers, ValuesAndScratchPasteboard) {
    EXPECT_EQ(PasteboardExtensions::concealedType(), "org.nspasteboard.ConcealedType");
    EXPECT_EQ(PasteboardExtensions::transientType(), "org.nspasteboard.TransientType");
    EXPECT_EQ(PasteboardExtensions::autoGeneratedType(), "org.nspasteboard.AutoGeneratedType");
    EXPECT_FALSE(PasteboardExtensions::remoteClipboardType().isEmpty());

    pasteboard::Pasteboard& custom = PasteboardExtensions::custom();
    EXPECT_EQ(custom.name(), "Custom");
    // Each call returns the same object, so its contents are shared by all callers in the process.
    EXPECT_EQ(&custom, &PasteboardExtensions::custom());
    EXPECT_NE(&custom, &pasteboard::Pasteboard::general());
    // Lines through the scratch pasteboard: one item per line, the system clipboard untouched.
    const qint64 general = pasteboard::Pasteboard::general().changeCount();
    // Removes what earlier use of the shared object may have left, so that the item count below
    // does not depend on it.
    custom.clearContents();
    custom.writeItems({item({{kString, "one"}}), item({{kString, "two"}})});
    const UniversalPasteboard snap(custom);
    ASSERT_EQ(snap.items().size(), 2u);
    EXPECT_EQ(snap.string(1, kString), QString("two"));
    EXPECT_EQ(pasteboard::Pasteboard::general().changeCount(), general);
}

TEST(PasteboardMeasurements, ReadURLs) {
    MemoryPasteboard pb;
    pb.simulateExternalCopy({item({{kFileURL, "file:///usr/share/applications/a.desktop"}}),
                             item({{kString, "no url"}}), item({{kURL, "https://example.org/"}})});
    // File and web addresses come back in item order, and an item without a URL type is passed
    // over.
    EXPECT_EQ(PasteboardExtensions::readURLs(pb),
              (QList<QUrl>{QUrl("file:///usr/share/applications/a.desktop"), QUrl("https://example.org/")}));
    // An item that has a URL type with an unusable value is not passed over: the good file URL
    // beside it is lost too.
    pb.simulateExternalCopy({item({{kFileURL, "file:///a"}}), item({{kURL, "bad url %%"}})});
    EXPECT_TRUE(PasteboardExtensions::readURLs(pb).isEmpty()); // one failure empties the result
}

TEST(PasteboardMeasurements, TotalDataSize) {
    const QString dir = platform::paths::privateTempDir();
    // Returns the file's URL as UTF-8 bytes, the form in which an item carries it. The local QFile
    // closes on return, which flushes the data before the size is measured.
    auto makeFile = [&](const QString& name, qsizetype size) {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return QUrl::fromLocalFile(dir + "/" + name).toString().toUtf8();
    };
    // Both files hold the same bytes and differ only in name, so the extension alone accounts for
    // 3145728 against 0.
    const QByteArray image = makeFile("photo.png", 3 * 1024 * 1024);
    const QByteArray pdf = makeFile("paper.pdf", 3 * 1024 * 1024);
    const QByteArray missing = QUrl::fromLocalFile(dir + "/gone.jpg").toString().toUtf8();

    std::vector<platform::LogEntry> logged;
    // The sink writes into the local vector by reference, so it has to be removed before the test
    // ends. The loop uses EXPECT rather than ASSERT, which would return early and skip the
    // removal.
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) { logged.push_back(e); });
    // For an item that starts with the URL of an image file, the file's size counts and its other
    // types do not: the 9 bytes of "photo.png" are not added. Otherwise the bytes of the types are
    // summed, so a file URL in second place adds the length of its own text, not the size of the
    // file. For several items the sums add up: 3 + 3145728 = 3145731.
    const struct {
        const char* name;
        std::vector<PasteboardItem> items;
        qint64 size;
    } cases[] = {
        {"image file counts its size", {item({{kFileURL, image}, {kString, "photo.png"}})}, 3 * 1024 * 1024},
        {"pdf file counts nothing", {item({{kFileURL, pdf}})}, 0},
        {"missing image file counts nothing", {item({{kFileURL, missing}})}, 0},
        {"text in two types counts both",
         {item({{kString, QByteArray(1000, 'a')}, {kRTF, QByteArray(1000, 'r')}})},
         2000},
        {"file url not first: its data counts", {item({{kString, "ab"}, {kFileURL, image}})}, 2 + image.size()},
        {"several items add up", {item({{kString, "abc"}}), item({{kFileURL, image}})}, 3 + 3 * 1024 * 1024},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        MemoryPasteboard pb;
        pb.simulateExternalCopy(c.items);
        EXPECT_EQ(PasteboardExtensions::totalDataSize(pb), c.size) << c.name;
    }
    platform::Logger::removeSink(sink);
    // The whole table may log one such error, for gone.jpg. The PDF's 0 is a regular result and
    // logs none. Level and prefix keep unrelated entries out of the count.
    const auto failures = std::count_if(logged.begin(), logged.end(), [](const platform::LogEntry& e) {
        return e.level == platform::LogLevel::Error && e.message.startsWith("Failed to get file size: ");
    });
    EXPECT_EQ(failures, 1);
}

// The whole text has to be the colour: an optional # and exactly six hex digits in either case,
// with nothing before or after, not even a space.
TEST(AnyPasteboardTest, HexColourPattern) {
    const auto& re = AnyPasteboard::hexColorRegularExpression();
    for (const char* yes : {"#FFAA00", "ffaa00", "#0a1B2c"}) EXPECT_TRUE(re.match(yes).hasMatch()) << yes;
    for (const char* no : {"#FFAA0", "#FFAA000", "##FFAA00", "FFAA0G", " #FFAA00", "color #FFAA00"})
        EXPECT_FALSE(re.match(no).hasMatch()) << no;
    // Group 1 leaves out the #, so both spellings yield the same six digits.
    EXPECT_EQ(re.match("#12ab34").captured(1), "12ab34");
}

TEST(AnyPasteboardTest, TextSummary) {
    EXPECT_EQ(AnyPasteboard::textSummary(std::nullopt), "No text");
    // A null QString inside a filled optional is empty text, not missing text.
    EXPECT_EQ(AnyPasteboard::textSummary(QString()), "");
    EXPECT_EQ(AnyPasteboard::textSummary(QString("short")), "short");
    EXPECT_EQ(AnyPasteboard::textSummary(QString(150, 'a')), QString(100, 'a'));
    // Characters as the user sees them: an emoji or a letter with its accent is one.
    QString emoji;
    for (int i = 0; i < 120; ++i) emoji += QString::fromUtf8("\xf0\x9f\x91\x8d");
    // The emoji takes two UTF-16 units, so 100 of the 120 characters make a size of 200. A cut at
    // 100 units would keep only 50.
    EXPECT_EQ(AnyPasteboard::textSummary(emoji).size(), 200);
    // One letter over the limit: 101 letters of two code points each are 202 units, cut to 200
    // without parting a letter from its accent.
    QString accents;
    for (int i = 0; i < 101; ++i) accents += QString::fromUtf8("e\xcc\x81");
    EXPECT_EQ(AnyPasteboard::textSummary(accents).size(), 200);
}
