#pragma once
// A view controller in the small: it owns one view (made on first use), has a preferred content
// size, and forms a tree of parent and child controllers. A container controller can swap one
// child's view for another's with an animated transition.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>

class QWidget;

namespace appkit {

class ViewController : public QObject {
    Q_OBJECT
public:
    // Transition options (bit set).
    enum TransitionOption : unsigned {
        kTransitionNone = 0x0,
        kTransitionCrossfade = 0x1,
        kTransitionSlideUp = 0x10,
        kTransitionSlideDown = 0x20,
        kTransitionSlideLeft = 0x40,
        kTransitionSlideRight = 0x80,
        kTransitionSlideForward = 0x140,
        kTransitionSlideBackward = 0x180,
        kTransitionAllowUserInteraction = 0x1000,
    };
    static constexpr int kTransitionDurationMs = 250;

    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The view, made by loadView() on first use.
    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    void setView(QWidget* view);

    QSizeF preferredContentSize() const { return m_preferredContentSize; }
    void setPreferredContentSize(const QSizeF& size);

    ViewController* parentViewController() const { return m_parent; }
    const QList<ViewController*>& childViewControllers() const { return m_children; }
    void addChildViewController(ViewController* child);
    void insertChildViewController(ViewController* child, int index);
    // Removes the child; the controller owned it, so it is deleted (later, once the current
    // event is done) together with its view when that view is not shown anywhere.
    void removeChildViewController(int index);
    void removeFromParentViewController();

    // Puts `to`'s view where `from`'s view is (same parent widget and geometry) and takes
    // `from`'s view away, animated as `options` say. Both must be children of this controller.
    // The completion runs when the transition has ended.
    void transition(ViewController* from, ViewController* to, unsigned options,
                    std::function<void()> completion = nullptr);

signals:
    void preferredContentSizeChanged(const QSizeF& size);

protected:
    // Makes the view; the default is an empty widget.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}

private:
    void detachChild(ViewController* child);
    QPointer<QWidget> m_view;
    QSizeF m_preferredContentSize;
    QPointer<ViewController> m_parent;
    QList<ViewController*> m_children;
};

// A transition between two view controllers, made for one performance and then dropped.
class StoryboardSegue {
public:
    StoryboardSegue(QString identifier, QObject* source, QObject* destination)
        : m_identifier(std::move(identifier)), m_source(source), m_destination(destination) {}
    virtual ~StoryboardSegue() = default;
    const QString& identifier() const { return m_identifier; }
    QObject* sourceController() const { return m_source; }
    QObject* destinationController() const { return m_destination; }
    virtual void perform() {}

private:
    QString m_identifier;
    QPointer<QObject> m_source, m_destination;
};

} // namespace appkit
