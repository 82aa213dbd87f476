/*
 * Checks crash and hang reporting from outside and the client from inside. A deliberate crash
 * would end the test program, so those cases run a helper as a child process through runHelper(),
 * which returns the exit state and the report files left behind; the tests then parse these files
 * and compare fields and sections. The ReportingClientTest cases call the client in this process,
 * with a loopback HTTP server standing in for the receiver. The client is reached through static
 * calls, so the fixture closes it after each test and gives each one a reports folder of its own.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "Platform/Core/Logger.h"
#include "Platform/CrashReport/FatalHandlers.h"
#include "Platform/CrashReport/Report.h"
#include "Platform/CrashReport/ReportingClient.h"
#include "Platform/CrashReport/tests/LoopbackHttpServer.h"
#include "testing/TestSupport.h"

using namespace crashreport;

namespace {

struct ChildRun {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = 0;
    QString crashesDir;
    QStringList reports; // file paths
};

// Runs the helper with state folders of its own and collects the reports it left.
ChildRun runHelper(const QStringList& args, const QMap<QString, QString>& env = {}) {
    // The counter gives each run a different home, so a test that expects exactly one report
    // cannot pick up one from an earlier run.
    static int counter = 0;
    const QString home = qmtest::sandboxDir() + QStringLiteral("/child%1").arg(++counter);
    QDir().mkpath(home + "/state");
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_STATE_HOME", home + "/state");
    // Planted so that a report that copied the environment would contain "hunter2", the text the
    // crash test searches for.
    e.insert("QM_TEST_SECRET", "hunter2");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // The caller's entries go in last and so replace any set above.
    for (auto it = env.cbegin(); it != env.cend(); ++it) e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QM_CRASH_HELPER), args);
    // EXPECT rather than ASSERT, because the fatal form can only be used in a function that
    // returns void.
    EXPECT_TRUE(p.waitForStarted(30000));
    EXPECT_TRUE(p.waitForFinished(120000));
    ChildRun run;
    run.status = p.exitStatus();
    run.exitCode = p.exitCode();
    run.crashesDir = home + "/state/Quillmar/crashes";
    // A folder that was never created simply lists as empty, so a run without a crash gives no
    // reports instead of an error.
    for (const QFileInfo& f : QDir(run.crashesDir).entryInfoList({"*.report"}, QDir::Files))
        run.reports.append(f.absoluteFilePath());
    return run;
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The parameter is the helper's mode and a piece of text that the report's reason must contain.
class CrashOfChild : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(CrashOfChild, LeavesOneReportWithBacktraceAndBreadcrumbs) {
    const auto [mode, reason] = GetParam();
    const ChildRun run = runHelper({mode});
    // CrashExit means that a signal ended the child. A handler that wrote the report and then left
    // with an ordinary exit code would fail here.
    EXPECT_EQ(run.status, QProcess::CrashExit) << "the process must still die of its crash";
    // Fatal, because first() below needs a non-empty list.
    ASSERT_EQ(run.reports.size(), 1) << run.crashesDir.toStdString();
    const QString path = run.reports.first();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("crash-"));
    // Masks out the read bits of group and others; a mode of 0600 gives 0, while 0644 leaves both
    // bits set.
    EXPECT_EQ((QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)).toInt(), 0);

    const QByteArray text = readAll(path);
    const auto report = parseReport(text);
    ASSERT_TRUE(report) << text.toStdString();
    EXPECT_EQ(report->kind(), "crash");
    EXPECT_EQ(report->field("Event").size(), 32);
    EXPECT_GT(report->field("Time").toLongLong(), 1600000000);
    EXPECT_EQ(report->field("User"), "helper-user-1234");
    EXPECT_FALSE(report->field("Release").isEmpty());
    EXPECT_TRUE(report->field("Reason").contains(QString::fromLatin1(reason))) << report->field("Reason").toStdString();
    EXPECT_TRUE(report->field("Thread").endsWith("(main)"));

    const QString backtrace = report->section("Backtrace").join('\n');
    // The abort mode calls std::abort() straight from main, so it has no helper function whose
    // name could be looked for.
    if (QByteArray(mode) != "abort") {
        EXPECT_TRUE(backtrace.contains(QByteArray(mode) == "segv"        ? "qmHelperCrashSegv"
                                       : QByteArray(mode) == "terminate" ? "qmHelperThrow"
                                                                         : "qmHelperRecurse"))
            << backtrace.toStdString();
    }
    // After the overflow, main lies beneath the whole recursion, so the trace is not required to
    // get that far.
    if (QByteArray(mode) != "overflow") {
        EXPECT_TRUE(backtrace.contains("main")) << "frames reach main";
    }
    EXPECT_FALSE(report->section("Modules").isEmpty());

    const QStringList crumbs = report->section("Breadcrumbs");
    // The helper adds two breadcrumbs, and they are expected oldest first: Launch, then Network.
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_TRUE(crumbs[0].contains("[Launch] {Version: Official}")) << crumbs[0].toStdString();
    // This text would also match a link that kept its query. The search for "hunter2" below is
    // what shows that the query was cut.
    EXPECT_TRUE(crumbs[1].contains("GET https://example.com/a")) << crumbs[1].toStdString();
    // Nothing secret: not the link's query, not a credential value, not the environment.
    EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
}

// Each case is named after its mode, such as
// Modes/CrashOfChild.LeavesOneReportWithBacktraceAndBreadcrumbs/segv. The reasons are matched as
// substrings, which is why one can stop at an open bracket. Running out of stack arrives as
// SIGSEGV too, so only the backtrace tells overflow from segv.
INSTANTIATE_TEST_SUITE_P(Modes, CrashOfChild,
                         testing::Values(std::pair{"segv", "SIGSEGV (signal 11"}, std::pair{"abort", "SIGABRT"},
                                         std::pair{"terminate", "uncaught exception of type std::runtime_error: helper failure"},
                                         std::pair{"overflow", "SIGSEGV"}),
                         [](const auto& info) { return std::string(info.param.first); });

// The main thread sleeps 4 seconds against a timeout of 1, so the timeout passes several times
// over within one block and must still give a single report. The child recovers and exits with 0,
// as a hang is reported without ending the process.
TEST(HangOfChild, MainThreadBlockedLongerThanTheTimeoutIsReportedWithItsStack) {
    const ChildRun run = runHelper({"hang", "4"}, {{"QM_HELPER_HANG_TIMEOUT", "1"}});
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.reports.size(), 1) << "one report for one hang";
    const auto report = parseReport(readAll(run.reports.first()));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind(), "hang");
    EXPECT_TRUE(report->field("Reason").startsWith("App hanging")) << report->field("Reason").toStdString();
    EXPECT_TRUE(report->section("Backtrace").join('\n').contains("qmHelperBlockMainThread"))
        << report->section("Backtrace").join('\n').toStdString();
}

TEST(HangOfChild, ResponsiveMainThreadIsNoHang) {
    // Blocks for less than the timeout.
    const ChildRun run = runHelper({"hang", "0"}, {{"QM_HELPER_HANG_TIMEOUT", "5"}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.reports.isEmpty());
}

// Members are destroyed after TearDown(), so the client is closed before its reports folder is
// deleted.
class ReportingClientTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { ReportingClient::close(); }

    Options options(const QString& dsn = {}) {
        Options o;
        o.dsn = dsn;
        o.reportsDirectory = m_dir.path() + "/crashes";
        o.appHangTimeoutInterval = 0; // the test's own event loop is not watched
        return o;
    }

    // QTemporaryDir replaces the XXXXXX with a unique suffix.
    QTemporaryDir m_dir{qmtest::sandboxDir() + "/client.XXXXXX"};
};

TEST_F(ReportingClientTest, CapturedErrorStaysLocalWithoutAnAddress) {
    ReportingClient::start(options());
    EXPECT_FALSE(ReportingClient::sendsReports());
    ReportingClient::setUser({"user-1"});
    ReportingClient::addBreadcrumb({"Sync", "started", {{"sessionToken", "s3cr3t"}, {"count", 3}}, Level::Warning});
    const QString id = ReportingClient::captureError("SyncDomain", 28, "zone deleted for https://h/x?token=s3cr3t");
    ASSERT_EQ(id.size(), 32);

    const QStringList pending = ReportingClient::pendingReports();
    ASSERT_EQ(pending.size(), 1);
    const QByteArray text = readAll(pending.first());
    const auto report = parseReport(text);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->kind(), "error");
    EXPECT_EQ(report->field("Event"), id);
    EXPECT_EQ(report->field("User"), "user-1");
    EXPECT_EQ(report->field("Reason"), "SyncDomain 28: zone deleted for https://h/x");
    EXPECT_FALSE(report->section("Backtrace").isEmpty());
    ASSERT_EQ(report->section("Breadcrumbs").size(), 1);
    // The data is printed in key order, count before sessionToken, although it was given the other
    // way round. The value of sessionToken is replaced while its key stays visible.
    EXPECT_TRUE(report->section("Breadcrumbs")[0].contains("[Sync] warning started {count: 3, sessionToken: <redacted>}"))
        << report->section("Breadcrumbs")[0].toStdString();
    EXPECT_FALSE(text.contains("s3cr3t"));
}

// With a capacity of 100 the loop adds 120 breadcrumbs, numbered 0 to 119. The first 20 are pushed
// out, so the list runs from 20 to 119.
TEST_F(ReportingClientTest, BreadcrumbsKeepTheLatestHundred) {
    ReportingClient::start(options());
    for (int i = 0; i < detail::kBreadcrumbCapacity + 20; ++i)
        ReportingClient::addBreadcrumb({"Step", QString::number(i), {}});
    const QStringList lines = detail::breadcrumbLines();
    ASSERT_EQ(lines.size(), detail::kBreadcrumbCapacity);
    EXPECT_TRUE(lines.first().endsWith("[Step] 20"));
    EXPECT_TRUE(lines.last().endsWith("[Step] 119"));
}

TEST_F(ReportingClientTest, WithAnAddressReportsArePostedAndRemovedOnceAccepted) {
    // The server's handler captures this by reference, so changing it later in the test turns
    // refusals into acceptance without a new server.
    int status = 500;
    qmtest::LoopbackHttpServer server([&](const qmtest::HttpRequest&) { return qmtest::HttpResponse{status, {}, "text/plain"}; });
    // The address carries the key before the @ and the project number as its path. Both come back
    // in the requests: the key in the x-report-auth header and 42 in /api/42/store/.
    const QString dsn = QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(server.port());

    // A report left by an earlier run is sent at start; a refusal keeps it.
    QDir().mkpath(m_dir.path() + "/crashes");
    {
        // The inner block closes the file, so its content is on disk before start() looks for
        // reports.
        QFile f(m_dir.path() + "/crashes/crash-1-1.report");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Quillmar report\nKind: crash\nEvent: 00\nTime: 1\nUser: old-user\nReason: SIGSEGV\n");
    }
    // A refusal leaves the folder unchanged, so there is nothing to wait for there; the log line
    // is the sign that the answer has arrived.
    bool refused = false;
    const int sink = platform::Logger::addSink([&](const platform::LogEntry& e) {
        if (e.message.contains("crash-1-1.report failed (status 500)")) refused = true;
    });
    ReportingClient::start(options(dsn));
    ASSERT_TRUE(ReportingClient::sendsReports());
    const bool answered = qmtest::waitUntil([&] { return refused; }, std::chrono::seconds(20));
    // The sink writes to a local variable, so it is removed before the assertion that may leave
    // the test early.
    platform::Logger::removeSink(sink);
    ASSERT_TRUE(answered);
    // Exactly one request also shows that a refused report is not sent again at once.
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(ReportingClient::pendingReports().size(), 1) << "a refused report stays";

    status = 200;
    ReportingClient::setUser({"install-42"});
    ReportingClient::captureMessage("hello", Level::Info);
    ASSERT_TRUE(qmtest::waitUntil([] { return ReportingClient::pendingReports().isEmpty(); }, std::chrono::seconds(20)));

    // One refused attempt, the old report sent again and the new message make three. The lower
    // bound leaves room for further attempts.
    ASSERT_GE(server.requests().size(), 3);
    bool sawMessage = false;
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/42/store/");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_TRUE(request.headers.value("x-report-auth").contains("key=0123456789abcdef0123456789abcdef"));
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // The requests also include the old crash report, so the user, level and text are compared
        // only for the one that came from captureMessage().
        if (body["logger"].toString() == "message") {
            sawMessage = true;
            EXPECT_EQ(body["user"].toObject()["id"].toString(), "install-42");
            EXPECT_EQ(body["level"].toString(), "info");
            EXPECT_EQ(body["message"].toObject()["formatted"].toString(), "hello");
        }
    }
    EXPECT_TRUE(sawMessage);
}

// The key and project are the ones accepted in the loopback test; the host and port differ. With
// plain http to a remote host, the client must act as if it had no address and still write the
// report.
TEST_F(ReportingClientTest, AnInvalidAddressKeepsReportsLocal) {
    ReportingClient::start(options("http://0123456789abcdef0123456789abcdef@reports.example.com/42"));
    EXPECT_FALSE(ReportingClient::sendsReports());
    ReportingClient::captureMessage("kept");
    EXPECT_EQ(ReportingClient::pendingReports().size(), 1);
}

TEST_F(ReportingClientTest, OldReportsBeyondTheLimitAreRemovedAtStart) {
    QDir().mkpath(m_dir.path() + "/crashes");
    for (int i = 0; i < 5; ++i) {
        QFile f(m_dir.path() + QStringLiteral("/crashes/crash-%1-1.report").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Quillmar report\nKind: crash\n");
        // Written out before the time is set, because a later flush on closing would change the
        // modification time again.
        f.flush();
        // The times run from 100 seconds ago for report 0 to 96 seconds ago for report 4. With a
        // limit of 3, reports 0 and 1 go, and 2 to 4 remain, listed oldest first.
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-100 + i), QFileDevice::FileModificationTime));
    }
    Options o = options();
    o.maximumStoredReports = 3;
    ReportingClient::start(o);
    const QStringList left = ReportingClient::pendingReports();
    ASSERT_EQ(left.size(), 3);
    EXPECT_TRUE(left.first().endsWith("crash-2-1.report"));
    EXPECT_TRUE(left.last().endsWith("crash-4-1.report"));
}
