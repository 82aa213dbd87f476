// The quick preview: its size rules, the view chosen for each kind of item, the file card and
// its bounded copy, the window that never takes the focus, and the controller's Space path.
#include "Quillmar/Browser/tests/BrowserFixture.h"

#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Browser/FilePreview.h"
#include "Quillmar/Browser/QuickPreview.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItemData.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>

#include <unistd.h>

using namespace browsertest;

namespace {

// The image is encoded in memory. QBuffer has to be open for writing before save(), and it appends
// straight to `out`, so the returned bytes are a complete PNG file.
QByteArray pngOf(QSize size, QColor color = Qt::red) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// A one-page PDF with the given page size in points.
QByteArray pdfOf(QSizeF points) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QPdfWriter writer(&b);
    // Page size and margins are set before the painter exists, because constructing the painter
    // begins the first page with whatever layout the writer has then.
    writer.setPageSize(QPageSize(points, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    // The position is in the writer's own units, not in points. At QPdfWriter's default of 1200
    // dots per inch, 100 units are 100 / 1200 * 72 = 6 points, so the text starts near the top
    // left corner even on the small 200 x 100 page.
    p.drawText(QPointF(100, 100), "page");
    return out;
}

// Creates the parent folders first and replaces a file that is already there. The ASSERT only
// leaves this helper, not the calling test, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE. The QFile closes on return, so the bytes can be read through another
// handle right after the call.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each row gives content width and height, then the expected size. For 1500 x 2000 the width is
// cut to 720 and the height becomes 720 * 2000 / 1500 = 960, above its own limit of 720. For 300 x
// 2000 the width is within its limit, so the height is cut to 720 and the width of 108 is raised
// to the default 600.
TEST(FittedSize, FollowsTheFirstLimitThatIsExceeded) {
    const QRectF frame(0, 0, 1440, 900); // both limits 720
    const struct {
        double w, h, ew, eh;
        const char* why;
    } cases[] = {
        {2000, 1500, 720, 540, "too wide: the width limit, height by aspect"},
        {1000, 750, 720, 540, "a 2000 x 1500 image at backing scale 2"},
        {100, 80, 600, 400, "small content gets the default size"},
        {300, 2000, 600, 720, "too high: the height limit, width raised to the default"},
        {612, 792, 600, 720, "a letter page: 556 wide is raised to 600"},
        {720, 720, 720, 720, "at both limits nothing is exceeded"},
        {3000, 200, 720, 400, "very wide and low: the height stays the default"},
        {1500, 2000, 720, 960, "only the first limit applies: the height may pass its own"},
    };
    for (const auto& c : cases) {
        const QSizeF s = fittedSize(c.w, c.h, frame);
        EXPECT_DOUBLE_EQ(s.width(), c.ew) << c.why;
        EXPECT_DOUBLE_EQ(s.height(), c.eh) << c.why;
    }
    // With an empty frame both limits are 0, so 50 already exceeds the width limit. The width
    // becomes 0 and stays there, while the height, also scaled to 0, is raised to the default 400.
    // The default minimum thus applies to the side that was derived, not to the one that was
    // limited.
    EXPECT_EQ(fittedSize(50, 50, QRectF()), QSizeF(0, 400)) << "no screen: the zero frame's limits";
}

// The numbers follow QRect's integer edges, where right() is left + width - 1. A cell at x = 800
// leaves the window at 800 - 8 - 600 = 192, so right() is 791, and adding 1 and the gap of 8 gives
// 800 again.
TEST(QuickPreviewPlacement, LeftOfTheCellCentredAndInsideTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    const QSize size(600, 400);
    // Room on the left: touching the cell's left side (8 points apart), centred on it.
    QRect r = QuickPreviewWindow::placement(QRect(800, 300, 330, 80), size, screen);
    EXPECT_EQ(r.right() + 1 + 8, 800);
    // The cell covers y 300 to 379, whose integer centre is 339. One pixel of tolerance allows for
    // rounding when the even heights are halved.
    EXPECT_NEAR(r.center().y(), 339, 1);
    // No room on the left: on the right of the cell.
    r = QuickPreviewWindow::placement(QRect(100, 300, 330, 80), size, screen);
    // To the left the window would start at 100 - 8 - 600, which is off the screen, so it goes to
    // the other side with the same gap of 8: 100 + 330 + 8 = 438.
    EXPECT_EQ(r.left(), 100 + 330 + 8);
    // A cell near the bottom: pushed up into the screen.
    r = QuickPreviewWindow::placement(QRect(800, 860, 330, 40), size, screen);
    // Centred on this cell, a window 400 high would reach about y = 1080. The last row of a screen
    // 900 high is 899, so the window must end exactly there.
    EXPECT_EQ(r.bottom(), 899);
    // Larger than the screen: cut to it.
    r = QuickPreviewWindow::placement(QRect(800, 300, 330, 80), QSize(2000, 2000), screen);
    EXPECT_TRUE(screen.contains(r));
}

// Shows items directly in a controller, without the collection or the preview window around it.
// GoogleTest builds a new fixture for each test, so no view made in one test is left over in the
// next.
class QuickPreviewKinds : public BrowserTest {
protected:
    // Builds an item from its base type alone; a test then sets the fields that decide the kind.
    // Pasteboard data is attached only when entries are given, so an item without them has to be
    // classified by its other fields. The running number gives each item made here a checksum of
    // its own.
    PasteItem* item(const QString& base, std::vector<PasteItemDataStruct> entries = {}) {
        auto* i = view().insert<PasteItem>();
        i->setBaseUniformType(base);
        i->setChecksum(QStringLiteral("sum-%1").arg(serial++));
        i->setTimestamp(QDateTime::currentDateTime());
        if (!entries.empty()) {
            auto* data = view().insert<PasteItemData>();
            data->savePasteboardData(entries);
            i->setItemData(data);
        }
        return i;
    }
    // As a member of the derived fixture it is destroyed before the members of BrowserTest, so the
    // controller goes away ahead of what the base class holds.
    QuickPreviewController preview;
};

TEST_F(QuickPreviewKinds, EachKindGetsItsOwnView) {
    PasteItem* link = item(CommonPasteboardType::url);
    link->setUrlData("file:///etc/hostname"); // a file link: nothing is loaded, no engine is made
    link->setText("file:///etc/hostname");
    PasteItem* file = item(CommonPasteboardType::fileURL);
    file->setFileUrlData(QUrl::fromLocalFile(qmtest::sandboxDir() + "/none.txt").toEncoded());
    PasteItem* pdf = item(CommonPasteboardType::pdf, {{CommonPasteboardType::pdf, pdfOf({300, 200})}});
    PasteItem* image = item(CommonPasteboardType::image, {{CommonPasteboardType::png, pngOf({100, 80})}});
    image->setSecondaryUniformType(CommonPasteboardType::png);
    PasteItem* color = item(CommonPasteboardType::text);
    // The base type stays text and only the secondary type says colour, so the classification must
    // look at the secondary type before it settles for text.
    color->setSecondaryUniformType(CommonPasteboardType::color);
    color->setColorHex(0x3366cc);
    color->setText("#3366cc");
    PasteItem* rich = item(CommonPasteboardType::text);
    // The first space after \b0 ends the control word and belongs to it; the second one is text.
    // That is why two spaces in the source give the single space in "bold text".
    rich->setRtfData(R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0\b bold\b0  text})");
    rich->setText("bold text");
    PasteItem* plain = addItem("plain words");
    // No text, no data and no secondary type: the item falls through to the empty kind, which
    // still gets a text view.
    PasteItem* empty = item(CommonPasteboardType::text);

    // The views are given as functions because they are asked for only after showPreview() has run
    // for that row. Colour, rich text, plain text and empty items all expect the same accessor,
    // textView().
    const struct {
        PasteItem* item;
        QuickPreviewKind kind;
        std::function<QWidget*()> view;
    } cases[] = {
        {link, QuickPreviewKind::link, [&] { return preview.webView(); }},
        {file, QuickPreviewKind::file, [&] { return static_cast<QWidget*>(preview.fileView()); }},
        {pdf, QuickPreviewKind::pdf, [&] { return preview.pdfView(); }},
        {image, QuickPreviewKind::image, [&] { return static_cast<QWidget*>(preview.imageView()); }},
        {color, QuickPreviewKind::color, [&] { return static_cast<QWidget*>(preview.textView()); }},
        {rich, QuickPreviewKind::richText, [&] { return static_cast<QWidget*>(preview.textView()); }},
        {plain, QuickPreviewKind::plainText, [&] { return static_cast<QWidget*>(preview.textView()); }},
        {empty, QuickPreviewKind::empty, [&] { return static_cast<QWidget*>(preview.textView()); }},
    };
    for (const auto& c : cases) {
        // The kind is checked twice, once from the free function on the item alone and once from
        // the controller after showing it, so a controller that chose differently would be
        // noticed.
        EXPECT_EQ(quickPreviewKind(*c.item), c.kind) << logDescription(c.kind).toStdString();
        preview.showPreview(c.item);
        EXPECT_EQ(preview.shownKind(), c.kind);
        EXPECT_EQ(preview.pasteItem(), c.item);
        ASSERT_NE(c.view(), nullptr) << logDescription(c.kind).toStdString();
        EXPECT_EQ(preview.contentView(), c.view()) << "one content view at a time";
        EXPECT_EQ(c.view()->focusPolicy(), Qt::NoFocus) << "no view takes the focus from the collection";
    }
    // The texts of the text kinds.
    preview.showPreview(plain);
    // The loop above only compared widgets, and four kinds share the text view. Showing them again
    // in turn checks that the content really changes with the item.
    EXPECT_EQ(preview.textView()->toPlainText(), "plain words");
    preview.showPreview(rich);
    EXPECT_EQ(preview.textView()->toPlainText(), "bold text");
    preview.showPreview(color);
    // The item's text is "#3366cc" in lower case, so the upper case here shows that the stored
    // text is not simply copied into the view. The background must carry the same colour.
    EXPECT_EQ(preview.textView()->toPlainText(), "#3366CC");
    EXPECT_EQ(preview.textView()->palette().color(QPalette::Base), QColor(0x33, 0x66, 0xcc));
    preview.showPreview(link);
    // The class name is compared exactly: a plain QWidget stands in the place of the web view, and
    // a web engine widget would report a name of its own.
    EXPECT_EQ(preview.webView()->metaObject()->className(), QByteArray("QWidget")) << "a file link makes no web engine";
}

TEST_F(QuickPreviewKinds, SizesFollowTheContent) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRectF frame = screen->availableGeometry();
    PasteItem* image = item(CommonPasteboardType::image, {{CommonPasteboardType::png, pngOf({1800, 1200})}});
    const double scale = screen->devicePixelRatio();
    // showPreview() returns the size for the window. Image pixels are divided by the screen's
    // scale before fitting, so at scale 2 the 1800 x 1200 picture counts as 900 x 600, and at
    // scale 1 it counts in full.
    EXPECT_EQ(preview.showPreview(image), fittedSize(1800 / scale, 1200 / scale, frame));
    PasteItem* pdf = item(CommonPasteboardType::pdf, {{CommonPasteboardType::pdf, pdfOf({612, 792})}});
    const QSizeF pdfSize = preview.showPreview(pdf);
#ifdef QM_HAVE_QTPDF_WIDGETS
    // The page size is known only in builds with the Qt PDF widgets, so other builds skip these
    // two checks. The tolerance allows the size read back from the file to differ slightly from
    // the points that were asked for.
    EXPECT_NEAR(pdfSize.width(), fittedSize(612, 792, frame).width(), 1);
    EXPECT_NEAR(pdfSize.height(), fittedSize(612, 792, frame).height(), 1);
#endif
    // The data begins like a PDF but holds no document, so the item is still treated as a PDF and
    // the failure comes only when it is loaded.
    PasteItem* broken = item(CommonPasteboardType::pdf, {{CommonPasteboardType::pdf, "%PDF-1.4 not really"}});
    EXPECT_EQ(preview.showPreview(broken), QSizeF(600, 400)) << "an unreadable PDF keeps the default size";
    EXPECT_EQ(preview.showPreview(addItem("text")), QSizeF(600, 400));
}

