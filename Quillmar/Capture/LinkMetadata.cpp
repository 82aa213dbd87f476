/*
 * Fetches a web page for a link, reads a title out of it and stores that title on the item the
 * link came from. LinkMetadataFetcher queues a FetchMetadataOperation, whose main() blocks its own
 * thread while a LinkMetadataProvider does the network work on the main thread; the two meet in a
 * shared State guarded by a mutex. The provider follows redirects itself, collects a limited
 * number of bytes and passes them to pageTitle(), which decodes the page and scans its tags. When
 * the operation finishes, its completion block hands the title to a background store task, which
 * looks the item up again by its object ID.
 */
#include "Quillmar/Capture/LinkMetadata.h"

#include "Quillmar/Capture/LinkMetadataHandOff.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Publish.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <unicode/ucnv.h>

#include <cctype>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

const platform::Logger providerLogger("LinkMetadataProvider");
const platform::Logger operationLogger("FetchMetadataOperation");
const platform::Logger delegateLogger("SyncDelegate");

// ----- Character sets -----

bool isHTTP(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The value of a "charset=" parameter in a header or a meta content text.
QByteArray charsetParameter(const QByteArray& text) {
    const QByteArray lower = text.toLower();
    const qsizetype at = lower.indexOf("charset");
    if (at < 0) return {};
    // Skips the seven letters of "charset". From there, `text/html; Charset = "UTF-8"; x=1` yields
    // utf-8: spaces around the equals sign are passed over, the quotes are dropped and the result
    // is lower case.
    qsizetype i = at + 7;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || text[i] != '=') return {};
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    QByteArray value;
    const char quote = i < text.size() && (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
    if (quote) ++i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // A quoted value ends only at the same quote, so it may hold a semicolon or a space; an
        // unquoted one ends at the first separator. A quote that is never closed takes the rest of
        // the text.
        if (quote ? c == quote : (c == ';' || c == ' ' || c == '\t' || c == '"' || c == '\'')) break;
        value.append(c);
    }
    return value.trimmed().toLower();
}

// The charset a <meta> tag names, found in the first bytes of the page.
QByteArray metaCharset(const QByteArray& body);

// A label as browsers read it (latin1 and ASCII mean windows-1252; UTF-16 named inside the
// page cannot be right, since the page was read as ASCII to find it).
QByteArray normalizedCharset(QByteArray label, bool fromPage) {
    // An empty label comes out empty, which decodePage() relies on to tell that the header named
    // no character set and the page itself must be asked.
    label = label.trimmed().toLower();
    if (label == "iso-8859-1" || label == "latin1" || label == "l1" || label == "ascii" || label == "us-ascii" ||
        label == "iso_8859-1" || label == "cp1252")
        return "windows-1252";
    if (label == "utf8" || label == "unicode-1-1-utf-8") return "utf-8";
    if (label == "gb2312" || label == "x-gbk") return "gbk";
    if (fromPage && label.startsWith("utf-16")) return "utf-8";
    return label;
}

QString decodeWith(const QByteArray& bytes, const QByteArray& charset) {
    // UTF-8 is also the fallback when no character set is known, when ICU does not know the name
    // and when the conversion fails, so a page always decodes to some text.
    if (charset.isEmpty() || charset == "utf-8") return QString::fromUtf8(bytes);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset.constData(), &status);
    if (U_FAILURE(status) || !converter) {
        providerLogger.debug("Unknown character set %{public}s; reading the page as UTF-8", charset);
        return QString::fromUtf8(bytes);
    }
    // ICU writes UTF-16 units into this buffer and returns their number. If the buffer were too
    // small the status would be a failure, and the page would be read as UTF-8 below.
    std::vector<UChar> out(size_t(bytes.size()) * 2 + 16);
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter, out.data(), int32_t(out.size()), bytes.constData(), int32_t(bytes.size()), &status);
    ucnv_close(converter);
    if (U_FAILURE(status)) return QString::fromUtf8(bytes);
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

