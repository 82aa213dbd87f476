#include "Platform/Input/X11Session.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace input::x11 {

namespace {
QNativeInterface::QX11Application* native() {
    auto* app = qGuiApp;
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return app->nativeInterface<QNativeInterface::QX11Application>();
}
} // namespace

xcb_connection_t* connection() {
    auto* n = native();
    return n ? n->connection() : nullptr;
}

Display* display() {
    auto* n = native();
    return n ? n->display() : nullptr;
}

std::uint32_t rootWindow() {
    xcb_connection_t* c = connection();
    if (!c) return 0;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : 0;
}

std::string displayName() {
    Display* d = display();
    const char* name = d ? XDisplayString(d) : nullptr;
    return name ? std::string(name) : std::string();
}

} // namespace input::x11
