#include "Platform/Store/SearchIndex.h"

#include "Platform/Store/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace store::search {

namespace {

constexpr int kChunkBits = 12;
constexpr qint64 kChunkMask = (qint64(1) << kChunkBits) - 1;

// Calls f(gram) for each run of three code points of UTF-8 text. Bytes that do not decode
// stand for themselves, the same way in a text and in a needle.
template <class F> void forEachGram(const unsigned char* p, int n, F&& f) {
    quint64 c0 = 0, c1 = 0;
    int have = 0;
    const unsigned char* end = p + n;
    while (p < end) {
        quint32 c = *p++;
        if (c >= 0xC0) {
            const int extra = c >= 0xF0 ? 3 : (c >= 0xE0 ? 2 : 1);
            quint32 v = c & (0x3F >> extra);
            int k = 0;
            while (k < extra && p + k < end && (p[k] & 0xC0) == 0x80) v = (v << 6) | (p[k++] & 0x3F);
            if (k == extra && v <= 0x10FFFF) {
                c = v;
                p += k;
            }
        }
        if (have >= 2) f(qint64((c0 << 42) | (c1 << 21) | c));
        else ++have;
        c0 = c1;
        c1 = c;
    }
}

// Offsets are stored as runs: a 0 byte, the first offset as a varint, then the growth to each
// next offset (at least 1) as varints. Every run of a (chunk, gram) row stands alone, so a step
// appends its runs to what earlier steps wrote without reading it.
// Calls f(offset) for each offset of a (chunk, gram) row; false when the bytes are not runs.
template <class F> bool forEachOffset(const unsigned char* p, int n, F&& f) {
    const unsigned char* end = p + n;
    auto next = [&](quint32* v) {
        quint32 x = 0;
        for (int shift = 0; p < end && shift < 35; shift += 7) {
            const unsigned char b = *p++;
            x |= quint32(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                *v = x;
                return true;
            }
        }
        return false;
    };
    quint32 at = 0;
    bool started = false;
    while (p < end) {
        quint32 v;
        if (!next(&v)) return false;
        if (v == 0) {
            if (!next(&at)) return false;
            started = true;
        } else if (started) {
            at += v;
        } else {
            return false;
        }
        if (at > quint32(kChunkMask)) return false;
        f(at);
    }
    return true;
}

// The rows of one chunk for each gram met, while a step reads its rows, grouped by gram as they
// are read. A gram's slot (one cache line) holds its latest rows; a full slot moves them to a
// block at the end of a list and links it to the gram's earlier blocks. Adding a row to a gram
// then touches one line of memory, most likely in the cache.
class ChunkPostings {
public:
    ChunkPostings() { resize(1 << 14); }

    void add(qint64 gram, quint16 offset) {
        const quint64 key = quint64(gram) + 1; // 0 marks a free slot
        size_t i = slot(key);
        for (;;) {
            Slot& s = m_slots[i];
            if (s.key == key) {
                if (s.last == offset) return; // this row has it already
                break;
            }
            if (s.key == 0) {
                s.key = key;
                s.head = s.tail = kNone;
                s.fill = 0;
                if (++m_used * 4 > m_slots.size() * 3) {
                    s.last = offset;
                    s.offsets[s.fill++] = offset;
                    grow();
                    return;
                }
                break;
            }
            i = (i + 1) & m_mask;
        }
        Slot& s = m_slots[i];
        s.last = offset;
        if (s.fill == Slot::kOffsets) {
            const quint32 b = quint32(m_blocks.size());
            m_blocks.emplace_back();
            Block& block = m_blocks.back();
            std::memcpy(block.offsets, s.offsets, sizeof block.offsets);
            block.next = kNone;
            if (s.tail == kNone) s.head = b;
            else m_blocks[s.tail].next = b;
            s.tail = b;
            s.fill = 0;
        }
        s.offsets[s.fill++] = offset;
    }
    bool empty() const { return m_used == 0; }

