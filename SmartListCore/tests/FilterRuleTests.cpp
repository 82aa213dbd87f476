// The rule model: its JSON written byte for byte, read leniently where it may be and strictly
// where it must be; equality, hashing, debug texts and the defaults.
#include "SmartListCore/FilterRule.h"

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DesktopEntry.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using CK = PredicateType::CodingKeys;

// A failed encoding is reported without ending the test, and the empty array stands in for the
// JSON, because std::get on the wrong alternative would throw.
QByteArray encoded(const FilterRule& rule) {
    auto r = encodeFilterRule(rule);
    EXPECT_TRUE(std::holds_alternative<QByteArray>(r));
    return std::holds_alternative<QByteArray>(r) ? std::get<QByteArray>(r) : QByteArray();
}

PredicateType dynamic(DynamicDateType t) { return PredicateType::creationDate(CreationDateType::dynamicDate(t)); }
// Taking raw seconds lets the cases below use fractions, negative values, NaN and infinity
// directly.
PredicateType fixed(double seconds) { return PredicateType::creationDate(CreationDateType::staticDate(Instant{seconds})); }

FilterRule rule(const QString& name, ComposeType compose, QList<PredicateType> conditions) {
    return FilterRule{name, compose, std::move(conditions)};
}

// Compares field by field so that a failure names the field that differs. The order of the
// conditions counts, since QList equality compares position by position.
void expectSameRule(const FilterRule& a, const FilterRule& b) {
    EXPECT_EQ(a.ruleName, b.ruleName);
    EXPECT_EQ(a.composeType, b.composeType);
    EXPECT_EQ(a.predicateTypes, b.predicateTypes);
}

} // namespace

// The whole text is compared, so the member order (ruleName, composeType, predicateTypes) and the
// absence of whitespace are part of what is checked. A change to either in the writer fails here
// even if the result is still equivalent JSON.
TEST(FilterRuleJson, WritesEachRuleByteForByte) {
    struct Case {
        FilterRule rule;
        const char* json;
    };
    const Case cases[] = {
        {rule("Today", ComposeType::all, {dynamic(DynamicDateType::today)}),
         R"({"ruleName":"Today","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"today"}}]})"},
        {rule("Text", ComposeType::all, {PredicateType::uniformType("public.text")}),
         R"({"ruleName":"Text","composeType":1,"predicateTypes":[{"uniformType":"public.text"}]})"},
        {rule("Image", ComposeType::all, {PredicateType::uniformType("public.image")}),
         R"({"ruleName":"Image","composeType":1,"predicateTypes":[{"uniformType":"public.image"}]})"},
        {rule("Link", ComposeType::all, {PredicateType::uniformType("public.url")}),
         R"({"ruleName":"Link","composeType":1,"predicateTypes":[{"uniformType":"public.url"}]})"},
        {rule("Smart List", ComposeType::any, {PredicateType::appBundleID("org.gnome.Nautilus"), PredicateType::containText("Untitled")}),
         R"({"ruleName":"Smart List","composeType":0,"predicateTypes":[{"appBundleID":"org.gnome.Nautilus"},{"containText":"Untitled"}]})"},
        {rule("", ComposeType::any, {}), R"({"ruleName":"","composeType":0,"predicateTypes":[]})"},
        {rule("Dates", ComposeType::any,
              {dynamic(DynamicDateType::yesterday), dynamic(DynamicDateType::thisWeek), dynamic(DynamicDateType::thisMonth),
               dynamic(DynamicDateType::thisYear)}),
         R"({"ruleName":"Dates","composeType":0,"predicateTypes":[{"creationDate":{"dynamicDate":"yesterday"}},)"
         R"({"creationDate":{"dynamicDate":"thisWeek"}},{"creationDate":{"dynamicDate":"thisMonth"}},)"
         R"({"creationDate":{"dynamicDate":"thisYear"}}]})"},
        // Static dates: seconds since 2001-01-01 UTC; whole numbers without a fraction.
        {rule("S", ComposeType::all, {fixed(0), fixed(732844800), fixed(-3.5), fixed(732844800.25), fixed(0.1)}),
         R"({"ruleName":"S","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":0}},)"
         R"({"creationDate":{"staticDate":732844800}},{"creationDate":{"staticDate":-3.5}},)"
         R"({"creationDate":{"staticDate":732844800.25}},{"creationDate":{"staticDate":0.1}}]})"},
        // Non-ASCII text goes out raw; quotes, backslashes and control characters are escaped.
        {rule(QString::fromUtf8("Bücher 📌"), ComposeType::all, {PredicateType::containText(QString::fromUtf8("a\"b\\c/d\ne\tf\x01g"))}),
         "{\"ruleName\":\"B\xc3\xbc" "cher \xf0\x9f\x93\x8c\",\"composeType\":1,\"predicateTypes\":"
         "[{\"containText\":\"a\\\"b\\\\c/d\\ne\\tf\\u0001g\"}]}"},
    };
    for (const Case& c : cases) {
        const QByteArray json = encoded(c.rule);
        // Compared as std::string so that a failure prints both texts in readable form.
        EXPECT_EQ(json.toStdString(), std::string(c.json));
        // ... and reads back as the same rule.
        const FilterRuleResult back = decodeFilterRule(json);
        // An ASSERT, because value() below needs a successful result. It leaves the whole test, so
        // the cases after a failing one do not run, whereas a mismatch in the text above lets the
        // loop go on.
        ASSERT_TRUE(back.ok()) << c.json;
        expectSameRule(back.value(), c.rule);
    }
}

