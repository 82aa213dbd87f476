/*
 * Asks what to do with the local data once iCloud sync is being reset, then carries out the
 * answer. The prompt calls resyncLocalData or purgeLocalData, and both follow one path: the engine
 * is reset on the calling thread, the store is changed in one background task, and
 * setupEnvironment is posted back to the manager. That order matters, because the engine sets
 * itself up again only after the store changes and their save have been attempted. The task
 * outlives the call, so a returned choice means the work was started, not that it has finished.
 */
#include "Quillmar/Settings/ICloudPurgeOptions.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Sync/CloudKitManager.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/Syncable.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace {

const platform::Logger& logger() {
    static const platform::Logger l("SyncDelegate");
    return l;
}

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"sync.icloud-purge.ask-to-sync", "iCloud Sync will be reset. Would you like to sync local data to iCloud?"},
    {"sync.icloud-purge.choose-options",
     "You can choose to sync local data to iCloud, or purge local data then start to sync new data to iCloud."},
    {"sync.icloud-purge.sync-local-data", "Sync Local Data"},
    {"sync.icloud-purge.purge-local-data", "Purge Local Data"},
    {"common.cancel", "Cancel"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// The order in which a resync and a purge walk the entities.
const QStringList kEntityOrder = {QStringLiteral("PasteItem"), QStringLiteral("PasteStats"), QStringLiteral("PasteItemData"),
                                  QStringLiteral("PasteList"), QStringLiteral("Application"), QStringLiteral("ExcludeRule")};

// An environment without a manager falls back to the shared one, so a default-constructed
// environment works.
CloudKitManager& managerOf(const ICloudPurgeEnvironment& e) { return e.manager ? *e.manager : CloudKitManager::shared(); }

// The task is moved on, so it goes to exactly one of the two runners.
void runInBackground(const ICloudPurgeEnvironment& e, std::function<void(store::Context&)> task) {
    if (e.performBackgroundTask) e.performBackgroundTask(std::move(task));
    else PersistenceController::shared().performBackgroundTask(std::move(task));
}

} // namespace

// The box lives on the stack and owns its buttons, so the button pointers are good for comparison
// only inside this function.
ICloudPurgeChoice showICloudPurgeOptions(const ICloudPurgeEnvironment& environment) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Quillmar"), localized("sync.icloud-purge.ask-to-sync"), QMessageBox::NoButton,
                    environment.parent);
    box.setObjectName(QStringLiteral("ICloudPurgeOptions"));
    box.setInformativeText(localized("sync.icloud-purge.choose-options"));
    QPushButton* syncLocal = box.addButton(localized("sync.icloud-purge.sync-local-data"), QMessageBox::AcceptRole);
    QPushButton* purge = box.addButton(localized("sync.icloud-purge.purge-local-data"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(syncLocal);
    // Escape and closing the box count as a click on Cancel, so dismissing the prompt changes
    // nothing.
    box.setEscapeButton(cancel);
    box.setWindowModality(Qt::ApplicationModal);
    if (environment.runModal) environment.runModal(box);
    else box.exec();
    // The answer is read from the clicked button, not from exec()'s result, so a replaced runModal
    // has to click one of the buttons. If none was clicked, clickedButton() is null, neither
    // comparison matches and the result is cancel.
    if (box.clickedButton() == syncLocal) {
        resyncLocalData(environment);
        return ICloudPurgeChoice::syncLocalData;
    }
    if (box.clickedButton() == purge) {
        purgeLocalData(environment);
        return ICloudPurgeChoice::purgeLocalData;
    }
    return ICloudPurgeChoice::cancel;
}

void resyncLocalData(const ICloudPurgeEnvironment& environment) {
    CloudKitManager* manager = &managerOf(environment);
    manager->reset();
    // Only the manager pointer is captured. The environment is a reference to the caller's struct,
    // which may be gone when the task runs; the manager itself has to live until then.
    runInBackground(environment, [manager](store::Context& context) {
        // Every object is uploaded again under the record name it already has, so the server
        // overwrites its records instead of keeping them beside new copies that other devices
        // would then hold twice.
        for (const QString& entity : kEntityOrder) {
            // A failed fetch skips just this entity: the error is logged and the remaining ones
            // are still marked.
            auto found = context.fetch(store::FetchRequest(entity));
            if (!found.ok()) {
                logger().error("Prepare to resync %{public}s error: %{public}s", entity, found.error()->message);
                continue;
            }
            for (store::ManagedObject* o : found.value())
                if (auto* object = dynamic_cast<Syncable*>(o)) {
                    // Both values are changed together for each object that is Syncable; for other
                    // objects the cast gives null and they are left alone.
                    object->setRecordData(QByteArray());
                    object->setSynced(false);
                }
            logger().info("Prepare to resync %{public}s", entity);
        }
        // One save covers the marks of all the entities, so it stands after the loop.
        if (auto error = context.save()) logger().error("Save before resync failed: %{public}s", error->message);
        // With the manager as context, the call runs in the manager's thread from its event loop,
        // not on the store's queue, and is dropped if the manager has been destroyed by then.
        QTimer::singleShot(0, manager, [manager] { manager->setupEnvironment(); });
    });
}

void purgeLocalData(const ICloudPurgeEnvironment& environment) {
    CloudKitManager* manager = &managerOf(environment);
    manager->reset();
    runInBackground(environment, [manager](store::Context& context) {
        // Deletion goes entity by entity in the task's own context; an error is logged and the
        // next entity is still tried.
        for (const QString& entity : kEntityOrder)
            if (auto r = PersistenceController::deleteAll(entity, context); !r.ok())
                logger().error("Purge %{public}s failed: %{public}s", entity, r.error()->message);
        // This must follow the loop, which empties PasteList too and would delete a list made
        // earlier. The new list is written by the same save as the deletions.
        PasteList::getOrCreateDefaultAllList(context);
        if (auto error = context.save()) logger().error("Save after purge failed: %{public}s", error->message);
        QTimer::singleShot(0, manager, [manager] { manager->setupEnvironment(); });
    });
}
