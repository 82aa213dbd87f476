/*
 * Fills a PasteItemContent from one kept item of a pasteboard snapshot and computes the checksums
 * that identify its content. The checksum functions and firstDataType share one search order,
 * public types before the rest, and use the first entry that has data. The apply functions each
 * handle one kind of content and set the text, rich text, thumbnail or secondary type; when their
 * entry is missing or cannot be decoded they mostly leave the item as it was. They write to the
 * same fields, so the order of calls matters: applyFileURL replaces the text, while the HTML and
 * RTF functions only fill in a missing one.
 */
#include "Quillmar/Capture/UniversalPasteboardContent.h"

#include "Quillmar/Capture/PdfPages.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/Checksum.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/StringExtensions.h"
#include "QuillmarKit/UTType.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


namespace {

const platform::Logger& log() {
    static const platform::Logger l("AnyPasteboard");
    return l;
}

const QSize kThumbnailBox(ImageUtils::kThumbnailSide, ImageUtils::kThumbnailSide);

// The folders of a copied file's path show dimmed, its name in the normal text colour. The
// store writes on a thread of its own, where no palette may be read: fixed colours stand in.
const QColor kLabelColor(0, 0, 0);
// An alpha of 66 out of 255 is about 26 percent opacity, which dims the folders.
const QColor kTertiaryLabelColor(0, 0, 0, 66);

const QString kURLName = QStringLiteral("public.url-name");
const QString kSVG = QStringLiteral("public.svg-image");

// The pointer refers into the snapshot, so it is valid only while the snapshot lives. It is null
// for a type the item lacks, but an entry with empty data is still returned, and callers that need
// content must check for that.
const PasteItemDataStruct* entryOf(const UniversalPasteboard& pb, int index, const QString& type) {
    for (const auto& e : pb.items().at(size_t(index)))
        if (e.type == type) return &e;
    return nullptr;
}

bool hasData(const UniversalPasteboard& pb, int index, const QString& type) {
    const auto* e = entryOf(pb, index, type);
    return e && !e->data.isEmpty();
}

// The order in which both checksums look for the content: the public types, then all.
QList<QStringList> checksumWalks(const UniversalPasteboard& pb, int index) {
    // For an item offering a private type and then "public.png", both with data, the first walk
    // picks the PNG although it comes second. The second walk matters only when no public type
    // gave a result; it visits the public types again.
    return {UniversalPasteboardContent::publicTypes(pb, index), pb.types(index)};
}

// The rich text of an HTML or RTF entry becomes the item's rich text; undecodable data changes
// nothing. A copy that offers no plain text of its own gets the rich text's, so that it can be
// found, shown in the plain-text style and pasted into plain fields.
void applyAttributed(const PasteItemDataStruct* entry,
                     std::optional<AttributedString> (*decode)(const QByteArray&), PasteItemContent& item) {
    if (!entry) return;
    if (const auto string = decode(entry->data)) {
        // The rich text is stored whether or not the item has text; only the plain text below
        // gives way to what is already there. Setting the copied plain text beforehand therefore
        // preserves it.
        item.updateRtfFromAttributedString(*string);
        if (!item.text || item.text->isEmpty()) {
            const QString plain = string->string();
            if (!plain.isEmpty()) item.text = plain;
        }
    }
}

} // namespace

// Identifiers that UTType cannot make a type from are skipped, and the rest keep the snapshot's
// order, which decides the type the checksums use.
QStringList UniversalPasteboardContent::publicTypes(const UniversalPasteboard& pb, int index) {
    QStringList out;
    for (const QString& id : pb.types(index)) {
        const auto type = UTType::make(id);
        if (!type) continue;
        if (type->isPublic() || type->isDeclared()) out << id;
    }
    return out;
}

// Walks and tests just as checksum() does, so it names the type whose bytes that function hashes.
std::optional<QString> UniversalPasteboardContent::firstDataType(const UniversalPasteboard& pb, int index) {
    for (const QStringList& walk : checksumWalks(pb, index))
        for (const QString& t : walk)
            if (hasData(pb, index, t)) return t;
    return std::nullopt;
}

std::optional<QString> UniversalPasteboardContent::checksum(const UniversalPasteboard& pb, int index) {
    for (const QStringList& walk : checksumWalks(pb, index)) {
        for (const QString& t : walk) {
            const auto* e = entryOf(pb, index, t);
            if (!e || e->data.isEmpty()) {
                log().debug("No data for public type %{public}s", t);
                continue;
            }
            log().debug("Create SHA1 checksum for public type %{public}s, data size: %ld", t, e->data.size());
            // Only this one entry is hashed. Copies that agree in it get the same checksum even if
            // their other types differ.
            return Checksum::getSHA1Hash(e->data);
        }
    }
    return std::nullopt;
}

