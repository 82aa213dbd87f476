#pragma once
// The update feed: an RSS document whose items each describe one release.
//
//   <rss version="2.0" xmlns:qm="https://quillmar.app/xml-namespaces/update">
//     <channel>
//       <title>Quillmar</title>
//       <item>
//         <title>Version 1.2</title>
//         <pubDate>Tue, 29 Dec 2026 10:00:00 +0000</pubDate>
//         <qm:version>120</qm:version>                       (the build, compared with ours)
//         <qm:shortVersionString>1.2</qm:shortVersionString>  (the version shown)
//         <qm:releaseNotesLink>https://…/1.2.html</qm:releaseNotesLink>
//         <description><![CDATA[<p>What is new</p>]]></description>
//         <enclosure url="https://…/quillmar_1.2_amd64.deb" length="123456"
//                    type="application/vnd.debian.binary-package"
//                    qm:version="120" qm:shortVersionString="1.2"
//                    qm:edSignature="<base64 Ed25519 signature of the file>"/>
//       </item>
//     </channel>
//   </rss>
//
// Elements and attributes are matched by their local name, whatever their namespace prefix. The
// version may sit on the item or on its enclosure; the enclosure's wins.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace updater {

struct AppcastItem {
    QString title;
    QString version;            // the build number the item brings
    QString shortVersionString; // the version shown to the user (the build when absent)
    QString itemDescription;    // release notes as HTML, when inline
    QUrl releaseNotesURL;
    QDateTime date;
    QUrl fileURL;               // the enclosure
    qint64 contentLength = 0;   // 0 when the feed gives none
    QString mimeType;
    QString edSignature;        // base64

    QString displayVersionString() const { return shortVersionString.isEmpty() ? version : shortVersionString; }
};

struct Appcast {
    QString title;
    QList<AppcastItem> items;   // in feed order
};

struct AppcastResult {
    std::optional<Appcast> appcast;
    QString error;              // set when appcast is empty
};

// Items without an enclosure URL or a version are left out (they cannot be installed).
AppcastResult parseAppcast(const QByteArray& xml);

// The newest item whose version is newer than `currentVersion`, if any.
std::optional<AppcastItem> bestUpdate(const Appcast& appcast, const QString& currentVersion);
// Every item newer than `currentVersion`, newest first.
QList<AppcastItem> newerItems(const Appcast& appcast, const QString& currentVersion);

} // namespace updater
