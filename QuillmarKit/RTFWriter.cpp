#include "QuillmarKit/RTFWriter.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

namespace {

// The font every document declares first; text without a font of its own names none.
const QString kDefaultFont = QStringLiteral("Helvetica");

void appendEscaped(QByteArray& out, const QString& text, bool inTable) {
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            if (inTable) continue;
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            if (!inTable) out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == QChar::ParagraphSeparator || u == '\n' || u == '\r') {
            if (!inTable) out += "\\line ";
        } else if (u == 0x00A0) {
            out += inTable ? " " : "\\~";
        } else if (u == QChar::ObjectReplacementCharacter || u < 0x20 || u == 0x7F || (u >= 0xFDD0 && u <= 0xFDEF) ||
                   u == 0xFFFE || u == 0xFFFF || (inTable && u == ';')) {
            // embedded objects and control characters have no text
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
}

struct Tables {
    QStringList fonts{kDefaultFont};
    QList<QRgb> colors; // index i is colour table entry i + 1

    int font(const QString& name) {
        qsizetype i = fonts.indexOf(name);
        if (i < 0) {
            fonts << name;
            i = fonts.size() - 1;
        }
        return int(i);
    }
    int color(const QColor& c) {
        const QRgb rgb = c.rgb() | 0xff000000u;
        qsizetype i = colors.indexOf(rgb);
        if (i < 0) {
            colors << rgb;
            i = colors.size() - 1;
        }
        return int(i) + 1;
    }
};

QString familyOf(const QTextCharFormat& f) {
    const QStringList fams = f.fontFamilies().toStringList();
    if (!fams.isEmpty() && !fams.first().isEmpty()) return fams.first();
    return QString();
}

int halfPointsOf(const QTextCharFormat& f) {
    if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
        return int(std::lround(f.fontPointSize() * 2));
    if (f.hasProperty(QTextFormat::FontPixelSize) && f.intProperty(QTextFormat::FontPixelSize) > 0)
        return int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 1.5)); // 96 dpi
    return 0;
}

QByteArray formatWords(const QTextCharFormat& f, Tables& t) {
    QByteArray w = "\\plain";
    const QString family = familyOf(f);
    if (!family.isEmpty()) w += "\\f" + QByteArray::number(t.font(family));
    if (const int hp = halfPointsOf(f); hp > 0) w += "\\fs" + QByteArray::number(std::min(hp, 3276));
    if (f.fontWeight() >= QFont::DemiBold) w += "\\b";
    if (f.fontItalic()) w += "\\i";
    if (f.fontUnderline()) w += "\\ul";
    if (f.fontStrikeOut()) w += "\\strike";
    if (f.foreground().style() != Qt::NoBrush) w += "\\cf" + QByteArray::number(t.color(f.foreground().color()));
    if (f.background().style() != Qt::NoBrush) w += "\\cb" + QByteArray::number(t.color(f.background().color()));
    return w + ' ';
}

} // namespace

QByteArray RTFWriter::write(const QTextDocument& document) {
    Tables tables;
    QByteArray body;
    QByteArray current; // the words of the format in effect
    bool firstBlock = true;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!firstBlock) body += "\\par\n";
        firstBlock = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            const QByteArray words = formatWords(frag.charFormat(), tables);
            if (words != current) {
                body += words;
                current = words;
            }
            appendEscaped(body, frag.text(), false);
        }
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (int i = 0; i < tables.fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
        appendEscaped(out, tables.fonts[i], true);
        out += ";}";
    }
    out += "}\n{\\colortbl;";
    for (QRgb c : tables.colors) {
        out += "\\red" + QByteArray::number(qRed(c)) + "\\green" + QByteArray::number(qGreen(c)) + "\\blue" +
               QByteArray::number(qBlue(c)) + ';';
    }
    out += "}\n\\pard ";
    out += body;
    out += "}";
    return out;
}
