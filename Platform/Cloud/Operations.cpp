/*
 * Runs the database operations: each takes its inputs from its public fields, sends requests
 * through the Database's service and reports through optional blocks. main() is the common entry;
 * it calls run(), or failAll() when the operation cannot start, so the completion block hears of
 * that too. Item blocks are called as results arrive and the completion block comes last. The two
 * change-fetching operations page through the answers with a token, while the others make a single
 * main request.
 */
#include "Platform/Cloud/Operations.h"

namespace ck {

void DatabaseOperation::cancel() {
    // The base class would skip main(); we run it so that the completion reports the cancel.
    // A running one stops before its next request.
    m_cancelRequested = true;
}

void DatabaseOperation::main() {
    // Tested before the database, so an operation cancelled before it started reports the cancel
    // even if it has no database.
    if (m_cancelRequested) {
        failAll(cancelledError());
        return;
    }
    if (!database) {
        failAll(Error(ErrorCode::InternalError, "the operation has no database"));
        return;
    }
    run(*database);
}

// --- zones ------------------------------------------------------------------------------------

void ModifyRecordZonesOperation::run(Database& db) {
    const auto r = db.service().modifyZones(db.scope(), ModifyZonesRequest{recordZonesToSave, recordZoneIDsToDelete});
    // Results and error are passed together, because a request may succeed for some zones and fail
    // for others.
    if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock(r.saved, r.deleted, r.error);
}
void ModifyRecordZonesOperation::failAll(const Error& e) {
    if (modifyRecordZonesCompletionBlock) modifyRecordZonesCompletionBlock({}, {}, e);
}

std::shared_ptr<FetchRecordZonesOperation> FetchRecordZonesOperation::fetchAllRecordZonesOperation() {
    return std::make_shared<FetchRecordZonesOperation>();
}
void FetchRecordZonesOperation::run(Database& db) {
    const auto r = db.service().fetchZones(db.scope(), FetchZonesRequest{recordZoneIDs});
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock(r.zones, r.error);
}
void FetchRecordZonesOperation::failAll(const Error& e) {
    if (fetchRecordZonesCompletionBlock) fetchRecordZonesCompletionBlock({}, e);
}

// --- subscriptions ----------------------------------------------------------------------------

void ModifySubscriptionsOperation::run(Database& db) {
    const auto r = db.service().modifySubscriptions(db.scope(), ModifySubscriptionsRequest{subscriptionsToSave, subscriptionIDsToDelete});
    if (modifySubscriptionsCompletionBlock) modifySubscriptionsCompletionBlock(r.saved, r.deleted, r.error);
}
void ModifySubscriptionsOperation::failAll(const Error& e) {
    if (modifySubscriptionsCompletionBlock) modifySubscriptionsCompletionBlock({}, {}, e);
}

void FetchSubscriptionsOperation::run(Database& db) {
    const auto r = db.service().fetchSubscriptions(db.scope(), FetchSubscriptionsRequest{subscriptionIDs});
    if (fetchSubscriptionCompletionBlock) fetchSubscriptionCompletionBlock(r.subscriptions, r.error);
}
void FetchSubscriptionsOperation::failAll(const Error& e) {
    if (fetchSubscriptionCompletionBlock) fetchSubscriptionCompletionBlock({}, e);
}

// --- changes ----------------------------------------------------------------------------------

void FetchDatabaseChangesOperation::run(Database& db) {
    DatabaseChangesRequest req;
    // Without a previous token an empty one is sent, which asks for changes from the beginning.
    req.token = previousServerChangeToken.value_or(ServerChangeToken());
    req.limit = resultsLimit;
    for (;;) {
        if (isCancelled()) {
            failAll(cancelledError());
            return;
        }
        const auto r = db.service().databaseChanges(db.scope(), req);
        if (r.error) {
            // Zones from earlier pages have already been reported by now. The completion gets no
            // token, so a caller resumes from the last one that changeTokenUpdatedBlock gave it.
            failAll(*r.error);
            return;
        }
        for (const auto& z : r.changed)
            if (recordZoneWithIDChangedBlock) recordZoneWithIDChangedBlock(z);
        for (const auto& z : r.deleted)
            if (recordZoneWithIDWasDeletedBlock) recordZoneWithIDWasDeletedBlock(z);
        for (const auto& z : r.purged) {
            // A caller that does not tell purges from deletions still learns that the zone is
            // gone.
            if (recordZoneWithIDWasPurgedBlock) recordZoneWithIDWasPurgedBlock(z);
            else if (recordZoneWithIDWasDeletedBlock) recordZoneWithIDWasDeletedBlock(z);
        }
        if (r.moreComing && fetchAllChanges) {
            // Called after the page's zones have been reported, so a caller that stores this token
            // has already seen everything before it. With fetchAllChanges off, the first page ends
            // the operation and moreComing tells the caller to go on.
            if (changeTokenUpdatedBlock) changeTokenUpdatedBlock(r.token);
            req.token = r.token;
            continue;
        }
        if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(r.token, r.moreComing, std::nullopt);
        return;
    }
}
void FetchDatabaseChangesOperation::failAll(const Error& e) {
    if (fetchDatabaseChangesCompletionBlock) fetchDatabaseChangesCompletionBlock(std::nullopt, false, e);
}

// Fetches the zones one after another, each with its own token and paging. A zone that fails does
// not stop the rest: with three zones and an error in the second, the first and third are still
// fetched, and the completion gets a PartialFailure that names the second. With no zones it
// completes at once without an error.
void FetchRecordZoneChangesOperation::run(Database& db) {
    Error partial(ErrorCode::PartialFailure, "some zones failed");
    bool failed = false;
    for (const auto& zone : recordZoneIDs) {
        // A zone without an entry in the map uses the default configuration, and so starts from an
        // empty token.
        ZoneConfiguration config;
        if (auto it = configurationsByRecordZoneID.find(zone); it != configurationsByRecordZoneID.end()) config = it->second;
        ZoneChangesRequest req;
        req.zoneID = zone;
        req.token = config.previousServerChangeToken.value_or(ServerChangeToken());
        req.limit = config.resultsLimit;
        req.desiredKeys = config.desiredKeys;
        for (;;) {
            if (isCancelled()) {
                // A cancel ends the whole operation: the current zone and the completion are told,
                // while the zones after it get no call of their own.
                if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, std::nullopt, {}, false, cancelledError());
                if (fetchRecordZoneChangesCompletionBlock) fetchRecordZoneChangesCompletionBlock(cancelledError());
                return;
            }
            auto r = db.service().zoneChanges(db.scope(), req);
            if (r.error) {
                if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, std::nullopt, {}, false, r.error);
                partial.setPartialError(ItemID(zone), *r.error);
                failed = true;
                break;
            }
            for (auto& rec : r.changed) {
                // Comes before the block, which gets the record as this call leaves it.
                db.downloadAssets(rec);
                if (recordChangedBlock) recordChangedBlock(rec);
            }
            for (const auto& del : r.deleted)
                if (recordWithIDWasDeletedBlock) recordWithIDWasDeletedBlock(del.recordID, del.recordType);
            if (r.moreComing && fetchAllChanges) {
                if (recordZoneChangeTokensUpdatedBlock) recordZoneChangeTokensUpdatedBlock(zone, r.token, {});
                // The same request goes out again with just the token moved on, so limit and
                // desiredKeys hold for all pages of the zone.
                req.token = r.token;
                continue;
            }
            if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, r.token, {}, r.moreComing, std::nullopt);
            break;
        }
    }
    if (fetchRecordZoneChangesCompletionBlock) fetchRecordZoneChangesCompletionBlock(failed ? OptionalError(partial) : std::nullopt);
}
void FetchRecordZoneChangesOperation::failAll(const Error& e) {
    for (const auto& zone : recordZoneIDs)
        if (recordZoneFetchCompletionBlock) recordZoneFetchCompletionBlock(zone, std::nullopt, {}, false, e);
    if (fetchRecordZoneChangesCompletionBlock) fetchRecordZoneChangesCompletionBlock(e);
}

