/*
 * Turns RTF bytes into formatted text in a QTextDocument in a single forward pass. The public
 * read() clears the document, checks the signature and drives a Parser, whose loop splits the
 * input into braces, control words, control symbols and text bytes. A stack of groups holds the
 * current formatting and destination, so a closing brace brings back what was in force before the
 * opening one. Text moves through two buffers, undecoded bytes and then a run of one format,
 * before it reaches the document. Font and colour tables are collected on the way and looked up
 * when a run is written out, so they have to come before the text that refers to them.
 */
#include "QuillmarKit/RTFReader.h"

#include "Platform/Core/Logger.h"

#include <QColor>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("RTFReader");
    return l;
}

// Groups nested deeper than this share the state of the deepest one kept; the content is
// still read.
constexpr int kMaxGroupDepth = 256;
// Longer words are cut to this length after being read to their end; each word the parser compares
// with is shorter, so a cut word matches none of them.
constexpr int kMaxControlWordLength = 32;
// Ten digits give at most 9999999999, which fits a long long; further digits are read but not
// added, so the value cannot overflow before it is clamped.
constexpr int kMaxParameterDigits = 10;

// The text of Windows code page 1252 for 0x80-0x9F, for when no converter is available.
const char16_t kCP1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Maps the parameter of \fcharset to a code page number. Zero and -1 differ: 0 is a real answer
// that makes decodeBytes() keep bytes as they are, while -1 leaves the choice to
// currentCodePage().
int codePageForCharset(int charset) {
    switch (charset) {
    case 0: return 1252;   // ANSI
    case 2: return 0;      // symbol: bytes as they are
    case 77: return 10000; // Mac Roman
    case 128: return 932;  // Shift JIS
    case 129: return 949;  // Hangul
    case 134: return 936;  // GB2312
    case 136: return 950;  // Big5
    case 161: return 1253; // Greek
    case 162: return 1254; // Turkish
    case 163: return 1258; // Vietnamese
    case 177: return 1255; // Hebrew
    case 178: return 1256; // Arabic
    case 186: return 1257; // Baltic
    case 204: return 1251; // Cyrillic
    case 222: return 874;  // Thai
    case 238: return 1250; // Eastern European
    case 255: return 437;  // OEM
    default: return -1;    // unknown: the document's code page
    }
}

// An empty name means that no converter is known for the page, and decodeBytes() then falls back
// to Windows-1252.
QByteArray codecName(int cp) {
    switch (cp) {
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 65001: return "UTF-8";
    default:
        if (cp >= 1250 && cp <= 1258) return "windows-" + QByteArray::number(cp);
        return {};
    }
}

// Decodes a whole queue of bytes at once. The decoder lives only for this call, so both bytes of a
// double-byte character must be in the same queue.
QString decodeBytes(const QByteArray& bytes, int cp) {
    if (cp == 0) return QString::fromLatin1(bytes); // symbol fonts
    const QByteArray name = codecName(cp);
    if (!name.isEmpty()) {
        QStringDecoder dec(name.constData());
        if (dec.isValid()) return dec.decode(bytes);
    }
    // Windows-1252, which is also the fallback for code pages without a converter.
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const uchar u = uchar(c);
        // Only 0x80-0x9F differ from Latin-1, so the table is indexed from 0x80: byte 0x93 gives
        // entry 19, U+201C, while 0xE9 passes through as U+00E9.
        s += (u >= 0x80 && u < 0xA0) ? QChar(kCP1252High[u - 0x80]) : QChar(u);
    }
    return s;
}

// Where the text of a group goes: into the document, into one of the two tables, or nowhere.
enum class Dest { Text, FontTable, ColorTable, Skip };

// Character formatting in force at one point. Font and colours stay as table indexes until
// formatFor() resolves them, and the equality decides whether new text can join the current run.
struct CharState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int font = -1;     // index into the font table; -1: none chosen
    int halfPoints = 0; // 0: not set
    int fg = 0;        // colour table index; 0: automatic
    int bg = 0;
    bool operator==(const CharState&) const = default;
};

