#include "QuillmarKit/QuillmarStruct.h"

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
    QByteArray out;

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // Before a member's value.
    void key(const char* name) {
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
    void optionalString(const char* name, const std::optional<QString>& s) { if (s) stringMember(name, *s); }
    void optionalBytes(const char* name, const std::optional<QByteArray>& b) { if (b) bytesMember(name, *b); }

private:
    struct Level {
        bool empty = true;
    };
    QList<Level> m_levels;
    bool m_pendingValue = false;

    template <typename F> void value(F write) {
        m_pendingValue = false;
        write();
    }
    void open(char c) {
        m_pendingValue = false;
        out += c;
        m_levels.append(Level{});
    }
    void close(char c) {
        const bool empty = m_levels.takeLast().empty;
        if (!empty) newline();
        out += c;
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
        out += QByteArray(2 * m_levels.size(), ' ');
    }
    void writeString(const QString& s) {
        out += '"';
        const QByteArray utf8 = s.toUtf8();
        for (char ch : utf8) {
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
    QString message;
};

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
        if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
            throw Failure{member(name) + QStringLiteral(": %1 is out of range").arg(v)};
        return I(v);
    }
    QJsonArray array(const char* name) const { return requireValue(name, &ObjectReader::asArray); }
    QString member(const char* name) const { return m_path.isEmpty() ? QString::fromLatin1(name) : m_path + '.' + QLatin1String(name); }

private:
    template <typename T> using Conv = T (ObjectReader::*)(const QJsonValue&, const QString&) const;

    template <typename T> T requireValue(const char* name, Conv<T> conv) const {
        const QJsonValue v = m_o.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull()) throw Failure{member(name) + QStringLiteral(": missing")};
        return (this->*conv)(v, member(name));
    }
    template <typename T> std::optional<T> optionalValue(const char* name, Conv<T> conv) const {
        const QJsonValue v = m_o.value(QLatin1String(name));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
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
        auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw Failure{path + QStringLiteral(": not valid Base64 text")};
        return *decoded;
    }
    bool asBool(const QJsonValue& v, const QString& path) const {
        if (!v.isBool()) throw wrongType(path, "true or false");
        return v.toBool();
    }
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

template <typename C, typename F> C readArray(const ObjectReader& parent, const char* name, F read) {
    const QJsonArray array = parent.array(name);
    C out;
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = parent.member(name) + QStringLiteral("[%1]").arg(i);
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

PasteItemDataStruct readData(const ObjectReader& r) { return PasteItemDataStruct{r.string("type"), r.bytes("data")}; }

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
    if (!date.isValid()) return 0;
    return double(date.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime QuillmarStruct::dateFromReferenceSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + kReferenceEpochMs, QTimeZone::utc());
}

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
    if (!doc.isObject()) return DecodeError{QStringLiteral("The file is not a backup: its top level is not an object")};
    try {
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