// --- records ----------------------------------------------------------------------------------

void ModifyRecordsOperation::run(Database& db) {
    // A copy, because uploadAssets() takes the records by reference and may change them; the
    // caller's recordsToSave stays as it was.
    std::vector<Record> records = recordsToSave;
    OptionalError uploadError;
    std::map<QString, QString> localPaths; // asset hash -> the file it was read from
    const auto assetErrors = db.uploadAssets(records, &uploadError);
    // This error concerns the upload as a whole, while assetErrors names single records. Both end
    // the operation before any record is sent.
    if (uploadError) {
        failAll(*uploadError);
        return;
    }
    if (!assetErrors.empty()) {
        // One unreadable asset fails the whole batch, whatever isAtomic says. If record A has the
        // bad asset, B is fine and C is to be deleted, A gets its own error and B and C get
        // BatchRequestFailed.
        Error partial(ErrorCode::PartialFailure, "an asset could not be read");
        for (const auto& [id, e] : assetErrors) partial.setPartialError(ItemID(id), e);
        for (const auto& r : records)
            if (!assetErrors.count(r.recordID()))
                partial.setPartialError(ItemID(r.recordID()), Error(ErrorCode::BatchRequestFailed, "another item of the request failed"));
        for (const auto& id : recordIDsToDelete)
            partial.setPartialError(ItemID(id), Error(ErrorCode::BatchRequestFailed, "another item of the request failed"));
        failAll(partial);
        return;
    }
    // Remembers by content hash which local file each asset came from, both for single assets and
    // for those in lists. Two files with the same content share an entry, and the later path wins.
    for (const auto& r : records)
        for (const auto& [k, v] : r.fields()) {
            if (const auto* a = v.asset()) localPaths[a->sha256] = a->localPath();
            if (const auto* l = v.list())
                for (const auto& x : *l)
                    if (const auto* a = x.asset()) localPaths[a->sha256] = a->localPath();
        }
    auto res = db.service().modifyRecords(db.scope(), ModifyRecordsRequest{records, recordIDsToDelete, savePolicy, isAtomic});
    // Saved assets stay where the caller's files are.
    for (auto& r : res.saved)
        for (const auto& key : r.allKeys()) {
            // v is a copy, so a new fileURL takes effect only through the r.set() below; touched
            // spares the fields without assets that write.
            Value v = r.object(key);
            bool touched = false;
            if (auto* a = v.asset()) {
                a->fileURL = localPaths[a->sha256];
                touched = true;
            }
            if (auto* l = v.list())
                for (auto& x : *l)
                    if (auto* a = x.asset()) {
                        a->fileURL = localPaths[a->sha256];
                        touched = true;
                    }
            if (touched) r.set(key, v);
        }
    // Has to follow the loop above, so that the fields it set do not count as changes the caller
    // has yet to save.
    for (auto& r : res.saved) r.clearChangedKeys();
    // Saved records are reported first, then the failed ones with their own errors. Errors for
    // items of another kind appear in the completion's error alone.
    if (perRecordSaveBlock) {
        for (const auto& r : res.saved) perRecordSaveBlock(r.recordID(), r, std::nullopt);
        if (res.error)
            for (const auto& [item, e] : res.error->partialErrorsByItemID())
                if (item.kind == ItemID::Kind::Record) perRecordSaveBlock(item.recordID, std::nullopt, e);
    }
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock(res.saved, res.deleted, res.error);
}
void ModifyRecordsOperation::failAll(const Error& e) {
    if (modifyRecordsCompletionBlock) modifyRecordsCompletionBlock({}, {}, e);
}

