// Each cell style on a real display, with one item of every kind; the pictures are kept in the
// build folder (screenshots/) for a look.
#include "BrowserFixture.h"

#include "QuillmarKit/CommonPasteboardType.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

using namespace browsertest;

namespace {

// The buffer writes straight into bytes, so the PNG is complete when save returns.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage sampleImage() {
    QImage image(160, 100, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    QPainter p(&image);
    p.setBrush(QColor(250, 200, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(60, 55), 30, 30);
    p.setBrush(QColor(30, 160, 80));
    p.drawRect(0, 80, 160, 20);
    return image;
}

// Every style test runs on the same six items and differs only in the list style it passes to
// shoot().
class BrowserScreenshotTest : public BrowserTest {
protected:
    // The rising secondsAgo adds to the fixture's serial, so the items lie 0, 2, 4, 6, 8 and 10
    // seconds back and their order by time is fixed.
    void SetUp() override {
        BrowserTest::SetUp();
        PasteItem* text = addItem("Meeting notes: bring the quarterly figures and the new roadmap draft for review", 0);
        text->setTitle("Notes");

        AttributedString rich(QStringLiteral("Rich text "));
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        bold.setForeground(QColor(200, 30, 30));
        rich.append(QStringLiteral("in red bold"), bold);
        rich.append(QStringLiteral(" and plain again"));
        // The item's text is the plain string of the same content, while the RTF carries the bold
        // and the colour.
        PasteItem* richItem = addItem(rich.string(), 1);
        richItem->setRtfData(rich.toRTF());
        richItem->setBaseUniformType(QStringLiteral("public.rtf"));

        // An item without text, so its cell has only the thumbnail to show.
        PasteItem* image = addItem(QString(), 2);
        image->setText(QString());
        image->setThumbnailImage(pngOf(sampleImage()));
        image->setBaseUniformType(CommonPasteboardType::png);
        image->setText(QString());

        PasteItem* link = addItem("https://example.org/releases/notes", 3);
        link->setUrlData(QByteArray("https://example.org/releases/notes"));
        link->setBaseUniformType(QStringLiteral("public.url"));

        PasteItem* file = addItem("/home/user/Documents/report.pdf", 4);
        file->setFileUrlData(QByteArray("file:///home/user/Documents/report.pdf"));
        file->setUrlData(QByteArray("file:///home/user/Documents/report.pdf"));
        file->setBaseUniformType(QStringLiteral("public.file-url"));

        PasteItem* color = addItem("#3D7EF0", 5);
        // The same value as the QColor(0x3D, 0x7E, 0xF0) that the style tests look for at the
        // probe point.
        color->setColorHex(0x3D7EF0);
        color->setBaseUniformType(CommonPasteboardType::color);
        colorItem = color;
        save(view());
    }

    // The style is written to the settings before open(), so the new controller starts with it.
    // The picture is saved for viewing; the tests check the returned image.
    QImage shoot(PasteListStyle style, const QString& name) {
        sharedDefaults().set(rawValue(SettingsKey::defaultListStyle), int(style));
        auto& c = open();
        c.resize(330, 680);
        c.show();
        // Waits for a selected row as well as for visibility, so the picture is not taken before
        // the list has its items.
        EXPECT_TRUE(eventually([&] { return c.isVisible() && !c.collectionView()->selectedRows().isEmpty(); }));
        EXPECT_EQ(c.cellStyle(), style);
        // The condition is never true, so this is a plain wait of 100 ms that keeps the event loop
        // running.
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(100)); // let the window manager map it
        QImage shot = c.grab().toImage();
        const QString dir = qmtest::binaryDir() + "/screenshots";
        QDir().mkpath(dir);
        shot.save(dir + "/browser-" + name + ".png");
        return shot;
    }

    // A point in the colour item's cell, centred and 6 pixels above the cell's lower edge, mapped
    // from the viewport to the controller because grab() pictures the whole controller. It needs
    // an open controller with the item in its model.
    QPoint colorCellProbe() const {
        const int row = controller->itemsModel()->indexOf(colorItem->objectID());
        const QRect r = controller->collectionView()->itemRect(row);
        return controller->collectionView()->viewport()->mapTo(controller.get(), r.topLeft() + QPoint(r.width() / 2, r.height() - 6));
    }

    PasteItem* colorItem = nullptr;
};

TEST_F(BrowserScreenshotTest, PlainTextStyle) {
    const QImage shot = shoot(PasteListStyle::plainText, "plain-text");
    ASSERT_FALSE(shot.isNull());
    // Plain text shows no colour backgrounds: the colour item is plain text in the item colour.
    EXPECT_NE(shot.pixelColor(colorCellProbe()), QColor(0x3D, 0x7E, 0xF0));
    // One for each item made in SetUp, counted over the whole list and not just the visible cells.
    EXPECT_EQ(controller->itemCountText(), "6 items");
}

// Here the colour item's cell is filled with its own colour, so the probe must match exactly.
TEST_F(BrowserScreenshotTest, RichListStyle) {
    const QImage shot = shoot(PasteListStyle::richList, "rich-list");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(colorCellProbe()), QColor(0x3D, 0x7E, 0xF0));
    const QRect first = controller->collectionView()->itemRect(0);
    EXPECT_EQ(first.height(), 80);
    // QRect::bottom() is top + height - 1, hence the extra 1: a cell from 0 with height 80 has
    // bottom 79, and a next top of 90 gives 90 - 79 - 1 = 10.
    EXPECT_EQ(controller->collectionView()->itemRect(1).top() - first.bottom() - 1, 10);
}

TEST_F(BrowserScreenshotTest, GridStyle) {
    const QImage shot = shoot(PasteListStyle::grid, "grid");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(colorCellProbe()), QColor(0x3D, 0x7E, 0xF0));
    const QRect a = controller->collectionView()->itemRect(0), b = controller->collectionView()->itemRect(1);
    // Equal tops show that the first two items share a row, which is what makes this a grid.
    EXPECT_EQ(a.top(), b.top());
    // right() is also one short of the edge. A pixel of tolerance allows for cell widths that do
    // not divide evenly.
    EXPECT_NEAR(b.left() - a.right() - 1, 10, 1);
}

} // namespace
