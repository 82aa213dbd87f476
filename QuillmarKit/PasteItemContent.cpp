/*
 * Works on an item's content as a plain value, without touching the store. The getters turn raw
 * fields into usable objects and give nothing when the source is missing, empty or unreadable.
 * saveTextContent() is the central update: it keeps the text, the rich text, the link, the stored
 * representations and the checksum in agreement, using the two smaller savers for the rich text
 * and the link. Those two change one field each and leave the entries and the checksum to their
 * caller.
 */
#include "QuillmarKit/PasteItemContent.h"

#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItemDataCoding.h"

#include <QSet>

#include <algorithm>

namespace {

// Representations of text that an edit makes stale, besides the plain text, RTF and HTML
// entries that it rewrites.
const QSet<QString>& staleTextTypes() {
    static const QSet<QString> s = {
        QStringLiteral("public.plain-text"),
        QStringLiteral("public.utf16-plain-text"),
        QStringLiteral("public.utf16-external-plain-text"),
        QStringLiteral("com.apple.traditional-mac-plain-text"),
        QStringLiteral("com.apple.flat-rtfd"),
        QStringLiteral("com.apple.webarchive"),
        QStringLiteral("NSStringPboardType"),
        QStringLiteral("NeXT Rich Text Format v1.0 pasteboard type"),
        QStringLiteral("NeXT RTFD pasteboard type"),
        QStringLiteral("Apple HTML pasteboard type"),
        QStringLiteral("Apple Web Archive pasteboard type"),
    };
    return s;
}

// Changes the first entry of the type in place, so its position is kept; only a missing type is
// put at the front.
void setOrPrepend(std::vector<PasteItemDataStruct>& entries, const QString& type, const QByteArray& data) {
    for (PasteItemDataStruct& e : entries) {
        if (e.type == type) {
            e.data = data;
            return;
        }
    }
    entries.insert(entries.begin(), PasteItemDataStruct{type, data});
}

void removeType(std::vector<PasteItemDataStruct>& entries, const QString& type) {
    std::erase_if(entries, [&](const PasteItemDataStruct& e) { return e.type == type; });
}

// An item without a base type conforms to nothing, so all four kind tests answer false for it.
bool baseConformsTo(const std::optional<QString>& base, const QString& type) {
    return base && CommonPasteboardType::isTypeConformsTo(*base, type);
}

} // namespace

std::optional<QString> PasteItemContent::getPlainText() const {
    if (text && !text->isEmpty()) return text;
    // Reached only when the plain text is missing or empty, so the RTF is not parsed for ordinary
    // text items.
    if (const auto rich = getAttributedString()) {
        const QString s = rich->string();
        if (!s.isEmpty()) return s;
    }
    return std::nullopt;
}

std::optional<AttributedString> PasteItemContent::getAttributedString() const {
    if (!rtfData || rtfData->isEmpty()) return std::nullopt;
    return AttributedString::fromRTF(*rtfData);
}

std::optional<AttributedString> PasteItemContent::getAttributedStringPrefix(qsizetype maxCharacters) const {
    if (!rtfData || rtfData->isEmpty()) return std::nullopt;
    return AttributedString::fromRTF(*rtfData, maxCharacters);
}

std::optional<QString> PasteItemContent::getTitle() const {
    if (title && !title->isEmpty()) return title;
    return std::nullopt;
}

std::optional<QUrl> PasteItemContent::getURL() const {
    if (!urlData || urlData->isEmpty()) return std::nullopt;
    // Reads the form that saveURL() writes with toEncoded().
    const QUrl url = QUrl::fromEncoded(*urlData);
    if (!url.isValid() || url.isEmpty()) return std::nullopt;
    return url;
}

std::optional<QImage> PasteItemContent::getImage() const {
    if (!itemData || !(isBaseTypeConformToImage() || isBaseTypeConformToFileURL())) return std::nullopt;
    // Collects pointers into itemData, which stays unchanged while they are in use. Entries of the
    // secondary type come first, then every image entry in stored order. With image types A and B
    // stored and B as secondary, the order is B, A, B; the repeat matters only when B did not
    // decode, and then it is simply tried again.
    std::vector<const PasteItemDataStruct*> candidates;
    if (secondaryUniformType && CommonPasteboardType::isTypeConformsTo(*secondaryUniformType, CommonPasteboardType::image)) {
        for (const PasteItemDataStruct& e : *itemData) {
            if (e.type == *secondaryUniformType) candidates.push_back(&e);
        }
    }
    for (const PasteItemDataStruct& e : *itemData) {
        if (CommonPasteboardType::isTypeConformsTo(e.type, CommonPasteboardType::image)) candidates.push_back(&e);
    }
    for (const PasteItemDataStruct* e : candidates) {
        if (auto img = ImageUtils::imageFromData(e->data, e->type)) return img;
    }
    return std::nullopt;
}

