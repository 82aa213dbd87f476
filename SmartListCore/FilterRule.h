#pragma once
// The rule of a smart list as a value: a name, how its conditions combine, and the conditions.
// Rules are stored as compact JSON in a list's filterRuleData:
//
//   {"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]}
//
// Each condition is an object with exactly one member named after its kind; a date condition is
// an object with one member, "dynamicDate" (a word) or "staticDate" (seconds since 2001-01-01
// 00:00:00 UTC). Reading skips members it does not know and refuses the whole rule on anything
// malformed.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// ---- ComposeType

// How the conditions of a rule combine.
enum class ComposeType : int {
    any = 0, // at least one condition matches (OR)
    all = 1, // every condition matches (AND)
};
inline int rawValue(ComposeType t) { return int(t); }
// Exactly 0 and 1; none for any other value.
std::optional<ComposeType> composeTypeFromRawValue(qint64 raw);
// Every case, in raw-value order.
const QList<ComposeType>& allComposeTypes();
inline size_t qHash(ComposeType t, size_t seed = 0) { return ::qHash(int(t), seed); }

// ---- DynamicDateType

// A range of days relative to the moment of a fetch.
enum class DynamicDateType { today, yesterday, thisWeek, thisMonth, thisYear };
// The stored word: the case name ("today", "thisWeek", ...).
QString rawValue(DynamicDateType t);
// Exactly the five words (case-sensitive); none for anything else.
std::optional<DynamicDateType> dynamicDateTypeFromRawValue(const QString& raw);
// Every case, in this order: today, yesterday, thisWeek, thisMonth, thisYear.
const QList<DynamicDateType>& allDynamicDateTypes();
inline size_t qHash(DynamicDateType t, size_t seed = 0) { return ::qHash(rawValue(t), seed); }

// ---- Instant

// A moment as the rules store it: seconds since 2001-01-01 00:00:00 UTC, kept as the double that
// was read or picked, so that a rule reads and writes back without losing a fraction.
struct Instant {
    double secondsSinceReferenceDate = 0;

    // 2001-01-01 00:00:00 UTC as seconds since the Unix epoch.
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    static Instant fromDateTime(const QDateTime& dateTime);
    // Millisecond precision (what QDateTime holds); invalid for a moment no calendar reaches.
    QDateTime toDateTime() const;

    bool operator==(const Instant& o) const { return secondsSinceReferenceDate == o.secondsSinceReferenceDate; }
    bool operator!=(const Instant& o) const { return !(*this == o); }
};
inline size_t qHash(const Instant& i, size_t seed = 0) { return ::qHash(i.secondsSinceReferenceDate, seed); }

// ---- CreationDateType

// When an item was captured: a range relative to the fetch, or the calendar day of an instant.
class CreationDateType {
public:
    enum class CodingKeys { dynamicDate = 0, staticDate = 1 };

    static CreationDateType dynamicDate(DynamicDateType type) { return CreationDateType(type); }
    static CreationDateType staticDate(Instant instant) { return CreationDateType(instant); }
    static CreationDateType staticDate(const QDateTime& dateTime) { return CreationDateType(Instant::fromDateTime(dateTime)); }

    CodingKeys kind() const { return CodingKeys(m_value.index()); }
    int index() const { return int(m_value.index()); }
    bool isDynamic() const { return m_value.index() == 0; }
    // The payload of its case; meaningless for the other case.
    DynamicDateType dynamicDateType() const;
    Instant instant() const;

    bool operator==(const CreationDateType& o) const { return m_value == o.m_value; }
    bool operator!=(const CreationDateType& o) const { return !(*this == o); }

private:
    explicit CreationDateType(DynamicDateType t) : m_value(t) {}
    explicit CreationDateType(Instant i) : m_value(i) {}
    std::variant<DynamicDateType, Instant> m_value;
};
size_t qHash(const CreationDateType& t, size_t seed = 0);

// ---- PredicateType

// One condition of a rule.
class PredicateType {
public:
    // The condition kinds, in row order; each key's text is its case name.
    enum class CodingKeys { appBundleID = 0, creationDate = 1, uniformType = 2, containText = 3 };
    static const QList<CodingKeys>& allCodingKeys();
    static QString stringValue(CodingKeys key);
    // Only the four names; none for any other text.
    static std::optional<CodingKeys> codingKey(const QString& text);

