#pragma once
// Synthesized keystrokes (XTest) and the check whether the program may send them.

#include "Platform/Input/KeyCodes.h"

#include <cstdint>

namespace input {

// Sends one key press and release of `virtualKey` with exactly `modifiers` held to the window
// that has the keyboard focus. Modifier keys the user still holds are released first, so
// Command-V is not received as Command-Option-V. Returns false when nothing could be sent
// (no X11 session, no XTest, a key this keyboard does not have).
bool postKeystroke(std::uint16_t virtualKey, ModifierFlags modifiers = 0);

// Whether synthesized keystrokes reach other programs: true on an X11 session whose server
// has the XTest extension. There is no permission to ask for, so `prompt` changes nothing.
bool isAccessibilityTrusted(bool prompt = false);

} // namespace input
