#pragma once
// Test helper: finding the windows of a program on the desktop from outside, as a user sees
// them: its icon in the tray, its popup menus, a window's rectangle on screen; and the pointer and
// keys as a user moves and presses them (through xdotool).
#include "Platform/Desktop/X11Windows.h"

#include <QLatin1String>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace qmtest {

inline std::vector<xcb_window_t> childWindows(xcb_window_t w) {
    std::vector<xcb_window_t> out;
    auto* c = desktop::x11::connection();
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!reply) return out;
    const xcb_window_t* kids = xcb_query_tree_children(reply);
    out.assign(kids, kids + xcb_query_tree_children_length(reply));
    free(reply);
    return out;
}

inline xcb_window_t parentWindow(xcb_window_t w) {
    auto* c = desktop::x11::connection();
    auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!reply) return 0;
    const xcb_window_t parent = reply->parent;
    free(reply);
    return parent;
}

// A window's rectangle in root coordinates while it is on screen.
inline std::optional<QRect> viewableGeometry(xcb_window_t w, bool* overrideRedirect = nullptr) {
    auto* c = desktop::x11::connection();
    auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
    if (!attrs) return std::nullopt;
    const bool viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
    if (overrideRedirect) *overrideRedirect = attrs->override_redirect;
    free(attrs);
    if (!viewable) return std::nullopt;
    auto* geo = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!geo) return std::nullopt;
    auto* tr = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, desktop::x11::rootWindow(), 0, 0), nullptr);
    QRect r(tr ? tr->dst_x : 0, tr ? tr->dst_y : 0, geo->width, geo->height);
    free(geo);
    free(tr);
    return r;
}

inline bool isProgramWindow(xcb_window_t w) { return desktop::x11::wmClass(w).second == QLatin1String("Quillmar"); }

// The program's icon inside the tray (the owner of the tray selection holds the embedded icons).
inline std::optional<QRect> findTrayIcon() {
    auto* c = desktop::x11::connection();
    if (!c) return std::nullopt;
    auto* sel = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, desktop::x11::atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    if (!sel) return std::nullopt;
    const xcb_window_t tray = sel->owner;
    free(sel);
    if (!tray) return std::nullopt;
    std::function<std::optional<QRect>(xcb_window_t, int)> walk = [&](xcb_window_t w, int depth) -> std::optional<QRect> {
        for (xcb_window_t child : childWindows(w)) {
            if (isProgramWindow(child))
                if (auto g = viewableGeometry(child); g && g->width() > 0) return g;
            if (depth < 4)
                if (auto found = walk(child, depth + 1)) return found;
        }
        return std::nullopt;
    };
    return walk(tray, 0);
}

// A popup menu of the program on screen.
inline std::optional<QRect> findPopupMenu() {
    for (xcb_window_t w : childWindows(desktop::x11::rootWindow())) {
        bool overrideRedirect = false;
        if (!isProgramWindow(w)) continue;
        if (auto g = viewableGeometry(w, &overrideRedirect); g && overrideRedirect && g->height() > 60) return g;
    }
    return std::nullopt;
}

inline bool popupMenuShown() { return findPopupMenu().has_value(); }

inline void xdotool(const QStringList& args) { QProcess::execute(QStringLiteral("xdotool"), args); }

inline void clickAt(const QPoint& p, int button = 1) {
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "sleep", "0.1", "click", QString::number(button)});
}

// A press at `from`, a slow move to `to` and a release there, from a program of its own: the
// drag's own loop runs in the test meanwhile.
inline void dragInBackground(const QPoint& from, const QPoint& to) {
    auto num = [](int v) { return QString::number(v); };
    QStringList args{"mousemove", num(from.x()), num(from.y()), "sleep", "0.3", "mousedown", "1", "sleep", "0.3"};
    for (int step = 1; step <= 12; ++step) {
        const QPoint p = from + (to - from) * step / 12;
        args << "mousemove" << num(p.x()) << num(p.y()) << "sleep" << "0.08";
    }
    args << "sleep" << "0.5" << "mousemove" << num(to.x()) << num(to.y() + 1) << "sleep" << "0.5" << "mouseup" << "1";
    QProcess::startDetached(QStringLiteral("xdotool"), args);
}

} // namespace qmtest
