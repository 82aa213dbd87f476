/*
 * Converts a whole backup to and from JSON, either in memory or piece by piece through a device.
 * Both writing paths use JsonWriter and the same write functions, so they give the same layout.
 * Both reading paths turn a JSON object into an ObjectReader, and the read functions take typed
 * members from it. A bad member throws a Failure carrying its path, which the public decode and
 * read calls catch and return as a DecodeError. The streaming classes hold about one record or one
 * megabyte at a time, where the in-memory calls hold everything.
 */
#include "QuillmarKit/QuillmarStruct.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QTimeZone>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978307200000LL;

// ---- writing: members in declaration order, two spaces per level, one member per line

class JsonWriter {
public:
    // The text so far. The stream writer empties it between members, which is harmless because
    // commas and indentation depend on m_levels and not on this text.
    QByteArray out;
    int depth() const { return int(m_levels.size()); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // Before a member's value.
    void key(const char* name) {
        // The separator must come first: it adds the comma after the previous member and starts
        // the new line.
        separator();
        writeString(QString::fromLatin1(name));
        out += " : ";
        m_pendingValue = true;
    }
    // Before an array element.
    void element() {
        separator();
        m_pendingValue = true;
    }

    void string(const QString& s) { value([&] { writeString(s); }); }
    void integer(qint64 n) { value([&] { out += QByteArray::number(n); }); }
    void boolean(bool b) { value([&] { out += b ? "true" : "false"; }); }
    void number(double d) {
        value([&] {
            char buf[64];
            // Without a precision argument, to_chars writes the shortest text that reads back as
            // the same double, so 0.1 stays 0.1. It also ignores the locale, which could otherwise
            // put a comma in the number.
            auto r = std::to_chars(buf, buf + sizeof buf, d);
            out.append(buf, int(r.ptr - buf));
        });
    }
    void bytes(const QByteArray& b) { value([&] { out += '"' + b.toBase64() + '"'; }); }

    void stringMember(const char* name, const QString& s) { key(name); string(s); }
    void integerMember(const char* name, qint64 n) { key(name); integer(n); }
    void boolMember(const char* name, bool b) { key(name); boolean(b); }
    void bytesMember(const char* name, const QByteArray& b) { key(name); bytes(b); }
    void dateMember(const char* name, const QDateTime& d) { key(name); number(QuillmarStruct::referenceSeconds(d)); }
    // An empty optional leaves the member out altogether instead of writing null; optionalValue()
    // reads an absent member back as none.
    void optionalString(const char* name, const std::optional<QString>& s) { if (s) stringMember(name, *s); }
    void optionalBytes(const char* name, const std::optional<QByteArray>& b) { if (b) bytesMember(name, *b); }

private:
    struct Level {
        // True until the first member or element is written; it decides whether a comma is due and
        // whether the closing bracket needs its own line.
        bool empty = true;
    };
    QList<Level> m_levels;
    bool m_pendingValue = false;

    template <typename F> void value(F write) {
        m_pendingValue = false;
        write();
    }
    // Writes no separator itself, so inside another value the caller must first call key() or
    // element().
    void open(char c) {
        m_pendingValue = false;
        out += c;
        m_levels.append(Level{});
    }
    void close(char c) {
        // The level is taken off before newline(), so the closing bracket lines up with the
        // parent. An empty level closes on the spot, giving [] or {}.
        const bool empty = m_levels.takeLast().empty;
        if (!empty) newline();
        out += c;
        // Closing the outermost level ends the document with a line break.
        if (m_levels.isEmpty()) out += '\n';
    }
    void separator() {
        Level& l = m_levels.last();
        if (!l.empty) out += ',';
        l.empty = false;
        newline();
    }
    void newline() {
        out += '\n';
        // Two spaces for each open level: a member of an object inside the top-level array "lists"
        // sits at level 3 and gets six.
        out += QByteArray(2 * m_levels.size(), ' ');
    }
    void writeString(const QString& s) {
        out += '"';
        // Works on UTF-8 bytes. Bytes from 0x80 up belong to multi-byte characters and are copied
        // as they are, so text outside ASCII stays readable.
        const QByteArray utf8 = s.toUtf8();
        for (char ch : utf8) {
            // Unsigned, because where char is signed a byte such as 0xC3 would be negative and
            // pass the test for control characters below.
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) out += QByteArray("\\u00") + QByteArray::number(c, 16).rightJustified(2, '0');
                else out += ch;
            }
        }
        out += '"';
    }
};