// One level of braces. A nested group starts as a copy of its parent, so changes made inside it
// vanish when it is popped.
struct Group {
    CharState chr;
    Dest dest = Dest::Text;
    int uc = 1;             // fallback characters after \uN
    bool starred = false;   // \* seen at the start of this group
    bool firstToken = true; // nothing but \* read in this group yet
};

// A font-table entry; code page -1 means none was given, and the document's own page is used.
struct Font {
    QString name;
    int codePage = -1;
};

// Holds the state of one pass. Text order is always the document first, then m_run, then
// m_pendingBytes, and whatever adds text has to keep to it. The input is held by reference and
// must outlive the parser.
class Parser {
public:
    Parser(const QByteArray& in, QTextDocument& doc, qsizetype limit) : m_in(in), m_limit(limit), m_cursor(&doc) {}

    void run();

private:
    // input
    const QByteArray& m_in;
    qsizetype m_pos = 0;

    // state
    std::vector<Group> m_stack;
    int m_overflowDepth = 0; // groups opened beyond kMaxGroupDepth
    bool m_done = false;
    qsizetype m_limit = -1;  // characters to read at most; -1: all
    qsizetype m_written = 0; // characters in the document so far
    int m_docCodePage = 1252;
    int m_skipFallback = 0; // fallback characters still to drop after \uN

    // tables
    std::map<int, Font> m_fonts;
    int m_fontTableCurrent = -1;
    QString m_fontName;        // the name of the current font-table entry so far
    QByteArray m_fontNameBytes; // and its bytes not yet decoded
    std::vector<QColor> m_colors; // index 0: automatic (invalid colour)
    int m_red = -1, m_green = -1, m_blue = -1;

    // output
    QTextCursor m_cursor;
    QString m_run;
    CharState m_runState;
    QByteArray m_pendingBytes;
    // The page in force when the waiting bytes were queued; the current font may have changed
    // since.
    int m_pendingCodePage = 1252;

    Group& top() { return m_stack.back(); }
    int currentCodePage() {
        // The lookup uses find() so that a font number missing from the table is not declared by
        // asking for it. With \f1 declared as \fcharset204 the page is 1251, and \'cf becomes
        // U+041F.
        const int f = top().chr.font;
        auto it = m_fonts.find(f);
        if (it != m_fonts.end() && it->second.codePage >= 0) return it->second.codePage;
        return m_docCodePage;
    }

    void openGroup();
    void closeGroup();
    void controlWord(const QByteArray& word, bool hasParam, int param);
    void controlSymbol(char c);
    void textByte(char c);
    void hexByte(uchar b);
    void queueByte(uchar b);

    void appendText(const QString& s);
    void appendChar(QChar c) { appendText(QString(c)); }
    void flushBytes();
    void flushRun();
    void paragraph();
    QTextCharFormat formatFor(const CharState& s) const;
    void decodeFontNameBytes();
    void commitFontName();
    bool consumeFallback();
};

