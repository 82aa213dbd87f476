/*
 * Answers questions about a stored item: its links, menu titles, colours, file names and the data
 * to drag or share. The functions read the item on each call and keep no results between calls.
 * resolvedFileURL is the common gate for file items, used by openFileWithMenuTitle and
 * shareObject, and dataPasteboardItem supplies the stored types to shareObject and to the image
 * entries of a drag.
 */
#include "Quillmar/Capture/ItemOperations.h"

#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/ItemColors.h"
#include "Quillmar/Capture/PasteItemPasteboard.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

#include "AppKitExtensions/Color.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DefaultApplications.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>

namespace {
const platform::Logger logger("PasteItem+NSPasteboard");

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.open-with-%@", "Open with %@"},
    {"common.open", "Open"},
    {"common.open-file-with-%@", "Open File with %@"},
    {"menu.edit-title", "Edit Title"},
    {"menu.add-title", "Add Title"},
});

QString applicationName(const desktop::DesktopEntry& entry) { return entry.name.isEmpty() ? entry.id : entry.name; }

// Format characters include the direction marks, which can make a name appear in a different order
// than it is stored, so sanitizedFileName turns them into spaces.
bool isFormatOrControl(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

// There are three results: nothing at all when the item has no file link, an error when the link
// is not an absolute local path, or the URL. An empty but non-null value counts as an error, since
// an empty QUrl is not valid.
ResolvedFileURL resolvedFileURL(const PasteItem& item) {
    const QByteArray data = item.fileUrlData();
    if (data.isNull()) return {};
    const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || !QFileInfo(url.toLocalFile()).isAbsolute())
        return {std::nullopt, QStringLiteral("The item's file link is not a local file")};
    if (!QFileInfo::exists(url.toLocalFile()))
        logger.debug("TODO: File url is stale, should prompt user the change: %{public}s", platform::loggedURL(url));
    return {url, {}};
}

std::optional<QString> openWithMenuTitle(const PasteItem& item) {
    const auto url = item.getURL();
    if (!url) return std::nullopt;
    const auto app = desktop::defaultApplicationForURL(*url);
    if (app && app->id == QLatin1String(platform::kBundleIdentifier)) return platform::L10n::tr("common.open");
    return platform::L10n::tr("common.open-with-%@", app ? applicationName(*app) : QStringLiteral("Browser"));
}

std::optional<QString> openFileWithMenuTitle(const PasteItem& item) {
    const ResolvedFileURL file = resolvedFileURL(item);
    if (!file.ok() || !file.url) return std::nullopt;
    const auto app = desktop::defaultApplicationForURL(*file.url);
    return platform::L10n::tr("common.open-file-with-%@", app ? applicationName(*app) : QStringLiteral("Unknown App"));
}

QString editTitleMenuTitle(const PasteItem& item) {
    return platform::L10n::tr(item.getTitle() ? "menu.edit-title" : "menu.add-title");
}

std::optional<QColor> color(const PasteItem& item) {
    if (item.baseUniformType() != CommonPasteboardType::color && item.secondaryUniformType() != CommonPasteboardType::color)
        return std::nullopt;
    return appkit::colorFromHex(quint32(item.colorHex()));
}

// Works on code points, so a surrogate pair is handled as one character. "a/b..c. " turns into
// "a-b..c. ", then "a-b.c. " as repeated dots shrink, then "a-b.c" after trimming. The result can
// be empty, so callers need a fallback such as the date in imageFileName.
QString sanitizedFileName(const QString& text, int maxBytes) {
    QString cleaned;
    cleaned.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        if (c == U'/' || c == U'\\') cleaned += u'-';
        else if (isFormatOrControl(c) || QChar::isSpace(c)) cleaned += u' ';
        else cleaned += QString::fromUcs4(&c, 1);
    }
    QString out;
    out.reserve(cleaned.size());
    for (QChar c : cleaned) {
        if ((c == u'.' || c == u' ') && !out.isEmpty() && out.back() == c) continue;
        out += c;
    }
    auto trimmable = [](QChar c) { return c == u'.' || c == u' '; };
    while (!out.isEmpty() && trimmable(out.front())) out.remove(0, 1);
    while (!out.isEmpty() && trimmable(out.back())) out.chop(1);
    if (out.toUtf8().size() <= maxBytes) return out;

    // Cut between user-perceived characters, within the byte bound.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
    qsizetype cut = 0;
    // toNextBoundary returns -1 past the end, which stops the loop. With maxBytes 5, three
    // precomposed "é" take 6 bytes, so cut stops at 2 characters and 4 bytes. A first character
    // larger than the bound leaves cut at 0 and the name empty.
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        if (out.left(next).toUtf8().size() > maxBytes) break;
        cut = next;
    }
    // The cut may leave a dot or space at the end, so the tail is trimmed again.
    out.truncate(cut);
    while (!out.isEmpty() && trimmable(out.back())) out.chop(1);
    return out;
}

QString imageFileName(const PasteItem& item, const QDateTime& now) {
    QString name;
    if (const auto title = item.getTitle()) name = sanitizedFileName(*title);
    // A title made up of dots and spaces is empty by now and gets the date too. The C locale keeps
    // the digits independent of the user's language.
    if (name.isEmpty()) name = QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    // The extension is added after the byte bound was applied, so the full name can exceed it by
    // up to 5 bytes.
    return name + (item.secondaryUniformType() == CommonPasteboardType::jpeg ? QStringLiteral(".jpeg") : QStringLiteral(".png"));
}

std::optional<QByteArray> pdfData(const PasteItem& item) {
    if (item.baseUniformType() != CommonPasteboardType::pdf || !item.itemData()) return std::nullopt;
    for (const PasteItemDataStruct& entry : item.itemData()->getPasteItemDataArray())
        if (entry.type == CommonPasteboardType::pdf) return entry.data;
    return std::nullopt;
}

std::optional<AttributedString> displayText(const PasteItem& item, const QColor& background) {
    QString text = item.text();
    // Null means no text; an empty, non-null text gives "#". "ff8800" becomes "#FF8800".
    if (text.isNull()) return std::nullopt;
    text = text.toUpper();
    if (!text.startsWith(u'#')) text.prepend(u'#');
    QTextCharFormat format;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(15);
    format.setFont(font);
    format.setForeground(isLight(background, 0.5) ? darkGrayColor() : lightGrayColor());
    return AttributedString(text, format);
}

pasteboard::PasteboardItem dataPasteboardItem(const PasteItem& item) {
    std::vector<pasteboard::Representation> representations;
    if (const PasteItemData* data = item.itemData())
        for (const PasteItemDataStruct& entry : data->getPasteItemDataArray()) representations.push_back({entry.type, entry.data});
    return pasteboard::PasteboardItem(std::move(representations));
}

ShareObject shareObject(const PasteItem& item) {
    if (const auto url = item.getURL()) return {*url, {}};
    const ResolvedFileURL file = resolvedFileURL(item);
    // A bad file link ends here with its error and an empty item, and does not fall through to the
    // stored data. Without a file link the stored types are used, and an item is built by
    // makePasteboardItem if there are none.
    if (!file.ok()) return {pasteboard::PasteboardItem(), file.error};
    if (file.url) return {*file.url, {}};
    pasteboard::PasteboardItem data = dataPasteboardItem(item);
    if (!data.isEmpty()) return {std::move(data), {}};
    return {makePasteboardItem(item), {}};
}
