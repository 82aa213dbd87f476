#pragma once
// Short-lived toasts: a small frameless window above all others that shows a view the caller
// builds and fades out after a delay. It never takes the keyboard focus, so it can appear while
// another application is being typed into. There is at most one toast window; a new toast
// replaces the content of the one on screen.

#include "Platform/Core/Geometry.h"

class QWidget;

struct HUDConfiguration {
    enum class HUDPosition : int { center = 0, bottomRight = 1 };

    double cornerRadius = 10;      // of the background, in points
    HUDPosition position = HUDPosition::center;
    double hideAfterSeconds = 1.5; // zero or less: stays until HUD::hide()
    bool hasShadow = false;
};
using HUDPosition = HUDConfiguration::HUDPosition;

class HUD {
public:
    HUD() = delete;

    // Shows `content` as the toast; the toast takes ownership of it. Main thread only.
    static void show(QWidget* content, const HUDConfiguration& configuration);
    // Fades the toast out (0.2 seconds) and removes it; nothing happens without a toast.
    static void hide();

    // The toast window while a toast is on screen (also while it fades), else null.
    static QWidget* window();

    // Where a toast of `size` goes (flipped coordinates): 15 points from the right and bottom
    // edges of the main screen's frame, or centred, a little above the middle, in a visible frame.
    static platform::Rect bottomRightFrame(const platform::Rect& mainScreenFrame, const platform::Size& size);
    static platform::Rect centeredFrame(const platform::Rect& visibleFrame, const platform::Size& size);

    static constexpr int kInitialWidth = 400;
    static constexpr int kInitialHeight = 80;
    static constexpr double kEdgeDistance = 15;
    static constexpr int kFadeOutMs = 200;
};
