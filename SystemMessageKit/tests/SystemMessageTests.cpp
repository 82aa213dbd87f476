/*
 * Checks locale mapping, version comparison, bookkeeping and the message queries against JSON
 * files in a temporary folder. Most tests write records, set the locale or last seen date, and
 * query through the manager; the last one hands an operation to the database directly. Files
 * written between two queries show up in the second, so a test can build its case in steps.
 * Records differ in one property at a time, and their names say which, so a wrong result points at
 * the rule that broke.
 */
#include "SystemMessageKit/SystemMessageManager.h"
#include "SystemMessageTestSupport.h"

#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace msgtest;
using sysmsg::FolderDatabase;
using sysmsg::MessageRecord;

namespace {

// A new, empty folder for each test, with a database over it installed in the manager. The typed
// pointer is kept because page size and direct operations are not reachable through the manager.
class FolderMessageTest : public MessageTest {
protected:
    void SetUp() override {
        MessageTest::SetUp();
        database = std::make_shared<FolderDatabase>(folder.path());
        SystemMessageManager::setDatabase(database);
    }
    // Replaces a file of the same name; a different name adds its records to those already in the
    // folder.
    void write(const QString& file, const QJsonArray& records) { writeJson(folder.path() + "/" + file, QJsonDocument(records)); }

    QTemporaryDir folder;
    std::shared_ptr<FolderDatabase> database;
};

} // namespace

TEST(SystemMessageLocaleTest, QueryLocales) {
    const std::pair<const char*, const char*> cases[] = {
        {"zh_CN", "zh-Hans"}, {"zh-Hans_SG", "zh-Hans"}, {"zh_TW", "zh-Hant"},   {"zh_HK", "zh-Hant"},
        {"zh-Hans_US", "zh-Hant"}, {"en_GB", "en"}, {"en_US", "en"}, {"de", "de"}, {"pt-BR", "pt"}, {"sr-Latn_RS", "sr"},
    };
    for (const auto& [identifier, expected] : cases) EXPECT_EQ(SystemMessageManager::queryLocale(identifier), expected) << identifier;

    // Sends the locale through both steps, as the identifier made from QLocale has to be one that
    // queryLocale understands.
    QLocale::setDefault(QLocale("zh_TW"));
    EXPECT_EQ(SystemMessageManager::queryLocale(SystemMessageManager::currentLocaleIdentifier()), "zh-Hant");
    QLocale::setDefault(QLocale("zh_CN"));
    EXPECT_EQ(SystemMessageManager::queryLocale(SystemMessageManager::currentLocaleIdentifier()), "zh-Hans");
    QLocale::setDefault(QLocale("pt_BR"));
    EXPECT_EQ(SystemMessageManager::currentLocaleIdentifier(), "pt_BR");
    // These tests run without the fixture, so the default locale is put back by hand.
    QLocale::setDefault(QLocale::c());
}

// Parts are compared as numbers and not as text: as text "2.10" would sort before "2.9", because
// '1' comes before '9'.
TEST(SystemMessageVersionTest, NumericComparison) {
    using sysmsg::compareNumeric;
    EXPECT_LT(compareNumeric("2.9", "2.10"), 0);
    EXPECT_GT(compareNumeric("2.10", "2.9"), 0);
    EXPECT_EQ(compareNumeric("2.4.1", "2.4.1"), 0);
    // When one version is the beginning of the other, the shorter one is the lower.
    EXPECT_LT(compareNumeric("2.4", "2.4.1"), 0);
    EXPECT_LT(compareNumeric("1.0.9", "1.0.10"), 0);
    // Leading zeros do not count: 010 and 10 are the same number.
    EXPECT_EQ(compareNumeric("2.010", "2.10"), 0);
    EXPECT_GT(compareNumeric("10.0", "9.99"), 0);
}

