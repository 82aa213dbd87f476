/*
 * Turns filter rules into JSON and back, and supplies the equality, hashes, default conditions and
 * display texts that go with them. Encoding appends to one byte buffer, with writePredicate()
 * serving both whole rules and single conditions. Decoding lets Qt parse the bytes, then Reader
 * walks the values and stops at the first fault. Both directions take their member names and date
 * words from the same stringValue() and rawValue() functions, so a change to one of those words
 * makes stored rules read differently or not at all. Display texts take a separate path through
 * text() and don't affect what is stored.
 */
#include "SmartListCore/FilterRule.h"

#include "Platform/Core/L10n.h"
#include "Platform/Desktop/DefaultApplications.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace {

const char* const kBundle = "SmartListKit_SmartListKit";

// The left column holds the keys that description() and ContentType::allContentTypes() ask for, so
// a key renamed here has to be renamed there too. The right column is the English text.
const platform::L10nTable kStrings(kBundle, {
    {"any", "any"},
    {"all", "all"},
    {"predicate-type.from-the-app", "From the App"},
    {"predicate-type.creation-date", "Creation Date"},
    {"predicate-type.content-type", "Content Type"},
    {"predicate-type.contain-text", "Contain Text"},
    {"dynamic-date-type.is-today", "is today"},
    {"dynamic-date-type.is-yesterday", "is yesterday"},
    {"dynamic-date-type.is-this-week", "is this week"},
    {"dynamic-date-type.is-this-month", "is this month"},
    {"dynamic-date-type.is-this-year", "is this year"},
    {"creation-date.is-the-date", "is the date"},
    {"content-type.text", "Text"},
    {"content-type.image", "Image"},
    {"content-type.link", "Link"},
    {"content-type.file", "File"},
    {"content-type.color", "Color"},
});

// Keys are converted as Latin-1, so they have to stay within that range.
QString text(const char* key) { return platform::L10n::string(QString::fromLatin1(kBundle), QString::fromLatin1(key)); }

// Used when an object holds no member name that the reader knows, for a condition as well as for
// its date.
const QString kUnableToDecodeEnum = QStringLiteral("Unabled to decode enum.");

} // namespace

// ---- ComposeType, DynamicDateType

std::optional<ComposeType> composeTypeFromRawValue(qint64 raw) {
    // The 64-bit parameter lets a number from JSON be compared unnarrowed: 4294967297 cut down to
    // 32 bits would become 1 and pass as all.
    if (raw == 0) return ComposeType::any;
    if (raw == 1) return ComposeType::all;
    return std::nullopt;
}

const QList<ComposeType>& allComposeTypes() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const QList<ComposeType> cases{ComposeType::any, ComposeType::all};
    return cases;
}

// These words are what rules store, not what users see; description() gives the visible text.
QString rawValue(DynamicDateType t) {
    switch (t) {
    case DynamicDateType::today: return QStringLiteral("today");
    case DynamicDateType::yesterday: return QStringLiteral("yesterday");
    case DynamicDateType::thisWeek: return QStringLiteral("thisWeek");
    case DynamicDateType::thisMonth: return QStringLiteral("thisMonth");
    case DynamicDateType::thisYear: return QStringLiteral("thisYear");
    }
    // Reached only by a value outside the enum, since each case above returns.
    return QStringLiteral("today");
}

std::optional<DynamicDateType> dynamicDateTypeFromRawValue(const QString& raw) {
    // Searches through rawValue() instead of keeping a second list of words, so writing and
    // reading agree. The comparison is exact: "Today" gives none.
    for (DynamicDateType t : allDynamicDateTypes())
        if (rawValue(t) == raw) return t;
    return std::nullopt;
}

const QList<DynamicDateType>& allDynamicDateTypes() {
    // A new case has to be added here as well as in rawValue(): the lookup above tries only this
    // list, so a missing case would be written but not recognised when read.
    static const QList<DynamicDateType> cases{DynamicDateType::today, DynamicDateType::yesterday, DynamicDateType::thisWeek,
                                              DynamicDateType::thisMonth, DynamicDateType::thisYear};
    return cases;
}

