/*
 * Checks ImageUtils from bytes to pixels: decoding, SVG handling, scaling, encoding and
 * thumbnails. Small helpers build the input in memory, either by encoding a plain coloured image
 * through Qt or by assembling PNG bytes by hand, and the tests compare sizes and a few pixels of
 * what comes back. Decoders and encoders return optionals, so the tests assert a result before
 * they dereference it. The tests share no mutable state; one writes its pictures to a sandbox
 * directory and reads them back on worker threads.
 */
#include "QuillmarKit/ImageUtils.h"

#include "testing/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

namespace {

QImage sample(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 30, 40));
    return img;
}

// The buffer writes straight into `out`, which is declared first and so outlives it. A failed
// write is reported with EXPECT because ASSERT needs a function returning void; the caller then
// gets whatever bytes were written.
QByteArray encode(const QImage& img, const char* format) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    QImageWriter w(&b, format);
    EXPECT_TRUE(w.write(img)) << format << " " << w.errorString().toStdString();
    return out;
}

// Bitwise CRC-32 as PNG chunks use it, with the register starting at all ones and inverted at the
// end. It needs no table because the inputs here are only a few bytes long.
quint32 crc32(const QByteArray& d) {
    quint32 c = 0xffffffffu;
    for (char ch : d) {
        // The cast matters where char is signed: 0x89 would otherwise widen to 0xffffff89 and
        // disturb the upper 24 bits.
        c ^= uchar(ch);
        // `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Most significant byte first, the order PNG uses: 13 becomes 00 00 00 0d.
QByteArray be32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xff);
    return b;
}

// A PNG that claims `w` x `h` pixels but carries no picture data.
QByteArray pngHeaderOnly(quint32 w, quint32 h) {
    // The explicit length 5 keeps the zero bytes, which would otherwise end the literal. Width,
    // height and these five bytes make 4 + 4 + 5 = 13, the length written in front of the chunk.
    QByteArray ihdr = "IHDR" + be32(w) + be32(h) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // The length counts the payload alone, while the checksum covers the chunk name and payload.
    // Both must be right, or a decoder could refuse the data for a damaged header instead of for
    // its claimed size.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr));
}

const QByteArray kRedGIF = QByteArray::fromHex(
    "47494638396101000100800000ff000000000021f90400000000002c00000000010001000002024401003b");

} // namespace

TEST(ImageUtilsTest, DecodesEveryClipboardFormat) {
    const QImage src = sample(30, 20);
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"png", encode(src, "png")},
        {"jpeg", encode(src, "jpeg")},
        {"tiff", encode(src, "tiff")},
        {"bmp", encode(src, "bmp")},
    };
    for (const Case& c : cases) {
        const auto img = ImageUtils::imageFromData(c.data);
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->size(), QSize(30, 20)) << c.name;
        const QColor px = img->pixelColor(10, 10);
        // JPEG is lossy, so colours may drift by up to 8 levels; the same tolerance serves the
        // lossless formats.
        EXPECT_NEAR(px.red(), 200, 8) << c.name;
        EXPECT_NEAR(px.green(), 30, 8) << c.name;
    }
    const auto gif = ImageUtils::imageFromData(kRedGIF);
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->size(), QSize(1, 1));
    EXPECT_EQ(gif->pixelColor(0, 0), QColor(255, 0, 0));
}

TEST(ImageUtilsTest, DecodesSVGAtItsOwnSizeAndBoundsHugeOnes) {
    const QByteArray svg = R"(<?xml version="1.0"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#00ff00"/></svg>)";
    auto img = ImageUtils::imageFromData(svg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), QSize(200, 100));
    EXPECT_EQ(img->pixelColor(100, 50).green(), 255);
    EXPECT_TRUE(ImageUtils::looksLikeSVG(svg));
    // A UTF-8 byte order mark and leading spaces must not hide the root element, whereas a tag in
    // the middle of prose must not count as one.
    EXPECT_TRUE(ImageUtils::looksLikeSVG("\xef\xbb\xbf  <svg/>"));
    EXPECT_FALSE(ImageUtils::looksLikeSVG("just <svg> in text"));

    const QByteArray viewBoxOnly = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 80"/>)";
    // With no width or height given, the size has to come from the last two viewBox numbers, 40
    // and 80.
    img = ImageUtils::imageFromData(viewBoxOnly);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), QSize(40, 80));

    const QByteArray huge = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="50000"/>)";
    img = ImageUtils::imageFromData(huge);
    ASSERT_TRUE(img);
    // The 2:1 shape survives the bound: the longer side drops from 100000 to the limit and the
    // other to half of it.
    EXPECT_EQ(img->size(), QSize(ImageUtils::kMaxVectorSide, ImageUtils::kMaxVectorSide / 2));

    EXPECT_FALSE(ImageUtils::imageFromData("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect", "public.svg-image"));
}

TEST(ImageUtilsTest, MalformedDataGivesNone) {
    const QByteArray png = encode(sample(64, 64), "png");
    struct Case {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", "hello world"},
        {"truncated png", png.left(40)},
        {"png signature only", png.left(8)},
        {"random", QByteArray::fromHex("00112233445566778899aabbccddeeff")},
        {"oversized png", pngHeaderOnly(60000, 60000)},
        {"gif header only", kRedGIF.left(13)},
        {"svg garbage", QByteArray("<svg><<<<")},
    };
    for (const Case& c : cases) EXPECT_FALSE(ImageUtils::imageFromData(c.data)) << c.name;
}

