/*
 * Checks desktop entry parsing, the switching of login entries for the main program and its
 * launcher, the one-time migration between the two, the login item list and the failure alert. The
 * fixture points the XDG folders, both program paths and the defaults store into a temporary
 * folder, so tests work on real files there. Several tests block a write by putting a file where a
 * folder belongs, or a folder where a file belongs. These settings are process-wide, so TearDown
 * has to put them back before the next test runs.
 */
#include "AutoStartKit/AutoStart.h"
#include "AutoStartKit/DesktopEntry.h"
#include "AutoStartKit/LoginServiceKit.h"

#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using autostart::AutostartFolder;
using autostart::DesktopEntry;

namespace {

// The suffix is joined to the main identifier, giving app.quillmar.Quillmar.Helper, the id under
// which the tests look for the launcher's entry.
struct TestHelper : AutoStartProtocol<TestHelper> {
    static QString helperSuffix() { return "Helper"; }
};

// Makes the parent folders first. ASSERT_TRUE needs a void function and leaves only this helper,
// so a failure here is recorded while the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file reads as empty bytes, which DesktopEntry::parse() turns down.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A fresh user autostart folder, system folder, programs and defaults store for each test.
class AutoStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // XDG_CONFIG_HOME is the user's side and XDG_CONFIG_DIRS the system's; userEntry() and
        // systemEntry() build paths under the same two folders and must change along with them.
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qputenv("XDG_CONFIG_DIRS", (dir.path() + "/xdg").toUtf8());
        // The space in "bin dir" makes every entry written for these programs depend on Exec
        // quoting.
        mainProgram = dir.path() + "/bin dir/quillmar";
        helperProgram = dir.path() + "/bin dir/quillmar-launcher";
        writeFile(mainProgram, "#!/bin/sh\n");
        writeFile(helperProgram, "#!/bin/sh\n");
        autostart::Operations::setProgramPathsForTesting(mainProgram, helperProgram);
        store = std::make_unique<defaults::UserDefaults>(dir.path() + "/standard.json");
        autostart::Operations::setDefaultsForTesting(store.get());
        // Error messages are collected so that the migration tests can count them. The lambda
        // holds this, so the sink must be removed before the fixture goes away.
        sink = platform::Logger::addSink([this](const platform::LogEntry& e) {
            if (e.level == platform::LogLevel::Error) errors << e.message;
        });
    }
    void TearDown() override {
        platform::Logger::removeSink(sink);
        // The operations hold a plain pointer to the store, which the fixture frees after
        // TearDown, so it is taken back here.
        autostart::Operations::setDefaultsForTesting(nullptr);
        autostart::Operations::setProgramPathsForTesting({}, {});
        // Set back to the test sandbox, not unset: without the variable the XDG default is .config
        // in the home folder.
        qputenv("XDG_CONFIG_HOME", (qmtest::sandboxDir() + "/config").toUtf8());
        qunsetenv("XDG_CONFIG_DIRS");
    }
    QString userEntry(const QString& id) const { return dir.path() + "/config/autostart/" + id + ".desktop"; }
    QString systemEntry(const QString& id) const { return dir.path() + "/xdg/autostart/" + id + ".desktop"; }
    // Dereferences the quoted path unchecked, so it takes only paths without a line break.
    QByteArray entryFor(const QString& program) const {
        return "[Desktop Entry]\nType=Application\nName=X\nExec=" + autostart::quoteExecArgument(program)->toUtf8() + "\n";
    }
    bool migrated() const { return store->boolValue(QString(autostart::kMigrationKey)); }

    // Declared before store, so it is destroyed after it and the folder outlives the store whose
    // file lies inside.
    QTemporaryDir dir;
    QString mainProgram, helperProgram;
    std::unique_ptr<defaults::UserDefaults> store;
    QStringList errors;
    int sink = 0;
};

} // namespace