// ---- Instant, CreationDateType

Instant Instant::fromDateTime(const QDateTime& dateTime) {
    // For 1.5 seconds past the reference date this is 978307201500 / 1000 - 978307200 = 1.5.
    return Instant{double(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceDateUnixSeconds};
}

QDateTime Instant::toDateTime() const {
    // Rounding, where a plain cast would cut off, keeps a product that lands just under a whole
    // millisecond from becoming one millisecond too early.
    const double ms = std::round((secondsSinceReferenceDate + referenceDateUnixSeconds) * 1000.0);
    // Beyond some 285 000 years either way there is no calendar day to speak of.
    if (!std::isfinite(ms) || std::fabs(ms) > 9.0e15) return QDateTime();
    // The cast is well defined because NaN, infinities and values beyond the limit have already
    // returned, and the limit lies well inside the range of qint64.
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), QTimeZone::utc());
}

DynamicDateType CreationDateType::dynamicDateType() const {
    // get_if gives null for the other case, so asking a static date for its range yields today and
    // throws nothing.
    if (const auto* t = std::get_if<DynamicDateType>(&m_value)) return *t;
    return DynamicDateType::today;
}

Instant CreationDateType::instant() const {
    if (const auto* i = std::get_if<Instant>(&m_value)) return *i;
    // A dynamic date answers with zero seconds, which is 2001-01-01 00:00:00 UTC and not a marker
    // for "no date". Check isDynamic() first.
    return Instant{};
}

size_t qHash(const CreationDateType& t, size_t seed) {
    // The case index goes into the seed before the payload, in step with operator==, which also
    // tells the two cases apart.
    seed = qHashMulti(seed, t.index());
    return t.isDynamic() ? qHash(t.dynamicDateType(), seed) : qHash(t.instant(), seed);
}

// ---- PredicateType

const QList<PredicateType::CodingKeys>& PredicateType::allCodingKeys() {
    // codingKey() tries only these entries, so a kind left out of this list could be written but
    // not read back.
    static const QList<CodingKeys> keys{CodingKeys::appBundleID, CodingKeys::creationDate, CodingKeys::uniformType,
                                        CodingKeys::containText};
    return keys;
}

// These texts are the member names in the stored JSON, written by writePredicate() and matched by
// codingKey().
QString PredicateType::stringValue(CodingKeys key) {
    switch (key) {
    case CodingKeys::appBundleID: return QStringLiteral("appBundleID");
    case CodingKeys::creationDate: return QStringLiteral("creationDate");
    case CodingKeys::uniformType: return QStringLiteral("uniformType");
    case CodingKeys::containText: return QStringLiteral("containText");
    }
    return {};
}

std::optional<PredicateType::CodingKeys> PredicateType::codingKey(const QString& text) {
    for (CodingKeys k : allCodingKeys())
        if (stringValue(k) == text) return k;
    return std::nullopt;
}

bool PredicateType::operator==(const PredicateType& o) const {
    // Kinds are compared first because three of them share m_string: an application condition "x"
    // and a text condition "x" are different.
    if (m_kind != o.m_kind) return false;
    if (m_kind == CodingKeys::creationDate) return m_date == o.m_date;
    return m_string == o.m_string;
}

size_t qHash(const PredicateType& t, size_t seed) {
    seed = qHashMulti(seed, t.index());
    // Hashes the same member that operator== compares for this kind, so equal conditions get equal
    // hashes. A new payload has to be added to both.
    if (t.kind() == PredicateType::CodingKeys::creationDate) return qHash(t.creationDateType(), seed);
    return qHash(t.string(), seed);
}

