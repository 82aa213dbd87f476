// One paste as the user makes it: texts copied in another program's text field, the panel
// summoned with the show-interface shortcut, an item picked with the arrow keys and Return, or
// with a quick-insert digit, and the picked text pasted into that field.
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <iostream>

using namespace std::chrono_literals;

namespace {

// An upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr auto kLong = 30s;

QString xdotool(const QStringList& args) { return qmtest::run("xdotool", args); }

// Each test gets its own editor process, its own program process and its own directories, so no
// stored item carries over from one test to the next.
class PasteFromThePanel : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--class", "QmEditor", "--title", "editor"});
        editorWindow = editor->waitForWindow();
        ASSERT_NE(editorWindow, 0u) << editor->describe();

        home = QDir(qmtest::sandboxDir()).filePath("paste-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The lower-cased variable names become the directory names, and storePath below depends
        // on that spelling. Creating them also creates home, which must exist before the log file
        // is opened in it.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString dir = home + "/" + QString::fromLatin1(name).toLower();
            QDir().mkpath(dir);
            env.insert(name, dir);
        }
        env.insert("firstLaunched", "true");
        env.insert("enableSync", "false");
        // A short interval lets a copied text reach the store quickly.
        env.insert("monitorPasteboardInterval", "0.1");
        env.insert("moveItemsToTopAfterPasting", "false");
        // The tests follow the program through its log, so the debug lines must be written.
        env.insert("QM_LOG_DEBUG", "1");
        // The test's tools see and steer X11 windows, so the program must not pick another
        // platform plugin.
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(home + "/program.log");
        program.start(QM_BINARY_DIR "/Quillmar/quillmar", {});
        ASSERT_TRUE(program.waitForStarted(10000));
        storePath = home + "/xdg_data_home/Quillmar/Quillmar.sqlite";
        // A copy is made only after the program has begun to watch the clipboard; a running
        // process alone does not show that.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Starting check pasteboard timer"); }, kLong))
            << log().toStdString();
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            // The program gets ten seconds to end by itself before it is killed. Stopping it first
            // also means the log printed below is complete.
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        if (HasFailure() || qEnvironmentVariableIsSet("QM_TEST_SHOW_LOG"))
            std::cerr << log().toStdString() << "\neditor: " << editor->describe() << "\n";
    }
    // A log that cannot be opened reads as empty, so a waiting condition simply tries again.
    QString log() const {
        QFile f(home + "/program.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Each call opens the store afresh and so sees what the program has written by then. A missing
    // or unloadable store gives -1, which a caller waiting for 1 treats as not yet.
    int storedWithText(const QString& text) {
        PersistenceController pc(storePath);
        if (!QFile::exists(storePath) || kitfixture::load(pc)) return -1;
        int n = 0;
        for (PasteItem* item : pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
            if (item->text() == text) ++n;
        return n;
    }
    // The editor's text as it last reported it.
    QString editorText() const {
        const QStringList& lines = editor->lines();
        // Runs from the newest line back, since older reports stay in the list. The five
        // characters dropped are "text" and the one after it.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("text")) return it->mid(5);
        return QString();
    }
    void activateEditor() {
        // Activation is repeated until the active window really is the editor, because keys sent
        // earlier would go to another window.
        ASSERT_TRUE(qmtest::waitUntil([&] {
            xdotool({"windowactivate", "--sync", QString::number(editorWindow)});
            return xdotool({"getactivewindow"}).toUInt() == editorWindow;
        }, kLong));
    }
    // Types a text into the editor's field, selects it and copies it; waits until it is stored.
    void copyInEditor(const QString& text) {
        // A fatal assertion leaves only the function it is in, so callers wrap these helpers to
        // stop as well.
        ASSERT_NO_FATAL_FAILURE(activateEditor());
        // Selecting everything first makes the typed text replace what the field held.
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "--delay", "15", text});
        // The copy must wait for the last typed character, or it would take a part of the text.
        ASSERT_TRUE(qmtest::waitUntil([&] { return editorText() == text; }, kLong)) << editor->describe();
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"key", "--clearmodifiers", "ctrl+c"});
        // Exactly one match is required, so each text used in a test has to be new to the store.
        ASSERT_TRUE(qmtest::waitUntil([&] { return storedWithText(text) == 1; }, kLong)) << log().toStdString();
    }
    // Emptying the field ensures that the final check sees pasted text and not text typed earlier.
    // Nothing is copied, so the stored items stay as they are.
    void clearEditor() {
        ASSERT_NO_FATAL_FAILURE(activateEditor());
        xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        ASSERT_TRUE(qmtest::waitUntil([&] { return editorText().isEmpty(); }, kLong)) << editor->describe();
    }
    // The show-interface shortcut; waits until a window of ours is the active one.
    void showPanel() {
        xdotool({"key", "--clearmodifiers", "ctrl+shift+v"});
        // The editor is ruled out by its window number and other programs by their window class.
        ASSERT_TRUE(qmtest::waitUntil([&] {
            const QString active = xdotool({"getactivewindow"});
            return !active.isEmpty() && active.toUInt() != editorWindow &&
                   qmtest::run("xprop", {"-id", active, "WM_CLASS"}).contains("\"Quillmar\"");
        }, kLong)) << log().toStdString();
        // The panel shows its item collection; a panel without one is a fault, not a reason to
        // skip.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("PasteItemViewController view did load"); }, kLong))
            << "the panel shows no item collection\n" << log().toStdString();
        // The collection selects its first item once its items arrive.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("did select item count"); }, kLong))
            << log().toStdString();
    }

    std::unique_ptr<qmtest::TestWindowProcess> editor;
    quint32 editorWindow = 0;
    QString home;
    QString storePath;
    QProcess program;
};

TEST_F(PasteFromThePanel, TheOlderTextPickedWithDownAndReturnLandsInTheField) {
    // The order matters: the newer text becomes the first row and is selected when the panel
    // opens, so one step down reaches the older one.
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the older text"));
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the newer text"));
    ASSERT_NO_FATAL_FAILURE(clearEditor());

    ASSERT_NO_FATAL_FAILURE(showPanel());
    xdotool({"key", "Down"});
    // A short pause lets the selection move before Return acts on it.
    QThread::msleep(200);
    xdotool({"key", "Return"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return editorText() == "the older text"; }, kLong))
        << "editor shows \"" << editorText().toStdString() << "\"";
}

TEST_F(PasteFromThePanel, TheQuickInsertDigitPastesTheItemItLabels) {
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the older text"));
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the newer text"));
    ASSERT_NO_FATAL_FAILURE(clearEditor());

    ASSERT_NO_FATAL_FAILURE(showPanel());
    // Holding the quick-paste modifier (Command, the Ctrl key here) shows the labels; 2 is the older text.
    xdotool({"keydown", "ctrl"});
    // The log line shows that the digit has an item, so pressing it earlier could do nothing.
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Assign key code 2 to item"); }, kLong))
        << log().toStdString();
    // The modifier is still held down here and is released only after the digit.
    xdotool({"key", "2"});
    xdotool({"keyup", "ctrl"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return editorText() == "the older text"; }, kLong))
        << "editor shows \"" << editorText().toStdString() << "\"";
}

} // namespace
