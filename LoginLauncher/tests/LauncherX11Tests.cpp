// The login launcher against a stand-in for the main program, on the test's private session bus.
#include "AutoStartKit/AutoStart.h"
#include "Platform/Desktop/SessionService.h"
#include "testing/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

bool nameOwned(const char* name) {
    const auto r = QDBusConnection::sessionBus().interface()->isServiceRegistered(name);
    return r.isValid() && r.value();
}

// Runs a launcher process and follows the programs it starts through a log file, since they are
// detached and are no children of the test.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        ASSERT_TRUE(dir.isValid());
        logPath = dir.filePath("starts.log");
    }
    void TearDown() override {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(5000);
        }
        for (qint64 pid : standInPids()) ::kill(static_cast<pid_t>(pid), SIGTERM);
        // Covers the test that registers the name from this process; a name held by another
        // connection is not released by this call.
        QDBusConnection::sessionBus().interface()->unregisterService(desktop::kServiceName);
    }

    void start(const QString& mode, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QM_STAND_IN_LOG", logPath);
        env.insert("QM_STAND_IN_MODE", mode);
        launcher.setProcessEnvironment(env);
        // Standard output goes to the test's own output, while standard error stays readable for
        // the check on the error message.
        launcher.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        launcher.setReadChannel(QProcess::StandardError);
        launcher.start(QStringLiteral(QM_LAUNCHER_PROGRAM), arguments);
        ASSERT_TRUE(launcher.waitForStarted(10000));
    }
    void startWithStandIn(const QString& mode, const QString& waitSeconds) {
        start(mode, {"--program", QStringLiteral(QM_STAND_IN_PROGRAM), "--wait-seconds", waitSeconds});
    }
    // The launcher's exit status, or -1 when it is still running after `timeout`.
    int exitCode(std::chrono::milliseconds timeout) {
        if (!launcher.waitForFinished(static_cast<int>(timeout.count()))) return -1;
        // A crash gives -2, which matches neither the timeout value nor an exit status the cases
        // expect.
        return launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -2;
    }
    QList<qint64> standInPids() const {
        QList<qint64> pids;
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly)) return pids;
        // The prefix "started " has 8 characters, so "started 4242" gives 4242; the empty piece
        // after the last newline is skipped.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("started ")) pids << line.mid(8).toLongLong();
        return pids;
    }

    QTemporaryDir dir;
    QString logPath;
    QProcess launcher;
};

TEST_F(LauncherTest, QuitsAtOnceWhenTheProgramAlreadyRuns) {
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(desktop::kServiceName));
    startWithStandIn("notice", "30");
    // The 15 s limit is below the launcher's 30 s wait, so ending in time cannot come from the
    // deadline.
    EXPECT_EQ(exitCode(15s), 0);
    EXPECT_TRUE(standInPids().isEmpty()) << "a second copy was started";
}

TEST_F(LauncherTest, StartsTheProgramAndQuitsOnItsNotice) {
    startWithStandIn("notice", "60");
    EXPECT_EQ(exitCode(30s), 0);
    EXPECT_EQ(standInPids().size(), 1);
    EXPECT_TRUE(nameOwned(desktop::kServiceName));
    EXPECT_TRUE(qmtest::waitUntil([] { return !nameOwned(desktop::launcher::kLauncherServiceName); }))
        << "the launcher's name outlived it";
}

// The program's own sender: what the shell calls at every start.
TEST_F(LauncherTest, QuitsOnKillLauncherWhileItWaits) {
    startWithStandIn("idle", "120");
    // The launcher claims its name and watches the signal before it starts the program, so a line
    // in the log shows that it is ready for the notice sent below.
    ASSERT_TRUE(qmtest::waitUntil([&] { return nameOwned(desktop::launcher::kLauncherServiceName) && !standInPids().isEmpty(); },
                                  15s));
    EXPECT_EQ(exitCode(1s), -1) << "quit before it was told";
    EXPECT_TRUE(autostart::Operations::killLauncherIfRunning(desktop::launcher::kLauncherServiceName));
    EXPECT_EQ(exitCode(30s), 0);
}

// Each case waits for the launcher's bound to pass.
struct BoundCase {
    const char* mode;
    int expected;
    const char* why;
};

class LauncherBoundTest : public LauncherTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(LauncherBoundTest, DecidesWhenTheWaitEnds) {
    // 1.5 becomes a 1500 ms wait. The launcher does not watch the detached process, so even "exit"
    // is decided when the timer fires, by whether the bus name is owned.
    startWithStandIn(GetParam().mode, "1.5");
    EXPECT_EQ(exitCode(30s), GetParam().expected) << GetParam().why;
    EXPECT_EQ(standInPids().size(), 1);
}

// The mode becomes the last part of the test name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, LauncherBoundTest,
    ::testing::Values(BoundCase{"exit", 1, "a program that ends before it comes up is an error"},
                      BoundCase{"idle", 1, "a program that never takes its bus name is an error"},
                      BoundCase{"stranger", 1, "a notice for another program must not stop the launcher"},
                      BoundCase{"silent", 0, "a program that came up but whose notice was lost is no error"}),
    [](const auto& info) { return std::string(info.param.mode); });

TEST_F(LauncherTest, ReportsAProgramItCannotStart) {
    QFile plain(dir.filePath("not-a-program"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\nexit 0\n");
    plain.close(); // not executable
    // The three paths fail the launcher's file check in turn: nothing there, no execute
    // permission, and a folder instead of a file.
    for (const QString& program : {dir.filePath("missing"), plain.fileName(), dir.path()}) {
        start("notice", {"--program", program, "--wait-seconds", "30"});
        EXPECT_EQ(exitCode(15s), 2) << program.toStdString();
        EXPECT_TRUE(launcher.readAllStandardError().contains("cannot start"));
    }
    // The launcher claims its name before it checks the program; the bus releases it when the
    // process ends.
    EXPECT_FALSE(nameOwned(desktop::launcher::kLauncherServiceName));
}

TEST_F(LauncherTest, RefusesABadCommandLine) {
    // "0" is not above 0, "soon" is no number, and "--program" as the last argument has no value
    // and is treated as unknown.
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"--wait-seconds", "0"},
                                         QStringList{"--wait-seconds", "soon"}, QStringList{"--program"}}) {
        start("notice", arguments);
        EXPECT_EQ(exitCode(15s), 64) << arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(standInPids().isEmpty());
}

// The real program: it sends its notice at start-up, so the launcher ends well before its bound.
TEST_F(LauncherTest, StartsTheRealProgram) {
    const QString program = qmtest::binaryDir() + "/Quillmar/quillmar";
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    // The test waits 100 s against a bound of 120 s, so status 0 cannot come from the deadline.
    start("notice", {"--program", program, "--wait-seconds", "120"});
    EXPECT_EQ(exitCode(100s), 0);
    ASSERT_TRUE(nameOwned(desktop::kServiceName)) << "the program did not come up";
    const auto pid = QDBusConnection::sessionBus().interface()->servicePid(desktop::kServiceName);
    ASSERT_TRUE(pid.isValid());
    ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    // The name must be free again before another test uses the same bus.
    EXPECT_TRUE(qmtest::waitUntil([] { return !nameOwned(desktop::kServiceName); }, 30s));
}

} // namespace
