// A stored item becoming a pasteboard item again, and an edited image replacing its picture.
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Quillmar/Capture/PasteItemPasteboard.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "Quillmar/Capture/UniversalPasteboard.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

using kitfixture::StoreTest;

namespace {

// Builds items in a fixture store and checks what makePasteboardItem gives back for them and what
// updateImage changes in them. makeItem sets neutral values, and a test then overrides the fields
// its case depends on, such as the text, the base type or the RTF data. Results are compared by
// type order as well as by bytes, because the order of the representations is part of what a
// pasteboard item says.
const QString kString = "public.utf8-plain-text";
const QString kFileURL = "public.file-url";

// Keeps the pairs in list order. The tests lean on this: the remote-content rule looks at
// positions, and types() is compared as an ordered list.
std::vector<PasteItemDataStruct> entries(std::vector<std::pair<QString, QByteArray>> list) {
    std::vector<PasteItemDataStruct> out;
    for (auto& [t, d] : list) out.push_back({t, d});
    return out;
}

// Gives real file bytes rather than a placeholder, since updateImage has to decode them before it
// can make a thumbnail. The buffer writes straight into out.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // A new QImage of a given size has undefined pixels, so it is filled before it is encoded.
    image.fill(Qt::darkCyan);
    return image;
}

class PasteItemPasteboardTest : public StoreTest {
protected:
    // With empty data the item has no PasteItemData at all, so itemData() is null, and with an
    // empty bundleID it has no application. Both are cases of their own in the tests below.
    PasteItem* makeItem(const std::vector<PasteItemDataStruct>& data, const QString& bundleID = QString()) {
        auto* item = view().insert<PasteItem>();
        item->setText("text");
        // A marker, not a real hash: a test that still reads "old" afterwards knows that
        // updateImage left the checksum alone.
        item->setChecksum("old");
        item->setBaseUniformType("public.text");
        item->setTimestamp(QDateTime::currentDateTimeUtc());
        if (!data.empty()) {
            auto* stored = view().insert<PasteItemData>();
            stored->savePasteboardData(data);
            item->setItemData(stored);
        }
        if (!bundleID.isEmpty()) {
            auto* app = view().insert<Application>();
            app->setBundleID(bundleID);
            item->setApp(app);
        }
        return item;
    }
};

} // namespace

TEST_F(PasteItemPasteboardTest, StoredDataBecomesOneItemInStoredOrder) {
    const auto data = entries({{"public.html", "<b>x</b>"}, {kString, "x"}, {"public.rtf", "{\\rtf1 x}"}});
    const auto pbItem = makePasteboardItem(*makeItem(data, "org.gnome.TextEditor"));
    EXPECT_EQ(pbItem.types(), (QStringList{"public.html", kString, "public.rtf"}));
    EXPECT_EQ(pbItem.data("public.rtf"), QByteArray("{\\rtf1 x}"));

    EXPECT_TRUE(makePasteboardItem(*makeItem({})).isEmpty()); // no stored data: an empty item
}

TEST_F(PasteItemPasteboardTest, RemoteContentWithFileFourthGivesItsTextAlone) {
    const QString remote = Application::RemoteClipboardType;
    EXPECT_EQ(PasteboardExtensions::remoteClipboardType(), remote);
    // The one shape that is cut down to its text: plain text first, the file URL in fourth place
    // and a fifth entry after it. The other cases change one condition at a time and keep all
    // their types.
    const auto five = entries({{kString, "from the phone"},
                               {"public.html", "<p>h</p>"},
                               {"public.rtf", "{\\rtf1 r}"},
                               {kFileURL, "file:///var/tmp/x"},
                               {"public.png", "png"}});
    const struct {
        const char* name;
        // The four-entry case copies the first four of five, so the file URL is still fourth and
        // just the number of entries differs.
        std::vector<PasteItemDataStruct> data;
        QString bundleID;
        int expectedTypes;
    } cases[] = {
        {"remote, five entries", five, remote, 1},
        {"remote, four entries", {five.begin(), five.begin() + 4}, remote, 4},
        {"not remote", five, "org.gnome.Nautilus", 5},
        {"no application", five, QString(), 5},
        {"remote, text not first", entries({{"public.html", "h"}, {kString, "t"}, {"a", "1"}, {kFileURL, "f"}, {"b", "2"}}),
         remote, 5},
        {"remote, file URL not fourth",
         entries({{kString, "t"}, {kFileURL, "f"}, {"a", "1"}, {"b", "2"}, {"c", "3"}}), remote, 5},
    };
    for (const auto& c : cases) {
        const auto pbItem = makePasteboardItem(*makeItem(c.data, c.bundleID));
        EXPECT_EQ(pbItem.types().size(), c.expectedTypes) << c.name;
        // When the item is cut down to one type, that type has to be the text and not, say, the
        // file URL.
        if (c.expectedTypes == 1) EXPECT_EQ(pbItem.string(kString), QString("from the phone")) << c.name;
    }
}

TEST_F(PasteItemPasteboardTest, WrittenItemSnapshotsBackToItsData) {
    const auto data = entries({{kString, "round trip"}, {"public.html", "<i>round trip</i>"}});
    pasteboard::MemoryPasteboard pb;
    pb.clearContents();
    pb.writeItem(makePasteboardItem(*makeItem(data)));
    const UniversalPasteboard snap(pb);
    ASSERT_EQ(snap.items().size(), 1u);
    // Compares types and bytes in order. The data has a plain form already, so the item text
    // "text" from makeItem must not show up as a third entry.
    EXPECT_EQ(snap.items()[0], data);
}

