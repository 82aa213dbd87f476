#pragma once
// The windows of this folder as the shell makes them: the floating paste panel, the content of
// both main windows, and the standalone main window.
//
//   PasteFloatPanel* panel = makePasteFloatPanel(viewModel, rect, styleMask, environment);
//   panel->setSubContentViewController(makeMainContainerViewController(viewModel, false), false);

#include "PanelKit/FloatPanel.h"
#include "Quillmar/App/WindowViewModel.h"

#include <memory>

class MainContainerViewController;
class MainWindowController;
class PasteFloatPanel;

// A panel with the view model set (its content is set by the caller).
PasteFloatPanel* makePasteFloatPanel(WindowViewModel* viewModel, const platform::Rect& contentRect, int styleMask,
                                     std::shared_ptr<FloatPanelEnvironment> environment = nullptr);
// A new content for the panel (false) or the standalone window (true).
MainContainerViewController* makeMainContainerViewController(WindowViewModel* viewModel, bool isStandaloneWindow);
// A new standalone window with its content.
MainWindowController* makeMainWindow(WindowViewModel* viewModel);
