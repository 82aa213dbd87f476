#pragma once
// An image attached to a desktop notification: a PNG file in a folder of its own inside the
// private temporary folder. The folder is removed when the last copy of the attachment goes
// away, so keep the attachment for as long as the notification may show the image.

#include <QImage>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

namespace appkit {

class NotificationAttachment {
public:
    // None when the folder or the file cannot be made or the image has no PNG form. The
    // identifier becomes the file name (characters that cannot be in a file name are replaced).
    static std::shared_ptr<const NotificationAttachment> create(const QString& identifier, const QImage& image,
                                                                const QVariantMap& options = {});
    ~NotificationAttachment();
    NotificationAttachment(const NotificationAttachment&) = delete;
    NotificationAttachment& operator=(const NotificationAttachment&) = delete;

    const QString& identifier() const { return m_identifier; } // the file name
    const QString& filePath() const { return m_filePath; }
    QUrl url() const { return QUrl::fromLocalFile(m_filePath); }
    const QVariantMap& options() const { return m_options; }

    // The file name an identifier gives ("<identifier>.png", made safe).
    static QString fileName(const QString& identifier);

private:
    NotificationAttachment(QString identifier, QString folder, QString filePath, QVariantMap options);
    QString m_identifier, m_folder, m_filePath;
    QVariantMap m_options;
};

} // namespace appkit
