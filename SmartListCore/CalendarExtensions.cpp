/*
 * Finds the first moment of the local day, week, month or year around a given moment. Each public
 * function refuses an invalid moment, picks a calendar day and passes it to start(), which gives
 * none when that day or its first moment is invalid.
 */
#include "SmartListCore/CalendarExtensions.h"

#include <QDate>

namespace {
std::optional<QDateTime> start(const QDate& day) {
    if (!day.isValid()) return std::nullopt;
    const QDateTime t = day.startOfDay();
    if (!t.isValid()) return std::nullopt;
    return t;
}
} // namespace

std::optional<QDateTime> startOfDay(const QDateTime& moment) {
    if (!moment.isValid()) return std::nullopt;
    // Conversion to local time has to come before date(), since the same moment can fall on
    // another day in its own zone.
    return start(moment.toLocalTime().date());
}

std::optional<QDateTime> startOfYear(const QDateTime& now) {
    if (!now.isValid()) return std::nullopt;
    return start(QDate(now.toLocalTime().date().year(), 1, 1));
}

std::optional<QDateTime> startOfMonth(const QDateTime& now) {
    if (!now.isValid()) return std::nullopt;
    const QDate d = now.toLocalTime().date();
    return start(QDate(d.year(), d.month(), 1));
}

std::optional<QDateTime> startOfWeek(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    // The offset runs back to Monday: Wednesday gives 1 - 3 = -2 days, Sunday 1 - 7 = -6, Monday
    // 0.
    const QDate d = date.toLocalTime().date();
    // dayOfWeek(): 1 for Monday ... 7 for Sunday, as ISO 8601 counts.
    return start(d.addDays(1 - d.dayOfWeek()));
}