TEST_F(QuickPreviewKinds, FileItemsWithoutAReadableFileShowTheirCardWithAnErrorLine) {
    const struct {
        QByteArray link;
        const char* expected;
    } cases[] = {
        {QUrl::fromLocalFile(qmtest::sandboxDir() + "/gone.txt").toEncoded(), "doesn’t exist"},
        {"https://not-a-file", "not a local file"},
    };
    for (const auto& c : cases) {
        PasteItem* file = item(CommonPasteboardType::fileURL);
        file->setFileUrlData(c.link);
        preview.showPreview(file);
        ASSERT_NE(preview.fileView(), nullptr);
        // The card is filled in later than showPreview() returns, so the error text is read only
        // once the view reports that it is ready.
        ASSERT_TRUE(BrowserTest::eventually([&] { return preview.fileView()->isReady(); }));
        EXPECT_TRUE(preview.fileView()->errorText().contains(c.expected)) << preview.fileView()->errorText().toStdString();
    }
    PasteItem* none = item(CommonPasteboardType::fileURL);
    preview.showPreview(none);
    // Without any file link there is nothing to look up, and the message is expected at once, with
    // no wait for isReady(). It is compared in full, unlike the two above, which look for a part.
    EXPECT_EQ(preview.fileView()->errorText(), "File is not exist or accessiable!");
}

