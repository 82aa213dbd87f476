#pragma once
// A stored item on the way back to a pasteboard: the pasteboard item it becomes, and the
// replacement of its image by an edited one.

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QString>

class PasteItem;

// The item's stored data as one pasteboard item, every entry in stored order; an item without
// stored data gives an empty one. Content that came from another device (its application is
// the remote-device record) with at least five entries, plain text first and a file URL
// fourth, gives the plain text alone.
pasteboard::PasteboardItem makePasteboardItem(const PasteItem& item);

// Replaces the item's image by `data` of type `type`: a new thumbnail (fitted into 512 by 512,
// JPEG for JPEG items, PNG otherwise), the stored data of that type and the checksum of the new
// data. Data that is not a picture changes nothing. Marking the item unsynced and saving is the
// caller's.
void updateImage(PasteItem& item, const QByteArray& data, const QString& type);
