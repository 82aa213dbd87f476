// What the item browser asks of stored items: content, file, menu titles, colour, file names,
// PDF, colour text, icons and what sharing hands on.
#include "Quillmar/Capture/ItemOperations.h"
#include "Quillmar/Common/ItemColors.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DesktopEntry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace {

// ASSERT_TRUE leaves the function with a bare return, so this helper has to stay void. A failed
// open ends only the helper: the calling test goes on with the failure recorded. The parent
// directory is made first because QFile does not create one, and the destructor of f flushes the
// content before the caller looks at the file.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

class ItemOperationsTest : public kitfixture::StoreTest {
protected:
    // Sets only a checksum and a timestamp and leaves the content properties unset, which the
    // tests for missing content, title, file and icon start from. The view context owns the item,
    // so no test deletes it.
    PasteItem* newItem() {
        auto* i = view().insert<PasteItem>();
        i->setChecksum("c");
        i->setTimestamp(QDateTime::currentDateTimeUtc());
        return i;
    }
    // Returns the item it was given, so a call can stand directly inside an assertion. The order
    // of the entries matters, because StoredPdfAndData expects to read the types back in that
    // order.
    PasteItem* withData(PasteItem* item, std::vector<PasteItemDataStruct> entries) {
        auto* data = view().insert<PasteItemData>();
        data->savePasteboardData(entries);
        item->setItemData(data);
        return item;
    }
};

// A title is not content, but a text that is set and empty is: setText("") stores a string that is
// empty without being null, and the two checks tell these apart. Both checks must agree on each
// row.
TEST_F(ItemOperationsTest, ItemsWithoutContent) {
    const struct {
        const char* name;
        std::function<void(PasteItem*)> fill;
        bool none;
    } cases[] = {
        {"nothing", [](PasteItem*) {}, true},
        {"title only", [](PasteItem* i) { i->setTitle("t"); }, true},
        {"text", [](PasteItem* i) { i->setText("t"); }, false},
        {"empty text still counts", [](PasteItem* i) { i->setText(""); }, false},
        {"rich text", [](PasteItem* i) { i->setRtfData("{\\rtf1}"); }, false},
        {"link", [](PasteItem* i) { i->setUrlData("https://a"); }, false},
        {"file", [](PasteItem* i) { i->setFileUrlData("file:///a"); }, false},
        {"thumbnail", [](PasteItem* i) { i->setThumbnailImage("png"); }, false},
    };
    for (const auto& c : cases) {
        PasteItem* item = newItem();
        c.fill(item);
        EXPECT_EQ(hasNoContent(*item), c.none) << c.name;
        EXPECT_EQ(isUnknownType(*item), c.none) << c.name;
    }
}

// Three outcomes are kept apart. No link at all is ok without a URL, a file URL is ok with one
// whether or not the file exists, and anything else stored as a file link is an error without a
// URL.
TEST_F(ItemOperationsTest, FileOfAFileItem) {
    const QString existing = qmtest::sandboxDir() + "/notes.txt";
    writeFile(existing, "notes");
    const QString missing = qmtest::sandboxDir() + "/gone.txt";
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QString> path;
        bool ok;
    } cases[] = {
        {"no file link", QByteArray(), std::nullopt, true},
        {"existing file", QUrl::fromLocalFile(existing).toEncoded(), existing, true},
        {"file that is gone is still named", QUrl::fromLocalFile(missing).toEncoded(), missing, true},
        {"web address", "https://example.com/a.txt", std::nullopt, false},
        {"relative path", "notes.txt", std::nullopt, false},
        {"not an address", "\x01\x02 not a url", std::nullopt, false},
    };
    for (const auto& c : cases) {
        PasteItem* item = newItem();
        item->setFileUrlData(c.data);
        const ResolvedFileURL file = resolvedFileURL(*item);
        EXPECT_EQ(file.ok(), c.ok) << c.name;
        // An absent URL is turned into nullopt rather than an empty path, so a result that wrongly
        // holds an empty URL would not pass for "no file".
        EXPECT_EQ(file.url ? std::optional<QString>(file.url->toLocalFile()) : std::nullopt, c.path) << c.name;
    }
}

