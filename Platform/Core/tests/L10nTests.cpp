/*
 * Checks text lookup by bundle and key, the filling of placeholders, and the choice of a singular
 * text by count. One static table under its own bundle name supplies the texts that the tests look
 * up through the static L10n calls.
 */
#include "Platform/Core/L10n.h"

#include <gtest/gtest.h>

using namespace platform;

static const L10nTable kTestStrings("TestKit_TestKit", {
    {"common.ok", "OK"},
    {"items.count", "%d items in %@"},
    {"items.big", "%lld bytes"},
    {"swap", "%2$@ before %1$@"},
    {"percent", "100%% of %@"},
    {"label.%d-rows", "%d rows"},
    {"label.%d-rows|one", "%d row"},
    {"label.%d-files", "%d files"},
});

TEST(L10nTest, LooksUpPerBundle) {
    EXPECT_EQ(L10n::string("TestKit_TestKit", "common.ok"), "OK");
    EXPECT_FALSE(L10n::contains("Other_Other", "common.ok"));
}

TEST(L10nTest, MissingKeyReturnsTheKeyAndLogsOnce) {
    int logged = 0;
    // The sink captures a local counter by reference, so it has to be removed before the test
    // returns.
    const int sink = Logger::addSink([&](const LogEntry& e) {
        if (e.message.contains("no.such.key")) ++logged;
    });
    EXPECT_EQ(L10n::string("TestKit_TestKit", "no.such.key"), "no.such.key");
    EXPECT_EQ(L10n::string("TestKit_TestKit", "no.such.key"), "no.such.key");
    Logger::removeSink(sink);
    EXPECT_EQ(logged, 1);
}

TEST(L10nTest, Formatting) {
    EXPECT_EQ(L10n::string("TestKit_TestKit", "items.count", 3, "All"), "3 items in All");
    // 5000000000 does not fit in 32 bits, so a count cut to int would show up here.
    EXPECT_EQ(L10n::string("TestKit_TestKit", "items.big", 5000000000LL), "5000000000 bytes");
    EXPECT_EQ(L10n::string("TestKit_TestKit", "swap", "a", "b"), "b before a");
    EXPECT_EQ(L10n::string("TestKit_TestKit", "percent", "it"), "100% of it");
    // A placeholder without an argument becomes empty text.
    EXPECT_EQ(L10n::formatArgs("%@ and %@", {"one"}), "one and ");
}

TEST(L10nTest, CountsTakeTheSingularFormForOne) {
    const struct {
        const char* key;
        qint64 count;
        const char* expected;
    } cases[] = {
        {"label.%d-rows", 0, "0 rows"},   {"label.%d-rows", 1, "1 row"},     {"label.%d-rows", 2, "2 rows"},
        {"label.%d-rows", 11, "11 rows"}, {"label.%d-rows", 21, "21 rows"},  {"label.%d-rows", -1, "-1 rows"},
        {"label.%d-files", 1, "1 files"}, // without a singular form the text stays as it is
        {"label.%d-files", 3, "3 files"},
    };
    // The singular text sits under the same key with "|one" added. Only exactly 1 takes it: 21 and
    // -1 keep the plural.
    for (const auto& c : cases)
        EXPECT_EQ(L10n::countString("TestKit_TestKit", c.key, c.count), c.expected) << c.key << " " << c.count;
}
