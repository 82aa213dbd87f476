#pragma once
// What item creation reads from one item of a snapshot: which of its types carries the content,
// the checksum that is the store's de-duplication key, and the kind-specific fields of a new
// item (link, file path and preview, rich text from HTML or RTF, picture and PDF thumbnails).
//
// Everything here is a pure function of the snapshot (and of the file a copied file link names)
// plus writes to the content value it is given, so it runs on the store's writer thread.

#include "Quillmar/Capture/UniversalPasteboard.h"
#include "QuillmarKit/PasteItemContent.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

struct UniversalPasteboardContent {
    // Copied files are read into memory (for a preview and the stored picture) only up to this
    // size; a larger file keeps its path but not its bytes.
    static constexpr qint64 kMaxCopiedFileBytes = qint64(32) * 1024 * 1024;

    // The item's types that are public or declared, in the item's order.
    static QStringList publicTypes(const UniversalPasteboard& pb, int index);
    // The first type with data: the public and declared ones first, then any.
    static std::optional<QString> firstDataType(const UniversalPasteboard& pb, int index);
    // SHA-1 (40 hex digits) of the data of firstDataType(); none when no type has data.
    static std::optional<QString> checksum(const UniversalPasteboard& pb, int index);
    // Eight hex digits: the first four bytes of the SHA-1 of the first type with data, rich text
    // decoded and written again first, so bytes the reader drops do not count.
    static std::optional<QString> rtfNormalizedChecksum(const UniversalPasteboard& pb, int index);

    // Kind steps. Failures leave the fields of the step as they were.
    static void applyLink(const UniversalPasteboard& pb, int index, PasteItemContent& item);
    static void applyFileURL(const UniversalPasteboard& pb, int index, PasteItemContent& item);
    // The copied file when it is a picture that could be previewed (thumbnail and secondary type
    // set); otherwise none, with the secondary type set to the file's type.
    static std::optional<QUrl> fileImageURL(const UniversalPasteboard& pb, int index, PasteItemContent& item);
    static void applyHTML(const UniversalPasteboard& pb, int index, PasteItemContent& item);
    static void applyRichText(const UniversalPasteboard& pb, int index, PasteItemContent& item);
    static void applyImage(const UniversalPasteboard& pb, int index, const QString& type, PasteItemContent& item);
    static void applyPDF(const UniversalPasteboard& pb, int index, const QString& type, PasteItemContent& item);

    // What stands for the file's bookmark: the file URL in its encoded form (none when the URL
    // is not a local file).
    static void saveFileBookmark(const QUrl& url, PasteItemContent& item);

    // The data of the item's first entry of `type` (none when absent or empty).
    static std::optional<QByteArray> dataOf(const UniversalPasteboard& pb, int index, const QString& type);
    // The whole file at `path`, or none when it cannot be read or is larger than kMaxCopiedFileBytes.
    static std::optional<QByteArray> readCopiedFile(const QString& path);
    // The file URL of the item's "public.file-url" entry.
    static std::optional<QUrl> fileURL(const UniversalPasteboard& pb, int index);
};
