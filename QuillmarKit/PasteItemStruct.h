#pragma once
// A value copy of one item with its per-type data, as backups carry it.

#include "QuillmarKit/PasteItemDataStruct.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <vector>
#include <QString>

#include <optional>

struct PasteItemStruct {
    std::optional<QString> appBundleID; // the source application
    QString baseUniformType;
    QString checksum;
    qint32 colorHex = 0;
    qint64 copyCount = 1;
    std::optional<QByteArray> fileUrlData;
    std::optional<QByteArray> rtfData;
    std::optional<QString> secondaryUniformType;
    std::optional<QString> text;
    std::optional<QByteArray> thumbnailImage;
    QDateTime timestamp;
    std::optional<QString> title;
    std::optional<QByteArray> urlData;
    std::optional<QString> listName;
    std::vector<PasteItemDataStruct> pasteItemData; // the representations, in stored order

    bool operator==(const PasteItemStruct&) const = default;
};
