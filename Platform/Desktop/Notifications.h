#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus).

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace desktop {

struct Notification {
    QString title;
    QString body;      // plain text: markup characters are shown as they are
    QString imagePath; // an image shown with the notification (an attachment), optional
    QString appIcon;   // theme icon name or file; empty for the program's own
    int timeoutMs = -1; // -1: the server decides, 0: until dismissed
};

// Sends the notification; `done` (main thread) receives the server's id, or none when no
// notification server answered.
void showNotification(const Notification& n, std::function<void(std::optional<std::uint32_t>)> done = {});

} // namespace desktop
