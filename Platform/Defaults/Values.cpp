/*
 * Brings settings values into one stored form, codes them as tagged JSON and back, converts them
 * between kinds and prints them as property-list text. normalized() has to come first: kindOf()
 * knows only the exact types it produces, and the encoder, the readers and the printer all switch
 * on kindOf(). Normalizing, comparing, coding and printing each recurse into lists and maps. The
 * functions share no state, so a result depends on the arguments alone.
 */
#include "Platform/Defaults/Values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include <cmath>
#include <limits>

namespace defaults {

namespace {

constexpr auto kTypeKey = "type";
constexpr auto kValueKey = "value";

// These names are written to the file, so changing one makes existing entries undecodable. A new
// kind needs a case here and a place in the list of kindFromName(), or its entries encode but do
// not decode.
const char* kindName(ValueKind k) {
    switch (k) {
    case ValueKind::Boolean: return "bool";
    case ValueKind::Integer: return "integer";
    case ValueKind::Double: return "double";
    case ValueKind::String: return "string";
    case ValueKind::Data: return "data";
    case ValueKind::Date: return "date";
    case ValueKind::Array: return "array";
    case ValueKind::Dictionary: return "dictionary";
    case ValueKind::None: break;
    }
    return "";
}

ValueKind kindFromName(const QString& name) {
    for (ValueKind k : {ValueKind::Boolean, ValueKind::Integer, ValueKind::Double, ValueKind::String, ValueKind::Data,
                        ValueKind::Date, ValueKind::Array, ValueKind::Dictionary})
        if (name == QLatin1String(kindName(k))) return k;
    return ValueKind::None;
}

QJsonValue encodeDouble(double d) {
    // JSON has no text for these; keep them as the words the reader understands.
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return d;
}

// Any JSON number is taken, whole or not; otherwise only the three words of encodeDouble() count.
// toString() is empty for a value that is not a string, so true or an array matches none of them.
std::optional<double> decodeDouble(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    const QString s = v.toString();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    return std::nullopt;
}

std::optional<qint64> decodeInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // A whole number comes out of toVariant() as LongLong with all 64 bits, where a detour through
    // double would round above 2^53.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong) return var.toLongLong();
    const double d = v.toDouble();
    // A number held as a double must be whole and in range, so 5.5 fails. The literal is 2^63: its
    // negative fits qint64 and is accepted, while 2^63 itself does not fit, hence < on one side
    // and >= on the other.
    if (std::trunc(d) != d || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
    return qint64(d);
}

// Skips leading white space and returns the position of the first other character.
qsizetype skipSpace(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    return i;
}

// ASCII digits only. QChar::isDigit() also accepts digits of other scripts, for which subtracting
// '0' gives no digit value.
bool isDigit(QChar c) { return c >= '0' && c <= '9'; }

// Casting NaN or an out-of-range double to qint64 is undefined in C++, so those cases are settled
// first. The cast cuts toward zero: -2.9 gives -2.
qint64 saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

bool isBareWordChar(QChar c) {
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
           u == '.' || u == '/' || u == ':';
}

// An empty string is not bare and prints as a pair of quotes. A minus sign is no bare character
// either, so the string -1 is quoted while the number -1 is not.
QString quotedIfNeeded(const QString& s) {
    bool bare = !s.isEmpty();
    for (QChar c : s)
        if (!isBareWordChar(c)) {
            bare = false;
            break;
        }
    if (bare) return s;
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        switch (c.unicode()) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + '"';
}

QString dataDescription(const QByteArray& d) {
    QString out = QStringLiteral("<");
    const QByteArray hex = d.toHex();
    // Eight hex digits are four bytes: the bytes 00 01 fe 10 20 give <0001fe10 20>. The last group
    // may be shorter, and empty data gives <>.
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0) out += ' ';
        out += QString::fromLatin1(hex.mid(i, 8));
    }
    return out + '>';
}

} // namespace