    // Calls f(gram, bytes, size) for each gram, in gram order, with its rows as one run.
    template <class F> bool forEach(F&& f) {
        m_order.clear();
        for (size_t k = 0; k < m_slots.size(); ++k)
            if (m_slots[k].key) m_order.push_back(quint32(k));
        std::sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) { return m_slots[a].key < m_slots[b].key; });
        for (quint32 k : m_order) {
            const Slot& s = m_slots[k];
            size_t count = s.fill;
            for (quint32 b = s.head; b != kNone; b = m_blocks[b].next) count += Slot::kOffsets;
            // At most two bytes an offset (below 4 096), and the leading 0.
            m_bytes.resize(1 + count * 2);
            unsigned char* out = m_bytes.data();
            *out++ = 0;
            quint32 prev = 0;
            bool first = true;
            auto put = [&](const quint16* offsets, int n) {
                for (int j = 0; j < n; ++j) {
                    quint32 v = first ? offsets[j] : quint32(offsets[j]) - prev;
                    prev = offsets[j];
                    first = false;
                    while (v >= 0x80) {
                        *out++ = (unsigned char)(v | 0x80);
                        v >>= 7;
                    }
                    *out++ = (unsigned char)v;
                }
            };
            for (quint32 b = s.head; b != kNone; b = m_blocks[b].next) put(m_blocks[b].offsets, Slot::kOffsets);
            put(s.offsets, s.fill);
            if (!f(qint64(s.key - 1), m_bytes.data(), size_t(out - m_bytes.data()))) return false;
        }
        return true;
    }
    void clear() {
        if (m_used) std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_used = 0;
        m_blocks.clear();
    }
    // Whether it holds the memory of a large step, and giving it back.
    bool isLarge() const { return m_blocks.capacity() * sizeof(Block) > (size_t(8) << 20) || m_slots.size() > (size_t(1) << 15); }
    void release() {
        clear();
        std::vector<Block>().swap(m_blocks);
        std::vector<quint32>().swap(m_order);
        std::vector<unsigned char>().swap(m_bytes);
        resize(1 << 14);
    }

private:
    static constexpr quint32 kNone = ~quint32(0);
    struct alignas(64) Slot {
        static constexpr int kOffsets = 22;
        quint64 key = 0;
        quint32 head = kNone, tail = kNone; // blocks of earlier rows
        quint16 last = 0;                   // the last row added
        quint16 fill = 0;                   // rows in offsets
        quint16 offsets[kOffsets];
    };
    static_assert(sizeof(Slot) == 64);
    struct Block {
        quint16 offsets[Slot::kOffsets];
        quint32 next;
    };
    size_t slot(quint64 key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void resize(size_t n) {
        m_slots.assign(n, Slot{});
        m_mask = n - 1;
        m_shift = 64;
        for (size_t s = n; s > 1; s >>= 1) --m_shift;
    }
    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        resize(old.size() * 2);
        for (const Slot& o : old) {
            if (!o.key) continue;
            size_t i = slot(o.key);
            while (m_slots[i].key) i = (i + 1) & m_mask;
            m_slots[i] = o;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
    std::vector<Block> m_blocks;
    std::vector<quint32> m_order;       // scratch of forEach
    std::vector<unsigned char> m_bytes; // scratch of forEach
    size_t m_mask = 0;
    int m_shift = 64;
};

void appendFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const int na = sqlite3_value_type(argv[0]) == SQLITE_NULL ? 0 : sqlite3_value_bytes(argv[0]);
    const int nb = sqlite3_value_type(argv[1]) == SQLITE_NULL ? 0 : sqlite3_value_bytes(argv[1]);
    auto* out = static_cast<char*>(sqlite3_malloc64(sqlite3_uint64(na + nb) + 1));
    if (!out) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (na) std::memcpy(out, sqlite3_value_blob(argv[0]), size_t(na));
    if (nb) std::memcpy(out + na, sqlite3_value_blob(argv[1]), size_t(nb));
    sqlite3_result_blob(ctx, out, na + nb, sqlite3_free);
}