// The member names here must match those in readList(); a required name changed on one side only
// makes every backup with a list unreadable.
void writeList(JsonWriter& w, const PasteListStruct& l) {
    w.beginObject();
    w.integerMember("listStyle", l.listStyle);
    w.integerMember("listType", l.listType);
    w.stringMember("name", l.name);
    w.integerMember("sortWeight", l.sortWeight);
    w.optionalBytes("filterRuleData", l.filterRuleData);
    w.endObject();
}

void writeApplication(JsonWriter& w, const ApplicationStruct& a) {
    w.beginObject();
    w.stringMember("bundleID", a.bundleID);
    w.bytesMember("icon", a.icon);
    w.stringMember("name", a.name);
    w.stringMember("path", a.path);
    w.endObject();
}

// Members written without an optional call are required by readItem(), so dropping one here would
// make the item fail to load.
void writeItem(JsonWriter& w, const PasteItemStruct& i) {
    w.beginObject();
    w.optionalString("appBundleID", i.appBundleID);
    w.stringMember("baseUniformType", i.baseUniformType);
    w.stringMember("checksum", i.checksum);
    w.integerMember("colorHex", i.colorHex);
    w.integerMember("copyCount", i.copyCount);
    w.optionalBytes("fileUrlData", i.fileUrlData);
    w.optionalBytes("rtfData", i.rtfData);
    w.optionalString("secondaryUniformType", i.secondaryUniformType);
    w.optionalString("text", i.text);
    w.optionalBytes("thumbnailImage", i.thumbnailImage);
    w.dateMember("timestamp", i.timestamp);
    w.optionalString("title", i.title);
    w.optionalBytes("urlData", i.urlData);
    w.optionalString("listName", i.listName);
    // Always written, even as an empty array, because the reader treats a missing pasteItemData as
    // an error.
    w.key("pasteItemData");
    w.beginArray();
    for (const PasteItemDataStruct& d : i.pasteItemData) {
        w.element();
        w.beginObject();
        w.stringMember("type", d.type);
        w.bytesMember("data", d.data);
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

void writeRule(JsonWriter& w, const ExcludeRuleStruct& r) {
    w.beginObject();
    w.stringMember("bundleID", r.bundleID);
    w.boolMember("enabled", r.enabled);
    w.endObject();
}

// Writes one named array, calling `write` for each value. An empty list still gives the member
// with [], which the readers need, since they require all four top-level arrays.
template <typename C, typename F> void writeArray(JsonWriter& w, const char* name, const C& values, F write) {
    w.key(name);
    w.beginArray();
    for (const auto& v : values) {
        w.element();
        write(w, v);
    }
    w.endArray();
}

// ---- reading: typed members with the path of the first failure

struct Failure {
    // Starts with the path of the member where one is known, for example "items[3].text: wrong
    // type (expected a string)".
    QString message;
};

// Gives typed access to the members of one JSON object. Each getter names a converter, and
// requireValue() or optionalValue() looks up the member and decides what absence means. Errors are
// thrown, so the read functions can fill their structs without checking each step.
class ObjectReader {
public:
    ObjectReader(const QJsonObject& o, QString path) : m_o(o), m_path(std::move(path)) {}

    QString string(const char* name) const { return requireValue(name, &ObjectReader::asString); }
    std::optional<QString> optionalString(const char* name) const { return optionalValue(name, &ObjectReader::asString); }
    QByteArray bytes(const char* name) const { return requireValue(name, &ObjectReader::asBytes); }
    std::optional<QByteArray> optionalBytes(const char* name) const { return optionalValue(name, &ObjectReader::asBytes); }
    bool boolean(const char* name) const { return requireValue(name, &ObjectReader::asBool); }
    QDateTime date(const char* name) const { return requireValue(name, &ObjectReader::asDate); }
    template <typename I> I integer(const char* name) const {
        const qint64 v = requireValue(name, &ObjectReader::asInteger);
        // Compares while the value is still 64 bits wide, so 40000 for a qint16 member is refused
        // and not wrapped to a negative number.
        if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
            throw Failure{member(name) + QStringLiteral(": %1 is out of range").arg(v)};
        return I(v);
    }
    QJsonArray array(const char* name) const { return requireValue(name, &ObjectReader::asArray); }
    // The full path of a member: "items[3]" and "text" give "items[3].text", while the root's
    // empty path gives just "lists".
    QString member(const char* name) const { return m_path.isEmpty() ? QString::fromLatin1(name) : m_path + '.' + QLatin1String(name); }

private:
    template <typename T> using Conv = T (ObjectReader::*)(const QJsonValue&, const QString&) const;

    template <typename T> T requireValue(const char* name, Conv<T> conv) const {
        const QJsonValue v = m_o.value(QLatin1String(name));
        // An explicit null counts as missing, the same as an absent member.
        if (v.isUndefined() || v.isNull()) throw Failure{member(name) + QStringLiteral(": missing")};
        return (this->*conv)(v, member(name));
    }
    template <typename T> std::optional<T> optionalValue(const char* name, Conv<T> conv) const {
        const QJsonValue v = m_o.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        // A member that is present but has the wrong type still throws; only absence and null give
        // none.
        return (this->*conv)(v, member(name));
    }
    static Failure wrongType(const QString& path, const char* expected) {
        return Failure{path + QStringLiteral(": wrong type (expected %1)").arg(QLatin1String(expected))};
    }
    QString asString(const QJsonValue& v, const QString& path) const {
        if (!v.isString()) throw wrongType(path, "a string");
        return v.toString();
    }
    QByteArray asBytes(const QJsonValue& v, const QString& path) const {
        if (!v.isString()) throw wrongType(path, "Base64 text");
        // Decoding stops at the first bad character instead of skipping it, so damaged data is
        // reported and not silently shortened. An empty string is valid and gives empty bytes.
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw Failure{path + QStringLiteral(": not valid Base64 text")};
        return *decoded;
    }
    bool asBool(const QJsonValue& v, const QString& path) const {
        if (!v.isBool()) throw wrongType(path, "true or false");
        return v.toBool();
    }
    // JSON has one number type, so wholeness is tested on the double: 3.0 is accepted and 1.5
    // refused. The result is taken with toInteger(), which keeps an integer above 2^53 exact where
    // the double would round it.
    qint64 asInteger(const QJsonValue& v, const QString& path) const {
        if (!v.isDouble()) throw wrongType(path, "an integer");
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d) throw wrongType(path, "an integer");
        if (d < -9.3e18 || d > 9.3e18) throw Failure{path + QStringLiteral(": out of range")};
        return v.toInteger(qint64(d));
    }
    QDateTime asDate(const QJsonValue& v, const QString& path) const {
        if (!v.isDouble() || !std::isfinite(v.toDouble())) throw wrongType(path, "a number of seconds");
        const double d = v.toDouble();
        // About ±292 000 years keeps the milliseconds in range.
        if (std::fabs(d) > 9.0e12) throw Failure{path + QStringLiteral(": date out of range")};
        return QuillmarStruct::dateFromReferenceSeconds(d);
    }
    QJsonArray asArray(const QJsonValue& v, const QString& path) const {
        if (!v.isArray()) throw wrongType(path, "an array");
        return v.toArray();
    }

    QJsonObject m_o;
    QString m_path;
};

// Reads a required array of objects into a container, stopping at the first bad element. Each
// element's reader gets an indexed path, so nested arrays build paths such as
// "items[3].pasteItemData[0].data".
template <typename C, typename F> C readArray(const ObjectReader& parent, const char* name, F read) {
    const QJsonArray array = parent.array(name);
    C out;
    // Works for QList and std::vector alike; a type used for C needs reserve() and push_back().
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = parent.member(name) + QStringLiteral("[%1]").arg(i);
        // Checked here because toObject() on another type would give an empty object, and the
        // error would then wrongly speak of a missing member.
        if (!array.at(i).isObject()) throw Failure{path + QStringLiteral(": wrong type (expected an object)")};
        out.push_back(read(ObjectReader(array.at(i).toObject(), path)));
    }
    return out;
}

