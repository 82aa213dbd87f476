#include "CustomTransitionSegue/CustomTransitionSegue.h"

#include "AppKitExtensions/Window.h"

#include <QWidget>

using appkit::ViewController;

namespace {
struct Controllers {
    ViewController* source = nullptr;
    ViewController* destination = nullptr;
    ViewController* parent = nullptr;
};

// The two controllers and the container, when the segue can be performed at all.
std::optional<Controllers> controllersOf(const appkit::StoryboardSegue& segue) {
    auto* source = qobject_cast<ViewController*>(segue.sourceController());
    auto* destination = qobject_cast<ViewController*>(segue.destinationController());
    if (!source || !destination || !source->parentViewController()) return std::nullopt;
    return Controllers{source, destination, source->parentViewController()};
}
} // namespace

void CustomTransitionBaseSegue::perform() {
    const auto c = controllersOf(*this);
    if (!c) return;
    c->parent->insertChildViewController(c->destination, 1);
    QWidget* destinationView = c->destination->view();
    QSizeF size = c->destination->preferredContentSize();
    if (size == QSizeF(0, 0)) size = destinationView->size();
    c->parent->transition(c->source, c->destination, transitionOptions());
    c->source->view()->resize(size.toSize());
    destinationView->resize(size.toSize());
    c->parent->setPreferredContentSize(size);
    c->parent->removeChildViewController(0);
}

void CustomTransitionFlexiableSizeBaseSegue::perform() {
    const auto c = controllersOf(*this);
    if (!c) return;
    c->parent->insertChildViewController(c->destination, 1);
    c->parent->transition(c->source, c->destination, transitionOptions());
    QWidget* destinationView = c->destination->view();
    if (destinationView->parentWidget()) appkit::pinToEdges(destinationView, destinationView->parentWidget());
    c->parent->removeChildViewController(0);
}
