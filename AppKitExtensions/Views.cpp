/*
 * Covers three independent jobs: reloading an item view, turning bezier elements into a
 * QPainterPath, and scaling a size by its aspect ratio. No function keeps state between calls.
 */
#include "AppKitExtensions/Views.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QTimer>

namespace appkit {

void reloadDataAnimated(QAbstractItemView* view, std::function<void(bool)> completion) {
    if (!view) return;
    view->reset();
    view->doItemsLayout();
    if (!completion) return;
    // The zero timer calls back from the event loop, not from inside this function. With the view
    // as context object, the callback is dropped if the view is destroyed first.
    QTimer::singleShot(0, view, [completion = std::move(completion)] { completion(true); });
}

QPainterPath cgPath(const std::vector<BezierElement>& elements) {
    QPainterPath path;
    for (const BezierElement& e : elements) {
        switch (e.kind) {
        case BezierElement::MoveTo:
            path.moveTo(e.point);
            break;
        case BezierElement::LineTo:
            path.lineTo(e.point);
            break;
        case BezierElement::CurveTo:
            path.cubicTo(e.control1, e.control2, e.point);
            break;
        case BezierElement::ClosePath:
            path.closeSubpath();
            break;
        case BezierElement::Other:
            break;
        }
    }
    return path;
}

// 400 x 300 scaled to width 200: 200 * 300 / 400 = 150.
QSizeF scaledToWidth(const QSizeF& size, double width) { return {width, width * size.height() / size.width()}; }
QSizeF scaledToHeight(const QSizeF& size, double height) { return {height * size.width() / size.height(), height}; }

} // namespace appkit