PasteListStruct readList(const ObjectReader& r) {
    PasteListStruct l;
    l.listStyle = r.integer<qint16>("listStyle");
    l.listType = r.integer<qint16>("listType");
    l.name = r.string("name");
    l.sortWeight = r.integer<qint16>("sortWeight");
    l.filterRuleData = r.optionalBytes("filterRuleData");
    return l;
}

ApplicationStruct readApplication(const ObjectReader& r) {
    ApplicationStruct a;
    a.bundleID = r.string("bundleID");
    a.icon = r.bytes("icon");
    a.name = r.string("name");
    a.path = r.string("path");
    return a;
}

// Braces evaluate their values from left to right, so a bad type is reported before bad data.
PasteItemDataStruct readData(const ObjectReader& r) { return PasteItemDataStruct{r.string("type"), r.bytes("data")}; }

// Optional members stay empty when absent, and anything else missing rejects the whole item. The
// narrow colorHex is range-checked through integer<qint32>().
PasteItemStruct readItem(const ObjectReader& r) {
    PasteItemStruct i;
    i.appBundleID = r.optionalString("appBundleID");
    i.baseUniformType = r.string("baseUniformType");
    i.checksum = r.string("checksum");
    i.colorHex = r.integer<qint32>("colorHex");
    i.copyCount = r.integer<qint64>("copyCount");
    i.fileUrlData = r.optionalBytes("fileUrlData");
    i.rtfData = r.optionalBytes("rtfData");
    i.secondaryUniformType = r.optionalString("secondaryUniformType");
    i.text = r.optionalString("text");
    i.thumbnailImage = r.optionalBytes("thumbnailImage");
    i.timestamp = r.date("timestamp");
    i.title = r.optionalString("title");
    i.urlData = r.optionalBytes("urlData");
    i.listName = r.optionalString("listName");
    i.pasteItemData = readArray<std::vector<PasteItemDataStruct>>(r, "pasteItemData", readData);
    return i;
}

