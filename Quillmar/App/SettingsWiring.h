#pragma once
// What the settings window gets from the shell: the update check, the feedback mail and its
// address, and the menu key equivalents its shortcut validator checks against.

#include "Quillmar/Settings/SettingsEnvironment.h"

class AppDelegate;

SettingsEnvironment settingsEnvironment(AppDelegate& delegate);
