#pragma once
// The item browser fetches with the smart-list code's item predicate.
#include "SmartListCore/ItemPredicate.h"