ExcludeRuleStruct readRule(const ObjectReader& r) { return ExcludeRuleStruct{r.string("bundleID"), r.boolean("enabled")}; }

} // namespace

double QuillmarStruct::referenceSeconds(const QDateTime& date) {
    // An invalid date is written as 0, so it reads back as the reference date, 2001-01-01 00:00
    // UTC.
    if (!date.isValid()) return 0;
    // The subtraction is done in whole milliseconds before dividing: a date 1500 ms after the
    // reference gives 1.5.
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime QuillmarStruct::dateFromReferenceSeconds(double seconds) {
    // Rounds because the product can fall just below the whole number: 1.005 * 1000 gives
    // 1004.9999999999999, which truncation would turn into 1004 and lose a millisecond.
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, QTimeZone::utc());
}

// Builds the whole text in memory, including the Base64 of all item data, so its size grows with
// the backup; QuillmarStructStreamWriter writes the same members in pieces.
QByteArray QuillmarStruct::encodeJSON() const {
    JsonWriter w;
    w.beginObject();
    writeArray(w, "lists", lists, writeList);
    writeArray(w, "applications", applications, writeApplication);
    writeArray(w, "items", items, writeItem);
    writeArray(w, "excludeRules", excludeRules, writeRule);
    w.endObject();
    return w.out;
}

