/*
 * Checks how feedback mail is worded, how the log is exported and attached, and how the message
 * reaches a mail program. The wording tests hand fixed values to the builders and compare whole
 * strings, so the machine they run on plays no part; the export and sending tests write real files
 * below the sandbox directory. Delivery is driven at three levels: with lambdas in place of the
 * callbacks of FeedbackMailDelivery, with a shell script put first in PATH, and with the live
 * launcher alone. The identifier provider and PATH are process-wide, so tests that change them
 * restore them before making their checks.
 */
#include "Quillmar/App/Feedback.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// The values are given by position, in the order the diagnostics print them: version, build,
// system, device, identifier. The expected strings below repeat these literals, so a change here
// has to be made there too.
FeedbackEnvironment fixedEnvironment() {
    return {"1.4.2", "142", "Debian GNU/Linux 12 (bookworm) (linux 6.1.0)", "ThinkPad X1 Carbon", "0F1E2D3C"};
}

// A file that can't be opened reads as empty bytes. A check that some text is absent therefore
// means something only beside a check that other text is present in the same bytes.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FeedbackMail, SubjectTable) {
    // Whether the optional holds a value decides about the colon, not the length of the text:
    // nullopt gives the bare title, an empty string inside the optional gives the title, a colon
    // and a space.
    EXPECT_EQ(feedbackSubject(std::nullopt), "Quillmar Feedback");
    EXPECT_EQ(feedbackSubject(QString()), "Quillmar Feedback: ") << "an empty suffix still gets the colon";
    EXPECT_EQ(feedbackSubject(QStringLiteral("Sync Failed")), "Quillmar Feedback: Sync Failed");
    EXPECT_EQ(feedbackSubject(QStringLiteral("Inspect")), "Quillmar Feedback: Inspect");
}

TEST(FeedbackMail, DiagnosticsBlockTable) {
    const QString tail = "Quillmar (Official): 1.4.2 (142)\nSystem: Debian GNU/Linux 12 (bookworm) (linux 6.1.0)\n"
                         "Device: ThinkPad X1 Carbon\nUUID: 0F1E2D3C";
    // Row for an unknown version. Its expected text writes the first line out and takes the rest
    // from tail.mid(tail.indexOf('\n')), which keeps that newline and the three lines after it.
    FeedbackEnvironment unknownVersion = fixedEnvironment();
    unknownVersion.version = "?";
    unknownVersion.build = "?";
    const struct {
        // Unlike in the subject, a missing body and an empty one give the same text: four
        // newlines, then the block.
        std::optional<QString> body;
        FeedbackEnvironment env;
        QString expected;
    } cases[] = {
        {std::nullopt, fixedEnvironment(), "\n\n\n\n" + tail},
        {QString(), fixedEnvironment(), "\n\n\n\n" + tail},
        {QStringLiteral("The sync stopped.\nTwice."), fixedEnvironment(), "The sync stopped.\nTwice.\n\n\n\n" + tail},
        {std::nullopt, unknownVersion, "\n\n\n\nQuillmar (Official): ? (?)" + tail.mid(tail.indexOf('\n'))},
    };
    for (const auto& c : cases) {
        const QString text = feedbackDiagnostics(c.body, c.env);
        EXPECT_EQ(text, c.expected);
        EXPECT_FALSE(text.endsWith('\n'));
    }
}

TEST(FeedbackMail, CurrentEnvironmentFillsEveryLine) {
    // The overload without an environment takes the identifier from this process-wide provider. It
    // is cleared right after the call, before the first ASSERT, because a failing ASSERT leaves
    // the test at once and would hand the provider on to later tests.
    setInstallationIdentifierProvider([] { return QStringLiteral("ABCDEF"); });
    const QString text = feedbackDiagnostics(std::nullopt);
    setInstallationIdentifierProvider({});
    const QStringList lines = text.split('\n');
    // The four leading newlines split into four empty strings and the block adds four lines: 4 + 4
    // = 8, with the block starting at index 4. The ASSERT also guards the indexing below.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[4].startsWith("Quillmar (Official): "));
    // "System: " and "Device: " are eight characters each, so a size above 8 means that a value
    // follows the label.
    EXPECT_TRUE(lines[5].startsWith("System: ") && lines[5].size() > 8);
    EXPECT_TRUE(lines[6].startsWith("Device: ") && lines[6].size() > 8);
    EXPECT_EQ(lines[7], "UUID: ABCDEF");
}