void Parser::run() {
    // This entry stands for the document's own group, whose opening brace is stepped over below
    // instead of going through openGroup(). A stack of size one therefore means the outermost
    // level.
    m_stack.push_back(Group{});
    // With this false, a \* directly in the outermost group does not mark it as starred, which
    // would skip the whole document.
    m_stack.back().firstToken = false;
    const qsizetype n = m_in.size();
    // Skip to the opening brace of the document.
    while (m_pos < n && m_in[m_pos] != '{') ++m_pos;
    if (m_pos < n) ++m_pos;
    while (m_pos < n && !m_done) {
        // Checked between tokens. Bytes still waiting to be decoded are not counted, so the text
        // can end up somewhat longer than the limit.
        if (m_limit >= 0 && m_written + m_run.size() >= m_limit) {
            m_done = true; // enough text: the rest is never looked at
            break;
        }
        const char c = m_in[m_pos++];
        switch (c) {
        case '{': openGroup(); break;
        case '}': closeGroup(); break;
        case '\\': {
            // A lone backslash at the end of the data is dropped; this leaves the switch, and the
            // loop condition then ends the pass.
            if (m_pos >= n) break;
            const char d = m_in[m_pos];
            if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z')) {
                const qsizetype start = m_pos;
                while (m_pos < n && ((m_in[m_pos] >= 'a' && m_in[m_pos] <= 'z') || (m_in[m_pos] >= 'A' && m_in[m_pos] <= 'Z')))
                    ++m_pos;
                const QByteArray word = m_in.mid(start, std::min<qsizetype>(m_pos - start, kMaxControlWordLength));
                bool neg = false, hasParam = false;
                long long value = 0;
                // The minus belongs to the parameter only when a digit follows. In "\emdash-x" it
                // stays in the input and is read as text.
                if (m_pos < n && m_in[m_pos] == '-' && m_pos + 1 < n && m_in[m_pos + 1] >= '0' && m_in[m_pos + 1] <= '9') {
                    neg = true;
                    ++m_pos;
                }
                int digits = 0;
                while (m_pos < n && m_in[m_pos] >= '0' && m_in[m_pos] <= '9') {
                    if (digits < kMaxParameterDigits) value = value * 10 + (m_in[m_pos] - '0');
                    ++digits;
                    ++m_pos;
                    hasParam = true;
                }
                // Exactly one space is taken, so "\b  x" still yields a space before the x.
                if (m_pos < n && m_in[m_pos] == ' ') ++m_pos; // the delimiter belongs to the word
                // Keeps the cast to int below in range for parameters of either sign.
                value = std::clamp<long long>(neg ? -value : value, -2147483647LL, 2147483647LL);
                controlWord(word, hasParam, int(value));
            } else {
                ++m_pos;
                controlSymbol(d);
            }
            break;
        }
        case '\r':
        // Bare line breaks only wrap the source and are no text; paragraphs come from \par and its
        // like.
        case '\n': break;
        default: textByte(c); break;
        }
    }
    // The last run and any waiting bytes are still in the buffers here and would be lost without
    // this.
    flushRun();
    if (!m_done) log().debug("RTF data ends inside %d open groups; keeping what was read", int(m_stack.size()) + m_overflowDepth);
}

void Parser::openGroup() {
    // Waiting bytes are decoded before the stack changes, because appendText() takes the format
    // from the top group.
    flushBytes();
    // Fallback characters do not reach across a brace; whatever is still owed is forgotten on
    // opening and on closing.
    m_skipFallback = 0;
    // Beyond the limit only a count is kept, so that each closing brace still pairs with its own
    // opening one and outer groups are not popped early.
    if (int(m_stack.size()) >= kMaxGroupDepth) {
        ++m_overflowDepth;
        return;
    }
    Group g = top();
    g.starred = false;
    g.firstToken = true;
    m_stack.push_back(g);
}

void Parser::closeGroup() {
    flushBytes();
    m_skipFallback = 0;
    if (m_overflowDepth > 0) {
        --m_overflowDepth;
        return;
    }
    if (m_stack.size() <= 1) {
        m_done = true; // the document's own group ends
        return;
    }
    const Group closing = m_stack.back();
    m_stack.pop_back();
    if (closing.dest == Dest::FontTable && m_fontTableCurrent >= 0) {
        // An entry written without its closing semicolon ends with its group.
        if (!m_fontName.isEmpty() || !m_fontNameBytes.isEmpty()) commitFontName();
        // Between the entries of a table the font number is kept; it is cleared only when the
        // table itself has closed, so later text cannot be taken for a name.
        if (top().dest != Dest::FontTable) m_fontTableCurrent = -1;
    }
}

bool Parser::consumeFallback() {
    if (m_skipFallback > 0) {
        --m_skipFallback;
        return true;
    }
    return false;
}

