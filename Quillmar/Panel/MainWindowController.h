#pragma once
// The standalone main window: an ordinary window without a title line that keeps its frame
// under the setting detachedWindowRect when it closes. The shell hosts its content (a
// MainContainerViewController) in body(), sizes and places it.

#include "Quillmar/Common/OnDemandWindows.h"

class MainWindowController : public MainWindowBase {
    Q_OBJECT
public:
    explicit MainWindowController(WindowViewModel* viewModel = nullptr, QWidget* parent = nullptr);
    ~MainWindowController() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    virtual void loadWindow();
    virtual void windowDidLoad();
};
