/*
 * Holds its items in a vector and counts changes itself: a clear, a write or a simulated copy each
 * raises the count by one, however many items it carries, and reads index into the vector.
 */
#include "Platform/Pasteboard/MemoryPasteboard.h"

namespace pasteboard {

MemoryPasteboard::MemoryPasteboard(QString name) : m_name(std::move(name)) {}

QStringList MemoryPasteboard::types(int index) {
    if (index < 0 || index >= int(m_items.size())) return {};
    return m_items[size_t(index)].types();
}

std::optional<QByteArray> MemoryPasteboard::data(int index, const QString& type) {
    setLastError({});
    // Only a bad index sets lastError(); a type the item lacks gives none with the error empty.
    if (index < 0 || index >= int(m_items.size())) {
        setLastError(QStringLiteral("no item %1").arg(index));
        return std::nullopt;
    }
    return m_items[size_t(index)].data(type);
}

qint64 MemoryPasteboard::clearContents() {
    m_items.clear();
    return ++m_changeCount;
}

bool MemoryPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    setLastError({});
    for (const auto& item : items) m_items.push_back(item);
    ++m_changeCount;
    return true;
}

void MemoryPasteboard::simulateExternalCopy(const std::vector<PasteboardItem>& items) {
    m_items = items;
    ++m_changeCount;
}

} // namespace pasteboard
