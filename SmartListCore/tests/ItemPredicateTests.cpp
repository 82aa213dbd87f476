// The item predicate, compiled to SQL and run against a store, and evaluated in memory: both
// must pick the same items. Date cases run in Europe/Berlin on a fixed clock.
#include "SmartListCore/CalendarExtensions.h"
#include "SmartListCore/ItemPredicate.h"
#include "SmartListCore/PasteListExtension.h"

#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace {

using store::Predicate;

// Builds a moment in the process's local time zone, which is Berlin once SetUp has run. With only
// a date given it is that day's midnight.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// Holds the name of a period, not a moment. The period is worked out from the clock only when
// itemPredicate builds the predicate.
PredicateType dynamic(DynamicDateType t) { return PredicateType::creationDate(CreationDateType::dynamicDate(t)); }
// The time of day given here does not narrow the match: a rule made from 14:00 also selects an
// item stamped at midnight of that day.
PredicateType onDay(const QDateTime& t) { return PredicateType::creationDate(CreationDateType::staticDate(t)); }

// Puts each test in the Berlin time zone and gives it a store context. The helpers insert objects
// without saving them; matching saves before it fetches, so a test can set further fields on an
// item after creating it.
class ItemPredicateTest : public kitfixture::StoreTest {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied before setenv runs, because the pointer from getenv may stop being
        // valid once the environment changes.
        if (tz) savedTZ = tz;
        // Kept apart from the string, since a TZ that is set but empty is not the same as one that
        // is unset, and TearDown has to restore either.
        hadTZ = tz != nullptr;
        setenv("TZ", "Europe/Berlin", 1);
        // The C library rereads TZ here, before the base fixture is set up, so the store is
        // created with Berlin time already in force.
        tzset();
        kitfixture::StoreTest::SetUp();
    }
    void TearDown() override {
        // Reverse order of SetUp: the store is taken down under Berlin time, and the caller's zone
        // comes back afterwards.
        kitfixture::StoreTest::TearDown();
        if (hadTZ) setenv("TZ", savedTZ.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

    // The text serves as the item's name in the expected lists, so texts within a test should be
    // distinct. The checksum is derived from it and differs whenever the text does. The default
    // time is read anew at each call.
    PasteItem* item(const QString& text, const QDateTime& when = QDateTime::currentDateTime()) {
        auto* i = view().insert<PasteItem>();
        i->setText(text);
        i->setBaseUniformType("public.text");
        i->setChecksum("sum-" + text);
        i->setTimestamp(when);
        return i;
    }
    // Sets the list type itself, because apply leaves the kind of a list alone. Failures use
    // EXPECT, as gtest's ASSERT macros cannot return from a function that yields a value.
    PasteList* smartList(const FilterRule& rule) {
        auto* l = view().insert<PasteList>();
        l->setListType(PasteList::smartListType);
        EXPECT_EQ(apply(*l, rule), std::nullopt);
        return l;
    }

    // The texts of the items the predicate fetches from the saved store, sorted; the in-memory
    // evaluation must agree.
    QStringList matching(const Predicate& p) {
        // Writes pending inserts and edits, including any smart list just made, so that the SQL
        // fetch sees the same data as the in-memory pass.
        auto err = view().save();
        EXPECT_FALSE(err.has_value());
        auto fetched = view().fetch(store::FetchRequest::of<PasteItem>(p));
        EXPECT_TRUE(fetched.ok()) << (fetched.ok() ? "" : fetched.error()->message.toStdString());
        QStringList sql;
        // After a failed fetch the list stays empty, and the test goes on to the comparison
        // instead of reading a missing value.
        if (fetched.ok())
            for (auto* o : fetched.value()) sql << o->as<PasteItem>()->text();
        QStringList memory;
        // The second pass loads the items without this predicate and asks it about each one.
        for (PasteItem* i : view().fetch<PasteItem>(PasteItem::fetchRequest()))
            if (p.evaluate(*i)) memory << i->text();
        // Neither fetch is asked for an order here, so both lists are sorted. The sort is
        // case-sensitive and puts capitals first: "CAFÉ NOIR" comes before "Café au lait", and
        // digits before letters. Expected lists must be written in that order.
        sql.sort();
        memory.sort();
        // The description names the predicate at fault, since one test calls this helper many
        // times. Only the SQL result is returned, so a disagreement shows up here and not in the
        // caller's expectation.
        EXPECT_EQ(sql, memory) << "SQL and in-memory evaluation disagree for " << p.description().toStdString();
        return sql;
    }

    std::string savedTZ;
    bool hadTZ = false;
};

// Guards the fixture. Noon on 30 March 2024 is still CET, 3600 s ahead of UTC, and noon on the
// next day is CEST, 7200 s ahead. If the zone were not in force, the daylight saving cases below
// would prove nothing.
TEST_F(ItemPredicateTest, TheTimeZoneOfTheTestsIsBerlin) {
    EXPECT_EQ(local(2024, 3, 30, 12).offsetFromUtc(), 3600);
    EXPECT_EQ(local(2024, 3, 31, 12).offsetFromUtc(), 7200);
}

// Passing no list means the history. The first half checks which items come back, the second half
// the shape of the predicate.
TEST_F(ItemPredicateTest, HistoryOrdinaryListsAndSearchInTheirOrder) {
    auto* work = view().insert<PasteList>();
    work->setListType(PasteList::normalListType);
    PasteItem* inWork = item("apple in work");
    inWork->setList(work);
    PasteItem* hidden = item("apple hidden");
    // Taken out of the history but still a member of the work list, so it is absent from the plain
    // history yet present in the list and in a search.
    hidden->setRemovedFromAll(true);
    hidden->setList(work);
    item("banana");
    PasteItem* titled = item("cherry");
    // The word is in the title only, while matching reports texts, so a hit on the title appears
    // as "cherry".
    titled->setTitle("Äpfel notes");

    EXPECT_EQ(matching(itemPredicate(nullptr, "")), (QStringList{"apple in work", "banana", "cherry"}));
    // A search over All also finds items taken out of it.
    EXPECT_EQ(matching(itemPredicate(nullptr, "APPLE")), (QStringList{"apple hidden", "apple in work"}));
    // Case and diacritics are ignored, in the title too.
    EXPECT_EQ(matching(itemPredicate(nullptr, "apfel")), (QStringList{"cherry"}));
    // An ordinary list selects by membership alone; removedFromAll plays no part in it.
    EXPECT_EQ(matching(itemPredicate(work, "")), (QStringList{"apple hidden", "apple in work"}));
    EXPECT_EQ(matching(itemPredicate(work, "hidden")), (QStringList{"apple hidden"}));

    // The parts and their order: the list part, then the search.
    const Predicate history = itemPredicate(nullptr, "");
    // Even a single part comes wrapped in an And, so the parts can be read the same way whatever
    // their number.
    ASSERT_EQ(history.kind(), Predicate::Kind::And);
    ASSERT_EQ(history.subpredicates().size(), 1);
    EXPECT_EQ(history.subpredicates()[0].keyPath(), "removedFromAll");
    const Predicate searched = itemPredicate(nullptr, "a");
    // A search without a list replaces the removedFromAll part instead of adding to it, which is
    // why one part is left.
    ASSERT_EQ(searched.subpredicates().size(), 1);
    EXPECT_EQ(searched.subpredicates()[0].kind(), Predicate::Kind::Or);
    const Predicate ordinary = itemPredicate(work, "a");
    ASSERT_EQ(ordinary.subpredicates().size(), 2);
    EXPECT_EQ(ordinary.subpredicates()[0].keyPath(), "list");
    EXPECT_EQ(ordinary.subpredicates()[1].kind(), Predicate::Kind::Or);
    // For a smart list the order is the other way round: the search comes first and the rule
    // second.
    const Predicate smart = itemPredicate(smartList({"s", ComposeType::any, {PredicateType::containText("x")}}), "a");
    ASSERT_EQ(smart.subpredicates().size(), 2);
    EXPECT_EQ(smart.subpredicates()[0].kind(), Predicate::Kind::Or);     // the search
    EXPECT_EQ(smart.subpredicates()[1].kind(), Predicate::Kind::Or);     // the rule (any)
    // A rule with one condition keeps its Or group and is not flattened into the condition.
    EXPECT_EQ(smart.subpredicates()[1].subpredicates().size(), 1);
}

TEST_F(ItemPredicateTest, SearchTextIsPlainTextNeverPatternOrSQL) {
    // The texts hold characters with a meaning in SQL or in a LIKE pattern. "abc" and "two words"
    // are there to be caught if such a character were treated as a wildcard.
    for (const char* t : {"100% sure", "a_b", "it's", "say \"hi\"", "x' OR '1'='1", "back\\slash", "abc", "two words"}) item(t);
    EXPECT_EQ(matching(itemPredicate(nullptr, "%")), (QStringList{"100% sure"}));
    // As a wildcard the underscore would match any single character, and so every item here.
    EXPECT_EQ(matching(itemPredicate(nullptr, "_")), (QStringList{"a_b"}));
    EXPECT_EQ(matching(itemPredicate(nullptr, "'")), (QStringList{"it's", "x' OR '1'='1"}));
    // Pasted into the statement, this text would make the condition true for all rows; as a value
    // it finds the one item that contains it.
    EXPECT_EQ(matching(itemPredicate(nullptr, "' OR '1'='1")), (QStringList{"x' OR '1'='1"}));
    EXPECT_EQ(matching(itemPredicate(nullptr, "\"hi\"")), (QStringList{"say \"hi\""}));
    EXPECT_EQ(matching(itemPredicate(nullptr, "\\")), (QStringList{"back\\slash"}));
    // Read as a pattern, this would match "abc". No text contains the three characters literally,
    // so nothing is found.
    EXPECT_EQ(matching(itemPredicate(nullptr, "a%c")), QStringList{});
    // The search is not trimmed: one space is a search.
    EXPECT_EQ(matching(itemPredicate(nullptr, " ")), (QStringList{"100% sure", "say \"hi\"", "two words", "x' OR '1'='1"}));
    // Rule strings are values as well.
    PasteList* l = smartList({"s", ComposeType::any, {PredicateType::containText("%"), PredicateType::appBundleID("' OR 1=1 --")}});
    // Read as SQL, the identifier's 1=1 would let in every item. As a value it equals no item's
    // application, so only the percent sign selects anything.
    EXPECT_EQ(matching(itemPredicate(l, "")), (QStringList{"100% sure"}));
}

TEST_F(ItemPredicateTest, RulesCombineTheirConditions) {
    PasteItem* fromFiles = item("copied path");
    fromFiles->setAppBundleID("org.gnome.Nautilus");
    // Three spellings of one word. A rule for "café" takes this one and the capitals but not "cafe
    // plain", whereas a search ignores the accent as well.
    item("Café au lait");
    item("CAFÉ NOIR");
    item("cafe plain");
    PasteItem* image = item("picture");
    image->setBaseUniformType("public.image");
    PasteItem* png = item("png only");
    // Both types are image formats, yet neither is the identifier public.image itself, so the
    // image rule must pass this item over.
    png->setBaseUniformType("public.png");
    png->setSecondaryUniformType("public.tiff");
    PasteItem* second = item("second type");
    second->setBaseUniformType("public.file-url");
    second->setSecondaryUniformType("public.image");
    PasteItem* hidden = item("hidden café");
    // Rules do not look at this flag, so the item still turns up in the smart list below.
    hidden->setRemovedFromAll(true);

    // any: from the application, or text containing the word in any letter case (but not
    // without its accent).
    PasteList* any = smartList({"a", ComposeType::any, {PredicateType::appBundleID("org.gnome.Nautilus"), PredicateType::containText("café")}});
    EXPECT_EQ(matching(itemPredicate(any, "")), (QStringList{"CAFÉ NOIR", "Café au lait", "copied path", "hidden café"}));
    // all: both.
    PasteList* all = smartList({"b", ComposeType::all, {PredicateType::containText("café"), PredicateType::containText("noir")}});
    // Several texts contain "café" but only one also contains "noir", which shows that both
    // conditions must hold for the same item.
    EXPECT_EQ(matching(itemPredicate(all, "")), (QStringList{"CAFÉ NOIR"}));
    // Exact type identifiers on either stored type, no conformance.
    PasteList* images = smartList({"i", ComposeType::all, {PredicateType::uniformType("public.image")}});
    EXPECT_EQ(matching(itemPredicate(images, "")), (QStringList{"picture", "second type"}));
    // The bundle identifier compares exactly.
    PasteList* other = smartList({"o", ComposeType::all, {PredicateType::appBundleID("org.gnome.nautilus")}});
    // Differs from the stored identifier in the case of one letter, which is enough for no match.
    EXPECT_EQ(matching(itemPredicate(other, "")), QStringList{});
    // A search narrows a smart list with [cd].
    EXPECT_EQ(matching(itemPredicate(any, "noir")), (QStringList{"CAFÉ NOIR"}));
    // containText looks at the text only.
    PasteItem* titled = item("untitled body");
    // A search would look at this title; the rule condition does not, so the expected result is
    // empty.
    titled->setTitle("Invoice");
    PasteList* invoices = smartList({"v", ComposeType::all, {PredicateType::containText("invoice")}});
    EXPECT_EQ(matching(itemPredicate(invoices, "")), QStringList{});
}

TEST_F(ItemPredicateTest, RulesWithoutConditionsOrWithoutReadableDataSelectByComposition) {
    item("one");
    item("two")->setRemovedFromAll(true);
    // With no conditions, "all" holds for every item, including one taken out of the history,
    // while "any" holds for none.
    EXPECT_EQ(matching(itemPredicate(smartList({"e", ComposeType::all, {}}), "")), (QStringList{"one", "two"}));
    EXPECT_EQ(matching(itemPredicate(smartList({"e", ComposeType::any, {}}), "")), QStringList{});
    auto* noData = view().insert<PasteList>();
    noData->setListType(PasteList::smartListType);
    // A smart list that never received a rule behaves like an empty "all" rule and selects
    // everything.
    EXPECT_EQ(matching(itemPredicate(noData, "")), (QStringList{"one", "two"}));
    auto* garbage = view().insert<PasteList>();
    garbage->setListType(5); // any other kind counts as smart
    // Valid JSON, but the name is a number and the other keys are absent, so it does not read as a
    // rule. The list then selects as if it had no data.
    garbage->setFilterRuleData("{\"ruleName\":1}");
    EXPECT_EQ(matching(itemPredicate(garbage, "")), (QStringList{"one", "two"}));
    // The search part is still applied when the rule cannot be read.
    EXPECT_EQ(matching(itemPredicate(garbage, "tw")), (QStringList{"two"}));
}

TEST_F(ItemPredicateTest, AStaticDateIsItsLocalDayWithBothBoundsIncluded) {
    // One second before the day begins, so just outside the lower bound.
    item("day before", local(2024, 3, 14, 23, 59, 59));
    item("midnight", local(2024, 3, 15));
    item("afternoon", local(2024, 3, 15, 14));
    item("next midnight", local(2024, 3, 16));
    item("just after", local(2024, 3, 16, 0, 0, 1));
    // The rule is made from 14:00 but covers 00:00 on the 15th to 00:00 on the 16th. Both
    // midnights match, and 00:00:01 on the 16th does not.
    PasteList* l = smartList({"d", ComposeType::all, {onDay(local(2024, 3, 15, 14))}});
    EXPECT_EQ(matching(itemPredicate(l, "")), (QStringList{"afternoon", "midnight", "next midnight"}));
}

TEST_F(ItemPredicateTest, AStaticDateOnADaylightSavingDayIsTwentyThreeOrTwentyFiveHours) {
    // Spring forward on 31 March 2024, fall back on 27 October 2024.
    item("spring start", local(2024, 3, 31));
    // The end of the day has to come from the calendar. Midnight on 31 March plus 86,400 s is
    // 01:00 on 1 April, which would wrongly let in the item stamped 00:00:01 that day.
    item("spring late", local(2024, 3, 31, 23, 30));
    item("spring next", local(2024, 4, 1, 0, 0, 1));
    // In autumn the same fixed step would end at 23:00 on the 27th and lose this item.
    item("autumn late", local(2024, 10, 27, 23, 59));
    item("autumn next", local(2024, 10, 28, 0, 0, 1));
    PasteList* spring = smartList({"s", ComposeType::all, {onDay(local(2024, 3, 31, 12))}});
    EXPECT_EQ(matching(itemPredicate(spring, "")), (QStringList{"spring late", "spring start"}));
    PasteList* autumn = smartList({"a", ComposeType::all, {onDay(local(2024, 10, 27, 1))}});
    EXPECT_EQ(matching(itemPredicate(autumn, "")), (QStringList{"autumn late"}));

    const auto start = startOfDay(local(2024, 3, 31, 12));
    ASSERT_TRUE(start);
    // addDays moves to the same clock time on the next date, while secsTo counts elapsed seconds,
    // so the difference is the true length of the day.
    EXPECT_EQ(start->secsTo(start->addDays(1)), 23 * 3600);
    const auto fall = startOfDay(local(2024, 10, 27, 12));
    EXPECT_EQ(fall->secsTo(fall->addDays(1)), 25 * 3600);
}

TEST_F(ItemPredicateTest, DynamicDatesFollowTheInjectedClock) {
    // Handed to itemPredicate as its clock, so the results do not depend on the day the tests run.
    const QDateTime now = local(2024, 4, 3, 9); // a Wednesday
    item("last year", local(2023, 12, 31, 23, 59));
    item("new year", local(2024, 1, 1));
    item("march", local(2024, 3, 31, 12));
    item("april first", local(2024, 4, 1));
    item("sunday", local(2024, 3, 31, 23, 59));
    // The same moment as "april first", because 1 April 2024 is a Monday. Week and month therefore
    // begin together and select the same five items.
    item("monday", local(2024, 4, 1, 0, 0, 0));
    item("yesterday morning", local(2024, 4, 2, 0, 0, 0));
    item("today midnight", local(2024, 4, 3));
    item("tomorrow", local(2024, 4, 4, 10));
    // Builds a new smart list for each period, with that period as its only condition.
    auto rule = [&](DynamicDateType t) { return itemPredicate(smartList({"r", ComposeType::all, {dynamic(t)}}), "", now); };

    // Today and the ranges up to now have no upper bound: later items match too.
    EXPECT_EQ(matching(rule(DynamicDateType::today)), (QStringList{"today midnight", "tomorrow"}));
    // Unlike today, yesterday has an upper bound, and the bound is included: an item stamped
    // exactly at today's midnight belongs to both.
    EXPECT_EQ(matching(rule(DynamicDateType::yesterday)), (QStringList{"today midnight", "yesterday morning"}));
    // The week begins on Monday, so the item from Sunday at 23:59 is left out.
    EXPECT_EQ(matching(rule(DynamicDateType::thisWeek)),
              (QStringList{"april first", "monday", "today midnight", "tomorrow", "yesterday morning"}));
    EXPECT_EQ(matching(rule(DynamicDateType::thisMonth)),
              (QStringList{"april first", "monday", "today midnight", "tomorrow", "yesterday morning"}));
    // Nine items were made, and only the one from 31 December 2023 falls outside the year.
    EXPECT_EQ(matching(rule(DynamicDateType::thisYear)).size(), 8);
}

TEST_F(ItemPredicateTest, YesterdayIsAFixedDayOfSecondsBeforeMidnight) {
    // The day after spring forward: today starts at 00:00 CEST, 86 400 s earlier is 23:00 CET
    // on 30 March, an hour before that day's midnight.
    const QDateTime now = local(2024, 4, 1, 9);
    // One minute before the range starts at 23:00.
    item("30th 22:59", local(2024, 3, 30, 22, 59));
    item("30th 23:30", local(2024, 3, 30, 23, 30));
    item("31st noon", local(2024, 3, 31, 12));
    item("today midnight", local(2024, 4, 1));
    item("today morning", local(2024, 4, 1, 8));
    PasteList* l = smartList({"y", ComposeType::all, {dynamic(DynamicDateType::yesterday)}});
    // The range runs from 23:00 on 30 March to 00:00 on 1 April, both ends included, so 08:00 on 1
    // April is past it. A static date for 31 March would start an hour later and leave out the
    // 23:30 item.
    EXPECT_EQ(matching(itemPredicate(l, "", now)), (QStringList{"30th 23:30", "31st noon", "today midnight"}));
}

TEST_F(ItemPredicateTest, CalendarBoundaries) {
    // The boundary function is part of the row, so one loop covers day, week, month and year.
    struct Case {
        QDateTime now;
        std::optional<QDateTime> (*boundary)(const QDateTime&);
        QDateTime expected;
    };
    // A week may start in the previous year: 3 January 2021 is a Sunday, and six days back is
    // Monday 28 December 2020.
    const Case cases[] = {
        {local(2024, 3, 31, 10), startOfWeek, local(2024, 3, 25)},        // Sunday: six days back
        {local(2024, 4, 1, 0, 0, 0), startOfWeek, local(2024, 4, 1)},     // Monday: that day
        {local(2024, 4, 1, 23, 59), startOfWeek, local(2024, 4, 1)},
        {local(2021, 1, 3, 12), startOfWeek, local(2020, 12, 28)},        // ISO week 53 of 2020
        {local(2025, 1, 1, 0, 0, 30), startOfYear, local(2025, 1, 1)},    // thirty seconds earlier
        {local(2024, 12, 31, 23, 59), startOfYear, local(2024, 1, 1)},
        {local(2024, 3, 31, 5), startOfMonth, local(2024, 3, 1)},
        {local(2024, 10, 27, 23), startOfDay, local(2024, 10, 27)},
    };
    for (const Case& c : cases) {
        const auto got = c.boundary(c.now);
        // Stops before the optional is dereferenced when no boundary was returned.
        ASSERT_TRUE(got) << c.now.toString().toStdString();
        EXPECT_EQ(*got, c.expected) << c.now.toString().toStdString() << " gave " << got->toString().toStdString();
    }
    // A moment in UTC is taken on the local calendar: 23:30 UTC on 31 March is 1 April here.
    EXPECT_EQ(*startOfDay(QDateTime(QDate(2024, 3, 31), QTime(23, 30), QTimeZone::utc())), local(2024, 4, 1));
    // An invalid moment has no boundary, and the functions say so with an empty optional instead
    // of an invalid date.
    EXPECT_EQ(startOfDay(QDateTime()), std::nullopt);
    EXPECT_EQ(startOfWeek(QDateTime()), std::nullopt);
}

TEST_F(ItemPredicateTest, ADateThatCannotBeFormedDropsItsCondition) {
    item("x marks");
    item("other");
    // A number of this size is far beyond any date QDateTime can hold, so no day can be formed
    // from it.
    const PredicateType never = PredicateType::creationDate(CreationDateType::staticDate(Instant{1e300}));
    // The empty result is what tells the rule to leave this condition out.
    EXPECT_EQ(conditionPredicate(never), std::nullopt);
    EXPECT_EQ(matching(itemPredicate(smartList({"a", ComposeType::all, {never, PredicateType::containText("x")}}), "")),
              (QStringList{"x marks"}));
    // Once the condition is dropped the rule is empty, and the composition decides as it does for
    // a rule without conditions: "any" selects nothing, "all" everything.
    EXPECT_EQ(matching(itemPredicate(smartList({"o", ComposeType::any, {never}}), "")), QStringList{});
    EXPECT_EQ(matching(itemPredicate(smartList({"n", ComposeType::all, {never}}), "")), (QStringList{"other", "x marks"}));
}

TEST_F(ItemPredicateTest, TheDefaultSmartListsSelectTheirItems) {
    item("words");
    PasteItem* pic = item("pic");
    pic->setBaseUniformType("public.image");
    PasteItem* link = item("link");
    link->setBaseUniformType("public.url");
    // Three days back puts the item outside today while its type stays text, so the date and type
    // lists give different answers for it.
    item("old words", QDateTime::currentDateTime().addDays(-3));
    EXPECT_EQ(matching(itemPredicate(makeTextSmartList(view()), "")), (QStringList{"old words", "words"}));
    EXPECT_EQ(matching(itemPredicate(makeImageSmartList(view()), "")), (QStringList{"pic"}));
    EXPECT_EQ(matching(itemPredicate(makeLinkSmartList(view()), "")), (QStringList{"link"}));
    // No clock is passed, so today is the real current day. The type does not matter here, and all
    // three items made just now appear.
    EXPECT_EQ(matching(itemPredicate(makeTodaySmartList(view()), "")), (QStringList{"link", "pic", "words"}));
}

} // namespace
