#pragma once
// Where the floating panel and the standalone window go, in flipped coordinates (origin at the
// bottom left of the primary screen, y up; see Platform/Core/Geometry.h). Pure functions, so
// the presenter's arithmetic can be checked without windows.

#include "PanelKit/FloatPanel.h"
#include "Platform/Core/Geometry.h"

#include <QString>

#include <optional>
#include <vector>

namespace placement {

// Width of a new panel, and the height it gets without a main screen.
inline constexpr double kPanelWidth = 360;
inline constexpr double kPanelHeightWithoutScreen = 640;
inline constexpr double kPanelMinimumWidth = 320;
inline constexpr double kPanelMinimumHeight = 240;

// 0.8 of the main screen's visible height; 0.8 x 800 without a main screen.
double initialPanelHeight(const std::optional<platform::Rect>& mainVisibleFrame);

// The reference point and insets that put the panel under the status item whose window has
// the frame `itemFrame` on a screen with frame `screenFrame`: the reference is the item's
// bottom-left corner (x, y); with T the top of the screen's frame (its height for a screen
// that starts at y 0) the top inset is 1 when T > y, else y - T + 1 (an item at or above the
// top, as a bar hidden above the screen); left 0, bottom 0, right 20. None when the item or its
// screen is unknown.
struct Anchor {
    platform::Point reference;
    platform::EdgeInsets insets;
};
std::optional<Anchor> statusItemAnchor(const std::optional<platform::Rect>& itemFrame,
                                       const std::optional<platform::Rect>& screenFrame);
// The screen frame among `screens` that holds the item: the one containing its bottom-left
// corner, else the first one it overlaps, else (an item above the top) the highest screen
// below it. None without such a screen.
std::optional<platform::Rect> screenFrameOfItem(const platform::Rect& itemFrame,
                                                const std::vector<FloatPanelEnvironment::Screen>& screens);
// The mouse location with 20 points on every side.
Anchor cursorAnchor(const platform::Point& mouse);

// The stored last frame of the panel (`floatWindowRect`), when it holds a rectangle.
std::optional<platform::Rect> lastPositionFrame(const std::optional<QString>& storedRect);
// Whether any part of `frame` lies on one of the screens.
bool isOnAnyScreen(const platform::Rect& frame, const std::vector<FloatPanelEnvironment::Screen>& screens);
// For a last frame that lies on no screen any more: its top-left corner, no higher than the top
// of `visibleFrame`, as the reference that places the panel inside the visible area again.
platform::Point offScreenReference(const platform::Rect& frame, const platform::Rect& visibleFrame);

// The frame of a standalone window opened from the panel's frame F: the stored
// `detachedWindowRect` when it holds a rectangle, else (F.x, F.y - 40, F.width, F.height + 20).
platform::Rect standaloneWindowFrame(const platform::Rect& panelFrame, const std::optional<QString>& storedRect);

} // namespace placement
