// Item creation through the capture path: kinds, per-application rules, colours, de-duplication,
// checksums, source applications, default exclusion rules and failed saves.
#include "CaptureFixture.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Capture/LinkMetadataHandOff.h"
#include "Quillmar/Capture/PasteItemFactory.h"
#include "Quillmar/Capture/SourceApplication.h"
#include "Quillmar/Capture/UniversalPasteboardContent.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/RTFWriter.h"
#include "testing/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTextDocument>
#include <QThread>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <sqlite3.h>

using namespace capturetest;
namespace t = pasteboard::types;

namespace {

// Writes into one shared "copied" directory and truncates, so a name used twice holds the later
// bytes. The QFile is closed when it goes out of scope, so the data is on disk under the returned
// path before a caller copies or resizes the file.
QString writeFile(const QString& name, const QByteArray& data) {
    const QString dir = platform::paths::privateTempDir() + "/copied";
    QDir().mkpath(dir);
    QFile f(dir + "/" + name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
    return f.fileName();
}

QByteArray fileURL(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }

bool isFormat(const QByteArray& data, const char* format) {
    QImage img;
    return img.loadFromData(data, format);
}

// Keeps the stored order, so comparing with a list checks the position of an entry as well as its
// presence.
QStringList typesOf(const std::vector<PasteItemDataStruct>& data) {
    QStringList out;
    for (const auto& e : data) out << e.type;
    return out;
}

// Builds a snapshot without the monitor or the store. The pasteboard is destroyed on return, so
// the snapshot has to hold its entries by itself.
UniversalPasteboard snapshotOf(std::vector<pasteboard::PasteboardItem> items) {
    pasteboard::MemoryPasteboard pb;
    pb.writeItems(items);
    return UniversalPasteboard(pb);
}

} // namespace

class ItemCreation : public CaptureTest {};

// All cases go into one store and are told apart by position: case i must become row i. Their
// first entries differ on purpose, because two cases with the same first type and bytes would be
// merged into one row.
TEST_F(ItemCreation, KindsFromTheOfferedTypes) {
    // The three flags stand for a stored link, rich text and a thumbnail, in that order. QString
    // treats null and "" as equal, so an empty `secondary` matches an item without a secondary
    // type in either form.
    struct Case {
        const char* name;
        pasteboard::PasteboardItem item;
        QString base, secondary;
        bool url, rtf, thumbnail;
    };
    // This has to be a real file: the "text document" case expects rich text, and the copied entry
    // holds nothing but the file's URL.
    const QString txt = writeFile("notes.txt", "plain words");
    // The checks after the loop address rows 2, 11, 12 and 15 by number (link in capitals, PNG,
    // JPEG, text document). Add new cases at the end, or adjust those numbers.
    const std::vector<Case> cases = {
        {"plain text", item({{t::kString, "hello"}}), "public.text", "", false, false, false},
        {"secure web link", item({{t::kString, "https://example.com/a?b=1"}}), "public.url", "", true, false, false},
        {"web link in capitals", item({{t::kString, "HTTPS://EXAMPLE.COM/"}}), "public.url", "", true, false, false},
        {"plain web link", item({{t::kString, "http://example.org"}}), "public.url", "", true, false, false},
        {"scheme that only starts like the web's", item({{t::kString, "httpfoo:bar"}}), "public.text", "", false, false, false},
        {"file transfer link", item({{t::kString, "ftp://example.org/f"}}), "public.text", "", false, false, false},
        {"two links on two lines", item({{t::kString, "https://a.example\nhttps://b.example"}}), "public.text", "", false, false, false},
        {"mail address", item({{t::kString, "someone@example.com"}}), "public.text", "", false, false, false},
        {"HTML first", item({{t::kHTML, "<b>bold</b> text"}, {t::kString, "bold text"}}), "public.text", "", false, true, false},
        {"rich text first", item({{t::kRTF, rtfOf("rich words")}, {t::kString, "rich words"}}), "public.text", "", false, true, false},
        {"formula with rich text stays plain", item({{"public.mathml", "<math/>"}, {t::kRTF, rtfOf("x2")}, {t::kString, "x2"}}),
         "public.text", "", false, false, false},
        {"PNG", item({{t::kPNG, pictureBytes("PNG")}}), "public.image", "public.png", false, false, true},
        {"JPEG", item({{t::kJPEG, pictureBytes("JPEG")}}), "public.image", "public.jpeg", false, false, true},
        {"undecodable picture", item({{t::kPNG, "not a picture"}}), "public.image", "", false, false, false},
        {"link type", item({{t::kURL, "https://example.net/x"}, {"public.url-name", "Example"}}), "public.url", "public.text", true, false, false},
        {"text document", item({{t::kFileURL, fileURL(txt)}}), "public.file-url", "public.plain-text", false, true, false},
        {"private type only", item({{"org.example.private", "blob"}}), "org.example.private", "", false, false, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        copyAndCheck({c.item});
        const auto all = rows();
        // Stops at once if a case was merged or dropped; otherwise all.back() would be the row of
        // an earlier case and the failures below would mislead.
        ASSERT_EQ(all.size(), i + 1);
        const Row& r = all.back();
        EXPECT_EQ(r.base, c.base);
        EXPECT_EQ(r.secondary, c.secondary);
        EXPECT_EQ(r.hasURL, c.url);
        EXPECT_EQ(r.hasRTF, c.rtf);
        EXPECT_EQ(r.hasThumbnail, c.thumbnail);
        // The stored entries must equal what was offered, one for one. That includes the text
        // document: rich text read from the file goes into the item's own field and not among its
        // entries.
        EXPECT_EQ(r.data, snapshotOf({c.item}).items()[0]);
        EXPECT_EQ(r.copyCount, 1);
        EXPECT_FALSE(r.synced);
        EXPECT_EQ(r.appBundleID, "org.example.Editor");
    }
    const auto all = rows();
    EXPECT_EQ(QUrl::fromEncoded(all[2].urlData).toString(), "https://example.com/");
    EXPECT_TRUE(isFormat(all[11].thumbnail, "PNG"));
    EXPECT_TRUE(isFormat(all[12].thumbnail, "JPEG"));
    // A copied file keeps its location twice: as a plain local path in the text, and as an encoded
    // URL that must lead back to the same path.
    EXPECT_EQ(all[15].text, txt);
    EXPECT_EQ(QUrl::fromEncoded(all[15].fileUrlData).toLocalFile(), txt);
}

TEST_F(ItemCreation, CopiedPictureFilesAddTheirBytesUpToTheCap) {
    // Wider than the 512 pixel box and twice as wide as high, so the thumbnail shows both the
    // shrinking and the kept proportions.
    const QByteArray pngBytes = pictureBytes("PNG", 600, 300);
    const QString small = writeFile("photo.png", pngBytes);
    const QString svg = writeFile("drawing.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<text font-family=\"Nowhere Sans\" x='1' y='9'>a</text><rect width='5' height='5'/></svg>");
    // Begins as the same valid picture and is then lengthened to 32 * 1024 * 1024 + 1 = 33554433
    // bytes, one more than the cap. Name and leading bytes still say PNG, so it is the size that
    // decides.
    const QString big = writeFile("huge.png", pngBytes);
    {
        QFile f(big);
        ASSERT_TRUE(f.resize(UniversalPasteboardContent::kMaxCopiedFileBytes + 1));
    }

    // The icon entry stands between the link and the text, so a replacement in place can be told
    // from removing it and appending the picture at the end.
    copyAndCheck({item({{t::kFileURL, fileURL(small)}, {"com.apple.icns", "icon bytes"}, {t::kString, small.toUtf8()}})});
    copyAndCheck({item({{t::kFileURL, fileURL(svg)}})});
    copyAndCheck({item({{t::kFileURL, fileURL(big)}})});
    // A picture on another host is never read from this machine's disk under its path.
    copyAndCheck({item({{t::kFileURL, "sftp://elsewhere.example" + fileURL(small).mid(7)}})});
    const auto all = rows();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3].secondary, "public.png");
    EXPECT_FALSE(all[3].hasThumbnail);
    EXPECT_EQ(typesOf(all[3].data), QStringList{t::kFileURL});

