/*
 * Builds a PNG in memory: one reused row buffer is refilled and fed through a single deflate
 * stream, and the compressed bytes are then framed as chunks.
 */
#include "testing/TestData.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qmtest {

namespace {

quint32 pngCrc(const QByteArray& d) { return quint32(crc32(0, reinterpret_cast<const Bytef*>(d.constData()), uInt(d.size()))); }

QByteArray be32(quint32 v) {
    QByteArray b(4, 0);
    // Most significant byte first, as PNG requires: 258 becomes 00 00 01 02.
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xff);
    return b;
}

QByteArray chunk(const char* type, const QByteArray& body) {
    const QByteArray typed = QByteArray(type) + body;
    // The length counts the body alone, while the CRC also covers the type.
    return be32(quint32(body.size())) + typed + be32(pngCrc(typed));
}

} // namespace

QByteArray hugePNG(int width, int height) {
    // The explicit 5 keeps the zero bytes, which would otherwise end the literal early.
    const QByteArray ihdr = be32(quint32(width)) + be32(quint32(height)) + QByteArray("\x08\x02\x00\x00\x00", 5);
    z_stream z{};
    deflateInit(&z, 1);
    QByteArray idat;
    // Byte 0 is the row's filter type and stays 0 (none), so pixel x starts at 1 + 3 * x.
    QByteArray row(1 + 3 * qsizetype(width), 0);
    std::vector<unsigned char> out(1 << 16);
    auto pump = [&](int flush) {
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            // A completely filled buffer may mean more output is pending, so the loop runs again.
            idat.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The max avoids dividing by zero when the picture is one pixel wide.
            row[1 + 3 * x] = char(x * 255 / std::max(1, width - 1));
            row[2 + 3 * x] = char(y * 255 / std::max(1, height - 1));
            row[3 + 3 * x] = char(90);
        }
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = uInt(row.size());
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&z);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

} // namespace qmtest
