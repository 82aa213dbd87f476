// The hooks that connect the paste engine to the shell's view model and windows.
#include "Quillmar/App/ShellHooks.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <gtest/gtest.h>

TEST(PasteEngineShellHooks, FollowTheViewModelAndThePresenter) {
    WindowViewModel vm;
    WindowPresenter presenter(&vm);
    const auto hooks = pasteEngineShellHooks(&vm, &presenter);
    EXPECT_FALSE(hooks.isPinned());
    vm.isPinned = true;
    EXPECT_TRUE(hooks.isPinned());
    EXPECT_FALSE(hooks.hasMainWindow());
    EXPECT_EQ(hooks.windowActiveBeforePanel(), presenter.windowActiveBeforePanel());
    int updates = 0;
    platform::CancellableSet subs;
    subs << vm.pasteItemsDidUpdate.sink([&](const platform::Void&) { ++updates; });
    hooks.pasteItemsDidUpdate();
    EXPECT_EQ(updates, 1);
    hooks.hideFloatPanel(); // no panel yet: nothing happens
}
