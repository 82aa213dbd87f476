#pragma once
// Which items a list shows for a search text: the predicate of every item fetch.

#include "SmartListCore/FilterRule.h"

#include "Platform/Store/Predicate.h"

#include <QDateTime>
#include <QString>

#include <optional>

class PasteList;

// The items of `list` (null: the All list) that match `searchText`, as the AND of, in this order:
//  - All list (or none): "removedFromAll = false" while the search text is empty (a search also
//    finds items removed from All that an ordinary list keeps); an ordinary list: "list = list";
//  - a non-empty search text (not trimmed): text or title contains it, ignoring case and
//    diacritics;
//  - a smart list with a readable rule: its conditions, ANDed for "all" and ORed for "any" (an
//    empty AND matches everything, an empty OR nothing). Without a readable rule a smart list
//    has no condition of its own.
// Date bounds are fixed from `now` in local time when the predicate is built. Read the list on
// its context's queue.
store::Predicate itemPredicate(const PasteList* list, const QString& searchText,
                               const QDateTime& now = QDateTime::currentDateTime());

// The predicate of one rule (the smart-list part of itemPredicate).
store::Predicate rulePredicate(const FilterRule& rule, const QDateTime& now = QDateTime::currentDateTime());
// The predicate of one condition; none when its date cannot be formed.
//  appBundleID    appBundleID == id
//  uniformType    baseUniformType == t || secondaryUniformType == t (exact, no conformance)
//  containText    text CONTAINS[c] s (case-insensitive, diacritic-sensitive, text only)
//  static date    the local day that holds it: start <= timestamp <= start + 1 day
//  today          timestamp >= start of today
//  yesterday      start of today - 86 400 s <= timestamp <= start of today
//  thisWeek       timestamp >= Monday 00:00 of this ISO week
//  thisMonth      timestamp >= day 1 of this month, 00:00
//  thisYear       timestamp >= 1 January of this year, 00:00
std::optional<store::Predicate> conditionPredicate(const PredicateType& condition,
                                                   const QDateTime& now = QDateTime::currentDateTime());
