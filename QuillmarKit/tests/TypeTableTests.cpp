/*
 * Checks the pasteboard type table, the lookups by file extension and MIME type, the SHA-1 helper
 * and the last-path-component helper against known answers. Type identifiers go in as plain
 * strings through CommonPasteboardType, or through UTType, whose results are tested for presence
 * or dereferenced to read identifier, parents and flags. Several tests walk a local array of
 * cases, so a new case there is one more row. The tests share no mutable state and can run in any
 * order.
 */
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/StringExtensions.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/UTType.h"

#include <gtest/gtest.h>

TEST(TypeTableTest, Conformance) {
    // The relation has a direction: first is the narrower type, base the wider one. A file URL
    // conforms to public.url, but public.url does not conform to public.file-url. A type may also
    // have several ancestors, as public.svg-image has both image and text.
    struct Case {
        const char* first;
        const char* base;
        bool conforms;
    } cases[] = {
        {"public.utf8-plain-text", "public.text", true},
        {"public.utf8-plain-text", "public.plain-text", true},
        {"public.utf8-plain-text", "public.data", true},
        {"public.utf8-plain-text", "public.image", false},
        {"public.url-name", "public.text", true},
        {"public.html", "public.text", true},
        {"public.rtf", "public.text", true},
        {"public.file-url", "public.url", true},
        {"public.url", "public.file-url", false},
        {"public.url", "public.text", false},
        {"public.png", "public.image", true},
        {"public.jpeg", "public.image", true},
        {"public.tiff", "public.image", true},
        {"com.compuserve.gif", "public.image", true},
        {"public.svg-image", "public.image", true},
        {"public.svg-image", "public.text", true},
        {"com.apple.icns", "public.image", true},
        {"com.adobe.pdf", "public.image", false},
        {"com.adobe.pdf", "public.text", false},
        {"com.adobe.pdf", "public.composite-content", true},
        {"public.image", "public.image", true},
        {"public.mathml", "public.text", true},
        {"com.apple.cocoa.pasteboard.color", "public.data", true},
        {"com.apple.cocoa.pasteboard.color", "public.text", false},
        // undeclared identifiers conform to themselves only
        {"com.example.private", "com.example.private", true},
        {"com.example.private", "public.data", false},
        {"org.nspasteboard.ConcealedType", "public.text", false},
        // no type can be made
        {"", "public.text", false},
        {"public.text", "", false},
        {"NeXT TIFF v4.0 pasteboard type", "public.image", false},
    };
    for (const Case& c : cases) {
        // EXPECT keeps the loop going after a mismatch, so one run reports each wrong pair, and
        // the streamed text names it.
        EXPECT_EQ(CommonPasteboardType::isTypeConformsTo(c.first, c.base), c.conforms) << c.first << " -> " << c.base;
    }
}

// Either property is enough by itself, so there are rows where just one of them holds. Rows where
// neither holds have to give false, the empty identifier included.
TEST(TypeTableTest, PublicOrDeclared) {
    EXPECT_TRUE(CommonPasteboardType::isPublicOrDeclared("public.utf8-plain-text"));
    EXPECT_TRUE(CommonPasteboardType::isPublicOrDeclared("public.some-future-type")); // public, not declared
    EXPECT_TRUE(CommonPasteboardType::isPublicOrDeclared("com.adobe.pdf"));           // declared, not public
    EXPECT_TRUE(CommonPasteboardType::isPublicOrDeclared("com.apple.cocoa.pasteboard.color"));
    EXPECT_FALSE(CommonPasteboardType::isPublicOrDeclared("com.example.private"));
    // Marker types carry no content and must never be taken for the content type.
    EXPECT_FALSE(CommonPasteboardType::isPublicOrDeclared("org.nspasteboard.ConcealedType"));
    EXPECT_FALSE(CommonPasteboardType::isPublicOrDeclared("org.nspasteboard.TransientType"));
    EXPECT_FALSE(CommonPasteboardType::isPublicOrDeclared("NSStringPboardType"));
    EXPECT_FALSE(CommonPasteboardType::isPublicOrDeclared(""));
}

