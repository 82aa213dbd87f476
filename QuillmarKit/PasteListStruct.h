#pragma once
// A value copy of one list, as backups carry it.

#include <QByteArray>
#include <QString>

#include <optional>

struct PasteListStruct {
    qint16 listStyle = 1;
    qint16 listType = 0;
    QString name;
    qint16 sortWeight = 0;
    std::optional<QByteArray> filterRuleData; // a smart list's rule

    bool operator==(const PasteListStruct&) const = default;
};
