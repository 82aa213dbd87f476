#pragma once
// The content fields of a stored item and what is read from and written to them: the getters
// the cells, the preview and the editors use, the kind tests and the content updates. The
// store's PasteItem keeps these fields and goes through this type for its content operations.

#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/PasteItemDataStruct.h"
#include "QuillmarKit/UTType.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

struct PasteItemContent {
    std::optional<QString> text;
    std::optional<QString> title;
    std::optional<QString> baseUniformType;
    std::optional<QString> secondaryUniformType;
    std::optional<QString> checksum;
    std::optional<QByteArray> rtfData;
    std::optional<QByteArray> urlData;
    std::optional<QByteArray> fileUrlData;
    std::optional<QByteArray> thumbnailImage;
    // The pasteboard representations in their stored order; none when the item has no data record.
    std::optional<std::vector<PasteItemDataStruct>> itemData;

    // The text, or else the text of the rich text; none when both are missing or empty.
    std::optional<QString> getPlainText() const;
    // The rich text stored as RTF; none without (readable) rich-text data.
    std::optional<AttributedString> getAttributedString() const;
    // The start of the rich text: its first `maxCharacters` characters or a little more.
    std::optional<AttributedString> getAttributedStringPrefix(qsizetype maxCharacters) const;
    // The title; none when there is none or it is empty.
    std::optional<QString> getTitle() const;
    // The link; none without link data or when it is not a URL.
    std::optional<QUrl> getURL() const;
    // The full picture of an image item or of a copied image file: the first stored
    // representation that conforms to an image and decodes, the secondary type's first.
    std::optional<QImage> getImage() const;
    std::optional<QImage> getThumbnailImage() const;
    std::optional<UTType> getBaseUTType() const;

    bool isBaseTypeConformToText() const;
    bool isBaseTypeConformToImage() const;
    bool isBaseTypeConformToFileURL() const;
    bool isBaseTypeConformURL() const;

    // New text from the editor. `text` becomes the plain text; plain content drops the rich
    // text, attributed content stores it as RTF. The stored representations follow, in their
    // order: the plain-text entry is replaced (or put first); RTF and HTML entries carry the new
    // rich text (a new RTF entry goes behind the plain text), or go with plain content; other
    // text representations go. For a link item the link follows the text while it is a URL and
    // is dropped when it no longer is. The checksum becomes that of the new representations.
    void saveTextContent(const TextContent& content);
    // Stores `url` as the link.
    void saveURL(const QUrl& url);
    // Stores the RTF form of `string` as the rich text (none when it cannot be made).
    void updateRtfFromAttributedString(const AttributedString& string);
};
