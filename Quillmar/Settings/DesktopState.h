#pragma once
// Two facts about the desktop the settings tabs ask for.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace desktopstate {

// Whether the desktop tells its do-not-disturb state at all: the notification server has an
// "Inhibited" property, or the settings portal knows the banner setting. `done` runs once on
// the main thread, false when nothing answers within a second and a half.
void queryDoNotDisturbAvailable(std::function<void(bool available)> done);

// The keyboard layouts and variants of the X server's keyboard (the _XKB_RULES_NAMES
// property: rules, model, layouts, variants, options) and the active group.
struct KeyboardLayouts {
    QStringList layouts;
    QStringList variants;
    int activeGroup = 0;
};
// Reads the five NUL-separated fields of _XKB_RULES_NAMES.
std::optional<KeyboardLayouts> parseRulesNames(const QByteArray& property, int activeGroup);
// Whether the active group's layout or variant is a Dvorak one.
bool isDvorak(const KeyboardLayouts& layouts);
// The same for the running X server; none when there is no X11 session or it does not tell.
std::optional<bool> isDvorakLayoutActive();

} // namespace desktopstate
