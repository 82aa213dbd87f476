#pragma once
// Screen geometry in the two coordinate systems the program meets.
//
// Stored rectangles and the placement formulas of the windows use "flipped" desktop
// coordinates: the origin at the bottom left of the primary screen, y growing upwards.
// Qt uses the origin at the top left of the primary screen, y growing downwards. The helpers
// here convert between the two, and between a rectangle and its stored text "{{x, y}, {w, h}}".

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QScreen;

namespace platform {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
// A rectangle in flipped coordinates: origin = bottom-left corner.
struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() &&
               o.minY() < maxY();
    }
    Rect insetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy}; }
    bool operator==(const Rect&) const = default;
};
// Distances inward from each edge of a rectangle.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

// "{{x, y}, {w, h}}" with the shortest decimal form of each number ("{{10, 20.5}, {300, 400}}").
QString rectToString(const Rect& r);
// Parses the text form; tolerant of spaces, strict about the structure. None when malformed.
std::optional<Rect> rectFromString(const QString& text);
QString pointToString(const Point& p); // "{x, y}"
QString sizeToString(const Size& s);   // "{w, h}"

// Conversions against a primary screen of the given height (in Qt's logical pixels).
Rect flippedFromQt(const QRectF& qt, double primaryHeight);
QRectF qtFromFlipped(const Rect& r, double primaryHeight);
Point flippedFromQt(const QPointF& qt, double primaryHeight);
QPointF qtFromFlipped(const Point& p, double primaryHeight);

// The same against the running program's primary screen.
double primaryScreenHeight();
Rect flippedFromQt(const QRectF& qt);
QRectF qtFromFlipped(const Rect& r);
Point flippedFromQt(const QPointF& qt);
QPointF qtFromFlipped(const Point& p);

// A screen's whole frame and its visible frame (without panels and docks), flipped.
Rect screenFrame(const QScreen* screen);
Rect screenVisibleFrame(const QScreen* screen);

} // namespace platform
