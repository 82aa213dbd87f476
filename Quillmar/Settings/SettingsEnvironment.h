#pragma once
// What the settings window needs from the rest of the program, handed in by the shell when it
// gives the presenter the window's maker. Every hook left empty falls back to the default
// named beside it; tests replace the ones they watch.

#include "Quillmar/Settings/ShortcutValidator.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qnamespace.h>

#include <functional>
#include <memory>
#include <optional>

class CloudKitManager;
class QMessageBox;
class QWidget;
namespace defaults {
class UserDefaults;
}

struct SettingsEnvironment {
    // The settings (default: sharedDefaults()) and the standard defaults, where the updater's
    // beta switch lives (default: the process's standard defaults).
    defaults::UserDefaults* settings = nullptr;
    defaults::UserDefaults* standardDefaults = nullptr;
    // The standard-defaults key of the updater's beta switch.
    QString betaUpdatesKey = QStringLiteral("checksForBetaUpdates");

    // General tab. A user-initiated update check (default: none); the feedback mail (default:
    // none); its mailto link and the support address; quitting (default: the event loop ends).
    std::function<void()> checkForUpdates;
    std::function<void()> sendFeedbackMail;
    std::function<QString()> feedbackMailtoURLString;
    std::function<QString()> supportAddress;
    std::function<void()> quit;
    // Launch at login (default: the program's autostart entry); the error text on failure.
    std::function<bool()> isAutoStartEnabled;
    std::function<std::optional<QString>(bool on)> setAutoStart;
    std::function<void(const QString& error)> showSetAutoStartFailedAlert;
    // Whether the desktop tells its do-not-disturb state (default: asks the notification server
    // and the settings portal); `done` runs on the main thread.
    std::function<void(std::function<void(bool available)> done)> queryDoNotDisturbAvailable;

    // Shortcuts tab. The program's menu key equivalents (default: none) and the system-wide check
    // (default: a trial grab).
    std::function<QList<MenuKeyEquivalent>()> menuKeyEquivalents;
    std::function<bool(const input::Shortcut&)> isShortcutTakenElsewhere;

    // Advanced tab. The database folder (default: the store's folder); whether a Dvorak layout
    // is the active keyboard layout (default: asks the X server; none when it cannot tell).
    std::function<QString()> databaseFolder;
    std::function<std::optional<bool>()> isDvorakLayoutActive;

    // The store context of the windows (default: the store's view context) and its save
    // (default: save()); tests make saves fail here.
    std::function<store::Context*()> viewContext;
    std::function<std::optional<store::Error>(store::Context&)> saveContext;
    // The modifier keys held now (default: asks the X server); Alt held while a tab comes up
    // switches the tabs that have one into their maintenance mode.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;

    // Exclusion Rules tab. Lets the user pick installed applications over `window` and hands
    // their desktop entry files to `done` (never when cancelled). Default: the application
    // picker as a window-modal dialog.
    std::function<void(QWidget* window, std::function<void(const QStringList& desktopEntryPaths)> done)>
        chooseApplications;

    // Sync tab. The engine (default: the program's); the settings of the sync account (default:
    // the standard defaults); the engine's reconnection after the account changed (default: new
    // databases from the account, then the engine's set-up); "Sync Now" on an idle engine
    // (default: none; the shell schedules the delayed sync); the addresses of the status line's
    // link (default: none; the shell's handler); the store's background work (default: the
    // store's writer queue); the database folder shown and the database reset (default: none).
    CloudKitManager* cloudManager = nullptr;
    defaults::UserDefaults* accountSettings = nullptr;
    std::function<void()> accountChanged;
    std::function<void()> scheduleDelayedSync;
    std::function<void(const QString& url)> openURL;
    std::function<void(std::function<void(store::Context&)> task)> performBackgroundTask;
    std::function<void()> revealDatabase;
    std::function<void()> resetDatabase;

    // Runs a modal alert and gives the clicked button (default: exec()). Tests answer here.
    std::function<void(QMessageBox& box)> runModal;

    // The hooks with every empty one filled by its default.
    SettingsEnvironment resolved() const;
    defaults::UserDefaults& settingsStore() const;
    defaults::UserDefaults& standardStore() const;
    CloudKitManager& cloud() const;
};
