/*
 * Writes the store to a JSON document and merges such a document back into a store. Export streams
 * lists, applications, items and exclude rules in that order, and import depends on it, because
 * items and rules look up records saved before them. Import reads the document twice: a first pass
 * checks and counts it without touching the store, a second creates what is missing and saves in
 * batches. ImportRun remembers what each save created, so a later failure can delete it again.
 * Both directions reset the context regularly to limit the objects held, so pointers to its
 * objects must not be kept across those points.
 */
#include "Quillmar/Panel/Backup.h"

#include "Quillmar/Capture/ItemStoreHelpers.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include "Platform/Core/Logger.h"

#include <QFile>
#include <QSet>

namespace backup {

namespace {

const platform::Logger& log() {
    static const platform::Logger l("DatabaseView");
    return l;
}

// Objects loaded between two resets of the worker's context.
constexpr int kObjectsPerPage = 200;

QString describe(const std::optional<store::Error>& error) { return error ? error->message : QString(); }

} // namespace

// Uses local time to the minute, so two exports within the same minute get the same name.
QString exportFileName(const QDateTime& now) {
    return QStringLiteral("Quillmar-Export-") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm")) +
           QStringLiteral(".json");
}

ExportResult exportStore(store::Context& context, QIODevice& device, const ProgressHandler& progress) {
    ExportResult result;
    const auto listCount = context.count(PasteList::listFetchRequestWithoutAll());
    const auto appCount = context.count(Application::fetchRequest());
    const auto ruleCount = context.count(ExcludeRule::fetchRequest());
    // Only the IDs are fetched up front; the items themselves are loaded one by one further down,
    // so a large history is not held in memory at once.
    const auto itemIDs = context.fetchObjectIDs(PasteItem::fetchRequest());
    // All four results are checked before one is dereferenced and before the first byte is
    // written.
    for (const std::optional<store::Error>* e : {&listCount.error(), &appCount.error(), &ruleCount.error(), &itemIDs.error()})
        if (*e) {
            result.error = describe(*e);
            return result;
        }
    // With 3 lists, 2 applications, 1 rule and 400 items the total is 406. The All list is left
    // out here and in the export. The cast widens the whole sum.
    const qint64 total = qint64(*listCount) + *appCount + *ruleCount + itemIDs->size();
    qint64 counter = 0;
    auto advance = [&] {
        ++counter;
        if (progress) progress(counter, total);
    };

    QuillmarStructStreamWriter writer(device);
    {
        QList<PasteListStruct> lists;
        const auto fetched = context.fetch<PasteList>(PasteList::listFetchRequestWithoutAll());
        for (PasteList* l : fetched) {
            lists << l->createPasteListStruct();
            advance();
        }
        writer.writeLists(lists);
        QList<ApplicationStruct> applications;
        for (Application* a : context.fetch<Application>(Application::fetchRequest())) {
            // A record that yields no copy is left out of the document but still moves the
            // progress on, so the counter keeps up with the total.
            if (auto copy = a->createApplicationStruct()) applications << *copy;
            advance();
        }
        writer.writeApplications(applications);
    }
    context.reset();

    writer.beginItems();
    int loaded = 0;
    for (const store::ObjectID& id : *itemIDs) {
        if (auto* item = context.existingObject<PasteItem>(id)) {
            if (auto copy = item->createPasteItemStruct()) {
                writer.writeItem(*copy);
                ++result.itemsWritten;
            }
        }
        // An item deleted since the count is left out; it still counts as done.
        advance();
        // Counts IDs, whether or not they were written. With 450 items the context is reset after
        // 200 and 400, and the last 50 are dropped by the reset after the loop.
        if (++loaded == kObjectsPerPage) {
            context.reset();
            loaded = 0;
        }
        // Once writing has failed there is no point in loading further items; finish() below
        // decides the result.
        if (writer.failed()) break;
    }
    writer.endItems();
    context.reset();

    QList<ExcludeRuleStruct> rules;
    for (ExcludeRule* r : context.fetch<ExcludeRule>(ExcludeRule::fetchRequest())) {
        if (auto copy = r->createExcludeRuleStruct()) rules << *copy;
        advance();
    }
    writer.writeExcludeRules(rules);
    context.reset();
    // A failed export reports zero items, since an incomplete document is of no use. Whatever was
    // already written stays on the device, and dealing with it is up to the caller.
    if (!writer.finish()) {
        result.error = device.errorString().isEmpty() ? QStringLiteral("The file could not be written") : device.errorString();
        result.itemsWritten = 0;
        return result;
    }
    log().debug("QuillmarStruct encoded.");
    return result;
}

namespace {

// Returns none on success. Each call opens the file anew, so the second pass of an import starts
// at the beginning again.
std::optional<QuillmarStruct::DecodeError> readDocument(const QString& path, const QuillmarStructStreamReader::Callbacks& callbacks,
                                                        qint64 maxRecordBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QuillmarStruct::DecodeError{QStringLiteral("The file cannot be opened: %1").arg(file.errorString())};
    QuillmarStructStreamReader reader(file, maxRecordBytes);
    return reader.read(callbacks);
}

// What one import has saved so far, so that a failure can take it back.
class ImportRun {
public:
    // The context and the progress handler are kept by reference and have to outlive the run.
    ImportRun(store::Context& context, const ProgressHandler& progress, qint64 total)
        : m_context(context), m_progress(progress), m_total(total) {}

