/*
 * Writes and reads the byte form of an item drag. Encoding filters the IDs first and then writes
 * the header, so the count matches the UUIDs that follow. Decoding checks the header, token, count
 * and exact length before it reads any UUID, and a failed check yields no list at all, not a
 * partial one.
 */
#include "Quillmar/Common/ItemDragPayload.h"

#include "QuillmarKit/Model.h"
#include "QuillmarKit/PasteItem.h"

#include <QMimeData>
#include <QSet>
#include <QUuid>

namespace {

constexpr char kMagic[] = "QMID";
// Magic, version, token and count make 25 bytes, which puts the token at offset 5 and the count at
// offset 21.
constexpr int kHeaderSize = 4 + 1 + 16 + 4;
constexpr char kVersion = 1;

// A random token per process: a payload with another token was not written here.
const QByteArray& processToken() {
    // Created on first use and then constant, so a payload from an earlier run no longer matches.
    static const QByteArray token = QUuid::createUuid().toRfc4122();
    return token;
}

const store::Entity* itemEntity() {
    static const store::Entity* entity = quillmarModel()->entity(PasteItem::entityName());
    return entity;
}

void appendU32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xff));
}

quint32 readU32(const char* p) {
    // Goes through uchar because char may be signed, and a byte such as 0xff would otherwise
    // spread ones into the higher bits.
    return (quint32(uchar(p[0])) << 24) | (quint32(uchar(p[1])) << 16) | (quint32(uchar(p[2])) << 8) | quint32(uchar(p[3]));
}

} // namespace

QByteArray encodeItemDragPayload(const QList<store::ObjectID>& itemIDs) {
    QList<QUuid> uuids;
    for (const store::ObjectID& id : itemIDs) {
        // Counts accepted IDs only; skipped ones do not use up the limit.
        if (uuids.size() >= kMaxItemDragCount) break;
        if (id.isValid() && id.entity() == itemEntity()) uuids << id.uuid();
    }
    QByteArray out;
    out.reserve(kHeaderSize + 16 * uuids.size());
    out.append(kMagic, 4);
    out.append(kVersion);
    out.append(processToken());
    appendU32(out, quint32(uuids.size()));
    for (const QUuid& u : uuids) out.append(u.toRfc4122());
    return out;
}

std::optional<QList<store::ObjectID>> decodeItemDragPayload(const QByteArray& data) {
    if (data.size() < kHeaderSize || !data.startsWith(QByteArray(kMagic, 4)) || data.at(4) != kVersion) return std::nullopt;
    if (data.mid(5, 16) != processToken()) return std::nullopt;
    const quint32 count = readU32(data.constData() + 21);
    if (count == 0 || count > quint32(kMaxItemDragCount)) return std::nullopt;
    // Two items need exactly 25 + 32 = 57 bytes. This equality keeps the reads in the loop inside
    // the data.
    if (qint64(data.size()) != qint64(kHeaderSize) + 16 * qint64(count)) return std::nullopt;
    const store::Entity* entity = itemEntity();
    if (!entity) return std::nullopt;
    QList<store::ObjectID> ids;
    ids.reserve(count);
    QSet<QUuid> seen;
    for (quint32 i = 0; i < count; ++i) {
        const QUuid uuid = QUuid::fromRfc4122(QByteArrayView(data.constData() + kHeaderSize + 16 * i, 16));
        if (uuid.isNull()) return std::nullopt;
        // A repeated ID keeps its first position.
        if (seen.contains(uuid)) continue;
        seen.insert(uuid);
        ids << store::ObjectID(entity, uuid);
    }
    return ids;
}

std::optional<QList<store::ObjectID>> decodeItemDragPayload(const QMimeData* mime) {
    if (!hasItemDragType(mime)) return std::nullopt;
    return decodeItemDragPayload(mime->data(itemDragType()));
}

bool hasItemDragType(const QMimeData* mime) { return mime && mime->hasFormat(itemDragType()); }
