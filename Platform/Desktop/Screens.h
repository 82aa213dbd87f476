#pragma once
// Screens: the one under the mouse and the one a window is on. Geometry in flipped
// coordinates lives in Platform/Core/Geometry.h.

#include "Platform/Core/Geometry.h"

class QScreen;
class QWidget;

namespace desktop {

// The mouse location in flipped coordinates.
platform::Point mouseLocation();
// The screen under the mouse; the primary screen when none is.
QScreen* screenAtMouse();
// The screen that holds most of the window; the primary screen for a window not shown.
QScreen* screenOfWindow(const QWidget* window);

} // namespace desktop
