#pragma once
// The store's model: the six entities with their attributes, relationships and delete rules.
//
//   PasteItem     text, title, timestamp, rtfData, urlData, fileUrlData, thumbnailImage,
//                 checksum, colorHex (32-bit), copyCount (64-bit, 1 when new), baseUniformType,
//                 secondaryUniformType, appBundleID, removedFromAll, textLength
//                 app -> Application (nullify), list -> PasteList (nullify),
//                 itemData -> PasteItemData (cascade)
//   PasteItemData pasteboardData; item -> PasteItem
//   PasteList     name, listType (16-bit: -1 All, 0 ordinary, 1 smart), listStyle, sortWeight
//                 (16-bit), filterRuleData; items ->> PasteItem (nullify; the items show in the
//                 All list again)
//   Application   bundleID, name, path, icon, copyCount; items ->> PasteItem (nullify),
//                 excludeRule -> ExcludeRule (nullify)
//   ExcludeRule   enabled; app -> Application (nullify)
//   PasteStats    firstLaunchDate, totalCopyCount, totalPasteCount, totalItemCount,
//                 defaultListCreated, defaultExcludeRulesCreated
//
// Every entity also has recordID, recordData (both kept in the history tombstone of a deleted
// object), synced and updateDate.

#include "Platform/Store/Model.h"

#include <memory>

// The one finalized model of the process.
std::shared_ptr<store::Model> quillmarModel();
