#pragma once
// The store work of one capture, run as a task on the store's one writer queue: the source
// application's record, item creation, the announcement of the items about to change, the save,
// and the hand-off of new links for their titles.

#include "Platform/Desktop/RunningApplication.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Types.h"
#include "Quillmar/Capture/UniversalPasteboard.h"

#include <QList>

#include <functional>
#include <optional>

struct CaptureSave {
    struct Input {
        UniversalPasteboard snapshot;
        std::optional<desktop::RunningApplication> source; // none: no record is attached
        bool isRemote = false;
    };
    struct Outcome {
        bool saved = false;                    // the changes are in the store (or there were none)
        std::optional<store::Error> error;     // why the save failed
        QList<store::ObjectID> created;        // new items, in pasteboard order
        QList<store::ObjectID> updated;        // stored items found again
    };
    // Told the stored items that are about to change, before the save (an empty list when all
    // are new); called on the context's queue.
    using WillChange = std::function<void(const QList<store::ObjectID>& updated)>;

    // Runs the capture in `context` and saves it. A failed save is logged at error level and
    // reported in the outcome; nothing is handed on for it. The snapshot's bytes are let go of
    // once the items hold their stored form, before the save.
    static Outcome savePasteboardSnapshot(Input input, store::Context& context, const WillChange& willChange);
};
