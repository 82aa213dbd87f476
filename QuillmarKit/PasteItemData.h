#pragma once
// The per-type data of one item: the pasteboard representations, in the order they were copied.

#include "QuillmarKit/PasteItemDataStruct.h"
#include "QuillmarKit/Syncable.h"

#include <QByteArray>
#include <QString>

#include <vector>

class PasteItem;

class PasteItemData : public Syncable {
public:
    static QString entityName() { return QStringLiteral("PasteItemData"); }

    PasteItem* item() const;

    // Stores the entries as given (order kept, duplicates kept).
    void savePasteboardData(const std::vector<PasteItemDataStruct>& pasteItemDataArray);
    // The stored entries in stored order; empty when none or when the stored bytes are damaged.
    std::vector<PasteItemDataStruct> getPasteItemDataArray() const;
    // True when bytes are stored but cannot be read back as entries.
    bool hasUnreadableData() const;
    // Replaces the data of the first entry of `type`, or appends (type, data). Refused (false,
    // logged) when the stored entries cannot be read, so that they are not overwritten.
    bool saveImageData(const QByteArray& data, const QString& type);

    static store::FetchRequest fetchRequest();
};
