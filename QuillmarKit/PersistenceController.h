#pragma once
// The store of the process: its folder, the view context of the windows, the background
// context of sync and the serial background tasks.
//
//   auto& pc = PersistenceController::shared();
//   pc.loadPersistentStores([](std::optional<store::Error> error) { ... }); // main thread
//   PasteList* all = PasteList::getOrCreateDefaultAllList(*pc.viewContext());
//   pc.performBackgroundTask([](store::Context& context) {
//       auto* item = context.insert<PasteItem>();
//       ...
//       if (auto err = context.save()) ...;
//   });

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/PersistentContainer.h"
#include "Platform/Store/Types.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The folder of the store files.
struct AppGroupPersistentContainer {
    // Standard-defaults key of a folder the user chose for the store (a file URL or an absolute
    // path); read when the store opens.
    static const QString customDocumentsURLKey;
    // The folder named under customDocumentsURLKey when it is a usable absolute local path,
    // else the program's data folder ($XDG_DATA_HOME/Quillmar).
    static QString defaultDirectoryURL();
    // The store file's name inside that folder.
    static const QString storeFileName;
};

class PersistenceController {
public:
    // The one controller of the process; its store lives in defaultDirectoryURL().
    static PersistenceController& shared();

    // A controller for the store file at `storePath` (tests use their own).
    explicit PersistenceController(QString storePath);
    ~PersistenceController();
    PersistenceController(const PersistenceController&) = delete;
    PersistenceController& operator=(const PersistenceController&) = delete;

    using LoadCompletion = std::function<void(std::optional<store::Error>)>;
    // Opens the store (main thread only). Later calls open nothing again and repeat the first
    // outcome. The completion runs on the main thread, after this call has returned; it gets
    // the error of a store that could not be opened, and also that of a damaged store that was
    // moved aside and replaced by an empty one (the store then works).
    void loadPersistentStores(LoadCompletion completion);
    bool isLoaded() const { return m_container != nullptr; }
    QString storePath() const { return m_storePath; }

    // Null until the store is loaded (or when it failed to load).
    store::Context* viewContext() const;
    store::Context* backgroundContext() const;
    std::shared_ptr<store::PersistentContainer> container() const { return m_container; }

    // Runs `task` with a fresh context on the store's one writer queue, after every task and
    // backgroundContext() block queued before it; returns at once. The task saves its own
    // changes. Before the store is loaded the task is dropped (and logged).
    void performBackgroundTask(std::function<void(store::Context&)> task);
    // Waits until everything queued on the writer queue so far has run.
    void waitForBackgroundWork();

    // Saves the view context when it has changes; a failure is logged and returned.
    std::optional<store::Error> saveViewContext();

    // Deletes every object of one entity in `context` (delete rules applied, one save of its
    // own). Returns the number deleted.
    static store::Result<int> deleteAll(const QString& entityName, store::Context& context);
    template <typename T> static store::Result<int> deleteAll(store::Context& context) {
        return deleteAll(T::entityName(), context);
    }

private:
    QString m_storePath;
    bool m_loadAttempted = false;
    std::optional<store::Error> m_loadError;
    std::shared_ptr<store::PersistentContainer> m_container;
};
