#include "Platform/Desktop/PowerEvents.h"

#include "Platform/Core/Logger.h"

namespace desktop {

PowerEvents& PowerEvents::shared() {
    static auto* events = new PowerEvents(QDBusConnection::systemBus());
    return *events;
}

PowerEvents::PowerEvents(QDBusConnection bus, QObject* parent) : QObject(parent) {
    static const platform::Logger log("PowerEvents");
    if (!bus.isConnected()) {
        log.info("No system bus: sleep and wake are not reported");
        return;
    }
    m_connected = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                              "PrepareForSleep", this, SLOT(prepareForSleep(bool)));
    if (!m_connected) log.error("Cannot watch logind's PrepareForSleep");
}

void PowerEvents::prepareForSleep(bool start) {
    if (start) emit willSleep();
    else emit didWake();
}

} // namespace desktop
