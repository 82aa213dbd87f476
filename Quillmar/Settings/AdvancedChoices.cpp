/*
 * Holds the fixed choices of the Advanced tab and turns them into stored numbers, titles and back.
 * The tables give the order, and the switches give each case its number of days or its text key,
 * which is looked up in the string table at every call. Numbers read from outside go the other
 * way: daysChoiceFromDays accepts exact matches only, offeredRetentionDays moves to a longer
 * retention, and keepStateFromStoredValue falls back to a default. The retention lookups walk
 * allDaysChoices, so they depend on its contents and order.
 */
#include "Quillmar/Settings/AdvancedChoices.h"

#include "Platform/Core/L10n.h"

namespace {

// The title and description functions below spell these keys out again, so a key changed here must
// be changed there too. Some differ from the case names, such as "after-two-day" for afterTwoDays.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"days-choices.after-one-day", "After One Day"},
    {"days-choices.after-two-day", "After Two Days"},
    {"days-choices.after-three-day", "After Three Days"},
    {"days-choices.after-one-week", "After One Week"},
    {"days-choices.after-two-weeks", "After Two Weeks"},
    {"days-choices.after-one-month", "After One Month"},
    {"days-choices.after-two-months", "After Two Months"},
    {"days-choices.after-six-months", "After Six Months"},
    {"days-choices.after-one-year", "After One Year"},
    {"days-choices.manually", "Manually"},
    {"quillmar.appear-option.status-item", "Appears at Status Icon"},
    {"quillmar.appear-option.cursor", "Appears Near Cursor"},
    {"quillmar.appear-option.last-position", "Appears at Last Position"},
    {"quillmar.keep-state.reset-only-when-new", "Reset State when has new item"},
    {"quillmar.keep-state.always-reset-default-state", "Always Reset to Default State"},
    {"quillmar.keep-state.keep-last-state", "Keep Last State"},
    {"quillmar.keep-state.description-for-reset-when-new", "Scroll to top and quit search mode when has new item"},
    {"quillmar.keep-state.description-for-always-reset", "Always scroll to top and quit search mode"},
    {"quillmar.keep-state.description-for-keep", "Keep search status and scroll position"},
    {"quillmar.paste-text-option.paste-as-original-text", "Paste as Original Text"},
    {"quillmar.paste-text-option.paste-as-plain-text", "Paste as Plain Text"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

} // namespace

// Ascending by days with manually last; offeredRetentionDays takes the first longer entry and
// needs this order. A new choice also needs the array size raised and a case in days and title.
// With too few entries the array would be filled up with value 0, a second afterOneDay.
const std::array<DaysChoices, 10>& allDaysChoices() {
    static const std::array<DaysChoices, 10> kAll = {
        DaysChoices::afterOneDay,   DaysChoices::afterTwoDays,   DaysChoices::afterThreeDays, DaysChoices::afterOneWeek,
        DaysChoices::afterTwoWeeks, DaysChoices::afterOneMonth,  DaysChoices::afterTwoMonths, DaysChoices::afterSixMonths,
        DaysChoices::afterOneYear,  DaysChoices::manually,
    };
    return kAll;
}

// Months count as 30 days and a year as 365. The numbers must differ from one another, or
// daysChoiceFromDays would find only the first of two equal ones.
int days(DaysChoices c) {
    switch (c) {
    case DaysChoices::afterOneDay: return 1;
    case DaysChoices::afterTwoDays: return 2;
    case DaysChoices::afterThreeDays: return 3;
    case DaysChoices::afterOneWeek: return 7;
    case DaysChoices::afterTwoWeeks: return 14;
    case DaysChoices::afterOneMonth: return 30;
    case DaysChoices::afterTwoMonths: return 60;
    case DaysChoices::afterSixMonths: return 180;
    case DaysChoices::afterOneYear: return 365;
    case DaysChoices::manually: return 0;
    }
    // Reached only by a value outside the enum, which is then treated like manually.
    return 0;
}

// The comparison is made in 64 bits, so a huge number is not cut down to one that happens to
// match.
std::optional<DaysChoices> daysChoiceFromDays(qint64 d) {
    for (DaysChoices c : allDaysChoices())
        if (days(c) == d) return c;
    return std::nullopt;
}

// For example 10 gives 14, 45 gives 60, 400 gives 0 and -1 gives none.
std::optional<qint64> offeredRetentionDays(qint64 d) {
    if (d < 0) return std::nullopt;
    // Exact matches must be settled first: the search below looks for strictly more days, so 7
    // would turn into 14 and 0, which keeps everything, into 1.
    if (daysChoiceFromDays(d)) return d;
    // The choices run from the shortest retention up; "manually" (0) keeps everything.
    for (DaysChoices c : allDaysChoices())
        if (days(c) > d) return qint64(days(c));
    // Nothing offered is longer, as with 366 days. The loop cannot pick manually by itself, since
    // its 0 is never greater than d.
    return qint64(days(DaysChoices::manually));
}

// Positions here are stored values, so reordering the entries would change the meaning of settings
// already saved.
const std::array<AppearPosition, 3>& allAppearPositions() {
    static const std::array<AppearPosition, 3> kAll = {AppearPosition::statusItem, AppearPosition::cursor,
                                                       AppearPosition::lastPosition};
    return kAll;
}

// The positions 0, 1 and 2 must agree with the numbers keepStateFromStoredValue reads.
const std::array<KeepState, 3>& allKeepStates() {
    static const std::array<KeepState, 3> kAll = {KeepState::resetOnlyWhenNew, KeepState::alwaysReset,
                                                  KeepState::keepLastState};
    return kAll;
}

const std::array<PasteTextOption, 2>& allPasteTextOptions() {
    static const std::array<PasteTextOption, 2> kAll = {PasteTextOption::originalText, PasteTextOption::plainText};
    return kAll;
}

// The switch has no default, so a compiler that checks enum switches can point out a case left
// without a title. A value outside the enum gives an empty string.
QString title(DaysChoices c) {
    switch (c) {
    case DaysChoices::afterOneDay: return localized("days-choices.after-one-day");
    case DaysChoices::afterTwoDays: return localized("days-choices.after-two-day");
    case DaysChoices::afterThreeDays: return localized("days-choices.after-three-day");
    case DaysChoices::afterOneWeek: return localized("days-choices.after-one-week");
    case DaysChoices::afterTwoWeeks: return localized("days-choices.after-two-weeks");
    case DaysChoices::afterOneMonth: return localized("days-choices.after-one-month");
    case DaysChoices::afterTwoMonths: return localized("days-choices.after-two-months");
    case DaysChoices::afterSixMonths: return localized("days-choices.after-six-months");
    case DaysChoices::afterOneYear: return localized("days-choices.after-one-year");
    case DaysChoices::manually: return localized("days-choices.manually");
    }
    return {};
}

QString title(AppearPosition p) {
    switch (p) {
    case AppearPosition::statusItem: return localized("quillmar.appear-option.status-item");
    case AppearPosition::cursor: return localized("quillmar.appear-option.cursor");
    case AppearPosition::lastPosition: return localized("quillmar.appear-option.last-position");
    }
    return {};
}

QString title(KeepState s) {
    switch (s) {
    case KeepState::resetOnlyWhenNew: return localized("quillmar.keep-state.reset-only-when-new");
    case KeepState::alwaysReset: return localized("quillmar.keep-state.always-reset-default-state");
    case KeepState::keepLastState: return localized("quillmar.keep-state.keep-last-state");
    }
    return {};
}

// Longer explanation to go with title(KeepState); both must cover the same cases.
QString description(KeepState s) {
    switch (s) {
    case KeepState::resetOnlyWhenNew: return localized("quillmar.keep-state.description-for-reset-when-new");
    case KeepState::alwaysReset: return localized("quillmar.keep-state.description-for-always-reset");
    case KeepState::keepLastState: return localized("quillmar.keep-state.description-for-keep");
    }
    return {};
}

// Whatever is not plainText is titled as the original text, so this overload never returns the
// empty fallback of the others.
QString title(PasteTextOption o) {
    return o == PasteTextOption::plainText ? localized("quillmar.paste-text-option.paste-as-plain-text")
                                           : localized("quillmar.paste-text-option.paste-as-original-text");
}

// 0 needs no test of its own because it shares the fallback: 0, 3 and -1 all give
// resetOnlyWhenNew. Numbers are compared before any conversion, so no invalid enum value can come
// out.
KeepState keepStateFromStoredValue(qint64 value) {
    if (value == 1) return KeepState::alwaysReset;
    if (value == 2) return KeepState::keepLastState;
    return KeepState::resetOnlyWhenNew;
}
