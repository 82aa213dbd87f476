/*
 * Copies a live pasteboard into memory once, so that later lookups by item and type need no
 * further pasteboard access. The constructor picks the types to read, from the keep list or
 * through shouldKeep, fetches their data and stores entries and URL side by side. The lookup
 * methods then search those entries by kept-item index, which can differ from the item's index on
 * the pasteboard.
 */
#include "Quillmar/Capture/UniversalPasteboard.h"

#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Capture/PasteboardExtensions.h"

const QHash<QString, QString>& UniversalPasteboard::legacyTypeMap() {
    static const QHash<QString, QString> map = {
        {"NSStringPboardType", "public.utf8-plain-text"},
        {"NSFilenamesPboardType", "public.file-url"},
        {"NeXT TIFF v4.0 pasteboard type", "public.tiff"},
        {"NeXT Rich Text Format v1.0 pasteboard type", "public.rtf"},
        {"NeXT RTFD pasteboard type", "com.apple.flat-rtfd"},
        {"Apple HTML pasteboard type", "public.html"},
        {"Apple Web Archive pasteboard type", "com.apple.webarchive"},
        {"Apple URL pasteboard type", "public.url"},
        {"Apple PDF pasteboard type", "com.adobe.pdf"},
        {"Apple PNG pasteboard type", "public.png"},
        {"NSColor pasteboard type", "com.apple.cocoa.pasteboard.color"},
    };
    return map;
}

// Judges a type by what else the item offers: "NeXT TIFF v4.0 pasteboard type" is dropped beside
// "public.tiff", but kept when it stands alone, as dropping it then would lose the content.
bool UniversalPasteboard::shouldKeep(const QString& type, const QStringList& itemTypes) {
    if (type.startsWith(QLatin1String("CorePasteboardFlavorType"))) return false;
    if ((type == QLatin1String("Apple URL pasteboard type") || type == QLatin1String("com.apple.finder.noderef")) &&
        itemTypes.contains(QLatin1String(pasteboard::types::kFileURL)))
        return false;
    if (type == QLatin1String("com.apple.traditional-mac-plain-text")) return false;
    const auto& legacy = legacyTypeMap();
    auto it = legacy.constFind(type);
    if (it != legacy.constEnd()) return !itemTypes.contains(*it);
    return true;
}

UniversalPasteboard::UniversalPasteboard(pasteboard::Pasteboard& pb, const std::optional<QStringList>& keepTypes) {
    m_types = pb.types();
    const int count = pb.itemCount();
    for (int i = 0; i < count; ++i) {
        const QStringList own = pb.types(i);
        std::vector<PasteItemDataStruct> entries;
        // A keep list replaces the item's own types as the loop source, so it decides the order of
        // the entries as well as their choice.
        const QStringList wanted = keepTypes ? *keepTypes : own;
        for (const QString& type : wanted) {
            if (!keepTypes && !shouldKeep(type, own)) continue;
            if (!own.contains(type)) continue; // not offered: nothing to ask for
            if (auto data = pb.data(i, type)) {
                PasteItemDataStruct entry;
                entry.type = type;
                entry.data = *data;
                entries.push_back(std::move(entry));
            }
        }
        // Skipped items close the gap: if pasteboard item 0 yields nothing, item 1 becomes kept
        // item 0. Leaving before either push_back keeps m_items and m_urls the same length.
        if (entries.empty()) continue;

        std::optional<QUrl> url;
        const QString urlType = QString::fromLatin1(pasteboard::types::kURL);
        auto kept = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.type == urlType; });
        // A URL already read is reused. Otherwise it is fetched just for m_urls, so an item has
        // its URL even when the keep list leaves that type out, and no entry is added for it.
        if (kept != entries.end()) url = PasteboardExtensions::urlFromData(kept->data);
        else if (own.contains(urlType))
            if (auto data = pb.data(i, urlType)) url = PasteboardExtensions::urlFromData(*data);
        // The entries are moved away only now, because `kept` points into them until the URL has
        // been taken.
        m_items.push_back(std::move(entries));
        m_urls.push_back(url);
    }
}

QStringList UniversalPasteboard::types(int index) const {
    // An index out of range makes at() throw std::out_of_range; string() behaves the same way.
    QStringList out;
    for (const auto& e : m_items.at(size_t(index))) out << e.type;
    return out;
}

std::optional<QString> UniversalPasteboard::firstAvailableType(int index, const QStringList& candidates) const {
    const QStringList offered = types(index);
    for (const QString& c : candidates)
        if (offered.contains(c)) return c;
    return std::nullopt;
}

std::optional<QString> UniversalPasteboard::string(int index, const QString& type) const {
    for (const auto& e : m_items.at(size_t(index)))
        if (e.type == type) return pasteboard::decodeUTF8(e.data);
    return std::nullopt;
}