TEST(FeedbackMail, MailtoLinkEncodesItsQueryValues) {
    FeedbackEnvironment odd = fixedEnvironment();
    // Each of these marks has a meaning in a URL: & separates query items, = ends a name, # starts
    // a fragment and % starts an escape. Left unencoded they would cut the body short or add
    // items.
    odd.device = "Box & Co=1 #2 ?50%";
    const struct {
        FeedbackEnvironment env;
        QString expected;
    } cases[] = {
        {fixedEnvironment(),
         "mailto:help@example.com?subject=Quillmar%20Feedback&body=%0D%0A%0D%0A%0D%0A%0D%0AQuillmar%20%28Official%29%3A%20"
         "1.4.2%20%28142%29%0D%0ASystem%3A%20Debian%20GNU%2FLinux%2012%20%28bookworm%29%20%28linux%206.1.0%29%0D%0A"
         "Device%3A%20ThinkPad%20X1%20Carbon%0D%0AUUID%3A%200F1E2D3C"},
        {odd, {}},
    };
    for (const auto& c : cases) {
        const QString link = feedbackMailtoURLString("help@example.com", c.env);
        // The row with the odd device has no literal to compare; it is checked by the round trip
        // alone.
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(link, c.expected);
        }
        // Whatever the values hold, the link parses back to exactly the subject and the body.
        const QUrl url(link, QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << link.toStdString();
        EXPECT_EQ(url.scheme(), "mailto");
        EXPECT_EQ(url.path(), "help@example.com");
        const QUrlQuery query(url);
        // A bare & from a value would show up here as a third item.
        EXPECT_EQ(query.queryItems().size(), 2);
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Quillmar Feedback");
        QString body = feedbackDiagnostics(std::nullopt, c.env);
        // Mail links carry line breaks as %0D%0A, while the diagnostics use a plain \n. The
        // expected body is converted before the two are compared.
        body.replace("\n", "\r\n");
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), body);
    }
}

TEST(FeedbackLog, LinesAndSubsystemFilter) {
    // Hour, minute and second are single digits, so the expected 04:05:06 also proves the padding
    // with zeros.
    const QDateTime t = QDateTime(QDate(2026, 12, 30), QTime(4, 5, 6));
    const std::vector<platform::LogEntry> entries = {
        {t, platform::LogLevel::Info, "app.quillmar.Quillmar", "AppDelegate", "Started"},
        {t, platform::LogLevel::Debug, "app.quillmar.Quillmar", "", "No category"},
        {t, platform::LogLevel::Info, "app.quillmar.Quillmar.Helper", "Launcher", "Not ours"},
        {t.addSecs(1), platform::LogLevel::Error, "app.quillmar.Quillmar", "Sync", "Later"},
    };
    EXPECT_EQ(logLine(entries[0]), "2026-12-30 04:05:06 [AppDelegate] Started");
    // With an empty category the brackets go, and the space after them too.
    EXPECT_EQ(logLine(entries[1]), "2026-12-30 04:05:06 No category");
    // The subsystem has to match as a whole: "app.quillmar.Quillmar.Helper" starts with the filter
    // text and is still left out. Lines are joined by a newline with none at the end.
    EXPECT_EQ(appLogText(entries, "app.quillmar.Quillmar"),
              "2026-12-30 04:05:06 [AppDelegate] Started\n2026-12-30 04:05:06 No category\n2026-12-30 04:05:07 [Sync] Later");
    EXPECT_EQ(appLogText({}, "app.quillmar.Quillmar"), "");
}

