/*
 * Fills the settings window's environment with callbacks that lead back into the application
 * delegate, its services and the feedback functions.
 */
#include "Quillmar/App/SettingsWiring.h"

#include "Quillmar/App/AppDelegate.h"
#include "Quillmar/App/AppServices.h"
#include "Quillmar/App/Feedback.h"
#include "Quillmar/App/UpdaterController.h"
#include "Quillmar/Sync/SyncCoordinator.h"

#include <QMenu>
#include <QPointer>

#include <memory>

// The callbacks capture the delegate by reference, so it must outlive the returned environment and
// every copy of it.
SettingsEnvironment settingsEnvironment(AppDelegate& delegate) {
    SettingsEnvironment e;
    e.betaUpdatesKey = QString::fromLatin1(kChecksForBetaUpdatesKey);
    e.checkForUpdates = [&delegate] { delegate.services().checkForUpdates(); };
    e.sendFeedbackMail = [] { sendFeedbackMail(); };
    e.feedbackMailtoURLString = [] { return feedbackMailtoURLString(); };
    e.supportAddress = [] { return feedbackSupportAddress(); };
    // The view model is held weakly; once it is deleted, the list of key equivalents is empty.
    QPointer<WindowViewModel> viewModel = delegate.windowViewModel();
    e.menuKeyEquivalents = [viewModel]() -> QList<MenuKeyEquivalent> {
        if (!viewModel) return {};
        // The menu is built anew for each query, so the answer reflects the current state, and it
        // is deleted on return.
        std::unique_ptr<QMenu> menu(viewModel->makeStatusMenu());
        return ShortcutValidator::keyEquivalents(menu.get(), QStringLiteral("Quillmar"));
    };
    e.scheduleDelayedSync = [&delegate] { delegate.services().syncCoordinator().scheduleDelayedSync(); };
    e.openURL = [&delegate](const QString& url) { delegate.services().handleURL(url); };
    e.revealDatabase = [&delegate] { delegate.onRevealDatabase(nullptr); };
    e.resetDatabase = [&delegate] { delegate.onResetDatabase(nullptr); };
    return e;
}
