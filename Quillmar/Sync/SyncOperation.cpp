/*
 * Posts the whole sync to the main thread and returns from main() at once; finish(), called from
 * the engine's callbacks, is what ends the operation.
 */
#include "Quillmar/Sync/SyncOperation.h"

#include "Quillmar/Sync/CloudKitManager.h"

#include "Platform/Core/Logger.h"

#include <QMetaObject>

namespace {
const platform::Logger& log() {
    static const platform::Logger l("SyncOperation");
    return l;
}
} // namespace

SyncOperation::SyncOperation(CloudKitManager& manager) : m_manager(manager) { log().debug("Sync Operation Created"); }

void SyncOperation::main() {
    log().debug("Sync Operation Start");
    // The manager lives on the main thread; its work starts there.
    CloudKitManager* manager = &m_manager;
    QMetaObject::invokeMethod(manager, [this, manager] {
        manager->syncUnsyncedObjects(CloudKitManager::kFirstBatchLimit, [this, manager](const ck::OptionalError& error) {
            if (error) {
                finish();
                return;
            }
            // The pull's error is ignored here: finish() runs either way, so that the queue can
            // start its next operation.
            manager->fetchChanges([this](const ck::OptionalError&) { finish(); });
        });
    }, Qt::QueuedConnection);
}