TEST(FeedbackLog, ExportWritesTheRecentLinesOfOurSubsystem) {
    QTemporaryDir dir(qmtest::sandboxDir() + "/applog.XXXXXX");
    // Given one argument, the logger writes under the subsystem that gets exported, and the
    // argument is the category seen in brackets. The second logger names a foreign subsystem, so
    // its line must not appear.
    const platform::Logger ours("FeedbackTest");
    const platform::Logger other("org.example.Other", "Elsewhere");
    ours.info("first line %d", 1);
    other.info("not exported");
    const auto first = exportAppLog(dir.path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->toLocalFile(), dir.path() + "/AppLog.txt");
    const QByteArray text = readFile(first->toLocalFile());
    EXPECT_TRUE(text.contains("[FeedbackTest] first line 1"));
    EXPECT_FALSE(text.contains("not exported"));
    // The mask keeps the read bits of group and others, so 0 means that neither may read the
    // exported log.
    EXPECT_EQ((QFileInfo(first->toLocalFile()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)).toInt(), 0);

    ours.info("second line");
    ASSERT_TRUE(exportAppLog(dir.path()));
    // Both exports use the same file name, so the URL of the first call still leads to the new
    // text.
    EXPECT_TRUE(readFile(first->toLocalFile()).contains("second line")) << "an earlier export is replaced";

    // The export does not create missing folders; it returns an empty result, which the caller has
    // to test before using it.
    EXPECT_FALSE(exportAppLog(dir.path() + "/missing/folder")) << "a failed write gives no file";
}

TEST(FeedbackMail, AttachmentsAndMailProgramArguments) {
    // The last argument decides about the log. With false the settings file is the sole
    // attachment; with true the log follows it at index 1.
    const FeedbackMail plain = makeFeedbackMail(std::nullopt, std::nullopt, false);
    EXPECT_EQ(plain.recipient, feedbackSupportAddress());
    EXPECT_EQ(plain.subject, "Quillmar Feedback");
    EXPECT_TRUE(plain.body.startsWith("\n\n\n\nQuillmar (Official): "));
    ASSERT_EQ(plain.attachments.size(), 1);
    EXPECT_EQ(QFileInfo(plain.attachments[0].toLocalFile()).fileName(), "AppSettings.txt");
    EXPECT_TRUE(plain.attachments[0].toLocalFile().startsWith(platform::paths::privateTempDir()));

    const FeedbackMail withLog = makeFeedbackMail(QStringLiteral("Sync Failed"), QStringLiteral("Zone gone"), true);
    EXPECT_EQ(withLog.subject, "Quillmar Feedback: Sync Failed");
    EXPECT_TRUE(withLog.body.startsWith("Zone gone\n\n\n\n"));
    ASSERT_EQ(withLog.attachments.size(), 2);
    EXPECT_EQ(QFileInfo(withLog.attachments[1].toLocalFile()).fileName(), "AppLog.txt");

    // Semicolon, quotes, $(x) and the space in the path must come out unchanged, each value as one
    // list element with no quoting added. The attachment turns from a URL into a local path, and
    // the recipient comes last.
    const FeedbackMail mail{"help@example.com", "S; rm -rf ~", "B \"quoted\" $(x)", {QUrl::fromLocalFile("/a b/AppSettings.txt")}};
    EXPECT_EQ(xdgEmailArguments(mail), QStringList({"--utf8", "--subject", "S; rm -rf ~", "--body", "B \"quoted\" $(x)",
                                                     "--attach", "/a b/AppSettings.txt", "help@example.com"}));
}

TEST(FeedbackMail, SendHandsTheMessageToXdgEmail) {
    // A stand-in mail program that records its arguments, one per line.
    QTemporaryDir bin(qmtest::sandboxDir() + "/bin.XXXXXX");
    const QString record = bin.path() + "/args.txt";
    QFile script(bin.path() + "/xdg-email");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes to a ".part" file and renames it when done. The wait below looks just for
    // the existence of the record, so the record must not appear half written.
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"%1.part\"\nmv \"%1.part\" \"%1\"\n")
                     .arg(record)
                     .toUtf8());
    // Closing flushes the script, and Linux can refuse to run a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);

    sendFeedbackMail(QStringLiteral("Inspect"), QStringLiteral("Item text"));
    // The outcome is kept and asserted later, so that PATH is restored even when the wait runs
    // out.
    const bool written = qmtest::waitUntil([&] { return QFile::exists(record); }, std::chrono::seconds(20));
    qputenv("PATH", oldPath);
    ASSERT_TRUE(written);
    const QStringList args = QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
    // The body spans several lines, so the record has more lines than there were arguments.
    // Indexes 0 to 4 are fixed; beyond them the test looks at the last line or searches the list.
    ASSERT_GE(args.size(), 8);
    EXPECT_EQ(args[0], "--utf8");
    EXPECT_EQ(args[1], "--subject");
    EXPECT_EQ(args[2], "Quillmar Feedback: Inspect");
    EXPECT_EQ(args[3], "--body");
    EXPECT_EQ(args[4], "Item text");
    EXPECT_EQ(args.last(), feedbackSupportAddress());
    EXPECT_TRUE(args.contains("--attach"));
}