TEST_F(ItemOperationsTest, OpenMenuTitlesFromTheDesktopsAssociations) {
    const QString apps = platform::paths::xdgDataHome() + "/applications";
    writeFile(apps + "/qm-browser.desktop", "[Desktop Entry]\nType=Application\nName=QM Browser\nExec=/bin/false %u\n");
    writeFile(apps + "/qm-viewer.desktop", "[Desktop Entry]\nType=Application\nName=QM Viewer\nExec=/bin/false %f\n");
    // The application's own desktop entry is made the handler of the quillmar scheme below. That
    // is why such a link expects the bare "Open" and not "Open with Quillmar".
    writeFile(apps + QStringLiteral("/%1.desktop").arg(platform::kBundleIdentifier),
              "[Desktop Entry]\nType=Application\nName=Quillmar\nExec=/bin/false %u\n");
    writeFile(platform::paths::xdgConfigHome() + "/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=qm-browser.desktop\n"
              "x-scheme-handler/quillmar=" + QByteArray(platform::kBundleIdentifier) + ".desktop\n"
              "application/x-qm-test=qm-viewer.desktop\ntext/x-qm-nobody=nobody.desktop\n");
    // The index is one shared object that may already have been filled, so it has to be reloaded
    // after the desktop entries and mimeapps.list are written and before the first title is asked
    // for.
    desktop::DesktopEntryIndex::shared().reload();

    auto link = [&](const char* url) {
        PasteItem* i = newItem();
        i->setUrlData(url);
        return i;
    };
    EXPECT_EQ(openWithMenuTitle(*link("https://example.com/a?b")), QString("Open with QM Browser"));
    EXPECT_EQ(openWithMenuTitle(*link("quillmar://show-sync-status")), QString("Open"));
    // No handler is registered above for this scheme, so the title falls back to the general word
    // "Browser" instead of naming an application.
    EXPECT_EQ(openWithMenuTitle(*link("qm-unknown-scheme://x")), QString("Open with Browser"));
    EXPECT_EQ(openWithTitle(*newItem()), std::nullopt);

    // A file's application comes from its type; none gives "Unknown App".
    writeFile(qmtest::sandboxDir() + "/song.qmunknownext", "x");
    PasteItem* file = newItem();
    file->setFileUrlData(QUrl::fromLocalFile(qmtest::sandboxDir() + "/song.qmunknownext").toEncoded());
    const auto title = openFileWithMenuTitle(*file);
    ASSERT_TRUE(title.has_value());
    // Only the beginning is checked, since the name after it depends on the type found for the odd
    // extension and on the application associated with that type.
    EXPECT_TRUE(title->startsWith("Open File with ")) << title->toStdString();
    // A web address stored as a file link gives no title, the same answer as an item without a
    // file link, so the menu title alone does not show which of the two it was.
    PasteItem* broken = newItem();
    broken->setFileUrlData("https://not-a-file");
    EXPECT_EQ(openFileWithMenuTitle(*broken), std::nullopt);
    EXPECT_EQ(openFileWithTitle(*newItem()), std::nullopt);
}

TEST_F(ItemOperationsTest, TitleMenuAndColour) {
    PasteItem* item = newItem();
    EXPECT_EQ(editTitleMenuTitle(*item), QString("Add Title"));
    item->setTitle("");
    EXPECT_EQ(titleMenuTitle(*item), QString("Add Title")) << "an empty title is no title";
    item->setTitle("Mine");
    EXPECT_EQ(editTitleMenuTitle(*item), QString("Edit Title"));

    // The number reads as 0xRRGGBB, so 0x00FF00 is red 0, green 255, blue 0. A stored number is
    // not enough by itself: the item must also carry the colour type, as either its secondary or
    // its base type.
    item->setColorHex(0x00FF00);
    EXPECT_EQ(color(*item), std::nullopt);
    item->setSecondaryUniformType(CommonPasteboardType::color);
    EXPECT_EQ(color(*item), QColor(0, 255, 0));
    // The secondary type is cleared so that the next expectation rests on the base type alone.
    item->setSecondaryUniformType(QString());
    item->setBaseUniformType(CommonPasteboardType::color);
    EXPECT_EQ(getColor(*item), QColor(0, 255, 0));
}

