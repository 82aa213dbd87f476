#include "QuillmarKit/UTType.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <vector>

namespace {

struct Entry {
    const char* identifier;
    std::vector<const char*> parents;
    std::vector<const char*> mimeTypes;  // the preferred one first
    std::vector<const char*> extensions; // the preferred one first
};

// The declared types. Parents must be declared above their children.
const std::vector<Entry>& table() {
    static const std::vector<Entry> t = {
        // roots and abstract types
        {"public.item", {}, {}, {}},
        {"public.content", {"public.item"}, {}, {}},
        {"public.data", {"public.item"}, {"application/octet-stream"}, {}},
        {"public.composite-content", {"public.content"}, {}, {}},
        {"public.archive", {"public.data"}, {}, {}},
        {"public.folder", {"public.item"}, {}, {}},
        {"public.directory", {"public.item"}, {}, {}},

        // text
        {"public.text", {"public.data", "public.content"}, {}, {}},
        {"public.plain-text", {"public.text"}, {"text/plain"}, {"txt", "text"}},
        {"public.utf8-plain-text", {"public.plain-text"}, {"text/plain;charset=utf-8"}, {}},
        {"public.utf16-plain-text", {"public.plain-text"}, {"text/plain;charset=utf-16"}, {}},
        {"public.utf16-external-plain-text", {"public.plain-text"}, {}, {}},
        {"public.url-name", {"public.utf8-plain-text"}, {}, {}},
        {"public.rtf", {"public.text"}, {"text/rtf", "application/rtf"}, {"rtf"}},
        {"public.html", {"public.text"}, {"text/html"}, {"html", "htm", "shtml"}},
        {"public.xml", {"public.text"}, {"application/xml", "text/xml"}, {"xml"}},
        {"public.mathml", {"public.xml"}, {"application/mathml+xml"}, {"mml"}},
        {"public.json", {"public.text"}, {"application/json"}, {"json"}},
        {"public.comma-separated-values-text", {"public.text"}, {"text/csv"}, {"csv"}},
        {"public.tab-separated-values-text", {"public.text"}, {"text/tab-separated-values"}, {"tsv"}},
        {"net.daringfireball.markdown", {"public.plain-text"}, {"text/markdown"}, {"md", "markdown"}},
        {"public.source-code", {"public.plain-text"}, {}, {}},
        {"public.script", {"public.source-code"}, {}, {}},
        {"public.shell-script", {"public.script"}, {"application/x-sh"}, {"sh"}},
        {"public.python-script", {"public.script"}, {"text/x-python"}, {"py"}},
        {"public.c-source", {"public.source-code"}, {"text/x-csrc"}, {"c"}},
        {"public.c-header", {"public.source-code"}, {"text/x-chdr"}, {"h"}},
        {"public.c-plus-plus-source", {"public.source-code"}, {"text/x-c++src"}, {"cpp", "cc", "cxx"}},
        {"com.netscape.javascript-source", {"public.script"}, {"text/javascript"}, {"js"}},
        {"com.apple.flat-rtfd", {"public.data", "public.composite-content"}, {}, {"rtfd"}},
        {"com.apple.webarchive", {"public.data", "public.composite-content"}, {}, {"webarchive"}},
        {"com.apple.traditional-mac-plain-text", {"public.plain-text"}, {}, {}},

        // links
        {"public.url", {"public.data"}, {"text/uri-list"}, {}},
        {"public.file-url", {"public.url"}, {}, {}},

        // documents
        {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"application/pdf"}, {"pdf"}},
        {"org.openxmlformats.wordprocessingml.document", {"public.data", "public.composite-content"},
         {"application/vnd.openxmlformats-officedocument.wordprocessingml.document"}, {"docx"}},
        {"com.microsoft.word.doc", {"public.data", "public.composite-content"}, {"application/msword"}, {"doc"}},
        {"org.oasis-open.opendocument.text", {"public.data", "public.composite-content"},
         {"application/vnd.oasis.opendocument.text"}, {"odt"}},
        {"public.zip-archive", {"public.archive"}, {"application/zip"}, {"zip"}},
        {"org.gnu.gnu-zip-archive", {"public.archive"}, {"application/gzip"}, {"gz"}},

        // images
        {"public.image", {"public.data", "public.content"}, {}, {}},
        {"public.png", {"public.image"}, {"image/png"}, {"png"}},
        {"public.jpeg", {"public.image"}, {"image/jpeg"}, {"jpeg", "jpg", "jpe"}},
        {"public.tiff", {"public.image"}, {"image/tiff"}, {"tiff", "tif"}},
        {"com.compuserve.gif", {"public.image"}, {"image/gif"}, {"gif"}},
        {"com.microsoft.bmp", {"public.image"}, {"image/bmp", "image/x-bmp"}, {"bmp"}},
        {"public.svg-image", {"public.image", "public.xml"}, {"image/svg+xml"}, {"svg", "svgz"}},
        {"org.webmproject.webp", {"public.image"}, {"image/webp"}, {"webp"}},
        {"public.heic", {"public.image"}, {"image/heic"}, {"heic"}},
        {"com.microsoft.ico", {"public.image"}, {"image/vnd.microsoft.icon", "image/x-icon"}, {"ico"}},
        {"com.apple.icns", {"public.image"}, {"image/x-icns"}, {"icns"}},

        // audio and video
        {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}},
        {"public.audio", {"public.audiovisual-content"}, {}, {}},
        {"public.mp3", {"public.audio"}, {"audio/mpeg"}, {"mp3"}},
        {"public.movie", {"public.audiovisual-content"}, {}, {}},
        {"public.mpeg-4", {"public.movie"}, {"video/mp4"}, {"mp4"}},
        {"com.apple.quicktime-movie", {"public.movie"}, {"video/quicktime"}, {"mov"}},

