/*
 * Keeps an item's representations as one encoded byte array in a single attribute, so each change
 * decodes the whole list and writes it back whole. Bytes that cannot be decoded are reported and
 * left in place.
 */
#include "QuillmarKit/PasteItemData.h"

#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemDataCoding.h"

#include "Platform/Core/Logger.h"

using namespace quillmarkit_detail;

namespace {
const platform::Logger logger("PasteItemData");
}

PasteItem* PasteItemData::item() const { return toOne<PasteItem>(QStringLiteral("item")); }

void PasteItemData::savePasteboardData(const std::vector<PasteItemDataStruct>& pasteItemDataArray) {
    setValue(QStringLiteral("pasteboardData"), PasteItemDataCoding::encode(pasteItemDataArray));
}

// Empty comes back for a record without bytes, for a stored list of no entries and for damaged
// bytes alike. Code that means to write the list back must ask hasUnreadableData() first, as
// PasteItem::applyContent() does.
std::vector<PasteItemDataStruct> PasteItemData::getPasteItemDataArray() const {
    const QByteArray stored = bytesValue(*this, "pasteboardData");
    if (stored.isEmpty()) return {};
    auto entries = PasteItemDataCoding::decode(stored);
    if (!entries) {
        logger.error("Stored pasteboard data of %{public}s cannot be read (%d bytes)", objectID().toString(),
                     int(stored.size()));
        return {};
    }
    return *entries;
}

bool PasteItemData::hasUnreadableData() const {
    const QByteArray stored = bytesValue(*this, "pasteboardData");
    return !stored.isEmpty() && !PasteItemDataCoding::decode(stored);
}

bool PasteItemData::saveImageData(const QByteArray& data, const QString& type) {
    // Decodes here instead of calling getPasteItemDataArray(), whose empty result for damaged
    // bytes would look like a record with nothing to lose.
    const QByteArray stored = bytesValue(*this, "pasteboardData");
    std::vector<PasteItemDataStruct> entries;
    if (!stored.isEmpty()) {
        auto decoded = PasteItemDataCoding::decode(stored);
        if (!decoded) {
            // Writing now would throw the unreadable entries away.
            logger.error("Not updating %{public}s of %{public}s: its stored data cannot be read", type, objectID().toString());
            return false;
        }
        entries = std::move(*decoded);
    }
    PasteItemDataCoding::saveImageData(entries, data, type);
    savePasteboardData(entries);
    return true;
}

store::FetchRequest PasteItemData::fetchRequest() { return store::FetchRequest::of<PasteItemData>(); }
