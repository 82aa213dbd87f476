/*
 * Turns the XML of the update feed into a list of releases and picks the ones newer than a given
 * version. parseAppcast makes one forward pass, holding the open item in a local and adding it to
 * the list at its end tag; readEnclosure and attribute serve that pass. newerItems then filters
 * and sorts the parsed list, and bestUpdate takes its first entry. Parse failures come back as
 * text in the result, and nothing is kept between calls.
 */
#include "Platform/Updater/Appcast.h"

#include <QXmlStreamReader>

#include <algorithm>

#include "Platform/Updater/Version.h"

namespace updater {

namespace {

// Returns the first match in document order, or a null string. Comparing name() rather than the
// qualified name lets qm:version and version both match.
QString attribute(const QXmlStreamAttributes& attributes, QLatin1String name) {
    for (const QXmlStreamAttribute& a : attributes)
        if (a.name() == name) return a.value().toString().trimmed();
    return {};
}

void readEnclosure(const QXmlStreamAttributes& a, AppcastItem& item) {
    item.fileURL = QUrl(attribute(a, QLatin1String("url")), QUrl::StrictMode);
    bool ok = false;
    const qint64 length = attribute(a, QLatin1String("length")).toLongLong(&ok);
    // A missing, unreadable, zero or negative length becomes 0, and downloadArrived then compares
    // no size: "123456" gives 123456, while "12a" and "-5" give 0.
    item.contentLength = ok && length > 0 ? length : 0;
    item.mimeType = attribute(a, QLatin1String("type"));
    item.edSignature = attribute(a, QLatin1String("edSignature"));
    if (const QString v = attribute(a, QLatin1String("version")); !v.isEmpty()) item.version = v;
    if (const QString v = attribute(a, QLatin1String("shortVersionString")); !v.isEmpty()) item.shortVersionString = v;
}

} // namespace

AppcastResult parseAppcast(const QByteArray& xml) {
    if (xml.trimmed().isEmpty()) return {std::nullopt, QStringLiteral("The update feed is empty")};
    QXmlStreamReader reader(xml);
    Appcast appcast;
    bool sawRss = false;
    bool inChannel = false;
    std::optional<AppcastItem> item;
    // Enclosure values win over the item's own elements, whatever their order.
    QString enclosureVersion, enclosureShortVersion;

    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const auto name = reader.name();
            if (!sawRss) {
                if (name != QLatin1String("rss")) return {std::nullopt, QStringLiteral("The update feed is not an RSS document")};
                sawRss = true;
            } else if (name == QLatin1String("channel")) {
                inChannel = true;
            } else if (inChannel && !item && name == QLatin1String("title")) {
                // readElementText moves the reader to the end tag and raises an error on a child
                // element, which ends the loop and rejects the feed.
                appcast.title = reader.readElementText().trimmed();
            } else if (inChannel && name == QLatin1String("item")) {
                item = AppcastItem{};
                enclosureVersion.clear();
                enclosureShortVersion.clear();
            } else if (item) {
                if (name == QLatin1String("title")) item->title = reader.readElementText().trimmed();
                else if (name == QLatin1String("description")) item->itemDescription = reader.readElementText().trimmed();
                else if (name == QLatin1String("pubDate"))
                    item->date = QDateTime::fromString(reader.readElementText().trimmed(), Qt::RFC2822Date);
                else if (name == QLatin1String("version")) item->version = reader.readElementText().trimmed();
                else if (name == QLatin1String("shortVersionString"))
                    item->shortVersionString = reader.readElementText().trimmed();
                else if (name == QLatin1String("releaseNotesLink"))
                    item->releaseNotesURL = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
                else if (name == QLatin1String("enclosure")) {
                    // Read into a blank item, so the enclosure's versions stay apart from those of
                    // the item's elements until the end tag.
                    AppcastItem e;
                    readEnclosure(reader.attributes(), e);
                    item->fileURL = e.fileURL;
                    item->contentLength = e.contentLength;
                    item->mimeType = e.mimeType;
                    item->edSignature = e.edSignature;
                    enclosureVersion = e.version;
                    enclosureShortVersion = e.shortVersionString;
                }
            }
        } else if (reader.isEndElement()) {
            if (reader.name() == QLatin1String("item") && item) {
                // With 119 in the version element and 120 on the enclosure, the item ends up as
                // 120; with none on the enclosure, 119 stays.
                if (!enclosureVersion.isEmpty()) item->version = enclosureVersion;
                if (!enclosureShortVersion.isEmpty()) item->shortVersionString = enclosureShortVersion;
                // An address such as update.deb has no scheme and counts as relative, so that item
                // is dropped while the rest of the feed still counts.
                if (item->fileURL.isValid() && !item->fileURL.isRelative() && !item->version.isEmpty())
                    appcast.items.append(*item);
                item.reset();
            } else if (reader.name() == QLatin1String("channel")) {
                inChannel = false;
            }
        }
    }
    // An error anywhere, a cut-off document included, discards the items already read.
    if (reader.hasError())
        return {std::nullopt, QStringLiteral("The update feed is not valid XML (line %1): %2")
                                  .arg(reader.lineNumber())
                                  .arg(reader.errorString())};
    if (!sawRss) return {std::nullopt, QStringLiteral("The update feed is not an RSS document")};
    return {appcast, {}};
}

QList<AppcastItem> newerItems(const Appcast& appcast, const QString& currentVersion) {
    QList<AppcastItem> out;
    for (const AppcastItem& i : appcast.items)
        if (compareVersions(i.version, currentVersion) > 0) out.append(i);
    // The sort is stable: items of equal version keep their feed order, so the earlier one is
    // offered.
    std::stable_sort(out.begin(), out.end(),
                     [](const AppcastItem& a, const AppcastItem& b) { return compareVersions(a.version, b.version) > 0; });
    return out;
}

std::optional<AppcastItem> bestUpdate(const Appcast& appcast, const QString& currentVersion) {
    const QList<AppcastItem> newer = newerItems(appcast, currentVersion);
    if (newer.isEmpty()) return std::nullopt;
    return newer.first();
}

} // namespace updater
