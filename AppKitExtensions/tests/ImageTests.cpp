/*
 * Tests image encoding, scaling, cropping, blending, text drawing and widget snapshots, then the
 * files behind notification attachments. Small images with known pixels are built in memory,
 * passed through one function and read back at chosen points. Encoded data goes through decode()
 * where pixels or resolution matter. The attachment tests write real files below the private
 * temporary directory and check when they disappear.
 */
#include "AppKitExtensions/Image.h"
#include "AppKitExtensions/NotificationAttachment.h"

#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QBuffer>
#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>

using namespace appkit;

namespace {
// 4x2: left half red, right half blue, fully opaque.
QImage twoColours() {
    QImage img(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) img.setPixel(x, y, x < 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return img;
}
// The colour goes through QColor::fromRgba() so that its alpha is kept; 0x00000000 gives a fully
// transparent image.
QImage solid(int w, int h, QRgb rgba) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor::fromRgba(rgba));
    return img;
}
// Decoders choose their own pixel format, and QImage's comparison also looks at the format, so the
// result is brought to ARGB32.
QImage decode(const QByteArray& data) {
    return QImage::fromData(data).convertToFormat(QImage::Format_ARGB32);
}
} // namespace

TEST(ImageTest, EncodesPngAndJpegWithTheirPointSize) {
    const QImage img = twoColours();
    const auto png = pngData(img);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const QImage back = decode(*png);
    // PNG is lossless, so the pixels must match exactly. For JPEG below, only the leading bytes
    // and the size are checked.
    EXPECT_EQ(back, img.convertToFormat(QImage::Format_ARGB32));
    // 72 / 0.0254 is about 2835 dots per metre; the tolerance covers rounding to whole numbers.
    EXPECT_NEAR(back.dotsPerMeterX(), 2835, 2); // 72 dpi: one pixel per point

    QImage retina = solid(8, 8, 0xff00ff00);
    // 8 pixels at ratio 2 cover 4 points, which doubles the density to 144 dpi, or about 5669 dots
    // per metre.
    retina.setDevicePixelRatio(2.0);
    EXPECT_NEAR(decode(*pngData(retina)).dotsPerMeterX(), 5669, 2); // 144 dpi

    const auto jpeg = jpegData(solid(16, 16, 0xff336699));
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
    EXPECT_EQ(QImage::fromData(*jpeg).size(), QSize(16, 16));
}

TEST(ImageTest, NoDataWithoutPixelsOrWriter) {
    EXPECT_FALSE(pngData(QImage()).has_value());
    EXPECT_FALSE(jpegData(QImage()).has_value());
    EXPECT_FALSE(imageData(twoColours(), BitmapFileType::gif).has_value()); // no GIF writer
    // The same picture succeeds as BMP, so the GIF refusal comes from the format and not from the
    // image.
    EXPECT_TRUE(imageData(twoColours(), BitmapFileType::bmp).has_value());
}

TEST(ImageTest, ResizeStretchesTheWholeImage) {
    // 4 x 2 becomes 8 x 8: twice as wide but four times as high, so the aspect ratio is
    // deliberately not kept. The checked columns 0 and 7 lie far from the colour border, where
    // smoothing could mix red and blue.
    const QImage out = resized(twoColours(), QSize(8, 8));
    EXPECT_EQ(out.size(), QSize(8, 8));
    EXPECT_EQ(QColor(out.pixel(0, 4)).red(), 255);
    EXPECT_EQ(QColor(out.pixel(7, 4)).blue(), 255);
    EXPECT_EQ(QColor(out.pixel(7, 4)).red(), 0);
}

TEST(ImageTest, CropTakesTheCentre) {
    const QImage img = twoColours();
    // Its own size: an identical copy.
    EXPECT_EQ(cropped(img, img.size()).convertToFormat(QImage::Format_ARGB32), img);
    // The middle two columns: one red, one blue.
    const QImage mid = cropped(img, QSize(2, 2));
    // The left offset is (4 - 2) / 2 = 1, so source columns 1 and 2 remain, one from each half.
    EXPECT_EQ(mid.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(mid.pixel(1, 1), qRgb(0, 0, 255));
    // Larger than the image: transparent around it.
    const QImage big = cropped(img, QSize(6, 4));
    // Here the image sits one pixel in from each side: (6 - 4) / 2 and (4 - 2) / 2. Its pixel (0,
    // 0) lands on (1, 1) and its last pixel (3, 1) on (4, 2).
    EXPECT_EQ(qAlpha(big.pixel(0, 0)), 0);
    EXPECT_EQ(big.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(big.pixel(4, 2), qRgb(0, 0, 255));
}

TEST(ImageTest, OverlayIsCentredAndBlended) {
    const QImage base = solid(6, 6, 0xffffffff);
    QImage dot = solid(2, 2, 0xff000000);
    const QImage out = overlaid(base, dot);
    EXPECT_EQ(out.size(), QSize(6, 6));
    // Centred, the dot starts at (6 - 2) / 2 = 2 and covers pixels 2 and 3 in both directions; (1,
    // 1) lies just outside.
    EXPECT_EQ(out.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(3, 3), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(1, 1), qRgb(255, 255, 255));
    // A transparent overlay leaves the base as it is (source-over).
    EXPECT_EQ(overlaid(base, solid(2, 2, 0x00000000)).pixel(2, 2), qRgb(255, 255, 255));
}

TEST(ImageTest, TintOnlyTemplates) {
    QImage glyph(2, 1, QImage::Format_ARGB32);
    glyph.setPixel(0, 0, qRgba(0, 0, 0, 255));
    glyph.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QImage same = tinted(glyph, Qt::red, false);
    // Equal cache keys mean that both images share the same pixel data, so nothing was copied or
    // repainted.
    EXPECT_EQ(same.cacheKey(), glyph.cacheKey()); // returned unchanged
    const QImage red = tinted(glyph, Qt::red, true).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(red.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(red.pixel(1, 0)), 0); // alpha kept
    EXPECT_EQ(glyph.pixel(0, 0), qRgba(0, 0, 0, 255)); // the argument is untouched
}

TEST(ImageTest, OvalCropClearsTheCorners) {
    const QImage out = ovalCropped(solid(40, 20, 0xff00ff00)).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out.size(), QSize(40, 20));
    // Beside the four corners, (3, 2) tells an ellipse from slightly clipped corners. Measured
    // from the centre (20, 10) with half axes 20 and 10, its pixel centre gives (16.5 / 20)² +
    // (7.5 / 10)², about 1.24, which is above 1 and therefore outside.
    for (QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 19), QPoint(39, 19), QPoint(3, 2)})
        EXPECT_EQ(qAlpha(out.pixel(corner)), 0) << corner.x() << "," << corner.y();
    EXPECT_EQ(out.pixel(20, 10), qRgb(0, 255, 0));
    EXPECT_EQ(out.pixel(1, 10), qRgb(0, 255, 0)); // the ellipse touches the sides
}

