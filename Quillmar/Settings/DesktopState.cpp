#include "Quillmar/Settings/DesktopState.h"

#include "Platform/Input/X11Session.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace desktopstate {

void queryDoNotDisturbAvailable(std::function<void(bool)> done) {
    // Both sources are asked at once; the first yes wins, two noes (or the time bound) say no.
    struct State {
        std::function<void(bool)> done;
        int noes = 0;
        void answer(bool yes) {
            if (!done) return;
            if (yes || ++noes == 2) {
                auto d = std::move(done);
                done = nullptr;
                d(yes);
            }
        }
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, [state] { state->answer(false), state->answer(false); });
        return;
    }
    QTimer::singleShot(1500, [state] {
        if (!state->done) return;
        auto d = std::move(state->done);
        state->done = nullptr;
        d(false);
    });
    auto ask = [bus, state](QDBusMessage m) {
        auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 1000));
        QObject::connect(w, &QDBusPendingCallWatcher::finished, [state](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) return state->answer(false);
            QVariant v = reply.value().variant();
            if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
            state->answer(v.metaType() == QMetaType::fromType<bool>());
        });
    };
    QDBusMessage inhibited = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    inhibited << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("Inhibited");
    ask(inhibited);
    QDBusMessage portal = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    portal << QStringLiteral("org.gnome.desktop.notifications") << QStringLiteral("show-banners");
    ask(portal);
}

std::optional<KeyboardLayouts> parseRulesNames(const QByteArray& property, int activeGroup) {
    const QList<QByteArray> fields = property.split('\0');
    if (fields.size() < 4) return std::nullopt;
    KeyboardLayouts k;
    k.layouts = QString::fromUtf8(fields[2]).split(',');
    k.variants = QString::fromUtf8(fields[3]).split(',');
    k.activeGroup = activeGroup;
    return k;
}

bool isDvorak(const KeyboardLayouts& k) {
    const int g = k.activeGroup;
    const QString layout = g >= 0 && g < k.layouts.size() ? k.layouts[g] : QString();
    const QString variant = g >= 0 && g < k.variants.size() ? k.variants[g] : QString();
    return layout.contains(QLatin1String("dvorak"), Qt::CaseInsensitive) ||
           variant.contains(QLatin1String("dvorak"), Qt::CaseInsensitive);
}

std::optional<bool> isDvorakLayoutActive() {
    Display* display = input::x11::display();
    if (!display) return std::nullopt;
    const Atom atom = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (atom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_STRING, &type, &format,
                           &count, &after, &data) != Success ||
        !data) {
        return std::nullopt;
    }
    const QByteArray property(reinterpret_cast<const char*>(data), int(count));
    XFree(data);
    XkbStateRec state{};
    const int group = XkbGetState(display, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    const auto layouts = parseRulesNames(property, group);
    if (!layouts) return std::nullopt;
    return isDvorak(*layouts);
}

} // namespace desktopstate
