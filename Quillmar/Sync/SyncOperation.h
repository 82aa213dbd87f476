#pragma once
// One full sync as an operation of the sync queue: everything unsynced is uploaded, and when
// that worked the server's changes are pulled. The operation finishes after the pull (or at once
// after a failed upload); the outcome shows in the engine's status.
//
//   auto op = std::make_shared<SyncOperation>(CloudKitManager::shared());
//   op->setCompletionBlock([] { ... });   // main thread
//   syncQueue.addOperation(op);

#include "Platform/Core/OperationQueue.h"

class CloudKitManager;

class SyncOperation : public platform::Operation {
    Q_OBJECT
public:
    explicit SyncOperation(CloudKitManager& manager);
    bool isAsynchronous() const override { return true; }

protected:
    void main() override;

private:
    CloudKitManager& m_manager;
};