TEST(FilterRuleJson, ConditionsWrittenAloneAndReadBackAreEqual) {
    // The list mixes an empty search text with awkward numbers. 1e300 is a whole number that does
    // not fit a 64-bit integer, so a writer that sent whole seconds through such an integer would
    // lose it, and the long fraction would not survive rounding to milliseconds.
    const QList<PredicateType> conditions{
        PredicateType::appBundleID("org.kde.dolphin"), PredicateType::uniformType("public.file-url"),
        PredicateType::containText(QString::fromUtf8("Ärger")), PredicateType::containText(""),
        dynamic(DynamicDateType::today), dynamic(DynamicDateType::thisYear), fixed(732844800.123456), fixed(-1e-3), fixed(1e300)};
    for (const PredicateType& p : conditions) {
        // encodePredicateType yields a single array element, not a rule. The reader used here
        // takes whole rules, so the element is wrapped by hand; the name "r" and compose type 0
        // are mere filler.
        const auto one = encodePredicateType(p);
        ASSERT_TRUE(std::holds_alternative<QByteArray>(one));
        const FilterRuleResult back =
            decodeFilterRule("{\"ruleName\":\"r\",\"composeType\":0,\"predicateTypes\":[" + std::get<QByteArray>(one) + "]}");
        ASSERT_TRUE(back.ok()) << std::get<QByteArray>(one).toStdString();
        // Checked with ASSERT because the next line indexes element 0.
        ASSERT_EQ(back.value().predicateTypes.size(), 1);
        EXPECT_EQ(back.value().predicateTypes[0], p) << p.debugDescription().toStdString();
    }
    // A fractional second survives.
    const FilterRuleResult back = decodeFilterRule(encoded(rule("r", ComposeType::all, {fixed(12.75)})));
    ASSERT_TRUE(back.ok());
    // Looks at the number itself instead of relying on PredicateType's equality. 12.75 is 12 + 1/2
    // + 1/4 and so exact in binary, which makes a plain double comparison fair.
    EXPECT_EQ(back.value().predicateTypes[0].creationDateType().instant().secondsSinceReferenceDate, 12.75);
}