TEST(TypeTableTest, EveryParentIsDeclaredAndTheGraphReachesItem) {
    // The loop takes its identifiers from the table itself, so a newly declared type is covered
    // without touching this test.
    for (const QString& id : UTType::declaredIdentifiers()) {
        const auto t = UTType::make(id);
        // ASSERT leaves the test here when no type was made, because the lines below dereference
        // t.
        ASSERT_TRUE(t && t->isDeclared()) << id.toStdString();
        for (const QString& p : t->parents()) EXPECT_TRUE(UTType::make(p)->isDeclared()) << id.toStdString() << " parent " << p.toStdString();
        // Declared parents alone don't prove this: a chain of declared types could still end
        // before it reaches public.item.
        EXPECT_TRUE(t->conforms(QStringLiteral("public.item"))) << id.toStdString();
    }
}

TEST(TypeTableTest, BaseTypesPutFileURLBeforeURLAndFirstMatchWins) {
    // Order matters because a file URL also conforms to public.url. With url first, the walk below
    // would stop there and files would be classed as links.
    const QStringList& base = CommonPasteboardType::BaseUniformTypes;
    ASSERT_LT(base.indexOf(CommonPasteboardType::fileURL), base.indexOf(CommonPasteboardType::url));
    // Gives the first base the type conforms to, in list order, or an empty string when none fits.
    // For public.file-url the walk stops at fileURL although url would match as well.
    auto root = [&](const QString& first) {
        for (const QString& b : base) {
            if (CommonPasteboardType::isTypeConformsTo(first, b)) return b;
        }
        return QString();
    };
    EXPECT_EQ(root("public.file-url"), CommonPasteboardType::fileURL);
    EXPECT_EQ(root("public.url"), CommonPasteboardType::url);
    EXPECT_EQ(root("public.utf8-plain-text"), CommonPasteboardType::text);
    EXPECT_EQ(root("public.html"), CommonPasteboardType::text);
    EXPECT_EQ(root("public.png"), CommonPasteboardType::image);
    // SVG conforms to both image and text, so this result needs the image entry to stand ahead of
    // the text entry in the base list.
    EXPECT_EQ(root("public.svg-image"), CommonPasteboardType::image);
    EXPECT_EQ(root("com.adobe.pdf"), CommonPasteboardType::pdf);
    EXPECT_EQ(root("com.example.private"), QString());
}

TEST(TypeTableTest, SupportedTypesHoldTheKindsInOrder) {
    const QStringList& s = CommonPasteboardType::SupportedTypes;
    for (const QString& t : {CommonPasteboardType::fileURL, CommonPasteboardType::url, CommonPasteboardType::html,
                             CommonPasteboardType::rtf, CommonPasteboardType::string, CommonPasteboardType::png,
                             CommonPasteboardType::jpeg, CommonPasteboardType::tiff, CommonPasteboardType::pdf}) {
        EXPECT_TRUE(s.contains(t)) << t.toStdString();
        EXPECT_TRUE(UTType::make(t)->isDeclared()) << t.toStdString();
    }
    // removeDuplicates() edits the list in place and returns how many entries it dropped, hence
    // the copy of the const list and the expected 0.
    QStringList unique = s;
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_EQ(s.first(), CommonPasteboardType::fileURL);
    // These comparisons lean on the contains() checks above: indexOf() gives -1 for an absent
    // entry, which would count as lying before any real position.
    EXPECT_LT(s.indexOf(CommonPasteboardType::png), s.indexOf(CommonPasteboardType::jpeg));
    EXPECT_LT(s.indexOf(CommonPasteboardType::jpeg), s.indexOf(CommonPasteboardType::tiff));
}

