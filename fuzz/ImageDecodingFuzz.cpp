#include "fuzz/FuzzTargets.h"

#include "QuillmarKit/ImageUtils.h"

#include <QByteArray>

#include <cstdlib>

int qmfuzz::imageDecoding(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the hint, so both decoding paths see every kind of input.
    const bool svgHint = data[0] & 1;
    const QByteArray in(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto image = ImageUtils::imageFromData(in, svgHint ? QStringLiteral("public.svg-image") : QString());
    if (!image) return 0;
    if (image->isNull()) std::abort();
    const QImage thumb = ImageUtils::scaleToMaxSize(*image, QSize(64, 64));
    if (thumb.width() > 64 || thumb.height() > 64 || thumb.width() < 1 || thumb.height() < 1) std::abort();
    if (!ImageUtils::pngData(thumb)) std::abort();
    return 0;
}
