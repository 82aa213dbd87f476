#pragma once
// A reader of Rich Text Format documents of our own. It understands what clipboards carry:
// plain text, \uN and \'hh escapes in the document's and the fonts' code pages, the font and
// colour tables, bold, italic, underline, strike-through, font sizes, foreground and background
// colours, paragraphs and line breaks (tables become tab-separated lines). Unknown control
// words and destinations are skipped. Malformed input gives what could be read up to the fault;
// the reader never loops, recurses or allocates beyond a small multiple of its input.

#include <QByteArray>

class QTextDocument;

struct RTFReader {
    // Replaces the content of `document` with the text of `rtf`. False, with the document left
    // empty, when `rtf` is not an RTF document at all (it must begin with "{\rtf").
    static bool read(const QByteArray& rtf, QTextDocument& document);
    // As above, but reading stops once `maxCharacters` characters (paragraph breaks included)
    // are in the document: what a cell shows of a long document costs no more than its start.
    static bool read(const QByteArray& rtf, QTextDocument& document, qsizetype maxCharacters);
    // True when `data` begins (after white space) with the RTF signature "{\rtf".
    static bool looksLikeRTF(const QByteArray& data);
};
