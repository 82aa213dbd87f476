#pragma once
// The rule of a smart list as its PasteList stores it, and the smart lists a new store starts
// with.

#include "SmartListCore/FilterRule.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <optional>

class PasteList;

// The list's rule; none when it has no rule data or the data does not read as a rule. Read it
// on the queue of the list's context.
std::optional<FilterRule> filterRule(const PasteList& list);

// Renames the list to the rule's name, stores the rule's JSON and marks the list unsynced. When
// the rule cannot be written, the name stays changed, the old rule data stays and the error is
// returned. listType, listStyle and sortWeight are left as they are. Saves nothing.
std::optional<FilterRuleCodingError> apply(PasteList& list, const FilterRule& rule);

// The default smart lists. Each inserts one smart list (listType 1) into the context, named in
// the user's language, with a rule of one condition whose ruleName is the English name, and marks
// it unsynced. They save nothing.
//   Today  style 1  created today               weight 1
//   Text   style 0  content type "public.text"  weight 2
//   Image  style 2  content type "public.image" weight 3
//   Link   style 1  content type "public.url"   weight 4
PasteList* makeTodaySmartList(store::Context& context);
PasteList* makeTextSmartList(store::Context& context);
PasteList* makeImageSmartList(store::Context& context);
PasteList* makeLinkSmartList(store::Context& context);

// The four default smart lists, made in the order Image, Text, Link, Today. The first-run
// set-up calls it once per store (its guard is the statistics record's defaultListCreated flag,
// which the caller checks and sets). Saves nothing.
void createDefaultSmartLists(store::Context& context);