// qm_has(haystack, needle): whether the needle's bytes occur in the haystack (NULL when either
// is NULL). The same answer as instr(haystack, needle) > 0 on valid UTF-8 (a match of whole
// code points can only start at a code point), found by memmem instead of a comparison at every
// character.
void hasFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    const bool blobs = sqlite3_value_type(argv[0]) == SQLITE_BLOB && sqlite3_value_type(argv[1]) == SQLITE_BLOB;
    const void* h = blobs ? sqlite3_value_blob(argv[0]) : sqlite3_value_text(argv[0]);
    const int nh = sqlite3_value_bytes(argv[0]);
    const void* n = blobs ? sqlite3_value_blob(argv[1]) : sqlite3_value_text(argv[1]);
    const int nn = sqlite3_value_bytes(argv[1]);
    if (nn == 0) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    if (!h || !n) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    sqlite3_result_int(ctx, ::memmem(h, size_t(nh), n, size_t(nn)) != nullptr);
}

// Only the store's own index tables are read: a name made of letters, digits and '_' that
// ends in "_Z_SEARCH".
constexpr const char* kSearchSuffix = "_Z_SEARCH";

bool isSearchTableName(const std::string& name) {
    static const std::string suffix = kSearchSuffix;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
}

// ---- qm_search(table, needle): the candidate rows of a needle

struct SearchTable {
    sqlite3_vtab base{};
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    // The last search's rows while the store has not changed (a query that counts its
    // candidates first asks twice).
    std::string lastKey;
    std::vector<sqlite3_int64> lastProven, lastUnsure;
    sqlite3_int64 lastChanges = -1;
    unsigned lastVersion = 0;
    ~SearchTable() {
        for (auto& [name, s] : statements) sqlite3_finalize(s);
    }
};

struct SearchCursor {
    sqlite3_vtab_cursor base{};
    std::vector<sqlite3_int64> rows;
    size_t proven = 0; // the first rows are the ones the index proves
    size_t at = 0;
};

int searchConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pk INTEGER, proven INTEGER, tab HIDDEN, needle HIDDEN, part HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    auto* t = new SearchTable;
    t->db = db;
    *out = &t->base;
    return SQLITE_OK;
}

int searchDisconnect(sqlite3_vtab* v) {
    delete reinterpret_cast<SearchTable*>(v);
    return SQLITE_OK;
}

int searchBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int tab = -1, needle = -1, proven = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (c.iColumn == 2) tab = i;
        if (c.iColumn == 3) needle = i;
        if (c.iColumn == 4) proven = i;
    }
    if (tab < 0 || needle < 0) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[tab].argvIndex = 1;
    info->aConstraintUsage[tab].omit = 1;
    info->aConstraintUsage[needle].argvIndex = 2;
    info->aConstraintUsage[needle].omit = 1;
    if (proven >= 0) {
        info->aConstraintUsage[proven].argvIndex = 3;
        info->aConstraintUsage[proven].omit = 1;
    }
    info->estimatedCost = 10;
    info->estimatedRows = 10;
    info->idxNum = proven >= 0 ? 2 : 1;
    return SQLITE_OK;
}

int searchOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* c = new SearchCursor;
    *out = &c->base;
    return SQLITE_OK;
}

int searchClose(sqlite3_vtab_cursor* c) {
    delete reinterpret_cast<SearchCursor*>(c);
    return SQLITE_OK;
}

int searchFail(sqlite3_vtab* v, const char* message) {
    sqlite3_free(v->zErrMsg);
    v->zErrMsg = sqlite3_mprintf("%s", message);
    return SQLITE_ERROR;
}

