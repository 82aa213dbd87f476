#include "Quillmar/Panel/MainWindowController.h"

#include "AppKitExtensions/ViewController.h"
#include "AppKitExtensions/Window.h"
#include "Platform/Core/Geometry.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/App/SettingsKey.h"

#include <QCloseEvent>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("MainWindow");
    return l;
}
} // namespace

MainWindowController::MainWindowController(QWidget* parent) : QWidget(parent, Qt::Window) {
    loadWindow();
    windowDidLoad();
}

MainWindowController::~MainWindowController() { log().debug("MainWindowController deinit"); }

void MainWindowController::loadWindow() {
    // Titled, closable, can be minimised and resized; size and place come from the shell.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    setWindowTitle(QString());
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void MainWindowController::windowDidLoad() { log().debug("MainWindowController did load"); }

void MainWindowController::setContentViewController(appkit::ViewController* controller) {
    if (!controller || controller == m_contentViewController) return;
    if (m_contentViewController && m_contentViewController->parent() == this) m_contentViewController->deleteLater();
    m_contentViewController = controller;
    controller->setParent(this);
    appkit::pinToEdges(controller->view(), this);
}

void MainWindowController::storeFrame() {
    setRect(platform::flippedFromQt(QRectF(geometry())), SettingsKey::detachedWindowRect);
}

void MainWindowController::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    log().debug("MainWindowController will close");
    storeFrame();
    emit windowWillClose(this);
}