// Works through the destinations in order: skipped groups first, then starred and skipped words,
// then the two tables, and last the words that act on text. Each earlier stage returns, so the
// formatting words below are reached in text groups only.
void Parser::controlWord(const QByteArray& w, bool hasParam, int p) {
    // The reference stays valid throughout, since only openGroup() and closeGroup() change the
    // stack once the pass has begun.
    Group& g = top();
    const bool first = g.firstToken;
    g.firstToken = false;

    // A destination marked with \* that we do not know is skipped as a whole; so is every
    // destination whose text is not content.
    static const QSet<QByteArray> skipped = {
        "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer", "footerl",
        "footerr", "footerf", "footnote", "annotation", "object", "fldinst", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable",
        "rsidtbl", "generator", "filetbl", "revtbl", "nonshppict", "shpinst", "sp", "atnid", "atnauthor",
        "bkmkstart", "bkmkend", "mmathPr", "pgdsctbl", "xe", "tc", "txe", "template", "userprops",
        "author", "operator", "title", "subject", "keywords", "comment", "doccomm", "company", "buptim",
        "creatim", "revtim", "printim", "passwordhash", "wgrffmtfilter", "ftnsep", "ftnsepc", "aftnsep",
        "aftnsepc", "private", "macpict", "wmetafile", "dibitmap", "wbitmap", "objdata", "result"};

    if (g.dest == Dest::Skip) {
        // The p bytes after \bin are raw data and may contain braces or backslashes, so they are
        // stepped over even in a skipped group; otherwise the group would seem to end inside them.
        if (w == "bin" && hasParam && p > 0) m_pos = std::min<qsizetype>(m_in.size(), m_pos + p);
        return;
    }
    if (g.starred && first) {
        // \*\word: only destinations we read are kept; none of ours is starred.
        g.dest = Dest::Skip;
        return;
    }
    if (skipped.contains(w)) {
        // In the outermost group the word alone is ignored, because skipping there would last
        // until the end of the document.
        if (m_stack.size() > 1) {
            flushBytes();
            g.dest = Dest::Skip;
        }
        return;
    }

    if (g.dest == Dest::FontTable) {
        if (w == "f") {
            m_fontTableCurrent = p;
            m_fontName.clear();
            m_fontNameBytes.clear();
            m_fonts[p]; // declare it
        } else if (w == "fcharset" && m_fontTableCurrent >= 0) {
            const int cp = codePageForCharset(p);
            auto& f = m_fonts[m_fontTableCurrent];
            // An unknown charset does not replace a page already known: after \cpg1251, a charset
            // that maps to -1 leaves 1251 in place.
            if (f.codePage < 0 || cp >= 0) f.codePage = cp;
        } else if (w == "cpg" && m_fontTableCurrent >= 0 && p > 0) {
            m_fonts[m_fontTableCurrent].codePage = p;
        } else if (w == "u" && m_fontTableCurrent >= 0) {
            decodeFontNameBytes();
            const int v = p < 0 ? p + 65536 : p;
            if (v > 0 && m_fontName.size() < 256) m_fontName += QChar(char16_t(v));
            m_skipFallback = g.uc;
        }
        return;
    }
    if (g.dest == Dest::ColorTable) {
        // The components are only collected here; the semicolon seen by textByte() turns them into
        // an entry.
        if (w == "red") m_red = std::clamp(p, 0, 255);
        else if (w == "green") m_green = std::clamp(p, 0, 255);
        else if (w == "blue") m_blue = std::clamp(p, 0, 255);
        return;
    }

    // Text destination.
    if (w == "fonttbl") {
        flushBytes();
        g.dest = Dest::FontTable;
        return;
    }
    if (w == "colortbl") {
        flushBytes();
        g.dest = Dest::ColorTable;
        m_colors.clear();
        m_red = m_green = m_blue = -1;
        return;
    }
    if (w == "u") {
        flushBytes();
        if (consumeFallback()) return;
        const int v = p < 0 ? p + 65536 : p;
        if (v > 0 && v < 65536) appendChar(QChar(char16_t(v)));
        m_skipFallback = g.uc;
        return;
    }
    // Any other control word inside the fallback of \uN counts as one fallback character.
    if (consumeFallback()) return;

    CharState& c = g.chr;
    // A toggle without a parameter switches on, so \b and \b1 mean bold and \b0 ends it.
    const bool on = !hasParam || p != 0;
    // Tables are flattened: a cell ends in a tab and a row in a paragraph, so "A\cell B\cell\row"
    // reads as A, tab, B, tab and a new paragraph.
    if (w == "par" || w == "sect" || w == "page" || w == "row" || w == "nestrow") paragraph();
    else if (w == "line") appendChar(QChar::LineSeparator);
    else if (w == "tab" || w == "cell" || w == "nestcell") appendChar(QLatin1Char('\t'));
    else if (w == "b") c.bold = on;
    else if (w == "i") c.italic = on;
    else if (w == "strike" || w == "striked") c.strike = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "uldashd" ||
             w == "uldashdd" || w == "ulth" || w == "ulwave" || w == "ulhwave" || w == "ululdbwave" ||
             w == "ulthd" || w == "ulthdash" || w == "ulldash" || w == "ulthldash" || w == "ulthdashd" ||
             w == "ulthdashdd")
        c.underline = on;
    else if (w == "ulnone") c.underline = false;
    else if (w == "plain") c = CharState{};
    else if (w == "f") c.font = p;
    else if (w == "fs") {
        // Sizes are in half points: \fs24 is 12 points. Zero, negative or absent values leave the
        // size as it was.
        if (hasParam && p > 0) c.halfPoints = std::min(p, 3276);
    } else if (w == "cf") c.fg = std::max(0, p);
    else if (w == "cb" || w == "highlight" || w == "chcbpat") c.bg = std::max(0, p);
    else if (w == "uc") g.uc = std::clamp(p, 0, 16);
    else if (w == "ansicpg") {
        if (p > 0) m_docCodePage = p;
    } else if (w == "ansi") m_docCodePage = 1252;
    else if (w == "mac") m_docCodePage = 10000;
    else if (w == "pc") m_docCodePage = 437;
    else if (w == "pca") m_docCodePage = 850;
    else if (w == "emdash") appendChar(QChar(0x2014));
    else if (w == "endash") appendChar(QChar(0x2013));
    else if (w == "bullet") appendChar(QChar(0x2022));
    else if (w == "lquote") appendChar(QChar(0x2018));
    else if (w == "rquote") appendChar(QChar(0x2019));
    else if (w == "ldblquote") appendChar(QChar(0x201C));
    else if (w == "rdblquote") appendChar(QChar(0x201D));
    else if (w == "emspace") appendChar(QChar(0x2003));
    else if (w == "enspace") appendChar(QChar(0x2002));
    else if (w == "qmspace") appendChar(QChar(0x2005));
    else if (w == "zwj") appendChar(QChar(0x200D));
    else if (w == "zwnj") appendChar(QChar(0x200C));
    else if (w == "bin") {
        if (hasParam && p > 0) m_pos = std::min<qsizetype>(m_in.size(), m_pos + p);
    }
    // everything else: paragraph layout, document settings and the like, skipped
}