void FetchRecordsOperation::run(Database& db) {
    auto res = db.service().fetchRecords(db.scope(), FetchRecordsRequest{recordIDs, desiredKeys});
    std::map<RecordID, Record> byID;
    for (auto& f : res.results) {
        if (f.record) {
            db.downloadAssets(*f.record);
            // Holds just the records that were found; an ID that failed is absent here and reaches
            // the caller through perRecordCompletionBlock with its error.
            byID[f.recordID] = *f.record;
        }
        if (perRecordCompletionBlock) perRecordCompletionBlock(f.record, f.recordID, f.error);
    }
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock(byID, res.error);
}
void FetchRecordsOperation::failAll(const Error& e) {
    if (fetchRecordsCompletionBlock) fetchRecordsCompletionBlock({}, e);
}

void QueryOperation::run(Database& db) {
    QueryRequest req;
    // A cursor takes precedence: it continues an earlier query, so the query itself is then left
    // out of the request.
    req.query = cursor.isNull() ? query : std::nullopt;
    req.cursor = cursor;
    req.zoneID = zoneID;
    req.limit = resultsLimit;
    req.desiredKeys = desiredKeys;
    // Refused here without a request, since there is neither a query to start nor one to continue.
    if (!req.query && req.cursor.isNull()) {
        failAll(Error(ErrorCode::InvalidArguments, "a query operation needs a query or a cursor"));
        return;
    }
    auto res = db.service().query(db.scope(), req);
    if (res.error) {
        failAll(*res.error);
        return;
    }
    for (auto& r : res.records) {
        db.downloadAssets(r);
        if (recordFetchedBlock) recordFetchedBlock(r);
    }
    // One operation fetches one page of results. To go on, the caller puts this cursor into
    // another QueryOperation.
    if (queryCompletionBlock) queryCompletionBlock(res.cursor, std::nullopt);
}
void QueryOperation::failAll(const Error& e) {
    if (queryCompletionBlock) queryCompletionBlock(QueryCursor(), e);
}

} // namespace ck