TEST(ImageTest, TextImageFitsItsText) {
    // Glyph sizes depend on the installed font, so the two images are compared with each other and
    // the height only gets a loose range.
    const QImage small = textImage("Hi", 12), large = textImage("Hi", 24);
    ASSERT_FALSE(small.isNull());
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    EXPECT_NEAR(small.height(), 14, 4); // 12 points are 12 pixels, plus the line's leading
    // A correct size alone would also fit a blank image, so at least one mostly opaque pixel is
    // required.
    bool inked = false;
    for (int y = 0; y < small.height() && !inked; ++y)
        for (int x = 0; x < small.width(); ++x)
            if (qAlpha(small.pixel(x, y)) > 128) inked = true;
    EXPECT_TRUE(inked);
    const auto png = textImagePNGData("Hi", 12);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(QImage::fromData(*png).size(), small.size());
    EXPECT_FALSE(textImagePNGData("", 12).has_value()); // nothing to draw
}

TEST(ImageTest, SnapshotOfAWidget) {
    QLabel label("snapshot");
    label.setStyleSheet("background: #ff0000");
    label.resize(60, 20);
    const auto image = snapshotImage(&label);
    ASSERT_TRUE(image.has_value());
    // Compared in device-independent units, because the pixel count grows with the screen's scale
    // factor.
    EXPECT_EQ(image->deviceIndependentSize().toSize(), QSize(60, 20));
    EXPECT_EQ(QColor(image->pixel(1, 1)).red(), 255);
    EXPECT_FALSE(snapshotImage(nullptr).has_value());
    QWidget empty;
    // A widget without area has no pixels to capture, so it gives no image, like a null widget.
    empty.resize(0, 0);
    EXPECT_FALSE(snapshotImage(&empty).has_value());
}

TEST(NotificationAttachmentTest, FilesLiveInPrivateFoldersUntilReleased) {
    // The canonical path has symbolic links resolved, so it can be compared with the canonical
    // file path below.
    const QString temp = QDir(platform::paths::privateTempDir()).canonicalPath();
    // Both attachments use the identifier "item" on purpose: the second must get its own folder
    // instead of replacing the first one's file.
    auto a = NotificationAttachment::create("item", twoColours());
    auto b = NotificationAttachment::create("item", solid(3, 3, 0xff0000ff), {{"thumbnail", true}});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->identifier(), "item.png");
    EXPECT_NE(a->filePath(), b->filePath());
    EXPECT_EQ(QImage(a->filePath()).size(), QSize(4, 2));
    EXPECT_EQ(QImage(b->filePath()).size(), QSize(3, 3)); // not overwritten
    // The added slash keeps a sibling folder whose name merely begins the same way from matching.
    EXPECT_TRUE(QFileInfo(a->filePath()).canonicalFilePath().startsWith(temp + "/"));
    EXPECT_EQ(b->options().value("thumbnail"), true);
    EXPECT_EQ(a->url(), QUrl::fromLocalFile(a->filePath()));

    // Taken while the attachment still exists, since its path cannot be asked for after the reset.
    const QString folder = QFileInfo(a->filePath()).absolutePath();
    a.reset();
    // Releasing an attachment removes its whole folder, not just the file, and leaves the other
    // attachment alone.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(b->filePath()));
}

TEST(NotificationAttachmentTest, IdentifierCannotLeaveItsFolder) {
    auto a = NotificationAttachment::create("../../escape/x", twoColours());
    ASSERT_TRUE(a);
    // Each slash becomes an underscore, so the dots that remain are ordinary characters of one
    // file name and no longer lead upwards.
    EXPECT_EQ(a->identifier(), ".._.._escape_x.png");
    const QString temp = QDir(platform::paths::privateTempDir()).canonicalPath();
    // Going up two levels from the file must arrive exactly at the temporary directory: one
    // private folder in between, no more and no less.
    EXPECT_EQ(QFileInfo(QFileInfo(a->filePath()).absolutePath()).absolutePath(), temp);
    // The limit is counted in UTF-8 bytes, not characters, as file systems commonly cap a name at
    // 255 bytes.
    EXPECT_LE(NotificationAttachment::fileName(QString(500, 'x')).toUtf8().size(), 255);
    EXPECT_FALSE(NotificationAttachment::create("empty", QImage()));
}
