#pragma once
// Segues that swap the single child controller of a container controller with an animated
// transition instead of showing the destination in a window of its own. The container is the
// source's parent and must hold the source as its only child; afterwards it holds exactly the
// destination. A segue whose source or destination is not a view controller, or whose source
// has no parent, does nothing.

#include "AppKitExtensions/ViewController.h"

// The container takes the destination's size: its preferred content size, or the size of its
// view when it has none.
class CustomTransitionBaseSegue : public appkit::StoryboardSegue {
public:
    CustomTransitionBaseSegue(const QString& identifier, QObject* source, QObject* destination)
        : appkit::StoryboardSegue(identifier, source, destination) {}
    void perform() override;
    virtual unsigned transitionOptions() const { return appkit::ViewController::kTransitionNone; }
};

class CrossfadeSegue : public CustomTransitionBaseSegue {
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    unsigned transitionOptions() const override { return appkit::ViewController::kTransitionCrossfade; }
};

class SlideForwardSegue : public CustomTransitionBaseSegue {
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    unsigned transitionOptions() const override { return appkit::ViewController::kTransitionSlideForward; }
};

class SlideBackwardSegue : public CustomTransitionBaseSegue {
public:
    using CustomTransitionBaseSegue::CustomTransitionBaseSegue;
    unsigned transitionOptions() const override { return appkit::ViewController::kTransitionSlideBackward; }
};

// The destination fills the container and follows its size; no size is read or set.
class CustomTransitionFlexiableSizeBaseSegue : public appkit::StoryboardSegue {
public:
    CustomTransitionFlexiableSizeBaseSegue(const QString& identifier, QObject* source, QObject* destination)
        : appkit::StoryboardSegue(identifier, source, destination) {}
    void perform() override;
    virtual unsigned transitionOptions() const { return appkit::ViewController::kTransitionNone; }
};

class SlideForwardFlexiableSizeSegue : public CustomTransitionFlexiableSizeBaseSegue {
public:
    using CustomTransitionFlexiableSizeBaseSegue::CustomTransitionFlexiableSizeBaseSegue;
    unsigned transitionOptions() const override { return appkit::ViewController::kTransitionSlideForward; }
};

class SlideBackwardFlexiableSizeSegue : public CustomTransitionFlexiableSizeBaseSegue {
public:
    using CustomTransitionFlexiableSizeBaseSegue::CustomTransitionFlexiableSizeBaseSegue;
    unsigned transitionOptions() const override { return appkit::ViewController::kTransitionSlideBackward; }
};