    // The icon entry is replaced in place by the picture's bytes; the thumbnail fits 512 x 512.
    EXPECT_EQ(typesOf(all[0].data), (QStringList{t::kFileURL, "public.image", t::kString}));
    EXPECT_EQ(all[0].data[1].data, pngBytes);
    // A previewed file gets the general "public.image", while one that is not previewed keeps the
    // type of the file, as the "public.png" of the oversized and the remote picture shows.
    EXPECT_EQ(all[0].secondary, "public.image");
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(all[0].thumbnail, "PNG"));
    // 600 x 300 is limited by its width: 512 / 600 is about 0.853, and 300 times that is 256.
    EXPECT_EQ(thumb.size(), QSize(512, 256));

    // An SVG is previewed and its own bytes are kept (appended: there is no icon entry).
    EXPECT_EQ(all[1].secondary, "public.image");
    ASSERT_EQ(all[1].data.size(), 2u);
    // The font name survives in the stored entry, so what is kept is the source of the drawing and
    // not a rendering of it.
    EXPECT_TRUE(all[1].data[1].data.contains("font-family"));

    // Too large: path and type only.
    EXPECT_EQ(all[2].base, "public.file-url");
    EXPECT_EQ(all[2].text, big);
    EXPECT_EQ(all[2].secondary, "public.png");
    EXPECT_FALSE(all[2].hasThumbnail);
    EXPECT_EQ(typesOf(all[2].data), QStringList{t::kFileURL});
}

