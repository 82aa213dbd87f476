/*
 * Turns dragged items into one drag's data and writes promised picture files as late as possible.
 * The constructor sorts the entries' MIME targets into ready answers and a list of links;
 * retrieveData then serves a drop target from those, from the payload or from the stored
 * representations. A request for the URI list goes through uris and promisedFilePaths to
 * writePromise, which makes the folder and the files. Those methods are const, so their results
 * sit in mutable members that later requests reuse. Listing the formats writes nothing.
 */
#include "Quillmar/Capture/DragOutProvider.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/MimeTypes.h"
#include "Quillmar/Capture/ItemOperations.h"
#include "Quillmar/Capture/TextForms.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("NSFilePromiseProviderDelegate");
    return l;
}

// Leaves room under the 255-byte name limit common on Linux file systems, because writePromise may
// still add a number such as " 2" after the name was sanitized.
constexpr int kMaxFileNameBytes = 200;
constexpr int kMaxExtensionBytes = 16;

} // namespace

DragOutProvider::Entry DragOutProvider::imageEntry(const PasteItem& item, QString fileType, QString fileName) {
    Entry e;
    e.pasteboardItem = dataPasteboardItem(item);
    e.promisesFile = true;
    e.fileType = std::move(fileType);
    e.fileName = std::move(fileName);
    e.content = item.content(true);
    return e;
}

// m_written takes its size from m_entries, not from the moved-from parameter, which works because
// m_entries is declared before it. The slots start empty, meaning no write was tried yet.
DragOutProvider::DragOutProvider(QByteArray itemPayload, std::vector<Entry> entries)
    : m_payload(std::move(itemPayload)), m_entries(std::move(entries)), m_written(m_entries.size()) {
    std::vector<pasteboard::PasteboardItem> items;
    for (const Entry& e : m_entries) items.push_back(e.pasteboardItem);
    for (auto& target : pasteboard::mime::targetsForItems(items)) {
        // The links are held back from m_targets because retrieveData must answer this type with
        // the promised files and the links merged in one list.
        if (target.target == QLatin1String(pasteboard::mime::kURIList)) {
            m_linkURIs = pasteboard::mime::parseURIList(target.data);
            continue;
        }
        // A drag is not a cut or copy of files for the clipboard.
        if (target.target == QLatin1String(pasteboard::mime::kGnomeCopiedFiles)) continue;
        m_targets.emplace_back(target.target, target.data);
    }
}

DragOutProvider::DragOutProvider(const PasteItem& item, QByteArray itemPayload, QString fileType, QString fileName)
    : DragOutProvider(std::move(itemPayload), {imageEntry(item, std::move(fileType), std::move(fileName))}) {}

DragOutProvider::~DragOutProvider() = default;

QStringList DragOutProvider::writableTypes() const {
    QStringList types;
    const bool promise = std::any_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.promisesFile; });
    if (promise || !m_linkURIs.isEmpty()) types << QString::fromLatin1(kFilePromiseType);
    types << QString::fromLatin1(kItemDragType);
    for (const Entry& e : m_entries)
        for (const QString& t : e.pasteboardItem.types())
            if (!types.contains(t)) types << t;
    return types;
}

QStringList DragOutProvider::formats() const {
    QStringList out = writableTypes();
    for (const auto& [target, data] : m_targets)
        if (!out.contains(target)) out << target;
    return out;
}

bool DragOutProvider::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

std::optional<QByteArray> DragOutProvider::storedData(const QString& type) const {
    for (const Entry& e : m_entries)
        if (auto data = e.pasteboardItem.data(type)) return data;
    return std::nullopt;
}

// Calling this writes the promised files not yet tried, so it belongs in the data request and not
// in formats or hasFormat, which a target may call while the drag merely hovers.
QStringList DragOutProvider::uris() const {
    QStringList out;
    for (const QString& path : promisedFilePaths()) out << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return out + m_linkURIs;
}

QVariant DragOutProvider::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1String(kFilePromiseType)) {
        const QStringList list = uris();
        if (list.isEmpty()) return {};
        if (type.id() == QMetaType::QByteArray || type.id() == QMetaType::QString)
            return pasteboard::mime::formatURIList(list);
        QVariantList urls;
        for (const QString& u : list) urls << QUrl(u);
        return urls;
    }
    if (mimeType == QLatin1String(kItemDragType)) return m_payload;
    for (const auto& [target, data] : m_targets)
        if (target == mimeType) return data;
    if (auto data = storedData(mimeType)) return *data;
    return {};
}

