#pragma once
// The makers of the program's windows, which the shell's window presenter calls whenever it
// needs a window: each subsystem gives the makers of its own windows, and a maker left empty
// keeps the presenter's placeholder.
//
//   WindowFactories f = panelWindowFactories(viewModel);
//   presenter->setFactories(f);

#include "PanelKit/FloatPanel.h"
#include "Platform/Core/Geometry.h"
#include "Quillmar/Common/OnDemandWindows.h"

#include <QWidget>

#include <functional>
#include <memory>

class PasteList;
class WindowViewModel;
namespace appkit {
class ViewController;
}

struct WindowFactories {
    // The floating panel, for a content rectangle and style mask (flipped coordinates).
    std::function<FloatPanel*(const platform::Rect& contentRect, int styleMask,
                              std::shared_ptr<FloatPanelEnvironment> environment)>
        makeFloatPanel;
    // The content of the panel and of the standalone window; a new one on every call.
    std::function<appkit::ViewController*(WindowViewModel*)> makeMainContainerViewController;
    std::function<MainWindowBase*(WindowViewModel*)> makeMainWindow;
    std::function<PreferencesWindowBase*(WindowViewModel*)> makePreferencesWindow;
    std::function<EditSmartListWindowBase*(WindowViewModel*)> makeEditSmartListWindow;
    std::function<EditTextWindowBase*(WindowViewModel*)> makeEditTextWindow;
    // The database view for a list (null: all items), hosted by the database window.
    std::function<QWidget*(PasteList*)> makeDatabaseView;
    // The welcome page's window; it reports its close with a `closed()` signal or a
    // windowWillClose() of an OnDemandWindow.
    std::function<QWidget*()> makeWelcomeWindow;
};
