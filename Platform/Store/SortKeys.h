#pragma once
// Sort key values of rows read from a statement, compared in SQLite's order for a store without
// collations: NULL first, then numbers (integers and reals by value), texts and blobs (by their
// bytes). 8 bytes a value, numbers inline, texts (UTF-8) and blobs aside, and their types (kept
// once while every value has the same type, the usual case). A list of rows with k keys keeps
// row i's keys at i * k.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace store {

class Statement;

class SortKeys {
public:
    void append(const Statement& s, int column);
    void appendFrom(const SortKeys& other, size_t index);
    void reserve(size_t n);
    void shrinkToFit();
    size_t size() const { return m_values.size(); }
    size_t bytes() const;
    static int compare(const SortKeys& a, size_t i, const SortKeys& b, size_t j);

private:
    enum Type : quint8 { Null, Integer, Real, Text, Blob };
    quint8 typeAt(size_t i) const { return m_types.empty() ? m_type : m_types[i]; }
    // Before the value is added.
    void addType(quint8 type);
    quint8 m_type = Null;         // of every value, while m_types is empty
    std::vector<quint8> m_types;  // each value's, once they differ
    std::vector<qint64> m_values; // the integer, the real's bits, or the index in m_bytes
    std::vector<QByteArray> m_bytes;
};

} // namespace store
