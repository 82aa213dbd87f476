#pragma once
// The windows of this folder as the shell makes them: the floating paste panel, the content of
// both main windows, and the standalone main window.
//
//   presenter->setFactories(panelWindowFactories());

#include "PanelKit/FloatPanel.h"
#include "Quillmar/Common/WindowFactories.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <memory>

class MainContainerViewController;
class MainWindowController;
class PasteFloatPanel;

// A panel with the view model set (its content is set by the caller).
PasteFloatPanel* makePasteFloatPanel(WindowViewModel* viewModel, const platform::Rect& contentRect, int styleMask,
                                     std::shared_ptr<FloatPanelEnvironment> environment = nullptr);
// A new content for the panel (false) or the standalone window (true).
MainContainerViewController* makeMainContainerViewController(WindowViewModel* viewModel, bool isStandaloneWindow);
// A new standalone window without content.
MainWindowController* makeMainWindow(WindowViewModel* viewModel);

// The presenter's factories for the panel, its content and the standalone window (the content
// takes the kind of the window it is shown in), and the database window's view. The other
// factories are left empty.
WindowFactories panelWindowFactories(WindowViewModel* viewModel);
