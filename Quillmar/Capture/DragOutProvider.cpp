#include "Quillmar/Capture/DragOutProvider.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/MimeTypes.h"
#include "Quillmar/Capture/TextForms.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("ImagePromiseProvider");
    return l;
}

constexpr int kMaxFileNameBytes = 200;
constexpr int kMaxExtensionBytes = 16;

} // namespace

DragOutProvider::DragOutProvider(const PasteItem& item, QByteArray indexPath, QString fileType, QString fileName)
    : m_content(item.content(true)), m_indexPath(std::move(indexPath)), m_fileType(std::move(fileType)),
      m_fileName(std::move(fileName)) {}

DragOutProvider::~DragOutProvider() = default;

QStringList DragOutProvider::writableTypes() const {
    log().debug("Get writable types");
    return types();
}

QStringList DragOutProvider::types() const {
    QStringList types = {QString::fromLatin1(kFilePromiseType), QString::fromLatin1(kItemDragType)};
    if (m_content.itemData)
        for (const auto& entry : *m_content.itemData) types.append(entry.type);
    return types;
}

QStringList DragOutProvider::formats() const {
    QStringList out;
    for (const QString& t : types())
        if (!out.contains(t)) out.append(t);
    // The same representations under their MIME names, for other programs.
    if (m_content.itemData)
        for (const auto& entry : *m_content.itemData) {
            const QString target = pasteboard::mime::targetsForType(entry.type).value(0);
            if (!target.isEmpty() && target != QLatin1String(kFilePromiseType) && !out.contains(target)) out.append(target);
        }
    return out;
}

bool DragOutProvider::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

std::optional<QByteArray> DragOutProvider::storedData(const QString& type) const {
    if (!m_content.itemData) return std::nullopt;
    for (const auto& entry : *m_content.itemData)
        if (entry.type == type) return entry.data;
    return std::nullopt;
}

QVariant DragOutProvider::retrieveData(const QString& mimeType, QMetaType type) const {
    if (mimeType == QLatin1String(kFilePromiseType)) {
        const QString path = promisedFilePath();
        if (path.isEmpty()) return {};
        const QUrl url = QUrl::fromLocalFile(path);
        if (type.id() == QMetaType::QByteArray) return pasteboard::mime::formatURIList({url.toString(QUrl::FullyEncoded)});
        return QVariantList{url};
    }
    if (mimeType == QLatin1String(kItemDragType)) return m_indexPath;
    if (auto data = storedData(mimeType)) return *data;
    const QString identifier = pasteboard::mime::typeForTarget(mimeType);
    if (!identifier.isEmpty() && identifier != mimeType)
        if (auto data = storedData(identifier)) return pasteboard::mime::encodeTargetData(mimeType, *data);
    return {};
}

std::optional<QByteArray> DragOutProvider::imageFileData() const {
    // The stored picture as it is when the item has it in the file's type; else the picture
    // encoded anew.
    if (auto data = storedData(m_fileType)) return data;
    const auto image = m_content.getImage();
    if (!image) return std::nullopt;
    return m_fileType == CommonPasteboardType::jpeg ? ImageUtils::jpegData(*image) : ImageUtils::pngData(*image);
}

QString DragOutProvider::promisedFilePath() const {
    if (!m_writtenPath.isEmpty()) return m_writtenPath;
    const auto data = imageFileData();
    if (!data) {
        log().debug("The dragged item has no picture to write");
        return {};
    }
    const QString extension = m_fileType == CommonPasteboardType::jpeg ? QStringLiteral("jpeg") : QStringLiteral("png");
    const QString name = m_fileName.isEmpty() ? promiseFileName(m_fileType)
                                              : sanitizedFileName(m_fileName + QLatin1Char('.') + extension);
    // A folder per drop, so two drops never write over each other's file.
    const QString folder = QDir(platform::paths::privateTempDir()).filePath(
        QStringLiteral("drag-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)) {
        log().error("Cannot make the folder for a dragged picture");
        return {};
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(folder).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        log().error("Cannot write the dragged picture: %{public}s", file.errorString());
        return {};
    }
    log().debug("Wrote the dragged picture, %lld bytes", qint64(data->size()));
    m_writtenPath = path;
    return path;
}

QString DragOutProvider::promiseFileName(const QString& fileType) {
    const QString stamp = textforms::formatDynamicDate(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    return stamp + (fileType == CommonPasteboardType::jpeg ? QStringLiteral(".jpeg") : QStringLiteral(".png"));
}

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
    if (base.trimmed().isEmpty()) base = QStringLiteral("Image");
    out = base + suffix;
    if (out.toUtf8().size() > kMaxFileNameBytes) {
        while (!base.isEmpty() && (base + suffix).toUtf8().size() > kMaxFileNameBytes) base.chop(1);
        // Never end inside a surrogate pair.
        if (!base.isEmpty() && base.back().isHighSurrogate()) base.chop(1);
        out = base + suffix;
    }
    return out;
}