        // the colour of a colour picker
        {"com.apple.cocoa.pasteboard.color", {"public.data"}, {"application/x-color"}, {}},
    };
    return t;
}

struct Index {
    QHash<QString, const Entry*> byIdentifier;
    QHash<QString, QString> byExtension; // first declaring type wins
    QHash<QString, QString> byMime;
};

const Index& index() {
    static const Index idx = [] {
        Index i;
        for (const Entry& e : table()) {
            const QString id = QString::fromLatin1(e.identifier);
            i.byIdentifier.insert(id, &e);
            for (const char* x : e.extensions) {
                if (!i.byExtension.contains(QLatin1String(x))) i.byExtension.insert(QString::fromLatin1(x), id);
            }
            for (const char* m : e.mimeTypes) {
                if (!i.byMime.contains(QLatin1String(m))) i.byMime.insert(QString::fromLatin1(m), id);
            }
        }
        return i;
    }();
    return idx;
}

bool wellFormed(const QString& id) {
    if (id.isEmpty() || id.size() > 1024) return false;
    for (QChar c : id) {
        if (c.isSpace() || c.category() == QChar::Other_Control) return false;
    }
    return true;
}

QStringList parentsOf(const QString& id) {
    if (const Entry* e = index().byIdentifier.value(id)) {
        QStringList r;
        for (const char* p : e->parents) r << QString::fromLatin1(p);
        return r;
    }
    if (id.startsWith(QLatin1String("dyn."))) return {QStringLiteral("public.data")};
    return {};
}

QString normalisedMime(const QString& mime) {
    const QStringList parts = mime.toLower().split(QLatin1Char(';'));
    QString base = parts.value(0).trimmed();
    for (int i = 1; i < parts.size(); ++i) {
        const QString p = parts[i].trimmed().remove(QLatin1Char('"'));
        if (p.startsWith(QLatin1String("charset="))) {
            QString cs = p.mid(8);
            if (cs == QLatin1String("utf8")) cs = QStringLiteral("utf-8");
            return base + QStringLiteral(";charset=") + cs;
        }
    }
    return base;
}

} // namespace

std::optional<UTType> UTType::make(const QString& identifier) {
    if (!wellFormed(identifier)) return std::nullopt;
    return UTType(identifier);
}

std::optional<UTType> UTType::fromFilenameExtension(const QString& ext, const QString& conformingTo) {
    QString e = ext.toLower();
    if (e.startsWith(QLatin1Char('.'))) e.remove(0, 1);
    if (e.isEmpty()) return std::nullopt;
    QString id = index().byExtension.value(e);
    if (id.isEmpty()) {
        id = QStringLiteral("dyn.ext.") + QString::fromLatin1(QUrl::toPercentEncoding(e));
    }
    UTType t(id);
    if (!conformingTo.isEmpty() && !t.conforms(conformingTo)) return std::nullopt;
    return t;
}

std::optional<UTType> UTType::fromMIMEType(const QString& mimeType) {
    const QString n = normalisedMime(mimeType);
    QString id = index().byMime.value(n);
    if (id.isEmpty() && n.contains(QLatin1Char(';'))) id = index().byMime.value(n.section(QLatin1Char(';'), 0, 0));
    if (id.isEmpty()) return std::nullopt;
    return UTType(id);
}

bool UTType::isDeclared() const { return index().byIdentifier.contains(m_identifier); }

bool UTType::conforms(const UTType& other) const { return conforms(other.m_identifier); }

bool UTType::conforms(const QString& other) const {
    // Breadth-first over the parents; the table is a small acyclic graph.
    QStringList todo{m_identifier};
    QSet<QString> seen;
    while (!todo.isEmpty()) {
        const QString id = todo.takeFirst();
        if (id == other) return true;
        if (seen.contains(id)) continue;
        seen.insert(id);
        todo << parentsOf(id);
    }
    return false;
}

QStringList UTType::parents() const { return parentsOf(m_identifier); }

QStringList UTType::mimeTypes() const {
    QStringList r;
    if (const Entry* e = index().byIdentifier.value(m_identifier)) {
        for (const char* m : e->mimeTypes) r << QString::fromLatin1(m);
    }
    return r;
}

QString UTType::preferredMIMEType() const { return mimeTypes().value(0); }

QStringList UTType::filenameExtensions() const {
    QStringList r;
    if (const Entry* e = index().byIdentifier.value(m_identifier)) {
        for (const char* x : e->extensions) r << QString::fromLatin1(x);
    }
    return r;
}

QString UTType::preferredFilenameExtension() const { return filenameExtensions().value(0); }

QStringList UTType::declaredIdentifiers() {
    QStringList r;
    for (const Entry& e : table()) r << QString::fromLatin1(e.identifier);
    return r;
}