    // Items copied from the application with that bundle identifier.
    static PredicateType appBundleID(const QString& bundleID) { return PredicateType(CodingKeys::appBundleID, bundleID); }
    // Items captured on a day or within a range of days.
    static PredicateType creationDate(const CreationDateType& date) { return PredicateType(date); }
    // Items whose base or secondary type is exactly that type identifier.
    static PredicateType uniformType(const QString& type) { return PredicateType(CodingKeys::uniformType, type); }
    // Items whose text contains the string.
    static PredicateType containText(const QString& text) { return PredicateType(CodingKeys::containText, text); }

    CodingKeys kind() const { return m_kind; }
    int index() const { return int(m_kind); }
    // The string payload of appBundleID, uniformType and containText; empty for creationDate.
    const QString& string() const { return m_string; }
    // The payload of creationDate; today for the other kinds.
    const CreationDateType& creationDateType() const { return m_date; }

    // A text for logs and debugging ("App Bundle ID: org.gnome.Nautilus", "Dynamic Date: is today",
    // "Static Date: 2024-03-15 00:00:00 +0000", "Content Type: public.image", "Contain Text: x").
    QString debugDescription() const;

    // The condition a new row of each kind starts from, formed once.
    // The application condition names the desktop's file manager (the handler of folders), or
    // an empty identifier when the desktop has none.
    static const PredicateType& defaultAppBundleID();
    static const PredicateType& defaultCreationDate(); // today
    static const PredicateType& defaultUniformType();  // "public.text"
    static const PredicateType& defaultContainText();  // "Untitled"
    // The four, in the order of the kinds.
    static const QList<PredicateType>& defaultPredicateTypes();

    bool operator==(const PredicateType& o) const;
    bool operator!=(const PredicateType& o) const { return !(*this == o); }

private:
    PredicateType(CodingKeys kind, QString s) : m_kind(kind), m_string(std::move(s)) {}
    explicit PredicateType(const CreationDateType& d) : m_kind(CodingKeys::creationDate), m_date(d) {}

    CodingKeys m_kind;
    QString m_string;
    CreationDateType m_date = CreationDateType::dynamicDate(DynamicDateType::today);
};
size_t qHash(const PredicateType& t, size_t seed = 0);

// ---- FilterRule

struct FilterRule {
    // The smart list's name; applying a rule to a list renames the list.
    QString ruleName;
    ComposeType composeType = ComposeType::all;
    // In the order the user arranged them; may be empty.
    QList<PredicateType> predicateTypes;
};

// ---- ContentType

// One content kind the editor offers.
struct ContentType {
    QString uniformType;
    QString description;

    bool operator==(const ContentType& o) const { return uniformType == o.uniformType && description == o.description; }
    bool operator!=(const ContentType& o) const { return !(*this == o); }

    // Text, Image, Link, File, Color, with their display texts; built anew on each call.
    static QList<ContentType> allContentTypes();
};
inline size_t qHash(const ContentType& t, size_t seed = 0) { return qHashMulti(seed, t.uniformType, t.description); }

// ---- JSON

// Why a rule could not be read (or, for a date that JSON cannot hold, written).
struct FilterRuleCodingError {
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, invalidValue };
    Kind kind = Kind::dataCorrupted;
    QString description;
    // Where in the JSON: member names and array positions from the top.
    QStringList codingPath;

    QString logDescription() const;
};

// A rule, or why it could not be read.
class FilterRuleResult {
public:
    FilterRuleResult(FilterRule rule) : m_value(std::move(rule)) {}
    FilterRuleResult(FilterRuleCodingError error) : m_value(std::move(error)) {}
    bool ok() const { return m_value.index() == 0; }
    const FilterRule& value() const { return std::get<0>(m_value); }
    const FilterRuleCodingError& error() const { return std::get<1>(m_value); }

private:
    std::variant<FilterRule, FilterRuleCodingError> m_value;
};

// The compact UTF-8 JSON of a rule. Fails only for a static date that is not a finite number.
std::variant<QByteArray, FilterRuleCodingError> encodeFilterRule(const FilterRule& rule);
// Reads the JSON of a rule; any fault anywhere refuses the whole rule.
FilterRuleResult decodeFilterRule(const QByteArray& json);

// The JSON of one condition, as it appears inside a rule ({"uniformType":"public.image"}).
std::variant<QByteArray, FilterRuleCodingError> encodePredicateType(const PredicateType& type);

// ---- Display texts (the editor's strings table, "SmartListKit_SmartListKit")

QString description(ComposeType type);      // "any", "all"
QString description(DynamicDateType type);  // "is today", "is yesterday", ...
QString description(const CreationDateType& type); // its dynamic date's text, or "is the date"
QString description(const PredicateType& type);    // by kind only: "From the App", "Creation Date", ...