TEST(ItemFileNames, OutsideTextBecomesASafeFileName) {
    // Slashes and backslashes become hyphens, dots at either end go, and an inner run of dots
    // shrinks to one. "../../etc/passwd" loses its leading dots, its first slash turns into "-",
    // the inner ".." into ".", which gives "-.-etc-passwd". Text with nothing usable gives an
    // empty name, which the caller has to replace. The NUL is joined on as a QChar because a C
    // string literal would end there.
    const struct {
        QString text;
        QString name;
    } cases[] = {
        {"Holiday photo", "Holiday photo"},
        {"../../etc/passwd", "-.-etc-passwd"},
        {"..", ""},
        {".hidden", "hidden"},
        {"a/b\\c", "a-b-c"},
        {"end dots...", "end dots"},
        {"tab\tand\nnewline\r", "tab and newline"},
        {QString("nul") + QChar(0) + "byte", "nul byte"},
        {QString("bidi \u202Egpj.exe"), "bidi gpj.exe"},
        {"   spaced   out   ", "spaced out"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedFileName(c.text), c.name) << c.text.toStdString();

    // Long names are cut within the bound, between characters.
    const QString longName = QString(300, QChar(u'\u00e9'));
    // The bound counts UTF-8 bytes, not characters. Each é takes two, so 101 bytes hold 50 of them
    // and the odd byte stays unused rather than taking half a character.
    const QString cut = sanitizedFileName(longName, 101);
    EXPECT_LE(cut.toUtf8().size(), 101);
    EXPECT_EQ(cut, QString(50, QChar(u'\u00e9')));
    // This emoji takes four bytes in UTF-8 and two units in a QString. A limit of 10 holds two of
    // them, 8 bytes, as a third would need 12; cutting by QString units could split a surrogate
    // pair.
    const QString emoji = QString::fromUcs4(U"\U0001F600").repeated(60);
    EXPECT_EQ(sanitizedFileName(emoji, 10), QString::fromUcs4(U"\U0001F600").repeated(2));
}

TEST_F(ItemOperationsTest, ImageFileNames) {
    // A fixed time makes the date-based name predictable. Hours, minutes and seconds are padded to
    // two digits and parted by dots, and the extension is png until the secondary type says jpeg.
    const QDateTime when(QDate(2024, 3, 9), QTime(7, 5, 2));
    PasteItem* item = newItem();
    EXPECT_EQ(imageFileName(*item, when), QString("2024-03-09 07.05.02.png"));
    item->setSecondaryUniformType(CommonPasteboardType::jpeg);
    EXPECT_EQ(imageFileName(*item, when), QString("2024-03-09 07.05.02.jpeg"));
    item->setTitle("../Screenshot: today");
    EXPECT_EQ(imageFileName(*item, when), QString("-Screenshot: today.jpeg"));
    item->setTitle("/..//");
    EXPECT_EQ(imageFileName(*item, when), QString("-.--.jpeg"));
    // A title made only of dots is cleaned down to an empty string, so the name falls back to the
    // date, as for an item without a title. "/..//" above still leaves "-.--" and is therefore
    // used.
    item->setTitle("...");
    EXPECT_EQ(imageFileName(*item, when), QString("2024-03-09 07.05.02.jpeg")) << "nothing usable left";
    // 255 bytes is the usual limit for one file name on Linux, and the extension counts towards
    // it: the title has to be cut short enough to leave room for ".jpeg".
    item->setTitle(QString(500, 'a'));
    EXPECT_LE(imageFileName(*item, when).toUtf8().size(), 255);
    EXPECT_FALSE(defaultImageFileName(*item).contains('/'));
}

TEST_F(ItemOperationsTest, StoredPdfAndData) {
    // The PDF bytes are stored from the start but the base type is not set yet, so the first
    // expectation shows that the type decides, not the presence of the data.
    PasteItem* pdf = withData(newItem(), {{CommonPasteboardType::png, "png"}, {CommonPasteboardType::pdf, "%PDF-1.4"}});
    EXPECT_EQ(pdfData(*pdf), std::nullopt) << "only a PDF item has a PDF";
    pdf->setBaseUniformType(CommonPasteboardType::pdf);
    EXPECT_EQ(pdfData(*pdf), QByteArray("%PDF-1.4"));
    EXPECT_EQ(getPDFData(*withData(newItem(), {})), std::nullopt);

    const pasteboard::PasteboardItem all = dataPasteboardItem(*pdf);
    EXPECT_EQ(all.types(), QStringList({CommonPasteboardType::png, CommonPasteboardType::pdf}));
    // An item without a data object gives an empty pasteboard item, not a failure, and
    // WhatSharingHandsOn relies on the same behaviour.
    EXPECT_TRUE(dataPasteboardItem(*newItem()).isEmpty());
}

// The text is put in upper case and given a "#" if it lacks one: "ff00aa" becomes "#FF00AA". The
// three-digit "#abc" stays three digits long. The background picks the text colour, dark gray on
// white and light gray on black.
TEST_F(ItemOperationsTest, ColourItemText) {
    PasteItem* item = newItem();
    EXPECT_EQ(displayText(*item, QColor(Qt::white)), std::nullopt);
    item->setText("ff00aa");
    auto onLight = displayText(*item, QColor(Qt::white));
    ASSERT_TRUE(onLight.has_value());
    EXPECT_EQ(onLight->string(), QString("#FF00AA"));
    EXPECT_EQ(onLight->foregroundColor(0), darkGrayColor());
    EXPECT_EQ(onLight->formatAt(0).font().pointSizeF(), 15);
    item->setText("#abc");
    auto onDark = getColorAttributedString(*item, QColor(Qt::black));
    EXPECT_EQ(onDark->string(), QString("#ABC"));
    EXPECT_EQ(onDark->foregroundColor(0), lightGrayColor());
}

// Gives encoded bytes as an icon would be stored. The buffer writes into out and has to be open
// before the image is saved. PNG is lossless, so a pixel decoded later can be compared exactly
// with the fill colour.
QByteArray png(const QColor& fill) {
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(fill);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

TEST_F(ItemOperationsTest, ApplicationIcons) {
    PasteItem* item = newItem();
    EXPECT_EQ(appIcon(*item), std::nullopt);
    auto* app = view().insert<Application>();
    app->setBundleID("org.example.Editor");
    item->setApp(app);
    EXPECT_EQ(appIcon(*item), std::nullopt) << "no icon stored";
    app->setIcon(png(Qt::red));
    ASSERT_TRUE(appIcon(*item).has_value());
    EXPECT_EQ(appIcon(*item)->pixelColor(1, 1), QColor(Qt::red));

    // The test stores no icon on this application, yet an image must come back, unlike for the
    // ordinary application above, which has none until setIcon.
    auto* remote = Application::getOrCreateRemoteDeviceApp(view());
    item->setApp(remote);
    const auto icon = getAppIcon(*item);
    ASSERT_TRUE(icon.has_value()) << "the remote-device image";
    EXPECT_FALSE(icon->isNull());
}

// The order of choice is link, then file, then the stored pasteboard data. The first item has both
// a link and a file, so it shows which one wins.
TEST_F(ItemOperationsTest, WhatSharingHandsOn) {
    PasteItem* link = newItem();
    link->setUrlData("https://example.com/x");
    link->setFileUrlData(QUrl::fromLocalFile("/home/u/a").toEncoded());
    ShareObject shared = shareObject(*link);
    ASSERT_TRUE(shared.ok());
    EXPECT_EQ(std::get<QUrl>(shared.object), QUrl("https://example.com/x")) << "the link comes first";

    PasteItem* file = newItem();
    file->setFileUrlData(QUrl::fromLocalFile("/home/u/a").toEncoded());
    shared = shareObject(*file);
    EXPECT_EQ(std::get<QUrl>(shared.object), QUrl::fromLocalFile("/home/u/a"));

    // The item has no link now and its file link is unreadable. The error must be reported here
    // and not hidden by falling through to the pasteboard data.
    file->setFileUrlData("garbage");
    EXPECT_FALSE(shareObject(*file).ok()) << "a file link that cannot be read is an error";

    PasteItem* data = withData(newItem(), {{"public.utf8-plain-text", "hi"}, {"public.html", "<b>hi</b>"}});
    shared = shareObject(*data);
    // The alternative is asserted before std::get is used, because std::get throws when the
    // variant holds another type.
    ASSERT_TRUE(std::holds_alternative<pasteboard::PasteboardItem>(shared.object));
    EXPECT_EQ(std::get<pasteboard::PasteboardItem>(shared.object).types().size(), 2);

    // An item with nothing to share is still ok and carries a pasteboard item, so ok() alone does
    // not tell a caller that there is something to hand on.
    shared = shareObject(*newItem());
    EXPECT_TRUE(shared.ok());
    EXPECT_TRUE(std::holds_alternative<pasteboard::PasteboardItem>(shared.object));
}

} // namespace
