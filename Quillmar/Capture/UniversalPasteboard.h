#pragma once
// A snapshot of a pasteboard, taken once: its types, and for each item that had data the
// item's (type, data) entries. Everything later in the capture works on the snapshot, never
// on the live pasteboard.

#include "Platform/Pasteboard/Pasteboard.h"
#include "QuillmarKit/PasteItemDataStruct.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

class UniversalPasteboard {
public:
    UniversalPasteboard() = default;
    // Takes the snapshot of `pasteboard`. Without `keepTypes`, every type of each item that
    // the keep rule accepts is read, in the item's order; with it, exactly those types in the
    // list's order (the keep rule is not applied). Items that yield no data are left out.
    explicit UniversalPasteboard(pasteboard::Pasteboard& pasteboard,
                                 const std::optional<QStringList>& keepTypes = std::nullopt);

    // The pasteboard's types as it reported them, in its order.
    const QStringList& types() const { return m_types; }
    // One entry list per kept item, in pasteboard order.
    const std::vector<std::vector<PasteItemDataStruct>>& items() const { return m_items; }
    // Parallel to items(): the URL of each kept item's "public.url" data, or none.
    const std::vector<std::optional<QUrl>>& urls() const { return m_urls; }

    // The types of kept item `index`, in order. The index must be valid.
    QStringList types(int index) const;
    // The first of `candidates`, in the candidates' order, that item `index` offers.
    std::optional<QString> firstAvailableType(int index, const QStringList& candidates) const;
    // The data of the item's first entry of `type` as UTF-8 text; none when absent or not UTF-8.
    std::optional<QString> string(int index, const QString& type) const;

    // Legacy pasteboard type names and the identifiers that replaced them.
    static const QHash<QString, QString>& legacyTypeMap();
    // Whether a snapshot without a keep list reads `type` of an item that offers `itemTypes`:
    // private flavours, the traditional plain text, and legacy or file-reference types whose
    // modern form the item also offers are dropped. Legacy names are never translated.
    static bool shouldKeep(const QString& type, const QStringList& itemTypes);

private:
    QStringList m_types;
    std::vector<std::vector<PasteItemDataStruct>> m_items;
    std::vector<std::optional<QUrl>> m_urls;
};