TEST_F(QuickPreviewKinds, TheToolbarCopiesTheShownItem) {
    PasteItemViewModel model;
    preview.pasteItemViewModel = &model;
    QList<PasteItem*> sent;
    // Collects what the copy button sends. The list comparison below then checks both the item and
    // that one click sends it exactly once.
    model.copyPasteItemFromQuickPreview.sink(&model, [&](PasteItem* i) { sent << i; });
    PasteItem* plain = addItem("to copy");
    preview.showPreview(plain);
    preview.copyButton()->click();
    EXPECT_EQ(sent, QList<PasteItem*>{plain});
    EXPECT_GT(preview.toolbarOffset(), 0) << "hidden until the pointer is over the preview";
}

// --- File previews ---

class FilePreviewCopy : public ::testing::Test {
protected:
    // The time in the name separates the folders of one run from those of another. `tmp` is built
    // from `dir`, so `dir` must stay declared first. No test creates `tmp`: filepreview::prepare()
    // has to make it.
    QString dir = qmtest::sandboxDir() + "/files-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    QString tmp = dir + "/tmp";
};

TEST_F(FilePreviewCopy, ContentByTypeFromACopyInThePrivateFolder) {
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/a/notes.txt", "line one\nline two\n"));
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/b/picture.png", pngOf({40, 30})));
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/c/doc.pdf", pdfOf({200, 100})));
    // One hundred control bytes are neither text, image nor PDF. The file is still copied and
    // described, and the kind none comes with an empty error: a type that has no preview is not a
    // failure.
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/d/data.bin", QByteArray(100, '\1')));
    const struct {
        QString path;
        filepreview::ContentKind kind;
    } cases[] = {
        {dir + "/a/notes.txt", filepreview::ContentKind::text},
        {dir + "/b/picture.png", filepreview::ContentKind::image},
        {dir + "/c/doc.pdf", filepreview::ContentKind::pdf},
        {dir + "/d/data.bin", filepreview::ContentKind::none},
    };
    for (const auto& c : cases) {
        const filepreview::Result r = filepreview::prepare(c.path, tmp);
        EXPECT_EQ(r.kind, c.kind) << c.path.toStdString();
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        // The copy keeps the file's own name, directly inside the private folder. The next test
        // depends on this, as two sources of one name then share one path.
        EXPECT_EQ(r.temporaryPath, tmp + "/" + QFileInfo(c.path).fileName());
        EXPECT_EQ(r.size, QFileInfo(c.path).size());
        EXPECT_FALSE(r.mimeComment.isEmpty());
    }
    // The same file is prepared a second time here, so an existing copy must not stop the call.
    EXPECT_EQ(filepreview::prepare(dir + "/a/notes.txt", tmp).text, "line one\nline two\n");
}

