/*
 * Paints a flat background derived from the window palette. The setters store a value and schedule
 * a repaint, and paintEvent() then asks backgroundColor() for the colour, so nothing derived is
 * cached.
 */
#include "AppKitExtensions/VisualEffectView.h"

#include <QPainter>
#include <QPainterPath>

namespace appkit {

VisualEffectView::VisualEffectView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void VisualEffectView::setMaterial(int material) {
    m_material = material;
    update();
}
void VisualEffectView::setState(int state) {
    m_state = state;
    update();
}
void VisualEffectView::setBlendingMode(int mode) {
    m_blendingMode = mode;
    update();
}
void VisualEffectView::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

QColor VisualEffectView::backgroundColor() const {
    QColor c = palette().color(QPalette::Window);
    const bool active = m_state == kActiveState || (m_state == kFollowsWindowActiveState && isActiveWindow());
    // The lightness split at 128 moves dark colours up and light ones down, so the tint shows
    // under either kind of palette.
    if (m_material == kFullScreenUIMaterial) c = c.lightness() < 128 ? c.lighter(115) : c.darker(108);
    // Blending within the window overrides the state: alpha is 1 even when inactive. Otherwise it
    // is 0.94 or 0.88.
    if (m_blendingMode == kWithinWindow) c.setAlphaF(1);
    else c.setAlphaF(active ? 0.94f : 0.88f);
    return c;
}

void VisualEffectView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(backgroundColor());
    if (m_cornerRadius > 0) p.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    else p.drawRect(rect());
}

} // namespace appkit
