#pragma once
// A running application as the program records it: who owns a window, named after its
// desktop entry. A plain value, safe to hand to other threads; its icon is already PNG.

#include "Platform/Desktop/DesktopEntry.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace desktop {

struct RunningApplication {
    std::int64_t processIdentifier = 0; // 0 when the window does not say
    QString bundleIdentifier;            // desktop-file ID; else the WM_CLASS class; may be empty
    QString localizedName;               // the entry's Name; else the WM_CLASS class
    QString bundlePath;                  // the desktop entry's file; empty without an entry
    QString executablePath;              // /proc/PID/exe when readable
    QByteArray iconPNG;                  // rendered on the main thread; empty when none
    std::uint32_t window = 0;            // the window it was found through

    bool isValid() const { return !bundleIdentifier.isEmpty() || processIdentifier != 0 || window != 0; }
    bool hasBundleIdentifier() const { return !bundleIdentifier.isEmpty(); }
    // The same application: same bundle identifier and process (window aside).
    bool isSameApplication(const RunningApplication& o) const {
        return bundleIdentifier == o.bundleIdentifier && processIdentifier == o.processIdentifier;
    }
    bool operator==(const RunningApplication& o) const = default;

    QString logDescription() const;

    // The record of a window: its entry through _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE,
    // StartupWMClass/WM_CLASS and the process's executable, in that order. Main thread only.
    static RunningApplication forWindow(std::uint32_t window);
    // The application that owns the selection (the program a copy came from): found through the
    // owner window, its client leader and the owner's process as the X server reports it.
    // Invalid when nobody owns it or this program does. Main thread only.
    static RunningApplication forSelectionOwner(const char* selection = "CLIPBOARD");
    // The record of a desktop entry that is not tied to a window. Main thread only.
    static RunningApplication forDesktopEntry(const DesktopEntry& entry);
};

// The icon of a desktop entry (theme name or file) as PNG, `size` pixels square; empty when the
// entry has no icon that can be found. Main thread only (it paints).
QByteArray iconPNGForEntry(const DesktopEntry& entry, int size = 128);
// The icon of the desktop entry at `path`, as the program shows applications picked by file.
QByteArray iconPNGForFile(const QString& path, int size = 128);

} // namespace desktop

Q_DECLARE_METATYPE(desktop::RunningApplication)
