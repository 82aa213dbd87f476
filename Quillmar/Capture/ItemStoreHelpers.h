#pragma once
// Store-wide maintenance of the item store and small lookups that several parts of the program
// share: the default All list, deleting or emptying the items, purging or re-uploading
// everything, the exclusion-rule lookup, re-creating an item from its value copy and the style
// new lists start with.
//
// The maintenance blocks work in the context they are given, on that context's queue; the
// caller enters it, usually through the persistence controller's background task:
//
//   auto& pc = PersistenceController::shared();
//   pc.performBackgroundTask([&pc](store::Context& context) {
//       emptyAllList(context, [](std::optional<store::Error> error) { ... }); // main thread
//   });
//
// A completion always runs on the main thread, after the block has returned, and gets the
// error of the first step that failed (a failed save included); none means everything was
// written.

#include "QuillmarKit/PasteList.h"

#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/PersistentContainer.h"
#include "Platform/Store/Types.h"

#include <QString>

#include <functional>
#include <optional>

class ExcludeRule;
class PasteItem;
class PersistenceController;
struct PasteItemStruct;

using StoreBlockCompletion = std::function<void(std::optional<store::Error>)>;

// In the container's view context (main thread): the All list, made when missing; saves when
// that changed anything. The error when the lookup or the save failed.
store::Result<PasteList*> ensureDefaultAllList(store::PersistentContainer& container);

// Deletes every item (with its data), then saves the context's other changes.
void deleteAllPasteItems(store::Context& context, PersistenceController& controller,
                         StoreBlockCompletion completion = {});

// Empties the All list: an item that belongs to a list is only hidden from All (removedFromAll,
// marked unsynced); every other item shown in All is deleted. Items already hidden stay.
void emptyAllList(store::Context& context, StoreBlockCompletion completion = {});

// Deletes everything stored (items, statistics, item data, lists, applications, exclusion
// rules, in this order), then makes a new All list and saves. Stops at the first failure.
void purgeLocalData(store::Context& context, PersistenceController& controller, StoreBlockCompletion completion = {});

// Marks every object of the six entities (same order) for a full upload under new record
// names, and saves. Stops at the first failure.
void prepareAllForResync(store::Context& context, StoreBlockCompletion completion = {});

// The exclusion rule of the application with that bundle identifier, in `context` (on its
// queue); null when there is none or the fetch fails. The same lookup as the source
// applications' SourceApplication::findExcludeRule, under the names the settings and the backup
// import use.
ExcludeRule* findExcludeRule(const QString& bundleID, store::Context& context);
inline ExcludeRule* findExcludeRuleByBundleID(const QString& bundleID, store::Context& context) {
    return findExcludeRule(bundleID, context);
}

// A new item in `context` from its value copy: its application record is looked up by the
// copy's bundle identifier (none when there is no identifier or no record, and then no bundle
// identifier either), its list by the copy's list name (when such a list exists), its content,
// counts and timestamp copied and its representations stored in a new data record. The item is
// marked unsynced; nothing is saved.
PasteItem* makePasteItem(const PasteItemStruct& value, store::Context& context);
inline PasteItem* createPasteItem(const PasteItemStruct& value, store::Context& context) {
    return makePasteItem(value, context);
}

// The style new lists and the All list start with: the setting defaultListStyle when it is 0,
// 1 or 2, the rich list otherwise (a value outside the 16-bit range is logged as an error).
PasteListStyle defaultPasteListStyle();
inline PasteListStyle savedDefaultPasteListStyle() { return defaultPasteListStyle(); }
// The rule over a stored value.
PasteListStyle pasteListStyle(qint64 storedValue);
