#pragma once
// The editor's resource bundle, "SmartListKit_SmartListKit": its strings table, compiled into the
// library and loaded once, at the first lookup.

#include <QString>

inline constexpr const char* kSmartListKitBundle = "SmartListKit_SmartListKit";

// The text of a key of the editor's table. Without the bundle the program stops: it is part of
// the installed program.
QString smartListKitString(const char* key);
// Loads the table (done by the first lookup; later calls do nothing).
void loadSmartListKitBundle();

// The look of the editor's pull-down menu buttons: the title, then the menu's arrow beside it.
class QToolButton;
void stylePullDownButton(QToolButton* button);
