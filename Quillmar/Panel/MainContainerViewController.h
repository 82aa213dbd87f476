#pragma once
// The root content of both main windows: a background view that holds the main content
// (PasteViewController) filling it.

#include "AppKitExtensions/ViewController.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Panel/PasteViewController.h"

#include <QPointer>

class MainContainerViewController : public appkit::ViewController {
    Q_OBJECT
public:
    // `isStandaloneWindow`: the kind of window it is made for (the window it is shown in decides
    // in the end, see PasteViewController).
    explicit MainContainerViewController(WindowViewModel* viewModel = nullptr, bool isStandaloneWindow = false,
                                         QObject* parent = nullptr);

    // Handed on to the main content; set before the view loads.
    QPointer<WindowViewModel> windowViewModel;
    bool isStandaloneWindow = false;

    // The embedded main content (made with the view).
    PasteViewController* pasteViewController() const { return m_pasteViewController; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<PasteViewController> m_pasteViewController;
};
