#pragma once
// The hooks through which the paste engine and the quick-select keys reach the shell's view
// model and windows.
//
//   PasteEngine::Hooks hooks = pasteEngineShellHooks(viewModel, presenter);
//   auto* keys = new QuickSelectKeys(*viewModel, quickSelectKeysShellHooks(presenter), this);

#include "Quillmar/Capture/PasteEngine.h"
#include "Quillmar/Capture/QuickSelectKeys.h"

class WindowPresenter;
class WindowViewModel;

// Every hook but recordChangeCount (the accessibility prompt is AccessibilityPrompt's).
PasteEngine::Hooks pasteEngineShellHooks(WindowViewModel* viewModel, WindowPresenter* presenter);
// The panel and standalone window from the presenter.
QuickSelectKeys::Hooks quickSelectKeysShellHooks(WindowPresenter* presenter);
