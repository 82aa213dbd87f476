/*
 * Gives each test a fresh setup on top of StoreTest: cleared settings, a saved All list and a
 * window view model that selects it. A test adds items, saves them, and calls open() to get a
 * controller over the same store context. The helpers that read the shown or selected texts go
 * through that controller, so they need open() first.
 */
#pragma once
// A loaded store with the All list, a window view model showing it, and item helpers.

#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Browser/PasteItemViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <memory>

namespace browsertest {

class BrowserTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        kitfixture::StoreTest::SetUp();
        registerAppDefaults();
        // The defaults are shared, so a value set earlier would leak in; removing it brings back
        // the registered default.
        for (SettingsKey k : {SettingsKey::defaultListStyle, SettingsKey::keepState, SettingsKey::hideStatusBar})
            sharedDefaults().remove(rawValue(k));
        all = PasteList::getOrCreateDefaultAllList(view());
        save(view());
        vm = std::make_unique<WindowViewModel>();
        vm->selectedList = all;
    }
    void TearDown() override {
        // Torn down in reverse order: the controller was given a raw pointer to the view model and
        // the store's context, so it goes first.
        controller.reset();
        vm.reset();
        kitfixture::StoreTest::TearDown();
    }

    // The serial makes each item one second older than the one before, so timestamps differ: two
    // calls with secondsAgo 0 give now and now minus 1. Saving is left to the caller.
    PasteItem* addItem(const QString& text, int secondsAgo = 0, store::Context* context = nullptr) {
        store::Context& c = context ? *context : view();
        auto* item = c.insert<PasteItem>();
        item->setText(text);
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        item->setChecksum(QStringLiteral("sum-") + text);
        item->setTimestamp(QDateTime::currentDateTime().addSecs(-secondsAgo - serial++));
        return item;
    }

    // Drops the previous controller before making the next, so a reference from an earlier call is
    // dead after this one.
    PasteItemViewController& open(bool standalone = false) {
        controller.reset();
        controller = std::make_unique<PasteItemViewController>(vm.get(), standalone, nullptr, pc->viewContext());
        controller->resize(330, 600);
        return *controller;
    }

    // Spins the event loop until the condition holds (generous timeout for a loaded machine).
    static bool eventually(const std::function<bool()>& pred) { return qmtest::waitUntil(pred, std::chrono::seconds(10)); }

    QStringList shownTexts() const {
        QStringList out;
        for (int r = 0; r < controller->itemsModel()->count(); ++r) out << controller->itemsModel()->itemAt(r)->text();
        return out;
    }
    QStringList selectedTexts() const {
        QStringList out;
        for (PasteItem* i : controller->selectedItemsInDisplayOrder()) out << i->text();
        return out;
    }

    PasteList* all = nullptr;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<PasteItemViewController> controller;
    int serial = 0;
};

} // namespace browsertest
