#pragma once
// The cloud database: the one header to include.
//
// A container has a private database (the user's own data; all sync goes there) and a public
// one (read by every client, written only by the server's admin command). Work is done by
// operation objects, as with the platform service this stands in for:
//
//   auto container = ck::Container::defaultContainer();   // "iCloud.app.quillmar.Quillmar"
//   auto op = std::make_shared<ck::ModifyRecordZonesOperation>(
//       std::vector<ck::RecordZone>{ck::RecordZone("Quillmar")}, std::vector<ck::ZoneID>{});
//   op->modifyRecordZonesCompletionBlock = [](auto& saved, auto& deleted, const ck::OptionalError& e) {
//       if (e && e->is(ck::ErrorCode::NotAuthenticated)) ...;      // codes are the service's
//   };
//   op->database = container->privateCloudDatabase();
//   cloudQueue.addOperation(op);          // a ck::OperationQueue: one operation at a time
//   cloudQueue.waitUntilAllOperationsAreFinished();   // the callbacks have run by now
//
// Callbacks run on the queue's thread, never on the main thread. Errors carry the code,
// retryAfterSeconds(), partialErrorsByItemID() (keyed by record, zone or subscription ID) and,
// for a conflict (14), the client, server and ancestor records. Change tokens and query cursors
// are opaque: store data(), make them again with fromData().
//
// Where the databases live:
//  - the program: the sync account in the standard settings (SyncAccount.h) names a
//    quillmar-cloudd server and a token; without one every operation fails with 9;
//  - tests: ck::LocalDatabase runs the same engine in process, with fault injection
//    (failNext, failItems, setAccountState, expireTokens, userDeleteZone);
//  - ck::PushListener long-polls a database and emits remoteNotification() after changes made
//    elsewhere, in place of the silent push; ck::KeyValueStore is the account's small shared
//    key-value store (synchronize(), didChangeExternally()).
//
// Semantics the engine keeps (Engine.h): zones with epochs; change tags and the three save
// policies (0 if the server record is unchanged, else 14; 1 changed keys; 2 all keys); atomic
// batches in custom zones (one failure: the others 22, the whole 2); deleteSelf cascades;
// paged zone changes with intermediate tokens, deletions with their record type; token expiry
// (21); 400 items and about 2 MB a request, about 1 MB a record (27); quota (25); a zone the
// user deleted (28); deleting a missing record succeeds; dangling references are accepted.

#include "Platform/Cloud/Container.h"
#include "Platform/Cloud/Database.h"
#include "Platform/Cloud/Error.h"
#include "Platform/Cloud/KeyValueStore.h"
#include "Platform/Cloud/Operations.h"
#include "Platform/Cloud/SyncAccount.h"
#include "Platform/Cloud/Values.h"
