#pragma once
// Image operations: encoding to PNG and JPEG, scaling, cropping, overlaying, tinting, oval
// cropping, text images and widget snapshots. Every operation returns a new image and leaves
// its argument alone. Sizes are in the image's pixels.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QWidget;

namespace appkit {

// Bitmap file types, numbered as the image code of the program has always numbered them.
enum class BitmapFileType : int { tiff = 0, bmp = 1, gif = 2, jpeg = 3, png = 4, jpeg2000 = 5 };

// The encoded image, or none (a null image, or a type this system cannot write). The file keeps
// the image's size in points (1/72 inch) next to its pixel size.
std::optional<QByteArray> imageData(const QImage& image, BitmapFileType fileType);
std::optional<QByteArray> pngData(const QImage& image);
std::optional<QByteArray> jpegData(const QImage& image);

// The whole image drawn into `size` (the aspect ratio is not kept).
QImage resized(const QImage& image, const QSize& size);
// The centre part of the image of the given size (transparent where it reaches beyond it).
QImage cropped(const QImage& image, const QSize& size);
// The image with `other` drawn over its centre at its own size.
QImage overlaid(const QImage& image, const QImage& other);
// For a template image (`isTemplate`): its opaque parts painted with `color`, alpha kept.
// Any other image is returned as it is.
QImage tinted(const QImage& image, const QColor& color, bool isTemplate);
// The ellipse touching all four sides; the corners are transparent.
QImage ovalCropped(const QImage& image);
// The text drawn in the default colour with the system font of `fontSize` points, on an image
// just large enough for it.
QImage textImage(const QString& text, double fontSize);
std::optional<QByteArray> textImagePNGData(const QString& text, double fontSize);

// What the widget shows, or none for a missing or empty widget.
std::optional<QImage> snapshotImage(QWidget* view);

} // namespace appkit
