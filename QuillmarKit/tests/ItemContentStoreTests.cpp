// Item content read and edited through the store: what a capture saves in one context, the
// cells, previews and the editor read and change in another.
#include "KitFixture.h"

#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

#include <sqlite3.h>

using kitfixture::StoreTest;

namespace {

// Dereferences the encoder's optional directly, so both sides must be positive: a null image
// encodes to nothing.
QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    return *ImageUtils::pngData(img);
}

// Builds an item and its separate data object in the given context and links them. It does not
// save, so the caller must, and it leaves the plain text unset, which the rich text test relies
// on.
PasteItem* insertItem(store::Context& c, const QString& checksum, const QString& base,
                      const std::vector<PasteItemDataStruct>& entries) {
    auto* item = c.insert<PasteItem>();
    item->setChecksum(checksum);
    item->setBaseUniformType(base);
    item->setTimestamp(QDateTime::currentDateTimeUtc());
    auto* data = c.insert<PasteItemData>();
    data->savePasteboardData(entries);
    item->setItemData(data);
    return item;
}

} // namespace

TEST_F(StoreTest, CapturedRichTextAndPicturesReadBackInAnotherContext) {
    const QByteArray rtf = "{\\rtf1{\\colortbl;\\red200\\green0\\blue0;}\\b Bold\\b0  \\cf1 red}";
    // The task captures `rtf` by reference, which holds because the test waits for background work
    // before the variable goes out of scope.
    pc->performBackgroundTask([&](store::Context& c) {
        auto* rich = insertItem(c, "rich", CommonPasteboardType::text, {{"public.rtf", rtf}});
        rich->updateRtfFromAttributedString(*AttributedString::fromRTF(rtf));
        // The first representation is not picture data, so reading the image has to get past it.
        // The 600 x 300 size checked later can come only from the png entry, as the thumbnail is
        // 512 wide.
        auto* picture = insertItem(c, "picture", CommonPasteboardType::image,
                                   {{"public.tiff", "unreadable"}, {"public.png", png(600, 300)}});
        picture->setSecondaryUniformType(CommonPasteboardType::png);
        const QImage thumb = ImageUtils::scaleToMaxSize(*ImageUtils::imageFromData(png(600, 300)), {512, 512});
        picture->setThumbnailImage(*ImageUtils::pngData(thumb));
        // save() returns an optional error, so an empty result means success. A failed ASSERT here
        // leaves only the lambda; the test body carries on and would then fail in the wait below.
        ASSERT_FALSE(c.save().has_value());
    });
    pc->waitForBackgroundWork();

    PasteItem* rich = nullptr;
    PasteItem* picture = nullptr;
    // Fetches again on each poll, since the view context may not see the background save at once.
    // Both pointers are set when the wait succeeds.
    ASSERT_TRUE(qmtest::waitUntil([&] {
        rich = PasteItem::fetchPasteItem("rich", view());
        picture = PasteItem::fetchPasteItem("picture", view());
        return rich && picture;
    }));

    EXPECT_TRUE(rich->text().isNull());
    EXPECT_EQ(rich->getPlainText(), QString("Bold red")); // from the rich text
    const auto s = rich->getAttributedString();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->formatAt(0).fontWeight() >= QFont::Bold);
    // In "Bold red" index 5 is the r, the first character under \cf1. That selects the first
    // colour after the empty default entry in the table, 200, 0, 0.
    EXPECT_EQ(s->foregroundColor(5), QColor(200, 0, 0));
    EXPECT_FALSE(rich->getImage());

    ASSERT_TRUE(picture->getImage());
    EXPECT_EQ(picture->getImage()->size(), QSize(600, 300));
    EXPECT_EQ(picture->getThumbnailImage()->size(), QSize(512, 256));
    EXPECT_TRUE(picture->isBaseTypeConformToImage());
    EXPECT_FALSE(picture->getAttributedString());
}

