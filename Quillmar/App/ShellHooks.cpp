/*
 * Connects the paste engine and the quick-select keys to the windows and the view model through
 * small callbacks, so that neither has to hold those objects itself.
 */
#include "Quillmar/App/ShellHooks.h"

#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Capture/AccessibilityPrompt.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QPointer>
#include <QWidget>

PasteEngine::Hooks pasteEngineShellHooks(WindowViewModel* viewModel, WindowPresenter* presenter) {
    // The callbacks copy these weak pointers and may therefore outlive both objects: after
    // deletion the queries answer false or 0 and the actions do nothing.
    QPointer<WindowViewModel> vm(viewModel);
    QPointer<WindowPresenter> windows(presenter);
    PasteEngine::Hooks h;
    h.hasMainWindow = [windows] { return windows && windows->mainWindow(); };
    h.isPinned = [vm] { return vm && vm->isPinned.get(); };
    h.hideFloatPanel = [windows] {
        if (windows) windows->hideFloatPanel();
    };
    h.isHistoryListActive = [vm] { return vm && vm->isHistoryListActive(); };
    h.pasteItemsDidUpdate = [vm] {
        if (vm) vm->pasteItemsDidUpdate.send();
    };
    h.showAccessibilityAlert = [] { AccessibilityPrompt::showAccessibilityAlert(); };
    h.windowActiveBeforePanel = [windows] { return windows ? windows->windowActiveBeforePanel() : 0u; };
    return h;
}

QuickSelectKeys::Hooks quickSelectKeysShellHooks(WindowPresenter* presenter) {
    QPointer<WindowPresenter> windows(presenter);
    QuickSelectKeys::Hooks h;
    // Both windows are looked up on each call because either may be absent at the time; one of
    // them being active is enough.
    h.isPanelOrMainWindowKey = [windows] {
        if (!windows) return false;
        const QWidget* panel = windows->floatPanel();
        const QWidget* main = windows->mainWindow();
        return (panel && panel->isActiveWindow()) || (main && main->isActiveWindow());
    };
    // Passes the same argument as the show-interface hot key does when it closes the panel.
    h.dismissFloatPanel = [windows] {
        if (windows) windows->dismissFloatPanel(true);
    };
    h.showAccessibilityAlert = [] { AccessibilityPrompt::showAccessibilityAlert(); };
    return h;
}