TEST_F(PasteItemPasteboardTest, UpdateImageReplacesThumbnailDataAndChecksum) {
    const QByteArray oldPNG = encoded(picture(10, 10), "PNG");
    const QByteArray newPNG = encoded(picture(2000, 1000), "PNG");
    const QByteArray newJPEG = encoded(picture(300, 600), "JPEG");
    const struct {
        const char* name;
        QString secondaryType;
        QByteArray data;
        QString type;
        // The thumbnail format follows the item's type and not the bytes: the TIFF case passes
        // JPEG bytes and still expects PNG.
        const char* thumbnailFormat;
        // The longer side comes down to 512 and the proportions stay: 2000x1000 becomes 512x256,
        // and 300x600 becomes 256x512.
        QSize thumbnailSize;
    } cases[] = {
        {"PNG item", CommonPasteboardType::png, newPNG, CommonPasteboardType::png, "png", QSize(512, 256)},
        {"JPEG item", CommonPasteboardType::jpeg, newJPEG, CommonPasteboardType::jpeg, "jpeg", QSize(256, 512)},
        {"TIFF item gets a PNG thumbnail", CommonPasteboardType::tiff, newJPEG, CommonPasteboardType::tiff, "png",
         QSize(256, 512)},
    };
    for (const auto& c : cases) {
        // The picture is the second entry, behind a text, so that the check on stored[1] also
        // shows that its position was kept.
        PasteItem* item = makeItem(entries({{kString, "name"}, {c.type, oldPNG}}));
        item->setSecondaryUniformType(c.secondaryType);
        updateImage(*item, c.data, c.type);
        EXPECT_EQ(item->checksum(), Checksum::getSHA1Hash(c.data)) << c.name;
        QBuffer buffer;
        buffer.setData(item->thumbnailImage());
        // Format and size are read from the encoded thumbnail itself, so the test sees what was
        // really written.
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), QByteArray(c.thumbnailFormat)) << c.name;
        EXPECT_EQ(reader.size(), c.thumbnailSize) << c.name;
        const auto stored = item->itemData()->getPasteItemDataArray();
        // Has to stop the test on failure, because the next line indexes the second entry.
        ASSERT_EQ(stored.size(), 2u) << c.name;
        EXPECT_EQ(stored[1], (PasteItemDataStruct{c.type, c.data})) << c.name; // replaced in place
    }

    // Without stored data only the thumbnail and checksum change.
    PasteItem* bare = makeItem({});
    updateImage(*bare, newPNG, CommonPasteboardType::png);
    EXPECT_EQ(bare->checksum(), Checksum::getSHA1Hash(newPNG));
    // updateImage does not create a data record for an item that had none.
    EXPECT_EQ(bare->itemData(), nullptr);

    // Data that is no picture changes nothing.
    PasteItem* item = makeItem(entries({{CommonPasteboardType::png, oldPNG}}));
    // Another marker: these bytes are no image, so finding them again proves that the thumbnail
    // was not rewritten.
    item->setThumbnailImage("thumb");
    updateImage(*item, "not a picture", CommonPasteboardType::png);
    EXPECT_EQ(item->checksum(), "old");
    EXPECT_EQ(item->thumbnailImage(), QByteArray("thumb"));
    EXPECT_EQ(item->itemData()->getPasteItemDataArray()[0].data, oldPNG);
}

TEST_F(PasteItemPasteboardTest, RichOnlyItemsGoBackWithAPlainForm) {
    // An HTML-only item whose text was derived at capture.
    PasteItem* html = makeItem(entries({{"public.html", "<b>bold</b> words"}}));
    // Replaces the "text" set by makeItem, so the plain form checked below can be told apart from
    // the fixture's own value.
    html->setText("bold words");
    auto out = makePasteboardItem(*html);
    // The derived plain form goes behind the stored type, which leaves the rich form first.
    EXPECT_EQ(out.types(), (QStringList{"public.html", kString}));
    EXPECT_EQ(out.data(kString), QByteArray("bold words"));

    // Stored before the text was derived: the rich text gives it.
    PasteItem* rtf = makeItem(entries({{"public.rtf", "{\\rtf1 rich words}"}}));
    // Clears the text from makeItem. With no text to use, the plain form has to come from the RTF
    // data set on the next line.
    rtf->setText(QString());
    rtf->setRtfData("{\\rtf1 rich words}");
    out = makePasteboardItem(*rtf);
    EXPECT_EQ(out.data(kString), QByteArray("rich words"));

    // A plain form of its own is never doubled; pictures and files get none.
    EXPECT_EQ(makePasteboardItem(*makeItem(entries({{kString, "x"}, {"public.html", "<i>x</i>"}}))).types(),
              (QStringList{kString, "public.html"}));
    PasteItem* image = makeItem(entries({{"public.png", encoded(picture(4, 4), "PNG")}}));
    // The item still carries the text "text" from makeItem, so finding public.png alone shows that
    // this text is not added to a picture.
    image->setBaseUniformType("public.image");
    EXPECT_EQ(makePasteboardItem(*image).types(), QStringList{"public.png"});
}