QString PredicateType::debugDescription() const {
    switch (m_kind) {
    case CodingKeys::appBundleID: return QStringLiteral("App Bundle ID: ") + m_string;
    case CodingKeys::creationDate:
        // Uses the display text of the range, so this output is for people to read and not for
        // parsing.
        if (m_date.isDynamic()) return QStringLiteral("Dynamic Date: ") + description(m_date.dynamicDateType());
        // The literal +0000 is true because the moment is formatted in UTC. Zero seconds gives
        // "Static Date: 2001-01-01 00:00:00 +0000"; an instant outside the range of toDateTime()
        // leaves the date part empty.
        return QStringLiteral("Static Date: ") +
               m_date.instant().toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QStringLiteral(" +0000");
    case CodingKeys::uniformType: return QStringLiteral("Content Type: ") + m_string;
    case CodingKeys::containText: return QStringLiteral("Contain Text: ") + m_string;
    }
    return {};
}

const PredicateType& PredicateType::defaultAppBundleID() {
    // The lambda runs once, on the first call. A file manager chosen as default later isn't picked
    // up until the program starts again.
    static const PredicateType value = [] {
        // The desktop's file manager is the application that opens folders.
        const auto entry = desktop::defaultApplicationForMimeType(QStringLiteral("inode/directory"));
        return appBundleID(entry ? entry->id : QString(QLatin1String("")));
    }();
    return value;
}

const PredicateType& PredicateType::defaultCreationDate() {
    static const PredicateType value = creationDate(CreationDateType::dynamicDate(DynamicDateType::today));
    return value;
}

const PredicateType& PredicateType::defaultUniformType() {
    // The same identifier as the first entry of ContentType::allContentTypes(), so a new row
    // starts on a kind the editor offers.
    static const PredicateType value = uniformType(QStringLiteral("public.text"));
    return value;
}

const PredicateType& PredicateType::defaultContainText() {
    static const PredicateType value = containText(QStringLiteral("Untitled"));
    return value;
}

const QList<PredicateType>& PredicateType::defaultPredicateTypes() {
    // Positions match PredicateType::index(), so entry 2 is the uniformType default. The first
    // call also triggers the file manager lookup if nothing has asked for it yet.
    static const QList<PredicateType> values{defaultAppBundleID(), defaultCreationDate(), defaultUniformType(),
                                             defaultContainText()};
    return values;
}

// ---- ContentType

QList<ContentType> ContentType::allContentTypes() {
    // The first string of each entry is the identifier, in the form a uniformType condition holds;
    // the second is only for display and is looked up afresh, not cached.
    return {
        {QStringLiteral("public.text"), text("content-type.text")},
        {QStringLiteral("public.image"), text("content-type.image")},
        {QStringLiteral("public.url"), text("content-type.link")},
        {QStringLiteral("public.file-url"), text("content-type.file")},
        {QStringLiteral("com.apple.cocoa.pasteboard.color"), text("content-type.color")},
    };
}

// ---- Display texts

QString description(ComposeType type) { return text(type == ComposeType::any ? "any" : "all"); }

QString description(DynamicDateType type) {
    switch (type) {
    case DynamicDateType::today: return text("dynamic-date-type.is-today");
    case DynamicDateType::yesterday: return text("dynamic-date-type.is-yesterday");
    case DynamicDateType::thisWeek: return text("dynamic-date-type.is-this-week");
    case DynamicDateType::thisMonth: return text("dynamic-date-type.is-this-month");
    case DynamicDateType::thisYear: return text("dynamic-date-type.is-this-year");
    }
    return {};
}

QString description(const CreationDateType& type) {
    return type.isDynamic() ? description(type.dynamicDateType()) : text("creation-date.is-the-date");
}

QString description(const PredicateType& type) {
    switch (type.kind()) {
    case PredicateType::CodingKeys::appBundleID: return text("predicate-type.from-the-app");
    case PredicateType::CodingKeys::creationDate: return text("predicate-type.creation-date");
    case PredicateType::CodingKeys::uniformType: return text("predicate-type.content-type");
    case PredicateType::CodingKeys::containText: return text("predicate-type.contain-text");
    }
    return {};
}