int searchFilter(sqlite3_vtab_cursor* cur, int, const char*, int argc, sqlite3_value** argv) {
    auto* c = reinterpret_cast<SearchCursor*>(cur);
    auto* t = reinterpret_cast<SearchTable*>(cur->pVtab);
    c->rows.clear();
    c->proven = 0;
    c->at = 0;
    if (argc < 2 || argc > 3 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT)
        return searchFail(cur->pVtab, "qm_search needs a table name and a text");
    // All candidates, or (with a third argument) only the rows the index proves to hold the
    // needle (1) or only the others, which need a look at their text (0).
    const int wanted = argc == 3 ? (sqlite3_value_int(argv[2]) ? 1 : 0) : -1;
    auto answer = [&] {
        if (wanted != 0) c->rows = t->lastProven;
        c->proven = c->rows.size();
        if (wanted != 1) c->rows.insert(c->rows.end(), t->lastUnsure.begin(), t->lastUnsure.end());
    };
    const std::string table(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])), size_t(sqlite3_value_bytes(argv[0])));
    if (!isSearchTableName(table)) return searchFail(cur->pVtab, "qm_search reads only search index tables");
    std::vector<qint64> all;
    forEachGram(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), [&](qint64 g) { all.push_back(g); });
    if (all.empty()) return searchFail(cur->pVtab, "qm_search needs at least three characters");
    // Grams that cover the needle (every third, and the last) find the rows holding all of
    // them; the text check after the search does the rest.
    std::vector<qint64> grams;
    for (size_t k = 0; k < all.size(); k += 3) grams.push_back(all[k]);
    grams.push_back(all.back());
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    const std::string key = table + '\0' + std::string(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])), size_t(sqlite3_value_bytes(argv[1])));
    unsigned version = 0;
    sqlite3_file_control(t->db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    const sqlite3_int64 changes = sqlite3_total_changes64(t->db);
    if (key == t->lastKey && version == t->lastVersion && changes == t->lastChanges) {
        answer();
        return SQLITE_OK;
    }
    t->lastKey.clear();
    // Two statements a table: the last chunk, and one gram of one chunk.
    auto prepared = [&](const std::string& key, const std::string& sql) -> sqlite3_stmt* {
        sqlite3_stmt*& s = t->statements[key];
        if (!s && sqlite3_prepare_v3(t->db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            t->statements.erase(key);
            return nullptr;
        }
        return s;
    };
    sqlite3_stmt* last = prepared(table + "#last", "SELECT max(chunk) FROM \"" + table + "\"");
    sqlite3_stmt* lookup = prepared(table + "#rows", "SELECT rows FROM \"" + table + "\" WHERE chunk = ? AND gram = ?");
    if (!last || !lookup) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
    qint64 lastChunk = -1;
    if (sqlite3_step(last) == SQLITE_ROW && sqlite3_column_type(last, 0) != SQLITE_NULL) lastChunk = sqlite3_column_int64(last, 0);
    if (sqlite3_reset(last) != SQLITE_OK) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
    // The rows holding every gram: per chunk, a bit for each row. The rarest gram is not known
    // beforehand; each gram only reads the chunks where the grams before it left rows.
    using Bits = std::array<quint64, (1 << kChunkBits) / 64>;
    std::map<qint64, Bits> found;
    for (qint64 chunk = 0; chunk <= lastChunk; ++chunk) found[chunk].fill(~quint64(0));
    for (qint64 g : grams) {
        for (auto it = found.begin(); it != found.end();) {
            Bits here{};
            sqlite3_bind_int64(lookup, 1, it->first);
            sqlite3_bind_int64(lookup, 2, g);
            bool any = false;
            if (sqlite3_step(lookup) == SQLITE_ROW) {
                const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(lookup, 0));
                const int n = sqlite3_column_bytes(lookup, 0);
                if (!forEachOffset(b, n, [&](quint32 off) { here[off >> 6] |= quint64(1) << (off & 63); })) {
                    sqlite3_reset(lookup);
                    return searchFail(cur->pVtab, "the search index is damaged");
                }
                for (size_t w = 0; w < here.size(); ++w) any |= (it->second[w] &= here[w]) != 0;
            }
            if (sqlite3_reset(lookup) != SQLITE_OK) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
            it = any ? std::next(it) : found.erase(it);
        }
        if (found.empty()) break;
    }
    std::vector<sqlite3_int64> indexed;
    for (const auto& [chunk, bits] : found)
        for (size_t w = 0; w < bits.size(); ++w)
            for (quint64 word = bits[w]; word; word &= word - 1)
                indexed.push_back((chunk << kChunkBits) | sqlite3_int64(w * 64 + size_t(__builtin_ctzll(word))));
    auto readRows = [&](const std::string& name, const std::string& sql, std::vector<sqlite3_int64>* out) {
        sqlite3_stmt* s = prepared(table + name, sql);
        if (!s) return false;
        while (sqlite3_step(s) == SQLITE_ROW) out->push_back(sqlite3_column_int64(s, 0));
        return sqlite3_reset(s) == SQLITE_OK;
    };
    // The rows the index does not hold yet (saved since the last step), the rows edited since
    // they were indexed, and the rows indexed again after an edit (the index keeps their old
    // grams too). All in row order.
    const std::string entity = table.substr(0, table.size() - std::strlen(kSearchSuffix));
    std::vector<sqlite3_int64> fresh, edited, stale;
    if (!readRows("#fresh", "SELECT Z_PK FROM \"" + entity + "\" WHERE Z_PK > (SELECT value FROM Z_METADATA WHERE key = 'indexed:" + entity + "') ORDER BY Z_PK", &fresh) ||
        !readRows("#edited", "SELECT Z_PK FROM \"" + entity + "_Z_REINDEX\" ORDER BY Z_PK", &edited))
        return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
    // A needle of one gram is proven by the index alone for a row whose grams are those of its
    // text (an index row of a row number is a row of that number: numbers are not used twice).
    std::vector<sqlite3_int64> proven, unsure;
    if (all.size() == 1) {
        if (!readRows("#stale", "SELECT Z_PK FROM \"" + entity + "_Z_STALE\" ORDER BY Z_PK", &stale)) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
        std::vector<sqlite3_int64> changed, doubtful;
        std::set_union(edited.begin(), edited.end(), stale.begin(), stale.end(), std::back_inserter(changed));
        std::set_union(changed.begin(), changed.end(), fresh.begin(), fresh.end(), std::back_inserter(doubtful));
        std::set_difference(indexed.begin(), indexed.end(), doubtful.begin(), doubtful.end(), std::back_inserter(proven));
        std::set_intersection(indexed.begin(), indexed.end(), doubtful.begin(), doubtful.end(), std::back_inserter(unsure));
    } else {
        unsure = std::move(indexed);
    }
    // Each row once, though an edited row is in the index too (a query joins the rows), and
    // in row order.
    std::vector<sqlite3_int64> known, held;
    std::set_union(unsure.begin(), unsure.end(), edited.begin(), edited.end(), std::back_inserter(known));
    held.reserve(known.size() + fresh.size());
    std::set_union(known.begin(), known.end(), fresh.begin(), fresh.end(), std::back_inserter(held));
    unsure = std::move(held);
    t->lastKey = key;
    t->lastProven = std::move(proven);
    t->lastUnsure = std::move(unsure);
    answer();
    t->lastVersion = version;
    t->lastChanges = changes;
    return SQLITE_OK;
}

