#pragma once
// The time format of the desktop's panel clock.

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

namespace appkit {

class DateFormatter {
public:
    explicit DateFormatter(QString dateFormat, QLocale locale = QLocale()) : m_format(std::move(dateFormat)), m_locale(std::move(locale)) {}
    const QString& dateFormat() const { return m_format; }
    QString string(const QDateTime& date) const { return m_locale.toString(date, m_format); }

    // Made once per process: "HH:mm" when the desktop clock shows 24-hour hours and minutes,
    // otherwise the locale's short time format.
    static const DateFormatter& menuBarClockFormat();

    // The rule behind it: `clockDateFormat` is the desktop clock's format pattern, none when the
    // desktop does not tell.
    static DateFormatter forClockFormat(const std::optional<QString>& clockDateFormat, const QLocale& locale = QLocale());
    // The desktop clock's pattern: "HH:mm" or "h:mm" from the desktop settings portal's
    // clock-format ("24h" / "12h"), none when it cannot be read.
    static std::optional<QString> desktopClockFormat();

private:
    QString m_format;
    QLocale m_locale;
};

} // namespace appkit
