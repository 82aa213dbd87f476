#pragma once
// The substring search index: for each run of three characters (code points) of an entity's
// folded searchable columns, the rows that contain it.
//
// Layout, one table per entity ("<Entity>_Z_SEARCH", WITHOUT ROWID):
//   gram  the three code points, 21 bits each (first in the high bits)
//   chunk the row number >> 12: rows are grouped by 4 096
//   rows  the rows of that chunk holding the gram (offsets row & 4095), as runs appended step
//         by step: a 0 byte, the first offset as a varint (7 bits a byte, low bits first), then
//         each next offset as its growth from the one before (a varint of at least 1); the order
//         of the runs and repeats across runs do not matter
// Rows up to the metadata mark "indexed:<Entity>" are in it; rows edited after they were
// indexed are listed in "<Entity>_Z_REINDEX" (by a trigger) and indexed again, and then listed
// in "<Entity>_Z_STALE" (their old grams stay). The index never loses a row but keeps rows
// whose text changed or that were deleted, so a search reads its candidates from the index and
// checks each against the folded text itself:
//
//   FROM qm_search('<Entity>_Z_SEARCH', folded needle) q0 CROSS JOIN <Entity> t0 ON t0.Z_PK = q0.pk
//   WHERE qm_has(...)    (or t0.Z_PK IN (SELECT pk FROM qm_search(...)) AND qm_has(...))
//
// qm_search is a table-valued function of every connection of the store (needle of at least
// three code points). Its rows are the candidates, each once: the index's rows holding every
// gram of the needle, and the rows it does not hold yet (saved after the last indexing step, or
// edited since they were indexed). Its column "proven" is 1 for the rows the index proves to
// hold the needle (a needle of one gram, rows neither edited nor indexed again), which need no
// check when the search covers every searchable column. A third argument gives only those (1)
// or only the others (0).

#include "Platform/Store/Types.h"

#include <optional>

struct sqlite3;

namespace store {

class Database;

namespace search {

// The store's search functions on one connection (qm_search, and qm_append for the index).
void registerFunctions(sqlite3* db);

// Indexes up to maxRows rows: edited rows first, then new rows after the mark; one
// transaction. Returns how many rows it indexed: fewer than maxRows when no row is left, or,
// with wholeChunks, also when the new rows stop before a chunk that would not fit whole in the
// step (a long catch-up then writes each chunk's rows once, instead of adding the next step's
// rows to the chunk the step before ended in).
Result<int> indexPending(Database& db, const Entity& e, int maxRows, bool wholeChunks = false);

// For the tests: every indexed row is found for every gram of its folded text. Returns what
// is wrong, if anything.
std::optional<QString> check(Database& db, const Entity& e);

} // namespace search
} // namespace store
