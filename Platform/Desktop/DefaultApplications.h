#pragma once
// Which application opens what: the user's and the system's choices in mimeapps.list (and
// the older defaults.list), then any application whose entry says it handles the type.

#include "Platform/Desktop/DesktopEntry.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace desktop {

// The entry that opens files of the MIME type (or of a type it is a kind of, as text/x-csrc is
// text/plain). None when no installed application handles it.
std::optional<DesktopEntry> defaultApplicationForMimeType(const QString& mimeType);
// The entry that opens the URL: for a file URL by the file's type, for other URLs by the
// handler of the scheme ("x-scheme-handler/https").
std::optional<DesktopEntry> defaultApplicationForURL(const QUrl& url);

} // namespace desktop
