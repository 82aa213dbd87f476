#pragma once
// The stored form of an item's pasteboard representations: one byte string holding the
// (type, data) entries in their order, and the edits the store makes to the entry list.

#include "QuillmarKit/PasteItemDataStruct.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

struct PasteItemDataCoding {
    // "QMPD", a version byte, the entry count, then per entry the UTF-8 type and the data,
    // each behind its 32-bit big-endian length.
    static QByteArray encode(const std::vector<PasteItemDataStruct>& entries);
    // None when `data` is not a complete encoding of the current version (nothing is guessed).
    static std::optional<std::vector<PasteItemDataStruct>> decode(const QByteArray& data);

    // Replaces the data of the first entry of `type`, or appends (type, data) when there is none.
    static void saveImageData(std::vector<PasteItemDataStruct>& entries, const QByteArray& data, const QString& type);
    // The data of the first entry of `type`; none when there is no such entry.
    static std::optional<QByteArray> dataOf(const std::vector<PasteItemDataStruct>& entries, const QString& type);
    // The general checksum of an entry list: the SHA-1 text of the data of the first public or
    // declared type with data, else of the first type with data; none when no entry has data.
    static std::optional<QString> checksum(const std::vector<PasteItemDataStruct>& entries);
};
