#pragma once
// The two panel settings the window presenter reads: where the floating panel appears and what
// it keeps between showings. Unknown stored values read as the first case.

enum class AppearPosition : int { statusItem = 0, cursor = 1, lastPosition = 2 };
enum class KeepState : int { resetOnlyWhenNew = 0, alwaysReset = 1, keepLastState = 2 };

// `appearPosition` and `keepState` from the shared settings.
AppearPosition appearPositionSetting();
KeepState keepStateSetting();