// ----- A small tag scanner -----

struct Tag {
    QString name; // lower case
    bool closing = false;
    QHash<QString, QString> attributes; // names in lower case, values as written
    qsizetype end = 0;                  // just behind the '>'
};

bool isTagNameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u':' || c == u'_'; }

// Reads the tag that starts at `lt` (a '<' followed by a letter, or by '/' and a letter).
Tag readTag(const QString& s, qsizetype lt) {
    Tag tag;
    const qsizetype n = s.size();
    qsizetype i = lt + 1;
    if (i < n && s[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < n && isTagNameChar(s[i])) ++i;
    tag.name = s.mid(nameStart, i - nameStart).toLower();
    while (i < n) {
        while (i < n && (s[i].isSpace() || s[i] == u'/')) ++i;
        if (i >= n) break;
        if (s[i] == u'>') {
            ++i;
            break;
        }
        const qsizetype attrStart = i;
        while (i < n && !s[i].isSpace() && s[i] != u'=' && s[i] != u'>' && s[i] != u'/') ++i;
        // Only an equals sign without a name gets here. It must be stepped over, or the loop would
        // stay on it forever.
        if (i == attrStart) {
            ++i; // a stray character
            continue;
        }
        const QString name = s.mid(attrStart, i - attrStart).toLower();
        while (i < n && s[i].isSpace()) ++i;
        QString value;
        if (i < n && s[i] == u'=') {
            ++i;
            while (i < n && s[i].isSpace()) ++i;
            if (i < n && (s[i] == u'"' || s[i] == u'\'')) {
                const QChar quote = s[i++];
                // Inside quotes a ">" does not end the tag: `content="A > B"` gives the value A >
                // B. Without a closing quote the value runs to the end of the text, and the tag
                // ends there too.
                const qsizetype close = s.indexOf(quote, i);
                const qsizetype stop = close < 0 ? n : close;
                value = s.mid(i, stop - i);
                i = close < 0 ? n : close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < n && !s[i].isSpace() && s[i] != u'>') ++i;
                value = s.mid(valueStart, i - valueStart);
            }
        }
        // The first of several attributes with the same name wins, as in browsers.
        if (!tag.attributes.contains(name)) tag.attributes.insert(name, value);
    }
    tag.end = i;
    return tag;
}

// The elements whose content is text, not markup.
bool isRawTextElement(const QString& name) {
    static const QStringList names = {"script", "style", "textarea", "xmp", "iframe", "noembed", "noframes", "template"};
    return names.contains(name);
}

// Walks the tags of `html`; `visit` returns false to stop. `rawText` receives the text of a
// <title> (and the walk skips the content of raw-text elements).
template <typename Visit> void walkTags(const QString& html, Visit visit) {
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = html.indexOf(u'<', i);
        if (lt < 0 || lt + 1 >= n) return;
        if (html.mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
            // A comment, declaration or processing instruction that is never closed ends the walk,
            // because nothing after it can be told from its content.
            if (end < 0) return;
            i = end + 3;
            continue;
        }
        const QChar next = html[lt + 1];
        if (next == u'!' || next == u'?') {
            const qsizetype end = html.indexOf(u'>', lt);
            if (end < 0) return;
            i = end + 1;
            continue;
        }
        const bool closing = next == u'/';
        if (!(closing ? lt + 2 < n && html[lt + 2].isLetter() : next.isLetter())) {
            // A "<" that starts no tag is plain text. In "1 < 2 <b>" the walk resumes just behind
            // the first "<" and still finds the b element.
            i = lt + 1;
            continue;
        }
        Tag tag = readTag(html, lt);
        i = tag.end;
        // Closing tags are never shown to the visitor.
        if (tag.closing) continue;
        QString content;
        const bool text = tag.name == QLatin1String("title") || isRawTextElement(tag.name);
        if (text) {
            // Content is taken up to the matching closing tag without looking at markup inside it,
            // so a `<title>` written in a script's string is not mistaken for the page's own. The
            // walk then resumes at the closing tag, which is read and skipped like any other;
            // without one, the content runs to the end and the walk is over.
            const qsizetype close = html.indexOf(QLatin1String("</") + tag.name, i, Qt::CaseInsensitive);
            const qsizetype stop = close < 0 ? n : close;
            content = html.mid(i, stop - i);
            i = stop;
        }
        if (!visit(tag, content)) return;
    }
}

