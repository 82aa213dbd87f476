/*
 * Keeps formatted text in a QTextDocument that copies of a string share until one of them changes.
 * The methods that change a string call detach() first, which gives it a document of its own, and
 * only then open a cursor on it. Positions are character offsets into the document and mean the
 * same in string(), runs(), formatAt() and the editing methods. Text comes in from RTF, HTML, a
 * document or plain characters; HTML input and copied documents lose the images that are not
 * inline.
 */
#include "QuillmarKit/AttributedString.h"

#include "QuillmarKit/RTFReader.h"
#include "QuillmarKit/RTFWriter.h"

#include "Platform/Core/Logger.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AttributedString");
    return l;
}

// A document that loads nothing: no file, no network address, no default provider. Only
// images written inline as "data:" addresses are decoded.
class NoResourceDocument : public QTextDocument {
public:
    NoResourceDocument() {
        setUndoRedoEnabled(false);
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return QTextDocument::loadResource(type, name);
        log().debug("Not loading resource %{public}s", platform::redactedURL(name));
        return QVariant();
    }
};

// The documents made in this code come from here, so the loading rules above hold for each of
// them.
std::shared_ptr<QTextDocument> newDocument() { return std::make_shared<NoResourceDocument>(); }

bool isDataURL(const QString& name) { return name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive); }

// Takes out every image that is not written inline. The layout's image handler reads a picture
// named by a file path straight from the disk when the document gives it none, so such images
// must not stay in a document at all.
void removeExternalImages(QTextDocument& doc) {
    // The positions are collected first, because removing text during the walk would invalidate
    // the block and fragment iterators.
    std::vector<int> positions;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat()) continue;
            if (isDataURL(f.charFormat().toImageFormat().name())) continue;
            // Neighbouring images with the same format share one fragment, so a fragment can stand
            // for several characters.
            for (int i = 0; i < f.length(); ++i) positions.push_back(f.position() + i);
        }
    }
    if (positions.empty()) return;
    log().debug("Removed %ld images that are not inline", qsizetype(positions.size()));
    QTextCursor c(&doc);
    c.beginEditBlock();
    // Going from the back keeps the remaining positions right: with images at 3 and 7, removing 3
    // first would move the other one to 6.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        c.setPosition(*it);
        c.setPosition(*it + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.endEditBlock();
}

// Copies through a fragment into a document with the loading rules above, whatever kind of
// document the source is. An empty source gives an empty document.
std::shared_ptr<QTextDocument> copyOf(const QTextDocument& src) {
    auto doc = newDocument();
    if (!src.isEmpty()) {
        QTextCursor c(doc.get());
        c.insertFragment(QTextDocumentFragment(&src));
        removeExternalImages(*doc);
    }
    return doc;
}

// Formats compare by their properties: QTextFormat's own comparison also depends on the
// order in which the properties were set.
bool sameFormat(const QTextFormat& a, const QTextFormat& b) {
    return a.type() == b.type() && a.properties() == b.properties();
}

bool isBreak(char16_t u) {
    return u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xFDD0 || u == 0xFDD1;
}

} // namespace

AttributedString::AttributedString() : m_doc(newDocument()) {}

AttributedString::AttributedString(const QString& text, const QTextCharFormat& format) : m_doc(newDocument()) {
    if (!text.isEmpty()) QTextCursor(m_doc.get()).insertText(text, format);
}

AttributedString AttributedString::fromDocument(const QTextDocument& document) {
    AttributedString s;
    s.m_doc = copyOf(document);
    return s;
}

std::optional<AttributedString> AttributedString::fromRTF(const QByteArray& rtf) {
    AttributedString s;
    // On failure whatever the reader had already written is dropped together with s.
    if (!RTFReader::read(rtf, *s.m_doc)) return std::nullopt;
    return s;
}

std::optional<AttributedString> AttributedString::fromRTF(const QByteArray& rtf, qsizetype maxCharacters) {
    AttributedString s;
    if (!RTFReader::read(rtf, *s.m_doc, maxCharacters)) return std::nullopt;
    return s;
}

std::optional<AttributedString> AttributedString::fromHTML(const QByteArray& utf8Html) {
    if (utf8Html.isEmpty()) return std::nullopt;
    // A byte-order mark wins over the UTF-8 default, as in any HTML reader.
    if (const auto bom = QStringConverter::encodingForData(utf8Html)) {
        QStringDecoder decoder(*bom, QStringConverter::Flag::Stateless);
        return fromHTML(QString(decoder.decode(utf8Html)));
    }
    return fromHTML(QString::fromUtf8(utf8Html));
}