TEST_F(ItemCreation, PDFDocumentsGetAJPEGThumbnail) {
    const QByteArray pdf = qmtest::onePagePdf();
    copyAndCheck({item({{t::kPDF, pdf}})});
    const Row r = rows().at(0);
    EXPECT_EQ(r.base, "com.adobe.pdf");
    EXPECT_TRUE(r.secondary.isEmpty());
#ifdef QM_HAVE_QTPDF
    // The page is scaled to fit the box with its proportions kept. In a 512 x 512 box a page of
    // 595 x 842 points, for example, becomes 362 x 512. Without the PDF library the item is still
    // stored, so the checks above stay outside the condition.
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(r.thumbnail, "JPEG"));
    EXPECT_EQ(thumb.height(), 512); // a portrait page fits the box by its height
    EXPECT_LT(thumb.width(), 512);
#endif
    // A damaged document: no thumbnail, still an item.
    copyAndCheck({item({{t::kPDF, "%PDF-1.4 broken"}})});
    // A document that does not load yields a null image, which leaves the thumbnail unset. The
    // kind comes from the offered type and does not depend on the bytes being readable.
    EXPECT_FALSE(rows().at(1).hasThumbnail);
    EXPECT_EQ(rows().at(1).base, "com.adobe.pdf");
}

TEST_F(ItemCreation, HexColoursWhenRecognitionIsOn) {
    // nullopt marks a text that must not be taken for a colour.
    struct Case {
        const char* text;
        std::optional<qint32> color;
    };
    // A colour is six hex digits in either case with an optional "#" and nothing around them: one
    // trailing space, five digits or eight digits are enough to make it plain text. The texts all
    // differ, so every case creates a row and rows().back() is the right one.
    const std::vector<Case> cases = {
        {"#a1B2c3", 0xA1B2C3}, {"a1b2c3", 0xA1B2C3}, {"#FFFFFF", 0xFFFFFF}, {"#a1b2c3 ", std::nullopt},
        {"#a1b2c", std::nullopt}, {"#a1b2c3d4", std::nullopt}, {"#gggggg", std::nullopt},
    };
    sharedDefaults().set(SettingsKey::enableHexColorAutomaticRecognition, true);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].text);
        copyAndCheck({item({{t::kString, cases[i].text}})});
        const Row r = rows().back();
        EXPECT_EQ(r.base, "public.text");
        // An item without a colour holds 0, which is also the value of "#000000". The secondary
        // type checked next is what tells the two apart.
        EXPECT_EQ(r.colorHex, cases[i].color.value_or(0));
        EXPECT_EQ(r.secondary, cases[i].color ? "com.apple.cocoa.pasteboard.color" : "");
    }
    // Off: no colour.
    sharedDefaults().set(SettingsKey::enableHexColorAutomaticRecognition, false);
    // A text not copied before, since a repeated one would update its old row and leave
    // rows().back() on another item.
    copyAndCheck({item({{t::kString, "#123456"}})});
    EXPECT_EQ(rows().back().colorHex, 0);
    // From a web page: the kind is text from HTML, and it is a colour too.
    sharedDefaults().set(SettingsKey::enableHexColorAutomaticRecognition, true);
    copyAndCheck({item({{t::kHTML, "<span>#00ff00</span>"}, {t::kString, "#00ff00"}})});
    EXPECT_EQ(rows().back().colorHex, 0x00FF00);
    EXPECT_EQ(rows().back().secondary, "com.apple.cocoa.pasteboard.color");
}

