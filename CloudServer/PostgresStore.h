#pragma once
// The engine's store on PostgreSQL 15: several servers over one database serve the same
// accounts. Writes of one database are serialised by a row lock on its change counter, so the
// change sequence comes from the database in commit order; every committed change is announced
// with NOTIFY, and each server LISTENs on a second connection to wake its waiting clients.

#include "Platform/Cloud/SqlStore.h"

#include <memory>

namespace cloudd {

// Throws ck::SqlError when the database cannot be reached.
std::unique_ptr<ck::SqlStore> openPostgresStore(const QString& url);

} // namespace cloudd