// Handles a backslash followed by a character that is not a letter. These take no parameter, and
// no space after them is swallowed as a delimiter.
void Parser::controlSymbol(char c) {
    Group& g = top();
    const bool first = g.firstToken;
    g.firstToken = false;
    if (c == '*') {
        // Only a \* that opens its group counts; one further in has no effect.
        if (first) g.starred = true;
        g.firstToken = first; // the destination word still counts as first
        return;
    }
    if (g.dest == Dest::Skip) return;
    if (c == '\'') {
        // two hexadecimal digits
        int v = 0, got = 0;
        while (got < 2 && m_pos < m_in.size()) {
            const char h = m_in[m_pos];
            int d;
            if (h >= '0' && h <= '9') d = h - '0';
            else if (h >= 'a' && h <= 'f') d = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') d = h - 'A' + 10;
            else break;
            v = v * 16 + d;
            ++got;
            ++m_pos;
        }
        if (got == 0) return;
        hexByte(uchar(v));
        return;
    }
    if (g.dest == Dest::FontTable || g.dest == Dest::ColorTable) return;
    if (c == '\\' || c == '{' || c == '}') {
        // Escaped characters take the path of ordinary text, so they too count as fallback and
        // keep their place behind waiting bytes.
        textByte(c);
        return;
    }
    if (consumeFallback()) return;
    switch (c) {
    case '~': appendChar(QChar(0x00A0)); break;
    case '_': appendChar(QChar(0x2011)); break;
    case '\n':
    // A backslash before a line break means the same as \par, unlike the bare line break ignored
    // in run().
    case '\r': paragraph(); break;
    default: break; // \- optional hyphen, \: index entry, \| formula: nothing to show
    }
}

