/*
 * Reads and writes a rule's properties in the store by name and keeps no fields of its own; the
 * names must match those the model declares.
 */
#include "QuillmarKit/ExcludeRule.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRuleStruct.h"

using namespace quillmarkit_detail;

bool ExcludeRule::enabled() const { return boolValue(*this, "enabled"); }
void ExcludeRule::setEnabled(bool on) { setValue(QStringLiteral("enabled"), on); }
Application* ExcludeRule::app() const { return toOne<Application>(QStringLiteral("app")); }
void ExcludeRule::setApp(Application* app) { setToOne(QStringLiteral("app"), app); }

store::FetchRequest ExcludeRule::fetchRequest() { return store::FetchRequest::of<ExcludeRule>(); }

// The copy holds a string and a flag, no store object, so it stays usable after the rule is
// deleted.
std::optional<ExcludeRuleStruct> ExcludeRule::createExcludeRuleStruct() const {
    const Application* a = app();
    if (!a || a->bundleID().isEmpty()) return std::nullopt;
    return ExcludeRuleStruct{a->bundleID(), enabled()};
}
