#include "Quillmar/App/GlobalShortcuts.h"

#include "Platform/Core/Logger.h"

namespace {
const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
} // namespace

GlobalShortcuts::GlobalShortcuts(WindowViewModel* viewModel, WindowPresenter* presenter, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_presenter(presenter) {}

void GlobalShortcuts::registerShortcuts() { log().debug("Register global shortcuts (not available yet)"); }

void GlobalShortcuts::unregisterShortcuts() { log().debug("Unregister global shortcuts (not available yet)"); }
