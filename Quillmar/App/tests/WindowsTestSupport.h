#pragma once
// A desktop of fixed screens for the window presenter's tests, and a fresh view model and
// presenter wired as the application delegate wires them.

#include "PanelKit/FloatPanel.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QMap>

#include <memory>
#include <vector>

namespace windowtest {

class FakeDesktop : public FloatPanelEnvironment {
public:
    std::vector<Screen> screenList;
    platform::Point cursor;
    QMap<QString, QVariant> standard;

    std::vector<Screen> screens() const override { return screenList; }
    std::optional<Screen> mainScreen() const override {
        if (screenList.empty()) return std::nullopt;
        return screenList.front();
    }
    platform::Point cursorLocation() const override { return cursor; }
    QVariant object(const QString& key) const override { return standard.value(key); }
    void set(const QString& key, const QVariant& value) override { standard[key] = value; }
    void remove(const QString& key) override { standard.remove(key); }
};

// A 1440 x 900 main screen with a 25 point bar at the top.
inline FloatPanelEnvironment::Screen mainScreen1440() {
    return {platform::Rect(0, 0, 1440, 900), platform::Rect(0, 0, 1440, 875)};
}

// Settings the presenter reads, cleared before each test.
inline void clearWindowSettings() {
    for (SettingsKey k : {SettingsKey::appearPosition, SettingsKey::keepState, SettingsKey::floatWindowRect,
                          SettingsKey::detachedWindowRect, SettingsKey::enableNewPinWindowFeature})
        sharedDefaults().remove(rawValue(k));
    for (const char* k : kShortcutSettingsKeys) sharedDefaults().remove(QString::fromLatin1(k));
}

struct Harness {
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<WindowViewModel> viewModel;
    std::unique_ptr<WindowPresenter> presenter;
    std::optional<platform::Rect> statusItem;
    platform::CancellableSet subscriptions;

    Harness() {
        clearWindowSettings();
        desktop->screenList = {mainScreen1440()};
        viewModel = std::make_unique<WindowViewModel>();
        presenter = std::make_unique<WindowPresenter>(viewModel.get());
        presenter->setEnvironment(desktop);
        presenter->setStatusItemFrameProvider([this] { return statusItem; });
        // As the application delegate routes the window commands.
        subscriptions << viewModel->showWindow.sink([this](const WindowViewModel::WindowType& t) { presenter->showWindow(t); });
        subscriptions << viewModel->toggleAlwaysOnTop.sink([this](const platform::Void&) { presenter->togglePinned(); });
    }
    ~Harness() {
        presenter.reset();
        clearWindowSettings();
    }
    FloatPanel* panel() const { return presenter->floatPanel(); }
};

} // namespace windowtest
