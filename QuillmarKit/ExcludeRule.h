#pragma once
// An exclusion rule: copies made in its application are not stored while it is enabled.

#include "QuillmarKit/Syncable.h"

#include "Platform/Store/FetchRequest.h"

#include <optional>

class Application;
struct ExcludeRuleStruct;

class ExcludeRule : public Syncable {
public:
    static QString entityName() { return QStringLiteral("ExcludeRule"); }

    bool enabled() const;
    void setEnabled(bool on);
    Application* app() const;
    void setApp(Application* app);

    static store::FetchRequest fetchRequest();

    // The value copy for backups; none when the rule has no application or the application no
    // bundle identifier.
    std::optional<ExcludeRuleStruct> createExcludeRuleStruct() const;
};