    void advance() {
        ++m_counter;
        if (m_progress) m_progress(m_counter, m_total);
    }
    std::optional<QString> save() {
        QList<store::ObjectID> inserted;
        // The IDs are collected before saving, while the objects still count as inserted, and join
        // m_saved only once the save has succeeded. After a failure the rollback drops the batch,
        // and m_saved lists just what is really stored.
        for (store::ManagedObject* o : m_context.insertedObjects()) inserted << o->objectID();
        if (auto error = m_context.save()) {
            m_context.rollback();
            return error->message;
        }
        m_saved << inserted;
        m_context.reset();
        return std::nullopt;
    }
    // Deletes what earlier saves of this run created.
    void takeBack() {
        // Unsaved changes go first; otherwise the saves below would write the remains of the
        // failed batch along with the deletions.
        m_context.rollback();
        m_context.reset();
        int pending = 0;
        for (const store::ObjectID& id : m_saved) {
            if (store::ManagedObject* o = m_context.existingObject(id)) m_context.deleteObject(o);
            // One save per 200 * 5 = 1000 IDs: for 2300 IDs that means saves after 1000 and 2000
            // and a last one for the remaining 300. A failed save is logged and the loop goes on,
            // so one bad batch does not stop the others from being removed.
            if (++pending == kObjectsPerPage * 5) {
                if (auto error = m_context.save()) log().error("Taking back the import failed: %{public}s", error->message);
                m_context.reset();
                pending = 0;
            }
        }
        if (auto error = m_context.save()) log().error("Taking back the import failed: %{public}s", error->message);
        m_context.reset();
        m_saved.clear();
    }

private:
    store::Context& m_context;
    const ProgressHandler& m_progress;
    qint64 m_total;
    qint64 m_counter = 0;
    QList<store::ObjectID> m_saved;
};

} // namespace

ImportResult importStore(store::Context& context, const QString& path, const ProgressHandler& progress,
                         const ImportOptions& options) {
    ImportResult result;
    // First the whole document, read and checked, before anything is written.
    qint64 total = 0;
    QuillmarStructStreamReader::Callbacks count{
        [&](const PasteListStruct&) { ++total; return true; },
        [&](const ApplicationStruct&) { ++total; return true; },
        [&](const PasteItemStruct&) { ++total; ++result.itemsInDocument; return true; },
        [&](const ExcludeRuleStruct&) { ++total; return true; },
    };
    // Nothing has been written at this point, so a damaged document needs no taking back.
    if (auto error = readDocument(path, count, options.maxRecordBytes)) {
        result.error = error->message;
        result.itemsInDocument = 0;
        return result;
    }

    ImportRun run(context, progress, total);
    std::optional<QString> failure;
    // Covers the whole document, not just the current batch, so a repeated checksum is skipped
    // even after its first copy has been flushed.
    QSet<QString> checksums; // items of this document already handled
    std::vector<PasteItemStruct> pending;
    // Creates the pending copies whose checksum the store does not know yet (one lookup for the
    // whole batch), then saves.
    auto flush = [&]() -> bool {
        // An empty batch succeeds without saving. Callers with other unsaved records, such as
        // exclude rules, have to save them themselves.
        if (pending.empty()) return true;
        QVariantList sums;
        for (const PasteItemStruct& copy : pending) sums << copy.checksum;
        QSet<QString> stored;
        store::FetchRequest known = store::FetchRequest::of<PasteItem>(store::Predicate::in(QStringLiteral("checksum"), sums));
        const auto found = context.fetch(known);
        if (!found.ok()) {
            failure = found.error()->message;
            return false;
        }
        for (store::ManagedObject* o : found.value()) stored.insert(o->as<PasteItem>()->checksum());
        for (const PasteItemStruct& copy : pending)
            if (!stored.contains(copy.checksum) && makePasteItem(copy, context)) ++result.itemsCreated;
        pending.clear();
        // A successful save also resets the context, so the objects in `found` must not be used
        // after this.
        failure = run.save();
        return !failure;
    };

    bool savedRecords = false;
    // A callback that returns true lets the reader go on, also for skipped records; false ends the
    // pass, with the reason left in `failure`. Records the store already has are never
    // overwritten.
    QuillmarStructStreamReader::Callbacks merge{
        [&](const PasteListStruct& copy) {
            run.advance();
            // The All list is the store's own: a copy of it never makes a second one.
            if (copy.listType == PasteList::allListType) return true;
            // Lists are matched by name alone: an existing list keeps its type, style and weight.
            if (PasteList::fetchList(copy.name, context)) return true;
            auto* list = context.insert<PasteList>();
            list->setListType(copy.listType);
            list->setListStyle(copy.listStyle);
            list->setName(copy.name);
            list->setSortWeight(copy.sortWeight);
            // Filter data is taken over only for smart lists; on a list of another type it is
            // ignored.
            if (copy.listType == PasteList::smartListType && copy.filterRuleData) list->setFilterRuleData(*copy.filterRuleData);
            list->markUnsynced();
            return true;
        },
        [&](const ApplicationStruct& copy) {
            run.advance();
            if (Application::findApplication(copy.bundleID, context)) return true;
            auto* app = context.insert<Application>();
            app->setName(copy.name);
            app->setBundleID(copy.bundleID);
            app->setIcon(copy.icon);
            app->setPath(copy.path);
            app->markUnsynced();
            return true;
        },
        [&](const PasteItemStruct& copy) {
            // The lists and applications (they precede the items in the document) are saved
            // before the first item looks them up.
            if (!savedRecords) {
                savedRecords = true;
                if ((failure = run.save())) return false;
            }
            run.advance();
            // An item without a checksum cannot be compared with the store, so it is skipped. It
            // has already counted as progress.
            if (copy.checksum.isEmpty() || checksums.contains(copy.checksum)) return true;
            checksums.insert(copy.checksum);
            pending.push_back(copy);
            // With itemsPerSave at 3, the third pending copy triggers the flush; a smaller
            // remainder waits for the flush after the pass.
            if (int(pending.size()) < options.itemsPerSave) return true;
            return flush();
        },
        [&](const ExcludeRuleStruct& copy) {
            run.advance();
            if (findExcludeRule(copy.bundleID, context)) return true;
            // A rule names an application; without its record there is nothing it could exclude.
            Application* app = Application::findApplication(copy.bundleID, context);
            if (!app) return true;
            auto* rule = context.insert<ExcludeRule>();
            rule->setEnabled(copy.enabled);
            rule->setApp(app);
            rule->markUnsynced();
            return true;
        },
    };

    if (auto error = readDocument(path, merge, options.maxRecordBytes)) {
        // If a callback stopped the pass, `failure` already holds the store's own message, which
        // must not be replaced by the reader's.
        if (!failure) failure = error->message;
    }
    // flush() handles the last partial batch. The extra save is needed when no items are pending,
    // for example for exclude rules, or for lists and applications in a document without items.
    if (!failure && flush()) failure = run.save();
    if (failure) {
        log().error("Failed to import content: %{public}s", *failure);
        // Removes the batches saved earlier in this run, so itemsCreated goes back to zero;
        // itemsInDocument keeps the count from the first pass.
        run.takeBack();
        result.error = failure;
        result.itemsCreated = 0;
        return result;
    }
    return result;
}

} // namespace backup
