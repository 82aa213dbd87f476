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

// The rows of one chunk for each gram met, while a step reads its rows. A row's grams are looked
// up in a small table (gram -> its number, the last row that had it, the bytes of its run; 16
// bytes a slot, at most half of them used so that lookups end after a probe or two) and each new
// (gram, row) pair is appended to one list as the gram's number and the growth from the gram's
// previous row. The runs are then laid out by one pass over that list, at places known from the
// bytes counted per gram.
class ChunkPostings {
public:
    // Pairs and grams held before the chunk's runs are written out (and the chunk goes on in
    // another run of each gram): bounds the memory of a chunk of huge texts (about 16 MB of
    // pairs, 8 MB of table).
    static constexpr size_t kMaxPairs = size_t(1) << 22;
    static constexpr size_t kMaxGrams = size_t(1) << 18;

    ChunkPostings() {
        resize(1 << 15);
        reservePairs(size_t(1) << 20);
    }

    void startRow(quint16 offset) { m_offset = offset; }
    // Adds the grams of a text of the current row, calling whenFull() (which writes the runs
    // out and clears) when it holds as much as it may; false when that fails. The grams are
    // taken kBatch at a time, and the table is looked up some grams ahead (prefetched), so that
    // its cache misses overlap.
    template <class F> bool addText(const unsigned char* text, int n, F&& whenFull) {
        bool ok = true;
        size_t count = 0;
        auto run = [&] {
            if (m_pairCount + count > kMaxPairs || m_grams.size() + count > kMaxGrams) ok = ok && whenFull();
            if (!ok) return;
            // Room for every gram of the batch being new: the table does not grow during it.
            while ((m_grams.size() + count) * 2 > m_slots.size()) grow();
            reservePairs(m_pairCount + count);
            quint32* out = m_pairs.get() + m_pairCount;
            for (size_t k = 0; k < std::min(count, kAhead); ++k) {
                m_where[k] = slot(m_keys[k]);
                __builtin_prefetch(&m_slots[m_where[k]]);
            }
            for (size_t k = 0; k < count; ++k) {
                if (k + kAhead < count) {
                    m_where[k + kAhead] = slot(m_keys[k + kAhead]);
                    __builtin_prefetch(&m_slots[m_where[k + kAhead]]);
                }
                out = add(m_keys[k], m_where[k], out);
            }
            m_pairCount = size_t(out - m_pairs.get());
            count = 0;
        };
        forEachGram(text, n, [&](qint64 g) {
            m_keys[count++] = quint64(g) + 1; // 0 marks a free slot
            if (count == kBatch) run();
        });
        run();
        return ok;
    }
    bool empty() const { return m_grams.empty(); }

    // Calls f(gram, bytes, size) for each gram, in gram order, with its rows as one run.
    template <class F> bool forEach(F&& f) {
        const size_t n = m_grams.size();
        m_order.resize(n);
        for (size_t k = 0; k < n; ++k) m_order[k] = quint32(k);
        std::sort(m_order.begin(), m_order.end(), [&](quint32 a, quint32 b) { return m_grams[a] < m_grams[b]; });
        m_bytes.resize(n);
        for (const Slot& s : m_slots)
            if (s.key) m_bytes[s.gram >> kChunkBits] = s.bytes;
        // Where each gram's run starts, in gram order; m_bytes becomes each run's write position.
        size_t total = 0;
        m_starts.resize(n);
        for (quint32 id : m_order) {
            m_starts[id] = quint32(total);
            total += m_bytes[id];
            m_bytes[id] = m_starts[id] + 1;
        }
        m_out.resize(total);
        unsigned char* out = m_out.data();
        for (quint32 id = 0; id < n; ++id) out[m_starts[id]] = 0;
        for (const quint32 *p = m_pairs.get(), *end = p + m_pairCount; p < end; ++p) {
            const quint32 id = *p >> kChunkBits;
            const quint32 v = *p & quint32(kChunkMask);
            quint32& at = m_bytes[id];
            if (v < 0x80) {
                out[at++] = (unsigned char)v;
            } else {
                out[at] = (unsigned char)(v | 0x80);
                out[at + 1] = (unsigned char)(v >> 7);
                at += 2;
            }
        }
        for (quint32 id : m_order) {
            const quint32 start = m_starts[id];
            if (!f(m_grams[id], out + start, size_t(m_bytes[id] - start))) return false;
        }
        return true;
    }
    void clear() {
        if (!m_grams.empty()) std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_grams.clear();
        m_bytes.clear();
        m_pairsTouched = std::max(m_pairsTouched, m_pairCount);
        m_pairCount = 0;
    }
    // Whether it holds the memory of a large step (the pairs it wrote stay resident, however
    // many were reserved), and giving it back.
    bool isLarge() const {
        return std::max(m_pairsTouched, m_pairCount) > (size_t(1) << 16) || m_slots.size() > (size_t(1) << 15) ||
               m_grams.capacity() > (size_t(1) << 14);
    }
    void release() {
        clear();
        m_pairsTouched = 0;
        std::vector<qint64>().swap(m_grams);
        std::vector<quint32>().swap(m_bytes);
        m_pairs.reset();
        m_pairCapacity = 0;
        std::vector<quint32>().swap(m_order);
        std::vector<quint32>().swap(m_starts);
        std::vector<unsigned char>().swap(m_out);
        resize(1 << 15);
        reservePairs(size_t(1) << 20);
    }

private:
    // The pairs grow without being filled first (they are written right after).
    void reservePairs(size_t n) {
        if (n <= m_pairCapacity) return;
        const size_t capacity = std::max(n, m_pairCapacity * 2);
        std::unique_ptr<quint32[]> more(new quint32[capacity]);
        if (m_pairCount) std::memcpy(more.get(), m_pairs.get(), m_pairCount * sizeof(quint32));
        m_pairs = std::move(more);
        m_pairCapacity = capacity;
    }