std::optional<QString> UniversalPasteboardContent::rtfNormalizedChecksum(const UniversalPasteboard& pb, int index) {
    for (const QStringList& walk : checksumWalks(pb, index)) {
        for (const QString& t : walk) {
            const auto* e = entryOf(pb, index, t);
            if (!e || e->data.isEmpty()) continue;
            log().debug("Create SHA1 checksum for public type %{public}s, data size: %ld", t, e->data.size());
            QByteArray bytes = e->data;
            // RTF is decoded and written again before hashing, so the checksum follows the
            // rewritten form and not the bytes the source program produced. RTF that cannot be
            // decoded is hashed as received.
            if (t == CommonPasteboardType::rtf) {
                if (const auto decoded = AttributedString::fromRTF(e->data)) {
                    const auto encoded = decoded->createData();
                    if (!encoded) {
                        log().error("Get data from attributedString error: %{public}s",
                                    QStringLiteral("The rich text could not be written again."));
                        // Moves on to the next type with data instead of giving up, so the
                        // checksum may come from a different type than firstDataType names.
                        continue;
                    }
                    bytes = *encoded;
                }
            }
            const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
            // Keeps the first 4 of the 20 digest bytes, written as 8 hex digits: 0a 1b 2c 3d
            // becomes "0a1b2c3d".
            return QString::fromLatin1(digest.left(4).toHex());
        }
    }
    return std::nullopt;
}

// Treats an empty entry like a missing one, so a returned array always holds at least one byte.
std::optional<QByteArray> UniversalPasteboardContent::dataOf(const UniversalPasteboard& pb, int index,
                                                             const QString& type) {
    const auto* e = entryOf(pb, index, type);
    if (!e || e->data.isEmpty()) return std::nullopt;
    return e->data;
}

std::optional<QUrl> UniversalPasteboardContent::fileURL(const UniversalPasteboard& pb, int index) {
    const auto* e = entryOf(pb, index, CommonPasteboardType::fileURL);
    if (!e) return std::nullopt;
    return PasteboardExtensions::urlFromData(e->data);
}

std::optional<QByteArray> UniversalPasteboardContent::readCopiedFile(const QString& path) {
    QFile f(path);
    const QFileInfo info(path);
    // Missing paths and folders fail isFile(), and a file over the limit is turned away before
    // anything is read.
    if (!info.isFile() || info.size() > kMaxCopiedFileBytes) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The file may have grown since it was measured.
    QByteArray data = f.read(kMaxCopiedFileBytes + 1);
    // Reading one byte past the limit tells a file of exactly the limit, which is accepted, from a
    // longer one. The result is the whole file or nothing, never a cut-off part.
    if (data.size() > kMaxCopiedFileBytes) return std::nullopt;
    return data;
}

void UniversalPasteboardContent::applyLink(const UniversalPasteboard& pb, int index, PasteItemContent& item) {
    const auto& url = pb.urls().at(size_t(index));
    if (!url) return;
    item.saveURL(*url);
    // The presence of a readable URL name marks the link as text in the secondary type; the name
    // itself is not stored here.
    if (pb.string(index, kURLName)) item.secondaryUniformType = CommonPasteboardType::text;
}

void UniversalPasteboardContent::saveFileBookmark(const QUrl& url, PasteItemContent& item) {
    // The bookmark is simply the encoded URL. For a URL that is not a local file an earlier
    // bookmark is cleared, so the item cannot keep pointing at another file.
    if (url.isLocalFile()) item.fileUrlData = url.toEncoded();
    else item.fileUrlData.reset();
}

void UniversalPasteboardContent::applyFileURL(const UniversalPasteboard& pb, int index, PasteItemContent& item) {
    const auto url = fileURL(pb, index);
    if (!url) return;
    const QString path = url->isLocalFile() ? url->toLocalFile() : url->path();
    item.text = path;
    saveFileBookmark(*url, item);

    AttributedString string(path);
    // The whole path is dimmed first and the name is coloured over it, so this order matters. For
    // "/home/a/b.txt", 13 characters long with a 5-character name, the second range starts at 8.
    // If the name is not the tail of the path, the range would be wrong, so everything stays
    // dimmed.
    string.setForegroundColor(0, string.length(), kTertiaryLabelColor);
    const QString name = lastPathComponent(path);
    if (!name.isEmpty() && path.endsWith(name))
        string.setForegroundColor(int(path.size() - name.size()), int(name.size()), kLabelColor);
    if (const auto data = string.createData()) item.rtfData = *data;
    else item.rtfData.reset();
}