// Whether two items are reduced to one depends on the source application, on there being exactly
// two, and on their order. The cases change one of these at a time.
TEST_F(ItemCreation, TwoItemRulesOfSomeApplications) {
    struct Case {
        const char* name;
        const char* bundleID;
        std::vector<pasteboard::PasteboardItem> items;
        size_t created;
    };
    // Each case has its own texts. If one repeated the text of an earlier case, that item would be
    // an update and the number of created items would fall for the wrong reason.
    const std::vector<Case> cases = {
        {"browser, text and HTML", "com.microsoft.edgemac", {item({{t::kString, "e1"}}), item({{t::kHTML, "<i>e1</i>"}})}, 1},
        {"other application, same items", "org.example.Other", {item({{t::kString, "e2"}}), item({{t::kHTML, "<i>e2</i>"}})}, 2},
        {"browser, three items", "com.microsoft.edgemac",
         {item({{t::kString, "e3"}}), item({{t::kHTML, "<i>e3</i>"}}), item({{t::kString, "e3b"}})}, 3},
        {"browser, other order", "com.microsoft.edgemac", {item({{t::kHTML, "<i>e4</i>"}}), item({{t::kString, "e4"}})}, 2},
        {"notes application", "net.shinyfrog.bear",
         {item({{t::kString, "note"}}), item({{"net.shinyfrog.bear.note-uuid-pasteboard-type", "uuid"}})}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the copy, because the capture takes the source application from it.
        frontmost = app(c.bundleID);
        copyAndCheck(c.items);
        ASSERT_FALSE(outcomes.empty());
        EXPECT_EQ(size_t(outcomes.back().created.size()), c.created);
    }
}

TEST_F(ItemCreation, TheSameContentAgainUpdatesTheStoredItem) {
    // Starting from 5 instead of 0 shows that the total is raised and not recounted: 5 and one new
    // item make the 6 checked at the end, and the repeated copy adds nothing.
    PasteStats* stats = PasteStats::getOrCreatePasteStats(view());
    stats->setTotalItemCount(5);
    save(view());

    copyAndCheck({item({{t::kString, "twice"}, {t::kHTML, "<p>twice</p>"}})});
    Row first = rows().at(0);
    ASSERT_EQ(outcomes.size(), 1u);
    const store::ObjectID id = outcomes[0].created.at(0);

    // Hidden from the history in the meantime, and marked as uploaded.
    pc->performBackgroundTask([&](store::Context& c) {
        // Both flags are set so that the second copy has something to undo: it must bring the item
        // back into the history and mark it for upload again.
        auto* i = c.existingObject<PasteItem>(id);
        i->setRemovedFromAll(true);
        i->setSynced(true);
        c.save();
    });
    // The flags must be saved before the second copy is handed over, or that copy would have
    // nothing to reset.
    pc->waitForBackgroundWork();

    // Lets the clock move on, since the timestamp is compared with a strict "greater than" below.
    QThread::msleep(20);
    frontmost = app("org.example.Other", "Other");
    // The same first type with the same bytes is the same content, whatever else comes with it.
    copyAndCheck({item({{t::kString, "twice"}, {t::kRTF, rtfOf("twice")}})});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[1].created.isEmpty());
    EXPECT_EQ(outcomes[1].updated, QList<store::ObjectID>{id});

    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    const Row& r = all[0];
    EXPECT_EQ(r.copyCount, 2);
    EXPECT_GT(r.timestamp, first.timestamp);
    EXPECT_FALSE(r.removedFromAll);
    EXPECT_FALSE(r.synced);
    // The two fields part ways here: appID follows the latest source, while appBundleID stays with
    // the application the item was first copied from.
    EXPECT_EQ(r.appID, "org.example.Other");
    EXPECT_EQ(r.appBundleID, "org.example.Editor");
    EXPECT_EQ(r.data, first.data); // the data first stored stays

    qint64 total = 0, editorCopies = 0, otherCopies = 0;
    pc->performBackgroundTask([&](store::Context& c) {
        total = PasteStats::findPasteStats(c)->totalItemCount();
        editorCopies = Application::findApplication("org.example.Editor", c)->copyCount();
        otherCopies = Application::findApplication("org.example.Other", c)->copyCount();
    });
    pc->waitForBackgroundWork();
    // The total counts stored items, while the applications count copies: two copies of one
    // content give 5 + 1 items and one copy for each application.
    EXPECT_EQ(total, 6); // one new item
    EXPECT_EQ(editorCopies, 1);
    EXPECT_EQ(otherCopies, 1);
}

