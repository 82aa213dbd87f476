/*
 * Deletes or hides items and takes that back, with the records of each deletion linking the two
 * directions. DeleteItemsCommand holds IDs while the items are present and records while they are
 * gone: redo turns IDs into records through deleteItems, and undo turns records into IDs through
 * undoDeleteItems. Undo can yield different IDs from those deleted, so the next redo must use the
 * ones undo returned.
 */
#include "Quillmar/Browser/ItemDeletion.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Capture/ItemStoreHelpers.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

namespace {

const platform::Logger& log() {
    static const platform::Logger l("PasteItemView");
    return l;
}

const platform::L10nTable kStrings(platform::kMainBundle, {{"menu.delete", "Delete"}});

void saveContext(store::Context& context, const char* what) {
    if (!context.hasChanges()) return;
    if (auto error = context.save()) log().error("%{public}s: saving failed: %{public}@", QString::fromLatin1(what), error->message);
}

// Treats an item that is marked deleted but still found in the context like one that is missing.
PasteItem* liveItem(store::Context& context, const store::ObjectID& id) {
    auto* item = context.existingObject<PasteItem>(id);
    return item && !item->isDeleted() ? item : nullptr;
}

} // namespace

bool hidesListedItems(const WindowViewModel& vm) {
    PasteList* list = vm.selectedList.get();
    return list && list->getPasteListType() == PasteListType::all && vm.queryText.get().isEmpty();
}

QList<DeletionRecord> deleteItems(store::Context& context, const QList<store::ObjectID>& ids, bool hideListedItems) {
    QList<DeletionRecord> records;
    for (const store::ObjectID& id : ids) {
        PasteItem* item = liveItem(context, id);
        if (!item) continue;
        auto copy = item->createPasteItemStruct();
        if (!copy) {
            log().info("Delete items: an item without a value copy is left as it is");
            continue;
        }
        // The copy moves into the record before the item is touched, because undo may have nothing
        // else to rebuild it from.
        DeletionRecord record{DeletionRecord::Kind::deleted, id, std::move(*copy)};
        // An item without a list is deleted even when hiding is asked for, since no list would
        // still show it.
        if (hideListedItems && item->list()) {
            record.kind = DeletionRecord::Kind::hidden;
            item->setRemovedFromAll(true);
            item->markUnsynced();
        } else {
            context.deleteObject(item);
        }
        records << std::move(record);
    }
    saveContext(context, "Delete items");
    log().debug("Deleted or hid %ld items", qint64(records.size()));
    return records;
}

QList<store::ObjectID> undoDeleteItems(store::Context& context, const QList<DeletionRecord>& records) {
    QList<store::ObjectID> restored;
    for (const DeletionRecord& record : records) {
        // If the hidden item has been deleted since, control falls through and it is rebuilt from
        // its copy like a deleted one.
        if (record.kind == DeletionRecord::Kind::hidden) {
            if (PasteItem* item = liveItem(context, record.id)) {
                // The hidden item itself comes back into All; no second item with its checksum.
                item->setRemovedFromAll(false);
                item->markUnsynced();
                restored << item->objectID();
                continue;
            }
        }
        // An item with the same content may exist by now (synchronised from another device):
        // it stands for the copy, so the checksum stays unique.
        if (!record.copy.checksum.isEmpty())
            if (PasteItem* existing = PasteItem::fetchPasteItem(record.copy.checksum, context); existing && !existing->isDeleted()) {
                restored << existing->objectID();
                continue;
            }
        // A copy that yields no item adds no ID, so the result can be shorter than the records.
        if (PasteItem* item = makePasteItem(record.copy, context)) restored << item->objectID();
    }
    saveContext(context, "Undo delete items");
    return restored;
}

// Nothing is deleted here; QUndoStack::push calls redo.
DeleteItemsCommand::DeleteItemsCommand(store::Context* context, std::function<bool()> hideListedItems, QList<store::ObjectID> ids)
    : m_context(context), m_hideListedItems(std::move(hideListedItems)), m_ids(std::move(ids)) {
    setText(platform::L10n::tr(QStringLiteral("menu.delete")));
}

void DeleteItemsCommand::redo() {
    if (!m_context) return setObsolete(true);
    // An empty function counts as false, so listed items are then deleted and not hidden.
    m_records = deleteItems(*m_context, m_ids, m_hideListedItems && m_hideListedItems());
    // The undo stack discards an obsolete command, so a caller must not use its pointer after a
    // push that changed nothing.
    if (m_records.isEmpty()) setObsolete(true); // nothing changed: nothing to take back
}

void DeleteItemsCommand::undo() {
    if (!m_context) return;
    // After deleting A and B, undo may return A2 and B2; the next redo deletes those.
    m_ids = undoDeleteItems(*m_context, m_records);
    m_records.clear();
}