// Matches exact type ids and converts nothing, so an int, a float or a QStringList is None until
// normalized() has changed it.
ValueKind kindOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return ValueKind::Boolean;
    case QMetaType::LongLong: return ValueKind::Integer;
    case QMetaType::Double: return ValueKind::Double;
    case QMetaType::QString: return ValueKind::String;
    case QMetaType::QByteArray: return ValueKind::Data;
    case QMetaType::QDateTime: return ValueKind::Date;
    case QMetaType::QVariantList: return ValueKind::Array;
    case QMetaType::QVariantMap: return ValueKind::Dictionary;
    default: return ValueKind::None;
    }
}

// One element without a kind, at any depth, fails the whole container, so a caller never gets part
// of a list or map.
std::optional<QVariant> normalized(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return QVariant(v.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong: return QVariant(qint64(v.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // Up to 2^63 - 1 an unsigned value stays an integer. Above that qint64 cannot hold it and
        // it becomes a double, which may round: 2^63 + 1 becomes 2^63.
        if (u <= qulonglong(std::numeric_limits<qint64>::max())) return QVariant(qint64(u));
        return QVariant(double(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: return QVariant(v.toDouble());
    case QMetaType::QString: return v;
    case QMetaType::QUrl: return QVariant(v.toUrl().toString());
    case QMetaType::QByteArray: return v;
    case QMetaType::QDateTime: {
        const QDateTime d = v.toDateTime();
        if (!d.isValid()) return std::nullopt;
        // The instant is kept but the time zone is not: 09:00 at +02:00 is stored as 07:00 UTC.
        return QVariant(d.toUTC());
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& e : v.toList()) {
            auto n = normalized(e);
            if (!n) return std::nullopt;
            out.append(*n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            auto n = normalized(it.value());
            if (!n) return std::nullopt;
            out.insert(it.key(), *n);
        }
        return QVariant(out);
    }
    default: return std::nullopt;
    }
}

bool identical(const QVariant& a, const QVariant& b) {
    // Tested first because QVariant's own == converts between numeric types and would find 1 equal
    // to 1.0.
    if (a.typeId() != b.typeId()) return false;
    if (!a.isValid()) return true;
    switch (kindOf(a)) {
    case ValueKind::Array: {
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!identical(la[i], lb[i])) return false;
        return true;
    }
    case ValueKind::Dictionary: {
        const QVariantMap ma = a.toMap(), mb = b.toMap();
        if (ma.size() != mb.size()) return false;
        // Both maps run in ascending key order and have the same size, so walking them in step
        // compares matching entries, and jt cannot pass its end.
        for (auto it = ma.begin(), jt = mb.begin(); it != ma.end(); ++it, ++jt)
            if (it.key() != jt.key() || !identical(it.value(), jt.value())) return false;
        return true;
    }
    case ValueKind::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        // NaN is unequal to itself under ==, so without the second test it would differ from its
        // own copy. 0.0 and -0.0 count as the same.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    default: return a == b;
    }
}

// Expects normalized input. A value without a kind becomes JSON null, which decodeValue() rejects;
// inside a container that makes the whole container undecodable.
QJsonValue encodeValue(const QVariant& v) {
    const ValueKind kind = kindOf(v);
    QJsonValue value;
    switch (kind) {
    case ValueKind::Boolean: value = v.toBool(); break;
    case ValueKind::Integer: value = QJsonValue(qint64(v.toLongLong())); break;
    case ValueKind::Double: value = encodeDouble(v.toDouble()); break;
    case ValueKind::String: value = v.toString(); break;
    case ValueKind::Data: value = QString::fromLatin1(v.toByteArray().toBase64()); break;
    case ValueKind::Date: value = v.toDateTime().toUTC().toString(Qt::ISODateWithMs); break;
    case ValueKind::Array: {
        QJsonArray a;
        for (const QVariant& e : v.toList()) a.append(encodeValue(e));
        value = a;
        break;
    }
    case ValueKind::Dictionary: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) o.insert(it.key(), encodeValue(it.value()));
        value = o;
        break;
    }
    case ValueKind::None: return QJsonValue();
    }
    // The integer 5 leaves as {"type": "integer", "value": 5}. The tag is needed because JSON has
    // one number type and none for data or dates.
    return QJsonObject{{kTypeKey, QString::fromLatin1(kindName(kind))}, {kValueKey, value}};
}

// The JSON value must fit its tag, so an integer entry holding the string "5" yields none. As in
// normalized(), one bad element fails the whole container.
std::optional<QVariant> decodeValue(const QJsonValue& json) {
    if (!json.isObject()) return std::nullopt;
    const QJsonObject o = json.toObject();
    const QJsonValue value = o.value(kValueKey);
    switch (kindFromName(o.value(kTypeKey).toString())) {
    case ValueKind::Boolean:
        if (!value.isBool()) return std::nullopt;
        return QVariant(value.toBool());
    case ValueKind::Integer: {
        auto i = decodeInteger(value);
        if (!i) return std::nullopt;
        return QVariant(*i);
    }
    case ValueKind::Double: {
        auto d = decodeDouble(value);
        if (!d) return std::nullopt;
        return QVariant(*d);
    }
    case ValueKind::String:
        if (!value.isString()) return std::nullopt;
        return QVariant(value.toString());
    case ValueKind::Data: {
        if (!value.isString()) return std::nullopt;
        // A stray character fails the entry here; the default mode would skip it and return
        // different bytes.
        auto r = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return std::nullopt;
        return QVariant(*r);
    }
    case ValueKind::Date: {
        const QDateTime d = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!value.isString() || !d.isValid()) return std::nullopt;
        return QVariant(d.toUTC());
    }
    case ValueKind::Array: {
        if (!value.isArray()) return std::nullopt;
        QVariantList out;
        for (const QJsonValue& e : value.toArray()) {
            auto d = decodeValue(e);
            if (!d) return std::nullopt;
            out.append(*d);
        }
        return QVariant(out);
    }
    case ValueKind::Dictionary: {
        if (!value.isObject()) return std::nullopt;
        QVariantMap out;
        const QJsonObject m = value.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            auto d = decodeValue(it.value());
            if (!d) return std::nullopt;
            out.insert(it.key(), *d);
        }
        return QVariant(out);
    }
    case ValueKind::None: break;
    }
    return std::nullopt;
}

