/*
 * Tests the settings store against real files, each fixture test in a temporary folder of its own.
 * Many tests set values through one store and open a second one on the same path, which shows what
 * reached the disk and not just memory. Others change the file from outside, through a second
 * store, raw bytes or a child process, and wait for the first store to notice. Logged errors are
 * collected on the side, so a test can require that there were none or that there was a certain
 * number.
 */
#include "Platform/Defaults/UserDefaults.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/Values.h"
#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

using defaults::UserDefaults;
using namespace std::chrono_literals;

namespace {

class UserDefaultsTest : public testing::Test {
protected:
    // A fresh folder per test lets the tests count files without meeting leftovers of another one.
    // The sink keeps only messages of level Error and above.
    void SetUp() override {
        dir = std::make_unique<QTemporaryDir>(qmtest::sandboxDir() + "/defaults.XXXXXX");
        ASSERT_TRUE(dir->isValid());
        path = dir->path() + "/suite.json";
        sink = platform::Logger::addSink([this](const platform::LogEntry& e) {
            if (e.level >= platform::LogLevel::Error) errors << e.message;
        });
    }
    // The sink's lambda holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { platform::Logger::removeSink(sink); }

    QByteArray fileBytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Truncates and rewrites the existing file in place, unlike the store's own writes, which
    // replace it. InPlaceEditAfterOwnWrites depends on that difference.
    void writeFile(const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Finds the copies the store makes of a file it could not fully read.
    QStringList asideFiles() const {
        return QDir(dir->path()).entryList({"suite.json.damaged-*"}, QDir::Files, QDir::Name);
    }

    // Held by pointer because the folder is created only in SetUp(); destroying it deletes the
    // folder and its files.
    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QStringList errors;
    int sink = 0;
};

// Records the keys of valueChanged in order.
struct ChangeLog {
    // The connection is tied to the context member, so it ends with the log, which may therefore
    // be destroyed before the store.
    explicit ChangeLog(UserDefaults& d) {
        QObject::connect(&d, &UserDefaults::valueChanged, &context, [this](const QString& k) { keys << k; });
    }
    QObject context;
    QStringList keys;
};

} // namespace

TEST_F(UserDefaultsTest, ValuesSurviveAWriteAndARead) {
    const QVariantMap shortcut{{"charactersIgnoringModifiers", "v"}, {"keyCode", 9}, {"characters", "V"},
                               {"modifierFlags", 0x120000}};
    // Chosen where a kind or digits could get lost: the largest qint64 does not fit a double, 2.0
    // must not return as an integer, "0.5" must stay a string, and the data holds a zero byte,
    // hence its explicit length.
    const QVariantMap values{
        {"bool", true},
        {"int", qint64(-1)},
        {"big", std::numeric_limits<qint64>::max()},
        {"double", 0.5},
        {"wholeDouble", 2.0},
        {"string", "0.5"},
        {"data", QByteArray("\x00\x01\xfe", 3)},
        {"date", QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9, 10), Qt::UTC)},
        {"array", QVariantList{"a", qint64(2), false}},
        {"dict", shortcut},
    };
    {
        // The inner scope destroys the writing store before the second one reads, so nothing can
        // come from its memory.
        UserDefaults d(path);
        for (auto it = values.begin(); it != values.end(); ++it) d.set(it.key(), it.value());
    }
    UserDefaults again(path);
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant expected = *defaults::normalized(it.value());
        // identical() is used because == on QVariant would let 2 pass for 2.0.
        EXPECT_TRUE(defaults::identical(again.object(it.key()), expected)) << it.key().toStdString();
    }
    // The key code went in as an int, so this shows that widening also reaches values inside a
    // dictionary.
    EXPECT_EQ(again.dictionary("dict").value("keyCode").typeId(), QMetaType::LongLong);
    EXPECT_EQ(again.integer("big"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(again.data("data"), QByteArray("\x00\x01\xfe", 3));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(UserDefaultsTest, TypedReadersOfMissingAndMismatchedValues) {
    UserDefaults d(path);
    EXPECT_FALSE(d.object("missing").isValid());
    EXPECT_FALSE(d.boolValue("missing"));
    EXPECT_EQ(d.integer("missing"), 0);
    EXPECT_EQ(d.doubleValue("missing"), 0);
    EXPECT_EQ(d.string("missing"), "");
    // Unlike string(), which gives empty text, stringValue() tells a missing key from an empty
    // string.
    EXPECT_EQ(d.stringValue("missing"), std::nullopt);
    EXPECT_TRUE(d.data("missing").isNull());
    EXPECT_TRUE(d.array("missing").isEmpty());
    EXPECT_TRUE(d.dictionary("missing").isEmpty());

    d.set("interval", "0.5"); // as an environment override leaves it
    EXPECT_DOUBLE_EQ(d.doubleValue("interval"), 0.5);
    // The integer reader stops at the dot and so sees only the leading zero.
    EXPECT_EQ(d.integer("interval"), 0);
    d.set("days", "abc");
    EXPECT_EQ(d.integer("days"), 0);
    d.set("flag", true);
    EXPECT_EQ(d.string("flag"), "1");
    EXPECT_TRUE(d.data("flag").isNull());
    EXPECT_TRUE(d.dictionary("flag").isEmpty());
    d.set("text", "x");
    EXPECT_TRUE(d.array("text").isEmpty());
}

// Registered values form a second layer beneath the stored ones: hasValue() looks at both,
// hasStoredValue() only at the upper one.
TEST_F(UserDefaultsTest, RegisteredDefaultsLiveInMemoryOnly) {
    UserDefaults d(path);
    d.registerDefaults({{"removeHistoryItemsAfter", 30}, {"soundEffectName", "Frog"}});
    EXPECT_EQ(d.integer("removeHistoryItemsAfter"), 30);
    EXPECT_TRUE(d.hasValue("soundEffectName"));
    EXPECT_FALSE(d.hasStoredValue("soundEffectName"));

    d.set("removeHistoryItemsAfter", 7); // a stored value wins
    EXPECT_EQ(d.integer("removeHistoryItemsAfter"), 7);
    d.set("other", true);
    // Read straight after set(), so the test also needs the write to be finished when set()
    // returns.
    const QByteArray file = fileBytes();
    EXPECT_FALSE(file.contains("soundEffectName")) << file.toStdString();
    EXPECT_FALSE(file.contains("30")) << file.toStdString();

    d.remove("removeHistoryItemsAfter"); // the registered value applies again
    EXPECT_EQ(d.integer("removeHistoryItemsAfter"), 30);
    EXPECT_TRUE(d.hasValue("removeHistoryItemsAfter"));

    UserDefaults fresh(path); // a new launch registers again; nothing was kept
    EXPECT_FALSE(fresh.hasValue("soundEffectName"));
    EXPECT_FALSE(fresh.hasValue("removeHistoryItemsAfter"));
    EXPECT_TRUE(fresh.boolValue("other"));
}

TEST_F(UserDefaultsTest, RemovingAndInvalidValues) {
    UserDefaults d(path);
    d.set("a", 1);
    // Setting an invalid variant acts as a removal.
    d.set("a", QVariant());
    EXPECT_FALSE(d.hasValue("a"));
    d.set("b", 2);
    d.remove("b");
    EXPECT_FALSE(d.hasValue("b"));
    EXPECT_FALSE(UserDefaults(path).hasValue("b"));

    d.set("c", 3);
    d.set("c", QPoint(1, 2)); // no storable kind: refused, the old value stays
    EXPECT_EQ(d.integer("c"), 3);
    // Only the refused QPoint is logged; the removals above are no errors.
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(UserDefaultsTest, FileIsPrivateAndReplacedWhole) {
    UserDefaults d(path);
    d.set("a", 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second write matters here because it puts a new file in place, which could come with other
    // permissions than the first.
    d.set("b", 2);
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the settings file is left in the folder.
    EXPECT_EQ(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"suite.json"});
}

TEST_F(UserDefaultsTest, RectanglesAsText) {
    UserDefaults d(path);
    d.setRect(platform::Rect(10, 20.5, 300, 400), "floatWindowRect");
    // Whole numbers are written without a fraction, 10 and not 10.0.
    EXPECT_EQ(d.string("floatWindowRect"), "{{10, 20.5}, {300, 400}}");
    EXPECT_EQ(d.rect("floatWindowRect"), platform::Rect(10, 20.5, 300, 400));
    EXPECT_EQ(UserDefaults(path).rect("floatWindowRect"), platform::Rect(10, 20.5, 300, 400));
    d.setRect(std::nullopt, "floatWindowRect");
    EXPECT_FALSE(d.hasValue("floatWindowRect"));
    EXPECT_EQ(d.rect("floatWindowRect"), std::nullopt);
    // The size has one number instead of two, and the reader then gives none rather than a partly
    // filled rectangle.
    d.set("floatWindowRect", "{{1, 2}, {3}}");
    EXPECT_EQ(d.rect("floatWindowRect"), std::nullopt);
}

TEST_F(UserDefaultsTest, DamagedFileIsSetAsideAndTheStoreStartsEmpty) {
    // Among the cases are plain text, an object cut off in the middle, valid JSON whose top level
    // is a list, and raw bytes.
    const QByteArray damaged[] = {
        "not json at all",
        "{\"a\": {\"type\": \"bool\", \"value\": tr",
        "[1, 2, 3]",
        "",
        QByteArray("\x00\x01\x02", 3),
    };
    for (const QByteArray& bytes : damaged) {
        errors.clear();
        // Copies from the previous round are removed, so the count of one below belongs to this
        // round.
        for (const QString& f : asideFiles()) QFile::remove(dir->path() + "/" + f);
        writeFile(bytes);
        UserDefaults d(path);
        EXPECT_FALSE(d.hasValue("a")) << bytes.toStdString();
        EXPECT_FALSE(errors.isEmpty()) << bytes.toStdString();
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << bytes.toStdString();
        QFile kept(dir->path() + "/" + aside.first());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), bytes); // nothing lost
        // The store works again.
        d.set("a", true);
        EXPECT_TRUE(UserDefaults(path).boolValue("a"));
        QFile::remove(path);
    }
}

TEST_F(UserDefaultsTest, UnreadableEntriesAreDroppedAndTheFileKept) {
    // "bad" has a known tag with a value that does not fit it, and "odd" is no tagged object at
    // all. Each is dropped alone, and "good" still loads.
    const QByteArray bytes = R"({"good": {"type": "integer", "value": 5},
                                 "bad": {"type": "integer", "value": "five"},
                                 "odd": 17})";
    writeFile(bytes);
    UserDefaults d(path);
    EXPECT_EQ(d.integer("good"), 5);
    EXPECT_FALSE(d.hasValue("bad"));
    EXPECT_FALSE(d.hasValue("odd"));
    EXPECT_EQ(errors.size(), 3); // two entries and the copy
    ASSERT_EQ(asideFiles().size(), 1);
    QFile kept(dir->path() + "/" + asideFiles().first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The copy is the file as it was, with the two dropped entries still in it.
    EXPECT_EQ(kept.readAll(), bytes);
}

