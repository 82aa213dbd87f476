#pragma once
// Content that another program drops onto the item view, stored as if it had been copied: the
// drag's data becomes a pasteboard snapshot, the ignore settings and the exclusion rule of the
// source application apply as to a copy, and the capture's store step saves it on the store's
// writer queue.
//
//   const DropCapture::Decision d = DropCapture::saveDrop(*event->mimeData(), source, store, hooks);
//   d == DropCapture::Decision::accepted ? event->acceptProposedAction() : event->ignore();
//
// Main thread; the store work runs on the writer queue, its outcome comes back on the main thread.

#include "Platform/Desktop/RunningApplication.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Quillmar/Capture/CaptureSave.h"

#include <functional>
#include <optional>
#include <vector>

class PersistenceController;
class QMimeData;

struct DropCapture {
    enum class Decision {
        accepted,    // handed to the store
        ownItems,    // the drag carries our own item type: never stored again
        empty,       // nothing readable
        ignored,     // the ignore settings drop it
        excluded,    // an enabled exclusion rule names the source application
        storeNotReady,
    };
    static const char* description(Decision decision);

    // At most this much data is read from one drop, all representations together.
    static constexpr qint64 kMaxDropBytes = 256ll * 1024 * 1024;

    // The drag's data as pasteboard items: its formats mapped to our type identifiers (one item
    // per URI of a URI list, the other types with the first), each read once. Nothing past the
    // size bound is read.
    static std::vector<pasteboard::PasteboardItem> pasteboardItems(const QMimeData& mime);

    struct Hooks {
        // Before the save, on the writer queue (see CaptureSave::WillChange).
        CaptureSave::WillChange willChange;
        // The outcome, on the main thread.
        std::function<void(const CaptureSave::Outcome&)> done;
    };
    // Stores the drop unless the rules refuse it; `source` is the application it came from
    // (none: the item gets no source application).
    static Decision saveDrop(const QMimeData& mime, const std::optional<desktop::RunningApplication>& source,
                             PersistenceController& store, Hooks hooks = {});
};
