#pragma once
// Text folding for CONTAINS: full Unicode case folding, and optionally removal of diacritics
// (canonical decomposition, nonspacing marks dropped, then recomposed). The store keeps the
// case-and-diacritic folded form of searchable attributes in shadow columns; predicates fold
// their search text the same way, so SQL and in-memory evaluation agree.

#include <QByteArray>
#include <QString>

namespace store {

enum StringOption : int {
    NoStringOptions = 0,
    CaseInsensitive = 1,      // [c]
    DiacriticInsensitive = 2, // [d]
    CaseDiacriticInsensitive = 3, // [cd]
};

QString foldText(const QString& s, int options);
// foldText(s, CaseDiacriticInsensitive) as UTF-8, the form the shadow columns keep; text of
// Latin letters is folded in one pass.
QByteArray foldedUtf8(const QString& s);
// Substring test with the given folding (an empty needle is contained in any text).
bool containsFolded(const QString& haystack, const QString& needle, int options);

} // namespace store