// A signal is due when the value a reader gets changes, not whenever the stored layer does. In the
// first part that is 1, then true, then missing: three signals for five calls.
TEST_F(UserDefaultsTest, ChangeSignalFollowsWhatReadersSee) {
    UserDefaults d(path);
    ChangeLog log(d);
    d.set("a", 1);
    d.set("a", 1); // unchanged: no signal, no write
    d.set("a", true); // other kind: a change
    d.remove("a");
    d.remove("a");
    EXPECT_EQ(log.keys, (QStringList{"a", "a", "a"}));

    log.keys.clear();
    d.set("stored", 5);
    log.keys.clear();
    d.registerDefaults({{"stored", 1}, {"fresh", 2}});
    EXPECT_EQ(log.keys, QStringList{"fresh"}); // the stored value hides the registered one
    log.keys.clear();
    d.set("fresh", 2); // now stored, but readers see the same value
    // Readers go from the stored 5 to the registered 1, so a removal signals a change of value
    // here.
    d.remove("stored"); // readers now see the registered 1
    EXPECT_EQ(log.keys, QStringList{"stored"});
}

TEST_F(UserDefaultsTest, ObserveOneKey) {
    UserDefaults d(path);
    QObject context;
    int calls = 0;
    d.observe("showStatusItem", &context, [&] { ++calls; });
    d.set("other", 1);
    d.set("showStatusItem", false);
    // Two keys were set and one call came, so the write to "other" did not reach this observer.
    EXPECT_EQ(calls, 1);
}

