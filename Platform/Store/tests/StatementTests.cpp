// Bound values: SQLite reads texts and blobs where they lie, so they must stay alive until the
// statement has run, also when the caller bound a temporary that is gone by then.
#include "StoreFixture.h"

#include <QDateTime>
#include <QUuid>

#include <ctime>

#include <sqlite3.h>

namespace {

using namespace store;

std::unique_ptr<Database> openScratch(QTemporaryDir& dir) {
    int rc = 0;
    QString message;
    auto db = Database::open(dir.filePath("statements.sqlite"), true, &rc, &message);
    EXPECT_TRUE(db) << message.toStdString();
    return db;
}

QByteArray pattern(qsizetype n, char seed) {
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i) out[i] = char(seed + i * 7);
    return out;
}

} // namespace

TEST(Statement, TemporariesBoundBeforeTheStepAreStoredWhole) {
    QTemporaryDir dir(qmtest::sandboxDir() + "/statements-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    auto db = openScratch(dir);
    ASSERT_TRUE(db);
    ASSERT_FALSE(db->exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v)"));

    const QUuid uuid = QUuid::createUuid();
    struct Case {
        const char* what;
        std::function<QVariant()> make; // a new value each call, dropped before the step
        QVariant expected;
    };
    const std::vector<Case> cases = {
        {"short text", [] { return QVariant(QStringLiteral("ab").repeated(3)); }, QVariant(QStringLiteral("ababab"))},
        {"long text", [] { return QVariant(QString(100000, QChar(0x00e9))); }, QVariant(QString(100000, QChar(0x00e9)))},
        {"short blob", [] { return QVariant(pattern(24, 'a')); }, QVariant(pattern(24, 'a'))},
        {"large blob", [] { return QVariant(pattern(3 << 20, 'b')); }, QVariant(pattern(3 << 20, 'b'))},
        {"empty blob", [] { return QVariant(QByteArray("")); }, QVariant(QByteArray())},
        {"uuid", [&] { return QVariant(uuid); }, QVariant(uuid.toRfc4122())},
    };
    Statement* insert = db->prepare("INSERT INTO t(k, v) VALUES (?, ?)");
    ASSERT_TRUE(insert);
    for (size_t i = 0; i < cases.size(); ++i) {
        insert = db->prepare("INSERT INTO t(k, v) VALUES (?, ?)"); // the cached statement, reset
        insert->bind(1, qint64(i));
        insert->bind(2, cases[i].make());
        // Other blocks of the same sizes are made and freed in the meantime.
        for (int j = 0; j < 4; ++j) (void)cases[i].make();
        EXPECT_FALSE(insert->step()) << cases[i].what;
        EXPECT_EQ(insert->lastResult(), SQLITE_DONE) << cases[i].what;
        insert->reset();
    }
    // bindAll with a list that is gone before the step.
    insert = db->prepare("INSERT INTO t(k, v) VALUES (?, ?)");
    insert->bindAll(QVariantList{qint64(100), QVariant(pattern(70000, 'c'))});
    ASSERT_FALSE(insert->step());
    insert->reset();

    Statement* read = db->prepare("SELECT v FROM t WHERE k = ?");
    for (size_t i = 0; i < cases.size(); ++i) {
        read = db->prepare("SELECT v FROM t WHERE k = ?");
        read->bind(1, qint64(i));
        ASSERT_TRUE(read->step()) << cases[i].what;
        const QVariant got = read->sqlValue(0);
        if (cases[i].expected.typeId() == QMetaType::QString) EXPECT_EQ(got.toString(), cases[i].expected.toString()) << cases[i].what;
        else EXPECT_EQ(got.toByteArray(), cases[i].expected.toByteArray()) << cases[i].what;
    }
    read = db->prepare("SELECT v FROM t WHERE k = ?");
    read->bind(1, qint64(100));
    ASSERT_TRUE(read->step());
    EXPECT_EQ(read->blob(0), pattern(70000, 'c'));
}

TEST(Statement, AResetStatementLetsGoOfWhatWasBound) {
    QTemporaryDir dir(qmtest::sandboxDir() + "/statements-XXXXXX");
    ASSERT_TRUE(dir.isValid());
    auto db = openScratch(dir);
    ASSERT_TRUE(db);
    ASSERT_FALSE(db->exec("CREATE TABLE t(v)"));
    QByteArray big = pattern(1 << 20, 'd');
    Statement* insert = db->prepare("INSERT INTO t(v) VALUES (?)");
    insert->bind(1, big);
    EXPECT_FALSE(big.isDetached()) << "the statement holds the bytes it points into";
    ASSERT_FALSE(insert->step());
    insert->reset();
    EXPECT_TRUE(big.isDetached()) << "a reset statement still holds the picture";
}

// A save converts its dates with the zone's offsets read once; whatever the zone does around a
// change of offset (a gap, an hour twice, half an hour, a whole day skipped), it stores what
// QDateTime gives.
TEST(DateSeconds, StoresWhatQDateTimeGivesInZonesThatChangeOffset) {
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    struct Zone {
        const char* name;
        QDate from; // two years from here, around its changes of offset
    };
    const std::vector<Zone> zones = {
        {"UTC", QDate(2023, 1, 1)},
        {"Europe/Berlin", QDate(2023, 1, 1)},
        {"America/New_York", QDate(2006, 6, 1)},   // the rules changed in 2007
        {"Australia/Lord_Howe", QDate(2022, 6, 1)}, // half an hour of daylight saving
        {"Pacific/Apia", QDate(2011, 1, 1)},       // skipped 30 December 2011
        {"America/Sao_Paulo", QDate(2018, 1, 1)},  // midnight changes, none after 2019
        {"Africa/Casablanca", QDate(2018, 1, 1)},  // paused for Ramadan, then moved for good
    };
    for (const Zone& z : zones) {
        qputenv("TZ", z.name);
        tzset();
        DateSeconds seconds; // one converter for the whole run, as a save has
        int checked = 0;
        // Instants every 29 minutes (and some seconds), as captures and imports make them.
        const qint64 start = QDateTime(z.from, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        for (qint64 ms = start; ms < start + qint64(730) * 86400000; ms += 29 * 60000 + 4321, ++checked) {
            const QDateTime d = QDateTime::fromMSecsSinceEpoch(ms);
            ASSERT_EQ(seconds(d), double(d.toMSecsSinceEpoch()) / 1000.0) << z.name << " " << d.toString(Qt::ISODateWithMs).toStdString();
        }
        // Wall-clock times with no offset known on the days the offset changes (in gaps and in
        // hours that come twice), each right after a date hours or days before or after it on the clock: the
        // earlier of two instants with the same wall-clock time is not the one QDateTime gives.
        auto offsetAt = [](QDate day, int hour) { return QDateTime(day, QTime(hour, 0)).offsetFromUtc(); };
        int changes = 0;
        for (QDate day = z.from; day < z.from.addDays(730); day = day.addDays(1)) {
            if (offsetAt(day, 0) == offsetAt(day.addDays(1), 0)) continue;
            ++changes;
            for (int minute = 0; minute < 24 * 60; minute += 10)
                for (qint64 apart : {-3 * 86400, -2 * 86400, -86400, -6 * 3600, -5 * 3600, -2 * 3600, 0, 2 * 3600, 5 * 3600, 6 * 3600, 86400, 2 * 86400, 3 * 86400}) {
                    const QDateTime d(day, QTime(minute / 60, minute % 60, 30));
                    const QDateTime wall = QDateTime(day, d.time(), Qt::UTC).addSecs(apart); // on the clock, not in time
                    const QDateTime primer(wall.date(), wall.time());
                    DateSeconds fresh;
                    ASSERT_EQ(fresh(primer), double(primer.toMSecsSinceEpoch()) / 1000.0) << z.name << " " << primer.toString(Qt::ISODate).toStdString();
                    ASSERT_EQ(fresh(d), double(d.toMSecsSinceEpoch()) / 1000.0)
                        << z.name << " " << d.toString(Qt::ISODate).toStdString() << " after " << primer.toString(Qt::ISODate).toStdString();
                    ++checked;
                }
        }
        EXPECT_TRUE(changes > 0 || QByteArray(z.name) == "UTC") << z.name;
        EXPECT_GT(checked, 30000) << z.name;
    }
    if (hadTz) qputenv("TZ", savedTz);
    else qunsetenv("TZ");
    tzset();
    // Dates in UTC, at an offset or invalid go through as QDateTime gives them.
    DateSeconds seconds;
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    EXPECT_EQ(seconds(utc), 1700000000.123);
    EXPECT_EQ(seconds(utc.toOffsetFromUtc(5 * 3600 + 1800)), 1700000000.123);
    EXPECT_EQ(seconds(QDateTime()), double(QDateTime().toMSecsSinceEpoch()) / 1000.0);
    const QDateTime old(QDate(1901, 5, 4), QTime(3, 2, 1));
    EXPECT_EQ(seconds(old), double(old.toMSecsSinceEpoch()) / 1000.0);
}