TEST_F(ItemCreation, CapturesOneAfterAnotherNeverStoreTheSameContentTwice) {
    // Many captures of the same content handed over at once: the writer runs them in order, so
    // only the first creates an item.
    for (int i = 0; i < 20; ++i) {
        // Each simulated copy replaces the one before it, so the check has to follow inside the
        // loop for all twenty to be captured. There is no wait between them, which lets captures
        // queue up behind the writer.
        board.simulateExternalCopy({item({{t::kString, "burst"}})});
        monitor->checkPasteboard();
    }
    // First the writer finishes its queue, then the event loop delivers what is still pending for
    // this thread; the outcomes are counted after both.
    pc->waitForBackgroundWork();
    QCoreApplication::processEvents();
    ASSERT_EQ(outcomes.size(), 20u);
    const auto all = rows();
    ASSERT_EQ(all.size(), 1u);
    // One creation and 19 updates: the repeats are counted, not dropped.
    EXPECT_EQ(all[0].copyCount, 20);
}

TEST_F(ItemCreation, Checksums) {
    // The four items cover an empty first type, private types alone, rich text with plain text,
    // and no data at all.
    const auto snap = snapshotOf({
        item({{t::kString, ""}, {t::kHTML, "<p>x</p>"}}),
        item({{"org.example.private", "p1"}, {"org.example.other", "p2"}}),
        item({{t::kRTF, rtfOf("word")}, {t::kString, "word"}}),
        item({{"org.example.private", ""}}),
    });
    // An item whose entries are all empty still takes its place in the snapshot; the indices used
    // below depend on that.
    ASSERT_EQ(snap.items().size(), 4u);
    using C = UniversalPasteboardContent;
    // The plain text comes first but is empty, so the search moves on to the HTML.
    EXPECT_EQ(C::firstDataType(snap, 0), QString(t::kHTML));
    EXPECT_EQ(C::checksum(snap, 0), Checksum::getSHA1Hash("<p>x</p>"));
    // Neither type is public or declared, so the fallback takes the first with data in the item's
    // order, "p1" and not "p2".
    EXPECT_EQ(C::checksum(snap, 1), Checksum::getSHA1Hash("p1"));
    EXPECT_FALSE(C::checksum(snap, 3).has_value());
    EXPECT_FALSE(C::firstDataType(snap, 3).has_value());
    // Stops before item 3, which has no data and therefore no checksum of either sort.
    for (int i = 0; i < 3; ++i) {
        const auto n = C::rtfNormalizedChecksum(snap, i);
        ASSERT_TRUE(n.has_value());
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}$").match(*n).hasMatch()) << n->toStdString();
    }
    // Bytes that are not rich text are hashed as they are, so the short form is simply the start
    // of the long one: four bytes, written as eight hex digits.
    EXPECT_EQ(C::rtfNormalizedChecksum(snap, 1), Checksum::getSHA1Hash("p1").left(8));

    // Rich-text bytes the reader does not carry into the text do not change the normalised
    // checksum; they do change the general one.
    const auto withInfo = snapshotOf({item({{t::kRTF, "{\\rtf1\\ansi{\\info{\\author Ann}}Same words.}"}}),
                                      item({{t::kRTF, "{\\rtf1\\ansi{\\info{\\author Bob}}Same words.}"}})});
    EXPECT_EQ(C::rtfNormalizedChecksum(withInfo, 0), C::rtfNormalizedChecksum(withInfo, 1));
    EXPECT_NE(C::checksum(withInfo, 0), C::checksum(withInfo, 1));

    // Content from the word processor is keyed by the normalised checksum.
    frontmost = app("com.microsoft.Word");
    copyAndCheck({item({{t::kRTF, rtfOf("report")}, {t::kString, "report"}})});
    // The length shows which key was used: 8 digits for the normalised checksum, 40 for the
    // general one.
    EXPECT_EQ(rows().back().checksum.size(), 8);
}