// Covers input that the writer does not produce but the reader accepts. A condition may carry
// unknown members as long as a known one is there too: "title" beside "containText" is passed
// over, while "title" alone is refused in the next test.
TEST(FilterRuleJson, ReadsWhatItMaySkipOrDefault) {
    struct Case {
        const char* json;
        FilterRule expected;
    };
    const Case cases[] = {
        // Members in another order, and members with other names, at every level.
        {R"({"predicateTypes":[],"extra":{"a":[1,2]},"composeType":0,"ruleName":"x"})", rule("x", ComposeType::any, {})},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"title":"Today","containText":"Untitled"}]})",
         rule("r", ComposeType::all, {PredicateType::containText("Untitled")})},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"note":1,"staticDate":12.5}}]})",
         rule("r", ComposeType::all, {fixed(12.5)})},
        // Dynamic-date words match case-sensitively; a word this version does not know is today.
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"Today"}}]})",
         rule("r", ComposeType::all, {dynamic(DynamicDateType::today)})},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"nextDecade"}}]})",
         rule("r", ComposeType::all, {dynamic(DynamicDateType::today)})},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":"thisMonth"}}]})",
         rule("r", ComposeType::all, {dynamic(DynamicDateType::thisMonth)})},
        // An empty name is a name; whitespace between tokens is fine; 1.0 is the integer 1.
        {" { \"ruleName\" : \"\" , \"composeType\" : 1.0 , \"predicateTypes\" : [ ] } ", rule("", ComposeType::all, {})},
        {R"({"ruleName":"\u00fc\ud83d\udccc","composeType":0,"predicateTypes":[{"appBundleID":"a\/b"}]})",
         rule(QString::fromUtf8("ü📌"), ComposeType::any, {PredicateType::appBundleID("a/b")})},
    };
    for (const Case& c : cases) {
        const FilterRuleResult r = decodeFilterRule(QByteArray(c.json));
        // The streamed message is evaluated just on failure, so error() is not called on a result
        // that is ok.
        ASSERT_TRUE(r.ok()) << c.json << ": " << r.error().logDescription().toStdString();
        expectSameRule(r.value(), c.expected);
    }
}

// One bad condition sinks the rule, even after a good one: in the third case "uniformType" is
// valid and the unknown "text" still fails everything, so a rule is not silently shortened. The
// kinds divide as follows: an absent top-level member is keyNotFound, a value of the wrong JSON
// type is typeMismatch, and a value of the right type that means nothing, or text that does not
// parse, is dataCorrupted.
TEST(FilterRuleJson, RefusesTheWholeRuleOnAnyFault) {
    using K = FilterRuleCodingError::Kind;
    struct Case {
        const char* json;
        K kind;
        const char* description; // nullptr: any text
    };
    // Matched character for character, so rewording the message in the decoder breaks the cases
    // that name it here.
    const char* enumError = "Unabled to decode enum.";
    // composeType shows the line between the kinds: 2, -1 and 1.5 are numbers without a case and
    // count as corrupted, while "1" and true are not numbers and count as mismatched. A null is a
    // mismatch too, not an absent member. A condition object without a known member is corrupted,
    // not keyNotFound, because no particular member was required.
    const Case cases[] = {
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{}]})", K::dataCorrupted, enumError},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"title":"Untitled"}]})", K::dataCorrupted, enumError},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"uniformType":"public.text"},{"text":"x"}]})", K::dataCorrupted, enumError},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{}}]})", K::dataCorrupted, enumError},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"date":"today"}}]})", K::dataCorrupted, enumError},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"dynamicDate":3}}]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":{"staticDate":"0"}}]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"creationDate":"today"}]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"appBundleID":7}]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[{"containText":null}]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":["containText"]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":{}})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":2,"predicateTypes":[]})", K::dataCorrupted, nullptr},
        {R"({"ruleName":"r","composeType":-1,"predicateTypes":[]})", K::dataCorrupted, nullptr},
        {R"({"ruleName":"r","composeType":1.5,"predicateTypes":[]})", K::dataCorrupted, nullptr},
        {R"({"ruleName":"r","composeType":"1","predicateTypes":[]})", K::typeMismatch, nullptr},
        {R"({"ruleName":"r","composeType":true,"predicateTypes":[]})", K::typeMismatch, nullptr},
        {R"({"ruleName":5,"composeType":1,"predicateTypes":[]})", K::typeMismatch, nullptr},
        {R"({"composeType":1,"predicateTypes":[]})", K::keyNotFound, nullptr},
        {R"({"ruleName":"r","predicateTypes":[]})", K::keyNotFound, nullptr},
        {R"({"ruleName":"r","composeType":1})", K::keyNotFound, nullptr},
        {R"([{"ruleName":"r","composeType":1,"predicateTypes":[]}])", K::typeMismatch, nullptr},
        {R"("rule")", K::dataCorrupted, nullptr}, // not a JSON document
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[]} x)", K::dataCorrupted, nullptr},
        {R"({"ruleName":"r","composeType":1,"predicateTypes":[)", K::dataCorrupted, nullptr},
        {"", K::dataCorrupted, nullptr},
    };
    for (const Case& c : cases) {
        const FilterRuleResult r = decodeFilterRule(QByteArray(c.json));
        // Guards the error() calls below, which need a failed result.
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error().kind, c.kind) << c.json;
        if (c.description) {
            EXPECT_EQ(r.error().description.toStdString(), c.description) << c.json;
        }
    }
    // The error says where.
    const FilterRuleResult r = decodeFilterRule(R"({"ruleName":"r","composeType":1,"predicateTypes":[{"uniformType":"a"},{}]})");
    ASSERT_FALSE(r.ok());
    // Indexes in the path count from 0 and are written as text. "1" is the empty object, since the
    // valid "uniformType" condition holds place 0, and the path ends there because the object has
    // no member to name.
    EXPECT_EQ(r.error().codingPath, (QStringList{"predicateTypes", "1"}));
}

