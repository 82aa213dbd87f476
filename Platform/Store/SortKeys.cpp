/*
 * Collects sort key values from statement rows into compact columns and orders any two of them
 * without going back to the database. Both append paths register the value's type first and then
 * push one 64-bit slot, so slots and types stay aligned by index. Texts and blobs go to a side
 * list and their slot holds the position there, which compare follows.
 */
#include "Platform/Store/SortKeys.h"

#include "Platform/Store/Database.h"

#include <sqlite3.h>

#include <cstring>

namespace store {

// Relies on m_values not yet holding the new value, as its size is the number of earlier values to
// backfill. After integers 5 and 7, a null turns the single shared type into {Integer, Integer}
// and then adds Null. Once filled, the per-value list stays in use.
void SortKeys::addType(quint8 type) {
    if (m_types.empty()) {
        if (m_values.empty() || type == m_type) {
            m_type = type;
            return;
        }
        m_types.assign(m_values.size(), m_type);
    }
    m_types.push_back(type);
}

void SortKeys::append(const Statement& s, int column) {
    sqlite3_stmt* st = s.handle();
    switch (sqlite3_column_type(st, column)) {
    case SQLITE_INTEGER:
        addType(Integer);
        m_values.push_back(sqlite3_column_int64(st, column));
        return;
    case SQLITE_FLOAT: {
        const double d = sqlite3_column_double(st, column);
        qint64 bits;
        // Keeps the exact bit pattern, so the real fits the integer slot and compare can restore
        // it unchanged.
        std::memcpy(&bits, &d, sizeof bits);
        addType(Real);
        m_values.push_back(bits);
        return;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const bool text = sqlite3_column_type(st, column) == SQLITE_TEXT;
        const void* p = text ? static_cast<const void*>(sqlite3_column_text(st, column)) : sqlite3_column_blob(st, column);
        addType(text ? Text : Blob);
        m_values.push_back(qint64(m_bytes.size()));
        // The byte count is asked for after the text or blob pointer was fetched, since fetching
        // text may convert the value's encoding and change its length.
        m_bytes.emplace_back(static_cast<const char*>(p), sqlite3_column_bytes(st, column));
        return;
    }
    default:
        addType(Null);
        m_values.push_back(0);
    }
}

void SortKeys::appendFrom(const SortKeys& other, size_t index) {
    const quint8 type = other.typeAt(index);
    addType(type);
    if (type == Text || type == Blob) {
        // The index is only meaningful in the other list's m_bytes, so the bytes are added here
        // and get a new index.
        m_values.push_back(qint64(m_bytes.size()));
        m_bytes.push_back(other.m_bytes[size_t(other.m_values[index])]);
    } else {
        m_values.push_back(other.m_values[index]);
    }
}

void SortKeys::reserve(size_t n) {
    // An empty m_types means one shared type, so no memory is set aside for it.
    if (!m_types.empty()) m_types.reserve(n);
    m_values.reserve(n);
}

void SortKeys::shrinkToFit() {
    m_types.shrink_to_fit();
    m_values.shrink_to_fit();
    m_bytes.shrink_to_fit();
}

size_t SortKeys::bytes() const {
    size_t n = m_types.capacity() + m_values.capacity() * sizeof(qint64) + m_bytes.capacity() * sizeof(QByteArray);
    // Adds the byte arrays' own buffers, which the vector's capacity does not include.
    for (const QByteArray& b : m_bytes) n += size_t(b.capacity());
    return n;
}

// SQLite's order of values: nulls, then numbers (integers and reals compared by value), then
// texts and blobs, each by their bytes.
int SortKeys::compare(const SortKeys& a, size_t i, const SortKeys& b, size_t j) {
    auto rank = [](quint8 t) { return t == Null ? 0 : (t == Integer || t == Real) ? 1 : t == Text ? 2 : 3; };
    const quint8 ta = a.typeAt(i), tb = b.typeAt(j);
    const int ra = rank(ta), rb = rank(tb);
    if (ra != rb) return ra < rb ? -1 : 1;
    const qint64 va = a.m_values[i], vb = b.m_values[j];
    switch (ra) {
    case 0: return 0;
    case 1: {
        // Integer pairs are compared as integers because a double cannot tell apart all values
        // beyond 2^53.
        if (ta == Integer && tb == Integer) return va < vb ? -1 : (va > vb ? 1 : 0);
        auto real = [](quint8 t, qint64 v) {
            if (t == Integer) return double(v);
            double d;
            std::memcpy(&d, &v, sizeof d);
            return d;
        };
        const double x = real(ta, va), y = real(tb, vb);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const QByteArray& x = a.m_bytes[size_t(va)];
        const QByteArray& y = b.m_bytes[size_t(vb)];
        return compareSqlBytes(x.constData(), x.size(), y.constData(), y.size());
    }
    }
}

} // namespace store
