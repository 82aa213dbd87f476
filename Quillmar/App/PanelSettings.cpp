/*
 * Reads two panel settings as enums, replacing a stored number outside 0 to 2 with a fixed
 * default: 3 gives statusItem or resetOnlyWhenNew.
 */
#include "Quillmar/App/PanelSettings.h"

#include "Quillmar/App/SettingsKey.h"

AppearPosition appearPositionSetting() {
    const qint64 v = sharedDefaults().integer(SettingsKey::appearPosition);
    return v >= 0 && v <= 2 ? AppearPosition(v) : AppearPosition::statusItem;
}

KeepState keepStateSetting() {
    const qint64 v = sharedDefaults().integer(SettingsKey::keepState);
    return v >= 0 && v <= 2 ? KeepState(v) : KeepState::resetOnlyWhenNew;
}