// ---- JSON writing

QString FilterRuleCodingError::logDescription() const {
    // A fault at the top level has an empty path and gets no suffix. A bad date in the first
    // condition ends in " (at predicateTypes.0.creationDate.staticDate)".
    return codingPath.isEmpty() ? description : description + QStringLiteral(" (at ") + codingPath.join(QLatin1Char('.')) + QLatin1Char(')');
}

namespace {

void writeString(QByteArray& out, const QString& s) {
    out += '"';
    // Escaping can work byte by byte because each byte of a multi-byte UTF-8 character is 0x80 or
    // above, so none can be mistaken for a quote, a backslash or a control character.
    const QByteArray utf8 = s.toUtf8();
    for (char ch : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative, pass the test for control
        // characters below and index hex out of bounds.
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
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch; // UTF-8 bytes of non-ASCII text go out as they are
            }
        }
    }
    out += '"';
}

bool writeNumber(QByteArray& out, double d) {
    // JSON has no form for NaN or infinity. Nothing has been appended at this point, and the
    // caller turns false into an error.
    if (!std::isfinite(d)) return false;
    // Whole numbers without a fraction; anything else in the shortest form that reads back
    // as the same double.
    if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0) {
        // Below 2^53 a whole double converts to qint64 exactly, so 86400.0 goes out as 86400.
        // Negative zero becomes 0, which still compares equal.
        out += QByteArray::number(qint64(d));
        return true;
    }
    char buf[64];
    // to_chars ignores the locale, so the decimal separator is a point everywhere. It writes no
    // terminating zero, hence the length taken from r.ptr. The shortest form of a double fits
    // easily in 64 characters.
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, int(r.ptr - buf));
    return true;
}

FilterRuleCodingError invalidDate(const QStringList& path) {
    return {FilterRuleCodingError::Kind::invalidValue, QStringLiteral("A static date is not a finite number."), path};
}

// Appends one condition, such as {"creationDate":{"dynamicDate":"today"}}, and returns none on
// success. After an error the buffer holds an unclosed object, so callers have to discard it, as
// both encoders below do. The path serves only to say where the fault lies.
std::optional<FilterRuleCodingError> writePredicate(QByteArray& out, const PredicateType& p, const QStringList& path) {
    out += '{';
    writeString(out, PredicateType::stringValue(p.kind()));
    out += ':';
    if (p.kind() != PredicateType::CodingKeys::creationDate) {
        writeString(out, p.string());
    } else {
        const CreationDateType& d = p.creationDateType();
        out += '{';
        if (d.isDynamic()) {
            writeString(out, QStringLiteral("dynamicDate"));
            out += ':';
            writeString(out, rawValue(d.dynamicDateType()));
        } else {
            writeString(out, QStringLiteral("staticDate"));
            out += ':';
            if (!writeNumber(out, d.instant().secondsSinceReferenceDate))
                return invalidDate(path + QStringList{QStringLiteral("creationDate"), QStringLiteral("staticDate")});
        }
        out += '}';
    }
    out += '}';
    return std::nullopt;
}

} // namespace

std::variant<QByteArray, FilterRuleCodingError> encodePredicateType(const PredicateType& type) {
    QByteArray out;
    // A lone condition is the top of its own JSON, so the path starts empty.
    if (auto e = writePredicate(out, type, {})) return *e;
    return out;
}

std::variant<QByteArray, FilterRuleCodingError> encodeFilterRule(const FilterRule& rule) {
    QByteArray out;
    // Member names are written as literals here and looked up by the same literals in
    // Reader::rule(), so the two places have to change together.
    out += "{\"ruleName\":";
    writeString(out, rule.ruleName);
    out += ",\"composeType\":";
    // The number comes from the enum's value, which makes those values part of the stored format.
    out += QByteArray::number(rawValue(rule.composeType));
    out += ",\"predicateTypes\":[";
    for (qsizetype i = 0; i < rule.predicateTypes.size(); ++i) {
        // The comma goes before each element but the first, so an empty list comes out as [].
        if (i) out += ',';
        if (auto e = writePredicate(out, rule.predicateTypes[i], {QStringLiteral("predicateTypes"), QString::number(i)})) return *e;
    }
    out += "]}";
    return out;
}

