#pragma once
// What every view of an item asks first: whether it has any content it can show, and the icon
// of the application it came from.

#include <QImage>
#include <QSize>

#include <optional>

class PasteItem;

// True when the item has none of text, rich text, link, file link and thumbnail.
bool hasNoContent(const PasteItem& item);
inline bool isUnknownType(const PasteItem& item) { return hasNoContent(item); }

// The source application's icon, or for items from another device the remote-device image at
// `size`; none without an application or a readable icon.
std::optional<QImage> appIcon(const PasteItem& item, const QSize& size = QSize(128, 128));
