#pragma once
// The prompt shown when the sync server no longer holds the account's data (the zone was deleted)
// and by the Sync tab's "Reset iCoud Sync": upload everything this store holds again, or empty
// the store and start afresh with what arrives from now on.
//
//   ICloudPurgeEnvironment env;
//   env.manager = &CloudKitManager::shared();
//   showICloudPurgeOptions(env);   // application-modal; acts on the answer

#include "Platform/Store/ManagedObjectContext.h"

#include <functional>

class CloudKitManager;
class QMessageBox;
class QWidget;

struct ICloudPurgeEnvironment {
    CloudKitManager* manager = nullptr;
    // The store's background work (default: the store's writer queue).
    std::function<void(std::function<void(store::Context&)> task)> performBackgroundTask;
    // Runs the alert (default: exec()); tests answer here.
    std::function<void(QMessageBox& box)> runModal;
    QWidget* parent = nullptr;
};

enum class ICloudPurgeChoice { syncLocalData, purgeLocalData, cancel };

// A warning alert with "Sync Local Data", "Purge Local Data" and "Cancel"; the first two reset
// the engine and then resync or purge (below). Returns the answer.
ICloudPurgeChoice showICloudPurgeOptions(const ICloudPurgeEnvironment& environment);

// The engine forgets its zone, tokens and last sync; then every object of the six entities is
// marked for a new upload under the record name it already has, and the engine sets up again.
void resyncLocalData(const ICloudPurgeEnvironment& environment);
// The engine forgets its zone, tokens and last sync; then every object of the six entities is
// deleted, a new All list is made, and the engine sets up again.
void purgeLocalData(const ICloudPurgeEnvironment& environment);
