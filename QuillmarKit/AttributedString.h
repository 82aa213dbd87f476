#pragma once
// Text with character formats, on QTextDocument: what rich-text items, the cells and the text
// editor share. Copies are cheap (the document is shared until one of them changes).
//
// Positions and lengths count UTF-16 code units of string(), in which every paragraph break
// and every line break is one '\n'.
//
// The documents never load a resource: images and style sheets named in HTML are neither
// fetched from the network nor read from files (inline "data:" images are the exception).
// Never clone() document(): a clone would lose that guard; copy the AttributedString instead.

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QTextCharFormat>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

class AttributedString {
public:
    AttributedString();
    explicit AttributedString(const QString& text, const QTextCharFormat& format = QTextCharFormat());
    // A copy of `document`'s text and formats.
    static AttributedString fromDocument(const QTextDocument& document);

    // Reading: none when the data is not of that kind at all; malformed data gives what could
    // be read.
    static std::optional<AttributedString> fromRTF(const QByteArray& rtf);
    // The first `maxCharacters` characters or a little more, read without looking at the rest.
    static std::optional<AttributedString> fromRTF(const QByteArray& rtf, qsizetype maxCharacters);
    // HTML bytes are UTF-8 unless they begin with a byte-order mark.
    static std::optional<AttributedString> fromHTML(const QByteArray& utf8Html);
    static std::optional<AttributedString> fromHTML(const QString& html);

    // Writing. createData() is the RTF form (none when it cannot be made).
    std::optional<QByteArray> createData() const;
    QByteArray toRTF() const;
    QString toHTML() const;

    QString string() const;
    int length() const;
    bool isEmpty() const { return length() == 0; }

    // Formats: one run per stretch of equal character format, in order, covering the text
    // (breaks belong to the run before them).
    struct Run {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
    };
    std::vector<Run> runs() const;
    QTextCharFormat formatAt(int position) const; // an empty format outside the text
    std::optional<QColor> foregroundColor(int position = 0) const;
    std::optional<QColor> backgroundColor(int position = 0) const;

    // Changes; ranges are clipped to the text.
    void mergeFormat(int start, int length, const QTextCharFormat& format);
    void setFormat(int start, int length, const QTextCharFormat& format);
    void setForegroundColor(int start, int length, const QColor& color);
    void setBackgroundColor(int start, int length, const QColor& color);
    void remove(int start, int length);
    void append(const AttributedString& other);
    void append(const QString& text, const QTextCharFormat& format = QTextCharFormat());
    AttributedString substring(int start, int length) const;

    // The text as a cell shows it: embedded objects removed, white space and line breaks
    // trimmed at both ends and, with a limit, no more than `maxLineNumbers` lines.
    AttributedString convertForCellDisplay(std::optional<int> maxLineNumbers = std::nullopt) const;

    // The document behind the text, for views that show it. The mutable one is this string's
    // own (copies made before are not affected).
    const QTextDocument& document() const;
    QTextDocument& mutableDocument();

    // Same text and same formats.
    bool operator==(const AttributedString& other) const;
    bool operator!=(const AttributedString& other) const { return !(*this == other); }

private:
    std::shared_ptr<QTextDocument> m_doc;
    void detach();
};

// The text of an item as the editor hands it over: plain or with formats.
class TextContent {
public:
    static TextContent plain(QString text) { return TextContent(std::move(text)); }
    static TextContent attributed(AttributedString text) { return TextContent(std::move(text)); }

    bool isPlain() const { return !m_attributed.has_value(); }
    bool isAttributed() const { return m_attributed.has_value(); }
    // The plain text of either case.
    QString string() const { return m_attributed ? m_attributed->string() : m_plain; }
    // The formatted text; for the plain case, the text without formats.
    AttributedString attributedString() const { return m_attributed ? *m_attributed : AttributedString(m_plain); }

private:
    explicit TextContent(QString text) : m_plain(std::move(text)) {}
    explicit TextContent(AttributedString text) : m_attributed(std::move(text)) {}
    QString m_plain;
    std::optional<AttributedString> m_attributed;
};