TEST_F(ItemCreation, SourceApplicationRecords) {
    desktop::RunningApplication editor = app("org.example.Editor", "Editor");
    editor.bundlePath = "/usr/share/applications/org.example.Editor.desktop";
    editor.iconPNG = QByteArray("icon-A");
    // The task works on `editor` by reference and changes its icon, so the wait at the end must
    // come before the locals go out of scope.
    pc->performBackgroundTask([&](store::Context& c) {
        Application* a = SourceApplication::getOrCreate(editor, c);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->name(), "Editor");
        EXPECT_EQ(a->path(), editor.bundlePath);
        EXPECT_EQ(a->icon(), "icon-A");
        c.save();
        // Same length, other bytes: the icon is replaced and the record marked for upload.
        a->setSynced(true);
        // "icon-A" and "icon-B" are both six bytes long, so comparing lengths would miss the
        // change.
        editor.iconPNG = QByteArray("icon-B");
        // The same pointer comes back: the record is found by its bundle identifier and updated,
        // not inserted a second time.
        EXPECT_EQ(SourceApplication::getOrCreate(editor, c), a);
        EXPECT_EQ(a->icon(), "icon-B");
        EXPECT_FALSE(a->synced());
        // Unchanged: nothing is written.
        c.save();
        EXPECT_EQ(SourceApplication::getOrCreate(editor, c), a);
        // The save just before cleared the pending changes, so anything reported here would have
        // been written by the lookup itself. A needless write would mean a needless upload.
        EXPECT_FALSE(a->hasChanges());

        // No bundlePath is set, which stands for an application without a desktop entry. The name
        // is still taken, but the icon is passed over.
        desktop::RunningApplication bare = app("org.example.Bare", "Bare Name");
        bare.iconPNG = "ignored without an entry";
        Application* b = SourceApplication::getOrCreate(bare, c);
        EXPECT_TRUE(b->path().isNull());
        EXPECT_TRUE(b->icon().isEmpty());
        EXPECT_EQ(b->name(), "Bare Name");
        // Without a bundle identifier there is nothing to find a record by, so none is made and
        // callers have to expect null.
        EXPECT_EQ(SourceApplication::getOrCreate(app(""), c), nullptr);
    });
    pc->waitForBackgroundWork();
}

TEST_F(ItemCreation, DefaultExclusionRulesForInstalledPasswordManagers) {
    const QString dir = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(dir);
    // A minimal desktop entry is enough; the program named in Exec does not have to exist.
    auto install = [&](const QString& id, const QByteArray& name) {
        QFile f(dir + "/" + id + ".desktop");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/nowhere/x\n");
    };
    install("org.keepassxc.KeePassXC", "KeePassXC");
    install("com.bitwarden.desktop", "Bitwarden");
    // The index is shared by the whole process and may have been read before these files were
    // written.
    desktop::DesktopEntryIndex::shared().reload();

    // An existing disabled rule stays as it is.
    Application* bw = view().insert<Application>();
    bw->setBundleID("com.bitwarden.desktop");
    ExcludeRule* off = view().insert<ExcludeRule>();
    off->setApp(bw);
    off->setEnabled(false);
    // Runs while the disabled rule is still unsaved, so the check for existing rules has to see
    // objects that are merely inserted in the context.
    ExcludeRuleDefaults::createDefaultRules(view());
    save(view());

    auto rules = view().fetch<ExcludeRule>(ExcludeRule::fetchRequest());
    ASSERT_EQ(rules.size(), 2);
    QMap<QString, bool> enabled;
    for (ExcludeRule* r : rules) enabled[r->app()->bundleID()] = r->enabled();
    EXPECT_EQ(enabled.value("org.keepassxc.KeePassXC"), true);
    EXPECT_EQ(enabled.value("com.bitwarden.desktop"), false);
    Application* kp = Application::findApplication("org.keepassxc.KeePassXC", view());
    ASSERT_NE(kp, nullptr);
    EXPECT_EQ(kp->name(), "KeePassXC");
    // Name and path both come from the installed desktop entry, although nothing has been copied
    // from this application yet.
    EXPECT_EQ(kp->path(), dir + "/org.keepassxc.KeePassXC.desktop");

    // Again: nothing new.
    ExcludeRuleDefaults::createDefaultRules(view());
    save(view());
    EXPECT_EQ(view().fetch<ExcludeRule>(ExcludeRule::fetchRequest()).size(), 2);

    // Copies from the password manager are not kept.
    desktop::RunningApplication manager = app("org.keepassxc.KeePassXC");
    frontmost = manager;
    copyAndCheck({item({{t::kString, "hunter2"}})});
    EXPECT_TRUE(rows().empty());
}

TEST_F(ItemCreation, LinksOfNewItemsAreHandedOnWhenPreviewsAreOn) {
    QList<QUrl> handed;
    // The handler is static and refers to the local list, so it must be taken out again before the
    // test ends.
    LinkMetadataHandOff::setHandler([&](const QUrl& url, const store::ObjectID&) { handed << url; });
    copyAndCheck({item({{t::kString, "https://example.com/one"}})});
    // Hand-offs are given the chance to arrive before the list is checked; without this an empty
    // list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(handed.isEmpty());

    sharedDefaults().set(SettingsKey::enableLinkPreview, true);
    copyAndCheck({item({{t::kString, "https://example.com/two"}})});
    copyAndCheck({item({{t::kString, "https://example.com/two"}})}); // already stored: no fetch
    copyAndCheck({item({{t::kString, "no link"}})});
    QCoreApplication::processEvents();
    // One entry for three copies: the repeated link updates its item, and the plain text has no
    // link to hand on.
    EXPECT_EQ(handed, QList<QUrl>{QUrl("https://example.com/two")});
    LinkMetadataHandOff::setHandler({});
}