TEST_F(FilePreviewCopy, TwoFilesOfOneNameLeaveOneCopyWithTheSecondsBytes) {
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/one/same.txt", "first"));
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/two/same.txt", "second"));
    filepreview::prepare(dir + "/one/same.txt", tmp);
    filepreview::prepare(dir + "/two/same.txt", tmp);
    QFile copy(tmp + "/same.txt");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "second");
    // Hidden files are listed too, so a temporary file with a leading dot would also be found.
    EXPECT_EQ(QDir(tmp).entryList(QDir::Files | QDir::Hidden), QStringList{"same.txt"}) << "no half-written files left";
}

TEST_F(FilePreviewCopy, LimitsKeepHugeFilesAndLongTextsOut) {
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/big.log", QByteArray(5000, 'x')));
    // The last two arguments are the largest file to copy and the most bytes to read as text. 5000
    // bytes are above 4096, so no copy is made, yet the size is still reported for the card.
    const filepreview::Result tooBig = filepreview::prepare(dir + "/big.log", tmp, /*maxCopy*/ 4096, 1024);
    EXPECT_TRUE(tooBig.error.contains("too large")) << tooBig.error.toStdString();
    EXPECT_TRUE(tooBig.temporaryPath.isEmpty());
    EXPECT_FALSE(QFile::exists(tmp + "/big.log")) << "a file above the limit is not copied";
    EXPECT_EQ(tooBig.size, 5000);

    // Now the copy limit of 1 << 20 lets the file through and the text limit cuts it: 1000 of 5000
    // characters remain, with the flag set and no error.
    const filepreview::Result cut = filepreview::prepare(dir + "/big.log", tmp, 1 << 20, 1000);
    EXPECT_TRUE(cut.error.isEmpty());
    EXPECT_EQ(cut.text.size(), 1000);
    EXPECT_TRUE(cut.textTruncated);

    // A character cut at the limit is not shown as a broken one.
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/umlauts.txt", QString(600, QChar(0xE4)).toUtf8()));
    // The letter takes two bytes in UTF-8, so the file has 1200 bytes. A limit of 1001 bytes holds
    // 500 whole letters and the first half of the next; that half is dropped, leaving 500.
    const filepreview::Result utf = filepreview::prepare(dir + "/umlauts.txt", tmp, 1 << 20, 1001);
    EXPECT_EQ(utf.text, QString(500, QChar(0xE4)));
}