std::optional<AttributedString> AttributedString::fromHTML(const QString& html) {
    if (html.isEmpty()) return std::nullopt;
    AttributedString s;
    // Parsing keeps the references to outside images in the text, so they are taken out before the
    // string is handed to anyone.
    s.m_doc->setHtml(html);
    removeExternalImages(*s.m_doc);
    return s;
}

// Always holds a value; the optional never signals a failure here.
std::optional<QByteArray> AttributedString::createData() const { return toRTF(); }

QByteArray AttributedString::toRTF() const { return RTFWriter::write(*m_doc); }

QString AttributedString::toHTML() const { return m_doc->toHtml(); }

// Each break character is replaced by exactly one newline, so an index into this text is also a
// position in the document. convertForCellDisplay() relies on that.
QString AttributedString::string() const {
    QString s = m_doc->toRawText();
    for (QChar& c : s) {
        if (isBreak(c.unicode())) c = QLatin1Char('\n');
    }
    return s;
}

// The document counts its final paragraph end as a character: "abc" counts 4 and gives 3, an empty
// document counts 1 and gives 0.
int AttributedString::length() const { return std::max(0, m_doc->characterCount() - 1); }

// The runs cover 0 to length() without gaps, and neighbours with equal formats are joined. For
// "ab", a break and "cd" in one format, the fragments start at 0 and 3. The gap at 2 extends the
// first run to length 3, the second fragment then adjoins it, and one run of 5 results.
std::vector<AttributedString::Run> AttributedString::runs() const {
    std::vector<Run> out;
    const int len = length();
    int pos = 0;
    auto add = [&](int start, int length, const QTextCharFormat& f) {
        if (length <= 0) return;
        if (!out.empty() && sameFormat(out.back().format, f) && out.back().start + out.back().length == start) {
            out.back().length += length;
        } else {
            out.push_back(Run{start, length, f});
        }
    };
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid()) continue;
            const int start = std::min(f.position(), len);
            if (start > pos) {
                // breaks between fragments belong to the run before them
                if (!out.empty()) out.back().length += start - pos;
                else add(pos, start - pos, QTextCharFormat());
            }
            const int end = std::min(f.position() + f.length(), len);
            add(start, end - start, f.charFormat());
            pos = std::max(pos, end);
        }
    }
    // Breaks after the last fragment lie in no fragment and are added here. A text made only of
    // breaks becomes one run with the default format.
    if (pos < len) {
        if (!out.empty()) out.back().length += len - pos;
        else add(pos, len - pos, QTextCharFormat());
    }
    return out;
}

QTextCharFormat AttributedString::formatAt(int position) const {
    if (position < 0 || position >= length()) return QTextCharFormat();
    QTextCursor c(m_doc.get());
    // A cursor reports the format of the character before it, so it has to stand behind the one
    // asked for.
    c.setPosition(position + 1);
    return c.charFormat();
}

std::optional<QColor> AttributedString::foregroundColor(int position) const {
    const QTextCharFormat f = formatAt(position);
    // A format without a foreground still returns a brush with a colour, so the style is what
    // tells "not set" from a real black.
    if (f.foreground().style() == Qt::NoBrush) return std::nullopt;
    return f.foreground().color();
}

std::optional<QColor> AttributedString::backgroundColor(int position) const {
    const QTextCharFormat f = formatAt(position);
    if (f.background().style() == Qt::NoBrush) return std::nullopt;
    return f.background().color();
}

namespace {
// Cuts the range to the text and returns false when nothing is left. The length is compared with
// the rest of the text before anything is added, so a huge value cannot overflow: with 10
// characters, start 8 and the largest int, the range is 8 to 10. A negative start becomes 0
// without shortening the length, and a negative length selects nothing.
bool select(QTextCursor& c, int len, int start, int length) {
    const int a = std::clamp(start, 0, len);
    const int b = std::clamp(length > len - a ? len : a + length, a, len);
    if (a == b) return false;
    c.setPosition(a);
    c.setPosition(b, QTextCursor::KeepAnchor);
    return true;
}
} // namespace

void AttributedString::mergeFormat(int start, int length, const QTextCharFormat& format) {
    // Must come before the cursor is made: detaching may replace the document, and the cursor
    // would still edit the one shared with other copies.
    detach();
    QTextCursor c(m_doc.get());
    if (select(c, this->length(), start, length)) c.mergeCharFormat(format);
}

// Replaces the whole format of the range, while mergeFormat() keeps the properties that the new
// format does not set.
void AttributedString::setFormat(int start, int length, const QTextCharFormat& format) {
    detach();
    QTextCursor c(m_doc.get());
    if (select(c, this->length(), start, length)) c.setCharFormat(format);
}

