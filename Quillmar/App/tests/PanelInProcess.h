#pragma once
// Test helper for desktop tests that look at the paste panel's own widgets: the program's panel,
// its content and the lists bar made in the test's process, on the process's store (the test's
// folders), started as the program starts them. The store is the process's own, so what an earlier
// test of the process left (items, lists other than All) goes first.
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/PanelContent.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "testing/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace qmtest {

// Shows the floating panel at the pointer and waits until it is the active window.
inline void showFloatPanelAndWait(WindowPresenter& presenter) {
    presenter.showFloatPanel(AppearPosition::cursor);
    ASSERT_NE(presenter.floatPanel(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(presenter.floatPanel(), 10000));
}

// The floating panel's content (item view and lists bar), once it is shown.
inline PasteViewController* panelContent(WindowPresenter& presenter) {
    auto* container = qobject_cast<MainContainerViewController*>(presenter.floatingMainViewController());
    return container ? container->pasteViewController() : nullptr;
}

class PanelInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppDefaults();
        // The program's own item view and lists bar.
        setPanelContentFactories(PanelContentFactories::defaults());
        bool loaded = false;
        PersistenceController::shared().loadPersistentStores([&](std::optional<store::Error>) { loaded = true; });
        ASSERT_TRUE(waitUntil([&] { return loaded; }, std::chrono::seconds(20)));
        ASSERT_NE(view(), nullptr);
        all = PasteList::getOrCreateDefaultAllList(*view());
        for (PasteList* l : view()->fetch<PasteList>(PasteList::listFetchRequestWithoutAll())) view()->deleteObject(l);
        for (PasteItem* i : view()->fetch<PasteItem>(PasteItem::fetchRequest())) view()->deleteObject(i);
        ASSERT_FALSE(view()->save().has_value());
        vm = std::make_unique<WindowViewModel>();
        presenter = std::make_unique<WindowPresenter>(vm.get());
        presenter->setFactories(panelWindowFactories(vm.get()));
    }
    void TearDown() override {
        presenter.reset();
        vm.reset();
        PersistenceController::shared().waitForBackgroundWork();
    }

    store::Context* view() const { return PersistenceController::shared().viewContext(); }

    // Shows the panel at the pointer with the All list, pinned (it stays while another window
    // or a prompt has the keyboard), and waits until it is the active window.
    void showPinnedPanel() {
        vm->coreDataIsReady = true;
        vm->selectedList = all;
        vm->isPinned = true;
        ASSERT_NO_FATAL_FAILURE(showFloatPanelAndWait(*presenter));
    }
    PasteViewController* content() const { return panelContent(*presenter); }

    PasteList* all = nullptr;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<WindowPresenter> presenter;
};

} // namespace qmtest
