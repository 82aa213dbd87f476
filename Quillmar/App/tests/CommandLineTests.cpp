// The programs answer --help and --version with no display and without starting anything: no
// session bus, no settings, no store, not a file made.
#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef QM_QUILLMAR_PROGRAM
#define QM_QUILLMAR_PROGRAM ""
#endif
#ifndef QM_LAUNCHER_PROGRAM
#define QM_LAUNCHER_PROGRAM ""
#endif

namespace {

// Paths come back relative to `root` and sorted, because QDirIterator promises no order and two
// listings are compared with ==. Hidden and System bring in dot files, sockets and dangling links
// as well.
QStringList entriesBelow(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

TEST(CommandLine, HelpAndVersionAreAnsweredBeforeAnythingStarts) {
    // With a short version of 1.2 and a build of 34 this is "1.2 (34)". The newline appended in
    // the cases below makes the prefix check cover the end of the version line too.
    const QString version = QStringLiteral("%1 (%2)").arg(platform::shortVersionString(), platform::buildVersionString());
    struct Case {
        const char* program;
        QStringList arguments;
        QString expectedStart;
    };
    const QList<Case> cases = {
        {QM_QUILLMAR_PROGRAM, {"--help"}, "Usage: quillmar "},
        {QM_QUILLMAR_PROGRAM, {"-h"}, "Usage: quillmar "},
        {QM_QUILLMAR_PROGRAM, {"--version"}, "Quillmar " + version + "\n"},
        {QM_QUILLMAR_PROGRAM, {"-v"}, "Quillmar " + version + "\n"},
        {QM_QUILLMAR_PROGRAM, {"--stop-monitoring", "--help"}, "Usage: quillmar "}, // never sent to a running copy
        {QM_LAUNCHER_PROGRAM, {"--help"}, "usage: quillmar-launcher "},
        {QM_LAUNCHER_PROGRAM, {"--version"}, "quillmar-launcher " + version + "\n"},
    };
    // Each case gets its own folder tree, so what one run leaves can't hide or fail another. A
    // failed ASSERT ends the whole loop, a failed EXPECT lets the remaining checks and cases run.
    for (const Case& c : cases) {
        const std::string label = QString("%1 %2").arg(QFileInfo(c.program).fileName(), c.arguments.join(' ')).toStdString();
        ASSERT_TRUE(QFileInfo(c.program).isExecutable()) << label;
        // An empty home and empty XDG folders, no display and no session bus.
        QTemporaryDir root(qmtest::sandboxDir() + "/cmdline-XXXXXX");
        ASSERT_TRUE(root.isValid());
        // Starts empty instead of copying the test's own environment, so DISPLAY and
        // WAYLAND_DISPLAY are absent without being removed.
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH"));
        for (const char* name : {"home", "config", "data", "cache", "state", "runtime"}) QDir(root.path()).mkdir(name);
        // Qt warns on stderr when the runtime folder is open to others, and stderr has to stay
        // empty below.
        QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("HOME", root.filePath("home"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("XDG_CACHE_HOME", root.filePath("cache"));
        env.insert("XDG_STATE_HOME", root.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        // Nothing listens at this path. Left unset, a D-Bus library could look for a bus by
        // itself.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.filePath("no-bus"));
        // Taken after the mkdir calls, so the six folders are in both listings.
        const QStringList before = entriesBelow(root.path());

        QProcess p;
        p.setProcessEnvironment(env);
        // A file written to a relative path lands under `root` too and shows in the second
        // listing.
        p.setWorkingDirectory(root.path());
        p.start(c.program, c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000)) << label;
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // A Qt program that tries to open a missing display aborts, which gives CrashExit; the
        // exit code means something only after a normal exit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << label;
        EXPECT_EQ(p.exitCode(), 0) << label;
        EXPECT_TRUE(out.startsWith(c.expectedStart)) << label << ": " << out.toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString()) << label;
        EXPECT_EQ(entriesBelow(root.path()), before) << label << ": it made files";
    }
}
