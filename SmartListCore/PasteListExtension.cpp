/*
 * Converts between a PasteList's stored bytes and a FilterRule, and builds the preset smart lists.
 * filterRule decodes and apply encodes, both through the JSON functions of the rule model. The
 * four public makers differ just in the arguments they give makeSmartList, which inserts and fills
 * the list; createDefaultSmartLists runs all four on one context.
 */
#include "SmartListCore/PasteListExtension.h"

#include "QuillmarKit/PasteList.h"

#include "Platform/Core/L10n.h"

namespace {

// The keys must stay the same as those the four makers pass to makeSmartList, which looks them up
// by name.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.today", "Today"},
    {"common.text", "Text"},
    {"common.image", "Image"},
    {"common.link", "Link"},
});

PasteList* makeSmartList(store::Context& context, const char* key, const char* englishName, PasteListStyle style,
                         const PredicateType& condition, qint16 sortWeight) {
    // A key that has no entry falls back to the English name, so the list still gets a readable
    // title.
    const QString localized = platform::L10n::contains(QString::fromLatin1(platform::kMainBundle), QString::fromLatin1(key))
                                  ? platform::L10n::tr(QString::fromLatin1(key))
                                  : QString::fromUtf8(englishName);
    auto* list = context.insert<PasteList>();
    list->setListType(PasteList::smartListType);
    list->setListStyle(qint16(style));
    list->setName(localized);
    // The rule keeps the English name while the list shows the localized one. Passing this stored
    // rule unchanged to apply would therefore rename the list to English.
    const FilterRule rule{QString::fromUtf8(englishName), ComposeType::all, {condition}};
    // A rule without a static date always writes.
    const auto json = encodeFilterRule(rule);
    if (const auto* bytes = std::get_if<QByteArray>(&json)) list->setFilterRuleData(*bytes);
    list->setSortWeight(sortWeight);
    list->markUnsynced();
    return list;
}

} // namespace

std::optional<FilterRule> filterRule(const PasteList& list) {
    const QByteArray data = list.filterRuleData();
    // Null means that no rule was ever stored. Bytes that are present but empty go on to the
    // decoder, which refuses them, so the caller gets none either way.
    if (data.isNull()) return std::nullopt;
    FilterRuleResult r = decodeFilterRule(data);
    if (!r.ok()) return std::nullopt;
    return r.value();
}

std::optional<FilterRuleCodingError> apply(PasteList& list, const FilterRule& rule) {
    list.setName(rule.ruleName);
    auto json = encodeFilterRule(rule);
    // Leaves before setFilterRuleData and markUnsynced, so a failed write touches neither the
    // stored rule nor the sync mark.
    if (auto* error = std::get_if<FilterRuleCodingError>(&json)) return *error;
    list.setFilterRuleData(std::get<QByteArray>(json));
    list.markUnsynced();
    return std::nullopt;
}

PasteList* makeTodaySmartList(store::Context& context) {
    return makeSmartList(context, "common.today", "Today", PasteListStyle::richList,
                         PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)), 1);
}

PasteList* makeTextSmartList(store::Context& context) {
    return makeSmartList(context, "common.text", "Text", PasteListStyle::plainText,
                         PredicateType::uniformType(QStringLiteral("public.text")), 2);
}

PasteList* makeImageSmartList(store::Context& context) {
    return makeSmartList(context, "common.image", "Image", PasteListStyle::grid,
                         PredicateType::uniformType(QStringLiteral("public.image")), 3);
}

PasteList* makeLinkSmartList(store::Context& context) {
    return makeSmartList(context, "common.link", "Link", PasteListStyle::richList,
                         PredicateType::uniformType(QStringLiteral("public.url")), 4);
}

// Nothing here looks for existing lists: a second call on the same context inserts four more.
void createDefaultSmartLists(store::Context& context) {
    makeImageSmartList(context);
    makeTextSmartList(context);
    makeLinkSmartList(context);
    makeTodaySmartList(context);
}