    static constexpr size_t kBatch = 256, kAhead = 32;

    // Adds a gram of the current row (its key, looked up from slot i on); returns where the
    // next pair goes.
    quint32* add(quint64 key, size_t i, quint32* out) {
        for (;;) {
            Slot& s = m_slots[i];
            if (s.key == key) {
                const quint32 last = s.gram & quint32(kChunkMask);
                if (last == m_offset) return out; // this row has it already
                const quint32 growth = m_offset - last;
                s.gram += growth;
                s.bytes += growth < 0x80 ? 1 : 2;
                *out = (s.gram & ~quint32(kChunkMask)) | growth;
                return out + 1;
            }
            if (s.key == 0) break;
            i = (i + 1) & m_mask;
        }
        // A new gram: its run starts with a 0 byte and the row's offset.
        const quint32 id = quint32(m_grams.size());
        m_slots[i] = Slot{key, (id << kChunkBits) | m_offset, m_offset < 0x80 ? 2u : 3u};
        m_grams.push_back(qint64(key - 1));
        *out = (id << kChunkBits) | m_offset;
        return out + 1;
    }

    struct Slot {
        quint64 key = 0;
        quint32 gram = 0;  // its number << 12 | the last row that had it
        quint32 bytes = 0; // the bytes of its run
    };
    static_assert(sizeof(Slot) == 16);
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
    size_t m_mask = 0;
    int m_shift = 64;
    quint32 m_offset = 0;
    std::vector<qint64> m_grams;  // by number
    std::vector<quint32> m_bytes; // scratch of forEach, by number
    std::unique_ptr<quint32[]> m_pairs; // number << 12 | growth (the offset itself for a run's first)
    size_t m_pairCount = 0, m_pairCapacity = 0;
    size_t m_pairsTouched = 0; // the most pairs held since the memory was last given back
    std::vector<quint32> m_order, m_starts; // scratch of forEach
    std::vector<unsigned char> m_out;       // scratch of forEach
    std::array<quint64, kBatch> m_keys;     // scratch of addText: the keys of a batch of grams
    std::array<size_t, kBatch> m_where;     // and their slots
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

    // Index rows are written kRowsPerWrite to a statement (fewer steps of the VM).
    static constexpr int kRowsPerWrite = 64;
    struct Pending {
        qint64 gram;
        const unsigned char* bytes;
        int size;
    };
    std::vector<Pending> pending;

