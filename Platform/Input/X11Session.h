#pragma once
// The program's own X connection (Qt's), when it runs on an X11 session.

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;
struct xcb_connection_t;

namespace input::x11 {

// Null when the program does not run on X11 (offscreen, Wayland).
xcb_connection_t* connection();
Display* display();
std::uint32_t rootWindow();
// The name of the display that connection talks to (":0"); empty without one.
std::string displayName();

} // namespace input::x11