TEST_F(FilePreviewCopy, UnreadableAndMissingFilesGiveAnErrorAndNoCopy) {
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/secret.txt", "x"));
    // An empty permission set takes the read right away from the owner as well.
    QFile::setPermissions(dir + "/secret.txt", QFileDevice::Permissions());
    const filepreview::Result missing = filepreview::prepare(dir + "/missing.txt", tmp);
    EXPECT_TRUE(missing.error.contains("doesn’t exist"));
    // The name comes from the path, not from the file, so the card can still say which file is
    // missing.
    EXPECT_EQ(missing.name, "missing.txt");
    const filepreview::Result folder = filepreview::prepare(dir, tmp);
    EXPECT_FALSE(folder.error.isEmpty());
    if (::geteuid() != 0) { // root reads every file
        const filepreview::Result locked = filepreview::prepare(dir + "/secret.txt", tmp);
        EXPECT_TRUE(locked.error.contains("can’t be read")) << locked.error.toStdString();
        EXPECT_TRUE(locked.temporaryPath.isEmpty());
    }
}

TEST_F(FilePreviewCopy, TheViewFillsInWithoutBlockingTheMainThread) {
    ASSERT_NO_FATAL_FAILURE(writeFile(dir + "/shown.txt", "shown text"));
    FilePreviewView view(dir + "/shown.txt", tmp, nullptr);
    // This check and the next come before any waiting, so they see the view just as its
    // constructor left it.
    EXPECT_EQ(view.nameText(), "shown.txt") << "the card shows the name at once";
    EXPECT_FALSE(view.isReady()) << "the copy happens off the main thread";
    ASSERT_TRUE(qmtest::waitUntil([&] { return view.isReady(); }, std::chrono::seconds(10)));
    // The cast gives null for any other widget, so it also checks that a text file gets a plain
    // text view.
    auto* text = qobject_cast<QPlainTextEdit*>(view.contentView());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->toPlainText(), "shown text");
    EXPECT_TRUE(view.errorText().isEmpty());
}

