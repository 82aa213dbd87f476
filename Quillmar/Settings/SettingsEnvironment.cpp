#include "Quillmar/Settings/SettingsEnvironment.h"

#include "AutoStartKit/AutoStart.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/DesktopState.h"
#include "QuillmarKit/PersistenceController.h"

#include "Quillmar/Settings/ApplicationPicker.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "Platform/Cloud/Container.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

defaults::UserDefaults& SettingsEnvironment::settingsStore() const { return settings ? *settings : sharedDefaults(); }

defaults::UserDefaults& SettingsEnvironment::standardStore() const {
    return standardDefaults ? *standardDefaults : defaults::UserDefaults::standard();
}

CloudKitManager& SettingsEnvironment::cloud() const { return cloudManager ? *cloudManager : CloudKitManager::shared(); }

SettingsEnvironment SettingsEnvironment::resolved() const {
    SettingsEnvironment e = *this;
    if (!e.runModal) e.runModal = [](QMessageBox& box) { box.exec(); };
    if (!e.quit) e.quit = [] { QTimer::singleShot(0, qApp, &QCoreApplication::quit); };
    if (!e.isAutoStartEnabled) e.isAutoStartEnabled = [] { return autostart::Operations::isAutoStartEnabled(); };
    if (!e.setAutoStart) {
        e.setAutoStart = [](bool on) -> std::optional<QString> {
            if (auto error = autostart::Operations::setAutoStart(on)) return error->localizedDescription;
            return std::nullopt;
        };
    }
    if (!e.showSetAutoStartFailedAlert) {
        e.showSetAutoStartFailedAlert = [run = e.runModal](const QString& text) {
            auto box = autostart::Operations::makeSetAutoStartFailedAlert(autostart::Error{text});
            run(*box);
        };
    }
    if (!e.queryDoNotDisturbAvailable) e.queryDoNotDisturbAvailable = desktopstate::queryDoNotDisturbAvailable;
    if (!e.databaseFolder) e.databaseFolder = [] { return AppGroupPersistentContainer::defaultDirectoryURL(); };
    if (!e.isDvorakLayoutActive) e.isDvorakLayoutActive = desktopstate::isDvorakLayoutActive;
    if (!e.isShortcutTakenElsewhere) e.isShortcutTakenElsewhere = ShortcutValidator::isTakenBySystem;
    if (!e.viewContext) e.viewContext = [] { return PersistenceController::shared().viewContext(); };
    if (!e.saveContext) e.saveContext = [](store::Context& c) { return c.save(); };
    if (!e.keyboardModifiers) e.keyboardModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    if (!e.chooseApplications) e.chooseApplications = ApplicationPicker::choose;
    if (!e.accountSettings) e.accountSettings = &e.standardStore();
    if (!e.accountChanged) {
        e.accountChanged = [given = e.cloudManager] {
            CloudKitManager* manager = given ? given : &CloudKitManager::shared();
            auto container = ck::Container::withIdentifier(ck::Container::defaultContainerIdentifier());
            manager->setDatabases(container->privateCloudDatabase(), container->publicCloudDatabase());
            manager->setupEnvironment();
        };
    }
    if (!e.performBackgroundTask)
        e.performBackgroundTask = [](std::function<void(store::Context&)> task) {
            PersistenceController::shared().performBackgroundTask(std::move(task));
        };
    return e;
}
