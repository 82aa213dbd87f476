/*
 * Builds the condition that item fetches filter by: a part for the chosen list and, when there is
 * search text, a part that matches it in the text or the title. Both must hold.
 */
#include "Quillmar/Browser/ItemPredicate.h"

#include "QuillmarKit/PasteList.h"

using store::Key;
using store::Predicate;

namespace {

Predicate listPart(const PasteList* list, const QString& searchText) {
    const PasteListType kind = list ? list->getPasteListType() : PasteListType::all;
    switch (kind) {
    case PasteListType::all:
        // Items flagged removedFromAll are hidden only while browsing; a search over all items
        // finds them again. A null list counts as this case.
        if (searchText.isEmpty()) return Key(QStringLiteral("removedFromAll")) == false;
        return Predicate::truePredicate();
    case PasteListType::normal:
        return Key(QStringLiteral("list")) == static_cast<const store::ManagedObject*>(list);
    case PasteListType::smart:
        // The rule of a smart list goes here once the rules can be read.
        return Predicate::truePredicate();
    }
    return Predicate::truePredicate();
}

} // namespace

Predicate itemPredicate(const PasteList* list, const QString& searchText) {
    QList<Predicate> parts{listPart(list, searchText)};
    if (!searchText.isEmpty()) {
        parts << (Key(QStringLiteral("text")).contains(searchText, store::CaseDiacriticInsensitive) ||
                  Key(QStringLiteral("title")).contains(searchText, store::CaseDiacriticInsensitive));
    }
    return Predicate::andOf(parts);
}