TEST_F(MessageTest, ConfigurationAndBookkeeping) {
    const SystemMessageConfiguration plain;
    EXPECT_EQ(plain.recordType, "SystemMessage");
    EXPECT_EQ(plain.publishDateField, "publishedAt");
    EXPECT_EQ(plain.lastReleaseNotesRecordNameDefaultKey, "kSystemMessageKitLastReleaseNotesRecordNameDefaultKey");
    const SystemMessageConfiguration app = SystemMessageManager::configuration();
    EXPECT_EQ(app.recordType, "ReleaseNote");
    EXPECT_EQ(app.publishDateField, "releaseDate");
    // The fixture configures with the constructor of six fields, which leaves this key at its
    // default.
    EXPECT_EQ(app.lastReleaseNotesRecordNameDefaultKey, plain.lastReleaseNotesRecordNameDefaultKey);

    auto& standard = defaults::UserDefaults::standard();
    EXPECT_TRUE(SystemMessageManager::isNewVersion()); // first launch
    SystemMessageManager::setLastVersion(running);
    // Reads the stored value directly, which pins the key as well as the round trip through the
    // manager.
    EXPECT_EQ(standard.string("lastWhatsNewVersion"), running);
    EXPECT_FALSE(SystemMessageManager::isNewVersion());
    SystemMessageManager::setLastVersion("0.9");
    EXPECT_TRUE(SystemMessageManager::isNewVersion());

    SystemMessageManager::setLastSystemMessagePublishedDate(day(3));
    EXPECT_EQ(SystemMessageManager::lastSystemMessagePublishedDate(), day(3));
    // Bypasses the setter to store a value of the wrong kind; the getter has to report none
    // instead of parsing the text.
    standard.set("lastSystemMessagePublishedDate", "2026-01-03"); // text is no date
    EXPECT_FALSE(SystemMessageManager::lastSystemMessagePublishedDate());
    SystemMessageManager::setLastReleaseNotesRecordName("notes-1");
    EXPECT_EQ(standard.string("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey"), "notes-1");
    SystemMessageManager::setLastReleaseNotesRecordName(std::nullopt);
    // Setting none must remove the key, not store an empty text under it.
    EXPECT_FALSE(standard.hasValue("kSystemMessageKitLastReleaseNotesRecordNameDefaultKey"));
}

TEST_F(FolderMessageTest, ReleaseNotesPreferTheUsersLanguage) {
    write("notes.json", {note("de-old", "de", 2, {running}), note("en-new", "en", 9, {running}),
                         note("fr", "fr", 10, {running}), note("other-version", "de", 11, {"0.1"}),
                         note("other-type", "de", 12, {running}, {}, "Announcement")});
    // Four of the five records lose, each for its own reason: en-new is newer but not in the
    // user's language, fr is in neither language, and the last two have another version or another
    // record type.
    auto r = currentVersionMessage();
    ASSERT_TRUE(r.ok()) << r.error().localizedDescription.toStdString();
    EXPECT_EQ(r->recordName, "de-old");
    // The caller reads the content as given; showing it is the caller's business, as plain text.
    EXPECT_EQ(r->string("body"), "<b>not markup</b>");

    // Within the user's language the date decides: day 5 beats day 2, across two files.
    write("more.json", {note("de-newer", "de", 5, {running})});
    EXPECT_EQ(currentVersionMessage()->recordName, "de-newer");
}

TEST_F(FolderMessageTest, OnlyEnglishNotesGiveTheNewest) {
    // en-3 also names "0.9"; it is enough that the running version is one of those listed. The
    // newest record stands in the middle, so taking the first or the last would fail.
    write("notes.json", {note("en-1", "en", 1, {running}), note("en-3", "en", 3, {"0.9", running}), note("en-2", "en", 2, {running})});
    EXPECT_EQ(currentVersionMessage()->recordName, "en-3");

    // English users see English notes only; "de" is not theirs.
    QLocale::setDefault(QLocale("en_GB"));
    // The newest record of all, so it would win if the language filter let it through.
    write("de.json", {note("de-9", "de", 9, {running})});
    EXPECT_EQ(currentVersionMessage()->recordName, "en-3");
}

// A missing note is reported twice, as the special error to the caller and as a line in the log.
TEST_F(FolderMessageTest, NoNotesForThisVersion) {
    write("notes.json", {note("old", "de", 1, {"0.1"})});
    QStringList errors;
    // The sink refers to a local list, so it has to be removed before the test returns. That
    // happens ahead of the first assertion that could leave early.
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) {
        if (e.level == platform::LogLevel::Error && e.category == "SystemMessageKit") errors << e.message;
    });
    auto r = currentVersionMessage();
    platform::Logger::removeSink(sink);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(SystemMessageManager::isNoSystemMessageError(r.error()));
    // One entry with exactly this text; a change to the logged message has to be made here too.
    EXPECT_EQ(errors, QStringList{"Last release notes is empty, this should not happend"});
}

TEST_F(FolderMessageTest, NewMessagesSinceLastSeenNewestFirstOverSeveralPages) {
    // Seven records at two per page need several pages, and the files hold them out of order. The
    // result must be complete and sorted as a whole, not page by page.
    database->setPageSize(2);
    write("a.json", {note("m1", "de", 1, {}, "0.1"), note("m4", "en", 4, {}, "0.4"), note("m2", "fr", 2, {}, "0.2")});
    write("b.json", {note("m5", "de", 5, {}, "0.5"), note("m3", "en", 3, {}, "0.3"), note("m6", "de", 6, {}, "0.6"),
                     note("m7", "en", 7, {}, "0.7")});
    auto all = newSystemMessages();
    ASSERT_TRUE(all.ok()) << all.error().localizedDescription.toStdString();
    EXPECT_EQ(names(*all), (QStringList{"m7", "m6", "m5", "m4", "m3", "m1"}));

    // The last seen date itself is excluded: m4, published at exactly that instant, is not new
    // again.
    SystemMessageManager::setLastSystemMessagePublishedDate(day(4));
    EXPECT_EQ(names(*newSystemMessages()), (QStringList{"m7", "m6", "m5"}));
}

