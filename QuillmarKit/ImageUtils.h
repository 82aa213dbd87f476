#pragma once
// Pictures on QImage: decoding the image types a clipboard carries, fitting them into a box,
// and encoding them again. Everything here works on values and may run on any thread.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

struct ImageUtils {
    // The side of the box thumbnails are fitted into.
    static constexpr int kThumbnailSide = 512;
    // Decoders refuse pictures that would need more memory than this.
    static constexpr int kAllocationLimitMB = 256;
    // Vector pictures are drawn at their own size, but never larger than this on either side.
    static constexpr int kMaxVectorSide = 4096;

    // Decodes PNG, JPEG (turned upright by its orientation tag), TIFF, GIF (the first frame),
    // BMP, the other formats of the installed image plugins, and SVG (also gzip-compressed).
    // The format is taken from the content; `typeIdentifier` ("public.svg-image") only helps
    // to recognise SVG. None for empty, malformed, empty-sized or oversized pictures.
    static std::optional<QImage> imageFromData(const QByteArray& data, const QString& typeIdentifier = {});
    // A picture no larger than `maxSize` (aspect ratio kept, never enlarged), decoded straight
    // to that size where the format allows: pictures too large to decode whole (a 9000 x 9000
    // PNG needs more than the decoders' allocation limit) still get their thumbnail. Pictures
    // of more than kMaxThumbnailPixels pixels are refused.
    static std::optional<QImage> thumbnailFromData(const QByteArray& data, const QString& typeIdentifier,
                                                   const QSize& maxSize);
    static constexpr qint64 kMaxThumbnailPixels = 400LL * 1000 * 1000;
    // The picture in a file, as above; the file-name extension helps to recognise SVG.
    static std::optional<QImage> imageFromFile(const QString& path);
    // True when `data` looks like an SVG document (plain or gzip-compressed with `typeIdentifier`
    // naming SVG).
    static bool looksLikeSVG(const QByteArray& data, const QString& typeIdentifier = {});

    // The image fitted into `maxSize` with its aspect ratio kept; an image that already fits
    // is returned unchanged (never enlarged). Each side of the result is at least 1 pixel.
    static QImage scaleToMaxSize(const QImage& image, const QSize& maxSize);

    // PNG bytes; none for a null image or when encoding fails.
    static std::optional<QByteArray> pngData(const QImage& image);
    // JPEG bytes (quality 0-100); transparent parts are laid on white first. None for a null
    // image or when encoding fails.
    static std::optional<QByteArray> jpegData(const QImage& image, int quality = 90);
};
