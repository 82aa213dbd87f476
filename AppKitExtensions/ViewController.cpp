/*
 * Maintains a tree of controllers with views made on demand, and replaces one child's view with
 * another's. A child is linked both through m_children and m_parent and through QObject ownership,
 * so adding and removing must update both. transition() first puts the new view in place, then
 * animates if the options ask for it and the container is visible, and finally detaches the old
 * view.
 */
#include "AppKitExtensions/ViewController.h"

#include "AppKitExtensions/Window.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace appkit {

ViewController::ViewController(QObject* parent) : QObject(parent) {}

ViewController::~ViewController() {
    if (m_parent) m_parent->m_children.removeAll(this);
    // QObject's destructor deletes the children later, when m_children no longer exists, so their
    // links back are cut here first.
    for (ViewController* child : std::as_const(m_children)) child->m_parent = nullptr;
    // A view shown inside another widget belongs to that widget; a free one is ours.
    if (m_view && !m_view->parentWidget()) delete m_view.data();
}

// m_view is set before viewDidLoad() runs, so an override may call view() without loading again.
// If the widget is destroyed elsewhere, the pointer turns null and the next call loads a new one.
QWidget* ViewController::view() {
    if (!m_view) {
        m_view = loadView();
        if (!m_view) m_view = new QWidget;
        viewDidLoad();
    }
    return m_view;
}

QWidget* ViewController::loadView() { return new QWidget; }

// A view set before the first use takes the place of loadView(), and viewDidLoad() is then not
// called.
void ViewController::setView(QWidget* view) { m_view = view; }

void ViewController::setPreferredContentSize(const QSizeF& size) {
    if (size == m_preferredContentSize) return;
    m_preferredContentSize = size;
    emit preferredContentSizeChanged(size);
}

void ViewController::addChildViewController(ViewController* child) {
    insertChildViewController(child, int(m_children.size()));
}

void ViewController::insertChildViewController(ViewController* child, int index) {
    if (!child || child == this) return;
    // Detaching comes first, so the index counts in the list without the child: in A, B, C,
    // inserting A at 2 gives B, C, A. Adding C again passes index 3, which is then limited to 2.
    if (child->m_parent) child->m_parent->detachChild(child);
    child->setParent(this);
    child->m_parent = this;
    m_children.insert(qBound(0, index, int(m_children.size())), child);
}

void ViewController::detachChild(ViewController* child) {
    m_children.removeAll(child);
    child->m_parent = nullptr;
}

void ViewController::removeChildViewController(int index) {
    if (index < 0 || index >= m_children.size()) return;
    ViewController* child = m_children.at(index);
    detachChild(child);
    child->setParent(nullptr);
    // Deferred because a child may be removing itself through removeFromParentViewController() and
    // is still running its own code.
    child->deleteLater();
}

void ViewController::removeFromParentViewController() {
    if (!m_parent) return;
    m_parent->removeChildViewController(int(m_parent->m_children.indexOf(this)));
}

void ViewController::transition(ViewController* from, ViewController* to, unsigned options,
                                std::function<void()> completion) {
    if (!from || !to || !m_children.contains(from) || !m_children.contains(to)) return;
    QWidget* fromView = from->view();
    QWidget* toView = to->view();
    // If the old view has no parent widget, this controller's own view becomes the container and
    // the new view fills it.
    QWidget* container = fromView->parentWidget() ? fromView->parentWidget() : view();
    const QRect frame = fromView->parentWidget() ? fromView->geometry() : container->rect();

    unpin(fromView);
    // setParent() hides a widget, so show() has to come after it.
    toView->setParent(container);
    toView->setGeometry(frame);
    toView->show();
    toView->raise();

    // Either may be destroyed while the animation runs; the guarded pointers let finish() notice.
    QPointer<QWidget> oldView = fromView;
    QPointer<ViewController> oldController = from;
    // Taking away the parent returns the old view to its controller, whose destructor deletes a
    // view without a parent.
    auto finish = [oldView, oldController, completion] {
        if (oldView) {
            oldView->hide();
            oldView->setParent(nullptr);
            // Once its controller is gone nobody else owns the view.
            if (!oldController) oldView->deleteLater();
        }
        if (completion) completion();
    };

    // The forward option 0x140 contains the slide-left bit 0x40, and backward 0x180 contains the
    // slide-right bit 0x80, so both slide without cases of their own.
    const bool slide = options & (kTransitionSlideLeft | kTransitionSlideRight | kTransitionSlideUp | kTransitionSlideDown);
    const bool fade = options & kTransitionCrossfade;
    // With nothing to animate or nobody to see it, the swap ends at once and the completion runs
    // before transition() returns.
    if ((!slide && !fade) || !container->isVisible()) {
        finish();
        return;
    }
    auto* group = new QParallelAnimationGroup(container);
    if (slide) {
        QPoint offset;
        if (options & kTransitionSlideLeft) offset = QPoint(frame.width(), 0); // the new view comes from the right
        else if (options & kTransitionSlideRight) offset = QPoint(-frame.width(), 0);
        else if (options & kTransitionSlideUp) offset = QPoint(0, frame.height());
        else offset = QPoint(0, -frame.height());
        // With the frame at x = 10, a width of 300 and a slide to the left, the new view travels
        // from 310 to 10 while the old one goes from 10 to -290.
        auto* in = new QPropertyAnimation(toView, "pos");
        in->setStartValue(frame.topLeft() + offset);
        in->setEndValue(frame.topLeft());
        auto* out = new QPropertyAnimation(fromView, "pos");
        out->setStartValue(frame.topLeft());
        out->setEndValue(frame.topLeft() - offset);
        for (auto* a : {in, out}) {
            a->setDuration(kTransitionDurationMs);
            a->setEasingCurve(QEasingCurve::InOutQuad);
            group->addAnimation(a);
        }
        // The new view already stands at its final place, so it is moved to its starting point
        // before it can be painted there.
        toView->move(frame.topLeft() + offset);
    }
    if (fade) {
        auto* effect = new QGraphicsOpacityEffect(toView);
        effect->setOpacity(0);
        toView->setGraphicsEffect(effect);
        auto* in = new QPropertyAnimation(effect, "opacity");
        in->setStartValue(0.0);
        in->setEndValue(1.0);
        in->setDuration(kTransitionDurationMs);
        group->addAnimation(in);
    }
    QPointer<QWidget> newView = toView;
    // The container is the group's parent and the connection's context, so neither outlives it.
    QObject::connect(group, &QAbstractAnimation::finished, container, [newView, finish] {
        // Clearing the effect also deletes it, and the view is drawn directly again.
        if (newView) newView->setGraphicsEffect(nullptr);
        finish();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace appkit
