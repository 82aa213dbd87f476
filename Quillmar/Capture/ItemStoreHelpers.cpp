/*
 * Carries out store-wide upkeep in a context the caller supplies, and builds single items from
 * value copies. The functions that delete, empty or prepare for resync share one path: they change
 * the context, return at the first failing step before reaching the save, and otherwise end with
 * one save whose outcome goes to the completion. They work directly on the given context, so the
 * caller must already be on its queue, while the completion is posted to the main thread. The
 * remaining functions hand their result back directly, and makePasteItem() leaves saving to its
 * caller.
 */
#include "Quillmar/Capture/ItemStoreHelpers.h"

#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/SourceApplication.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteItemStruct.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/Syncable.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Publish.h"
#include "Platform/Store/Predicate.h"

#include <limits>

namespace {
const platform::Logger logger("ItemStoreHelpers");

// Saves the context when it has changes; a failure is logged under `what`.
std::optional<store::Error> saveIfNeeded(store::Context& context, const char* what) {
    // A context without changes counts as success, so callers can pass the result straight to a
    // completion.
    if (!context.hasChanges()) return std::nullopt;
    auto error = context.save();
    if (error) logger.error("%{public}s: saving failed: %{public}s", what, error->message);
    return error;
}

void complete(const StoreBlockCompletion& completion, std::optional<store::Error> error) {
    if (!completion) return;
    // The error is moved into the posted block because the caller's variables are gone by the time
    // the main thread runs it.
    platform::detail::postToMain([completion, error = std::move(error)] { completion(error); });
}
} // namespace

store::Result<PasteList*> ensureDefaultAllList(store::PersistentContainer& container) {
    store::Context& context = *container.viewContext();
    PasteList* list = PasteList::getOrCreateDefaultAllList(context);
    if (!list) {
        logger.error("The All list could not be looked up");
        return store::Error(store::ErrorCode::SQLite, QStringLiteral("The All list could not be looked up"));
    }
    // An All list that already existed leaves nothing to save unless the view context holds other
    // changes, which this save writes too.
    if (auto error = saveIfNeeded(context, "Default All list")) return *error;
    return list;
}

void deleteAllPasteItems(store::Context& context, PersistenceController& controller, StoreBlockCompletion completion) {
    (void)controller; // the delete-all belongs to the controller's type, not to one store
    auto deleted = PersistenceController::deleteAll<PasteItem>(context);
    if (!deleted.ok()) {
        // Returning here skips the save, so whatever else is pending in the context stays unsaved.
        complete(completion, *deleted.error());
        return;
    }
    logger.info("Deleted all %d paste items", deleted.value());
    complete(completion, saveIfNeeded(context, "Delete all paste items"));
}

void emptyAllList(store::Context& context, StoreBlockCompletion completion) {
    store::FetchRequest request = PasteItem::fetchRequest();
    request.predicate = store::Key("removedFromAll") == false;
    auto fetched = context.fetch(request);
    if (!fetched.ok()) {
        logger.error("Empty the All list: fetching the items failed: %{public}s", fetched.error()->message);
        complete(completion, *fetched.error());
        return;
    }
    int hidden = 0, deleted = 0;
    for (store::ManagedObject* object : fetched.value()) {
        auto* item = object->as<PasteItem>();
        if (!item) continue;
        // Membership in a list decides between hiding and deleting: of five shown items with two
        // in lists, two are hidden and three deleted. Deleting a listed item would take it out of
        // its list as well.
        if (item->list()) {
            item->setRemovedFromAll(true);
            item->markUnsynced();
            ++hidden;
        } else {
            context.deleteObject(item);
            ++deleted;
        }
    }
    logger.info("Empty the All list: %d items hidden, %d deleted", hidden, deleted);
    complete(completion, saveIfNeeded(context, "Empty the All list"));
}