std::variant<QuillmarStruct, QuillmarStruct::DecodeError> QuillmarStruct::decodeJSON(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return DecodeError{QStringLiteral("The file is not valid JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)};
    // A top-level array is valid JSON too, so it passes the parser and has to be refused here.
    if (!doc.isObject()) return DecodeError{QStringLiteral("The file is not a backup: its top level is not an object")};
    try {
        // The root has an empty path, so its members are named without a leading dot. Members with
        // other names are ignored.
        const ObjectReader root(doc.object(), QString());
        QuillmarStruct s;
        s.lists = readArray<QList<PasteListStruct>>(root, "lists", readList);
        s.applications = readArray<QList<ApplicationStruct>>(root, "applications", readApplication);
        s.items = readArray<QList<PasteItemStruct>>(root, "items", readItem);
        s.excludeRules = readArray<QList<ExcludeRuleStruct>>(root, "excludeRules", readRule);
        return s;
    } catch (const Failure& f) {
        return DecodeError{QStringLiteral("The backup cannot be read: %1").arg(f.message)};
    }
}

// ---- the document piece by piece

struct QuillmarStructStreamWriter::State {
    explicit State(QIODevice& d) : device(d) {}
    QIODevice& device;
    JsonWriter w;
    bool failed = false;
    void flush(bool force = false) {
        // After a failed write the text is thrown away, so later calls neither write a document
        // with a gap in it nor let the buffer grow.
        if (failed) {
            w.out.clear();
            return;
        }
        // Gathers about a megabyte before writing, so many small records do not each cost a device
        // call. A single large record can push the buffer well past that.
        if (!force && w.out.size() < 1 << 20) return;
        // Writing fewer bytes than asked counts as a failure, since the rest is cleared and not
        // tried again.
        if (!w.out.isEmpty() && device.write(w.out) != w.out.size()) failed = true;
        w.out.clear();
    }
};

// Opens the top-level object in the buffer; nothing reaches the device yet. The writer keeps a
// reference to the device, which must outlive it.
QuillmarStructStreamWriter::QuillmarStructStreamWriter(QIODevice& device) : m_state(std::make_unique<State>(device)) {
    m_state->w.beginObject();
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
QuillmarStructStreamWriter::~QuillmarStructStreamWriter() = default;

void QuillmarStructStreamWriter::writeLists(const QList<PasteListStruct>& lists) {
    writeArray(m_state->w, "lists", lists, writeList);
    m_state->flush();
}

void QuillmarStructStreamWriter::writeApplications(const QList<ApplicationStruct>& applications) {
    writeArray(m_state->w, "applications", applications, writeApplication);
    m_state->flush();
}

// Starts the items array, which writeItem() fills and endItems() closes. The order of calls is not
// checked: calling writeItem() outside this pair would produce broken JSON.
void QuillmarStructStreamWriter::beginItems() {
    m_state->w.key("items");
    m_state->w.beginArray();
}

void QuillmarStructStreamWriter::writeItem(const PasteItemStruct& item) {
    // Adds the comma and indentation. The call below needs its leading ::, because the method of
    // the same name hides the free function.
    m_state->w.element();
    ::writeItem(m_state->w, item);
    m_state->flush();
}

void QuillmarStructStreamWriter::endItems() { m_state->w.endArray(); }

// Leaves the text in the buffer; finish() writes it out.
void QuillmarStructStreamWriter::writeExcludeRules(const QList<ExcludeRuleStruct>& rules) {
    writeArray(m_state->w, "excludeRules", rules, writeRule);
}

// Closes the object and forces out what is still buffered. Without this call the end of the
// document is lost, and the result is the only one that covers the last write.
bool QuillmarStructStreamWriter::finish() {
    m_state->w.endObject();
    m_state->flush(true);
    return !m_state->failed;
}

// Turns true only once a flush has tried to write, so a full disk may show up some records late.
// It lets a long export stop early.
bool QuillmarStructStreamWriter::failed() const { return m_state->failed; }

namespace {

// Hands out the raw bytes of one JSON value at a time from a device, keeping only the value
// being read in memory.
class ValueScanner {
public:
    ValueScanner(QIODevice& device, qint64 maxValueBytes) : m_device(device), m_max(maxValueBytes) {}

    // The next character that is not white space, consumed; 0 at the end of the input.
    char next() {
        skipSpace();
        if (!fill(1)) return 0;
        return m_buffer[m_pos++];
    }
    char peek() {
        skipSpace();
        if (!fill(1)) return 0;
        return m_buffer[m_pos];
    }
    // A JSON string, the opening quote not yet consumed.
    QString string(const QString& path) {
        const QByteArray raw = value(path);
        if (raw.isEmpty() || raw.front() != '"') throw Failure{path + QStringLiteral(": wrong type (expected a string)")};
        // Wrapped in brackets so that QJsonDocument, which takes an object or array at the top
        // level, can decode the escapes.
        const QJsonDocument doc = QJsonDocument::fromJson("[" + raw + "]");
        if (!doc.isArray() || !doc.array().at(0).isString()) throw Failure{path + QStringLiteral(": not a valid string")};
        return doc.array().at(0).toString();
    }
    // The bytes of the next value (object, array, string, number or literal), bounded.
    QByteArray value(const QString& path) {
        skipSpace();
        if (!fill(1)) throw Failure{path + QStringLiteral(": the file ends early")};
        // Stays valid while more is read: m_pos does not move during the scan, and readMore()
        // drops old bytes only once m_pos has reached the end of the buffer.
        const qsizetype start = m_pos;
        int depth = 0;
        bool inString = false, escaped = false;
        qsizetype i = m_pos;
        const char first = m_buffer[m_pos];
        // Numbers and literals have no closing mark, so they end at the next delimiter, which is
        // left for the caller to read.
        const bool scalar = first != '{' && first != '[' && first != '"';
        while (true) {
            if (i >= m_buffer.size()) {
                // Checked before each further read, so an endless value is stopped after about one
                // chunk beyond the limit and cannot fill the memory.
                if (i - start > m_max) throw Failure{path + QStringLiteral(": a record larger than %1 MB").arg(m_max / (1024 * 1024))};
                // Keep the value's start in the buffer while more is read.
                if (!readMore()) {
                    // A number or literal can end with the input itself; a string, object or array
                    // that does so is cut off.
                    if (scalar && i > start) break;
                    throw Failure{path + QStringLiteral(": the file ends early")};
                }
                continue;
            }
            const char c = m_buffer[i];
            if (inString) {
                // The character after a backslash is skipped, so the quote in "a\"b" does not end
                // the string, and the two backslashes in "a\\" leave its last quote active.
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') {
                    inString = false;
                    // At depth 0 the string is the value itself; deeper down it is just a part of
                    // the enclosing object or array.
                    if (depth == 0) { ++i; break; }
                }
            } else if (scalar) {
                // When the value starts with a delimiter, as in [,], the loop stops at once and
                // returns no bytes; the callers that parse the result refuse that.
                if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\n' || c == '\r' || c == '\t') break;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0) { ++i; break; }
                if (depth < 0) throw Failure{path + QStringLiteral(": not valid JSON")};
            }
            ++i;
        }
        // Needed again for a value whose end was already in the buffer, which never reached the
        // check above.
        if (i - start > m_max) throw Failure{path + QStringLiteral(": a record larger than %1 MB").arg(m_max / (1024 * 1024))};
        // A copy, so compact() may move the buffer afterwards.
        QByteArray out = m_buffer.mid(start, i - start);
        m_pos = i;
        compact();
        return out;
    }
    bool atEnd() {
        skipSpace();
        return !fill(1);
    }

private:
    void skipSpace() {
        while (fill(1)) {
            const char c = m_buffer[m_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++m_pos;
        }
    }
    // Makes sure that at least n unread bytes are buffered; false means that the input ended
    // first.
    bool fill(qsizetype n) {
        while (m_buffer.size() - m_pos < n)
            if (!readMore()) return false;
        return true;
    }
    bool readMore() {
        // Clears the buffer only when everything in it has been consumed. In the middle of a value
        // it must grow instead, because value() still needs the start.
        if (m_pos > 0 && m_pos == m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
        }
        const QByteArray chunk = m_device.read(1 << 20);
        // An empty read is taken as the end of the input, so the device has to be one that returns
        // data whenever some is left, such as a file.
        if (chunk.isEmpty()) return false;
        m_buffer += chunk;
        return true;
    }
    void compact() {
        // Waits for more than a megabyte of consumed bytes, so that small records do not each
        // shift the whole buffer.
        if (m_pos > (1 << 20)) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
    }
    QIODevice& m_device;
    qint64 m_max;
    QByteArray m_buffer;
    // Index of the first unread byte in m_buffer; everything before it has been consumed.
    qsizetype m_pos = 0;
};

QJsonObject parseRecord(const QByteArray& raw, const QString& path) {
    // The empty case comes from a missing element: after the comma in [{...},] the scanner returns
    // no bytes, and the trailing comma is reported here.
    if (raw.isEmpty() || raw.front() != '{') throw Failure{path + QStringLiteral(": wrong type (expected an object)")};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw Failure{path + QStringLiteral(": not valid JSON (%1)").arg(error.errorString())};
    return doc.object();
}

} // namespace

QuillmarStructStreamReader::QuillmarStructStreamReader(QIODevice& device, qint64 maxRecordBytes)
    : m_device(device), m_maxRecordBytes(maxRecordBytes) {}

// Walks the top-level object and passes each record to its callback as soon as it is read, in the
// order of the file. A failure can therefore come after many callbacks have run, so the caller
// must be ready to undo what they did.
std::optional<QuillmarStruct::DecodeError> QuillmarStructStreamReader::read(const Callbacks& callbacks) {
    m_stopped = false;
    ValueScanner scan(m_device, m_maxRecordBytes);
    // A type of its own, so that a callback's wish to stop leaves the nested loops without being
    // mistaken for a failure.
    struct Stop {};
    try {
        if (scan.next() != '{') return QuillmarStruct::DecodeError{QStringLiteral("The file is not a backup: its top level is not an object")};
        bool seen[4] = {false, false, false, false};
        // The positions are the case numbers in the switch below and the indexes of `seen`, so all
        // three must change together.
        static const char* const names[4] = {"lists", "applications", "items", "excludeRules"};
        // An empty object is well formed and passes here; the check at the end then reports
        // "lists: missing".
        if (scan.peek() == '}') scan.next();
        else {
            while (true) {
                if (scan.peek() == 0) throw Failure{QStringLiteral("the file ends early")};
                if (scan.peek() != '"') throw Failure{QStringLiteral("The file is not valid JSON: a member name is missing")};
                const QString key = scan.string(QStringLiteral("a member name"));
                if (scan.next() != ':') throw Failure{QStringLiteral("%1: not valid JSON").arg(key)};
                int which = -1;
                for (int n = 0; n < 4; ++n)
                    if (key == QLatin1String(names[n])) which = n;
                if (which < 0) {
                    // Still read under the size limit, so an unknown member larger than one record
                    // may be makes the read fail.
                    scan.value(key); // an unknown member: skipped
                } else {
                    if (seen[which]) throw Failure{key + QStringLiteral(": appears twice")};
                    seen[which] = true;
                    if (scan.next() != '[') throw Failure{key + QStringLiteral(": wrong type (expected an array)")};
                    // An empty array is handled apart, because the loop below expects an element
                    // first.
                    if (scan.peek() == ']') scan.next();
                    else {
                        for (qsizetype index = 0;; ++index) {
                            const QString path = key + QStringLiteral("[%1]").arg(index);
                            // The path goes into both the parser and the reader, so a syntax error
                            // and a wrong member both name the same record.
                            const ObjectReader r(parseRecord(scan.value(path), path), path);
                            bool go = true;
                            // The record is read in full even when its callback is not set, so
                            // leaving out callbacks still checks the file. An unset callback
                            // counts as "go on".
                            switch (which) {
                            case 0: { const auto v = readList(r); go = !callbacks.list || callbacks.list(v); break; }
                            case 1: { const auto v = readApplication(r); go = !callbacks.application || callbacks.application(v); break; }
                            case 2: { const auto v = readItem(r); go = !callbacks.item || callbacks.item(v); break; }
                            case 3: { const auto v = readRule(r); go = !callbacks.excludeRule || callbacks.excludeRule(v); break; }
                            }
                            if (!go) throw Stop{};
                            const char c = scan.next();
                            if (c == ']') break;
                            if (c == 0) throw Failure{key + QStringLiteral(": the file ends early")};
                            if (c != ',') throw Failure{key + QStringLiteral(": not valid JSON after element %1").arg(index)};
                        }
                    }
                }
                // After a member only a comma or the closing brace may follow. A comma before the
                // brace fails in the next round, where a quoted name is expected.
                const char c = scan.next();
                if (c == '}') break;
                if (c == 0) throw Failure{QStringLiteral("the file ends early")};
                if (c != ',') throw Failure{QStringLiteral("The file is not valid JSON after the member %1").arg(key)};
            }
        }
        // Catches a second document or stray text after the closing brace.
        if (!scan.atEnd()) throw Failure{QStringLiteral("The file is not valid JSON: more follows the document")};
        // Members may come in any order, so absence is known only now, after the callbacks for the
        // others have run.
        for (int n = 0; n < 4; ++n)
            if (!seen[n]) throw Failure{QString::fromLatin1(names[n]) + QStringLiteral(": missing")};
        return std::nullopt;
    } catch (const Stop&) {
        // A stop also returns no error, so this flag is what separates it from a complete read.
        // The rest of the file has not been checked in that case.
        m_stopped = true;
        return std::nullopt;
    } catch (const Failure& f) {
        return QuillmarStruct::DecodeError{QStringLiteral("The backup cannot be read: %1").arg(f.message)};
    }
}
