/*
 * Draws a named symbol with QPainter on a transparent pixmap and returns it as an icon.
 * Coordinates are fractions of the side, so the shapes scale with the point size; an unknown name
 * gives a blank icon.
 */
#include "Quillmar/Browser/LayoutSymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon layoutSymbolIcon(const QString& name, int pointSize, const QPalette& palette) {
    // Twice the size, matched by the pixel ratio of 2 at the end: 16 points make 32 pixels that
    // display as 16.
    const int s = pointSize * 2;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = palette.color(QPalette::WindowText);
    p.setPen(QPen(c, s / 12.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("list.dash")) {
        for (int i = 0; i < 3; ++i) {
            const double y = s * (0.25 + 0.25 * i);
            p.drawLine(QPointF(s * 0.12, y), QPointF(s * 0.22, y));
            p.drawLine(QPointF(s * 0.35, y), QPointF(s * 0.88, y));
        }
    } else if (name == QLatin1String("text.badge.star")) {
        for (int i = 0; i < 3; ++i) {
            const double y = s * (0.3 + 0.22 * i);
            p.drawLine(QPointF(s * 0.1, y), QPointF(s * (i == 0 ? 0.55 : 0.85), y));
        }
        QPainterPath star;
        const QPointF center(s * 0.78, s * 0.22);
        // Ten corners, 36 degrees apart from the top, alternate between the radii 0.16 and 0.07: a
        // five-pointed star.
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2 ? 0.07 : 0.16) * s;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(center.x() + r * std::cos(a), center.y() + r * std::sin(a));
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.fillPath(star, c);
    } else if (name == QLatin1String("square.grid.2x2")) {
        // Margin, cell, gap, cell and margin fill the side: 0.12 + 0.32 + 0.12 + 0.32 + 0.12 = 1.
        const double w = s * 0.32, g = s * 0.12, o = s * 0.12;
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 2; ++k) p.drawRoundedRect(QRectF(o + k * (w + g), o + r * (w + g), w, w), s * 0.05, s * 0.05);
    } else if (name == QLatin1String("questionmark")) {
        QFont f = p.font();
        f.setPixelSize(int(s * 0.8));
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("?"));
    }
    p.end();
    pm.setDevicePixelRatio(2);
    return QIcon(pm);
}