void purgeLocalData(store::Context& context, PersistenceController& controller, StoreBlockCompletion completion) {
    (void)controller;
    for (const QString& entity : Syncable::entityNames()) {
        auto deleted = PersistenceController::deleteAll(entity, context);
        if (!deleted.ok()) {
            complete(completion, *deleted.error());
            return;
        }
    }
    // The list is made after the loop because the loop deletes the lists too; made earlier, it
    // would be removed with them. A failure here returns before the save.
    if (!PasteList::getOrCreateDefaultAllList(context)) {
        logger.error("Purge local data: the All list could not be made");
        complete(completion, store::Error(store::ErrorCode::SQLite, QStringLiteral("The All list could not be made")));
        return;
    }
    logger.info("Purged the local data");
    complete(completion, saveIfNeeded(context, "Purge local data"));
}

void prepareAllForResync(store::Context& context, StoreBlockCompletion completion) {
    for (const QString& entity : Syncable::entityNames()) {
        auto prepared = Syncable::prepareToResync(entity, context);
        // A failure leaves the entities handled so far changed in the context but unsaved, since
        // the only save follows the loop.
        if (!prepared.ok()) {
            complete(completion, *prepared.error());
            return;
        }
    }
    complete(completion, saveIfNeeded(context, "Prepare all for resync"));
}

ExcludeRule* findExcludeRule(const QString& bundleID, store::Context& context) {
    return SourceApplication::findExcludeRule(bundleID, context);
}

PasteItem* makePasteItem(const PasteItemStruct& value, store::Context& context) {
    auto* item = context.insert<PasteItem>();
    Application* app = nullptr;
    if (value.appBundleID && !value.appBundleID->isEmpty()) app = Application::findApplication(*value.appBundleID, context);
    item->setApp(app);
    // The identifier comes from the record that was found, not from the copy, so the item never
    // names an application it has no record for.
    item->setAppBundleID(app ? app->bundleID() : QString());
    item->setBaseUniformType(value.baseUniformType);
    item->setChecksum(value.checksum);
    item->setColorHex(value.colorHex);
    item->setCopyCount(value.copyCount);
    // Optional fields that are absent are stored as empty values here and below; the item itself
    // does not keep the difference between absent and empty.
    item->setFileUrlData(value.fileUrlData.value_or(QByteArray()));
    item->setRtfData(value.rtfData.value_or(QByteArray()));
    item->setSecondaryUniformType(value.secondaryUniformType.value_or(QString()));
    item->setText(value.text.value_or(QString()));
    item->setThumbnailImage(value.thumbnailImage.value_or(QByteArray()));
    item->setTimestamp(value.timestamp);
    item->setTitle(value.title.value_or(QString()));
    item->setUrlData(value.urlData.value_or(QByteArray()));
    item->markUnsynced();
    if (value.listName)
        if (PasteList* list = PasteList::fetchList(*value.listName, context)) item->setList(list);
    // The representations go into a record of their own, which is inserted in the same context as
    // the item so that the two can be linked.
    auto* data = context.insert<PasteItemData>();
    data->savePasteboardData(value.pasteItemData);
    item->setItemData(data);
    return item;
}

PasteListStyle pasteListStyle(qint64 storedValue) {
    if (storedValue < std::numeric_limits<qint16>::min() || storedValue > std::numeric_limits<qint16>::max())
        logger.error("The stored list style %lld is out of range; using the rich list", storedValue);
    // The range check above only logs; the choice is made here. A stored 2 gives the grid, 7 gives
    // the rich list silently, and 40000 gives the rich list after the logged error.
    switch (storedValue) {
    case 0: return PasteListStyle::plainText;
    case 1: return PasteListStyle::richList;
    case 2: return PasteListStyle::grid;
    default: return PasteListStyle::richList;
    }
}

PasteListStyle defaultPasteListStyle() { return pasteListStyle(sharedDefaults().integer(SettingsKey::defaultListStyle)); }
