/*
 * Rebuilds a clipboard item from the entries kept with a stored item, and lets an edited picture
 * take the place of the old one. The first job only reads the item; the second changes thumbnail,
 * stored bytes and checksum together, so that all three describe the same picture.
 */
#include "Quillmar/Capture/PasteItemPasteboard.h"

#include "Platform/Core/Logger.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

namespace {
const platform::Logger& log() {
    static const platform::Logger l("PasteItem+NSPasteboard");
    return l;
}
} // namespace

pasteboard::PasteboardItem makePasteboardItem(const PasteItem& item) {
    pasteboard::PasteboardItem out;
    const PasteItemData* stored = item.itemData();
    if (!stored) return out;
    const std::vector<PasteItemDataStruct> entries = stored->getPasteItemDataArray();
    const Application* app = item.app();
    // The size test stands before the entry tests, so that entries[0] and entries[3] are within
    // bounds.
    if (app && app->bundleID() == Application::RemoteClipboardType && entries.size() >= 5 &&
        entries[0].type == CommonPasteboardType::string && entries[3].type == CommonPasteboardType::fileURL) {
        out.setData(entries[0].data, entries[0].type);
        return out;
    }
    bool hasPlainText = false;
    for (const auto& e : entries) {
        out.setData(e.data, e.type);
        // An empty plain-text entry does not count, so the fallback below still runs.
        hasPlainText = hasPlainText || (e.type == CommonPasteboardType::string && !e.data.isEmpty());
    }
    // Whatever else it carries, text goes back with a plain form too: a field that takes only
    // plain text (a terminal, a search box) receives the words of an HTML-only or RTF-only copy.
    if (!hasPlainText && !item.isBaseTypeConformToFileURL() && !item.isBaseTypeConformToImage()) {
        if (const auto text = item.getPlainText(); text && !text->isEmpty())
            out.setData(text->toUtf8(), CommonPasteboardType::string);
    }
    return out;
}

void updateImage(PasteItem& item, const QByteArray& data, const QString& type) {
    // Decoding comes before the first change, so a failure leaves the item whole.
    const auto image = ImageUtils::thumbnailFromData(data, type, QSize(ImageUtils::kThumbnailSide, ImageUtils::kThumbnailSide));
    if (!image) {
        log().debug("Edited image data of type %{public}s is not a picture, nothing changed", type);
        return;
    }
    const QImage& scaled = *image;
    const auto thumbnail = item.secondaryUniformType() == CommonPasteboardType::jpeg ? ImageUtils::jpegData(scaled)
                                                                                      : ImageUtils::pngData(scaled);
    // A failed encoding clears the thumbnail instead of leaving one that shows the old picture.
    item.setThumbnailImage(thumbnail.value_or(QByteArray()));
    if (PasteItemData* stored = item.itemData()) stored->saveImageData(data, type);
    // Items are found again by checksum; the old value would tie this one to a picture it no
    // longer holds.
    item.setChecksum(Checksum::getSHA1Hash(data));
}
