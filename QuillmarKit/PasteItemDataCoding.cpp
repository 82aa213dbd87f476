/*
 * Converts the list of representations to and from one byte array, and picks the checksum that
 * identifies it. The layout is a four-byte mark, a version byte and a count, then for each entry
 * the length and UTF-8 bytes of its type and the length and bytes of its data. Decoding is all or
 * nothing: any mismatch in form or size gives no list at all.
 */
#include "QuillmarKit/PasteItemDataCoding.h"

#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"

#include "Platform/Core/Logger.h"

#include <QtEndian>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("PasteItemData");
    return l;
}

constexpr char kMagic[4] = {'Q', 'M', 'P', 'D'};
// decode() accepts this value only, so data written under another version is refused.
constexpr char kVersion = 1;

// Numbers are stored in big-endian order whatever the machine, which get32() relies on.
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

bool get32(const QByteArray& in, qsizetype& pos, quint32& v) {
    if (in.size() - pos < 4) return false;
    v = qFromBigEndian<quint32>(in.constData() + pos);
    pos += 4;
    return true;
}

bool getBytes(const QByteArray& in, qsizetype& pos, QByteArray& out) {
    quint32 n;
    // The length is compared with the bytes left before anything is cut out, because mid() would
    // quietly return a shorter piece. On failure `pos` may already be behind the length, so the
    // caller has to give up.
    if (!get32(in, pos, n) || quint64(in.size() - pos) < n) return false;
    out = in.mid(pos, qsizetype(n));
    pos += qsizetype(n);
    return true;
}

} // namespace

QByteArray PasteItemDataCoding::encode(const std::vector<PasteItemDataStruct>& entries) {
    std::vector<QByteArray> types;
    types.reserve(entries.size());
    // Nine bytes of header: mark 4, version 1, count 4. Each entry adds 8 for its two lengths, so
    // one entry with a 10-byte type and 5 bytes of data makes 9 + 8 + 10 + 5 = 32.
    qsizetype size = 9;
    for (const PasteItemDataStruct& e : entries) {
        types.push_back(e.type.toUtf8());
        size += 8 + types.back().size() + e.data.size();
    }
    // Sized once: a large picture is not copied again while the buffer grows.
    QByteArray out;
    out.reserve(size);
    out.append(kMagic, 4);
    out += kVersion;
    put32(out, quint32(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(out, quint32(types[i].size()));
        out += types[i];
        put32(out, quint32(entries[i].data.size()));
        out += entries[i].data;
    }
    return out;
}

std::optional<std::vector<PasteItemDataStruct>> PasteItemDataCoding::decode(const QByteArray& data) {
    if (data.size() < 9 || !data.startsWith(QByteArray(kMagic, 4)) || data[4] != kVersion) {
        log().error("Stored item data has an unknown form, size: %ld", data.size());
        return std::nullopt;
    }
    qsizetype pos = 5;
    quint32 count = 0;
    // Cannot fail, as the size was checked to be at least nine. The count is then held against the
    // bytes left, which also bounds the reserve() below: a count of 3 needs 24 more bytes.
    get32(data, pos, count);
    // Each entry takes at least eight bytes, so a larger count cannot be right.
    if (quint64(count) * 8 > quint64(data.size() - pos)) {
        log().error("Stored item data is truncated");
        return std::nullopt;
    }
    std::vector<PasteItemDataStruct> entries;
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray type, bytes;
        if (!getBytes(data, pos, type) || !getBytes(data, pos, bytes)) {
            log().error("Stored item data is truncated at entry %d", int(i));
            return std::nullopt;
        }
        entries.push_back(PasteItemDataStruct{QString::fromUtf8(type), bytes});
    }
    if (pos != data.size()) {
        log().error("Stored item data has trailing bytes");
        return std::nullopt;
    }
    return entries;
}

void PasteItemDataCoding::saveImageData(std::vector<PasteItemDataStruct>& entries, const QByteArray& data,
                                        const QString& type) {
    for (PasteItemDataStruct& e : entries) {
        if (e.type == type) {
            e.data = data;
            return;
        }
    }
    // A new type goes to the end, so the order of the existing entries does not change.
    entries.push_back(PasteItemDataStruct{type, data});
}

std::optional<QByteArray> PasteItemDataCoding::dataOf(const std::vector<PasteItemDataStruct>& entries,
                                                      const QString& type) {
    for (const PasteItemDataStruct& e : entries) {
        if (e.type == type) return e.data;
    }
    return std::nullopt;
}

std::optional<QString> PasteItemDataCoding::checksum(const std::vector<PasteItemDataStruct>& entries) {
    // The first pass considers public or declared types only, the second takes any type. The
    // result is the hash of one entry's data, the first that is not empty; its type name does not
    // enter into it. For a private entry, an empty text entry and a public picture, the picture is
    // hashed; with the private entry alone, the second pass hashes that.
    for (const bool publicOnly : {true, false}) {
        QStringList seen;
        for (const PasteItemDataStruct& e : entries) {
            // a type counts by its first entry only
            if (seen.contains(e.type)) continue;
            // Noted before the data is looked at, so a type whose first entry is empty is passed
            // over even if a later duplicate has bytes.
            seen << e.type;
            if (publicOnly && !CommonPasteboardType::isPublicOrDeclared(e.type)) continue;
            if (!e.data.isEmpty()) return Checksum::getSHA1Hash(e.data);
        }
    }
    return std::nullopt;
}
