// The stored rule of a list, applying a rule, and the default smart lists.
#include "SmartListCore/PasteListExtension.h"

#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "Platform/Core/L10n.h"

#include <cmath>

namespace {

// Adds nothing to the store fixture; it gives these tests a suite of their own.
class SmartListStorage : public kitfixture::StoreTest {};

TEST_F(SmartListStorage, MissingOrUnreadableRuleDataReadsAsNoRule) {
    auto* list = view().insert<PasteList>();
    list->setListType(PasteList::smartListType);
    // A list on which no rule was ever set gives the same answer as one whose data cannot be read.
    EXPECT_EQ(filterRule(*list), std::nullopt);
    // Three kinds of unreadable data: no bytes, text that is not JSON, and a well-formed object
    // whose composeType is 2, where 0 stands for any and 1 for all.
    for (const QByteArray& data : {QByteArray(""), QByteArray("not json"), QByteArray(R"({"ruleName":"x","composeType":2,"predicateTypes":[]})")}) {
        list->setFilterRuleData(data);
        EXPECT_EQ(filterRule(*list), std::nullopt) << data.toStdString();
    }
    // Each condition is an object whose key names its kind and whose value is the operand.
    list->setFilterRuleData(R"({"ruleName":"Work","composeType":0,"predicateTypes":[{"appBundleID":"org.gnome.Nautilus"}]})");
    const auto rule = filterRule(*list);
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->ruleName, "Work");
    EXPECT_EQ(rule->composeType, ComposeType::any);
    EXPECT_EQ(rule->predicateTypes, QList<PredicateType>{PredicateType::appBundleID("org.gnome.Nautilus")});
}

TEST_F(SmartListStorage, ApplyingARuleRenamesTheListStoresItAndMarksItUnsynced) {
    auto* list = view().insert<PasteList>();
    list->setName("Work");
    // An ordinary list on purpose: apply does not turn it into a smart one, so code that wants a
    // smart list has to set the type itself.
    list->setListType(PasteList::normalListType);
    list->setListStyle(2);
    list->setSortWeight(7);
    // Marked as synced and saved first, so that the cleared flag and the pending changes seen
    // below can only come from apply.
    list->setSynced(true);
    save(view());

    const FilterRule rule{"", ComposeType::any, {PredicateType::containText("invoice")}};
    // A second of slack keeps the comparison from depending on the clock's resolution.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(apply(*list, rule), std::nullopt);
    EXPECT_EQ(list->name(), "");
    // An empty rule name must arrive as an empty string, not as a null one; comparing with ""
    // alone would not tell them apart.
    EXPECT_FALSE(list->name().isNull());
    // Compares bytes, so the order of the keys and the absence of spaces are checked along with
    // the values.
    EXPECT_EQ(list->filterRuleData(), QByteArray(R"({"ruleName":"","composeType":0,"predicateTypes":[{"containText":"invoice"}]})"));
    EXPECT_FALSE(list->synced());
    EXPECT_GE(list->updateDate(), before);
    // Kind, style and weight stay; nothing is saved.
    EXPECT_EQ(list->listType(), PasteList::normalListType);
    EXPECT_EQ(list->listStyle(), 2);
    EXPECT_EQ(list->sortWeight(), 7);
    EXPECT_TRUE(view().hasChanges());
}

TEST_F(SmartListStorage, ARuleThatCannotBeWrittenRenamesButKeepsTheOldRule) {
    auto* list = view().insert<PasteList>();
    list->setListType(PasteList::smartListType);
    ASSERT_EQ(apply(*list, FilterRule{"Old", ComposeType::all, {}}), std::nullopt);
    // The first apply cleared the flag, so it is set again to show that the failing one leaves it
    // alone.
    list->setSynced(true);
    const QDateTime stamped = list->updateDate();
    const QByteArray old = list->filterRuleData();

    // JSON has no form for NaN, so a rule holding this date cannot be written.
    const FilterRule bad{"New", ComposeType::all, {PredicateType::creationDate(CreationDateType::staticDate(Instant{std::nan("")}))}};
    const auto error = apply(*list, bad);
    ASSERT_TRUE(error);
    // The name changes even though the call reports an error. Rule data, sync flag and update date
    // stay as they were, so after an error the list carries the new name with the old rule.
    EXPECT_EQ(list->name(), "New");
    EXPECT_EQ(list->filterRuleData(), old);
    EXPECT_TRUE(list->synced());
    EXPECT_EQ(list->updateDate(), stamped);
}

