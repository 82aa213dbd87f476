/*
 * Sends a desktop notification over the session bus without waiting for the answer. The callback,
 * if given, gets the ID the server assigned, or nullopt on failure. Without a bus it runs before
 * showNotification returns; otherwise it runs later from the event loop, so callers must cope with
 * both.
 */
#include "Platform/Desktop/Notifications.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUrl>
#include <QVariantMap>

namespace desktop {

void showNotification(const Notification& n, std::function<void(std::optional<std::uint32_t>)> done) {
    static const platform::Logger log("Notifications");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log.error("No session bus: notification not shown");
        if (done) done(std::nullopt);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    QVariantMap hints{{"desktop-entry", QString(platform::kBundleIdentifier)}};
    // The hint is sent as a file URL, so spaces and special characters in the path are encoded.
    if (!n.imagePath.isEmpty()) hints.insert("image-path", QUrl::fromLocalFile(n.imagePath).toString());
    // Servers may read markup in the body; the text is shown as it is.
    call << QString(platform::kAppName) << quint32(0) << (n.appIcon.isEmpty() ? QString("edit-paste") : n.appIcon)
         << n.title << n.body.toHtmlEscaped() << QStringList() << hints << qint32(n.timeoutMs);
    // The application owns the watcher, so one still waiting at exit is destroyed with it and its
    // callback does not run.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done] {
        QDBusPendingReply<quint32> reply = *watcher;
        // The watcher is still emitting the signal here, so its deletion is put off until control
        // is back in the event loop.
        watcher->deleteLater();
        if (reply.isError()) {
            log.error("Notification failed: %{public}s", reply.error().message());
            if (done) done(std::nullopt);
            return;
        }
        if (done) done(reply.value());
    });
}

} // namespace desktop
