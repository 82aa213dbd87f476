// Process entry: an application that lives in the tray and keeps running with no window open.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Core/FreedMemory.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/SessionService.h"
#include "Quillmar/App/AppDelegate.h"
#include "Quillmar/App/CommandLine.h"
#include "Quillmar/App/Intents.h"
#include "Quillmar/App/SettingsWiring.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Browser/WebLinkPreview.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/SmartLists/SmartListWindowFactory.h"
#include "Quillmar/Settings/PreferencesWindowController.h"

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop, so everything shuts down in order.
void installQuitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    // --help and --version are answered before anything starts (no display, no bus, no files).
    if (const auto answer = informationalAnswer(argc, argv)) {
        std::fputs(answer->text.c_str(), stdout);
        return answer->exitCode;
    }
    platform::giveLargeBlocksBackWhenFreed(); // a copied picture's memory leaves with it
    WebLinkPreview::prepareProcess(); // before the application object: the link previews' web engine
    QApplication app(argc, argv);
    QApplication::setApplicationName(platform::kAppName);
    QApplication::setOrganizationDomain("quillmar.app");
    QApplication::setApplicationVersion(platform::shortVersionString());
    QApplication::setDesktopFileName(platform::kBundleIdentifier);
    QApplication::setQuitOnLastWindowClosed(false);

    // "--stop-monitoring" and "--resume-monitoring" are requests to the running copy only.
    if (auto method = intentMethodForArguments(QCoreApplication::arguments().mid(1)))
        return runIntentCommand(*method);
    // A second start hands its request to the running copy and ends before it writes anything.
    if (!desktop::SingleInstance::claimOrForward(QCoreApplication::arguments())) return 0;
    installQuitOnSignals(app);
    // The data, cache, state and temporary folders hold copied content: the owner's alone.
    platform::paths::tightenPrivateFolders();

    const platform::Logger log("General");
    log.info("Quillmar %{public}s (%{public}s) starting", platform::shortVersionString(),
             platform::buildVersionString());

    AppDelegate::moveDatabaseFolderIfRequested();
    AppDelegate delegate;
    // The panel, its content and the standalone window come from the panel library.
    delegate.windowPresenter()->setFactories(panelWindowFactories(delegate.windowViewModel()));
    // The edit-smart-list window comes from the smart-list library.
    delegate.windowPresenter()->setFactories(smartListWindowFactories());
    // The settings window comes from the settings library.
    delegate.windowPresenter()->setFactories(settingsWindowFactories(settingsEnvironment(delegate)));
    // The panel is made while the program is idle after start, not when it is first asked for.
    delegate.setPrepareFloatPanelAfterLoad(200);
    delegate.applicationWillFinishLaunching();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);

    const int rc = app.exec();
    log.info("Quillmar exiting");
    return rc;
}
