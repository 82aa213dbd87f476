#pragma once
// A value copy of one source application record, as backups carry it.

#include <QByteArray>
#include <QString>

struct ApplicationStruct {
    QString bundleID;
    QByteArray icon; // PNG data, empty when the record has no icon
    QString name;
    QString path;

    bool operator==(const ApplicationStruct&) const = default;
};