TEST_F(UserDefaultsTest, WritesFromSeveralThreads) {
    UserDefaults d(path);
    std::vector<std::thread> threads;
    // Holds the threads back until all four exist, so that their writes really overlap.
    std::atomic<bool> go{false};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 50; ++i) {
                // Each thread writes 50 keys of its own, 200 in all, so no write may hide another.
                // The read below goes to the next thread's key, which may not be set yet, and its
                // result is ignored.
                d.set(QString("t%1.%2").arg(t).arg(i), i);
                (void)d.integer(QString("t%1.%2").arg((t + 1) % 4).arg(i));
            }
        });
    go = true;
    for (auto& th : threads) th.join();
    // A new store reads the file, so a key lost when two threads saved at once would read as 0
    // here.
    UserDefaults again(path);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 50; ++i) ASSERT_EQ(again.integer(QString("t%1.%2").arg(t).arg(i)), i);
}

// A second instance on the same file, as another program would hold it.
TEST_F(UserDefaultsTest, ChangesWrittenElsewhereReachTheSignal) {
    UserDefaults d(path);
    d.set("keep", 1);
    d.set("gone", 2);
    // Created after the store's own two writes, so it records only what comes from the other
    // instance.
    ChangeLog log(d);
    {
        UserDefaults other(path);
        other.set("new", "x");
        other.remove("gone");
    }
    // The news arrives some time after the write, so the test waits for it. The keys are sorted
    // afterwards because their order is not part of what is tested.
    ASSERT_TRUE(qmtest::waitUntil([&] { return log.keys.size() >= 2; }, 10s)) << log.keys.join(",").toStdString();
    log.keys.sort();
    EXPECT_EQ(log.keys, (QStringList{"gone", "new"}));
    EXPECT_EQ(d.string("new"), "x");
    EXPECT_FALSE(d.hasValue("gone"));
    EXPECT_EQ(d.integer("keep"), 1);
}

