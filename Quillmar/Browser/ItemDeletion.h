#pragma once
// Deleting items from the item collection, as one undoable step.
//
// What a deletion does depends on what the user looks at: with the All list shown and no search
// an item that belongs to a list is only hidden from All (it stays in its list); otherwise the
// item is deleted from the store. Before anything changes each item's value copy is taken; an
// item that cannot be copied is left alone. Undo takes every record back: a hidden item is shown
// in All again, a deleted one is made anew from its copy (new identity, its list found by name),
// unless an item with the same content (checksum) exists by then. Redo deletes the items that
// undo brought back, judged by what is shown at the time of the redo.
//
//   auto* command = new DeleteItemsCommand(context, [vm] { return hidesListedItems(*vm); }, ids);
//   undoStack->push(command);   // deletes at once; Ctrl+Z restores
//
// Main thread; the context is the item view's (the main view context).

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Types.h"
#include "QuillmarKit/PasteItemStruct.h"

#include <QList>
#include <QPointer>
#include <QUndoCommand>

#include <functional>

class WindowViewModel;

// What one deletion did to one item.
struct DeletionRecord {
    enum class Kind { hidden, deleted };
    Kind kind = Kind::deleted;
    store::ObjectID id;   // the item as it was
    PasteItemStruct copy; // its value copy, taken before the change
};

// Whether a deletion only hides listed items: a list is selected, it is the All list, and no
// search text is entered.
bool hidesListedItems(const WindowViewModel& viewModel);

// Hides or deletes the items (in the order given; IDs of items that are gone are skipped), then
// saves once; a failed save is logged and the changes stay in the context.
QList<DeletionRecord> deleteItems(store::Context& context, const QList<store::ObjectID>& ids, bool hideListedItems);
// Takes the records back (see above), then saves once. The IDs of the items that stand for the
// records afterwards (the shown-again and the new ones), in record order.
QList<store::ObjectID> undoDeleteItems(store::Context& context, const QList<DeletionRecord>& records);

class DeleteItemsCommand : public QUndoCommand {
public:
    // `hideListedItems` is asked at every (re)do. The first redo (on push) deletes `ids`.
    DeleteItemsCommand(store::Context* context, std::function<bool()> hideListedItems, QList<store::ObjectID> ids);

    void redo() override;
    void undo() override;

    const QList<DeletionRecord>& records() const { return m_records; }
    const QList<store::ObjectID>& itemIDs() const { return m_ids; }

private:
    QPointer<store::Context> m_context;
    std::function<bool()> m_hideListedItems;
    QList<store::ObjectID> m_ids;
    QList<DeletionRecord> m_records;
};
