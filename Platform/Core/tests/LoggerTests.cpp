/*
 * Checks how log messages are formatted, how URLs are shortened for display, what the log store
 * keeps and exports, and where the program's folders lie. Loggers write into one shared LogStore,
 * so each store test clears it before adding entries and counting lines.
 */
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace platform;

// Arguments arrive as finished text, so a conversion only marks a place: "0.5" under %.2f stays
// "0.5" and is not padded to "0.50". A missing argument shows as <?>, a surplus one is dropped,
// and an incomplete conversion is left as written.
TEST(LogFormat, ConversionsRenderPlainValues) {
    struct Case {
        const char* format;
        QStringList args;
        const char* expected;
    } cases[] = {
        {"Saved %{public}s", {"item"}, "Saved item"},
        {"%{public}@ and %@", {"a", "b"}, "a and b"},
        {"%d of %lld, %ld", {"1", "2", "3"}, "1 of 2, 3"},
        {"ratio %.2f%%", {"0.5"}, "ratio 0.5%"},
        {"%{private, mask.hash}s!", {"x"}, "x!"},
        {"missing %s", {}, "missing <?>"},
        {"extra", {"ignored"}, "extra"},
        {"trailing %", {}, "trailing %"},
        {"%{public}", {}, "%{public}"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatLogMessage(c.format, c.args), QString(c.expected)) << c.format;
}

TEST(LogFormat, RedactedURLDropsQueryFragmentAndUser) {
    EXPECT_EQ(redactedURL(QString("https://user:pw@example.com/a/b?token=1#frag")), "https://example.com/a/b");
    EXPECT_EQ(redactedURL(QString("file:///home/u/x.png")), "file:///home/u/x.png");
}

// Stricter than redactedURL: the path goes too, since it can hold a token or a file name. A port
// stays with its host, and a URL without a host shrinks to its scheme, as "file:" does.
TEST(LogFormat, LoggedURLKeepsSchemeAndHostOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"https://user:pw@example.com/reset/abc?token=1#frag", "https://example.com"},
        {"http://127.0.0.1:8452/page?q=secret", "http://127.0.0.1:8452"},
        {"quillmar://show-sync-status?x=1", "quillmar://show-sync-status"},
        {"file:///home/u/secret-name.png", "file:"},
        {"mailto:someone@example.com?subject=hi", "mailto:"},
        {"not a url", "<invalid URL>"},
    };
    for (const auto& c : cases) EXPECT_EQ(loggedURL(QString(c.in)), QString(c.out)) << c.in;
}

TEST(LogStoreTest, ExportsLinesOfTheWindowOldestFirst) {
    LogStore::shared().clear();
    Logger log("app.quillmar.Quillmar", "PasteView");
    log.info("first %d", 1);
    log.error("second %{public}s", "two");
    const QStringList lines = LogStore::shared().exportLines().split('\n');
    // Two entries give exactly two parts, so the export ends without a line break; a trailing one
    // would add an empty third part.
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression re("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[PasteView\\] first 1$");
    EXPECT_TRUE(re.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[PasteView] second two"));

    // An entry older than the window is left out of the export.
    LogStore::shared().clear();
    LogStore::shared().append({QDateTime::currentDateTimeUtc().addSecs(-400), LogLevel::Info, "s", "Old", "old"});
    LogStore::shared().append({QDateTime::currentDateTimeUtc(), LogLevel::Info, "s", "New", "new"});
    // No line break means at most one line: the entry 400 seconds old falls outside the 300 second
    // window, and the next check shows that the new one remained.
    EXPECT_EQ(LogStore::shared().exportLines(std::chrono::seconds(300)).count('\n'), 0);
    EXPECT_TRUE(LogStore::shared().exportLines(std::chrono::seconds(300)).endsWith("[New] new"));
}

TEST(LogStoreTest, KeepsTheLastFiveMinutesEvenWhenFull) {
    LogStore::shared().clear();
    Logger log("s", "Flood");
    // The loop goes 100 entries past kMaxEntries. Age decides before the limit does, so all of
    // them must still be there.
    for (size_t i = 0; i < LogStore::kMaxEntries + 100; ++i) log.debug("line %d", int(i));
    // Everything is recent, so nothing within the window was dropped.
    EXPECT_EQ(LogStore::shared().recent(std::chrono::seconds(300)).size(), LogStore::kMaxEntries + 100);
    // The store outlives the test, so the flood is removed here.
    LogStore::shared().clear();
}

TEST(PathsTest, FollowXdgAndKeepTheTemporaryFolderPrivate) {
    EXPECT_TRUE(paths::configDir().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_TRUE(paths::dataDir().endsWith("/Quillmar"));
    const QString tmp = paths::privateTempDir();
    EXPECT_FALSE(tmp.startsWith("/tmp/quillmar"));
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    EXPECT_EQ(QFileInfo(tmp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(appGroupIdentifier(), teamIdentifier() + ".app.quillmar.Quillmar");
}
