#include "Platform/Desktop/Screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace desktop {

platform::Point mouseLocation() { return platform::flippedFromQt(QPointF(QCursor::pos())); }

QScreen* screenAtMouse() {
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos())) return s;
    return QGuiApplication::primaryScreen();
}

QScreen* screenOfWindow(const QWidget* window) {
    if (!window || !window->isVisible()) return QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect overlap = s->geometry().intersected(frame);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best ? best : window->screen();
}

} // namespace desktop
