/*
 * Produces new images, mostly by painting onto a transparent canvas, and encodes images to file
 * formats. Scaling, cropping, overlaying and oval cropping share one pattern: blank() makes a
 * canvas with the source's device pixel ratio, PixelPainter cancels that ratio so that coordinates
 * count pixels, and pixelsOf() supplies the source at ratio 1. Encoding goes through imageData(),
 * which turns the ratio into a resolution stored with the file.
 */
#include "AppKitExtensions/Image.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace appkit {

namespace {
constexpr double kInchesPerMeter = 1.0 / 0.0254;

const char* formatName(BitmapFileType type) {
    switch (type) {
    case BitmapFileType::tiff: return "TIFF";
    case BitmapFileType::bmp: return "BMP";
    case BitmapFileType::gif: return "GIF";
    case BitmapFileType::jpeg: return "JPEG";
    case BitmapFileType::png: return "PNG";
    case BitmapFileType::jpeg2000: return "JP2";
    }
    // Reached only by a value outside the enumeration; imageData() finds no supported format of
    // this name and returns none.
    return "";
}

QImage blank(const QSize& size, const QImage& like) {
    // A negative side becomes 0, and a size with a zero side makes a null image. Callers must test
    // for that before painting.
    QImage out(size.expandedTo(QSize(0, 0)), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(like.isNull() ? 1.0 : like.devicePixelRatio());
    return out;
}

// Paints with the device pixel ratio neutralised, so that every size here is in pixels.
struct PixelPainter : QPainter {
    // At ratio 2 one painter unit would cover two pixels; scaling by 1/2 makes it one again.
    explicit PixelPainter(QImage& image) : QPainter(&image) {
        const qreal dpr = image.devicePixelRatio();
        if (dpr != 1.0) scale(1.0 / dpr, 1.0 / dpr);
        setRenderHint(QPainter::SmoothPixmapTransform);
        setRenderHint(QPainter::Antialiasing);
    }
};

// Drawn with its own ratio, a 2x image would come out at half its pixel size. The ratio is changed
// on a copy, so the caller's image keeps its own.
QImage pixelsOf(const QImage& image) {
    QImage copy = image;
    copy.setDevicePixelRatio(1.0);
    return copy;
}
} // namespace

std::optional<QByteArray> imageData(const QImage& image, BitmapFileType fileType) {
    if (image.isNull()) return std::nullopt;
    const QByteArray format = formatName(fileType);
    // Which types can be written depends on the installed Qt image plugins, so the type is checked
    // first. Qt lists the names in lower case.
    if (!QImageWriter::supportedImageFormats().contains(format.toLower())) return std::nullopt;
    // Pixels per point as dots per meter: a 1:1 image is 72 dpi, a 2x image 144 dpi.
    QImage out = image;
    // 72 / 0.0254 is 2834.6, stored as 2835 dots per meter; at ratio 2 it is 5669.
    const double dpm = 72.0 * out.devicePixelRatio() * kInchesPerMeter;
    out.setDotsPerMeterX(int(std::lround(dpm)));
    out.setDotsPerMeterY(int(std::lround(dpm)));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(out) || data.isEmpty()) return std::nullopt;
    return data;
}

std::optional<QByteArray> pngData(const QImage& image) { return imageData(image, BitmapFileType::png); }
std::optional<QByteArray> jpegData(const QImage& image) { return imageData(image, BitmapFileType::jpeg); }

QImage resized(const QImage& image, const QSize& size) {
    QImage out = blank(size, image);
    if (out.isNull() || image.isNull()) return out;
    PixelPainter p(out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(0, 0, size.width(), size.height()), pixelsOf(image));
    return out;
}

QImage cropped(const QImage& image, const QSize& size) {
    QImage out = blank(size, image);
    if (out.isNull() || image.isNull()) return out;
    // Half the surplus goes on each side. Cropping a width of 100 to 60 gives x = 20, so the image
    // is drawn at -20 and columns 20 to 79 remain. For a target of 140, x is -20, which leaves 20
    // transparent columns on either side.
    const double x = (image.width() - size.width()) * 0.5;
    const double y = (image.height() - size.height()) * 0.5;
    PixelPainter p(out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(-x, -y), pixelsOf(image));
    return out;
}

QImage overlaid(const QImage& image, const QImage& other) {
    QImage out = blank(image.size(), image);
    if (out.isNull()) return out;
    PixelPainter p(out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPointF(0, 0), pixelsOf(image));
    if (!other.isNull()) {
        // The base was copied in Source mode; the second image must be blended, or its transparent
        // pixels would erase the base beneath them. If it is larger than the base, the offset is
        // negative and the edges are cut off.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPointF((image.width() - other.width()) * 0.5, (image.height() - other.height()) * 0.5),
                    pixelsOf(other));
    }
    return out;
}

QImage tinted(const QImage& image, const QColor& color, bool isTemplate) {
    if (!isTemplate || image.isNull()) return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceAtop keeps the alpha already in the image, so a half-transparent edge pixel takes the
    // colour but stays half transparent. A translucent colour lets some of the original show
    // through.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    // This is a plain QPainter, so the rectangle is in device-independent units: 32 x 32 covers a
    // 64 x 64 image of ratio 2.
    p.fillRect(QRect(QPoint(0, 0), out.deviceIndependentSize().toSize()), color);
    return out;
}

QImage ovalCropped(const QImage& image) {
    QImage out = blank(image.size(), image);
    if (out.isNull()) return out;
    PixelPainter p(out);
    QPainterPath ellipse;
    ellipse.setFillRule(Qt::OddEvenFill);
    ellipse.addEllipse(QRectF(0, 0, image.width(), image.height()));
    p.setPen(Qt::NoPen);
    // The image becomes a texture starting at the canvas origin, so filling the ellipse copies
    // each pixel to its own place, with a smooth edge.
    p.setBrush(QBrush(pixelsOf(image)));
    p.drawPath(ellipse);
    return out;
}

QImage textImage(const QString& text, double fontSize) {
    QFont font = QGuiApplication::instance() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    // A size of zero or less keeps the font's own size.
    if (fontSize > 0) font.setPointSizeF(fontSize);
    // Points are the image's pixels: measure and draw at 72 dpi.
    const int dpm72 = int(std::lround(72.0 * kInchesPerMeter));
    // Font metrics depend on the device's resolution. Measuring on a probe with the same dots per
    // meter as the final image makes the measured size match the drawn text.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    probe.setDotsPerMeterX(dpm72);
    probe.setDotsPerMeterY(dpm72);
    const QSizeF textSize = QFontMetricsF(font, &probe).size(0, text);
    // Rounded up so that a width of 40.2 gets 41 pixels and the last column is not lost.
    const QSize size(int(std::ceil(textSize.width())), int(std::ceil(textSize.height())));
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) return out;
    out.setDotsPerMeterX(dpm72);
    out.setDotsPerMeterY(dpm72);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(QPointF(0, 0), textSize), Qt::AlignLeft | Qt::AlignTop, text);
    return out;
}

std::optional<QByteArray> textImagePNGData(const QString& text, double fontSize) {
    // A null text image ends as none, because imageData() rejects it.
    return pngData(textImage(text, fontSize));
}

std::optional<QImage> snapshotImage(QWidget* view) {
    if (!view || view->width() <= 0 || view->height() <= 0) return std::nullopt;
    // grab() makes the widget render itself, so it need not be on screen.
    const QImage image = view->grab(view->rect()).toImage();
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace appkit