QStringList DragOutProvider::promisedFilePaths() const {
    QStringList paths;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].promisesFile) continue;
        // A slot has three states: no value means not tried, an empty string means failed,
        // otherwise it is the path. Since a failure is stored too, the write is not tried again on
        // a later request.
        if (!m_written[i]) m_written[i] = writePromise(i);
        if (!m_written[i]->isEmpty()) paths << *m_written[i];
    }
    return paths;
}

QString DragOutProvider::writePromise(size_t index) const {
    const Entry& entry = m_entries[index];
    // The stored picture as it is when the item has it in the file's type; else the picture
    // encoded anew.
    std::optional<QByteArray> data = entry.pasteboardItem.data(entry.fileType);
    if (!data) {
        const auto image = entry.content.getImage();
        if (image) data = entry.fileType == CommonPasteboardType::jpeg ? ImageUtils::jpegData(*image) : ImageUtils::pngData(*image);
    }
    if (!data) {
        log().debug("The dragged item has no picture to write");
        return QString();
    }
    const QString extension = entry.fileType == CommonPasteboardType::jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
    // The name is chosen after the picture data is known, so an item without a picture uses up no
    // number in promiseFileName. A given title gets the extension added whatever it holds:
    // "plan.v2" becomes "plan.v2.png".
    const QString name = entry.fileName.isEmpty() ? promiseFileName(entry.fileType)
                                                  : sanitizedFileName(entry.fileName + QLatin1Char('.') + extension);
    log().debug("Create promise name of %{public}s", entry.fileType);
    // A folder per drag, so two drags never write over each other's files.
    if (m_folder.isEmpty()) {
        const QString folder = QDir(platform::paths::privateTempDir())
                                   .filePath(QStringLiteral("drag-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        if (!platform::paths::makePrivateFolder(folder)) {
            log().error("Cannot make the folder for a dragged picture");
            return QString();
        }
        m_folder = folder;
    }
    QString path = QDir(m_folder).filePath(name);
    for (int n = 2; QFileInfo::exists(path); ++n) { // the same title twice in one drag
        const QFileInfo info(name);
        path = QDir(m_folder).filePath(QStringLiteral("%1 %2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // partial picture at path. Permissions are narrowed before the first byte is written.
    QSaveFile file(path);
    const bool opened = file.open(QIODevice::WriteOnly);
    if (opened) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!opened || file.write(*data) != data->size() || !file.commit()) {
        log().error("Cannot write the dragged picture: %{public}s", file.errorString());
        return QString();
    }
    log().debug("Write to url successfully");
    return path;
}

QString DragOutProvider::promiseFileName(const QString& fileType) {
    const QString stamp = textforms::formatDynamicDate(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    const QString extension = fileType == CommonPasteboardType::jpeg ? QStringLiteral(".jpeg") : QStringLiteral(".png");
    // Names given in this second, so that two promises never share one.
    static QString lastStamp;
    static QHash<QString, int> given;
    if (stamp != lastStamp) {
        lastStamp = stamp;
        given.clear();
    }
    // Counts are kept per extension: in one second two PNG promises get no number and " 2", while
    // a JPEG starts again without one. The statics have no lock, so callers must stay on one
    // thread.
    const int n = ++given[extension];
    return n == 1 ? stamp + extension : QStringLiteral("%1 %2%3").arg(stamp).arg(n).arg(extension);
}

// Separators are replaced before QFileInfo looks for the suffix, as it would otherwise read them
// as folders. "../a.png" becomes ".._a.png", splits into ".._a" and ".png", loses its leading dots
// and ends as "_a.png".
QString DragOutProvider::sanitizedFileName(const QString& name) {
    QString out;
    for (QChar c : name) {
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format)
            out += u'_';
        else
            out += c;
    }
    out = out.trimmed();
    QString extension = QFileInfo(out).suffix();
    if (extension.toUtf8().size() > kMaxExtensionBytes) extension.clear(); // part of the name, then
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString base = out.left(out.size() - suffix.size());
    while (base.startsWith(u'.')) base.remove(0, 1);
    // Reached by names such as ".png", whose base is empty and which becomes "Image.png".
    if (base.trimmed().isEmpty()) base = QStringLiteral("Image");
    out = base + suffix;
    // The limit counts UTF-8 bytes while chop removes UTF-16 units, hence the size is measured
    // again after each cut. A base of 250 ASCII letters with ".png" is cut to 196 letters, as 196
    // + 4 = 200.
    if (out.toUtf8().size() > kMaxFileNameBytes) {
        while (!base.isEmpty() && (base + suffix).toUtf8().size() > kMaxFileNameBytes) base.chop(1);
        // Never end inside a surrogate pair.
        if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
        out = base + suffix;
    }
    return out;
}
