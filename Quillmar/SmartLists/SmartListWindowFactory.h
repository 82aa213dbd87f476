#pragma once
// The shell makes the edit-smart-list window through this maker.
//
//   presenter->setFactories(smartListWindowFactories());

#include "Quillmar/Common/WindowFactories.h"

#include "Platform/Store/ManagedObjectContext.h"

// The maker of the edit-smart-list window (the other makers are left empty). `context`: where
// the window reads and writes lists (null: the shared store's view context).
WindowFactories smartListWindowFactories(store::Context* context = nullptr);