TEST_F(ItemCreation, AFailedSaveIsReportedAndStoresNothing) {
    // Another connection holds the write lock for longer than the store waits for it.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(pc->storePath().toUtf8().constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without any change being made, so the store's
    // own write has to wait and then gives up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    QList<store::ObjectID> announced;
    bool animated = false;
    QObject::connect(monitor.get(), &PasteboardMonitor::animateStatusItemIcon, [&] { animated = true; });
    board.simulateExternalCopy({item({{t::kString, "lost?"}})});
    monitor->checkPasteboard();
    // The outcome comes after the store's wait for the lock has run out, hence the generous limit.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(60)));
    // Releases the lock before the results are read. Nothing was written under it, so the rollback
    // changes no data.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_FALSE(outcomes[0].saved);
    ASSERT_TRUE(outcomes[0].error.has_value());
    EXPECT_FALSE(outcomes[0].error->message.isEmpty());
    EXPECT_TRUE(outcomes[0].created.isEmpty());
    EXPECT_FALSE(animated);
    EXPECT_TRUE(rows().empty());
}

TEST_F(ItemCreation, RichOnlyCopiesGetThePlainTextOfTheirRichText) {
    copyAndCheck({item({{t::kHTML, "<p>Quarterly <b>figures</b></p><p>second line</p>"}})});
    copyAndCheck({item({{t::kRTF, rtfOf("Rich only words")}})});
    // A plain text of its own is kept as it is.
    copyAndCheck({item({{t::kHTML, "<b>shown</b>"}, {t::kString, "offered plain"}})});
    // HTML without any words stays without text.
    copyAndCheck({item({{t::kHTML, "<p></p>"}})});
    const auto all = rows();
    ASSERT_EQ(all.size(), 4u);
    // Paragraphs become lines and the bold markup goes, leaving words that can be searched.
    EXPECT_EQ(all[0].text, "Quarterly figures\nsecond line");
    EXPECT_TRUE(all[0].hasRTF);
    EXPECT_EQ(all[1].text, "Rich only words");
    EXPECT_EQ(all[2].text, "offered plain");
    EXPECT_TRUE(all[3].text.isEmpty());
    // Stored data stays what the owner offered: nothing invented beside it.
    EXPECT_EQ(typesOf(all[0].data), QStringList{t::kHTML});

    // The derived text is what search looks in.
    store::FetchRequest request(QStringLiteral("PasteItem"));
    request.predicate = store::Predicate::contains(QStringLiteral("text"), QStringLiteral("FIGURES"),
                                                   store::CaseDiacriticInsensitive);
    // "FIGURES" finds "figures" because case is ignored, and exactly one of the four items holds
    // it.
    EXPECT_EQ(view().count(request).value(), 1);
}

TEST_F(ItemCreation, PicturesTooLargeToDecodeWholeStillGetAThumbnail) {
    // 8200 x 8200 pixels at four bytes each are 268,960,000 bytes, slightly more than 256 MiB, for
    // a picture that ends up as a 512 x 512 thumbnail.
    copyAndCheck({item({{t::kPNG, qmtest::hugePNG(8200, 8200)}})});
    const Row r = rows().at(0);
    EXPECT_EQ(r.base, "public.image");
    EXPECT_EQ(r.secondary, "public.png");
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(r.thumbnail, "PNG"));
    EXPECT_EQ(thumb.size(), QSize(512, 512));
}

TEST_F(ItemCreation, TheLogHoldsNoCopiedTextAndNoChecksum) {
    QStringList messages;
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) { messages << e.message; });
    copyAndCheck({item({{t::kString, "marker-7f3a-private words"}})});
    copyAndCheck({item({{t::kString, "marker-7f3a-private words"}})}); // again: the update path
    copyAndCheck({item({{t::kHTML, "<p>marker-7f3a in html</p>"}})});
    // The sink writes into the local list, so it is removed before the list is read and before it
    // goes away.
    platform::Logger::removeSink(sink);
    // With no messages at all the loop below would pass without checking anything.
    ASSERT_FALSE(messages.isEmpty());
    // Three copies but two rows, which confirms that the second copy did take the update path.
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    for (const QString& m : messages) {
        EXPECT_FALSE(m.contains("marker-7f3a")) << m.toStdString();
        // An empty checksum would be found in any message, so this also fails if a row was stored
        // without one.
        for (const Row& r : all) EXPECT_FALSE(m.contains(r.checksum)) << m.toStdString();
    }
}

