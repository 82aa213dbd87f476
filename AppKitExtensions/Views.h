#pragma once
// Item-view reloading, path conversion and size scaling.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <vector>

class QAbstractItemView;

namespace appkit {

// Reloads the view from its model and runs `completion` (with true) once the new layout is done.
void reloadDataAnimated(QAbstractItemView* view, std::function<void(bool)> completion);

// One element of a bezier path as drawing code describes it.
struct BezierElement {
    enum Kind { MoveTo, LineTo, CurveTo, ClosePath, Other };
    Kind kind = MoveTo;
    QPointF point;                 // the end point (move, line, curve)
    QPointF control1, control2;    // the control points of a curve
};
// The path of the elements in order; elements of other kinds are skipped.
QPainterPath cgPath(const std::vector<BezierElement>& elements);

// The size with the given width (height) and the same aspect ratio; a zero side gives a
// non-finite result.
QSizeF scaledToWidth(const QSizeF& size, double width);
QSizeF scaledToHeight(const QSizeF& size, double height);

} // namespace appkit
