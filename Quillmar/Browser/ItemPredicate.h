#pragma once
// Which items a list shows for a search text.

#include "Platform/Store/Predicate.h"

#include <QString>

class PasteList;

// The items of `list` (null: the All list) that match `searchText`: the AND of a list part and
// a text part.
//  - All list (or none): items not removed from All while there is no search text; every item
//    while there is one.
//  - An ordinary list: the items of that list.
//  - A smart list: the conditions of its rule (none yet: rules are read by the smart-list code
//    once it exists; until then a smart list shows every item).
//  - A non-empty search text adds "text or title contains it", ignoring case and diacritics.
store::Predicate itemPredicate(const PasteList* list, const QString& searchText);