int searchNext(sqlite3_vtab_cursor* cur) {
    ++reinterpret_cast<SearchCursor*>(cur)->at;
    return SQLITE_OK;
}

int searchEof(sqlite3_vtab_cursor* cur) {
    auto* c = reinterpret_cast<SearchCursor*>(cur);
    return c->at >= c->rows.size();
}

int searchColumn(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int col) {
    auto* c = reinterpret_cast<SearchCursor*>(cur);
    if (col == 0) sqlite3_result_int64(ctx, c->rows[c->at]);
    else if (col == 1) sqlite3_result_int(ctx, c->at < c->proven ? 1 : 0);
    else sqlite3_result_null(ctx);
    return SQLITE_OK;
}

int searchRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* rowid) {
    auto* c = reinterpret_cast<SearchCursor*>(cur);
    *rowid = c->rows[c->at];
    return SQLITE_OK;
}

const sqlite3_module& searchModule() {
    static const sqlite3_module m = [] {
        sqlite3_module x{};
        x.iVersion = 0;
        x.xCreate = nullptr; // eponymous only: qm_search(...) in a FROM clause
        x.xConnect = searchConnect;
        x.xBestIndex = searchBestIndex;
        x.xDisconnect = searchDisconnect;
        x.xDestroy = searchDisconnect;
        x.xOpen = searchOpen;
        x.xClose = searchClose;
        x.xFilter = searchFilter;
        x.xNext = searchNext;
        x.xEof = searchEof;
        x.xColumn = searchColumn;
        x.xRowid = searchRowid;
        return x;
    }();
    return m;
}