// --- The controller's Space path ---

TEST_F(BrowserTest, SpaceShowsThePreviewOfTheSelectionFollowsItAndClosesIt) {
    addItem("newest", 0);
    addItem("older", 10);
    save(view());
    PasteItemViewController& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return selectedTexts() == QStringList{"newest"}; }));

    vm->quickPreviewSelectedItems.send();
    ASSERT_TRUE(eventually([&] { return c.quickPreviewWindow() != nullptr; }));
    QuickPreviewWindow* window = c.quickPreviewWindow();
    EXPECT_TRUE(vm->isDisplayingQuickPreview);
    EXPECT_TRUE(window->isVisible());
    // The two settings cover different moments: the attribute keeps the window from being
    // activated when it is shown, the flag keeps it from accepting the focus afterwards.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(window->controller()->textView()->toPlainText(), "newest");

    vm->selectItem.send(WindowViewModel::SelectionTarget::next);
    // The window and its item are tested for null first, because the condition is polled and may
    // run while either is not there.
    ASSERT_TRUE(eventually([&] { return c.quickPreviewWindow() && c.quickPreviewWindow()->controller()->pasteItem() &&
                                        c.quickPreviewWindow()->controller()->pasteItem()->text() == "older"; }))
        << "the preview follows the selection";
    // Comparing the pointers tells a reused window from a new one with the right content. `window`
    // is not used after the close below.
    EXPECT_EQ(c.quickPreviewWindow(), window) << "one window, its content replaced";

    vm->closeQuickPreivew.send();
    ASSERT_TRUE(eventually([&] { return c.quickPreviewWindow() == nullptr; }));
    EXPECT_FALSE(vm->isDisplayingQuickPreview);
}

TEST_F(BrowserTest, CopyFromThePreviewClosesItAndCopiesTheItem) {
    addItem("copy me");
    save(view());
    PasteItemViewController& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return !selectedTexts().isEmpty(); }));
    QList<CopyPasteAction> actions;
    vm->pasteOrCopyPasteItems.sink(vm.get(), [&](const CopyPasteAction& a) { actions << a; });
    // Called directly, without the signal, so the window must exist when the call returns; the
    // next line does not wait.
    c.showQuickPreview();
    ASSERT_NE(c.quickPreviewWindow(), nullptr);
    c.quickPreviewWindow()->controller()->copyButton()->click();
    // The click does all its work before it returns: the preview is already closed and the action
    // already sent. The size is asserted before actions[0] is read, since an empty list has no
    // first element.
    EXPECT_EQ(c.quickPreviewWindow(), nullptr);
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].action, CopyPasteAction::Action::copy);
    EXPECT_EQ(actions[0].pasteItems.first()->text(), "copy me");
}

TEST_F(BrowserTest, HidingTheCollectionClosesThePreview) {
    addItem("shown");
    save(view());
    PasteItemViewController& c = open();
    c.show();
    ASSERT_TRUE(eventually([&] { return !selectedTexts().isEmpty(); }));
    c.showQuickPreview();
    ASSERT_NE(c.quickPreviewWindow(), nullptr);
    c.hide();
    // Closing is part of hide() itself and is checked without waiting. The flag in the view model
    // must fall together with the window, or the two would disagree about whether a preview is
    // open.
    EXPECT_EQ(c.quickPreviewWindow(), nullptr);
    EXPECT_FALSE(vm->isDisplayingQuickPreview);
}

} // namespace
