#include "Platform/Store/Fold.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <vector>

namespace store {

namespace {

QString caseFold(const QString& s) {
    if (s.isEmpty()) return s;
    // Full folding can grow the text (ß -> ss); retry with the size ICU asks for.
    std::vector<UChar> out(size_t(s.size()) + 16);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(s.utf16()),
                              int32_t(s.size()), U_FOLD_CASE_DEFAULT, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(n) + 1);
        err = U_ZERO_ERROR;
        n = u_strFoldCase(out.data(), int32_t(out.size()), reinterpret_cast<const UChar*>(s.utf16()),
                          int32_t(s.size()), U_FOLD_CASE_DEFAULT, &err);
    }
    if (U_FAILURE(err)) return s.toCaseFolded();
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

QString stripDiacriticsICU(const QString& s);

// Latin letters up to U+024F without their marks, as the full rule gives them one by one
// (0: the letter needs the full rule). Text made only of these needs no normalisation.
struct LatinTable {
    char16_t base[0x250];
    LatinTable() {
        for (char16_t c = 0; c < 0x250; ++c) {
            const QString one = stripDiacriticsICU(QString(QChar(c)));
            base[c] = one.size() == 1 ? char16_t(one[0].unicode()) : 0;
        }
    }
};

QString stripDiacritics(const QString& s) {
    if (s.isEmpty()) return s;
    bool ascii = true;
    for (QChar c : s)
        if (c.unicode() >= 0x80) { ascii = false; break; }
    if (ascii) return s;
    static const LatinTable table;
    QString out(s.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = in[i];
        if (c >= 0x250 || table.base[c] == 0) return stripDiacriticsICU(s);
        o[i] = table.base[c];
    }
    return out;
}

QString stripDiacriticsICU(const QString& s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
    if (U_FAILURE(err)) return s;
    icu::UnicodeString src(false, reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
    icu::UnicodeString decomposed = nfd->normalize(src, err);
    if (U_FAILURE(err)) return s;
    // Drop the nonspacing marks straight into the result's buffer.
    const UChar* in = decomposed.getBuffer();
    const int32_t len = decomposed.length();
    QString kept(len, Qt::Uninitialized);
    auto* out = reinterpret_cast<UChar*>(kept.data());
    int32_t n = 0;
    for (int32_t i = 0; i < len;) {
        const int32_t start = i;
        UChar32 c;
        U16_NEXT(in, i, len, c);
        if (c >= 0x300 && u_charType(c) == U_NON_SPACING_MARK) continue;
        for (int32_t k = start; k < i; ++k) out[n++] = in[k];
    }
    kept.truncate(n);
    // Recompose what decomposition split without marks (Hangul syllables, for one).
    icu::UnicodeString keptView(false, reinterpret_cast<const UChar*>(kept.utf16()), int32_t(kept.size()));
    if (nfc->isNormalized(keptView, err) && U_SUCCESS(err)) return kept;
    err = U_ZERO_ERROR;
    icu::UnicodeString composed = nfc->normalize(keptView, err);
    if (U_FAILURE(err)) return kept;
    return QString(reinterpret_cast<const QChar*>(composed.getBuffer()), composed.length());
}

// Latin letters up to U+024F folded for case and marks at once (0: the letter needs the full
// rule): only where the whole-text rule would fold it on its own, that is where its case fold
// is one letter that LatinTable maps.
struct LatinFoldTable {
    char16_t folded[0x250];
    LatinFoldTable() {
        static const LatinTable latin;
        for (char16_t c = 0; c < 0x250; ++c) {
            const QString f = caseFold(QString(QChar(c)));
            const char16_t one = f.size() == 1 ? char16_t(f[0].unicode()) : char16_t(0x250);
            folded[c] = one < 0x250 ? latin.base[one] : 0;
        }
    }
};

} // namespace

QByteArray foldedUtf8(const QString& s) {
    static const LatinFoldTable table;
    QByteArray out(s.size() * 3, Qt::Uninitialized);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    for (qsizetype i = 0, n = s.size(); i < n; ++i) {
        const char16_t c = in[i];
        const char16_t f = c < 0x250 ? table.folded[c] : 0;
        if (f == 0 || (f >= 0xd800 && f < 0xe000)) return foldText(s, CaseDiacriticInsensitive).toUtf8();
        if (f < 0x80) {
            *o++ = static_cast<unsigned char>(f);
        } else if (f < 0x800) {
            *o++ = static_cast<unsigned char>(0xc0 | (f >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (f & 0x3f));
        } else {
            *o++ = static_cast<unsigned char>(0xe0 | (f >> 12));
            *o++ = static_cast<unsigned char>(0x80 | ((f >> 6) & 0x3f));
            *o++ = static_cast<unsigned char>(0x80 | (f & 0x3f));
        }
    }
    out.truncate(reinterpret_cast<char*>(o) - out.constData());
    return out;
}

QString foldText(const QString& s, int options) {
    QString r = s;
    if (options & CaseInsensitive) r = caseFold(r);
    if (options & DiacriticInsensitive) r = stripDiacritics(r);
    if (!(options & DiacriticInsensitive) && (options & CaseInsensitive)) {
        // Fold canonical equivalents together too, so "é" precomposed and decomposed compare equal.
        UErrorCode err = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
        if (U_SUCCESS(err)) {
            icu::UnicodeString src(false, reinterpret_cast<const UChar*>(r.utf16()), int32_t(r.size()));
            icu::UnicodeString out = nfc->normalize(src, err);
            if (U_SUCCESS(err)) r = QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
        }
    }
    return r;
}

bool containsFolded(const QString& haystack, const QString& needle, int options) {
    if (options == NoStringOptions) return haystack.contains(needle);
    return foldText(haystack, options).contains(foldText(needle, options));
}

} // namespace store