TEST_F(UserDefaultsTest, DamageWrittenElsewhereKeepsTheValues) {
    UserDefaults d(path);
    d.set("keep", 1);
    writeFile("garbage");
    // The appearance of the copy shows that the store has noticed the bad content; only then does
    // it mean something that "keep" still reads 1.
    ASSERT_TRUE(qmtest::waitUntil([&] { return asideFiles().size() == 1; }, 10s));
    EXPECT_EQ(d.integer("keep"), 1);
    // The values must also return to the file. A new store is opened on each try, as the first one
    // would answer from memory.
    ASSERT_TRUE(qmtest::waitUntil([&] { return UserDefaults(path).integer("keep") == 1; }, 10s));
    EXPECT_FALSE(errors.isEmpty());
}

// Run by ChangesFromAnotherProcess in a child process of this test program.
TEST(UserDefaultsChild, WriteSetting) {
    const QString file = qEnvironmentVariable("QM_DEFAULTS_CHILD_FILE");
    // In a normal run the variable is unset and the test skips itself; ChangesFromAnotherProcess
    // sets it for the child.
    if (file.isEmpty()) GTEST_SKIP() << "only run as a child process";
    UserDefaults d(file);
    d.set(qEnvironmentVariable("QM_DEFAULTS_CHILD_KEY"), qEnvironmentVariable("QM_DEFAULTS_CHILD_VALUE").toLongLong());
}

TEST_F(UserDefaultsTest, ChangesFromAnotherProcess) {
    UserDefaults d(path);
    // With 30 registered and nothing stored, the child's 7 changes what readers see, which is what
    // makes the observer run.
    d.registerDefaults({{"removeHistoryItemsAfter", 30}});
    QObject context;
    int calls = 0;
    d.observe("removeHistoryItemsAfter", &context, [&] { ++calls; });

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM_DEFAULTS_CHILD_FILE", path);
    env.insert("QM_DEFAULTS_CHILD_KEY", "removeHistoryItemsAfter");
    env.insert("QM_DEFAULTS_CHILD_VALUE", "7");
    // Lets the child start on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    // Starts this same program again, with a filter that runs the one writing test and nothing
    // else.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UserDefaultsChild.WriteSetting"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();

    ASSERT_TRUE(qmtest::waitUntil([&] { return calls == 1; }, 10s));
    EXPECT_EQ(d.integer("removeHistoryItemsAfter"), 7);
}

TEST(UserDefaultsSuites, StandardAndSharedFiles) {
    // The expected paths are built from XDG_CONFIG_HOME, so the test run has to have it set.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Quillmar/";
    EXPECT_EQ(UserDefaults::standard().filePath(), config + "app.quillmar.Quillmar.json");
    EXPECT_EQ(UserDefaults::shared().filePath(), config + platform::appGroupIdentifier() + ".json");
    EXPECT_TRUE(platform::appGroupIdentifier().endsWith(".app.quillmar.Quillmar"));
    // The shared store has to belong to the main thread, since Qt delivers an object's queued
    // calls and events in the thread it belongs to.
    EXPECT_EQ(UserDefaults::shared().thread(), QCoreApplication::instance()->thread());
}

// An editor that writes the file in place, after this store has replaced the file itself.
TEST_F(UserDefaultsTest, InPlaceEditAfterOwnWrites) {
    UserDefaults d(path);
    d.set("a", 1);
    // The second write replaces the file made by the first, so a watch tied to the old file would
    // miss the edit below.
    d.set("a", 2);
    QByteArray edited;
    {
        // A store on a scratch file produces valid content with a = 3, so the test need not spell
        // out the file format.
        const QString scratch = dir->path() + "/scratch.json";
        UserDefaults other(scratch);
        other.set("a", 3);
        QFile f(scratch);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        edited = f.readAll();
    }
    // Let the events of the own writes pass first.
    qmtest::waitUntil([] { return false; }, 300ms);
    // Set up only after the pause, so late events of the store's own writes cannot add to the
    // count.
    ChangeLog log(d);
    writeFile(edited);
    ASSERT_TRUE(qmtest::waitUntil([&] { return d.integer("a") == 3; }, 10s));
    // The edit must be reported exactly once.
    EXPECT_EQ(log.keys, QStringList{"a"});
}
