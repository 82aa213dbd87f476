/*
 * Turns a list, a search text and a moment in time into one store predicate. itemPredicate gathers
 * the list's own condition, the search condition and the smart-list rule and ANDs them;
 * rulePredicate joins the conditions of a rule, and conditionPredicate translates one of them,
 * handing dates on to datePredicate. A date that cannot be formed travels up as nullopt to
 * rulePredicate, which leaves that condition out. The same `now` is passed down the whole way, so
 * the date bounds of one predicate agree with each other.
 */
#include "SmartListCore/ItemPredicate.h"

#include "SmartListCore/CalendarExtensions.h"
#include "SmartListCore/PasteListExtension.h"

#include "QuillmarKit/PasteList.h"

using store::Key;
using store::Predicate;

namespace {

const QString kTimestamp = QStringLiteral("timestamp");

Predicate since(const QDateTime& start) { return Key(kTimestamp) >= QVariant(start); }
// Both ends are inclusive, so an item stamped exactly at today's midnight matches "yesterday" as
// well as "today".
Predicate between(const QDateTime& start, const QDateTime& end) {
    return Key(kTimestamp) >= QVariant(start) && Key(kTimestamp) <= QVariant(end);
}

std::optional<Predicate> datePredicate(const CreationDateType& date, const QDateTime& now) {
    if (!date.isDynamic()) {
        const auto start = startOfDay(date.instant().toDateTime());
        if (!start) return std::nullopt;
        // addDays steps the calendar and keeps the clock time, so a local day with a clock change
        // gets its real 23 or 25 hours, unlike the fixed span used for yesterday.
        const QDateTime end = start->addDays(1);
        if (!end.isValid()) return std::nullopt;
        return between(*start, end);
    }
    switch (date.dynamicDateType()) {
    case DynamicDateType::today: {
        const auto today = startOfDay(now);
        if (!today) return std::nullopt;
        return since(*today);
    }
    case DynamicDateType::yesterday: {
        const auto today = startOfDay(now);
        if (!today) return std::nullopt;
        // A fixed span of 86 400 seconds, not one calendar day.
        return between(today->addSecs(-86400), *today);
    }
    case DynamicDateType::thisWeek: {
        const auto monday = startOfWeek(now);
        if (!monday) return std::nullopt;
        return since(*monday);
    }
    case DynamicDateType::thisMonth: {
        const auto first = startOfMonth(now);
        if (!first) return std::nullopt;
        return since(*first);
    }
    case DynamicDateType::thisYear: {
        const auto first = startOfYear(now);
        if (!first) return std::nullopt;
        return since(*first);
    }
    }
    return std::nullopt;
}

} // namespace

std::optional<Predicate> conditionPredicate(const PredicateType& condition, const QDateTime& now) {
    switch (condition.kind()) {
    case PredicateType::CodingKeys::appBundleID: return Key(QStringLiteral("appBundleID")) == QVariant(condition.string());
    case PredicateType::CodingKeys::uniformType:
        return Key(QStringLiteral("baseUniformType")) == QVariant(condition.string()) ||
               Key(QStringLiteral("secondaryUniformType")) == QVariant(condition.string());
    case PredicateType::CodingKeys::containText:
        return Key(QStringLiteral("text")).contains(condition.string(), store::CaseInsensitive);
    case PredicateType::CodingKeys::creationDate: return datePredicate(condition.creationDateType(), now);
    }
    return std::nullopt;
}

Predicate rulePredicate(const FilterRule& rule, const QDateTime& now) {
    QList<Predicate> conditions;
    // A condition without a predicate is skipped and does not fail the rule: an "all" rule gets
    // wider by it, an "any" rule narrower.
    for (const PredicateType& p : rule.predicateTypes)
        if (auto c = conditionPredicate(p, now)) conditions << *c;
    return rule.composeType == ComposeType::all ? Predicate::andOf(conditions) : Predicate::orOf(conditions);
}

Predicate itemPredicate(const PasteList* list, const QString& searchText, const QDateTime& now) {
    QList<Predicate> parts;
    std::optional<Predicate> rule;
    // A null list takes the `all` branch, so the other two branches can dereference or compare
    // `list` without a check.
    const PasteListType kind = list ? list->getPasteListType() : PasteListType::all;
    switch (kind) {
    case PasteListType::all:
        if (searchText.isEmpty()) parts << (Key(QStringLiteral("removedFromAll")) == false);
        break;
    case PasteListType::normal:
        parts << (Key(QStringLiteral("list")) == static_cast<const store::ManagedObject*>(list));
        break;
    case PasteListType::smart:
        if (const auto r = filterRule(*list)) rule = rulePredicate(*r, now);
        break;
    }
    if (!searchText.isEmpty()) {
        parts << (Key(QStringLiteral("text")).contains(searchText, store::CaseDiacriticInsensitive) ||
                  Key(QStringLiteral("title")).contains(searchText, store::CaseDiacriticInsensitive));
    }
    // Held back until here so that the rule follows the search condition, which keeps the order
    // the header promises.
    if (rule) parts << *rule;
    return Predicate::andOf(parts);
}