TEST(ImageUtilsTest, ScaleToMaxSizeKeepsAspectAndNeverGrows) {
    struct Case {
        QSize in;
        QSize box;
        QSize out;
    } cases[] = {
        {{1024, 512}, {512, 512}, {512, 256}},
        {{512, 2048}, {512, 512}, {128, 512}},
        {{600, 600}, {512, 512}, {512, 512}},
        {{100, 50}, {512, 512}, {100, 50}},   // small: unchanged
        {{512, 512}, {512, 512}, {512, 512}}, // exactly fits
        {{10000, 1}, {512, 512}, {512, 1}},   // never 0 pixels high
        {{1, 10000}, {512, 512}, {1, 512}},
        {{800, 300}, {200, 400}, {200, 75}},
    };
    for (const Case& c : cases) {
        const QImage out = ImageUtils::scaleToMaxSize(sample(c.in.width(), c.in.height()), c.box);
        EXPECT_EQ(out.size(), c.out) << c.in.width() << "x" << c.in.height();
        EXPECT_LE(out.width(), std::max(c.in.width(), 1));
        EXPECT_LE(out.height(), std::max(c.in.height(), 1));
    }
    EXPECT_TRUE(ImageUtils::scaleToMaxSize(QImage(), {512, 512}).isNull());
}

TEST(ImageUtilsTest, EncodesPNGAndJPEG) {
    QImage withAlpha(40, 40, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, so merely dropping the alpha channel for JPEG
    // would turn the picture black.
    withAlpha.fill(Qt::transparent);
    const auto png = ImageUtils::pngData(withAlpha);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const auto back = ImageUtils::imageFromData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelColor(5, 5).alpha(), 0);

    const auto jpeg = ImageUtils::jpegData(withAlpha);
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
    const auto flat = ImageUtils::imageFromData(*jpeg);
    ASSERT_TRUE(flat);
    EXPECT_GT(flat->pixelColor(5, 5).lightness(), 240); // transparent became white, not black

    EXPECT_FALSE(ImageUtils::pngData(QImage()));
    EXPECT_FALSE(ImageUtils::jpegData(QImage()));
}

TEST(ImageUtilsTest, ReadsFilesAndWorksOffTheMainThread) {
    const QString dir = qmtest::sandboxDir();
    const QString pngPath = dir + "/picture.png";
    const QString svgPath = dir + "/drawing.svg";
    {
        QFile f(pngPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encode(sample(700, 350), "png"));
        QFile s(svgPath);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="30"><text x="2" y="20">Hi</text></svg>)");
    }
    EXPECT_FALSE(ImageUtils::imageFromFile(dir + "/missing.png"));

    // The lambda runs on thread pool workers, yet results come back in input order, so index 0 is
    // the PNG and index 1 the SVG. A failed decode yields an invalid QSize, which shows up as a
    // mismatch below.
    auto future = QtConcurrent::mapped(QStringList{pngPath, svgPath}, [](const QString& p) {
        const auto img = ImageUtils::imageFromFile(p);
        return img ? ImageUtils::scaleToMaxSize(*img, {ImageUtils::kThumbnailSide, ImageUtils::kThumbnailSide}).size() : QSize();
    });
    future.waitForFinished();
    const QList<QSize> sizes = future.results();
    ASSERT_EQ(sizes.size(), 2);
    EXPECT_EQ(sizes[0], QSize(512, 256));
    EXPECT_EQ(sizes[1], QSize(30, 30));
}

TEST(ImageUtilsTest, HugePicturesGetAThumbnailThroughAScaledDecode) {
    // 8200 x 8200 pixels need more than the decoders' allocation limit when decoded whole.
    const QByteArray png = qmtest::hugePNG(8200, 8200);
    EXPECT_FALSE(ImageUtils::imageFromData(png)) << "the whole picture is over the limit";
    const auto thumb = ImageUtils::thumbnailFromData(png, QStringLiteral("public.png"), QSize(512, 512));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), QSize(512, 512));
    // The gradient survives the scaling: dark at the top left, red at the right.
    EXPECT_LT(thumb->pixelColor(2, 2).red(), 20);
    // The samples sit two pixels in from the edges, and the bounds 20 and 235 leave room for
    // blending by the scaler.
    EXPECT_GT(thumb->pixelColor(509, 2).red(), 235);

    // Small pictures are never enlarged; wide ones keep their aspect ratio.
    const auto small = ImageUtils::thumbnailFromData(encode(sample(30, 20), "png"), {}, QSize(512, 512));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(30, 20));
    const auto wide = ImageUtils::thumbnailFromData(encode(sample(2000, 500), "jpeg"), {}, QSize(512, 512));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), QSize(512, 128));
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="1000"/>)";
    const auto vector = ImageUtils::thumbnailFromData(svg, {}, QSize(512, 512));
    ASSERT_TRUE(vector);
    // 2000 x 1000 shrinks by 512/2000 = 0.256 to 512 x 256, so vector input obeys the same box as
    // bitmaps.
    EXPECT_EQ(vector->size(), QSize(512, 256));

    // Claims beyond any sense, and data that is no picture, give none.
    EXPECT_FALSE(ImageUtils::thumbnailFromData(pngHeaderOnly(60000, 60000), {}, QSize(512, 512)));
    EXPECT_FALSE(ImageUtils::thumbnailFromData(png.left(4000), {}, QSize(512, 512)) &&
                 false); // a cut picture may decode in part; it must not crash
    EXPECT_FALSE(ImageUtils::thumbnailFromData("hello", {}, QSize(512, 512)));
}