QByteArray metaCharset(const QByteArray& body) {
    // Read as Latin-1, every byte stays one character, so an ASCII-compatible page scans right.
    const QString head = QString::fromLatin1(body.left(16 * 1024));
    QByteArray found;
    walkTags(head, [&](const Tag& tag, const QString&) {
        // The search ends where the page body begins or after the first 16 KB, whichever comes
        // first.
        if (tag.name == QLatin1String("body")) return false;
        if (tag.name != QLatin1String("meta")) return true;
        // The short form `<meta charset=...>` is tried before the older http-equiv form. An empty
        // value in either lets the search go on to the next meta tag.
        if (tag.attributes.contains(QStringLiteral("charset"))) {
            found = tag.attributes.value(QStringLiteral("charset")).trimmed().toLatin1().toLower();
        } else if (tag.attributes.value(QStringLiteral("http-equiv")).compare(QLatin1String("content-type"), Qt::CaseInsensitive) == 0) {
            found = charsetParameter(tag.attributes.value(QStringLiteral("content")).toLatin1());
        }
        return found.isEmpty();
    });
    return found;
}

// White space runs become one space, control and formatting characters go, ends trimmed.
QString cleanTitle(const QString& raw) {
    // Entities are decoded first so that the characters they stand for are cleaned too:
    // "A&nbsp;&#10;B" becomes "A B".
    const QString decoded = decodeHTMLEntities(raw);
    QString out;
    out.reserve(decoded.size());
    bool space = false;
    for (QChar c : decoded) {
        // White space must be tested before the control category, since a line break belongs to
        // both; the other way round, "A\nB" would become "AB". The space is only remembered here
        // and written in front of the next kept character, which is why none appears at the start
        // or the end.
        if (c.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
        if (space) out += u' ';
        space = false;
        out += c;
    }
    return out;
}

// An empty jar: nothing is sent, nothing is kept.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

bool isHTMLContentType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    // A missing content type is taken as HTML, so a server that sends none can still supply a
    // title. Parameters are cut off first: "text/html; charset=utf-8" compares as "text/html".
    return type.isEmpty() || type == "text/html" || type == "application/xhtml+xml";
}

} // namespace

// ----- Page text and title -----