// ---- JSON reading

namespace {

using Kind = FilterRuleCodingError::Kind;

// Walks parsed JSON into a rule. Its reading methods share one contract: true means the out
// argument has been filled, false means error has been set. Callers can therefore pass a false
// straight up without adding anything.
struct Reader {
    std::optional<FilterRuleCodingError> error;

    bool fail(Kind kind, const QString& description, const QStringList& path) {
        // Keeps the first fault, which is the one closest to the cause, and returns false so that
        // callers can report and leave in one statement.
        if (!error) error = FilterRuleCodingError{kind, description, path};
        return false;
    }

    static QString typeName(const QJsonValue& v) {
        switch (v.type()) {
        case QJsonValue::Null: return QStringLiteral("null");
        case QJsonValue::Bool: return QStringLiteral("a boolean");
        case QJsonValue::Double: return QStringLiteral("a number");
        case QJsonValue::String: return QStringLiteral("a string");
        case QJsonValue::Array: return QStringLiteral("an array");
        case QJsonValue::Object: return QStringLiteral("an object");
        case QJsonValue::Undefined: break;
        }
        return QStringLiteral("nothing");
    }

    bool mismatch(const char* expected, const QJsonValue& v, const QStringList& path) {
        return fail(Kind::typeMismatch,
                    QStringLiteral("Expected to decode %1 but found %2 instead.").arg(QLatin1String(expected), typeName(v)), path);
    }

    bool member(const QJsonObject& o, const char* key, QJsonValue& out, const QStringList& path) {
        const auto it = o.constFind(QLatin1String(key));
        // A missing member and a null one differ: null is found here and fails later as a type
        // mismatch. The path given is that of the enclosing object, with the key named in the
        // message.
        if (it == o.constEnd())
            return fail(Kind::keyNotFound, QStringLiteral("No value associated with key %1.").arg(QLatin1String(key)), path);
        out = *it;
        return true;
    }

    bool string(const QJsonValue& v, QString& out, const QStringList& path) {
        if (!v.isString()) return mismatch("a string", v, path);
        out = v.toString();
        return true;
    }

    bool dynamicDate(const QJsonValue& v, DynamicDateType& out, const QStringList& path) {
        QString raw;
        // A value that isn't a string refuses the rule, whereas an unknown word is accepted.
        // Writing such a rule back stores "today", so the unknown word is lost.
        if (!string(v, raw, path)) return false;
        // A word this version does not know reads as today.
        out = dynamicDateTypeFromRawValue(raw).value_or(DynamicDateType::today);
        return true;
    }

    bool creationDate(const QJsonValue& v, CreationDateType& out, const QStringList& path) {
        if (!v.isObject()) return mismatch("an object", v, path);
        const QJsonObject o = v.toObject();
        // The first known member decides and the rest are not looked at. QJsonObject iterates in
        // key order, not in the order of the text, so dynamicDate wins if both are present.
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const QString key = it.key();
            if (key == QLatin1String("dynamicDate")) {
                DynamicDateType t{};
                if (!dynamicDate(*it, t, path + QStringList{key})) return false;
                out = CreationDateType::dynamicDate(t);
                return true;
            }
            if (key == QLatin1String("staticDate")) {
                if (!it->isDouble()) return mismatch("a number", *it, path + QStringList{key});
                // The double is kept as read, with no trip through QDateTime, so fractions finer
                // than a millisecond survive.
                out = CreationDateType::staticDate(Instant{it->toDouble()});
                return true;
            }
        }
        return fail(Kind::dataCorrupted, kUnableToDecodeEnum, path);
    }

