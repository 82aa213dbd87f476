/*
 * Turns hexadecimal numbers and texts into opaque colours and does simple arithmetic on the RGB
 * channels. The text parser reduces its input to a 32-bit number and passes it to colorFromHex(),
 * so both share one channel layout.
 */
#include "AppKitExtensions/Color.h"

#include <algorithm>

namespace appkit {

// 0xFF8000 gives red 1, green 128/255 and blue 0.
QColor colorFromHex(quint32 hex) {
    return QColor::fromRgbF(float(((hex >> 16) & 0xff) / 255.0), float(((hex >> 8) & 0xff) / 255.0),
                            float((hex & 0xff) / 255.0), 1.0f);
}

namespace {
int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}
} // namespace

QColor colorFromHexString(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    if (i < s.size() && s[i] == u'#') ++i;
    // The prefix is skipped only when a digit follows it. "0xg" is therefore read as the digit 0,
    // stops at the x and gives black.
    if (i + 2 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && hexDigit(s[i + 2]) >= 0)
        i += 2;
    quint64 value = 0;
    bool anyDigit = false;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0) break;
        anyDigit = true;
        // Capping at one above the 32-bit range keeps value * 16 from wrapping, however many
        // digits follow.
        value = std::min<quint64>(value * 16 + quint64(d), 0xffffffffull + 1);
    }
    if (!anyDigit) return QColor::fromRgbF(0, 0, 0, 1);
    return colorFromHex(quint32(std::min<quint64>(value, 0xffffffffull)));
}

// All channels weigh the same: pure yellow has a mean of 2/3 and does not count as light.
bool isLight(const QColor& color) {
    const QColor c = color.toRgb();
    const double brightness = (c.redF() + c.greenF() + c.blueF()) / 3.0;
    return brightness > 0.8;
}

namespace {
QColor shifted(const QColor& color, double amount) {
    const QColor c = color.toRgb();
    // Channels stop at 0 and 1, so darker() does not always undo lighter(): 0.9 raised by 0.2
    // becomes 1, then 0.8.
    auto clamp = [](double v) { return float(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(clamp(c.redF() + amount), clamp(c.greenF() + amount), clamp(c.blueF() + amount), 1.0f);
}
} // namespace

QColor lighter(const QColor& color, double amount) { return shifted(color, amount); }
QColor darker(const QColor& color, double amount) { return shifted(color, -amount); }

} // namespace appkit