// Two layers of escaping are at work: the quoting of an Exec argument and the string escapes of
// the file. Writing and parsing again must undo both, even for quotes, dollar signs, backticks,
// backslashes and percent signs.
TEST(DesktopEntryTest, ExecQuotingRoundTrips) {
    for (const QString& path : {QString("/usr/bin/quillmar"), QString("/opt/My Apps/quillmar"),
                                QString("/o\"dd/$HOME/`x`/back\\slash/100%/quillmar"), QString("/ü/ß/quillmar")}) {
        SCOPED_TRACE(path.toStdString());
        const auto quoted = autostart::quoteExecArgument(path);
        ASSERT_TRUE(quoted);
        DesktopEntry e;
        // The %u field code stands for a URL handed over at launch; with none to hand over it must
        // vanish and not turn up as an argument.
        e.values = {{"Type", "Application"}, {"Name", "Q"}, {"Exec", *quoted + " --flag %u"}};
        const auto back = DesktopEntry::parse(e.serialize());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back->execArguments(), (QStringList{path, "--flag"}));
    }
    EXPECT_FALSE(autostart::quoteExecArgument("/bin/a\nb"));
    // What other programs write: string escapes, unquoted words, field codes, "%%".
    const auto foreign = DesktopEntry::parse("# comment\n[Desktop Entry]\nName=A\nExec=/usr/bin/a\\sb --x=100%% %F\n"
                                             "Type=Application\n[Desktop Action New]\nExec=other\n");
    ASSERT_TRUE(foreign);
    // The \s escape becomes a space before the line is split into words, so /usr/bin/a\sb gives
    // two arguments. "%%" shrinks to one percent sign, %F drops out, and the Exec of the second
    // group is not picked up.
    EXPECT_EQ(*foreign->execArguments(), (QStringList{"/usr/bin/a", "b", "--x=100%"}));
}

