#include "Quillmar/Panel/PanelFactory.h"

#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/MainWindowController.h"
#include "Quillmar/Panel/PasteFloatPanel.h"

PasteFloatPanel* makePasteFloatPanel(WindowViewModel* viewModel, const platform::Rect& contentRect, int styleMask,
                                     std::shared_ptr<FloatPanelEnvironment> environment) {
    auto* panel = new PasteFloatPanel(contentRect, styleMask, 2, false, std::move(environment));
    panel->windowViewModel = viewModel;
    return panel;
}

MainContainerViewController* makeMainContainerViewController(WindowViewModel* viewModel, bool isStandaloneWindow) {
    return new MainContainerViewController(viewModel, isStandaloneWindow);
}

MainWindowController* makeMainWindow(WindowViewModel* viewModel) {
    auto* window = new MainWindowController;
    window->setContentViewController(makeMainContainerViewController(viewModel, true));
    return window;
}
