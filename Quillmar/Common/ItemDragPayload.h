#pragma once
// The payload of an item drag ("app.quillmar.item"): the object IDs of the dragged items, in the
// order they were dragged, tagged with a token of this process. Readers (the item view's drop
// check, the lists bar's item drop) decode it with decodeItemDragPayload(), which accepts only
// payloads this process wrote: anything else on the drag (another program's data under our
// type, a truncated or oversized payload, IDs of another entity) decodes to none. The IDs still
// have to be looked up in the reader's context; an ID whose item is gone names nothing.
//
//   mime->setData(itemDragType(), encodeItemDragPayload({item->objectID()}));
//   ...
//   if (auto ids = decodeItemDragPayload(event->mimeData())) addItems(*ids, list);
//
// Layout (big endian): "QMID", version 1, the 16-byte process token, a 32-bit count, then
// `count` item UUIDs of 16 bytes each; nothing after them.

#include "Platform/Store/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QMimeData;

inline constexpr char kItemDragType[] = "app.quillmar.item";
inline QString itemDragType() { return QString::fromLatin1(kItemDragType); }

// At most this many items in one payload (more are cut off when writing and refused when reading).
inline constexpr int kMaxItemDragCount = 200000;

// The payload of these items (IDs that are not PasteItem IDs are left out).
QByteArray encodeItemDragPayload(const QList<store::ObjectID>& itemIDs);
// The item IDs of a payload this process wrote, each once, in payload order; none for anything
// else. Never empty.
std::optional<QList<store::ObjectID>> decodeItemDragPayload(const QByteArray& data);
// The same for a drag's data; none when it carries no item drag.
std::optional<QList<store::ObjectID>> decodeItemDragPayload(const QMimeData* mime);
// Whether the drag carries our item type at all (valid or not): such drags are never stored as
// new items.
bool hasItemDragType(const QMimeData* mime);
