#pragma once
// The per-type data of one item: the pasteboard representations, in the order they were copied.

#include "QuillmarKit/PasteItemDataStruct.h"
#include "QuillmarKit/Syncable.h"

#include <QByteArray>
#include <QList>

class PasteItem;

class PasteItemData : public Syncable {
public:
    static QString entityName() { return QStringLiteral("PasteItemData"); }

    PasteItem* item() const;

    // Stores the entries as given (order kept, duplicates kept).
    void savePasteboardData(const QList<PasteItemDataStruct>& pasteItemDataArray);
    // The stored entries in stored order; empty when none or when the stored bytes are damaged.
    QList<PasteItemDataStruct> getPasteItemDataArray() const;

    // The stored form of an entry list (the "pasteboardData" attribute), exposed for tests:
    // a CBOR array of [type, bytes] pairs.
    static QByteArray encodeEntries(const QList<PasteItemDataStruct>& entries);
    static std::optional<QList<PasteItemDataStruct>> decodeEntries(const QByteArray& bytes);

    static store::FetchRequest fetchRequest();
};
