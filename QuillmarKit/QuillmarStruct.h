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
#include <QIODevice>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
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

// The same document written piece by piece to a device, for stores too large to copy into memory
// at once. The calls come in document order: lists, applications, then each item between
// beginItems() and endItems(), then the exclusion rules, then finish(). The bytes are exactly
// those of QuillmarStruct::encodeJSON() for the same values.
class QuillmarStructStreamWriter {
public:
    explicit QuillmarStructStreamWriter(QIODevice& device);
    ~QuillmarStructStreamWriter();
    void writeLists(const QList<PasteListStruct>& lists);
    void writeApplications(const QList<ApplicationStruct>& applications);
    void beginItems();
    void writeItem(const PasteItemStruct& item);
    void endItems();
    void writeExcludeRules(const QList<ExcludeRuleStruct>& rules);
    // Closes the document. False when any write to the device failed (the device's error string
    // tells why).
    bool finish();
    bool failed() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Reads the document from a device one record at a time, so that memory stays bounded by the
// largest record rather than by the whole file. Each record is handed to its callback as it is
// read; a callback that returns false stops the reading (the result is then the stop, not an
// error). Unknown top-level members are skipped; the four arrays must all be there.
class QuillmarStructStreamReader {
public:
    struct Callbacks {
        std::function<bool(const PasteListStruct&)> list;
        std::function<bool(const ApplicationStruct&)> application;
        std::function<bool(const PasteItemStruct&)> item;
        std::function<bool(const ExcludeRuleStruct&)> excludeRule;
    };
    // Records larger than this are refused (a claim of a huge string or an endless one cannot
    // make the reader take more memory than that).
    static constexpr qint64 kDefaultMaxRecordBytes = 512LL * 1024 * 1024;

    explicit QuillmarStructStreamReader(QIODevice& device, qint64 maxRecordBytes = kDefaultMaxRecordBytes);
    // None when the whole document was read (or a callback stopped it); the reason otherwise.
    std::optional<QuillmarStruct::DecodeError> read(const Callbacks& callbacks);
    bool stopped() const { return m_stopped; }

private:
    QIODevice& m_device;
    qint64 m_maxRecordBytes;
    bool m_stopped = false;
};
