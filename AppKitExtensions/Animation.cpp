/*
 * Collects property changes into animations by means of a stack of open transactions kept per
 * thread. The closure forms push a transaction that lives in their own stack frame, run the
 * closure and pop it again; setAnimated() asks the innermost one whether to write the value at
 * once or to add an animation to its group. The group starts only after the closure has returned,
 * so its changes begin together. The forms that take a target bypass the stack and start their own
 * animation.
 */
#include "AppKitExtensions/Animation.h"

#include <QCoreApplication>
#include <QObject>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>

#include <vector>

namespace appkit {

namespace {
struct Transaction {
    double duration = 0.25;
    bool disableActions = false;
    // Stays null until setAnimated() first has something to animate. Once started, the group
    // deletes itself when it stops.
    QParallelAnimationGroup* group = nullptr;
};
thread_local std::vector<Transaction*> t_transactions;

// Rounds to the nearest millisecond, so 0.25 gives 250 and 0.0004 gives 0.
int ms(double seconds) { return seconds > 0 ? int(seconds * 1000.0 + 0.5) : 0; }

QPropertyAnimation* makeAnimation(QObject* target, const QByteArray& property, const QVariant& to, double duration) {
    auto* a = new QPropertyAnimation(target, property);
    // Read when the animation is made, not when it starts: inside a transaction the property still
    // has its old value here.
    a->setStartValue(target->property(property.constData()));
    a->setEndValue(to);
    a->setDuration(ms(duration));
    return a;
}

void runQueued(std::function<void()> f) {
    // Posting to the event loop lets the completion run after animate() has returned. Without an
    // application object there is no loop to post to, so the function is called directly.
    if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), std::move(f));
    else f();
}
} // namespace

void withoutAnimation(const std::function<void()>& body) {
    Transaction t;
    t.disableActions = true;
    t_transactions.push_back(&t);
    if (body) body();
    t_transactions.pop_back();
}

void animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
    Transaction t;
    t.duration = duration;
    t_transactions.push_back(&t);
    if (animations) animations();
    t_transactions.pop_back();
    if (t.group && t.group->animationCount() > 0) {
        if (completion) QObject::connect(t.group, &QAbstractAnimation::finished, [completion] { completion(true); });
        t.group->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // The group is null or empty here, and nothing will emit finished, so the completion is
        // queued by hand.
        delete t.group;
        if (completion) runQueued([completion] { completion(true); });
    }
}

void setAnimated(QObject* target, const QByteArray& property, const QVariant& value) {
    if (!target) return;
    Transaction* t = t_transactions.empty() ? nullptr : t_transactions.back();
    // Only the innermost transaction decides: an animate() nested in withoutAnimation() does
    // animate, and the reverse nesting does not.
    if (!t || t->disableActions || t->duration <= 0) {
        target->setProperty(property.constData(), value);
        return;
    }
    if (!t->group) t->group = new QParallelAnimationGroup;
    t->group->addAnimation(makeAnimation(target, property, value, t->duration));
}

void animate(QObject* target, const QByteArray& property, const QVariant& to, double duration,
             std::function<void()> completion) {
    if (!target) return;
    QPropertyAnimation* a = makeAnimation(target, property, to, duration);
    if (completion) QObject::connect(a, &QAbstractAnimation::finished, std::move(completion));
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void animate(QObject* target, const QByteArray& property, const QVariant& to, double duration,
             AnimationDelegate* delegate) {
    if (!target) return;
    QPropertyAnimation* a = makeAnimation(target, property, to, duration);
    if (delegate) {
        QObject::connect(a, &QAbstractAnimation::finished, [a, delegate] { delegate->animationDidStop(a, true); });
        // Called before start(), so the delegate hears of the start before the stop even when the
        // duration rounds to 0.
        delegate->animationDidStart(a);
    }
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void setAnchorPointKeepingPosition(LayerGeometry& layer, const QPointF& anchorPoint) {
    const double w = layer.bounds.width(), h = layer.bounds.height();
    // Both anchors are mapped through the transform, and their difference is how far the reference
    // point moves on screen. With bounds 100 x 50, no transform and an anchor going from (0.5,
    // 0.5) to (0, 0), p1 - p0 is (-50, -25), which position must follow.
    const QPointF p1 = layer.affineTransform.map(QPointF(w * anchorPoint.x(), h * anchorPoint.y()));
    const QPointF p0 = layer.affineTransform.map(QPointF(w * layer.anchorPoint.x(), h * layer.anchorPoint.y()));
    layer.anchorPoint = anchorPoint;
    layer.position += p1 - p0;
}

} // namespace appkit
