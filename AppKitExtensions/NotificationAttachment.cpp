/*
 * Writes an image as a PNG into a newly named folder and ties the folder's life to an object.
 * create() takes the steps that can fail first and builds the object last, so a failure leaves the
 * caller with a null pointer; from then on the destructor is what removes the folder.
 */
#include "AppKitExtensions/NotificationAttachment.h"

#include "AppKitExtensions/Image.h"
#include "Platform/Core/Paths.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace appkit {

// "a/b" becomes "a_b.png". Length is counted in UTF-8 bytes, not characters: 100 characters of
// three bytes each are cut to 66, which is 198 bytes.
QString NotificationAttachment::fileName(const QString& identifier) {
    QString name;
    name.reserve(identifier.size());
    for (QChar c : identifier) name += (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f) ? QChar(u'_') : c;
    // Keep the name within what file systems allow (255 bytes with the extension).
    while (name.toUtf8().size() > 200) name.chop(1);
    return name + QStringLiteral(".png");
}

NotificationAttachment::NotificationAttachment(QString identifier, QString folder, QString filePath, QVariantMap options)
    : m_identifier(std::move(identifier)), m_folder(std::move(folder)), m_filePath(std::move(filePath)),
      m_options(std::move(options)) {}

NotificationAttachment::~NotificationAttachment() {
    if (!m_folder.isEmpty()) QDir(m_folder).removeRecursively();
}

std::shared_ptr<const NotificationAttachment> NotificationAttachment::create(const QString& identifier, const QImage& image,
                                                                             const QVariantMap& options) {
    const QString base = platform::paths::privateTempDir();
    if (base.isEmpty()) return nullptr;
    // A new UUID for each attachment keeps two with the same identifier from sharing a file or
    // deleting each other's folder.
    const QString folder = QDir(base).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!platform::paths::makePrivateFolder(folder)) return nullptr;
    const QString name = fileName(identifier);
    const QString path = QDir(folder).filePath(name);
    const auto png = pngData(image);
    QFile file(path);
    // The PNG is tested first, so no file is created for an image that cannot be encoded. A short
    // write counts as failure.
    if (!png || !file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(*png) != png->size()) {
        file.close();
        // No object owns the folder yet, so it has to be removed here.
        QDir(folder).removeRecursively();
        return nullptr;
    }
    file.close();
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<const NotificationAttachment>(new NotificationAttachment(name, folder, path, options));
}

} // namespace appkit
