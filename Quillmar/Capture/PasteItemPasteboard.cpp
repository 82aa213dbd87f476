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
    if (app && app->bundleID() == Application::RemoteClipboardType && entries.size() >= 5 &&
        entries[0].type == CommonPasteboardType::string && entries[3].type == CommonPasteboardType::fileURL) {
        out.setData(entries[0].data, entries[0].type);
        return out;
    }
    for (const auto& e : entries) out.setData(e.data, e.type);
    return out;
}

void updateImage(PasteItem& item, const QByteArray& data, const QString& type) {
    const auto image = ImageUtils::imageFromData(data, type);
    if (!image) {
        log().debug("Edited image data of type %{public}s is not a picture, nothing changed", type);
        return;
    }
    const QImage scaled =
        ImageUtils::scaleToMaxSize(*image, QSize(ImageUtils::kThumbnailSide, ImageUtils::kThumbnailSide));
    const auto thumbnail = item.secondaryUniformType() == CommonPasteboardType::jpeg ? ImageUtils::jpegData(scaled)
                                                                                      : ImageUtils::pngData(scaled);
    item.setThumbnailImage(thumbnail.value_or(QByteArray()));
    if (PasteItemData* stored = item.itemData()) stored->saveImageData(data, type);
    item.setChecksum(Checksum::getSHA1Hash(data));
}
