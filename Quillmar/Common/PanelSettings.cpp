/*
 * Reads two stored integers and turns them into enums, checking the range before the cast: 2 gives
 * the third case, while 3 or -1 falls back to the first.
 */
#include "Quillmar/Common/PanelSettings.h"

#include "Quillmar/Common/SettingsKey.h"

AppearPosition appearPositionSetting() {
    const qint64 v = sharedDefaults().integer(SettingsKey::appearPosition);
    return v >= 0 && v <= 2 ? AppearPosition(v) : AppearPosition::statusItem;
}

KeepState keepStateSetting() {
    const qint64 v = sharedDefaults().integer(SettingsKey::keepState);
    return v >= 0 && v <= 2 ? KeepState(v) : KeepState::resetOnlyWhenNew;
}
