// The session service's request handling, and handing things to other programs, without a bus.
#include "Platform/Desktop/Notifications.h"
#include "Platform/Desktop/Opener.h"
#include "Platform/Desktop/Screens.h"
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/Workspace.h"

#include "testing/TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace desktop;

namespace {
// The service is one object for the whole process, and the handlers set here are lambdas that
// refer to locals of a test body. Emptying the four handlers before a test drops what an earlier
// one left, so requests meet a service with nothing attached.
struct ServiceFixture : ::testing::Test {
    void SetUp() override {
        auto& s = SessionService::shared();
        s.setReopenHandler({});
        s.setOpenURLHandler({});
        s.setIntentHandler(kStopMonitoringIntent, {});
        s.setIntentHandler(kResumeMonitoringIntent, {});
    }
};

// A stand-in for xdg-open / xdg-email that writes its arguments, one per line, to a file.
struct FakePrograms : ::testing::Test {
    QString bin = qmtest::sandboxDir() + "/fake-bin";
    QString log = qmtest::sandboxDir() + "/fake-bin.log";
    // Read when the fixture object is built, before SetUp changes the variable, so TearDown can
    // put the old value back.
    QByteArray oldPath = qgetenv("PATH");
    void SetUp() override {
        QDir().mkpath(bin);
        // The scripts append to the log. Lines left by an earlier test would be counted by
        // recorded() and would break the check that no log exists.
        QFile::remove(log);
        for (const char* name : {"xdg-open", "xdg-email"}) {
            QFile f(bin + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The script writes its own name, then one line per argument, so a call with one
            // argument gives two lines. The braces let a single redirection cover the whole
            // output.
            f.write(QString("#!/bin/sh\n{ echo \"%1\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '%2'\n")
                        .arg(name, log)
                        .toUtf8());
            f.close();
            // Without the execute bit the search through PATH would pass over the script.
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", (bin + ":" + oldPath).toUtf8());
    }
    void TearDown() override { qputenv("PATH", oldPath); }
    // The program runs on its own after the call under test returns, so the log is read again
    // until it has enough lines. On a timeout the last reading is returned, which is why callers
    // check the size or content. Empty lines are dropped, so an empty argument would not show.
    QStringList recorded(int lines) {
        QStringList l;
        qmtest::waitUntil(
            [&] {
                QFile f(log);
                if (!f.open(QIODevice::ReadOnly)) return false;
                l = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
                return l.size() >= lines;
            },
            std::chrono::seconds(10));
        return l;
    }
};
} // namespace

TEST_F(ServiceFixture, RequestsWaitForTheirHandler) {
    auto& s = SessionService::shared();
    // No handler is set yet, so both requests must be kept. Of the three strings just the quillmar
    // one may arrive later; the empty list counts as a reopen.
    s.Activate({"quillmar://show-sync-status", "AutoTest", "https://example.com/x"});
    s.Activate({});
    QStringList urls;
    int reopens = 0;
    QCoreApplication::processEvents();
    // The checks follow without another turn of the event loop, so a kept request has to be
    // delivered within the call that sets its handler.
    s.setOpenURLHandler([&](const QString& u) { urls << u; });
    s.setReopenHandler([&] { ++reopens; });
    EXPECT_EQ(urls, QStringList{"quillmar://show-sync-status"});
    EXPECT_EQ(reopens, 1);

    // The scheme is matched without regard to case and needs no slashes, and the handler gets the
    // text unchanged. The file URL must be dropped.
    s.OpenURL("QUILLMAR:open-system-settings");
    s.OpenURL("file:///etc/passwd");
    s.Reopen();
    EXPECT_TRUE(urls.size() == 1 && reopens == 1) << "handled from the event loop, after the caller has its answer";
    ASSERT_TRUE(qmtest::waitUntil([&] { return reopens == 2; }));
    EXPECT_EQ(urls, (QStringList{"quillmar://show-sync-status", "QUILLMAR:open-system-settings"}));
}

TEST_F(ServiceFixture, IntentsAnswerTheHandlersCode) {
    auto& s = SessionService::shared();
    EXPECT_EQ(s.StopMonitoringClipboard(), kIntentResponseFailure);
    bool paused = false;
    s.setIntentHandler(kStopMonitoringIntent, [&] { paused = true; return 4; });
    s.setIntentHandler(kResumeMonitoringIntent, [&] { paused = false; return 4; });
    EXPECT_EQ(s.StopMonitoringClipboard(), 4);
    EXPECT_TRUE(paused);
    EXPECT_EQ(s.ResumeMonitoringClipboard(), 4);
    EXPECT_FALSE(paused);
}

TEST(SessionWithoutBus, RunsAsTheOnlyCopy) {
    if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus is present";
    EXPECT_TRUE(SingleInstance::claimOrForward({"quillmar", "quillmar://x"}));
    EXPECT_FALSE(launcher::isLauncherRunning());
    EXPECT_FALSE(launcher::postKillLauncher());
    // The outer optional tells whether the callback ran, the inner one whether there is a
    // notification id. Nothing waits here, so the callback must run before showNotification
    // returns.
    std::optional<std::optional<std::uint32_t>> result;
    showNotification({"t", "b"}, [&](std::optional<std::uint32_t> id) { result = id; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
}

TEST_F(FakePrograms, OpenURLPassesOneArgument) {
    // The characters a shell would act on must reach the program as plain text in one argument:
    // spaces become %20 and backticks %60, while the semicolon and ampersand stay.
    ASSERT_TRUE(openURL(QUrl("https://example.com/a b?q=1;rm -rf ~&x=`id`")));
    const QStringList l = recorded(2);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0], "xdg-open");
    EXPECT_EQ(l[1], "https://example.com/a%20b?q=1;rm%20-rf%20~&x=%60id%60");
    EXPECT_FALSE(openURL(QUrl("no scheme")));
    EXPECT_FALSE(openURL(QUrl()));
}

TEST_F(FakePrograms, OpenFileUsesAFileURL) {
    ASSERT_TRUE(openFile(qmtest::sandboxDir() + "/a file; $(id).txt"));
    const QStringList l = recorded(2);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(QUrl(l[1]).toLocalFile(), qmtest::sandboxDir() + "/a file; $(id).txt");
}

TEST_F(FakePrograms, RevealWithoutFileManagerOpensTheFolder) {
    if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus is present";
    std::optional<bool> shown;
    revealFile(qmtest::sandboxDir() + "/folder/item.png", [&](bool byFileManager) { shown = byFileManager; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return shown.has_value(); }));
    EXPECT_FALSE(*shown);
    const QStringList l = recorded(2);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(QUrl(l[1]).toLocalFile(), qmtest::sandboxDir() + "/folder");
}

TEST_F(FakePrograms, MailWithAttachments) {
    const QString attachment = qmtest::sandboxDir() + "/AppSettings.txt";
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(composeMail({{"support@example.com"}, "Feedback \"Quillmar\"", "Line one; $(id)\n-- two", {attachment}}));
    const QStringList l = recorded(9);
    // The body is a single argument, but its line break spreads it over two lines of the log.
    EXPECT_EQ(l, (QStringList{"xdg-email", "--utf8", "--subject", "Feedback \"Quillmar\"", "--body", "Line one; $(id)",
                              "-- two", "--attach", attachment, "support@example.com"}));
}

TEST_F(FakePrograms, MailRefusesBadRecipientsAndMissingAttachments) {
    // The first would be read as an option, the second holds two addresses in one entry, and the
    // third has no @.
    EXPECT_FALSE(composeMail({{"--help"}, "s", "b", {}}));
    EXPECT_FALSE(composeMail({{"a@b.c, evil@x.y"}, "s", "b", {}}));
    EXPECT_FALSE(composeMail({{"nobody"}, "s", "b", {}}));
    EXPECT_FALSE(composeMail({{"a@b.c"}, "s", "b", {qmtest::sandboxDir() + "/missing.txt"}}));
    EXPECT_FALSE(QFile::exists(log)) << "nothing was started";
}

TEST(DesktopWithoutX11, NoFrontmostApplication) {
    auto& ws = Workspace::shared();
    EXPECT_FALSE(ws.frontmostApplication());
    EXPECT_EQ(ws.lastForeignActiveWindow(), 0u);
    EXPECT_FALSE(ws.activateAndWait(0x1234, std::chrono::seconds(1)));
    // Without X11 there is no pointer or window to go by, yet callers still get a screen and not
    // null.
    EXPECT_NE(screenAtMouse(), nullptr);
    EXPECT_NE(screenOfWindow(nullptr), nullptr);
}