// Returns the URL only when a thumbnail was made. A none result can still have changed the item:
// once the extension gives a type, that type is stored as the secondary type even if no picture
// could be produced.
std::optional<QUrl> UniversalPasteboardContent::fileImageURL(const UniversalPasteboard& pb, int index,
                                                            PasteItemContent& item) {
    const auto url = fileURL(pb, index);
    if (!url) return std::nullopt;
    const QString path = url->isLocalFile() ? url->toLocalFile() : url->path();
    // The type comes from the file extension alone, without looking at the contents; a name
    // without a known extension ends here with the item untouched.
    const auto type = UTType::fromFilenameExtension(QFileInfo(path).suffix());
    if (!type) return std::nullopt;
    const QString identifier = type->identifier();
    // Only files on this machine are read; a link to another host keeps its path and type.
    if (!url->isLocalFile()) {
        item.secondaryUniformType = identifier;
        return std::nullopt;
    }

    std::optional<QImage> image;
    if (identifier == kSVG) {
        if (const auto bytes = readCopiedFile(path)) {
            if (const auto text = pasteboard::decodeUTF8(*bytes)) {
                // The lazy match ends at the next quote, so only the font-family attribute goes
                // and the attributes after it on the same line stay.
                static const QRegularExpression fontFamily(QStringLiteral("font-family=\".*?\""));
                QString cleaned = *text;
                cleaned.remove(fontFamily);
                image = ImageUtils::imageFromData(cleaned.toUtf8(), kSVG);
            }
        }
    }
    // Also the second chance for an SVG that could not be read or decoded above, provided its type
    // conforms to image.
    if (!image && CommonPasteboardType::isTypeConformsTo(identifier, CommonPasteboardType::image)) {
        // Too large a file is not decoded either: it keeps its path and type only.
        if (const auto bytes = readCopiedFile(path)) image = ImageUtils::thumbnailFromData(*bytes, identifier, kThumbnailBox);
    }
    if (!image) {
        item.secondaryUniformType = identifier;
        return std::nullopt;
    }
    // The SVG branch decodes without a size limit, so its picture is brought down to the thumbnail
    // box here.
    const QImage scaled = ImageUtils::scaleToMaxSize(*image, kThumbnailBox);
    item.thumbnailImage = ImageUtils::pngData(scaled);
    // With a thumbnail the secondary type is the general image type, not the file's own, which is
    // stored only when there is no picture.
    item.secondaryUniformType = CommonPasteboardType::image;
    return url;
}

void UniversalPasteboardContent::applyHTML(const UniversalPasteboard& pb, int index, PasteItemContent& item) {
    applyAttributed(entryOf(pb, index, CommonPasteboardType::html), &AttributedString::fromHTML, item);
}

void UniversalPasteboardContent::applyRichText(const UniversalPasteboard& pb, int index, PasteItemContent& item) {
    applyAttributed(entryOf(pb, index, CommonPasteboardType::rtf), &AttributedString::fromRTF, item);
}

void UniversalPasteboardContent::applyImage(const UniversalPasteboard& pb, int index, const QString& type,
                                            PasteItemContent& item) {
    const auto* e = entryOf(pb, index, type);
    if (!e) return;
    const auto image = ImageUtils::thumbnailFromData(e->data, type, kThumbnailBox);
    // All checks come before the first assignment, so a picture that cannot be decoded leaves the
    // secondary type and thumbnail as they were.
    if (!image || image->isNull() || image->size().isEmpty()) return;
    const QImage& scaled = *image;
    item.secondaryUniformType = type;
    // JPEG data gets a JPEG thumbnail; other types get PNG, which can hold transparency that JPEG
    // would lose.
    item.thumbnailImage = type == CommonPasteboardType::jpeg ? ImageUtils::jpegData(scaled) : ImageUtils::pngData(scaled);
}

void UniversalPasteboardContent::applyPDF(const UniversalPasteboard& pb, int index, const QString& type,
                                          PasteItemContent& item) {
    const auto* e = entryOf(pb, index, type);
    if (!e) return;
    const QImage page = PdfPages::renderFirstPage(e->data, kThumbnailBox);
    // A null page, as for data that cannot be rendered, keeps any thumbnail the item has. Unlike
    // applyImage, this function never sets the secondary type.
    if (page.isNull()) return;
    item.thumbnailImage = ImageUtils::jpegData(ImageUtils::scaleToMaxSize(page, kThumbnailBox));
}
