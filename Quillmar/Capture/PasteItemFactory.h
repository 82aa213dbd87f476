#pragma once
// Turns a pasteboard snapshot into stored items: each pasteboard item becomes at most one item.
// Content already stored (same checksum, also items removed from the history) is not stored
// again: the existing item gets the current time, the source application and one more copy.
//
// Runs inside a store task (on the context's queue) and never saves: the caller saves.

#include "Quillmar/Capture/UniversalPasteboard.h"

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Types.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class Application;
class PasteItem;

struct PasteItemFactory {
    struct Result {
        QList<PasteItem*> created;         // in pasteboard order
        QList<store::ObjectID> updated;    // the stored items that were found again, in order
    };
    struct Upsert {
        PasteItem* item = nullptr;
        bool created = false;
    };

    static Result createPasteItems(const UniversalPasteboard& snapshot, Application* app, store::Context& context);
    static Upsert upsertPasteItem(int index, const UniversalPasteboard& snapshot, Application* app,
                                  store::Context& context);
    static PasteItem* makePasteItem(int index, const UniversalPasteboard& snapshot, Application* app,
                                    const QString& checksum, store::Context& context);

    // Whether `text` (one line, the whole text) is a link of the web schemes http or https, in any
    // letter case; the link when it is.
    static std::optional<QUrl> webLink(const std::optional<QString>& text);
};