QString foldedList(const Entity& e, const QString& prefix) {
    QStringList cols;
    for (const Attribute* a : e.searchableAttributes()) cols << prefix + quoteIdentifier(a->foldedColumn());
    return cols.join(QStringLiteral(", "));
}

// Reads rows (row number, folded columns...) and writes their grams, chunk by chunk.
struct Indexer {
    Database& db;
    const Entity& e;
    ChunkPostings& postings;
    qint64 chunk = -1;
    Statement* upsert = nullptr;

    bool flush() {
        if (postings.empty()) return true;
        sqlite3_stmt* s = upsert->handle();
        const bool ok = postings.forEach([&](qint64 gram, const unsigned char* bytes, size_t n) {
            sqlite3_bind_int64(s, 1, gram);
            sqlite3_bind_int64(s, 2, chunk);
            sqlite3_bind_blob(s, 3, bytes, int(n), SQLITE_STATIC);
            const int rc = sqlite3_step(s);
            sqlite3_reset(s);
            return rc == SQLITE_DONE;
        });
        postings.clear();
        return ok;
    }

    // Adds the rows of a statement whose first column is the row number; returns the last row
    // number read (0 when none) or -1 on an error.
    qint64 addRows(Statement* rows, int* count) {
        sqlite3_stmt* s = rows->handle();
        const int columns = sqlite3_column_count(s);
        qint64 last = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const qint64 pk = sqlite3_column_int64(s, 0);
            last = pk;
            ++*count;
            if ((pk >> kChunkBits) != chunk) {
                if (!flush()) return -1;
                chunk = pk >> kChunkBits;
            }
            const quint16 offset = quint16(pk & kChunkMask);
            for (int col = 1; col < columns; ++col) {
                const unsigned char* text = sqlite3_column_text(s, col);
                if (!text) continue;
                forEachGram(text, sqlite3_column_bytes(s, col), [&](qint64 g) { postings.add(g, offset); });
            }
        }
        rows->reset();
        if (rc != SQLITE_DONE) return -1;
        return flush() ? last : -1;
    }
};

} // namespace

void registerFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, "qm_has", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, hasFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "qm_append", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, appendFunction, nullptr, nullptr, nullptr);
    sqlite3_create_module_v2(db, "qm_search", &searchModule(), nullptr, nullptr);
}

