#pragma once
// Animation in transactions, on Qt's property animations.
//
// A transaction groups the property changes made through setAnimated() while its closure runs:
// they animate together with the transaction's duration, and the transaction's completion runs
// once all of them have finished. withoutAnimation() makes the changes inside it take effect at
// once. Outside any transaction setAnimated() sets the value at once.

#include <QByteArray>
#include <QPointF>
#include <QSizeF>
#include <QTransform>
#include <QVariant>

#include <functional>

class QObject;
class QAbstractAnimation;

namespace appkit {

void withoutAnimation(const std::function<void()>& body);
void animate(double duration, const std::function<void()>& animations,
             std::function<void(bool)> completion = nullptr);

// Changes `property` of `target` to `value`, animated when a transaction that allows animation
// is open.
void setAnimated(QObject* target, const QByteArray& property, const QVariant& value);

// Animates `property` from its current value to `to` in `duration` seconds; the property keeps
// the end value. The completion runs when the animation ends.
void animate(QObject* target, const QByteArray& property, const QVariant& to, double duration,
             std::function<void()> completion = nullptr);

class AnimationDelegate {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(QAbstractAnimation*) {}
    virtual void animationDidStop(QAbstractAnimation*, bool finished) { (void)finished; }
};
// The same animation, reporting its start and end to `delegate` (which must outlive it).
void animate(QObject* target, const QByteArray& property, const QVariant& to, double duration,
             AnimationDelegate* delegate);

// Where a drawn layer sits: its bounds, the unit anchor point its position refers to, the
// position of that anchor and the transform applied about it.
struct LayerGeometry {
    QSizeF bounds;
    QPointF anchorPoint{0.5, 0.5};
    QPointF position;
    QTransform affineTransform;
};
// Moves the anchor point without moving the layer on screen.
void setAnchorPointKeepingPosition(LayerGeometry& layer, const QPointF& anchorPoint);

} // namespace appkit
