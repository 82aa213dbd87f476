#pragma once
// Calendar boundaries the date conditions of smart lists use, in local time (the user's time
// zone; TZ when set). Each gives none when the calendar forms no such moment.

#include <QDateTime>

#include <optional>

// 00:00:00 (or the first moment after a gap at midnight) of the local day that holds `moment`.
std::optional<QDateTime> startOfDay(const QDateTime& moment);
// 1 January, 00:00:00, of the local year that holds `now`.
std::optional<QDateTime> startOfYear(const QDateTime& now = QDateTime::currentDateTime());
// Day 1, 00:00:00, of the local month that holds `now`.
std::optional<QDateTime> startOfMonth(const QDateTime& now = QDateTime::currentDateTime());
// Monday, 00:00:00, of the ISO 8601 week that holds `date`: weeks start on Monday whatever the
// locale says.
std::optional<QDateTime> startOfWeek(const QDateTime& date);
