#pragma once
// One pasteboard representation of an item: its type identifier and its bytes.

#include <QByteArray>
#include <QString>

struct PasteItemDataStruct {
    QString type;
    QByteArray data;

    bool operator==(const PasteItemDataStruct& o) const { return type == o.type && data == o.data; }
    bool operator!=(const PasteItemDataStruct& o) const { return !(*this == o); }
};
