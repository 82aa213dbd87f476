#include "Quillmar/App/WindowPlacement.h"

#include <algorithm>

namespace placement {

double initialPanelHeight(const std::optional<platform::Rect>& mainVisibleFrame) {
    return 0.8 * (mainVisibleFrame ? mainVisibleFrame->height() : 800.0);
}

std::optional<Anchor> statusItemAnchor(const std::optional<platform::Rect>& itemFrame,
                                       const std::optional<platform::Rect>& screenFrame) {
    if (!itemFrame || itemFrame->isEmpty() || !screenFrame) return std::nullopt;
    const double x = itemFrame->minX();
    const double y = itemFrame->minY();
    const double t = screenFrame->maxY();
    const double top = t > y ? 1 : y - t + 1;
    return Anchor{{x, y}, {top, 0, 0, 20}};
}

std::optional<platform::Rect> screenFrameOfItem(const platform::Rect& itemFrame,
                                                const std::vector<FloatPanelEnvironment::Screen>& screens) {
    for (const auto& s : screens)
        if (s.frame.contains(itemFrame.origin)) return s.frame;
    for (const auto& s : screens)
        if (s.frame.intersects(itemFrame)) return s.frame;
    // An item above every screen (a bar hidden above the top): the highest screen under it.
    std::optional<platform::Rect> below;
    for (const auto& s : screens)
        if (s.frame.minX() <= itemFrame.minX() && itemFrame.minX() < s.frame.maxX() && s.frame.maxY() <= itemFrame.minY())
            if (!below || s.frame.maxY() > below->maxY()) below = s.frame;
    return below;
}

Anchor cursorAnchor(const platform::Point& mouse) { return Anchor{mouse, {20, 20, 20, 20}}; }

std::optional<platform::Rect> lastPositionFrame(const std::optional<QString>& storedRect) {
    if (!storedRect) return std::nullopt;
    auto rect = platform::rectFromString(*storedRect);
    if (!rect || rect->isEmpty()) return std::nullopt;
    return rect;
}

bool isOnAnyScreen(const platform::Rect& frame, const std::vector<FloatPanelEnvironment::Screen>& screens) {
    for (const auto& s : screens)
        if (s.frame.intersects(frame)) return true;
    return false;
}

platform::Point offScreenReference(const platform::Rect& frame, const platform::Rect& visibleFrame) {
    return {frame.minX(), std::min(frame.maxY(), visibleFrame.maxY())};
}

platform::Rect standaloneWindowFrame(const platform::Rect& panelFrame, const std::optional<QString>& storedRect) {
    if (storedRect)
        if (auto r = platform::rectFromString(*storedRect)) return *r;
    return {panelFrame.minX(), panelFrame.minY() - 40, panelFrame.width(), panelFrame.height() + 20};
}

} // namespace placement