// Without a program for mail the message is never lost silently: the address and the files to
// attach are shown instead.
TEST(FeedbackMail, TheFallbackShowsWhenNoMailProgramTakesTheMessage) {
    enum class Launch { missing, failsToStart, fails, works, keepsRunning };
    const struct {
        Launch launch;
        bool fallback;
    } cases[] = {
        {Launch::missing, true}, {Launch::failsToStart, true}, {Launch::fails, true},
        {Launch::works, false},  {Launch::keepsRunning, false},
    };
    const FeedbackMail mail{"help@example.com", "Quillmar Feedback", "diagnostics",
                            {QUrl::fromLocalFile("/run/user/1000/quillmar/AppSettings.txt")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.launch));
        QStringList launched;
        std::vector<FeedbackMail> shown;
        FeedbackMailDelivery delivery;
        delivery.findProgram = [&](const QString& name) {
            // An empty path means that the program was not found. The launcher must then not be
            // called at all, which the check on `launched` confirms.
            return c.launch == Launch::missing ? QString() : "/usr/bin/" + name;
        };
        delivery.launch = [&](const QString& program, const QStringList& args, std::function<void(bool)> finished) {
            launched << program;
            EXPECT_EQ(args, xdgEmailArguments(mail));
            if (c.launch == Launch::keepsRunning) return; // never reports
            // The result is reported from inside launch, so the fallback has been shown by the
            // time deliverFeedbackMail returns and no waiting is needed.
            finished(c.launch == Launch::works);
        };
        delivery.showFallback = [&](const FeedbackMail& m) { shown.push_back(m); };

        deliverFeedbackMail(mail, delivery);

        EXPECT_EQ(launched, c.launch == Launch::missing ? QStringList() : QStringList{"/usr/bin/xdg-email"});
        // The fallback must show exactly once, and the ASSERT protects the access to shown[0].
        ASSERT_EQ(shown.size(), c.fallback ? 1u : 0u);
        if (c.fallback) {
            EXPECT_EQ(shown[0].recipient, "help@example.com");
            EXPECT_EQ(shown[0].body, "diagnostics");
        }
    }
}

TEST(FeedbackMail, TheFallbackTextNamesTheAddressAndEveryFileToAttach) {
    const FeedbackMail one{"help@example.com", "Quillmar Feedback: Inspect", "body",
                           {QUrl::fromLocalFile("/run/user/1000/quillmar/AppSettings.txt")}};
    const QString text = feedbackFallbackText(one);
    // The newlines on both sides require the address to stand on a line of its own.
    EXPECT_TRUE(text.contains("\nhelp@example.com\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Subject: Quillmar Feedback: Inspect")) << text.toStdString();
    EXPECT_TRUE(text.contains("Attach this file:\n/run/user/1000/quillmar/AppSettings.txt\n")) << text.toStdString();

    FeedbackMail two = one;
    // A second file changes the heading from "this file" to "these files", with one local path per
    // line in attachment order.
    two.attachments << QUrl::fromLocalFile("/run/user/1000/quillmar/AppLog.txt");
    EXPECT_TRUE(feedbackFallbackText(two).contains(
        "Attach these files:\n/run/user/1000/quillmar/AppSettings.txt\n/run/user/1000/quillmar/AppLog.txt\n"));
}

// The real launcher: a mail program that fails at once is reported, one that works is not.
TEST(FeedbackMail, TheLiveLauncherReportsAFailingMailProgram) {
    const FeedbackMailDelivery live = FeedbackMailDelivery::live();
    const struct {
        const char* program;
        bool ok;
    } cases[] = {{"/bin/true", true}, {"/bin/false", false}, {"/nonexistent/xdg-email", false}};
    for (const auto& c : cases) {
        // The optional keeps "nothing reported yet" apart from a reported false. The third program
        // does not exist and so has no exit status; the launcher must still report false for it
        // instead of staying silent.
        std::optional<bool> result;
        live.launch(c.program, {}, [&](bool ok) { result = ok; });
        ASSERT_TRUE(qmtest::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(10))) << c.program;
        EXPECT_EQ(*result, c.ok) << c.program;
    }
}
