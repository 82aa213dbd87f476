// Bound values: SQLite reads texts and blobs where they lie, so they must stay alive until the
// statement has run, also when the caller bound a temporary that is gone by then.
#include "StoreFixture.h"

#include <QUuid>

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