Result<int> indexPending(Database& db, const Entity& e, int maxRows) {
    if (!e.hasSearchIndex()) return 0;
    if (auto err = db.begin(true)) return *err;
    auto fail = [&](const QString& what) -> Result<int> {
        Error err = db.lastError(what);
        db.rollback();
        return err;
    };
    const QString table = quoteIdentifier(e.tableName());
    const QString reindex = quoteIdentifier(e.searchReindexTableName());
    // Kept for the next step: its tables are large.
    static thread_local ChunkPostings postings;
    postings.clear();
    Indexer indexer{db, e, postings, -1, nullptr};
    indexer.upsert = db.prepare(QStringLiteral("INSERT INTO %1(gram, chunk, rows) VALUES (?, ?, ?) "
                                               "ON CONFLICT(chunk, gram) DO UPDATE SET rows = qm_append(rows, excluded.rows)")
                                    .arg(quoteIdentifier(e.searchTableName())));
    if (!indexer.upsert) return fail(QStringLiteral("search index"));
    int count = 0;
    // Rows edited since they were indexed: their new text joins the index (a deleted row has
    // no text left).
    {
        Statement* s = db.prepare(QStringLiteral("SELECT r.Z_PK, %1 FROM %2 r LEFT JOIN %3 t ON t.Z_PK = r.Z_PK ORDER BY r.Z_PK LIMIT ?")
                                      .arg(foldedList(e, QStringLiteral("t.")), reindex, table));
        if (!s) return fail(QStringLiteral("search index"));
        s->bind(1, maxRows);
        const qint64 last = indexer.addRows(s, &count);
        if (last < 0) return fail(QStringLiteral("search index"));
        if (last > 0 && (db.run(QStringLiteral("INSERT OR IGNORE INTO %1(Z_PK) SELECT Z_PK FROM %2 WHERE Z_PK <= ?").arg(quoteIdentifier(e.searchStaleTableName()), reindex), {last}) ||
                         db.run(QStringLiteral("DELETE FROM %1 WHERE Z_PK <= ?").arg(reindex), {last})))
            return fail(QStringLiteral("search index"));
    }
    if (count < maxRows) {
        auto mark = db.scalar(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = ?"), {e.searchIndexedKey()});
        if (!mark.ok()) {
            db.rollback();
            return *mark.error();
        }
        Statement* s = db.prepare(QStringLiteral("SELECT Z_PK, %1 FROM %2 WHERE Z_PK > ? ORDER BY Z_PK LIMIT ?").arg(foldedList(e, {}), table));
        if (!s) return fail(QStringLiteral("search index"));
        s->bind(1, mark.value().toLongLong());
        s->bind(2, maxRows - count);
        indexer.chunk = -1;
        const qint64 last = indexer.addRows(s, &count);
        if (last < 0) return fail(QStringLiteral("search index"));
        if (last > 0 && db.run(QStringLiteral("UPDATE Z_METADATA SET value = ? WHERE key = ?"), {last, e.searchIndexedKey()}))
            return fail(QStringLiteral("search index"));
    }
    if (auto err = db.commit()) {
        db.rollback();
        return *err;
    }
    // Caught up: the tables of a long catch-up are not kept for the odd new row.
    if (count < maxRows && postings.isLarge()) postings.release();
    return count;
}

std::optional<QString> check(Database& db, const Entity& e) {
    if (!e.hasSearchIndex()) return std::nullopt;
    auto mark = db.scalar(QStringLiteral("SELECT value FROM Z_METADATA WHERE key = ?"), {e.searchIndexedKey()});
    if (!mark.ok()) return mark.error()->message;
    Statement* rows = db.prepare(QStringLiteral("SELECT Z_PK, %1 FROM %2 WHERE Z_PK <= ? AND Z_PK NOT IN (SELECT Z_PK FROM %3)")
                                     .arg(foldedList(e, {}), quoteIdentifier(e.tableName()), quoteIdentifier(e.searchReindexTableName())));
    if (!rows) return db.lastError().message;
    struct Need {
        qint64 pk;
        qint64 gram;
    };
    std::vector<Need> needs;
    rows->bind(1, mark.value().toLongLong());
    while (rows->step()) {
        const qint64 pk = rows->int64(0);
        for (int col = 1; col < rows->columnCount(); ++col) {
            sqlite3_stmt* h = rows->handle();
            const unsigned char* text = sqlite3_column_text(h, col);
            if (text) forEachGram(text, sqlite3_column_bytes(h, col), [&](qint64 g) { needs.push_back({pk, g}); });
        }
    }
    rows->reset();
    Statement* lookup = db.prepare(QStringLiteral("SELECT rows FROM %1 WHERE gram = ? AND chunk = ?").arg(quoteIdentifier(e.searchTableName())));
    if (!lookup) return db.lastError().message;
    for (const Need& n : needs) {
        lookup->bind(1, n.gram);
        lookup->bind(2, n.pk >> kChunkBits);
        bool ok = false;
        if (lookup->step()) {
            const QByteArray b = lookup->blob(0);
            if (!forEachOffset(reinterpret_cast<const unsigned char*>(b.constData()), int(b.size()),
                               [&](quint32 off) { ok = ok || off == quint32(n.pk & kChunkMask); }))
            {
                lookup->reset();
                return QStringLiteral("the index row of row %1 is damaged").arg(n.pk);
            }
        }
        lookup->reset();
        if (!ok) return QStringLiteral("row %1 is missing for a gram").arg(n.pk);
    }
    return std::nullopt;
}

} // namespace store::search
