/*
 * Fills a table of window factories whose entries each make a new object and return it as a
 * base-class pointer. The panel entry uses the view model given when the table is built; the
 * content, main window and edit text entries use the one passed with each call.
 */
#include "Quillmar/Panel/PanelFactory.h"

#include "Quillmar/Browser/EditTextWindow.h"
#include "Quillmar/Panel/DatabaseView.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/MainWindowController.h"
#include "Quillmar/Panel/PasteFloatPanel.h"

#include <QPointer>

PasteFloatPanel* makePasteFloatPanel(WindowViewModel* viewModel, const platform::Rect& contentRect, int styleMask,
                                     std::shared_ptr<FloatPanelEnvironment> environment) {
    // 2 and false repeat the constructor's defaults for backing and defer; they are written out
    // because the environment comes after them.
    auto* panel = new PasteFloatPanel(contentRect, styleMask, 2, false, std::move(environment));
    panel->windowViewModel = viewModel;
    return panel;
}

MainContainerViewController* makeMainContainerViewController(WindowViewModel* viewModel, bool isStandaloneWindow) {
    return new MainContainerViewController(viewModel, isStandaloneWindow);
}

MainWindowController* makeMainWindow(WindowViewModel* viewModel) { return new MainWindowController(viewModel); }

WindowFactories panelWindowFactories(WindowViewModel* viewModel) {
    // Captured by value in the panel entry, which can outlive the view model: once the model is
    // deleted, this reads as null and the panel is made without one.
    QPointer<WindowViewModel> vm(viewModel);
    WindowFactories f;
    f.makeFloatPanel = [vm](const platform::Rect& rect, int style, std::shared_ptr<FloatPanelEnvironment> env) -> FloatPanel* {
        return makePasteFloatPanel(vm, rect, style, std::move(env));
    };
    // One factory for both windows: the standalone flag says which window is being made (the
    // shell sets it before it makes the standalone window); the window shown in decides later.
    f.makeMainContainerViewController = [](WindowViewModel* model) -> appkit::ViewController* {
        // The flag is read at each call, not when the table is built. Without a model it counts as
        // false, the panel's kind.
        return makeMainContainerViewController(model, model && model->isStandaloneWindow.get());
    };
    f.makeMainWindow = [](WindowViewModel* model) -> MainWindowBase* { return makeMainWindow(model); };
    f.makeDatabaseView = [](PasteList* list) -> QWidget* { return new DatabaseView(list); };
    f.makeEditTextWindow = [](WindowViewModel* model) -> EditTextWindowBase* { return new EditTextWindowController(model); };
    return f;
}