std::optional<QImage> PasteItemContent::getThumbnailImage() const {
    if (!thumbnailImage || thumbnailImage->isEmpty()) return std::nullopt;
    return ImageUtils::imageFromData(*thumbnailImage);
}

std::optional<UTType> PasteItemContent::getBaseUTType() const {
    if (!baseUniformType) return std::nullopt;
    return UTType::make(*baseUniformType);
}

bool PasteItemContent::isBaseTypeConformToText() const { return baseConformsTo(baseUniformType, CommonPasteboardType::text); }
bool PasteItemContent::isBaseTypeConformToImage() const { return baseConformsTo(baseUniformType, CommonPasteboardType::image); }
bool PasteItemContent::isBaseTypeConformToFileURL() const { return baseConformsTo(baseUniformType, CommonPasteboardType::fileURL); }
bool PasteItemContent::isBaseTypeConformURL() const { return baseConformsTo(baseUniformType, CommonPasteboardType::url); }

void PasteItemContent::saveTextContent(const TextContent& content) {
    const QString plain = content.string();
    text = plain;
    // The entries are edited in a local copy and put back at the end; with no data record the edit
    // starts from an empty list.
    std::vector<PasteItemDataStruct> entries = itemData.value_or(std::vector<PasteItemDataStruct>{});
    std::erase_if(entries, [](const PasteItemDataStruct& e) { return staleTextTypes().contains(e.type); });

    if (content.isAttributed()) {
        const AttributedString rich = content.attributedString();
        updateRtfFromAttributedString(rich);
        // Still unset when no RTF could be made from the text; the old RTF entries then go, as
        // they would show the text before the edit.
        if (rtfData) {
            bool hadRTF = false;
            for (PasteItemDataStruct& e : entries) {
                if (e.type == CommonPasteboardType::rtf) {
                    e.data = *rtfData;
                    hadRTF = true;
                }
            }
            if (!hadRTF) {
                // the new rich form goes right behind the plain text
                auto at = std::find_if(entries.begin(), entries.end(), [](const PasteItemDataStruct& e) {
                    return e.type == CommonPasteboardType::string;
                });
                // From [plain, HTML] this makes [plain, RTF, HTML]. Without a plain entry the RTF
                // is appended, and the plain text is put in front further down: [HTML] ends as
                // [plain, HTML, RTF].
                entries.insert(at == entries.end() ? at : at + 1, PasteItemDataStruct{CommonPasteboardType::rtf, *rtfData});
            }
        } else {
            removeType(entries, CommonPasteboardType::rtf);
        }
        for (PasteItemDataStruct& e : entries) {
            // HTML is refreshed where the item already had it; none is added.
            if (e.type == CommonPasteboardType::html) e.data = rich.toHTML().toUtf8();
        }
    } else {
        rtfData.reset();
        removeType(entries, CommonPasteboardType::rtf);
        removeType(entries, CommonPasteboardType::html);
    }
    setOrPrepend(entries, CommonPasteboardType::string, plain.toUtf8());

    // A link that is edited stays a link only while its text is one.
    if (isBaseTypeConformURL() && !isBaseTypeConformToFileURL()) {
        // Strict parsing alone does not suffice: a single word such as "notes" is a valid relative
        // URL, so a scheme is required as well. File URL items are kept out by the condition
        // above, and their link stays as it is.
        const QUrl url(plain.trimmed(), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty()) {
            saveURL(url);
            for (PasteItemDataStruct& e : entries) {
                // saveURL() has just set urlData, so it can be dereferenced here.
                if (e.type == CommonPasteboardType::url) e.data = *urlData;
            }
        } else {
            urlData.reset();
            removeType(entries, CommonPasteboardType::url);
        }
    }

    // Has to follow the last change to the entries and precede the move that empties them. The
    // hash of the plain text steps in when no entry holds any bytes, as after an item with only a
    // plain entry is edited to empty text.
    checksum = PasteItemDataCoding::checksum(entries).value_or(Checksum::getSHA1Hash(plain.toUtf8()));
    itemData = std::move(entries);
}

void PasteItemContent::saveURL(const QUrl& url) { urlData = url.toEncoded(); }

void PasteItemContent::updateRtfFromAttributedString(const AttributedString& string) {
    // A failed conversion clears the old rich text instead of keeping it; saveTextContent() relies
    // on this to notice the failure.
    if (const auto data = string.createData()) rtfData = *data;
    else rtfData.reset();
}
