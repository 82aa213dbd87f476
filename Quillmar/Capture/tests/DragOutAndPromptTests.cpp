// Items dragged out of the item view, and the prompt shown when keystrokes cannot be sent.
#include "Platform/Core/Paths.h"
#include "Quillmar/Capture/AccessibilityPrompt.h"
#include "Quillmar/Capture/DragOutProvider.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

namespace {

// Keystrokes need no permission here, only an X11 session with XTEST: the prompt says so, in one
// alert whose only button closes it, whatever the answer.
TEST(AccessibilityPromptTest, OneAlertSaysWhatIsMissingAndOpensNothing) {
    // The callback stands in for the dialog and returns the answer; either value must lead to the
    // same single alert and to no second one.
    for (int answer : {0, -1}) {
        std::vector<AccessibilityPrompt::Alert> shown;
        AccessibilityPrompt::showAccessibilityAlert([&](const AccessibilityPrompt::Alert& a) {
            shown.push_back(a);
            return answer;
        });
        ASSERT_EQ(shown.size(), 1u) << answer;
        const AccessibilityPrompt::Alert& a = shown[0];
        EXPECT_TRUE(a.critical);
        EXPECT_EQ(a.message, "Paste operation requires the accessibility feature");
        EXPECT_EQ(a.buttons, QStringList{"OK"});
        EXPECT_TRUE(a.informativeText.contains("XTEST")) << a.informativeText.toStdString();
        EXPECT_TRUE(a.informativeText.contains("X11 session")) << a.informativeText.toStdString();
        for (const char* foreign : {"System Settings", "Privacy", "preferences"})
            EXPECT_FALSE((a.message + a.informativeText).contains(foreign, Qt::CaseInsensitive)) << foreign;
    }
}

TEST(AccessibilityPromptTest, TheLogoDragsTheApplicationFile) {
    // The test takes ownership of the returned data, as no drag is started that would take it
    // over.
    std::unique_ptr<QMimeData> data(DragDropImageView::makeDragData());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls()[0].isLocalFile());
    EXPECT_EQ(data->urls()[0].toLocalFile(), QCoreApplication::applicationFilePath());
}

class DragOutTest : public kitfixture::StoreTest {
protected:
    // The item belongs to the view context. The encoded picture is kept in `png` so that tests can
    // compare the dragged bytes with exactly what was stored.
    PasteItem* imageItem(const QString& title) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        png = *ImageUtils::pngData(image);
        auto* item = view().insert<PasteItem>();
        item->setTitle(title);
        item->setBaseUniformType("public.png");
        item->setTimestamp(QDateTime::currentDateTimeUtc());
        auto* stored = view().insert<PasteItemData>();
        stored->savePasteboardData({{"public.png", png}, {"public.utf8-plain-text", "caption"}});
        item->setItemData(stored);
        return item;
    }
    // Tests compare this list before and after a step, because the temporary directory may already
    // hold folders of earlier drags.
    static QStringList dragFolders() {
        return QDir(platform::paths::privateTempDir()).entryList({"drag-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }
    QByteArray png;
};

TEST_F(DragOutTest, OffersThePromiseTheItemTypeAndTheStoredTypes) {
    DragOutProvider provider(*imageItem("t"), "index-path", "public.png");
    EXPECT_EQ(provider.writableTypes(),
              (QStringList{"text/uri-list", "app.quillmar.item", "public.png", "public.utf8-plain-text"}));
    // "image/png" is absent from the list above but still answered with the bytes of "public.png",
    // so that programs asking by MIME type get the picture.
    EXPECT_TRUE(provider.hasFormat("image/png"));
    EXPECT_EQ(provider.data("app.quillmar.item"), "index-path");
    EXPECT_EQ(provider.data("public.png"), png);
    EXPECT_EQ(provider.data("image/png"), png);
    EXPECT_EQ(provider.data("public.utf8-plain-text"), "caption");
}

TEST_F(DragOutTest, TheFileIsWrittenOnlyWhenADropAsksForIt) {
    const QStringList before = dragFolders();
    // The name tries to climb out of the folder. Its slashes become underscores, giving
    // ".._.._etc_passwd"; the leading dots go, and the type adds ".png": "_.._etc_passwd.png".
    DragOutProvider provider(*imageItem("shot"), {}, "public.png", "../../etc/passwd");
    // Building the provider must leave the disk alone, since many drags end without a drop that
    // wants a file.
    EXPECT_EQ(dragFolders(), before);

    const QList<QUrl> urls = provider.urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls[0].toLocalFile();
    EXPECT_TRUE(path.startsWith(platform::paths::privateTempDir() + "/drag-")) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), "_.._etc_passwd.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
    // A second request returns the same URL; writing again into a new folder would change it.
    EXPECT_EQ(provider.urls(), urls); // written once
}

TEST(DragOutNames, FileNamesAreOnePathComponent) {
    // Separators and control characters become underscores, while leading dots and outer spaces
    // are dropped. A stem left with nothing becomes "Image": in "..png" the stem is a lone dot, so
    // the result is "Image.png".
    struct Case {
        QString in, out;
    } cases[] = {
        {"photo.png", "photo.png"},
        {"a/b\\c.png", "a_b_c.png"},
        {"..png", "Image.png"},
        {".hidden.png", "hidden.png"},
        {QString("x") + QChar(0) + "y\n.png", "x_y_.png"},
        {"  spaced  ", "spaced"},
        {"", "Image"},
    };
    for (const auto& c : cases) EXPECT_EQ(DragOutProvider::sanitizedFileName(c.in), c.out) << c.in.toStdString();

    // The limit counts UTF-8 bytes, not characters. Each é takes two, so the stem alone has 600
    // bytes; with five for ".jpeg", at most 97 whole characters fit into 200.
    const QString longName = QString(300, QChar(0x00E9)) + ".jpeg";
    const QString cut = DragOutProvider::sanitizedFileName(longName);
    EXPECT_LE(cut.toUtf8().size(), 200);
    EXPECT_TRUE(cut.endsWith(".jpeg"));
    // Here the extension alone is longer than the limit, so keeping it whole is not an option and
    // it has to be cut too.
    EXPECT_LE(DragOutProvider::sanitizedFileName("a." + QString(300, 'x')).toUtf8().size(), 200);

    // The name comes from the current time, so only its shape can be checked. The time is written
    // with dots, as in 14.05.09.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.jpeg$)")
                    .match(DragOutProvider::promiseFileName("public.jpeg"))
                    .hasMatch());
}

} // namespace
