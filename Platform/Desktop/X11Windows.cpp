#include "Platform/Desktop/X11Windows.h"

#include "Platform/Input/X11Session.h"

#include <QHash>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace desktop::x11 {

namespace {
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

Reply<xcb_get_property_reply_t> property(Window w, xcb_atom_t prop, xcb_atom_t type, std::uint32_t longLength = 1 << 16) {
    xcb_connection_t* c = connection();
    if (!c || !w || !prop) return nullptr;
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, longLength), nullptr));
}
} // namespace

xcb_connection_t* connection() { return input::x11::connection(); }

Window rootWindow() { return input::x11::rootWindow(); }

std::uint32_t atom(const char* name) {
    static QHash<QByteArray, std::uint32_t> cache;
    const QByteArray key(name);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    xcb_connection_t* c = connection();
    if (!c) return 0;
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    const std::uint32_t a = r ? r->atom : 0;
    if (a) cache.insert(key, a);
    return a;
}

Window activeWindow() {
    auto r = property(rootWindow(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
    return *static_cast<Window*>(xcb_get_property_value(r.get()));
}

bool hasWindowManager() {
    auto r = property(rootWindow(), atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    return r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4 &&
           *static_cast<Window*>(xcb_get_property_value(r.get())) != 0;
}

std::optional<QString> stringProperty(Window w, const char* name) {
    auto r = property(w, atom(name), XCB_GET_PROPERTY_TYPE_ANY);
    if (!r || r->format != 8 || r->type == XCB_NONE) return std::nullopt;
    const int len = xcb_get_property_value_length(r.get());
    QByteArray bytes(static_cast<const char*>(xcb_get_property_value(r.get())), len);
    while (bytes.endsWith('\0')) bytes.chop(1);
    if (r->type == atom("UTF8_STRING")) return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

std::optional<std::uint32_t> cardinalProperty(Window w, const char* name) {
    auto r = property(w, atom(name), XCB_ATOM_CARDINAL);
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    return *static_cast<std::uint32_t*>(xcb_get_property_value(r.get()));
}

std::vector<std::uint32_t> cardinalListProperty(Window w, const char* name) {
    auto r = property(w, atom(name), XCB_ATOM_CARDINAL);
    if (!r || r->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(r.get()) / 4);
}

std::optional<QColor> systemTrayForegroundColor() {
    const Window tray = selectionOwner("_NET_SYSTEM_TRAY_S0");
    if (!tray) return std::nullopt;
    // Foreground, error, warning and success colours, each as red, green, blue from 0 to 65535.
    const std::vector<std::uint32_t> v = cardinalListProperty(tray, "_NET_SYSTEM_TRAY_COLORS");
    if (v.size() < 3) return std::nullopt;
    const auto channel = [](std::uint32_t c) { return int(std::min<std::uint32_t>(c, 65535) / 257); };
    return QColor(channel(v[0]), channel(v[1]), channel(v[2]));
}

std::pair<QString, QString> wmClass(Window w) {
    auto r = property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!r || r->format != 8) return {};
    const int len = xcb_get_property_value_length(r.get());
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(r.get())), len);
    const QList<QByteArray> parts = bytes.split('\0');
    return {parts.value(0).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(0)),
            parts.value(1).isEmpty() ? QString() : QString::fromLocal8Bit(parts.value(1))};
}

QImage windowIcon(Window w, int maxSize) {
    auto r = property(w, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 1 << 22);
    if (!r || r->format != 32) return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    const qsizetype count = xcb_get_property_value_length(r.get()) / 4;
    QImage best;
    for (qsizetype i = 0; i + 2 <= count;) {
        const std::uint32_t width = data[i], height = data[i + 1];
        const qsizetype pixels = qsizetype(width) * qsizetype(height);
        if (width == 0 || height == 0 || width > 4096 || height > 4096 || i + 2 + pixels > count) break;
        if (int(width) <= maxSize && int(width) > best.width()) {
            QImage img(int(width), int(height), QImage::Format_ARGB32);
            for (std::uint32_t y = 0; y < height; ++y)
                std::memcpy(img.scanLine(int(y)), data + i + 2 + y * width, width * 4);
            best = img;
        }
        i += 2 + pixels;
    }
    return best;
}

bool windowExists(Window w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return false;
    Reply<xcb_get_window_attributes_reply_t> r(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return bool(r);
}

Window selectionOwner(const char* selection) {
    xcb_connection_t* c = connection();
    const std::uint32_t a = atom(selection);
    if (!c || !a) return 0;
    Reply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr));
    return r ? r->owner : 0;
}

std::optional<std::uint32_t> clientProcess(Window w) {
    xcb_connection_t* c = connection();
    if (!c || !w) return std::nullopt;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
    if (!ext || !ext->present) return std::nullopt;
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    Reply<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
    if (!r) return std::nullopt;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return *xcb_res_client_id_value_value(it.data);
    }
    return std::nullopt;
}

Window clientLeader(Window w) {
    auto r = property(w, atom("WM_CLIENT_LEADER"), XCB_ATOM_WINDOW);
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return 0;
    return *static_cast<Window*>(xcb_get_property_value(r.get()));
}

void watchRootProperties() {
    xcb_connection_t* c = connection();
    const Window root = rootWindow();
    if (!c || !root) return;
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    const std::uint32_t mask = (r ? r->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void requestActivation(Window w, Window currentlyActive) {
    xcb_connection_t* c = connection();
    if (!c || !w) return;
    if (!hasWindowManager()) {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_flush(c);
        return;
    }
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom("_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2; // source: a pager, i.e. on the user's behalf
    ev.data.data32[1] = XCB_CURRENT_TIME;
    ev.data.data32[2] = currentlyActive;
    xcb_send_event(c, 0, rootWindow(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

} // namespace desktop::x11
