/*
 * Answers whether an item has anything to show and finds its source icon, trying the application's
 * own icon data before the remote-device image.
 */
#include "Quillmar/Common/ItemDisplay.h"

#include "Quillmar/Common/AppResources.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/PasteItem.h"

bool hasNoContent(const PasteItem& item) {
    // Tests for null, not for empty.
    return item.text().isNull() && item.rtfData().isNull() && item.urlData().isNull() && item.fileUrlData().isNull() &&
           item.thumbnailImage().isNull();
}

std::optional<QImage> appIcon(const PasteItem& item, const QSize& size) {
    const Application* app = item.app();
    if (!app) return std::nullopt;
    const QByteArray icon = app->icon();
    if (!icon.isEmpty()) {
        QImage image;
        // Returned at its own dimensions; `size` applies to the remote image only. Data that
        // cannot be decoded falls through to the next source.
        if (image.loadFromData(icon)) return image;
    }
    if (app->bundleID() == Application::RemoteClipboardType) {
        const QImage image = appImage(QStringLiteral("RemoteDeviceIcon"), size);
        if (!image.isNull()) return image;
    }
    return std::nullopt;
}
