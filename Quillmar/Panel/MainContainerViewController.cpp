/*
 * Fills a visual effect view with one PasteViewController, handing on the view model and window
 * kind as they stand when the view loads.
 */
#include "Quillmar/Panel/MainContainerViewController.h"

#include "AppKitExtensions/VisualEffectView.h"
#include "AppKitExtensions/Window.h"
#include "Quillmar/Panel/PasteViewController.h"

MainContainerViewController::MainContainerViewController(WindowViewModel* viewModel, bool standalone, QObject* parent)
    : appkit::ViewController(parent), windowViewModel(viewModel), isStandaloneWindow(standalone) {}

QWidget* MainContainerViewController::loadView() { return new appkit::VisualEffectView; }

void MainContainerViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    auto* content = new PasteViewController(windowViewModel, isStandaloneWindow);
    QWidget* container = view();
    // The content fills the container and follows its size.
    appkit::pinToEdges(content, container);
    // The container starts at the content's size, raised to its minimum in each dimension
    // separately: 300 by 200 with a minimum of 400 by 150 gives 400 by 200.
    container->resize(content->size().expandedTo(content->minimumSize()));
    m_pasteViewController = content;
}