TEST_F(FolderMessageTest, NewerVersionAnnouncements) {
    const QStringList parts = running.split('.');
    // Adds ten to the third part, so "1.0.0" becomes "1.0.10". A missing third part counts as 0.
    const QString sameMajorNext = parts.value(0) + "." + parts.value(1) + "." + QString::number(parts.value(2).toInt() + 10);
    // None of these announces an update: an equal version is not newer, 0.9.99 is lower, and a
    // record without a version has nothing to compare.
    write("a.json", {note("same", "de", 1, {}, running), note("older", "en", 2, {}, "0.9.99"), note("no-version", "de", 3, {})});
    EXPECT_EQ(hasNewVersionMessage(), false);
    write("b.json", {note("newer", "de", 4, {}, sameMajorNext)});
    EXPECT_EQ(hasNewVersionMessage(), true);
    SystemMessageManager::setLastSystemMessagePublishedDate(day(4)); // seen already
    EXPECT_EQ(hasNewVersionMessage(), false);
    // One day earlier the same announcement counts again, so the date alone made the difference.
    SystemMessageManager::setLastSystemMessagePublishedDate(day(3));
    EXPECT_EQ(hasNewVersionMessage(), true);
    // A newer version in a language the user does not read does not count.
    QLocale::setDefault(QLocale("ja_JP"));
    // The query now takes "ja" and "en". The announcement is German, and the one English record
    // has a lower version.
    EXPECT_EQ(hasNewVersionMessage(), false);
}

// One record that cannot be read fails the whole query, instead of being left out while the good
// one is returned.
TEST_F(FolderMessageTest, UnreadableRecordsAndMissingFeeds) {
    write("good.json", {note("good", "de", 1, {running}, "9.9")});
    QFile bad(folder.path() + "/bad.json");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A single object instead of an array, with "soon" where a timestamp belongs. The error has to
    // name the field so that the publisher's mistake can be found.
    bad.write("{\"recordName\": \"x\", \"recordType\": \"ReleaseNote\", \"fields\": {\"releaseDate\": {\"type\": \"TIMESTAMP\", \"value\": \"soon\"}}}");
    bad.close();
    auto r = newSystemMessages();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().localizedDescription.contains("releaseDate")) << r.error().localizedDescription.toStdString();
    EXPECT_EQ(hasNewVersionMessage(), false); // errors read as no news
    ASSERT_TRUE(QFile::remove(folder.path() + "/bad.json"));
    // The same folder without the broken file gives true, which shows that the false above came
    // from the error and not from a lack of news.
    EXPECT_EQ(hasNewVersionMessage(), true);

    // A folder that does not exist is an error, not an empty feed.
    SystemMessageManager::setDatabase(std::make_shared<FolderDatabase>(folder.path() + "/missing"));
    EXPECT_FALSE(currentVersionMessage().ok());
    SystemMessageManager::setDatabase(nullptr); // nothing configured
    auto none = currentVersionMessage();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().localizedDescription, "No system message feed is configured");
    EXPECT_EQ(hasNewVersionMessage(), false);
}

// Three records at one per page make the operation continue twice, yet the caller must get a
// single completion with all the records.
TEST_F(FolderMessageTest, QueryOperationOverAllPagesCompletesOnce) {
    database->setPageSize(1);
    write("a.json", {note("n1", "de", 1, {}), note("n2", "de", 2, {}), note("n3", "de", 3, {})});
    // The true in the sort asks for ascending dates, the opposite of the order the manager's lists
    // have.
    sysmsg::Query query{"ReleaseNote", sysmsg::Predicate::truePredicate(), {{"releaseDate", true}}};
    auto op = std::make_shared<sysmsg::QueryOperation>(query);
    op->desiredKeys = QStringList{"releaseDate"};
    int completions = 0;
    std::vector<MessageRecord> records;
    database->performQueryOperation(op, [&](const auto& r) {
        ++completions;
        if (r) records = *r;
    });
    ASSERT_TRUE(qmtest::waitUntil([&] { return completions > 0; }));
    // Gives a second completion that might still be queued the chance to arrive before the count
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(names(records), (QStringList{"n1", "n2", "n3"}));
    ASSERT_EQ(records.size(), 3u);
    // forVersions, title and the other fields are gone, while the record name used above is kept,
    // as it is not one of the fields.
    EXPECT_EQ(records[2].fields.keys(), QStringList{"releaseDate"}); // only the fields asked for
}
