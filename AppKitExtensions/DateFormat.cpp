/*
 * Picks a time format by asking the desktop settings portal over D-Bus. desktopClockFormat() turns
 * the answer into a pattern, forClockFormat() applies the rule to it, and menuBarClockFormat()
 * keeps the outcome for the rest of the process.
 */
#include "AppKitExtensions/DateFormat.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace appkit {

DateFormatter DateFormatter::forClockFormat(const std::optional<QString>& clockDateFormat, const QLocale& locale) {
    // "h:mm" does not contain "HH:mm", so a 12-hour clock takes the same path as no answer and
    // gets the locale's format.
    if (clockDateFormat && clockDateFormat->contains(QLatin1String("HH:mm"))) return DateFormatter("HH:mm", locale);
    return DateFormatter(locale.timeFormat(QLocale::ShortFormat), locale);
}

std::optional<QString> DateFormatter::desktopClockFormat() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("clock-format");
    // Blocks the calling thread for up to 1000 ms; a timeout comes back as an error message and
    // ends in none.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // The value comes wrapped in one or two variants.
    QVariant v = reply.arguments().first();
    // Unwraps until a plain value appears, but at most three times.
    for (int i = 0; i < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++i)
        v = v.value<QDBusVariant>().variant();
    const QString value = v.toString();
    if (value == QLatin1String("24h")) return QStringLiteral("HH:mm");
    if (value == QLatin1String("12h")) return QStringLiteral("h:mm");
    return std::nullopt;
}

const DateFormatter& DateFormatter::menuBarClockFormat() {
    // The first call pays for the D-Bus query. Later changes of the clock setting or the default
    // locale are not noticed.
    static const DateFormatter formatter = forClockFormat(desktopClockFormat());
    return formatter;
}

} // namespace appkit