// A large copy is saved through a small page cache, its pages written out before the commit:
// every byte is stored, the thumbnail is made, and the writer keeps its own cache afterwards.
TEST_F(ItemCreation, LargeCopiesAreStoredWholeAndTheWriterKeepsItsCache) {
    // Setting a size returns the one in force before, so the value is read by setting 0 and
    // putting the old size straight back. It runs as a background task to reach the writer's own
    // connection.
    auto writerCache = [this] {
        int size = 0;
        pc->performBackgroundTask([&](store::Context& c) {
            size = c.setPageCacheSize(0);
            c.setPageCacheSize(size);
        });
        pc->waitForBackgroundWork();
        return size;
    };
    const int before = writerCache();
    // SQLite reads a negative cache size as KiB, so a value below -1024 means more than 1 MiB.
    // Were the writer's cache no larger than that, the final comparison could not show that it was
    // restored.
    ASSERT_LT(before, -1024) << "the writer's own cache is larger than the one large copies go through";

    // Random pixels hardly compress: 900 x 900 x 4 = 3,240,000 bytes stay above the 3,145,728
    // required below, where a plain picture would shrink to a few kilobytes. The fixed seed gives
    // the same picture on each run.
    QImage noise(900, 900, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) line[x] = random.generate();
    }
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    noise.save(&b, "PNG", 0);
    ASSERT_GT(png.size(), 3 * 1024 * 1024);
    const QByteArray text = QByteArray(2 * 1024 * 1024, 'w');

    copyAndCheck({item({{t::kPNG, png}})});
    copyAndCheck({item({{t::kString, text}})});
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0].data.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes of
    // picture data.
    EXPECT_TRUE(all[0].data[0].data == png) << "stored " << all[0].data[0].data.size() << " of " << png.size() << " bytes";
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(all[0].thumbnail, "PNG"));
    EXPECT_EQ(thumb.size(), QSize(512, 512));
    EXPECT_EQ(all[1].text.size(), text.size());

    // Checked after both large saves, so a small cache left behind by either of them would show.
    EXPECT_EQ(writerCache(), before);
}

// Once the items hold a copy in its stored form, the copy itself goes: a large picture is not
// held twice while it is written.
TEST_F(ItemCreation, TheSnapshotIsLetGoOfBeforeTheSave) {
    QByteArray probe = pictureBytes("PNG", 300, 300); // shares the snapshot's bytes
    // A deep copy made from pointer and length. A plain QByteArray copy would share the buffer of
    // `probe` and count as a holder of it, and the check at the save would then fail whatever the
    // snapshot did.
    const QByteArray picture(probe.constData(), probe.size());
    pasteboard::MemoryPasteboard source;
    source.simulateExternalCopy({item({{t::kPNG, probe}})});
    CaptureSave::Input input{UniversalPasteboard(source), std::nullopt, false};
    // Drops the pasteboard's share, which leaves the snapshot in `input` as the other holder of
    // the bytes.
    source.clearContents();
    // isDetached() is true when no one else shares the buffer. It must be false here, or the
    // snapshot had its own copy and the check at the save would prove nothing.
    ASSERT_FALSE(probe.isDetached());

    // Stays empty if didSave is not emitted, so a missing signal is not mistaken for a released
    // snapshot.
    std::optional<bool> heldAtTheSave;
    CaptureSave::Outcome outcome;
    pc->performBackgroundTask([&](store::Context& c) {
        QObject::connect(&c, &store::Context::didSave, &c, [&] { heldAtTheSave = !probe.isDetached(); });
        // The input has to be moved in: a copy would leave `input` in this scope holding the bytes
        // through the save.
        outcome = CaptureSave::savePasteboardSnapshot(std::move(input), c, {});
    });
    pc->waitForBackgroundWork();
    EXPECT_TRUE(outcome.saved);
    ASSERT_TRUE(heldAtTheSave.has_value());
    EXPECT_FALSE(*heldAtTheSave) << "the snapshot still held the copy while it was saved";
    ASSERT_EQ(rows().size(), 1u);
    // Letting go early must not cost any data, so the stored entry is compared with the separate
    // copy.
    EXPECT_TRUE(rows()[0].data.at(0).data == picture);
}