// JSON has no way to write NaN or infinity, so the encoder has to return an error instead of text.
// The valid condition in front does not lead to partial output.
TEST(FilterRuleJson, AStaticDateThatIsNoNumberCannotBeWritten) {
    const auto r = encodeFilterRule(rule("r", ComposeType::all, {PredicateType::uniformType("a"), fixed(std::nan(""))}));
    ASSERT_TRUE(std::holds_alternative<FilterRuleCodingError>(r));
    // The path runs down to the number itself: condition 1, its "creationDate" member, then
    // "staticDate" within that.
    EXPECT_EQ(std::get<FilterRuleCodingError>(r).codingPath, (QStringList{"predicateTypes", "1", "creationDate", "staticDate"}));
    // A condition encoded on its own refuses infinity too, so the check does not depend on going
    // through encodeFilterRule.
    EXPECT_TRUE(std::holds_alternative<FilterRuleCodingError>(encodePredicateType(fixed(INFINITY))));
}

TEST(FilterRuleValues, RawValuesAndCases) {
    // These numbers are what the rule JSON holds for composeType. Renumbering the cases would turn
    // saved "any" rules into "all" rules, or make them unreadable.
    EXPECT_EQ(composeTypeFromRawValue(0), ComposeType::any);
    EXPECT_EQ(composeTypeFromRawValue(1), ComposeType::all);
    EXPECT_EQ(composeTypeFromRawValue(2), std::nullopt);
    EXPECT_EQ(composeTypeFromRawValue(-1), std::nullopt);
    EXPECT_EQ(allComposeTypes(), (QList<ComposeType>{ComposeType::any, ComposeType::all}));

    QStringList words;
    for (DynamicDateType t : allDynamicDateTypes()) {
        words << rawValue(t);
        // Takes each word back to its case, so two cases sharing a word would fail here.
        EXPECT_EQ(dynamicDateTypeFromRawValue(rawValue(t)), t);
    }
    // Pins the order of the cases as well as the spelling, and the spelling is what saved rules
    // contain.
    EXPECT_EQ(words, (QStringList{"today", "yesterday", "thisWeek", "thisMonth", "thisYear"}));
    // The lookup itself is strict and reports an unknown word as none. Falling back to today
    // happens when a rule is decoded, so code that calls this function directly has to handle the
    // empty result.
    EXPECT_EQ(dynamicDateTypeFromRawValue("Today"), std::nullopt);
    EXPECT_EQ(dynamicDateTypeFromRawValue(""), std::nullopt);

    QStringList keys;
    for (CK k : PredicateType::allCodingKeys()) keys << PredicateType::stringValue(k);
    // The order matters here as well: the default conditions checked in the last test come in this
    // same sequence.
    EXPECT_EQ(keys, (QStringList{"appBundleID", "creationDate", "uniformType", "containText"}));
    EXPECT_EQ(PredicateType::codingKey("uniformType"), CK::uniformType);
    EXPECT_EQ(PredicateType::codingKey("UniformType"), std::nullopt);
    // A key is found by its exact name, not by its position or raw number.
    EXPECT_EQ(PredicateType::codingKey("0"), std::nullopt);

    // 2001-01-01 00:00:00 UTC is the reference date.
    EXPECT_EQ(Instant{0}.toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // Worked out: 2001 to 2023 are 23 years with 5 leap days, 8,400 days; 1 January to 15 March
    // 2024 adds 31 + 29 + 14 = 74. That makes 8,474 days of 86,400 seconds, or 732,153,600.
    EXPECT_EQ(Instant::fromDateTime(QDateTime(QDate(2024, 3, 15), QTime(0, 0), Qt::UTC)).secondsSinceReferenceDate, 732153600.0);
}

TEST(FilterRuleValues, EqualityAndHashing) {
    // The kind is part of the value: the same string under two kinds makes two different
    // conditions.
    EXPECT_NE(PredicateType::uniformType("public.text"), PredicateType::containText("public.text"));
    EXPECT_NE(PredicateType::appBundleID("x"), PredicateType::containText("x"));
    EXPECT_EQ(PredicateType::containText("x"), PredicateType::containText("x"));
    EXPECT_NE(PredicateType::containText("x"), PredicateType::containText("X"));
    const QDateTime midnight = QDate::currentDate().startOfDay();
    // Both pick out today when the test runs, but equality compares how a date is given, not which
    // items it finds. The static one stays on this day while the dynamic one moves on with the
    // calendar.
    EXPECT_NE(dynamic(DynamicDateType::today), PredicateType::creationDate(CreationDateType::staticDate(midnight)));
    EXPECT_EQ(fixed(5.5), fixed(5.5));
    EXPECT_NE(fixed(5.5), fixed(5.25));
    EXPECT_NE(dynamic(DynamicDateType::today), dynamic(DynamicDateType::yesterday));

    // Equal values hash alike and fall together in a set.
    const QSet<PredicateType> set{PredicateType::containText("x"), PredicateType::containText("x"), PredicateType::uniformType("x"),
                                  dynamic(DynamicDateType::today), dynamic(DynamicDateType::today), fixed(1), fixed(1)};
    // Seven values go in and four remain: the text "x", the type "x", today and the static second
    // 1. The two "x" entries stay apart because their kinds differ.
    EXPECT_EQ(set.size(), 4);
    // Equal values must hash alike or QSet would miss duplicates. Nothing is asserted about the
    // hashes of unequal values, since collisions are allowed.
    EXPECT_EQ(qHash(dynamic(DynamicDateType::thisWeek)), qHash(dynamic(DynamicDateType::thisWeek)));

    const ContentType a{"public.text", "Text"};
    EXPECT_EQ(a, (ContentType{"public.text", "Text"}));
    // The description takes part in equality, so the same type under another label is a different
    // ContentType.
    EXPECT_NE(a, (ContentType{"public.text", "Words"}));
    EXPECT_EQ(qHash(a), qHash(ContentType{"public.text", "Text"}));
}

TEST(FilterRuleValues, DebugAndDisplayTexts) {
    EXPECT_EQ(PredicateType::appBundleID("org.gnome.Nautilus").debugDescription(), "App Bundle ID: org.gnome.Nautilus");
    EXPECT_EQ(dynamic(DynamicDateType::today).debugDescription(), "Dynamic Date: is today");
    EXPECT_EQ(dynamic(DynamicDateType::thisWeek).debugDescription(), "Dynamic Date: is this week");
    // The same 732,153,600 seconds as in the reference-date check above. The text is in UTC, as
    // its +0000 says, so the expected string holds in whatever time zone the test runs.
    EXPECT_EQ(fixed(732153600).debugDescription(), "Static Date: 2024-03-15 00:00:00 +0000");
    EXPECT_EQ(PredicateType::uniformType("public.image").debugDescription(), "Content Type: public.image");
    EXPECT_EQ(PredicateType::containText("invoice").debugDescription(), "Contain Text: invoice");

    EXPECT_EQ(description(ComposeType::any), "any");
    EXPECT_EQ(description(ComposeType::all), "all");
    EXPECT_EQ(description(DynamicDateType::yesterday), "is yesterday");
    EXPECT_EQ(description(DynamicDateType::thisMonth), "is this month");
    EXPECT_EQ(description(DynamicDateType::thisYear), "is this year");
    // A static date is described by a fixed phrase without the date itself; debugDescription is
    // the one that prints it.
    EXPECT_EQ(description(CreationDateType::staticDate(Instant{0})), "is the date");
    EXPECT_EQ(description(CreationDateType::dynamicDate(DynamicDateType::today)), "is today");
    // For a condition, description names just its kind. "anything", 0 and "x" are arbitrary values
    // that must not show up in the result.
    EXPECT_EQ(description(PredicateType::appBundleID("anything")), "From the App");
    EXPECT_EQ(description(fixed(0)), "Creation Date");
    EXPECT_EQ(description(PredicateType::uniformType("x")), "Content Type");
    EXPECT_EQ(description(PredicateType::containText("x")), "Contain Text");

    QStringList kinds;
    for (const ContentType& c : ContentType::allContentTypes()) kinds << c.uniformType + "=" + c.description;
    // Joining type and label into one string checks the pairing and the order of the content types
    // together.
    EXPECT_EQ(kinds, (QStringList{"public.text=Text", "public.image=Image", "public.url=Link", "public.file-url=File",
                                  "com.apple.cocoa.pasteboard.color=Color"}));
}

TEST(FilterRuleValues, DefaultsStartFromTheDesktopsFileManager) {
    // The desktop's file manager is the application that opens folders. (This must be the first
    // look at the defaults in the process: they are formed once.)
    const QString apps = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(apps);
    QFile entry(apps + "/qm-files.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // Two files work together here: the MimeType line declares that this application can open
    // folders, and the [Default Applications] entry written below picks it as the one that does.
    entry.write("[Desktop Entry]\nType=Application\nName=QM Files\nMimeType=inode/directory;\n");
    // Closing writes the buffered text to disk. Without it the index could read an empty or
    // partial file at the reload below.
    entry.close();
    QFile list(platform::paths::xdgConfigHome() + "/mimeapps.list");
    // QFile does not create missing directories, and only the applications folder was made above,
    // so this fails at once if the configuration directory does not exist.
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ninode/directory=qm-files.desktop\n");
    list.close();
    // The index is shared by the whole process and may have been filled before these files were
    // written. The reload has to come after both are closed and before the first default is asked
    // for.
    desktop::DesktopEntryIndex::shared().reload();

    // The expected ID is the desktop entry's file name without its ".desktop" ending, not the Name
    // it displays.
    EXPECT_EQ(PredicateType::defaultAppBundleID(), PredicateType::appBundleID("qm-files"));
    EXPECT_EQ(PredicateType::defaultCreationDate(), dynamic(DynamicDateType::today));
    EXPECT_EQ(PredicateType::defaultUniformType(), PredicateType::uniformType("public.text"));
    EXPECT_EQ(PredicateType::defaultContainText(), PredicateType::containText("Untitled"));
    // Checks that the combined list holds the same four defaults as the single functions above,
    // and in which order.
    EXPECT_EQ(PredicateType::defaultPredicateTypes(),
              (QList<PredicateType>{PredicateType::appBundleID("qm-files"), dynamic(DynamicDateType::today),
                                    PredicateType::uniformType("public.text"), PredicateType::containText("Untitled")}));
    // Formed once: a later change of the desktop's choice does not move it.
    QFile::remove(platform::paths::xdgConfigHome() + "/mimeapps.list");
    EXPECT_EQ(PredicateType::defaultAppBundleID().string(), "qm-files");
}