// Parsing and starting are judged apart: an entry with a broken Exec line still parses but does
// not start, while text without a proper group header gives no entry.
TEST(DesktopEntryTest, WhichEntriesStartAtLogin) {
    struct Case {
        const char* text;
        bool parses, starts;
    };
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=a\n", true, true},
        {"[Desktop Entry]\nType=Application\nExec=a\nHidden=true\n", true, false},
        {"[Desktop Entry]\nType=Application\nExec=a\nX-GNOME-Autostart-enabled=false\n", true, false},
        {"[Desktop Entry]\nType=Application\nExec=a\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true, true},
        {"[Desktop Entry]\nType=Link\nURL=x\n", true, false},
        {"[Desktop Entry]\nType=Application\nName=no exec\n", true, false},
        {"[Desktop Entry]\nType=Application\nExec=\"unterminated\n", true, false},
        {"[Desktop Entry]\nType=Application\nExec=\"bad \\q escape\"\n", true, false},
        {"no group at all\n", false, false},
        {"[Desktop Entry\nExec=a\n", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto e = DesktopEntry::parse(c.text);
        EXPECT_EQ(e.has_value(), c.parses);
        // The starts column counts only when there is an entry to ask; the rows that do not parse
        // leave it false.
        if (e) {
            EXPECT_EQ(e->startsAtLogin(), c.starts);
        }
    }
}

// setAutoStart() answers an error or nothing, so ASSERT_FALSE on it means the call succeeded.
TEST_F(AutoStartTest, SwitchingTheMainProgram) {
    EXPECT_EQ(TestHelper::helperBundleIdentifier(), "app.quillmar.Quillmar.Helper");
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    ASSERT_FALSE(TestHelper::setAutoStart(true));
    EXPECT_TRUE(TestHelper::isAutoStartEnabled());
    const auto entry = DesktopEntry::parse(readFile(userEntry("app.quillmar.Quillmar")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->execArguments()->front(), mainProgram); // a path with a space
    EXPECT_EQ(entry->value("Name"), "Quillmar");
    // An entry others could write to would let them choose what runs at the user's login.
    EXPECT_EQ(QFile::permissions(userEntry("app.quillmar.Quillmar")) & QFile::WriteOther, 0);

    ASSERT_FALSE(TestHelper::setAutoStart(false));
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    EXPECT_FALSE(QFile::exists(userEntry("app.quillmar.Quillmar")));
    ASSERT_FALSE(TestHelper::setAutoStart(false)); // nothing to remove is no error
}

// A user entry overrides a system entry of the same id. Switching off therefore cannot just delete
// a file: it writes a user entry with Hidden=true. The system entry names /usr/bin/quillmar, not
// mainProgram, and still counts as enabled, so the id decides here and not the program.
TEST_F(AutoStartTest, SystemEntryIsHiddenForTheUser) {
    writeFile(systemEntry("app.quillmar.Quillmar"), entryFor("/usr/bin/quillmar"));
    EXPECT_TRUE(TestHelper::isAutoStartEnabled());
    ASSERT_FALSE(TestHelper::setAutoStart(false));
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    EXPECT_TRUE(DesktopEntry::parse(readFile(userEntry("app.quillmar.Quillmar")))->boolValue("Hidden", false));
    // Switching on again has to get past the hidden user entry left by the step before.
    ASSERT_FALSE(TestHelper::setAutoStart(true));
    EXPECT_TRUE(TestHelper::isAutoStartEnabled());
}

// A plain file named autostart keeps the folder from being made, so both switches must answer an
// error and not report success.
TEST_F(AutoStartTest, FailedWritesAreReported) {
    writeFile(dir.path() + "/config/autostart", "a file where the folder should be");
    const auto error = TestHelper::setAutoStart(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->localizedDescription.isEmpty());
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    EXPECT_TRUE(TestHelper::setHelperEnabled(true).has_value());

    autostart::Operations::setProgramPathsForTesting(mainProgram, dir.path() + "/no/such/launcher\n");
    // With the blocking file gone, the failure that remains comes from the launcher path, whose
    // line break quoteExecArgument() refuses.
    QFile::remove(dir.path() + "/config/autostart");
    EXPECT_TRUE(TestHelper::setHelperEnabled(true).has_value());
    EXPECT_FALSE(TestHelper::isHelperEnabled());
}

// The launcher's entry goes, the program's entry appears and the stored flag records that it is
// done.
TEST_F(AutoStartTest, MigrationMovesTheLoginItemOnce) {
    ASSERT_FALSE(TestHelper::setHelperEnabled(true));
    EXPECT_TRUE(TestHelper::isHelperEnabled());
    TestHelper::migrateAutoStartFromHelper();
    EXPECT_FALSE(TestHelper::isHelperEnabled());
    EXPECT_TRUE(TestHelper::isAutoStartEnabled());
    EXPECT_TRUE(migrated());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    // Done once: a launcher entry that shows up again stays.
    ASSERT_FALSE(TestHelper::setHelperEnabled(true));
    // The program is switched off so that a second migration would show: it would switch the
    // program on and remove the launcher again.
    ASSERT_FALSE(TestHelper::setAutoStart(false));
    TestHelper::migrateAutoStartFromHelper();
    EXPECT_TRUE(TestHelper::isHelperEnabled());
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
}

TEST_F(AutoStartTest, MigrationWithoutLauncherEntryDoesNothing) {
    TestHelper::migrateAutoStartFromHelper();
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    // Asks whether a value is stored at all, since boolValue() alone would not tell a stored false
    // from none. With nothing recorded, a launcher entry found later can still be moved.
    EXPECT_FALSE(store->hasStoredValue(QString(autostart::kMigrationKey)));
}

TEST_F(AutoStartTest, MigrationKeepsTheLauncherWhenItCannotBeUnregistered) {
    // Enabled by a system entry; hiding it needs the user folder, which cannot be made.
    writeFile(systemEntry("app.quillmar.Quillmar.Helper"), entryFor(helperProgram));
    writeFile(dir.path() + "/config/autostart", "not a folder");
    TestHelper::migrateAutoStartFromHelper();
    // A failed first half must leave things as they were: launcher on, program off, no flag, and
    // one logged error.
    EXPECT_TRUE(TestHelper::isHelperEnabled());
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    EXPECT_FALSE(migrated());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Migrate auto start from helper to main app error: ")) << errors[0].toStdString();
}

TEST_F(AutoStartTest, MigrationRestoresTheLauncherWhenTheProgramCannotBeRegistered) {
    ASSERT_FALSE(TestHelper::setHelperEnabled(true));
    // Kept to compare bytes later: the restored launcher entry must equal the old one, not merely
    // be enabled.
    const QByteArray before = readFile(userEntry("app.quillmar.Quillmar.Helper"));
    // The program's entry cannot be written: a folder stands in its place.
    QDir().mkpath(userEntry("app.quillmar.Quillmar"));
    // The launcher can be unregistered here but the program cannot be registered, so the migration
    // has to undo its first step; otherwise nothing would start at login.
    TestHelper::migrateAutoStartFromHelper();
    EXPECT_TRUE(TestHelper::isHelperEnabled());
    EXPECT_EQ(readFile(userEntry("app.quillmar.Quillmar.Helper")), before);
    EXPECT_FALSE(TestHelper::isAutoStartEnabled());
    EXPECT_FALSE(migrated());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Migrate auto start from helper to main app error: "));

    // The next launch tries again, and succeeds once the way is clear.
    QDir(userEntry("app.quillmar.Quillmar")).removeRecursively();
    // Works only because the failed attempt left the flag unset.
    TestHelper::migrateAutoStartFromHelper();
    EXPECT_TRUE(TestHelper::isAutoStartEnabled());
    EXPECT_FALSE(TestHelper::isHelperEnabled());
    EXPECT_TRUE(migrated());
}

TEST_F(AutoStartTest, LoginItemsList) {
    // This override is static and the fixture does not reset it, so the test clears it at its end.
    LoginServiceKit::setFolderForTesting(dir.path() + "/list");
    EXPECT_FALSE(LoginServiceKit::containsLoginItem(mainProgram));
    EXPECT_FALSE(LoginServiceKit::deleteLoginItems(mainProgram));
    EXPECT_TRUE(LoginServiceKit::insertLoginItem(mainProgram));
    EXPECT_TRUE(LoginServiceKit::containsLoginItem(mainProgram));
    EXPECT_FALSE(LoginServiceKit::insertLoginItem(mainProgram)); // already there: nothing inserted
    // Counts files, not matches: the refused second insertion must not have left an entry such as
    // quillmar-2.desktop.
    ASSERT_EQ(LoginServiceKit::loginItemsSnapshot()->items.size(), 1u);

    // A second entry that reaches the same program through a link; both go.
    const QString link = dir.path() + "/link-to-quillmar";
    ASSERT_TRUE(QFile::link(mainProgram, link));
    // Its Exec line names the link, yet it resolves to mainProgram and must be removed with the
    // first entry, while unrelated.desktop stays.
    writeFile(dir.path() + "/list/other.desktop", entryFor(link));
    writeFile(dir.path() + "/list/unrelated.desktop", entryFor(helperProgram));
    EXPECT_TRUE(LoginServiceKit::deleteLoginItems(mainProgram));
    EXPECT_FALSE(LoginServiceKit::containsLoginItem(mainProgram));
    EXPECT_TRUE(LoginServiceKit::containsLoginItem(helperProgram));
    LoginServiceKit::setFolderForTesting({});
}

TEST_F(AutoStartTest, FailureAlert) {
    const auto box = autostart::Operations::makeSetAutoStartFailedAlert({"Cannot write <b>/x</b>"});
    EXPECT_EQ(box->text(), "Set Auto Start Failed!");
    // Error text may hold anything, such as a path with angle brackets, and must be shown as it
    // is.
    EXPECT_EQ(box->informativeText(), "Cannot write <b>/x</b>");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    // Qt's own object name for the label, since QMessageBox has no accessor for it. Plain text
    // format keeps <b> from being read as markup.
    auto* info = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
}
