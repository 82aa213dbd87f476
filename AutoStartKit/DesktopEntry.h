#pragma once
// The few parts of the Desktop Entry format an autostart entry needs: the keys of the
// "[Desktop Entry]" group, and the quoting rules of its Exec line.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace autostart {

struct DesktopEntry {
    // The keys of the main group, values unescaped (localised keys "Name[de]" kept as they are).
    QMap<QString, QString> values;

    static std::optional<DesktopEntry> parse(const QByteArray& text);
    // The main group in file form, values escaped; keys in the order Type, Name, Exec, then the rest.
    QByteArray serialize() const;

    QString value(const QString& key) const { return values.value(key); }
    bool boolValue(const QString& key, bool fallback) const;
    // Arguments of the Exec line (quotes and escapes removed, "%%" -> "%", field codes dropped);
    // none when the line is malformed.
    std::optional<QStringList> execArguments() const;
    // An entry the session starts: Type=Application with an Exec line, not Hidden, not
    // switched off with X-GNOME-Autostart-enabled=false.
    bool startsAtLogin() const;
};

// One argument quoted for an Exec line (before the string escapes of serialize()). None for text
// that an Exec line cannot carry (control characters).
std::optional<QString> quoteExecArgument(const QString& argument);

} // namespace autostart
