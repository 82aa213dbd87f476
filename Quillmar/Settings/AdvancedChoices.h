#pragma once
// The value sets the Advanced tab offers, each in the order its pop-up shows it. A pop-up item's
// tag is its position in the table; for the appear position, the keep state and the paste text
// option the position is the stored value, for DaysChoices the stored value is the days.

#include "Quillmar/Common/PanelSettings.h"

#include <QString>

#include <array>
#include <optional>

enum class PasteTextOption : int { originalText = 0, plainText = 1 };

enum class DaysChoices {
    afterOneDay,
    afterTwoDays,
    afterThreeDays,
    afterOneWeek,
    afterTwoWeeks,
    afterOneMonth,
    afterTwoMonths,
    afterSixMonths,
    afterOneYear,
    manually,
};

const std::array<DaysChoices, 10>& allDaysChoices();
// The stored number of days (0 for manually: nothing is removed automatically).
int days(DaysChoices choice);
// The case stored as this many days; none for any other number.
std::optional<DaysChoices> daysChoiceFromDays(qint64 days);
// The offered retention that a number of days coming from elsewhere (another machine's mirror)
// stands for, so that it never removes more than was chosen there: an offered number as it is,
// any other positive number the next longer offered retention (past a year: manually, 0), none
// for a negative number, which names no retention at all.
std::optional<qint64> offeredRetentionDays(qint64 days);

const std::array<AppearPosition, 3>& allAppearPositions();
const std::array<KeepState, 3>& allKeepStates();
const std::array<PasteTextOption, 2>& allPasteTextOptions();

// Localised titles (and the keep state's description).
QString title(DaysChoices choice);
QString title(AppearPosition position);
QString title(KeepState state);
QString description(KeepState state);
QString title(PasteTextOption option);

// The stored keep-state number folded: 1 always reset, 2 keep the last state, anything else
// reset only when new.
KeepState keepStateFromStoredValue(qint64 value);
