/*
 * Checks the report text format, the scrubbing of text and JSON, and the accepted forms of the
 * reporting address. The format tests go through formatReport and parseReport or feed parseReport
 * fixed text, while the scrubbing and address tests mostly walk tables of inputs and expected
 * results. Nothing here needs a running client, a network or files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>

#include "Platform/CrashReport/Dsn.h"
#include "Platform/CrashReport/Report.h"

using namespace crashreport;

// User is set after two sections yet comes back as the third field, because formatReport writes
// the fields ahead of the sections. The empty backtrace line returns as one space.
TEST(ReportFormat, RoundTripKeepsFieldsAndSectionsInOrder) {
    Report r;
    r.setField("Kind", "error");
    r.setField("Reason", "line one\nline two");
    r.setSection("Backtrace", {"frame 0", "", "frame 2"});
    r.setSection("Breadcrumbs", {});
    r.setField("User", "abc");

    const auto parsed = parseReport(formatReport(r));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->fields.size(), 3);
    EXPECT_EQ(parsed->fields[0].first, "Kind");
    EXPECT_EQ(parsed->fields[2].first, "User");
    // A value stays on its line; an empty section line does not end the section early.
    EXPECT_EQ(parsed->field("Reason"), "line one line two");
    EXPECT_EQ(parsed->section("Backtrace"), QStringList({"frame 0", " ", "frame 2"}));
    EXPECT_TRUE(parsed->section("Breadcrumbs").isEmpty());
}

// The module line contains "08:01" and must not be split at that colon. The text has no blank line
// after Modules; the empty piece behind its last newline closes the section.
TEST(ReportFormat, ParsesWhatTheSignalHandlerWrites) {
    // The handler writes backtrace lines as the C library prints them, and may be cut short.
    const QByteArray text = "Quillmar report\nKind: crash\nEvent: 0123\nTime: 17\nReason: SIGSEGV (signal 11, code 1) at 0x0\n"
                            "Backtrace:\n./app(qmFrame+0x1d) [0x55d1]\n/lib/libc.so.6(+0x271ca) [0x7f00]\n\n"
                            "Modules:\n55d0-55e0 r-xp 00000000 08:01 12 /usr/bin/app\n";
    const auto r = parseReport(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind(), "crash");
    EXPECT_EQ(r->field("Reason"), "SIGSEGV (signal 11, code 1) at 0x0");
    EXPECT_EQ(r->section("Backtrace").size(), 2);
    EXPECT_EQ(r->section("Modules").size(), 1);
}

// Covers an empty text, valid header lines without the magic line, and binary data.
TEST(ReportFormat, RejectsTextThatIsNotAReport) {
    EXPECT_FALSE(parseReport(""));
    EXPECT_FALSE(parseReport("Kind: crash\n"));
    EXPECT_FALSE(parseReport("\x89PNG\r\n"));
}

// The rows cover query and fragment, the user part of a link, the separators "=", ": " and " = ",
// a value ending at "&", and plain text that must pass unchanged. The home row uses the real home
// folder and needs one longer than a single character, since scrubText skips shorter ones.
TEST(ReportScrub, RemovesWhatMustNotLeaveTheMachine) {
    const QString home = QDir::homePath();
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"GET https://example.com/cb?token=abc#frag", "GET https://example.com/cb"},
        {"open ftp://user:pw@host/file", "open ftp://host/file"},
        {"password=hunter2 and more", "password=<redacted> and more"},
        {"Authorization: Bearer", "Authorization: <redacted>"},
        {"api_key = 123&x=1", "api_key = <redacted>&x=1"},
        {home + "/.local/share/x", "~/.local/share/x"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto& c : cases) EXPECT_EQ(scrubText(c.in), c.out) << c.in.toStdString();
}

// No Level is set, so "fatal" comes from the kind "crash". The reason and the breadcrumb each lose
// their link's query, while the user id arrives unchanged.
TEST(ReportScrub, JsonBodyIsScrubbedAndCarriesTheUser) {
    Report r;
    r.setField("Kind", "crash");
    r.setField("Event", "e1");
    r.setField("User", "install-id");
    r.setField("Reason", "failed at https://h/p?secret=1");
    r.setSection("Breadcrumbs", {"t [Net] GET https://h/x?token=2"});
    const QJsonObject o = reportToJson(r);
    EXPECT_EQ(o["user"].toObject()["id"].toString(), "install-id");
    EXPECT_EQ(o["level"].toString(), "fatal");
    EXPECT_EQ(o["message"].toObject()["formatted"].toString(), "failed at https://h/p");
    const QString crumb = o["breadcrumbs"].toObject()["values"].toArray()[0].toObject()["message"].toString();
    EXPECT_EQ(crumb, "t [Net] GET https://h/x");
}

TEST(ReportingAddress, ParsesOnlyTheFixedForm) {
    const QString key = "0123456789abcdef0123456789abcdef";
    const struct {
        QString dsn;
        bool valid;
        QString endpoint;
    } cases[] = {
        {"https://" + key + "@reports.example.com/42", true, "https://reports.example.com/api/42/store/"},
        {"https://" + key + "@reports.example.com:8443/7", true, "https://reports.example.com:8443/api/7/store/"},
        {"http://" + key + "@127.0.0.1:9000/1", true, "http://127.0.0.1:9000/api/1/store/"},
        {"http://" + key + "@reports.example.com/42", false, {}},   // plain HTTP off the machine
        {"https://0123456789ABCDEF0123456789ABCDEF@h/42", false, {}}, // upper-case key
        {"https://0123@h/42", false, {}},                             // short key
        {"https://" + key + ":pw@h/42", false, {}},                   // a secret key in the address
        {"https://" + key + "@h/project", false, {}},                 // project id not numeric
        {"https://" + key + "@h/42?x=1", false, {}},
        {"https://h/42", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto dsn = Dsn::parse(c.dsn);
        EXPECT_EQ(dsn.has_value(), c.valid) << c.dsn.toStdString();
        // The endpoint is compared only for rows meant to be valid, and testing dsn first avoids
        // reading an empty optional when such a row fails to parse.
        if (dsn && c.valid) {
            EXPECT_EQ(dsn->storeEndpoint().toString(), c.endpoint);
        }
    }
}