TEST_F(SmartListStorage, TheDefaultSmartListsCarryTheirRows) {
    // One row per default list: the function that makes it and the values expected on the result.
    struct Row {
        PasteList* (*make)(store::Context&);
        const char* name;
        qint16 style;
        PredicateType condition;
        qint16 weight;
    };
    const Row rows[] = {
        {makeTodaySmartList, "Today", 1, PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)), 1},
        {makeTextSmartList, "Text", 0, PredicateType::uniformType("public.text"), 2},
        {makeImageSmartList, "Image", 2, PredicateType::uniformType("public.image"), 3},
        {makeLinkSmartList, "Link", 1, PredicateType::uniformType("public.url"), 4},
    };
    for (const Row& row : rows) {
        PasteList* list = row.make(view());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->name(), row.name);
        EXPECT_EQ(list->listType(), PasteList::smartListType);
        EXPECT_EQ(list->getPasteListType(), PasteListType::smart);
        EXPECT_EQ(list->listStyle(), row.style);
        EXPECT_EQ(list->sortWeight(), row.weight);
        EXPECT_FALSE(list->synced());
        EXPECT_TRUE(list->updateDate().isValid());
        // Reads the rule back from the stored bytes, so writing and reading are both covered for
        // each default list.
        const auto rule = filterRule(*list);
        ASSERT_TRUE(rule) << row.name;
        EXPECT_EQ(rule->ruleName, row.name);
        EXPECT_EQ(rule->composeType, ComposeType::all);
        EXPECT_EQ(rule->predicateTypes, QList<PredicateType>{row.condition});
    }
    save(view());
    PasteList* today = PasteList::fetchList("Today", view());
    ASSERT_NE(today, nullptr);
    // The stored condition is the word "today" and not a moment, so the list moves on with the
    // clock and need not be rewritten each day.
    EXPECT_EQ(today->filterRuleData(),
              QByteArray(R"({"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})"));
}

TEST_F(SmartListStorage, CreatingTheDefaultsMakesFourListsInTheirOrderWithoutSaving) {
    createDefaultSmartLists(view());
    QStringList names;
    for (PasteList* l : view().fetch<PasteList>(PasteList::fetchRequest())) names << l->name();
    // The plain fetch request does not sort by weight; this order differs from the one the lists
    // bar shows.
    EXPECT_EQ(names, (QStringList{"Image", "Text", "Link", "Today"}));
    EXPECT_TRUE(view().hasChanges());
    // In the lists bar's order they come by weight.
    save(view());
    names.clear();
    for (PasteList* l : view().fetch<PasteList>(PasteList::listFetchRequestWithoutAll())) names << l->name();
    // Follows the weights 1 to 4 given to Today, Text, Image and Link.
    EXPECT_EQ(names, (QStringList{"Today", "Text", "Image", "Link"}));
}

TEST_F(SmartListStorage, TheListNameIsLocalisedWhileTheRuleNameStaysEnglish) {
    // A translation loaded over the English table.
    const platform::L10nTable german(platform::kMainBundle, {{"common.today", "Heute"}});
    PasteList* today = makeTodaySmartList(view());
    // Puts the English text back before any check can fail, so that later tests do not meet the
    // German one.
    const platform::L10nTable english(platform::kMainBundle, {{"common.today", "Today"}});
    // The name was looked up when the list was made, so changing the table afterwards does not
    // alter it.
    EXPECT_EQ(today->name(), "Heute");
    ASSERT_TRUE(filterRule(*today));
    EXPECT_EQ(filterRule(*today)->ruleName, "Today");
}

} // namespace
