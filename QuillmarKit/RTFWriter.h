#pragma once
// Writes a text document as Rich Text Format: font and colour tables, bold, italic, underline,
// strike-through, font sizes, foreground and background colours, paragraphs, line breaks and
// tabs; every character outside ASCII as a \uN escape. The output is 7-bit ASCII and reads back
// with RTFReader to the same text and character formats. Embedded objects are left out.

#include <QByteArray>

class QTextDocument;

struct RTFWriter {
    static QByteArray write(const QTextDocument& document);
};