// After white space, one sign and any zeros, the next character alone decides: "-007" and "Yes"
// are true, "000" and "no" are false. "0.5" is false as well, since a dot follows the skipped
// zero, although toBool() finds the number 0.5 true.
bool stringBoolValue(const QString& s) {
    qsizetype i = skipSpace(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const QChar c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

qint64 stringIntegerValue(const QString& s) {
    qsizetype i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate negatively so that the smallest value fits; saturate on overflow.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 acc = 0;
    bool overflow = false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int digit = s[i].unicode() - '0';
        // Checked before multiplying, as signed overflow is undefined. With acc at
        // -922337203685477580, a digit 8 makes the limit -922337203685477580 and passes, landing
        // exactly on the smallest value; a 9 makes it -922337203685477579 and overflows. Once set,
        // the flag decides the result whatever digits follow.
        if (acc < (kMin + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? kMin : std::numeric_limits<qint64>::max();
    if (negative) return acc;
    // The smallest value has no positive counterpart in qint64, so "9223372036854775808" without a
    // minus gives the largest value instead of being negated.
    return acc == kMin ? std::numeric_limits<qint64>::max() : -acc;
}

double stringDoubleValue(const QString& s) {
    const qsizetype start = skipSpace(s);
    qsizetype i = start;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const qsizetype mantissa = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    bool digits = i > mantissa;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const qsizetype frac = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        digits = digits || i > frac;
    }
    if (!digits) return 0;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        qsizetype j = i + 1;
        bool neg = false;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) neg = s[j++] == '-';
        const qsizetype exp = j;
        while (j < s.size() && isDigit(s[j])) ++j;
        if (j > exp) {
            i = j;
            negativeExponent = neg;
        }
    }
    bool ok = false;
    const double d = QLocale::c().toDouble(QStringView(s).mid(start, i - start), &ok);
    if (ok) return d;
    // Out of range: too small reads as 0, too large as infinity.
    if (negativeExponent) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

bool toBool(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Boolean: return v.toBool();
    case ValueKind::Integer: return v.toLongLong() != 0;
    // No truncation comes first, so 0.1 is true, and so is NaN.
    case ValueKind::Double: return v.toDouble() != 0;
    case ValueKind::String: return stringBoolValue(v.toString());
    default: return false;
    }
}

qint64 toInteger(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Boolean: return v.toBool() ? 1 : 0;
    case ValueKind::Integer: return v.toLongLong();
    case ValueKind::Double: return saturate(v.toDouble());
    case ValueKind::String: return stringIntegerValue(v.toString());
    default: return 0;
    }
}