TEST_F(StoreTest, EditedRichTextIsStoredWithItsNewChecksum) {
    auto* item = insertItem(view(), "before", CommonPasteboardType::text,
                            {{"public.html", "<p>old</p>"}, {"public.utf8-plain-text", "old"}});
    item->setText("old");
    save(view());

    QTextCharFormat italic;
    italic.setFontItalic(true);
    // This one call has to bring the text, the rich text, the stored representations and the
    // checksum into step; the background task below checks them one by one.
    item->saveTextContent(TextContent::attributed(AttributedString("edited", italic)));
    save(view());
    const QString newChecksum = item->checksum();
    EXPECT_NE(newChecksum, "before");

    // A fresh context sees the new text, rich text, representations and checksum.
    pc->performBackgroundTask([newChecksum](store::Context& c) {
        PasteItem* again = PasteItem::fetchPasteItem(newChecksum, c);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->text(), "edited");
        ASSERT_TRUE(again->getAttributedString());
        EXPECT_TRUE(again->getAttributedString()->formatAt(0).fontItalic());
        const auto entries = again->itemData()->getPasteItemDataArray();
        // The two original types keep their places with rewritten content, and the rich text is
        // appended as a third entry.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].type, "public.html");
        EXPECT_EQ(AttributedString::fromHTML(entries[0].data)->string(), "edited");
        EXPECT_EQ(entries[1].data, "edited");
        EXPECT_EQ(entries[2].type, "public.rtf");
        // Nothing answers to the old checksum any more, so the edit changed the existing item and
        // did not leave a second one behind.
        EXPECT_EQ(PasteItem::fetchPasteItem("before", c), nullptr);
    });
    pc->waitForBackgroundWork();
}

// What the menus and cells ask of an item (its link, title, kind, plain text) does not pull its
// rich text or thumbnail out of the store: those are read when they are asked for, so a list of
// pictures holds only the thumbnails it shows.
TEST_F(StoreTest, SmallFieldsAreReadWithoutTheLargeOnes) {
    const QByteArray firstThumbnail = png(300, 200), firstRtf = "{\\rtf1 first}";
    pc->performBackgroundTask([&](store::Context& c) {
        auto* item = insertItem(c, "link", CommonPasteboardType::url, {{"public.url", "https://example.com/a"}});
        item->setText("https://example.com/a");
        item->setTitle("A page");
        item->setUrlData("https://example.com/a");
        item->setThumbnailImage(firstThumbnail);
        item->setRtfData(firstRtf);
        ASSERT_FALSE(c.save().has_value());
    });
    pc->waitForBackgroundWork();
    PasteItem* item = nullptr;
    ASSERT_TRUE(qmtest::waitUntil([&] { return (item = PasteItem::fetchPasteItem("link", view())) != nullptr; }));

    // These getters must run before the direct database write below: if one of them loaded a large
    // field, the old value would stay in the object and the later comparison would expose it.
    EXPECT_EQ(item->getURL(), QUrl("https://example.com/a"));
    EXPECT_EQ(item->getTitle(), QString("A page"));
    EXPECT_EQ(item->getPlainText(), QString("https://example.com/a"));
    EXPECT_TRUE(item->getBaseUTType().has_value());
    EXPECT_TRUE(item->isBaseTypeConformURL());
    EXPECT_FALSE(item->isBaseTypeConformToImage());
    EXPECT_FALSE(item->isBaseTypeConformToText());
    EXPECT_FALSE(item->isBaseTypeConformToFileURL());

    // Changed behind the context's back: a value it had read already would still be the old one.
    const QByteArray laterThumbnail = png(30, 20), laterRtf = "{\\rtf1 later}";
    // A separate connection writes to the database file directly, so the context gets no notice of
    // the change and cannot refresh its object.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(pc->storePath().toUtf8().constData(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 20000); // the store's writer may still be indexing the save
    sqlite3_stmt* st = nullptr;
    // There is no WHERE clause because this test inserts a single item.
    ASSERT_EQ(sqlite3_prepare_v2(other, "UPDATE PasteItem SET thumbnailImage = ?, rtfData = ?", -1, &st, nullptr), SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. Parameters are numbered from
    // 1, in the order of the question marks.
    sqlite3_bind_blob(st, 1, laterThumbnail.constData(), int(laterThumbnail.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, laterRtf.constData(), int(laterRtf.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    // The statement has to be finalized first, as sqlite3_close refuses to close a connection that
    // still has one open.
    sqlite3_finalize(st);
    sqlite3_close(other);

    // This is the first access to the thumbnail through this object, so it must reach the database
    // and return the later bytes.
    EXPECT_EQ(item->thumbnailImage(), laterThumbnail) << "the thumbnail was read with the small fields";
    EXPECT_EQ(item->rtfData(), laterRtf) << "the rich text was read with the small fields";
    // The decoded size tells the two pictures apart as well: the first was 300 x 200, the later
    // one is 30 x 20.
    EXPECT_EQ(item->getThumbnailImage()->size(), QSize(30, 20));
}
