#pragma once
// Warns once per check when the status item sits under a screen's camera housing (the notch),
// where the panel has no room and the icon cannot be seen.
//
// A screen's notch lies between its two auxiliary top areas (the panel parts left and right of
// it). They come from an area provider; the default one knows of no notch on any screen (X11
// tells nothing of the kind), so the check ends there unless a provider that knows better is
// installed.

#include "Platform/Core/Geometry.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QMessageBox;
class QScreen;
class QSystemTrayIcon;

namespace notch {

// The standard-defaults key set once the user asked not to be warned again.
inline constexpr const char* kDontPromptKey = "dont-prompt-notch-warning";

struct AuxiliaryAreas {
    platform::Rect topLeft;  // flipped coordinates
    platform::Rect topRight;
};
using AreaProvider = std::function<std::optional<AuxiliaryAreas>(const QScreen*)>;
// nullptr: the default provider again.
void setAuxiliaryAreaProvider(AreaProvider provider);
std::optional<AuxiliaryAreas> auxiliaryAreas(const QScreen* screen);

// The gap between the two areas: from the right edge of the left one to the left edge of the
// right one, as high as the left one.
platform::Rect notchArea(const AuxiliaryAreas& areas);

// The alert's answers.
enum AlertResponse { firstButton = 1000, secondButton = 1001 };
// Runs the alert modally and returns the answer (tests answer for the user).
using AlertRunner = std::function<int(QMessageBox&)>;
void setAlertRunner(AlertRunner runner); // nullptr: exec() again

// The check on a status item's frame (flipped coordinates) and its screen; either missing ends it.
void showNotchWarningIfNeeded(const std::optional<platform::Rect>& statusItemFrame, const QScreen* screen);

} // namespace notch

// The check for the program's status item.
void showNotchWarningIfNeeded(QSystemTrayIcon* statusItem);

// The display name of a bundle described by its localised and plain info dictionaries: the
// first string among "CFBundleDisplayName" and "CFBundleName" of the localised one, then of the
// plain one, else "Unkown App". An empty string counts; only absence or another kind moves on.
struct Bundle {
    QVariantMap localizedInfoDictionary;
    QVariantMap infoDictionary;
    QString displayName() const;
    // The running program.
    static Bundle main();
};