void AttributedString::setForegroundColor(int start, int length, const QColor& color) {
    QTextCharFormat f;
    // Only the colour is set, so merging leaves font, links and the rest of the range as they are.
    f.setForeground(color);
    mergeFormat(start, length, f);
}

void AttributedString::setBackgroundColor(int start, int length, const QColor& color) {
    QTextCharFormat f;
    f.setBackground(color);
    mergeFormat(start, length, f);
}

void AttributedString::remove(int start, int length) {
    detach();
    QTextCursor c(m_doc.get());
    if (select(c, this->length(), start, length)) c.removeSelectedText();
}

void AttributedString::append(const AttributedString& other) {
    if (other.isEmpty()) return;
    const QTextDocumentFragment frag(other.m_doc.get()); // taken before detaching: other may be *this
    detach();
    QTextCursor c(m_doc.get());
    c.movePosition(QTextCursor::End);
    c.insertFragment(frag);
}

void AttributedString::append(const QString& text, const QTextCharFormat& format) {
    if (text.isEmpty()) return;
    detach();
    QTextCursor c(m_doc.get());
    c.movePosition(QTextCursor::End);
    c.insertText(text, format);
}

// Only reads the shared document, so nothing is detached. A range outside the text gives an empty
// string.
AttributedString AttributedString::substring(int start, int length) const {
    AttributedString s;
    QTextCursor c(m_doc.get());
    if (select(c, this->length(), start, length)) QTextCursor(s.m_doc.get()).insertFragment(c.selection());
    return s;
}

// Trims white space and object characters at both ends, drops object characters in between and
// keeps at most the given number of lines; none, zero or less means no limit. For two spaces, "a",
// break, "b", break, "c" and a limit of 2, begin is 2 and the second break at 5 becomes the end.
// The cuts are (5, 2) and (0, 2), which leaves "a", break, "b".
AttributedString AttributedString::convertForCellDisplay(std::optional<int> maxLineNumbers) const {
    // The stretches to cut, found on the text first, then cut in one go from the back.
    const QString s = string();
    auto ignorable = [](QChar c) { return c.isSpace() || c == QChar::ObjectReplacementCharacter; };
    qsizetype begin = 0;
    while (begin < s.size() && ignorable(s[begin])) ++begin;
    qsizetype end = s.size();
    if (maxLineNumbers && *maxLineNumbers > 0) {
        int lines = 0;
        for (qsizetype i = begin; i < s.size(); ++i) {
            if (s[i] == QLatin1Char('\n') && ++lines == *maxLineNumbers) {
                end = i;
                break;
            }
        }
    }
    while (end > begin && ignorable(s[end - 1])) --end;

    std::vector<std::pair<qsizetype, qsizetype>> cuts; // (start, length), back to front
    if (end < s.size()) cuts.emplace_back(end, s.size() - end);
    // Runs downwards between the tail cut and the head cut, so the list stays ordered from back to
    // front without overlaps, and each cut leaves the offsets of the later ones valid.
    for (qsizetype i = end - 1; i >= begin; --i) {
        if (s[i] == QChar::ObjectReplacementCharacter) cuts.emplace_back(i, 1);
    }
    if (begin > 0) cuts.emplace_back(0, begin);
    // With nothing to cut, the result shares this string's document and no copy is made.
    if (cuts.empty()) return *this;

    AttributedString r = *this;
    r.detach();
    QTextCursor c(r.m_doc.get());
    c.beginEditBlock();
    for (const auto& [start, length] : cuts) {
        c.setPosition(int(start));
        c.setPosition(int(start + length), QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    c.endEditBlock();
    return r;
}

const QTextDocument& AttributedString::document() const { return *m_doc; }

// Get the reference again after copying this string: the copy shares the document, and writing
// through an older reference would change both.
QTextDocument& AttributedString::mutableDocument() {
    detach();
    return *m_doc;
}

// The cheap tests come first: same document, then text, then runs. Only character formats are
// compared, so two strings that differ just in paragraph settings such as alignment are equal.
bool AttributedString::operator==(const AttributedString& other) const {
    if (m_doc == other.m_doc) return true;
    if (string() != other.string()) return false;
    const auto a = runs();
    const auto b = other.runs();
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].length != b[i].length || !sameFormat(a[i].format, b[i].format)) return false;
    }
    return true;
}

// A sole owner edits in place. Otherwise this string moves to its own copy, and the other holders
// keep the old document unchanged.
void AttributedString::detach() {
    if (m_doc.use_count() > 1) m_doc = copyOf(*m_doc);
}
