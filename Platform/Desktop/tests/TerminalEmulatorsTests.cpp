// Which applications are terminal emulators, by their desktop entries.
#include "Platform/Desktop/TerminalEmulators.h"

#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace desktop;

namespace {

// Writes the header lines itself, so `body` holds only the further keys. An existing entry with
// the same id is truncated and replaced, which the caching test uses to change an application's
// categories. Returns an empty string when the file can't be opened.
QString installEntry(const QString& id, const QByteArray& body) {
    const QString dir = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(dir);
    const QString path = dir + "/" + id + ".desktop";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    f.write("[Desktop Entry]\nType=Application\n" + body);
    return path;
}

// Every application made here has the same process identifier, so differing answers for two of
// them must come from the id or the path.
RunningApplication app(const QString& id, const QString& path) {
    RunningApplication a;
    a.bundleIdentifier = id;
    a.localizedName = id;
    a.bundlePath = path;
    a.processIdentifier = 4242;
    return a;
}

} // namespace

TEST(TerminalEmulators, TheCategoryMakesATerminal) {
    struct Row {
        const char* categories;
        bool terminal;
    } rows[] = {
        {"Categories=System;TerminalEmulator;\n", true},
        {"Categories=GTK;TerminalEmulator\n", true},
        {"Categories=Utility;TextEditor;\n", false},
        {"Categories=X-TerminalEmulatorSettings;Settings;\n", false},
        {"Categories=terminalemulator;\n", false},
        {"", false},
    };
    for (const Row& r : rows) {
        // The last row adds no Categories line at all: such an entry must still parse and count as
        // no terminal.
        auto e = DesktopEntry::parse(QByteArray("[Desktop Entry]\nType=Application\nName=T\n") + r.categories);
        // Stops the test before the dereference below if parsing gave nothing.
        ASSERT_TRUE(e) << r.categories;
        EXPECT_EQ(isTerminalEmulator(*e), r.terminal) << r.categories;
    }
}

TEST(TerminalEmulators, ApplicationsAreFoundByTheirEntryAndTheAnswerIsKept) {
    const QString term = installEntry("qm-term", "Name=Term\nCategories=System;TerminalEmulator;\n");
    const QString editor = installEntry("qm-editor", "Name=Editor\nCategories=Utility;TextEditor;\n");
    ASSERT_FALSE(term.isEmpty());
    // The index is reloaded after the entries are written, so the lookups below can find them.
    DesktopEntryIndex::shared().reload();

    TerminalEmulators terminals;
    EXPECT_TRUE(terminals.isTerminalEmulator(app("qm-term", term)));
    // With no path given, only the id can lead to the installed entry.
    EXPECT_TRUE(terminals.isTerminalEmulator(app("qm-term", {}))) << "by the bundle identifier";
    EXPECT_FALSE(terminals.isTerminalEmulator(app("qm-editor", editor)));
    EXPECT_FALSE(terminals.isTerminalEmulator(app("XTerm", {}))) << "a window class without an entry";
    EXPECT_FALSE(terminals.isTerminalEmulator(RunningApplication{}));

    EXPECT_TRUE(terminals.isInFront(app("qm-term", term)));
    EXPECT_FALSE(terminals.isInFront(app("qm-editor", editor)));
    EXPECT_FALSE(terminals.isInFront(std::nullopt)) << "no application of the active window";

    // The answer is kept for the application: the entry is not read again at each press.
    installEntry("qm-term", "Name=Term\nCategories=Utility;\n");
    DesktopEntryIndex::shared().reload();
    EXPECT_TRUE(terminals.isTerminalEmulator(app("qm-term", term)));
    // Reloading the index left the kept answer at true; only after clear() does the rewritten
    // entry, now just Utility, count.
    terminals.clear();
    EXPECT_FALSE(terminals.isTerminalEmulator(app("qm-term", term)));
}

TEST(TerminalEmulators, NoneIsInFrontWithoutADesktop) { EXPECT_FALSE(terminalEmulatorIsInFront()); }
