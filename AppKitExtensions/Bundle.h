#pragma once
// What the program knows about itself: its display name and its version and build number.

#include <QString>

#include <optional>
#include <utility>

namespace appkit {

// The application's display name, else its name, else "Unkown App".
QString bundleDisplayName();

// (version, build) of the running program, from the build settings; ("?", "?") when either of
// the two is missing.
std::pair<QString, QString> versionAndBuild();
// The same rule over given values (an empty text counts as missing).
std::pair<QString, QString> versionAndBuild(const std::optional<QString>& version, const std::optional<QString>& build);

} // namespace appkit