QString decodeHTMLEntities(const QString& text) {
    static const QHash<QString, char32_t> named = {
        {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},       {"quot", U'"'},     {"apos", U'\''},
        {"nbsp", 0xA0},     {"iexcl", 0xA1},    {"cent", 0xA2},     {"pound", 0xA3},    {"curren", 0xA4},
        {"yen", 0xA5},      {"brvbar", 0xA6},   {"sect", 0xA7},     {"uml", 0xA8},      {"copy", 0xA9},
        {"ordf", 0xAA},     {"laquo", 0xAB},    {"not", 0xAC},      {"shy", 0xAD},      {"reg", 0xAE},
        {"macr", 0xAF},     {"deg", 0xB0},      {"plusmn", 0xB1},   {"sup2", 0xB2},     {"sup3", 0xB3},
        {"acute", 0xB4},    {"micro", 0xB5},    {"para", 0xB6},     {"middot", 0xB7},   {"cedil", 0xB8},
        {"sup1", 0xB9},     {"ordm", 0xBA},     {"raquo", 0xBB},    {"frac14", 0xBC},   {"frac12", 0xBD},
        {"frac34", 0xBE},   {"iquest", 0xBF},   {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
        {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},    {"Ccedil", 0xC7},
        {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},    {"Euml", 0xCB},     {"Igrave", 0xCC},
        {"Iacute", 0xCD},   {"Icirc", 0xCE},    {"Iuml", 0xCF},     {"ETH", 0xD0},      {"Ntilde", 0xD1},
        {"Ograve", 0xD2},   {"Oacute", 0xD3},   {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},
        {"times", 0xD7},    {"Oslash", 0xD8},   {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},
        {"Uuml", 0xDC},     {"Yacute", 0xDD},   {"THORN", 0xDE},    {"szlig", 0xDF},    {"agrave", 0xE0},
        {"aacute", 0xE1},   {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
        {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},   {"ecirc", 0xEA},
        {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},   {"icirc", 0xEE},    {"iuml", 0xEF},
        {"eth", 0xF0},      {"ntilde", 0xF1},   {"ograve", 0xF2},   {"oacute", 0xF3},   {"ocirc", 0xF4},
        {"otilde", 0xF5},   {"ouml", 0xF6},     {"divide", 0xF7},   {"oslash", 0xF8},   {"ugrave", 0xF9},
        {"uacute", 0xFA},   {"ucirc", 0xFB},    {"uuml", 0xFC},     {"yacute", 0xFD},   {"thorn", 0xFE},
        {"yuml", 0xFF},     {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},
        {"Yuml", 0x178},    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},   {"ensp", 0x2002},
        {"emsp", 0x2003},   {"thinsp", 0x2009}, {"zwnj", 0x200C},   {"zwj", 0x200D},    {"lrm", 0x200E},
        {"rlm", 0x200F},    {"ndash", 0x2013},  {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
        {"sbquo", 0x201A},  {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"dagger", 0x2020},
        {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026}, {"permil", 0x2030}, {"prime", 0x2032},
        {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},   {"trade", 0x2122},  {"larr", 0x2190},
        {"rarr", 0x2192},   {"hearts", 0x2665},
    };
    if (!text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i] != u'&') {
            out += text[i++];
            continue;
        }
        qsizetype j = i + 1;
        if (j < n && text[j] == u'#') {
            ++j;
            const bool hex = j < n && (text[j] == u'x' || text[j] == u'X');
            if (hex) ++j;
            const qsizetype digitsStart = j;
            while (j < n && (hex ? isxdigit(text[j].unicode()) && text[j].unicode() < 128 : text[j].isDigit())) ++j;
            // No digits or more than eight means this is not taken as a reference, and the "&" is
            // copied as text. Eight digits fit an unsigned 32-bit number in either base.
            if (j == digitsStart || j - digitsStart > 8) {
                out += text[i++];
                continue;
            }
            bool ok = false;
            uint code = text.mid(digitsStart, j - digitsStart).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogates and values beyond the Unicode range become the replacement
            // character U+FFFD, so the text never receives an invalid code point.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
            // The semicolon is optional after a number but required after a name below: "&#65"
            // gives "A", while "&copy" without one stays as written.
            if (j < n && text[j] == u';') ++j;
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
            i = j;
            continue;
        }
        while (j < n && j - i <= 10 && text[j].isLetterOrNumber() && text[j].unicode() < 128) ++j;
        if (j < n && text[j] == u';') {
            const auto found = named.constFind(text.mid(i + 1, j - i - 1));
            if (found != named.cend()) {
                const char32_t c = *found;
                out += QString::fromUcs4(&c, 1);
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

QString decodePage(const QByteArray& body, const QByteArray& contentType) {
    // A byte order mark outranks every label and is removed before decoding, so it cannot end up
    // in the text. After it come the header, then the page's own meta tag, then UTF-8.
    if (body.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(body.mid(3));
    if (body.startsWith("\xFE\xFF")) return decodeWith(body.mid(2), "utf-16be");
    if (body.startsWith("\xFF\xFE")) return decodeWith(body.mid(2), "utf-16le");
    QByteArray charset = normalizedCharset(charsetParameter(contentType), false);
    if (charset.isEmpty()) charset = normalizedCharset(metaCharset(body), true);
    return decodeWith(body, charset);
}

std::optional<QString> pageTitle(const QByteArray& body, const QByteArray& contentType) {
    const QString html = decodePage(body, contentType);
    std::optional<QString> ogTitle, title;
    walkTags(html, [&](const Tag& tag, const QString& content) {
        // Only the first title element counts, even when it is empty; later ones, such as those
        // inside embedded drawings, are ignored.
        if (tag.name == QLatin1String("title") && !title) {
            title = cleanTitle(content);
        } else if (tag.name == QLatin1String("meta")) {
            QString property = tag.attributes.value(QStringLiteral("property"));
            // Some pages put og:title in the name attribute instead of property; both are
            // accepted.
            if (property.isEmpty()) property = tag.attributes.value(QStringLiteral("name"));
            if (property.trimmed().compare(QLatin1String("og:title"), Qt::CaseInsensitive) == 0 &&
                tag.attributes.contains(QStringLiteral("content"))) {
                const QString value = cleanTitle(tag.attributes.value(QStringLiteral("content")));
                if (!value.isEmpty()) ogTitle = value;
            }
        }
        // The walk goes on after a title element because an og:title found later is preferred.
        // With `<title>Shop</title>` followed by an og:title of "Red shoes", the result is "Red
        // shoes"; an empty og:title is passed over and "Shop" stays.
        return !ogTitle.has_value();
    });
    if (ogTitle) return ogTitle;
    if (title && !title->isEmpty()) return title;
    return std::nullopt;
}

// ----- Provider -----

LinkMetadataProvider::LinkMetadataProvider(LinkFetchLimits limits, QObject* parent)
    : QObject(parent), m_limits(limits), m_network(new QNetworkAccessManager(this)), m_deadline(new QTimer(this)) {
    m_network->setCookieJar(new NoCookieJar(m_network));
    // Redirects are followed here, one checked step at a time.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // With strict transport security on, Qt would keep a list of hosts and rewrite later http
    // addresses to https; with it off, each address is requested as given.
    m_network->setStrictTransportSecurityEnabled(false);
    // Authentication requests stay unanswered: the request then fails.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        providerLogger.info("Fetching metadata for %{public}s timed out", platform::loggedURL(m_originalURL));
        complete(std::nullopt, QStringLiteral("timed out"));
    });
}

// Only the reply is dropped. A provider destroyed before its fetch has ended does not call its
// completion.
LinkMetadataProvider::~LinkMetadataProvider() { dropReply(); }

// Starts the one fetch a provider can do: once complete() has run, m_done stays set and a later
// result would be ignored.
void LinkMetadataProvider::startFetchingMetadata(const QUrl& url, Completion completion) {
    m_completion = std::move(completion);
    m_originalURL = url;
    if (!isHTTP(url)) {
        providerLogger.info("Not fetching %{public}s: only http and https links are fetched", platform::loggedURL(url));
        // The refusal is delivered from the event loop, so the completion does not run inside this
        // call while the caller is still setting up.
        QTimer::singleShot(0, this, [this] { complete(std::nullopt, QStringLiteral("only http and https links are fetched")); });
        return;
    }
    QUrl target = url;
    // User information is not sent and the fragment means nothing to a server. The original URL
    // stays in m_originalURL, which is what the metadata reports.
    target.setUserInfo(QString());
    target.setFragment(QString());
    providerLogger.debug("Fetching metadata for %{public}s", platform::loggedURL(target));
    // Started once for the whole fetch, so all redirects share this time. The transfer timeout set
    // in request() only notices a connection on which nothing moves, and each new request gets its
    // own.
    m_deadline->start(m_limits.timeout);
    request(target);
}

void LinkMetadataProvider::request(const QUrl& url) {
    m_currentURL = url;
    // A redirect's own body may already have been collected; it must not be put in front of the
    // next page.
    m_body.clear();
    m_truncated = false;
    QNetworkRequest request(url);
    request.setTransferTimeout(int(m_limits.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1");
    // Asking for the plain form keeps the byte limit simple: the bytes counted are the ones the
    // title is read from. Qt also leaves decompression to the caller once this header is set by
    // hand.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/5.0 (X11; Linux x86_64) Quillmar"));
    m_reply = m_network->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &LinkMetadataProvider::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &LinkMetadataProvider::onFinished);
}

void LinkMetadataProvider::dropReply() {
    if (!m_reply) return;
    QNetworkReply* reply = m_reply;
    // The member is cleared and the signals are disconnected before abort(), because abort() emits
    // finished() at once and would lead back into onFinished(). The reply is deleted later since
    // this often runs inside one of its own signals.
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning()) reply->abort();
    reply->deleteLater();
}

void LinkMetadataProvider::cancel() {
    if (m_done) return;
    complete(std::nullopt, QStringLiteral("cancelled"));
}

// The reason a redirect to `target` is not followed; empty when it may be.
QString LinkMetadataProvider::redirectRefusal(const QUrl& target) const {
    // Counted before the step is taken: with a limit of 5, five redirects are followed and the
    // sixth is refused. Going from http to https is allowed, the reverse is not.
    if (m_redirects >= m_limits.maxRedirects) return QStringLiteral("too many redirects");
    if (!isHTTP(target)) return QStringLiteral("a redirect to another kind of address");
    if (m_currentURL.scheme().toLower() == QLatin1String("https") && target.scheme().toLower() != QLatin1String("https"))
        return QStringLiteral("a redirect from https to http");
    if (!target.userInfo().isEmpty()) return QStringLiteral("a redirect with credentials");
    return {};
}

void LinkMetadataProvider::onReadyRead() {
    if (!m_reply || m_done || m_truncated) return;
    // Reads no more than what is left of the limit. With a limit of 1000 bytes, 900 collected and
    // 200 waiting, 100 are taken and the page is then finished early. A page of exactly 1000 bytes
    // whose reply has already finished is not cut and goes on through onFinished().
    const qint64 room = m_limits.maxBodyBytes - m_body.size();
    if (room > 0) m_body += m_reply->read(room);
    if (m_body.size() >= m_limits.maxBodyBytes && (m_reply->bytesAvailable() > 0 || !m_reply->isFinished())) {
        // Enough of the page: the title is read from what came so far.
        m_truncated = true;
        finishPage();
    }
}

void LinkMetadataProvider::onFinished() {
    if (m_done || !m_reply) return;
    // Collects bytes that arrived with the end of the reply. This can itself reach the limit and
    // complete the fetch, hence the second check.
    onReadyRead();
    if (m_done || m_truncated) return;
    QNetworkReply* reply = m_reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status >= 300 && status < 400 && location.isValid() && !location.isEmpty()) {
        // The location may be relative, so it is resolved against the address just requested, not
        // the one the fetch began with.
        const QUrl target = m_currentURL.resolved(location);
        const QString refusal = redirectRefusal(target);
        if (!refusal.isEmpty()) {
            providerLogger.info("Fetching metadata for %{public}s stopped: %{public}s", platform::loggedURL(m_originalURL), refusal);
            complete(std::nullopt, refusal);
            return;
        }
        ++m_redirects;
        dropReply();
        request(target);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Not the reply's own error text: it carries the whole address, query included.
        complete(std::nullopt, status > 0 ? QStringLiteral("HTTP status %1").arg(status)
                                          : QStringLiteral("network error %1").arg(int(reply->error())));
        return;
    }
    finishPage();
}

void LinkMetadataProvider::finishPage() {
    QNetworkReply* reply = m_reply;
    if (!reply) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Needed here as well as in onFinished(): a long error or redirect body can reach the byte
    // limit first and arrive here before its status has been looked at.
    if (status >= 300) {
        complete(std::nullopt, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QByteArray contentType = reply->rawHeader("Content-Type");
    LinkMetadata metadata{m_originalURL, m_currentURL, std::nullopt};
    // A page that is not HTML still counts as fetched; it only has no title, and saveLinkTitle()
    // then changes nothing.
    if (isHTMLContentType(contentType)) metadata.title = pageTitle(m_body, contentType);
    complete(std::move(metadata), QString());
}

// Every outcome ends here, and m_done lets only the first one through, so the completion is called
// once even if a timeout, a cancel and a finished reply come close together. The completion is
// called last, after the timer and the reply have been dealt with.
void LinkMetadataProvider::complete(std::optional<LinkMetadata> metadata, const QString& error) {
    if (m_done) return;
    m_done = true;
    m_deadline->stop();
    dropReply();
    m_body.clear();
    if (!error.isEmpty())
        providerLogger.debug("No metadata for %{public}s: %{public}s", platform::loggedURL(m_originalURL), error);
    if (auto completion = std::move(m_completion)) completion(std::move(metadata), error);
}

// ----- Operation -----

struct FetchMetadataOperation::State {
    QUrl url;
    LinkFetchLimits limits;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool done = false;      // the fetch completed, or the operation stopped waiting for it
    bool cancelled = false;
    std::optional<LinkMetadata> metadata;
    QPointer<LinkMetadataProvider> provider; // main thread only
};

FetchMetadataOperation::FetchMetadataOperation(QUrl url, LinkFetchLimits limits) : m_state(std::make_shared<State>()) {
    m_state->url = std::move(url);
    m_state->limits = limits;
    operationLogger.debug("Fetch Metadata Operation Created");
}

FetchMetadataOperation::~FetchMetadataOperation() { operationLogger.debug("Fetch Metadata Operation deinit"); }

QUrl FetchMetadataOperation::url() const { return m_state->url; }

std::optional<LinkMetadata> FetchMetadataOperation::metadata() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->metadata;
}

void FetchMetadataOperation::cancel() {
    platform::Operation::cancel();
    {
        // The flag is set under the mutex so that the change cannot fall between the waiting
        // thread's check and its going to sleep, where the wake-up would be lost.
        std::lock_guard lock(m_state->mutex);
        m_state->cancelled = true;
    }
    m_state->changed.notify_all();
}

// Blocks its thread until the fetch ends, the operation is cancelled or the time is up. It must
// not run on the main thread, which has to be free to run the block posted here.
void FetchMetadataOperation::main() {
    operationLogger.debug("Fetch Metadata Operation Start");
    auto state = m_state;
    platform::detail::postToMain([state] {
        {
            std::lock_guard lock(state->mutex);
            if (state->done) return; // the operation gave up before the main thread got here
        }
        auto* provider = new LinkMetadataProvider(state->limits, QCoreApplication::instance());
        state->provider = provider;
        provider->startFetchingMetadata(state->url, [state, provider](std::optional<LinkMetadata> metadata, QString) {
            {
                std::lock_guard lock(state->mutex);
                // A result that comes after the operation stopped waiting is discarded, so
                // metadata() no longer changes once main() has moved on.
                if (!state->done) state->metadata = std::move(metadata);
                state->done = true;
            }
            state->changed.notify_all();
            provider->deleteLater();
        });
    });

    // The fetch ends itself at its time limit; the grace covers a main thread that is late.
    const auto limit = state->limits.timeout + std::chrono::seconds(2);
    bool timedOut = false;
    {
        std::unique_lock lock(state->mutex);
        // The wait returns the condition's value at the end, so it is false only when the limit
        // passed with neither flag set. A cancel therefore does not count as a timeout.
        timedOut = !state->changed.wait_for(lock, limit, [&] { return state->done || state->cancelled; });
        // Set under the same lock as the check. A start block that has not run yet will see it and
        // return without making a provider.
        state->done = true;
    }
    if (timedOut || isCancelled()) {
        if (timedOut) operationLogger.info("Fetching metadata for %{public}s took too long", platform::loggedURL(state->url));
        platform::detail::postToMain([state] {
            // The provider is reached only on the main thread. The pointer is null when none was
            // made or when it has already been deleted.
            if (state->provider) state->provider->cancel();
        });
    }
    finish();
}

// ----- Hand-off -----

LinkMetadataFetcher::LinkMetadataFetcher(platform::OperationQueue& syncQueue, PersistenceController& controller,
                                         LinkFetchLimits limits)
    : m_queue(syncQueue), m_controller(controller), m_limits(limits), m_alive(std::make_shared<bool>(true)) {}

// Clears the shared flag, so completion blocks that check it from now on return before using this
// object. The hand-off is reset only if this object installed it.
LinkMetadataFetcher::~LinkMetadataFetcher() {
    *m_alive = false;
    if (m_installed) LinkMetadataHandOff::setHandler({});
}

void LinkMetadataFetcher::installAsHandOff() {
    // The handler keeps a weak reference, so it neither prolongs the flag's life nor calls into a
    // fetcher whose flag is gone or cleared.
    std::weak_ptr<bool> alive = m_alive;
    LinkMetadataHandOff::setHandler([this, alive](const QUrl& url, const store::ObjectID& objectID) {
        const auto still = alive.lock();
        if (still && *still) addFetchMetadataOperation(url, objectID);
    });
    m_installed = true;
}

void LinkMetadataFetcher::addFetchMetadataOperation(const QUrl& url, const store::ObjectID& objectID) {
    const QString logged = platform::loggedURL(url);
    delegateLogger.debug("Add url %{public}s to fetch metadata queue", logged);
    auto operation = std::make_shared<FetchMetadataOperation>(url, m_limits);
    std::weak_ptr<bool> alive = m_alive;
    // The block holds its operation until it has run (the operation lets go of its block when
    // it finishes, so the two do not keep each other).
    FetchMetadataOperation* raw = operation.get();
    operation->setCompletionBlock([this, keep = operation, raw, alive, objectID, logged]() mutable {
        delegateLogger.debug("Fetching metadata for %{public}s is completed", logged);
        // The metadata is copied out before `keep` is released, since that may be the last
        // reference to the operation and would leave `raw` dangling.
        const std::optional<LinkMetadata> metadata = raw->metadata();
        keep.reset();
        const auto still = alive.lock();
        if (!still || !*still) return;
        saveLinkTitle(metadata, objectID);
    });
    m_queue.addOperation(operation);
}

void LinkMetadataFetcher::saveLinkTitle(const std::optional<LinkMetadata>& metadata, const store::ObjectID& objectID) {
    const std::optional<QString> title = metadata ? metadata->title : std::nullopt;
    // The title is the page's own words: only whether there is one is logged.
    delegateLogger.debug("Saving metadata for %{public}s", title ? QStringLiteral("a title") : QStringLiteral("no title"));
    if (!title) return;
    // The object ID is passed instead of the item because a managed object belongs to its own
    // context; the background context looks up its own copy.
    m_controller.performBackgroundTask([title, objectID](store::Context& context) { setItemTitle(title, objectID, context); });
}

std::optional<store::Error> LinkMetadataFetcher::setItemTitle(const std::optional<QString>& title,
                                                              const store::ObjectID& objectID, store::Context& context) {
    if (!title) return std::nullopt;
    auto* item = context.existingObject<PasteItem>(objectID);
    // The item can be deleted while its page is being fetched. That is an ordinary outcome and not
    // reported as an error.
    if (!item) {
        delegateLogger.debug("The item of a fetched title no longer exists");
        return std::nullopt;
    }
    // An unchanged title returns before the item is marked unsynced, which avoids a save and
    // another upload for nothing.
    if (item->title() == *title) return std::nullopt;
    item->setTitle(*title);
    item->markUnsynced();
    auto error = context.save();
    if (error) delegateLogger.error("Saving the title of a link failed: %{public}s", error->message);
    return error;
}
