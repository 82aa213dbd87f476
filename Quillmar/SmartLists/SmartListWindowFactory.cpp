/*
 * Fills in one window maker, which captures the context and returns a new, parentless controller
 * for the caller to own.
 */
#include "Quillmar/SmartLists/SmartListWindowFactory.h"

#include "Quillmar/SmartLists/EditSmartListWindowController.h"

WindowFactories smartListWindowFactories(store::Context* context) {
    WindowFactories f;
    f.makeEditSmartListWindow = [context](WindowViewModel* viewModel) -> EditSmartListWindowBase* {
        return new EditSmartListWindowController(viewModel, context);
    };
    return f;
}