TEST(TypeTableTest, ExtensionsAndMimeTypes) {
    // The rows also cover spelling: case is ignored (JPG), a leading dot is accepted (.tif), and
    // several extensions may share one type (JPG and jpeg).
    struct Case {
        const char* ext;
        const char* id;
    } cases[] = {{"png", "public.png"}, {"JPG", "public.jpeg"}, {"jpeg", "public.jpeg"}, {".tif", "public.tiff"},
                 {"svg", "public.svg-image"}, {"txt", "public.plain-text"}, {"pdf", "com.adobe.pdf"}, {"html", "public.html"}};
    for (const Case& c : cases) {
        const auto t = UTType::fromFilenameExtension(c.ext);
        ASSERT_TRUE(t) << c.ext;
        EXPECT_EQ(t->identifier(), c.id) << c.ext;
    }
    // An extension the table lacks still yields a type, a dynamic one. It is neither declared nor
    // public, yet it counts as public.data.
    const auto unknown = UTType::fromFilenameExtension("qmzz");
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->isDynamic());
    EXPECT_FALSE(unknown->isDeclared());
    EXPECT_FALSE(unknown->isPublic());
    EXPECT_TRUE(unknown->conforms(QStringLiteral("public.data")));
    // Goes through the identifier string, so a dynamic type has to give the right answer after
    // being turned into text and looked up again.
    EXPECT_FALSE(CommonPasteboardType::isTypeConformsTo(unknown->identifier(), CommonPasteboardType::image));
    // An empty extension gives no type at all, unlike an unknown one.
    EXPECT_FALSE(UTType::fromFilenameExtension(""));
    // The second argument is a type the result must conform to. A known extension of the wrong
    // kind gives none, while png passes under image.
    EXPECT_FALSE(UTType::fromFilenameExtension("txt", CommonPasteboardType::image));
    EXPECT_TRUE(UTType::fromFilenameExtension("png", CommonPasteboardType::image));

    // MIME names match without regard to case. The charset parameter picks the UTF-8 type for
    // text/plain, while for text/html it changes nothing.
    EXPECT_EQ(UTType::fromMIMEType("image/PNG")->identifier(), "public.png");
    EXPECT_EQ(UTType::fromMIMEType("text/plain; charset=UTF-8")->identifier(), "public.utf8-plain-text");
    EXPECT_EQ(UTType::fromMIMEType("text/plain")->identifier(), "public.plain-text");
    EXPECT_EQ(UTType::fromMIMEType("text/html; charset=utf-8")->identifier(), "public.html");
    // An unknown MIME type gives none, where an unknown extension gives a dynamic type.
    EXPECT_FALSE(UTType::fromMIMEType("application/x-nothing"));
    EXPECT_EQ(UTType::make("public.png")->preferredMIMEType(), "image/png");
    EXPECT_EQ(UTType::make("public.jpeg")->preferredFilenameExtension(), "jpeg");
}

TEST(ChecksumTest, KnownSHA1Vectors) {
    // The lengths exercise the 64-byte blocks of SHA-1. The 56-byte text needs 56 + 1 + 8 = 65
    // bytes with padding and so spills into a second block; a million bytes are exactly 15625
    // blocks, which leaves the padding a block of its own. The last row passes its length because
    // a C string would end at the zero byte.
    struct Case {
        QByteArray data;
        const char* hex;
    } cases[] = {
        {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {QByteArray("\x00\xff", 2), "aa3e5dcdd77b153f2e59bd0d8794fde33cb4e486"},
    };
    for (const Case& c : cases) EXPECT_EQ(Checksum::getSHA1Hash(c.data), c.hex);
}

TEST(StringExtensionsTest, LastPathComponent) {
    // Trailing slashes are dropped before the last component is taken, so "/tmp/" gives "tmp". A
    // path of slashes alone gives a single "/", and an empty path stays empty.
    struct Case {
        const char* path;
        const char* last;
    } cases[] = {{"/tmp/scratch.tiff", "scratch.tiff"}, {"/home/u/report/report", "report"}, {"/tmp/", "tmp"},
                 {"scratch///", "scratch"},           {"/", "/"},                               {"", ""},
                 {"name", "name"},                    {"//", "/"}};
    for (const Case& c : cases) EXPECT_EQ(lastPathComponent(c.path).toStdString(), c.last) << c.path;
}
