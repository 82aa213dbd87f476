/*
 * Turns encoded picture bytes into QImage values, scales them and encodes them again. Both
 * decoding paths first ask looksLikeSVG: vector data goes to renderSVG, the rest to a QImageReader
 * whose declared size is checked before any pixels are decoded. imageFromFile feeds imageFromData,
 * while thumbnailFromData ends in scaleToMaxSize. A failure gives an empty optional, so callers
 * must test the result.
 */
#include "QuillmarKit/ImageUtils.h"

#include "Platform/Core/Logger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("ImageUtils");
    return l;
}

const QString kSVGType = QStringLiteral("public.svg-image");

std::optional<QImage> renderSVG(const QByteArray& data) {
    QSvgRenderer renderer;
    if (!renderer.load(data) || !renderer.isValid()) {
        log().debug("Could not read SVG data, size: %ld", data.size());
        return std::nullopt;
    }
    // A document without a usable size of its own is drawn at the size of its view box.
    QSizeF size = renderer.defaultSize();
    if (size.width() <= 0 || size.height() <= 0) size = renderer.viewBoxF().size();
    // The comparison is written as a negation so that NaN, which fails every comparison, is
    // rejected too.
    if (!(size.width() > 0 && size.height() > 0) || !std::isfinite(size.width()) || !std::isfinite(size.height())) {
        log().debug("SVG data has no size");
        return std::nullopt;
    }
    // The 1.0 keeps small pictures from being enlarged. For 8192 x 2048 the factors are 1, 0.5 and
    // 2, so f is 0.5 and the picture is drawn at 4096 x 1024. A side that rounds to 0, as in 10000
    // x 1, is raised to 1, since an image with an empty side would be null.
    const double f = std::min({1.0, ImageUtils::kMaxVectorSide / size.width(), ImageUtils::kMaxVectorSide / size.height()});
    const QSize px(std::max(1, int(std::lround(size.width() * f))), std::max(1, int(std::lround(size.height() * f))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    // A new QImage holds uninitialised memory; without the fill, parts the drawing leaves
    // uncovered would show random pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(px)));
    // The painter must let go of the image before it is moved into the result.
    painter.end();
    return image;
}

} // namespace

bool ImageUtils::looksLikeSVG(const QByteArray& data, const QString& typeIdentifier) {
    // These two bytes open every gzip stream. They say nothing about what is compressed, so only
    // the type identifier can mark such data as SVG.
    const bool gzip = data.size() >= 2 && uchar(data[0]) == 0x1f && uchar(data[1]) == 0x8b;
    if (gzip) return typeIdentifier == kSVGType;
    if (typeIdentifier == kSVGType) return true;
    // An XML document whose root element is <svg>: look at its beginning only.
    const QByteArray head = data.left(4096).toLower();
    qsizetype i = 0;
    // A UTF-8 byte-order mark is three bytes long and may stand before the first tag.
    if (head.startsWith("\xef\xbb\xbf")) i = 3;
    while (i < head.size() && std::isspace(uchar(head[i]))) ++i;
    if (i >= head.size() || head[i] != '<') return false;
    // The search goes on past the first '<' because an XML declaration, a doctype or comments may
    // come before the root element. The head is already in lower case, so the case of the tag does
    // not matter.
    return head.indexOf("<svg", i) >= 0;
}

std::optional<QImage> ImageUtils::imageFromData(const QByteArray& data, const QString& typeIdentifier) {
    if (data.isEmpty()) return std::nullopt;
    if (looksLikeSVG(data, typeIdentifier)) return renderSVG(data);

    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QSize declared = reader.size();
    // At four bytes a pixel the limit is 67,108,864 pixels: 8192 x 8192 just passes, 9000 x 9000
    // is refused. The 64-bit product cannot overflow as an int could. When the format declares no
    // size, this test is skipped and the reader's own allocation limit remains.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > qint64(kAllocationLimitMB) * 1024 * 1024 / 4) {
        log().debug("Image too large: %d x %d", declared.width(), declared.height());
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0) {
        log().debug("Could not decode image data, size: %ld, error: %{public}s", data.size(), reader.errorString());
        return std::nullopt;
    }
    return image;
}

