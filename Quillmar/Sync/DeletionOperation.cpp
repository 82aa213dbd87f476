/*
 * Carries deletions made in the local store over to the cloud and remembers how far the store's
 * history has been dealt with. A pass starts from the keeper's token, gathers record ids from the
 * tombstones on the store's context, then moves to the manager's thread to delete them and pull.
 * The token moves on once the deletions have succeeded or when there was nothing to delete; after
 * a failure it stays, so the same history is read again. The retention sweep works apart from
 * this, on a context its caller passes in and saves.
 */
#include "Quillmar/Sync/DeletionOperation.h"

#include "Quillmar/Sync/CloudKitManager.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {
// Built on first use, so it does not depend on the order in which static objects are initialised.
const platform::Logger& log() {
    static const platform::Logger l("DeletionOperation");
    return l;
}
} // namespace

// ---- the token

HistoryTokenKeeper::HistoryTokenKeeper(QString file) : m_file(file.isEmpty() ? defaultTokenFile() : std::move(file)) {}

QString HistoryTokenKeeper::defaultTokenFile() {
    return AppGroupPersistentContainer::defaultDirectoryURL() + QStringLiteral("/remoteChangeToken/token.data");
}

// Hands out a copy made under the lock, since passes and the coordinator may ask from different
// threads.
std::optional<store::HistoryToken> HistoryTokenKeeper::lastToken() const {
    std::lock_guard lock(m_mutex);
    return m_token;
}

// The lock is held through the file write, so two calls cannot mix up their files. Memory is
// updated first: if writing fails, this run goes on from the new token, while the next start goes
// back to the older one in the file.
void HistoryTokenKeeper::setLastToken(const std::optional<store::HistoryToken>& token) {
    std::lock_guard lock(m_mutex);
    m_token = token;
    if (!token || !token->isValid()) return;
    const QString dir = QFileInfo(m_file).absolutePath();
    if (!platform::paths::makePrivateFolder(dir)) platform::Logger("AppDelegate").error("Could not create persistent container URL: %{public}s", dir);
    // QSaveFile writes to a temporary file and replaces the old one on commit, so a failed write
    // leaves the previous token in place. Access is narrowed to the owner before the bytes go in.
    QSaveFile file(m_file);
    if (!file.open(QIODevice::WriteOnly)) {
        platform::Logger("AppDelegate").error("Could not write token data: %{public}s", file.errorString());
        return;
    }
    ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
    file.write(token->toBytes());
    if (!file.commit()) platform::Logger("AppDelegate").error("Could not write token data: %{public}s", file.errorString());
}

void HistoryTokenKeeper::loadHistoryToken() {
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly)) return; // a first start: no token yet
    const std::optional<store::HistoryToken> token = store::HistoryToken::fromBytes(file.readAll());
    // Contents that cannot be decoded leave the token in memory untouched; after a fresh start
    // that means none, and the next pass asks for the history without a starting point.
    if (!token) {
        log().error("Failed to unarchive NSPersistentHistoryToken. Error: %{public}s", QStringLiteral("the token file cannot be read"));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_token = token;
}

// ---- the pass

DeletionOperation::DeletionOperation(CloudKitManager& manager, std::shared_ptr<HistoryTokenKeeper> keeper)
    : m_manager(manager), m_keeper(std::move(keeper)) {
    log().debug("Deleation Operation Created");
}

