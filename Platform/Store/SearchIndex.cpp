#include "Platform/Store/SearchIndex.h"

#include "Platform/Store/Database.h"

#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The rows of one chunk for each gram met, while a step reads its rows. Each gram gets a
// number on first sight; a row's grams are appended as (number, row) pairs, one pair for each
// gram of a row, and grouped by gram once the chunk is complete.
class ChunkPostings {
public:
    ChunkPostings() { resize(1 << 15); }

    void add(qint64 gram, quint16 offset) {
        const quint64 key = quint64(gram) + 1; // 0 marks a free slot
        size_t i = slot(key);
        for (;;) {
            Slot& s = m_slots[i];
            if (s.key == key) {
                if (s.last == offset) return; // this row has it already
                s.last = offset;
                m_pairs.push_back((quint64(s.id) << 16) | offset);
                return;
            }
            if (s.key == 0) {
                s.key = key;
                s.id = quint32(m_grams.size());
                s.last = offset;
                m_grams.push_back(gram);
                m_pairs.push_back((quint64(s.id) << 16) | offset);
                if (m_grams.size() * 2 > m_slots.size()) grow();
                return;
            }
            i = (i + 1) & m_mask;
        }
    }
    bool empty() const { return m_grams.empty(); }

    // Calls f(gram, offsets, count) for each gram, in gram order; offsets are little-endian.
    template <class F> bool forEach(F&& f) {
        const size_t n = m_grams.size();
        std::vector<quint32>& start = m_start;
        start.assign(n + 1, 0);
        for (quint64 p : m_pairs) ++start[size_t(p >> 16) + 1];
        for (size_t k = 0; k < n; ++k) start[k + 1] += start[k];
        m_at.assign(start.begin(), start.end() - 1);
        m_offsets.resize(m_pairs.size());
        for (quint64 p : m_pairs) m_offsets[m_at[size_t(p >> 16)]++] = qToLittleEndian(quint16(p & 0xffff));
        std::vector<quint32>& order = m_order;
        order.resize(n);
        for (size_t k = 0; k < n; ++k) order[k] = quint32(k);
        std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return m_grams[a] < m_grams[b]; });
        for (quint32 k : order)
            if (!f(m_grams[k], m_offsets.data() + start[k], size_t(start[k + 1] - start[k]))) return false;
        return true;
    }
    void clear() {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_grams.clear();
        m_pairs.clear();
    }

private:
    struct Slot {
        quint64 key = 0;
        quint32 id = 0;
        quint16 last = 0;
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
    std::vector<qint64> m_grams;   // by number
    std::vector<quint64> m_pairs;  // number << 16 | row offset
    std::vector<quint16> m_offsets; // grouped by number
    std::vector<quint32> m_start, m_at, m_order; // scratch of forEach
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
    std::vector<sqlite3_int64> lastRows;
    sqlite3_int64 lastChanges = -1;
    unsigned lastVersion = 0;
    ~SearchTable() {
        for (auto& [name, s] : statements) sqlite3_finalize(s);
    }
};

struct SearchCursor {
    sqlite3_vtab_cursor base{};
    std::vector<sqlite3_int64> rows;
    size_t at = 0;
};

int searchConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(pk INTEGER, tab HIDDEN, needle HIDDEN)");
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
    int tab = -1, needle = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
        if (c.iColumn == 1) tab = i;
        if (c.iColumn == 2) needle = i;
    }
    if (tab < 0 || needle < 0) return SQLITE_CONSTRAINT;
    info->aConstraintUsage[tab].argvIndex = 1;
    info->aConstraintUsage[tab].omit = 1;
    info->aConstraintUsage[needle].argvIndex = 2;
    info->aConstraintUsage[needle].omit = 1;
    info->estimatedCost = 10;
    info->estimatedRows = 10;
    info->idxNum = 1;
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
    c->at = 0;
    if (argc != 2 || sqlite3_value_type(argv[0]) != SQLITE_TEXT || sqlite3_value_type(argv[1]) != SQLITE_TEXT)
        return searchFail(cur->pVtab, "qm_search needs a table name and a text");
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
        c->rows = t->lastRows;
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
                for (int i = 0; i + 1 < n; i += 2) {
                    const unsigned off = (unsigned(b[i]) | (unsigned(b[i + 1]) << 8)) & unsigned(kChunkMask);
                    here[off >> 6] |= quint64(1) << (off & 63);
                }
                for (size_t w = 0; w < here.size(); ++w) any |= (it->second[w] &= here[w]) != 0;
            }
            if (sqlite3_reset(lookup) != SQLITE_OK) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
            it = any ? std::next(it) : found.erase(it);
        }
        if (found.empty()) break;
    }
    for (const auto& [chunk, bits] : found)
        for (size_t w = 0; w < bits.size(); ++w)
            for (quint64 word = bits[w]; word; word &= word - 1)
                c->rows.push_back((chunk << kChunkBits) | sqlite3_int64(w * 64 + size_t(__builtin_ctzll(word))));
    // The rows the index does not hold yet: saved since the last step, or edited since.
    const std::string entity = table.substr(0, table.size() - std::strlen(kSearchSuffix));
    sqlite3_stmt* pending = prepared(table + "#pending", "SELECT Z_PK FROM \"" + entity + "\" WHERE Z_PK > (SELECT value FROM Z_METADATA WHERE key = 'indexed:" + entity +
                                                           "') UNION ALL SELECT Z_PK FROM \"" + entity + "_Z_REINDEX\"");
    if (!pending) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
    while (sqlite3_step(pending) == SQLITE_ROW) c->rows.push_back(sqlite3_column_int64(pending, 0));
    if (sqlite3_reset(pending) != SQLITE_OK) return searchFail(cur->pVtab, sqlite3_errmsg(t->db));
    t->lastKey = key;
    t->lastRows = c->rows;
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
        const bool ok = postings.forEach([&](qint64 gram, const quint16* offsets, size_t n) {
            sqlite3_bind_int64(s, 1, gram);
            sqlite3_bind_int64(s, 2, chunk);
            sqlite3_bind_blob(s, 3, offsets, int(n * 2), SQLITE_STATIC);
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
        if (last > 0 && db.run(QStringLiteral("DELETE FROM %1 WHERE Z_PK <= ?").arg(reindex), {last})) return fail(QStringLiteral("search index"));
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
            for (int i = 0; i + 1 < b.size() && !ok; i += 2)
                ok = ((quint8(b[i]) | (quint8(b[i + 1]) << 8)) & kChunkMask) == (n.pk & kChunkMask);
        }
        lookup->reset();
        if (!ok) return QStringLiteral("row %1 is missing for a gram").arg(n.pk);
    }
    return std::nullopt;
}

} // namespace store::search
