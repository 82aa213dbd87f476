#pragma once
// What the item browser asks of a stored item: whether it has content, its file, the titles of
// its open and title menu entries, its colour, a file name for its image, its PDF, its text as
// a colour item shows it, its data as one pasteboard item and what sharing hands on.

#include "Quillmar/Common/ItemDisplay.h"
#include "QuillmarKit/AttributedString.h"

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

class PasteItem;


// The file of a file item, or the reason it cannot be named.
struct ResolvedFileURL {
    std::optional<QUrl> url; // none when the item has no file link
    QString error;           // set when the stored file link cannot be read
    bool ok() const { return error.isEmpty(); }
};
// The stored file link as a local file URL. A file that no longer exists is still named (and
// logged). Data that is not an absolute local file URL is an error.
ResolvedFileURL resolvedFileURL(const PasteItem& item);
inline ResolvedFileURL getFileURL(const PasteItem& item) { return resolvedFileURL(item); }

// "Open with <application>" for a link item, the application being the desktop's handler of
// the link; "Open" when that is this program, "Browser" in place of a name when there is none.
// None for an item without a link.
std::optional<QString> openWithMenuTitle(const PasteItem& item);
inline std::optional<QString> openWithTitle(const PasteItem& item) { return openWithMenuTitle(item); }
// "Open File with <application>" for a file item (the desktop's default for the file's type),
// "Unknown App" in place of a name when there is none. None without a readable file link.
std::optional<QString> openFileWithMenuTitle(const PasteItem& item);
inline std::optional<QString> openFileWithTitle(const PasteItem& item) { return openFileWithMenuTitle(item); }
// "Edit Title" when the item has a title, else "Add Title".
QString editTitleMenuTitle(const PasteItem& item);
inline QString titleMenuTitle(const PasteItem& item) { return editTitleMenuTitle(item); }

// The colour of a colour item (base or secondary type the colour type), from its colorHex.
std::optional<QColor> color(const PasteItem& item);
inline std::optional<QColor> getColor(const PasteItem& item) { return color(item); }

// A name for a file made from outside text (titles come from web pages, sync and backups):
// control and formatting characters become spaces, path separators "-", runs of dots one dot,
// runs of white space one space; no dot or white space at either end; at most `maxBytes` bytes
// of UTF-8, cut between characters. Empty when nothing usable is left.
QString sanitizedFileName(const QString& text, int maxBytes = 200);

// The name an image of the item is saved or dragged out under: its title (sanitised), else the
// date "yyyy-MM-dd HH.mm.ss", then ".jpeg" for a JPEG item, else ".png".
QString imageFileName(const PasteItem& item, const QDateTime& now = QDateTime::currentDateTime());
inline QString defaultImageFileName(const PasteItem& item) { return imageFileName(item); }

// The stored PDF of a PDF item.
std::optional<QByteArray> pdfData(const PasteItem& item);
inline std::optional<QByteArray> getPDFData(const PasteItem& item) { return pdfData(item); }

// The text of a colour item as its cell and preview show it: upper case with a leading "#", in
// the system font at 15 points, dark grey over a light `background`, light grey over a dark one.
// None without text.
std::optional<AttributedString> displayText(const PasteItem& item, const QColor& background);
inline std::optional<AttributedString> getColorAttributedString(const PasteItem& item, const QColor& background) {
    return displayText(item, background);
}

inline std::optional<QImage> getAppIcon(const PasteItem& item) { return appIcon(item); }

// One pasteboard item with every stored representation, in stored order.
pasteboard::PasteboardItem dataPasteboardItem(const PasteItem& item);

// What sharing hands on: the link; else the file; else the stored data; else the item as it is
// written to the pasteboard. The error of a file link that cannot be read.
struct ShareObject {
    std::variant<QUrl, pasteboard::PasteboardItem> object;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
ShareObject shareObject(const PasteItem& item);