double toDouble(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Boolean: return v.toBool() ? 1 : 0;
    case ValueKind::Integer: return double(v.toLongLong());
    case ValueKind::Double: return v.toDouble();
    case ValueKind::String: return stringDoubleValue(v.toString());
    default: return 0;
    }
}

QString numberText(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Catches -0.0 too, so both zeros print without a sign.
    if (d == 0) return QStringLiteral("0");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// None, not an empty string, for the other kinds lets a caller tell a list or data from a stored
// string that is empty.
std::optional<QString> toStringValue(const QVariant& v) {
    switch (kindOf(v)) {
    case ValueKind::Boolean: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case ValueKind::Integer: return QString::number(v.toLongLong());
    case ValueKind::Double: return numberText(v.toDouble());
    case ValueKind::String: return v.toString();
    default: return std::nullopt;
    }
}

// Scalars return bare text, while containers start with the indentation of their own level. The
// parent has already written its part by then, so a list inside a top-level list begins after
// eight spaces, four from each.
QString propertyListDescription(const QVariant& v, int indentLevel) {
    const QString inner(4 * (indentLevel + 1), ' ');
    const QString outer(4 * indentLevel, ' ');
    switch (kindOf(v)) {
    case ValueKind::Boolean:
    case ValueKind::Integer:
    // Dereferenced without a test because toStringValue() has text for each of these three kinds.
    case ValueKind::Double: return *toStringValue(v);
    case ValueKind::String: return quotedIfNeeded(v.toString());
    case ValueKind::Data: return dataDescription(v.toByteArray());
    case ValueKind::Date:
        return quotedIfNeeded(v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + " +0000");
    case ValueKind::Array: {
        const QVariantList l = v.toList();
        // Without this case, joining no parts would leave a blank line between the brackets.
        if (l.isEmpty()) return outer + "(\n" + outer + ")";
        QStringList parts;
        for (const QVariant& e : l) parts << inner + propertyListDescription(e, indentLevel + 1);
        return outer + "(\n" + parts.join(",\n") + "\n" + outer + ")";
    }
    case ValueKind::Dictionary: {
        const QVariantMap m = v.toMap(); // QMap keeps its keys in ascending order
        QString out = outer + "{\n";
        // Each entry, the last included, ends with a semicolon, whereas list elements have commas
        // only between them. An empty map needs no case of its own.
        for (auto it = m.begin(); it != m.end(); ++it)
            out += inner + quotedIfNeeded(it.key()) + " = " + propertyListDescription(it.value(), indentLevel + 1) +
                   ";\n";
        return out + outer + "}";
    }
    case ValueKind::None: break;
    }
    return {};
}

} // namespace defaults