std::optional<QImage> ImageUtils::thumbnailFromData(const QByteArray& data, const QString& typeIdentifier,
                                                    const QSize& maxSize) {
    if (data.isEmpty() || maxSize.isEmpty()) return std::nullopt;
    if (looksLikeSVG(data, typeIdentifier)) {
        const auto image = renderSVG(data);
        if (!image) return std::nullopt;
        return scaleToMaxSize(*image, maxSize);
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kAllocationLimitMB);
    const QSize declared = reader.size();
    // Without a declared size no scaling can be set up, so the picture is decoded whole, within
    // the allocation limit, and scaled at the end.
    if (declared.isValid()) {
        if (declared.isEmpty() || qint64(declared.width()) * declared.height() > kMaxThumbnailPixels) {
            log().debug("Image too large for a thumbnail: %d x %d", declared.width(), declared.height());
            return std::nullopt;
        }
        if (declared.width() > maxSize.width() || declared.height() > maxSize.height()) {
            // The decoder scales while it reads, so the whole picture is never held.
            const QSize scaled = declared.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
            // A very flat picture would lose a side: 10000 x 5 in a box of 512 x 512 gives a
            // height of 0, which expandedTo raises to 1.
            reader.setScaledSize(scaled);
        }
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0) {
        log().debug("Could not decode image data for a thumbnail, size: %ld, error: %{public}s", data.size(),
                    reader.errorString());
        return std::nullopt;
    }
    // The reader scales before it turns the picture upright, so the result can still exceed a box
    // that is not square. A 4000 x 3000 photo with a quarter turn and a box of 512 x 256 is read
    // as 341 x 256, turned to 256 x 341 and brought to 192 x 256 here.
    return scaleToMaxSize(image, maxSize);
}

std::optional<QImage> ImageUtils::imageFromFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log().debug("Could not open image file: %{public}s", f.errorString());
        return std::nullopt;
    }
    const QByteArray data = f.readAll();
    const QString ext = QFileInfo(path).suffix().toLower();
    // The extension matters most for svgz, whose gzip bytes are recognised only through the type.
    // Other files pass an empty type and are judged by content.
    return imageFromData(data, ext == QLatin1String("svg") || ext == QLatin1String("svgz") ? kSVGType : QString());
}

QImage ImageUtils::scaleToMaxSize(const QImage& image, const QSize& maxSize) {
    if (image.isNull() || maxSize.width() <= 0 || maxSize.height() <= 0) return image;
    if (image.width() <= maxSize.width() && image.height() <= maxSize.height()) return image;
    // The smaller ratio makes both sides fit: 1000 x 400 in 512 x 512 gives 0.512 and so 512 x
    // 205. The clamps below absorb rounding and keep a thin side at 1 pixel.
    const double f = std::min(double(maxSize.width()) / image.width(), double(maxSize.height()) / image.height());
    const int w = std::clamp(int(std::lround(image.width() * f)), 1, maxSize.width());
    const int h = std::clamp(int(std::lround(image.height() * f)), 1, maxSize.height());
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> ImageUtils::pngData(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        log().error("PNG encoding failed: %{public}s", writer.errorString());
        return std::nullopt;
    }
    return out;
}

std::optional<QByteArray> ImageUtils::jpegData(const QImage& image, int quality) {
    if (image.isNull()) return std::nullopt;
    QImage opaque = image;
    // JPEG has no alpha channel, so the picture is painted over white first. The painter ends with
    // this block, before the writer reads the image.
    if (image.hasAlphaChannel()) {
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter p(&opaque);
        p.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Clamping turns -1, which QImageWriter would take as its default quality, into 0.
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(opaque)) {
        log().error("JPEG encoding failed: %{public}s", writer.errorString());
        return std::nullopt;
    }
    return out;
}
