#pragma once
// Application records for the applications items are copied from and exclusion rules name: found
// or created from a running application (every capture) or from a desktop entry on disk (the
// exclusion-rule settings and the default rules), with their icon kept current; and the default
// exclusion rules for the desktop's keyring manager and two password managers.
//
// Everything works in the context the caller supplies and never saves it.

#include "Platform/Desktop/RunningApplication.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Platform/Store/ManagedObjectContext.h"

class Application;
class ExcludeRule;

struct SourceApplication {
    // The record of a running application; null when it has no bundle identifier. Its icon was
    // rendered on the main thread when the application was recorded, so this runs on any thread.
    static Application* getOrCreate(const desktop::RunningApplication& runningApplication, store::Context& context);
    // The record of the desktop entry at `path`; null when no entry can be read there. The icon is
    // rendered only on the main thread (elsewhere the record gets its icon from its next capture).
    static Application* getOrCreate(const QString& desktopEntryPath, store::Context& context);
    // Stores `png` as the record's icon when it differs from the stored one (by content); nothing
    // for empty data.
    static void updateIconIfChanged(Application& application, const QByteArray& png);

    // The rule whose application has that bundle identifier; null when none (or the lookup failed).
    static ExcludeRule* findExcludeRule(const QString& bundleID, store::Context& context);
};

namespace ExcludeRuleDefaults {
// The desktop-file IDs of the applications whose copies are never kept by default, in order.
const QStringList& defaultApplicationIDs();
// Creates an enabled rule for every default application that is installed (has a desktop entry)
// and has no rule yet; an existing rule stays as it is, enabled or not. Saves nothing. Call it
// on the main thread (it reads the desktop's application folders and renders the icons), e.g.
// with the view context, and save that.
void createDefaultRules(store::Context& context);
} // namespace ExcludeRuleDefaults
