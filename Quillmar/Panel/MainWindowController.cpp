#include "Quillmar/Panel/MainWindowController.h"

#include "Platform/Core/Logger.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLayout>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("MainWindow");
    return l;
}
} // namespace

MainWindowController::MainWindowController(WindowViewModel* viewModel, QWidget* parent)
    : MainWindowBase(viewModel, parent) {
    loadWindow();
    windowDidLoad();
}

MainWindowController::~MainWindowController() { log().debug("MainWindowController deinit"); }

void MainWindowController::loadWindow() {
    // No title line: the content reaches up to the window's top edge.
    if (titleLabel()) titleLabel()->hide();
    if (layout()) {
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->setSpacing(0);
    }
    setWindowTitle(QString());
}

void MainWindowController::windowDidLoad() { log().debug("MainWindowController did load"); }

void MainWindowController::closeEvent(QCloseEvent* event) {
    log().debug("MainWindowController will close");
    // Keeps the frame under detachedWindowRect and tells the shell.
    MainWindowBase::closeEvent(event);
}
