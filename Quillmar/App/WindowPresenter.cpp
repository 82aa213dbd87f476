#include "Quillmar/App/WindowPresenter.h"

#include "Platform/Core/Logger.h"

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
} // namespace

WindowPresenter::WindowPresenter(WindowViewModel* viewModel, QObject* parent)
    : QObject(parent), m_viewModel(viewModel) {}

void WindowPresenter::setStatusItem(QSystemTrayIcon* item) { m_statusItem = item; }

void WindowPresenter::showWindow(const WindowViewModel::WindowType& type) {
    log().debug("Show window %{public}s (not available yet)", type.logDescription());
}

void WindowPresenter::openDatabaseWindow(PasteList*) { log().debug("Open database window (not available yet)"); }
