#pragma once
// The whole store as values (every list but the All list, every application, item and exclusion
// rule), and its JSON coding: the backup file.
//
// The document is one object with the members "lists", "applications", "items" and
// "excludeRules", in this order; every object's members come in the order of the struct's
// declaration, indented by two spaces, one per line. Dates are seconds since
// 2001-01-01 00:00:00 UTC (a JSON number), bytes standard Base64 text, absent optional values
// are left out (null is accepted when reading). A missing or wrong-typed required member fails
// the whole decode.

#include "QuillmarKit/ApplicationStruct.h"
#include "QuillmarKit/ExcludeRuleStruct.h"
#include "QuillmarKit/PasteItemStruct.h"
#include "QuillmarKit/PasteListStruct.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <variant>

struct QuillmarStruct {
    QList<PasteListStruct> lists;
    QList<ApplicationStruct> applications;
    QList<PasteItemStruct> items;
    QList<ExcludeRuleStruct> excludeRules;

    bool operator==(const QuillmarStruct&) const = default;

    QByteArray encodeJSON() const;

    struct DecodeError {
        QString message; // names the member path, e.g. "items[3].checksum: missing"
    };
    static std::variant<QuillmarStruct, DecodeError> decodeJSON(const QByteArray& json);

    // Seconds since 2001-01-01 00:00:00 UTC, the form dates take in the document.
    static double referenceSeconds(const QDateTime& date);
    static QDateTime dateFromReferenceSeconds(double seconds);
};