// Sends one literal byte to where the group's destination wants it. Braces and backslashes arrive
// here only in escaped form.
void Parser::textByte(char c) {
    Group& g = top();
    g.firstToken = false;
    switch (g.dest) {
    case Dest::Skip: return;
    case Dest::ColorTable:
        // Each semicolon ends one entry, even an empty one. In "\colortbl;\red255\green0\blue0;"
        // the first adds the invalid automatic colour at index 0 and the second adds red at index
        // 1, which \cf1 selects.
        if (c == ';') {
            if (m_red < 0 && m_green < 0 && m_blue < 0) m_colors.push_back(QColor());
            else m_colors.push_back(QColor(std::max(0, m_red), std::max(0, m_green), std::max(0, m_blue)));
            m_red = m_green = m_blue = -1;
        }
        return;
    case Dest::FontTable:
        if (m_fontTableCurrent < 0) return;
        // A semicolon ends the entry even while fallback characters are still owed.
        if (c != ';' && consumeFallback()) return;
        if (c == ';') {
            commitFontName();
        } else if (m_fontNameBytes.size() < 256) {
            m_fontNameBytes += c;
        }
        return;
    case Dest::Text:
        if (consumeFallback()) return;
        // The shortcut is open only while no bytes wait, since an ASCII byte may be the second
        // half of a double-byte character: in Shift JIS, "\'83A" is the pair 0x83 0x41, one
        // katakana letter.
        if (uchar(c) < 0x80 && m_pendingBytes.isEmpty()) {
            if (c == '\t') appendChar(QLatin1Char('\t'));
            else if (uchar(c) >= 0x20 && c != 0x7f) {
                // Runs of plain ASCII go straight into the current run.
                if (m_run.isEmpty() || !(m_runState == top().chr)) {
                    flushRun();
                    m_runState = top().chr;
                }
                m_run += QLatin1Char(c);
            }
            return;
        }
        queueByte(uchar(c));
        return;
    }
}

void Parser::hexByte(uchar b) {
    Group& g = top();
    if (g.dest == Dest::Skip || g.dest == Dest::ColorTable) return;
    if (g.dest == Dest::FontTable) {
        if (m_fontTableCurrent >= 0 && m_fontNameBytes.size() < 256) m_fontNameBytes += char(b);
        return;
    }
    if (consumeFallback()) return;
    queueByte(b);
}

void Parser::queueByte(uchar b) {
    const int cp = currentCodePage();
    // One queue is decoded with one code page, so a change of page closes the queue first.
    if (!m_pendingBytes.isEmpty() && cp != m_pendingCodePage) flushBytes();
    m_pendingCodePage = cp;
    m_pendingBytes += char(b);
}

void Parser::flushBytes() {
    if (m_pendingBytes.isEmpty()) return;
    // The queue is emptied before the text is passed on, because appendText() and flushRun() call
    // back into this method; with bytes still in it they would recurse without end.
    const QByteArray bytes = std::exchange(m_pendingBytes, QByteArray());
    appendText(decodeBytes(bytes, m_pendingCodePage));
}

// Characters that are no text of their own: controls other than the tab, embedded-object marks
// and the non-characters the text document uses for its own structure.
bool isText(QChar ch) {
    const char16_t u = ch.unicode();
    if (u < 0x20) return u == '\t';
    if (u >= 0xFDD0 && u <= 0xFDEF) return false;
    return u != 0xFFFE && u != 0xFFFF && u != QChar::ObjectReplacementCharacter && u != 0x7F;
}

// The common way into the current run for decoded text and special characters. It drops what is
// not text, writes out earlier bytes first to keep the order, and starts a new run when the format
// differs.
void Parser::appendText(const QString& in) {
    QString s = in;
    s.removeIf([](QChar ch) { return !isText(ch); });
    if (s.isEmpty()) return;
    if (!m_pendingBytes.isEmpty()) flushBytes();
    if (!m_run.isEmpty() && !(m_runState == top().chr)) flushRun();
    if (m_run.isEmpty()) m_runState = top().chr;
    m_run += s;
}

