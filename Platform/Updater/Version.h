#pragma once
// Comparison of version strings as feeds write them: "1.2.10" > "1.2.9", "1.0" == "1.0.0",
// "1.0b2" < "1.0", "2.0 beta 1" < "2.0 beta 2". A string is cut into runs of digits (compared as
// numbers), runs of letters (compared without case) and separators (".", "-", " ", "_", "+").

#include <QString>

namespace updater {

// < 0, 0 or > 0 as `a` is older than, the same as or newer than `b`.
int compareVersions(const QString& a, const QString& b);

} // namespace updater