// Returns while the requests are still running; the operation ends in finishWith, which each path
// must reach once, or the queue would go on waiting for it.
void DeletionOperation::main() {
    log().debug("Deletion Operation Start");
    store::Context* context = m_manager.managedObjectContext();
    const std::optional<store::HistoryToken> start = m_keeper ? m_keeper->lastToken() : std::nullopt;
    if (!context) {
        finishWith(start);
        return;
    }
    std::optional<store::HistoryToken> newest = start;
    std::vector<ck::RecordID> ids;
    bool failed = false;
    // Waits for the block, which is what allows it to fill newest, ids and failed by reference.
    context->performAndWait([&] {
        log().debug("Fetch persistent history after: %{public}s", start ? start->logDescription() : QStringLiteral("nil"));
        auto history = context->fetchHistory(start);
        if (!history.ok()) {
            log().error("Could not convert history result to transactions");
            // The return below leaves just the block, so the flag carries the failure out to main.
            failed = true;
            return;
        }
        for (const store::HistoryTransaction& t : history.value()) {
            // Moved on before the author is tested, so that skipped transactions count as handled.
            // If a local deletion is followed by a pull's transaction, the token ends up at the
            // pull's.
            newest = t.token;
            log().debug("Filter for transaction timestamp: %{public}s", t.timestamp.toString(Qt::ISODate));
            // What a pull wrote came from the server: sending its deletions back would echo them.
            if (t.author == QmCloudManager::pullTransactionAuthor) continue;
            for (const store::HistoryChange& change : t.changes) {
                if (change.kind != store::ChangeKind::Delete) continue;
                const QByteArray data = change.tombstone.value(QStringLiteral("recordData")).toByteArray();
                if (data.isEmpty()) continue; // never uploaded
                const std::optional<ck::Record> record = ck::Record::fromSystemFields(data);
                // A record that cannot be rebuilt is passed over and does not hold the token back.
                if (!record) continue;
                log().debug("Will delete item with recordID %{public}s in iCloud", record->recordID().recordName);
                ids.push_back(record->recordID());
            }
        }
    });
    if (failed) {
        // The token stays where it was: the next pass reads the same history again.
        finishWith(start);
        return;
    }
    if (ids.empty()) {
        finishWith(newest);
        return;
    }
    log().debug("Deleting %ld records...", int(ids.size()));
    CloudKitManager* manager = &m_manager;
    // Queued to the manager's thread, where the requests are started. The callbacks use this, so
    // the operation must stay alive until finishWith.
    QMetaObject::invokeMethod(manager, [this, manager, ids, start, newest] {
        manager->deleteRecords(ids, [this, manager, ids, start, newest](const ck::OptionalError& error) {
            if (error) {
                log().debug("Delete records in CloudKit error: %{public}s", error->localizedDescription());
                // Back to the old token: the next pass sends the whole list again, including ids
                // that earlier requests had already deleted.
                finishWith(start);
                return;
            }
            log().debug("Delete %ld records in CloudKit successfully", int(ids.size()));
            // The result of the pull is ignored on purpose of the token: the deletions have
            // reached the server, so it moves on even if the pull fails.
            manager->fetchChanges([this, newest](const ck::OptionalError&) { finishWith(newest); });
        });
    }, Qt::QueuedConnection);
}

// The token is stored before finish(), because the next operation may start at once and read it.
void DeletionOperation::finishWith(const std::optional<store::HistoryToken>& token) {
    log().debug("Deletion Operation Finished");
    if (m_keeper) m_keeper->setLastToken(token);
    finish();
}

int DeletionOperation::removeOldPasteItems(int days, store::Context& context, const QDateTime& now) {
    // Computed in 64 bits: 30 days are 2,592,000,000 ms, more than a 32-bit int holds.
    const QDateTime cutOff = now.addMSecs(qint64(days) * -86400000LL);
    auto found = context.fetch(store::FetchRequest::of<PasteItem>(store::Key(QStringLiteral("updateDate")) < QVariant(cutOff) &&
                                                                  store::Key(QStringLiteral("removedFromAll")) == QVariant(false)));
    if (!found.ok()) return 0;
    for (store::ManagedObject* o : found.value()) {
        auto* item = dynamic_cast<PasteItem*>(o);
        if (!item) continue;
        // An item in a list stays there and is hidden from All; marking it unsynced lets the next
        // upload carry the change to the cloud.
        if (item->list()) {
            item->setRemovedFromAll(true);
            item->markUnsynced();
        } else {
            // Once the caller has saved, this shows up in the history, from which a later pass
            // deletes the record in the cloud.
            context.deleteObject(item);
        }
    }
    return int(found.value().size());
}
