/*
 * Turns rectangles, points and sizes into text, reads rectangles back, and mirrors coordinates
 * between Qt's downward y axis and the upward one. Both directions subtract from the same primary
 * screen height, so one undoes the other. The overloads without a height ask for the current one
 * on each call and pass it on.
 */
#include "Platform/Core/Geometry.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

namespace platform {
namespace {
QString num(double v) {
    if (v == 0) return QStringLiteral("0"); // no "-0"
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written as 0.3. Large values may
    // come out with an exponent, which the parser accepts.
    return QString::number(v, 'g', 15);
}
} // namespace

QString rectToString(const Rect& r) {
    return "{{" + num(r.origin.x) + ", " + num(r.origin.y) + "}, {" + num(r.size.width) + ", " + num(r.size.height) +
           "}}";
}
QString pointToString(const Point& p) { return "{" + num(p.x) + ", " + num(p.y) + "}"; }
QString sizeToString(const Size& s) { return "{" + num(s.width) + ", " + num(s.height) + "}"; }

std::optional<Rect> rectFromString(const QString& text) {
    // The inner groups do not capture, so captures 1 to 4 are exactly x, y, width and height.
    // "nan" and "inf" do not match.
    static const QString n = QStringLiteral("\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*");
    static const QRegularExpression re("^\\s*\\{\\s*\\{" + n + "," + n + "\\}\\s*,\\s*\\{" + n + "," + n +
                                       "\\}\\s*\\}\\s*$");
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return Rect(m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                m.captured(4).toDouble());
}

Rect flippedFromQt(const QRectF& qt, double primaryHeight) {
    // The origin moves from the top edge to the bottom edge, hence the height is subtracted too:
    // on a 1080 high screen, y 100 with height 200 becomes 780.
    return {qt.x(), primaryHeight - qt.y() - qt.height(), qt.width(), qt.height()};
}
QRectF qtFromFlipped(const Rect& r, double primaryHeight) {
    return {r.origin.x, primaryHeight - r.origin.y - r.size.height, r.size.width, r.size.height};
}
Point flippedFromQt(const QPointF& qt, double primaryHeight) { return {qt.x(), primaryHeight - qt.y()}; }
QPointF qtFromFlipped(const Point& p, double primaryHeight) { return {p.x, primaryHeight - p.y}; }

double primaryScreenHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}
Rect flippedFromQt(const QRectF& qt) { return flippedFromQt(qt, primaryScreenHeight()); }
QRectF qtFromFlipped(const Rect& r) { return qtFromFlipped(r, primaryScreenHeight()); }
Point flippedFromQt(const QPointF& qt) { return flippedFromQt(qt, primaryScreenHeight()); }
QPointF qtFromFlipped(const Point& p) { return qtFromFlipped(p, primaryScreenHeight()); }

// Other screens are also flipped against the primary height, so a 1440 high screen at Qt y 0
// beside a 1080 high primary starts at -360.
Rect screenFrame(const QScreen* screen) { return screen ? flippedFromQt(QRectF(screen->geometry())) : Rect(); }
Rect screenVisibleFrame(const QScreen* screen) {
    return screen ? flippedFromQt(QRectF(screen->availableGeometry())) : Rect();
}

} // namespace platform
