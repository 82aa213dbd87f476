#pragma once
// Reading the properties of X windows through the program's own X connection.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace desktop::x11 {

using Window = std::uint32_t;

// Null when the program does not run on X11.
xcb_connection_t* connection();
Window rootWindow();
std::uint32_t atom(const char* name); // interned once, then cached

// The window that _NET_ACTIVE_WINDOW names (0 for none).
Window activeWindow();
// Whether a window manager that speaks EWMH runs.
bool hasWindowManager();

std::optional<QString> stringProperty(Window w, const char* name); // UTF8_STRING or STRING
std::optional<std::uint32_t> cardinalProperty(Window w, const char* name);
// Every value of a 32-bit CARDINAL property; empty when unset.
std::vector<std::uint32_t> cardinalListProperty(Window w, const char* name);
// WM_CLASS: {instance, class}; empty strings when unset.
std::pair<QString, QString> wmClass(Window w);
// The largest _NET_WM_ICON image up to `maxSize` pixels wide; null when the window has none.
QImage windowIcon(Window w, int maxSize = 256);
// Whether the window still exists.
bool windowExists(Window w);
// The window that owns the selection (0 for none), e.g. "CLIPBOARD".
Window selectionOwner(const char* selection);
// The process of the client that made the window, as the X server knows it (X-Resource
// extension); none when the server cannot tell (a remote client, no extension).
std::optional<std::uint32_t> clientProcess(Window w);
// WM_CLIENT_LEADER: the window that carries a client's properties (0 when unset).
Window clientLeader(Window w);

// The colour the system tray asks symbolic icons to be drawn in: the foreground entry of
// _NET_SYSTEM_TRAY_COLORS on the tray manager (the owner of _NET_SYSTEM_TRAY_S0). None
// without a tray or when the tray does not say.
std::optional<QColor> systemTrayForegroundColor();

// Adds PropertyChange to the events this client receives from the root window, keeping the
// events Qt already asked for.
void watchRootProperties();
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW client message); without
// a window manager the input focus is set directly.
void requestActivation(Window w, Window currentlyActive);

} // namespace desktop::x11
