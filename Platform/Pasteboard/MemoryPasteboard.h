#pragma once
// A pasteboard that lives in this process: the named pasteboards and the tests' stand-in for
// the system clipboard.

#include "Platform/Pasteboard/Pasteboard.h"

namespace pasteboard {

class MemoryPasteboard : public Pasteboard {
public:
    explicit MemoryPasteboard(QString name = QStringLiteral("memory"));

    QString name() const override { return m_name; }
    qint64 changeCount() override { return m_changeCount; }
    int itemCount() override { return int(m_items.size()); }
    QStringList types(int index) override;
    using Pasteboard::types;
    std::optional<QByteArray> data(int index, const QString& type) override;
    using Pasteboard::data;
    qint64 clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

    // What another program would do: replace the contents and raise the change count once.
    void simulateExternalCopy(const std::vector<PasteboardItem>& items);
    const std::vector<PasteboardItem>& items() const { return m_items; }

private:
    QString m_name;
    qint64 m_changeCount = 0;
    std::vector<PasteboardItem> m_items;
};

} // namespace pasteboard
