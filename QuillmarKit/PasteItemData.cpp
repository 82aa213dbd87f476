#include "QuillmarKit/PasteItemData.h"

#include "QuillmarKit/PasteItem.h"

#include "Platform/Core/Logger.h"

#include <QCborArray>
#include <QCborValue>

using namespace quillmarkit_detail;

namespace {
const platform::Logger logger("PasteItemData");
}

PasteItem* PasteItemData::item() const { return toOne<PasteItem>(QStringLiteral("item")); }

QByteArray PasteItemData::encodeEntries(const QList<PasteItemDataStruct>& entries) {
    QCborArray array;
    for (const PasteItemDataStruct& e : entries) array.append(QCborArray{e.type, e.data});
    return QCborValue(array).toCbor();
}

std::optional<QList<PasteItemDataStruct>> PasteItemData::decodeEntries(const QByteArray& bytes) {
    QCborParserError error;
    const QCborValue root = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !root.isArray()) return std::nullopt;
    QList<PasteItemDataStruct> out;
    for (const QCborValue& v : root.toArray()) {
        if (!v.isArray()) return std::nullopt;
        const QCborArray pair = v.toArray();
        if (pair.size() != 2 || !pair.at(0).isString() || !pair.at(1).isByteArray()) return std::nullopt;
        out.append({pair.at(0).toString(), pair.at(1).toByteArray()});
    }
    return out;
}

void PasteItemData::savePasteboardData(const QList<PasteItemDataStruct>& pasteItemDataArray) {
    setValue(QStringLiteral("pasteboardData"), encodeEntries(pasteItemDataArray));
}

QList<PasteItemDataStruct> PasteItemData::getPasteItemDataArray() const {
    const QByteArray stored = bytesValue(*this, "pasteboardData");
    if (stored.isEmpty()) return {};
    auto entries = decodeEntries(stored);
    if (!entries) {
        logger.error("Stored pasteboard data of %{public}s cannot be read (%d bytes)", objectID().toString(),
                  int(stored.size()));
        return {};
    }
    return *entries;
}

store::FetchRequest PasteItemData::fetchRequest() { return store::FetchRequest::of<PasteItemData>(); }