    // The writes are prepared here, not taken from the connection's cache: they run while the
    // statement reading the rows is stepped, which a cache that makes room must not finalize.
    sqlite3_stmt* upsertMany = nullptr;
    sqlite3_stmt* upsertOne = nullptr;
    ~Indexer() {
        sqlite3_finalize(upsertMany);
        sqlite3_finalize(upsertOne);
    }
    sqlite3_stmt* upsert(int rows) {
        sqlite3_stmt*& s = rows == 1 ? upsertOne : upsertMany;
        if (s) return s;
        QString values;
        for (int k = 0; k < rows; ++k) values += k ? QStringLiteral(",(?,?,?)") : QStringLiteral("(?,?,?)");
        const QByteArray sql = QStringLiteral("INSERT INTO %1(gram, chunk, rows) VALUES %2 "
                                              "ON CONFLICT(chunk, gram) DO UPDATE SET rows = qm_append(rows, excluded.rows)")
                                   .arg(quoteIdentifier(e.searchTableName()), values)
                                   .toUtf8();
        if (sqlite3_prepare_v3(db.handle(), sql.constData(), int(sql.size()), 0, &s, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s);
            s = nullptr;
        }
        return s;
    }
    bool write(sqlite3_stmt* s, const Pending* p, int n) {
        if (!s) return false;
        for (int k = 0; k < n; ++k) {
            sqlite3_bind_int64(s, 3 * k + 1, p[k].gram);
            sqlite3_bind_int64(s, 3 * k + 2, chunk);
            sqlite3_bind_blob(s, 3 * k + 3, p[k].bytes, p[k].size, SQLITE_STATIC);
        }
        const int rc = sqlite3_step(s);
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    }
    bool flush() {
        if (postings.empty()) return true;
        pending.clear();
        const bool grouped = postings.forEach([&](qint64 gram, const unsigned char* bytes, size_t n) {
            pending.push_back({gram, bytes, int(n)});
            return true;
        });
        bool ok = grouped;
        const int total = int(pending.size());
        int done = 0;
        if (ok && total >= kRowsPerWrite) {
            sqlite3_stmt* many = upsert(kRowsPerWrite);
            for (; ok && done + kRowsPerWrite <= total; done += kRowsPerWrite) ok = write(many, pending.data() + done, kRowsPerWrite);
        }
        if (ok && done < total) {
            sqlite3_stmt* one = upsert(1);
            for (; ok && done < total; ++done) ok = write(one, pending.data() + done, 1);
        }
        postings.clear();
        return ok;
    }

    // Adds the rows of a statement whose first column is the row number; returns the last row
    // number read (0 when none) or -1 on an error. With a limit, it stops before a row that
    // starts a chunk which would not fit whole below the limit of rows (once it has added a row),
    // and sets *stopped.
    qint64 addRows(Statement* rows, int* count, int limit = 0, bool* stopped = nullptr) {
        sqlite3_stmt* s = rows->handle();
        const int columns = sqlite3_column_count(s);
        qint64 last = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const qint64 pk = sqlite3_column_int64(s, 0);
            if ((pk >> kChunkBits) != chunk) {
                if (limit > 0 && last > 0 && *count + (1 << kChunkBits) > limit) {
                    *stopped = true;
                    rc = SQLITE_DONE;
                    break;
                }
                if (!flush()) return -1;
                chunk = pk >> kChunkBits;
            }
            last = pk;
            ++*count;
            postings.startRow(quint16(pk & kChunkMask));
            for (int col = 1; col < columns; ++col) {
                // The bytes as stored: a text read as text would be copied for its terminating 0.
                if (sqlite3_column_type(s, col) == SQLITE_NULL) continue;
                const auto* text = static_cast<const unsigned char*>(sqlite3_column_blob(s, col));
                if (!text) continue;
                if (!postings.addText(text, sqlite3_column_bytes(s, col), [&] { return flush(); })) return -1;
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

Result<int> indexPending(Database& db, const Entity& e, int maxRows, bool wholeChunks) {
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
    Indexer indexer{db, e, postings, -1, {}};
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
    bool stopped = false;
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
        const qint64 last = indexer.addRows(s, &count, wholeChunks ? maxRows : 0, &stopped);
        if (last < 0) return fail(QStringLiteral("search index"));
        if (last > 0 && db.run(QStringLiteral("UPDATE Z_METADATA SET value = ? WHERE key = ?"), {last, e.searchIndexedKey()}))
            return fail(QStringLiteral("search index"));
    }
    if (auto err = db.commit()) {
        db.rollback();
        return *err;
    }
    // Caught up: the tables of a long catch-up are not kept for the odd new row.
    if (count < maxRows && !stopped && postings.isLarge()) postings.release();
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
