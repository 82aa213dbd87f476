#pragma once
// The program's URL command "show-sync-status" (the Sync tab links its "Check Detail" to it): the
// last sync failure as an alert that explains it and offers the one remedy that fits. Shown as
// a sheet on the settings window while that is open, else application-modal. Nothing shows
// while a sync runs, waits for a retry or ended without an error.
//
//   SyncStatusCommand command(hooks);
//   command.handle("quillmar://show-sync-status");

#include "QmCloudKit/SyncStatus.h"

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

class SyncStatusCommand {
public:
    inline static const QString kCommand = QStringLiteral("show-sync-status");

    struct Hooks {
        // The engine's state (default: the program's engine).
        std::function<SyncStatus()> syncStatus;
        // The settings window while it is open (the alerts' sheet parent); default none.
        std::function<QWidget*()> settingsWindow;
        // Brings the program to the front before an alert shows (default: nothing more than
        // raising the alert).
        std::function<void()> activate;
        // "Open System Settings": the account lives in the Sync tab here (default: nothing).
        std::function<void()> openAccountSettings;
        // "Delete" after a too-large item: the items the server named (their record names).
        std::function<void(const QStringList& recordNames)> deleteItems;
        // The deleted-zone prompt.
        std::function<void()> showICloudPurgeOptions;
        std::function<void(const QString& subject, const QString& body)> sendFeedbackMail;
        // Shows an alert that is set up and returns at once (default: open(); tests look at it
        // and click its buttons).
        std::function<void(QMessageBox* box)> present;
    };

    explicit SyncStatusCommand(Hooks hooks);

    // False (with a log line) for an address that is not the program's command; true otherwise,
    // whether or not an alert was shown.
    bool handle(const QString& url);

private:
    static void show(const Hooks& hooks, QMessageBox* box);
    static void showNextAction(const Hooks& hooks);

    Hooks m_hooks;
};
