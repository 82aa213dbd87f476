// The item drag payload: what this process writes comes back; anything forged, truncated,
// foreign or oversized decodes to none.
#include "Quillmar/Common/ItemDragPayload.h"
#include "QuillmarKit/Model.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUuid>

namespace {

// A new UUID on each call, so two calls never stand for the same item.
store::ObjectID itemID() { return {quillmarModel()->entity(PasteItem::entityName()), QUuid::createUuid()}; }

// Writes the most significant byte first: 3 becomes the bytes 0, 0, 0, 3. The array is implicitly
// shared, so writing to a copy leaves the original payload as it was.
void putU32(QByteArray& data, int at, quint32 v) {
    for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (24 - 8 * i)) & 0xff);
}

TEST(ItemDragPayload, RoundTripKeepsOrderAndDropsDuplicatesAndOtherEntities) {
    const auto a = itemID(), b = itemID(), c = itemID();
    const store::ObjectID list(quillmarModel()->entity(PasteList::entityName()), QUuid::createUuid());
    // Of six entries three survive: the list has another entity, the second `a` is a repeat and
    // the last ID is null. The first occurrence fixes the position.
    const QByteArray data = encodeItemDragPayload({c, a, list, b, a, store::ObjectID()});
    const auto ids = decodeItemDragPayload(data);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(*ids, (QList<store::ObjectID>{c, a, b}));

    QMimeData mime;
    EXPECT_FALSE(hasItemDragType(&mime));
    EXPECT_FALSE(decodeItemDragPayload(&mime).has_value());
    mime.setData(itemDragType(), data);
    EXPECT_TRUE(hasItemDragType(&mime));
    EXPECT_EQ(decodeItemDragPayload(&mime), ids);
    EXPECT_FALSE(decodeItemDragPayload(static_cast<const QMimeData*>(nullptr)).has_value());
}

TEST(ItemDragPayload, ForgedAndDamagedPayloadsDecodeToNone) {
    const QByteArray good = encodeItemDragPayload({itemID(), itemID()});
    // The offsets used below follow from this layout: magic from byte 0, version at 4, a token
    // that covers byte 10, count in 21 to 24, then 16 bytes for each UUID from 25 on.
    ASSERT_EQ(good.size(), 25 + 32);
    struct Case {
        const char* what;
        QByteArray data;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", QByteArray()});
    // The length is given because the literal starts with a zero byte and would otherwise be read
    // as an empty string.
    cases.push_back({"the old index path form", QByteArray("\x00\x00\x00\x05", 4)});
    cases.push_back({"header only", good.left(25)});
    cases.push_back({"cut inside a UUID", good.left(good.size() - 3)});
    cases.push_back({"trailing bytes", good + QByteArray(1, 'x')});
    QByteArray magic = good;
    magic[0] = 'X';
    cases.push_back({"wrong magic", magic});
    QByteArray version = good;
    version[4] = 2;
    cases.push_back({"unknown version", version});
    QByteArray token = good;
    // XOR with a nonzero value changes the byte whatever the token holds.
    token[10] = char(token[10] ^ 0x55);
    cases.push_back({"another process's token", token});
    QByteArray more = good;
    // Three items would need 48 bytes, but 32 follow the header.
    putU32(more, 21, 3);
    cases.push_back({"count larger than the data", more});
    QByteArray huge = good;
    // Times 16 this count wraps in 32 bits to 0xFFFFFFF0, so a size check must not be done in that
    // width.
    putU32(huge, 21, 0xFFFFFFFFu);
    cases.push_back({"count that overflows", huge});
    QByteArray none = good.left(25);
    // The length agrees with a count of zero, so the payload has to be refused for being empty.
    putU32(none, 21, 0);
    cases.push_back({"no items", none});
    QByteArray nullUuid = good;
    // Only the first UUID is cleared; one bad entry rejects the whole payload, although the second
    // is intact.
    for (int i = 25; i < 41; ++i) nullUuid[i] = 0;
    cases.push_back({"a null UUID", nullUuid});
    for (const Case& c : cases) EXPECT_FALSE(decodeItemDragPayload(c.data).has_value()) << c.what;
}

TEST(ItemDragPayload, CountIsBounded) {
    QList<store::ObjectID> ids;
    for (int i = 0; i < kMaxItemDragCount + 5; ++i) ids << itemID();
    const auto decoded = decodeItemDragPayload(encodeItemDragPayload(ids));
    ASSERT_TRUE(decoded.has_value());
    // Too long a selection is cut at the limit, not refused, and the cut leaves the beginning in
    // place.
    EXPECT_EQ(decoded->size(), kMaxItemDragCount);
    EXPECT_EQ(decoded->first(), ids.first());
}

} // namespace