QTextCharFormat Parser::formatFor(const CharState& s) const {
    QTextCharFormat f;
    if (s.bold) f.setFontWeight(QFont::Bold);
    if (s.italic) f.setFontItalic(true);
    if (s.underline) f.setFontUnderline(true);
    if (s.strike) f.setFontStrikeOut(true);
    if (s.font >= 0) {
        // A font number without an entry or a name leaves the family unset, so the document's
        // default font applies.
        auto it = m_fonts.find(s.font);
        if (it != m_fonts.end() && !it->second.name.isEmpty()) f.setFontFamilies({it->second.name});
    }
    if (s.halfPoints > 0) f.setFontPointSize(s.halfPoints / 2.0);
    // Index 0 is the automatic colour, and an index past the table is ignored; in both cases no
    // colour is set.
    if (s.fg > 0 && size_t(s.fg) < m_colors.size() && m_colors[s.fg].isValid()) f.setForeground(m_colors[s.fg]);
    if (s.bg > 0 && size_t(s.bg) < m_colors.size() && m_colors[s.bg].isValid()) f.setBackground(m_colors[s.bg]);
    return f;
}

void Parser::flushRun() {
    flushBytes(); // may itself write out the run before the bytes when their formats differ
    if (m_run.isEmpty()) return;
    m_cursor.insertText(m_run, formatFor(m_runState));
    m_written += m_run.size();
    m_run.clear();
}

void Parser::decodeFontNameBytes() {
    if (m_fontNameBytes.isEmpty() || m_fontTableCurrent < 0) return;
    const Font& f = m_fonts[m_fontTableCurrent];
    // The page is looked up now and not when the bytes came in, so an \fcharset that follows part
    // of the name still applies to it.
    m_fontName += decodeBytes(m_fontNameBytes, f.codePage >= 0 ? f.codePage : m_docCodePage);
    m_fontNameBytes.clear();
}

void Parser::commitFontName() {
    decodeFontNameBytes();
    Font& f = m_fonts[m_fontTableCurrent];
    const QString name = m_fontName.trimmed();
    // An empty name does not wipe one stored earlier for the same font number.
    if (!name.isEmpty()) f.name = name;
    m_fontName.clear();
}

void Parser::paragraph() {
    // The text before the break must be in the document first, or it would land in the new
    // paragraph.
    flushRun();
    m_cursor.insertBlock();
    // A paragraph break counts as one character towards the limit.
    ++m_written;
}

} // namespace

// Leading blanks and line breaks are allowed. On empty or short data mid() returns fewer than five
// bytes, and the comparison fails.
bool RTFReader::looksLikeRTF(const QByteArray& data) {
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    return data.mid(i, 5) == "{\\rtf";
}

bool RTFReader::read(const QByteArray& rtf, QTextDocument& document) { return read(rtf, document, -1); }

bool RTFReader::read(const QByteArray& rtf, QTextDocument& document, qsizetype maxCharacters) {
    // The old content goes before the check, so the document is empty when false is returned. True
    // means only that the signature was there; data that breaks off early still returns true with
    // the text read so far.
    document.clear();
    if (!looksLikeRTF(rtf)) {
        log().debug("Not RTF data, size: %ld", rtf.size());
        return false;
    }
    // Undo is off while the text is inserted, so the import is not recorded as steps, and the
    // caller's setting is put back after the edit block has closed.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    // One edit block for the whole document: without it, every insertion into a long paragraph
    // costs time in proportion to the paragraph's length.
    QTextCursor block(&document);
    // Edit blocks belong to the document and not to the cursor, so this one also covers the
    // insertions made through the parser's own cursor.
    block.beginEditBlock();
    Parser parser(rtf, document, maxCharacters);
    parser.run();
    block.endEditBlock();
    document.setUndoRedoEnabled(undo);
    return true;
}
