// What opening an item's link or file may do: web pages, mail links and plain files open;
// anything that would run is only shown; other schemes and missing files are refused.
#include "Platform/Desktop/Opener.h"

#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace desktop;

namespace {

// Returns the full path, in one folder shared by the cases. The open is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
QString writeFile(const QString& name, const QByteArray& content, bool executable = false) {
    const QString dir = QDir(qmtest::sandboxDir()).filePath("opener");
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    // The permissions are set outright, so the execute bit depends on the flag alone.
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) p |= QFile::ExeOwner;
    QFile::setPermissions(path, p);
    return path;
}

TEST(OpenDecision, OnlyWhatCannotRunIsOpened) {
    const QString text = writeFile("notes.txt", "plain words\n");
    // The script has a telling name but no execute bit, while the next file has the bit and no
    // suffix. Either sign alone must be enough to hold it back.
    const QString script = writeFile("run.sh", "#!/bin/sh\necho hi\n");
    const QString marked = writeFile("tool", "binary?", true);
    const QString entry = writeFile("app.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c true\n");
    // The last suffix decides: neither the ".txt" before it nor content that is no desktop entry
    // makes this a text file.
    const QString entryInDisguise = writeFile("readme.txt.desktop", "hello");
    const QString python = writeFile("tool.py", "print('hi')\n");
    // The link must be judged by the file it leads to, whose execute bit is set.
    QFile::link(marked, QDir(qmtest::sandboxDir()).filePath("opener/link-to-tool"));

    struct Case {
        QUrl url;
        OpenDecision expected;
    } cases[] = {
        {QUrl("https://example.org/page"), OpenDecision::open},
        {QUrl("http://example.org"), OpenDecision::open},
        {QUrl("mailto:someone@example.org"), OpenDecision::open},
        {QUrl::fromLocalFile(text), OpenDecision::open},
        {QUrl::fromLocalFile(QDir(qmtest::sandboxDir()).filePath("opener")), OpenDecision::open},
        {QUrl::fromLocalFile(script), OpenDecision::reveal},
        {QUrl::fromLocalFile(marked), OpenDecision::reveal},
        {QUrl::fromLocalFile(QDir(qmtest::sandboxDir()).filePath("opener/link-to-tool")), OpenDecision::reveal},
        {QUrl::fromLocalFile(entry), OpenDecision::reveal},
        {QUrl::fromLocalFile(entryInDisguise), OpenDecision::reveal},
        {QUrl::fromLocalFile(python), OpenDecision::reveal},
        {QUrl::fromLocalFile("/nonexistent/file.txt"), OpenDecision::refuse},
        {QUrl("file://otherhost/etc/passwd"), OpenDecision::refuse},
        {QUrl("javascript:alert(1)"), OpenDecision::refuse},
        {QUrl("ftp://example.org/file"), OpenDecision::refuse},
        {QUrl("smb://server/share"), OpenDecision::refuse},
        {QUrl("steam://run/1"), OpenDecision::refuse},
        {QUrl("https:///nohost"), OpenDecision::refuse},
        {QUrl(), OpenDecision::refuse},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed URL tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(openDecision(c.url), c.expected) << c.url.toString().toStdString();
}

} // namespace
