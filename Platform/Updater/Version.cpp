#include "Platform/Updater/Version.h"

#include <QList>

namespace updater {

namespace {

struct Token {
    bool number = false;
    QString text;
};

QList<Token> tokens(const QString& s) {
    QList<Token> out;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isDigit()) {
            const qsizetype start = i;
            while (i < s.size() && s[i].isDigit()) ++i;
            QString digits = s.mid(start, i - start);
            while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
            out.append({true, digits});
        } else if (c.isLetter()) {
            const qsizetype start = i;
            while (i < s.size() && s[i].isLetter()) ++i;
            out.append({false, s.mid(start, i - start).toLower()});
        } else {
            ++i; // separators only split
        }
    }
    return out;
}

int compareNumbers(const QString& a, const QString& b) {
    // Leading zeros are gone, so the longer run is the larger number (no overflow for long runs).
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// What remains of the longer version decides: more numbers make it newer (unless they are all
// zero), letters mark a pre-release and make it older.
int compareRest(const QList<Token>& rest, qsizetype from) {
    for (qsizetype i = from; i < rest.size(); ++i) {
        if (!rest[i].number) return -1;
        if (rest[i].text != QLatin1String("0")) return 1;
    }
    return 0;
}

} // namespace

int compareVersions(const QString& a, const QString& b) {
    const QList<Token> ta = tokens(a);
    const QList<Token> tb = tokens(b);
    const qsizetype n = qMin(ta.size(), tb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const Token& x = ta[i];
        const Token& y = tb[i];
        if (x.number && y.number) {
            if (const int c = compareNumbers(x.text, y.text)) return c < 0 ? -1 : 1;
        } else if (x.number != y.number) {
            return x.number ? 1 : -1; // "1.0.1" is newer than "1.0b"
        } else if (const int c = x.text.compare(y.text)) {
            return c < 0 ? -1 : 1;
        }
    }
    if (ta.size() > n) return compareRest(ta, n);
    if (tb.size() > n) return -compareRest(tb, n);
    return 0;
}

} // namespace updater