    // The result is an optional because PredicateType has no default constructor; it holds a value
    // whenever this returns true.
    bool predicate(const QJsonValue& v, std::optional<PredicateType>& out, const QStringList& path) {
        if (!v.isObject()) return mismatch("an object", v, path);
        const QJsonObject o = v.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const auto key = PredicateType::codingKey(it.key());
            // Unknown members are skipped, but an object with nothing else in it falls out of the
            // loop and is refused.
            if (!key) continue;
            const QStringList at = path + QStringList{it.key()};
            if (*key == PredicateType::CodingKeys::creationDate) {
                CreationDateType d = CreationDateType::dynamicDate(DynamicDateType::today);
                if (!creationDate(*it, d, at)) return false;
                out = PredicateType::creationDate(d);
                return true;
            }
            QString s;
            if (!string(*it, s, at)) return false;
            // Date conditions have returned above, so the default branch stands for containText
            // alone. A new kind would land there too unless it gets its own case.
            switch (*key) {
            case PredicateType::CodingKeys::appBundleID: out = PredicateType::appBundleID(s); break;
            case PredicateType::CodingKeys::uniformType: out = PredicateType::uniformType(s); break;
            default: out = PredicateType::containText(s); break;
            }
            return true;
        }
        return fail(Kind::dataCorrupted, kUnableToDecodeEnum, path);
    }

    bool composeType(const QJsonValue& v, ComposeType& out, const QStringList& path) {
        if (!v.isDouble()) return mismatch("a number", v, path);
        const double d = v.toDouble();
        // Checked before the cast, which is undefined for a double outside qint64. So 1.5 is
        // refused here, while 2 passes and is refused by composeTypeFromRawValue().
        if (d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
            return fail(Kind::dataCorrupted, QStringLiteral("Parsed JSON number does not fit in Int."), path);
        const auto t = composeTypeFromRawValue(qint64(d));
        if (!t)
            return fail(Kind::dataCorrupted,
                        QStringLiteral("Cannot initialize ComposeType from invalid Int value %1").arg(qint64(d)), path);
        out = *t;
        return true;
    }

    // Members are checked in a fixed order, so with several faults the name is reported before the
    // compose type, and that before the conditions. On false, out may be partly filled and should
    // be dropped.
    bool rule(const QJsonValue& v, FilterRule& out) {
        if (!v.isObject()) return mismatch("an object", v, {});
        const QJsonObject o = v.toObject();
        QJsonValue name, compose, predicates;
        // The short circuit matters: name has a value only once member() has succeeded.
        if (!member(o, "ruleName", name, {}) || !string(name, out.ruleName, {QStringLiteral("ruleName")})) return false;
        if (!member(o, "composeType", compose, {}) || !composeType(compose, out.composeType, {QStringLiteral("composeType")}))
            return false;
        if (!member(o, "predicateTypes", predicates, {})) return false;
        if (!predicates.isArray()) return mismatch("an array", predicates, {QStringLiteral("predicateTypes")});
        const QJsonArray array = predicates.toArray();
        out.predicateTypes.clear();
        out.predicateTypes.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            std::optional<PredicateType> p;
            // One bad condition refuses the whole rule; dropping it silently would change what the
            // list matches. The index in the path tells which one it was.
            if (!predicate(array.at(i), p, {QStringLiteral("predicateTypes"), QString::number(i)})) return false;
            out.predicateTypes << *p;
        }
        return true;
    }
};

} // namespace

FilterRuleResult decodeFilterRule(const QByteArray& json) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return FilterRuleCodingError{Kind::dataCorrupted, QStringLiteral("The given data was not valid JSON."), {}};
    // An array at the top is passed on as it is, so that the mismatch message can say an array was
    // found where an object was expected.
    const QJsonValue top = doc.isObject() ? QJsonValue(doc.object()) : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
    Reader reader;
    FilterRule rule;
    // Dereferencing error is valid because each false return in Reader goes through fail(), which
    // sets it. The partly read rule is discarded.
    if (!reader.rule(top, rule)) return *reader.error;
    return rule;
}
