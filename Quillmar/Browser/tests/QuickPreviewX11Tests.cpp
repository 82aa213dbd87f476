// The quick preview in the real program on a real desktop: Space shows the selected item beside
// the panel without taking the focus, the arrows still move the selection (the preview follows),
// Escape closes the preview and the next Escape the panel.
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <iostream>

using namespace std::chrono_literals;

namespace {

// The upper limit for one wait. The waits poll a condition and go on as soon as it holds, so a
// large value costs time only when something fails.
constexpr auto kLong = 30s;

QString xdotool(const QStringList& args) { return qmtest::run("xdotool", args); }

// Whether the window is mapped and viewable.
bool viewable(const QString& window) {
    // Any output without that state counts as not viewable, so a window that was destroyed gives
    // false just like one that is merely unmapped.
    return qmtest::run("xwininfo", {"-id", window}).contains("Map State: IsViewable");
}
// The preview window, empty while there is none.
QString previewWindow() {
    // The pattern is anchored at both ends so that a longer title does not match. If several
    // windows are found, only the first id is kept.
    return xdotool({"search", "--onlyvisible", "--name", "^Quick Preview$"}).trimmed().section('\n', 0, 0);
}

// Runs the program as a separate process next to a small editor window and drives both with
// xdotool. What the program did is learned from outside: from its log, its store on disk and the
// state of its windows. Each test starts its own program with its own home folder.
class PreviewInThePanel : public ::testing::Test {
protected:
    void SetUp() override {
        editor = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--class", "QmEditor", "--title", "editor"});
        editorWindow = editor->waitForWindow();
        ASSERT_NE(editorWindow, 0u) << editor->describe();

        // A new folder for each test keeps its store, settings and log apart from those of other
        // tests and of the user.
        home = QDir(qmtest::sandboxDir()).filePath("preview-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Each variable gets a folder named after itself in lower case, so XDG_DATA_HOME becomes
        // home/xdg_data_home. The store path below is spelled with that name and must change along
        // with this loop.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const QString dir = home + "/" + QString::fromLatin1(name).toLower();
            QDir().mkpath(dir);
            env.insert(name, dir);
        }
        env.insert("firstLaunched", "true");
        env.insert("enableSync", "false");
        env.insert("monitorPasteboardInterval", "0.1");
        env.insert("moveItemsToTopAfterPasting", "false");
        env.insert("QM_LOG_DEBUG", "1");
        // Selects Qt's X11 platform plugin, because xdotool, xwininfo and xprop can see and steer
        // X11 windows only.
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        // Error output goes into the same file as standard output, so log() finds a message
        // whichever of the two it was written to.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(home + "/program.log");
        storePath = home + "/xdg_data_home/Quillmar/Quillmar.sqlite";
        // The hook runs when the store path is set but no program is using the store yet, so a
        // derived fixture can fill it first.
        ASSERT_NO_FATAL_FAILURE(beforeStart());
        program.start(QM_BINARY_DIR "/Quillmar/quillmar", {});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Started is not yet ready: a text copied before the program begins to check the
        // pasteboard might go unnoticed, so the tests begin only after this line.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Starting check pasteboard timer"); }, kLong))
            << log().toStdString();
    }
    // Also runs when SetUp() failed half way, hence the check of the state first. The program is
    // asked to end, gets ten seconds for it, and is killed only after that. The log is printed
    // last, so it includes the shutdown.
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        if (HasFailure() || qEnvironmentVariableIsSet("QM_TEST_SHOW_LOG"))
            std::cerr << log().toStdString() << "\neditor: " << editor->describe() << "\n";
    }
    // Reads the whole file anew on each call and gives an empty string while there is none. The
    // log only grows, so waiting for a line means waiting for its first appearance; a second one
    // cannot be told apart this way.
    QString log() const {
        QFile f(home + "/program.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Opens the store afresh on each call, so it counts what the running program has written to
    // disk by then. A missing store or a failed load gives -1, which differs from "no such item"
    // and lets a caller that waits for 1 go on polling.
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
        // Searched from the end, since the last report is the current one. mid(5) skips the word
        // "text" and one separator, so a report of an empty field gives an empty string.
        for (auto it = lines.crbegin(); it != lines.crend(); ++it)
            if (it->startsWith("text")) return it->mid(5);
        return QString();
    }
    void activateEditor() {
        // A single request can be lost or overtaken by another window, so it is repeated until the
        // editor really is active. Unreadable output converts to 0, which never equals the
        // editor's window, as SetUp() has ruled out 0.
        ASSERT_TRUE(qmtest::waitUntil([&] {
            xdotool({"windowactivate", "--sync", QString::number(editorWindow)});
            return xdotool({"getactivewindow"}).toUInt() == editorWindow;
        }, kLong));
    }
    // Types a text into the editor's field, selects it and copies it; waits until it is stored.
    void copyInEditor(const QString& text) {
        ASSERT_NO_FATAL_FAILURE(activateEditor());
        // Selecting everything first makes the typed text replace what an earlier call left in the
        // field.
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"type", "--delay", "15", text});
        // Typed keys arrive one by one. Without this wait the select and copy below could take
        // only the beginning of the text.
        ASSERT_TRUE(qmtest::waitUntil([&] { return editorText() == text; }, kLong)) << editor->describe();
        xdotool({"key", "--clearmodifiers", "ctrl+a"});
        xdotool({"key", "--clearmodifiers", "ctrl+c"});
        // Exactly one stored item is expected, so each call in a test needs a text that is not in
        // the store yet.
        ASSERT_TRUE(qmtest::waitUntil([&] { return storedWithText(text) == 1; }, kLong)) << log().toStdString();
    }
    void clearEditor() {
        ASSERT_NO_FATAL_FAILURE(activateEditor());
        xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
        ASSERT_TRUE(qmtest::waitUntil([&] { return editorText().isEmpty(); }, kLong)) << editor->describe();
    }
    // The show-interface shortcut; waits until a window of ours is the active one.
    void showPanel() {
        xdotool({"key", "--clearmodifiers", "ctrl+shift+v"});
        ASSERT_TRUE(qmtest::waitUntil([&] {
            const QString active = xdotool({"getactivewindow"});
            // The quotes are part of the search, so the class must be exactly this name. An empty
            // answer, while no window is active, is ruled out before the number is compared.
            return !active.isEmpty() && active.toUInt() != editorWindow &&
                   qmtest::run("xprop", {"-id", active, "WM_CLASS"}).contains("\"Quillmar\"");
        }, kLong)) << log().toStdString();
        // A panel without its item collection cannot take the keys yet.
        itemCollectionShown =
            qmtest::waitUntil([&] { return log().contains("PasteItemViewController view did load"); }, 10s);
        if (!itemCollectionShown) return;
        // The collection selects its first item once its items arrive.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("did select item count"); }, kLong))
            << log().toStdString();
    }
    bool itemCollectionShown = false;
    // Runs before the program starts, with the store path known.
    virtual void beforeStart() {}

    std::unique_ptr<qmtest::TestWindowProcess> editor;
    quint32 editorWindow = 0;
    QString home;
    QString storePath;
    QProcess program;
};

TEST_F(PreviewInThePanel, SpaceShowsThePreviewArrowsStillMoveEscapeClosesItThenThePanel) {
    // The order matters: the text copied last is listed first and is selected when the panel
    // opens, so one press of Down leads to the older one.
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the older text"));
    ASSERT_NO_FATAL_FAILURE(copyInEditor("the newer text"));

    ASSERT_NO_FATAL_FAILURE(showPanel());
    ASSERT_TRUE(itemCollectionShown) << "the panel shows no item collection\n" << log().toStdString();
    const QString panel = xdotool({"getactivewindow"}).trimmed();
    ASSERT_FALSE(panel.isEmpty());

    // The key is sent to no particular window, so it goes to the one that has the focus. The later
    // keys work the same way and would miss the panel if the preview had taken it.
    xdotool({"key", "space"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Show Quick Preview"); }, kLong)) << log().toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return !previewWindow().isEmpty(); }, kLong)) << "no preview window on screen";
    const QString preview = previewWindow();
    // That something does not happen cannot be polled for. The pause gives a late change of focus
    // time to show before the check.
    QThread::msleep(300);
    EXPECT_EQ(xdotool({"getactivewindow"}).trimmed(), panel) << "the preview never takes the focus";
    EXPECT_TRUE(viewable(panel)) << "the panel stays";
    // Only a link preview brings in the web engine: the program without one keeps its memory.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("WebEngine")) << "a text preview maps no web engine";
    if (qEnvironmentVariableIsSet("QM_TEST_SCREENSHOT"))
        qmtest::run("import", {"-window", "root", qEnvironmentVariable("QM_TEST_SCREENSHOT")});

    // The arrows keep moving the selection; the preview follows it.
    xdotool({"key", "Down"});
    // The index names section 0 and its second item, counted from 0.
    EXPECT_TRUE(qmtest::waitUntil([&] { return log().contains("Update Quick Preview for new selected item at [0, 1]"); }, kLong))
        << log().toStdString();
    // The id is the one from before the key press, so the same window must still be on screen.
    EXPECT_TRUE(viewable(preview));
    EXPECT_EQ(xdotool({"getactivewindow"}).trimmed(), panel);

    // Escape closes the preview, not the panel.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return log().contains("Close Quick Preview"); }, kLong)) << log().toStdString();
    // The log line alone would not prove that the window has left the screen, so both are awaited.
    EXPECT_TRUE(qmtest::waitUntil([&] { return previewWindow().isEmpty(); }, kLong)) << "the preview window is gone";
    // Again a pause before checking that nothing more happens: a panel that closed a moment after
    // the preview would be caught here.
    QThread::msleep(300);
    EXPECT_TRUE(viewable(panel)) << "the first Escape leaves the panel open";

    // The next Escape closes the panel.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return !viewable(panel); }, kLong)) << "the second Escape closes the panel";
}

// A link item in the store before the program starts, for a page served on the loopback address.
class LinkPreviewInThePanel : public PreviewInThePanel {
protected:
    void beforeStart() override {
        // No port is given, so the system picks a free one. The address can therefore be built
        // only after this call has succeeded.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the loop takes them until
            // there are none left.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray request = s->readAll();
                    // Takes the path from the request line: "GET /page HTTP/1.1" split at spaces
                    // has "/page" at index 1. value() gives an empty entry for a malformed line
                    // where plain indexing would fail.
                    paths << QString::fromLatin1(request.left(request.indexOf("\r\n")).split(' ').value(1));
                    const QByteArray body = "<html><body style='background:#cde'><h1>A loopback page</h1></body></html>";
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // Bytes still waiting are sent before the connection closes, so the answer
                    // arrives whole, as the Connection header announced.
                    s->disconnectFromHost();
                });
            }
        });
        url = QStringLiteral("http://127.0.0.1:%1/page").arg(server.serverPort());
        // The program has not run in this new home yet, so the folder for the store does not
        // exist.
        QDir().mkpath(QFileInfo(storePath).absolutePath());
        PersistenceController pc(storePath);
        // The result holds an error when loading failed, so having no value means success.
        ASSERT_FALSE(kitfixture::load(pc).has_value());
        auto* item = pc.viewContext()->insert<PasteItem>();
        item->setText(url);
        item->setTitle("A loopback page");
        item->setUrlData(url.toUtf8());
        item->setBaseUniformType("public.url");
        item->setChecksum("link-sum");
        item->setTimestamp(QDateTime::currentDateTime());
        ASSERT_FALSE(pc.viewContext()->save().has_value());
        // Pending work is finished before the controller goes out of scope at the end of the
        // function, so the store is written and released before the program opens it.
        pc.waitForBackgroundWork();
    }
    // A member, not a local of beforeStart(), because it has to keep answering until the test is
    // over.
    QTcpServer server;
    QString url;
    QStringList paths;
};

TEST_F(LinkPreviewInThePanel, SpaceOnALinkShowsItsPageFromTheWebEngineLoadedThen) {
#ifndef QM_HAVE_WEBPREVIEW_PLUGIN
    GTEST_SKIP() << "this build was made without Qt WebEngine";
#endif
    // The maps file lists the libraries loaded into the process. It is read before the panel
    // opens, while the link is already in the store, so merely having a link item must not load
    // the engine.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_FALSE(mapped.contains("WebEngine")) << "no web engine before a link preview";
    // The OpenGL context the engine shares is made with the first preview, not at start: no GL
    // driver (the vendor library an OpenGL context loads) is mapped before.
    EXPECT_FALSE(mapped.contains("libGLX_")) << "no OpenGL driver before a link preview";
    // Closed so that opening it again below reads the mappings of that later moment.
    maps.close();

    ASSERT_NO_FATAL_FAILURE(showPanel());
    ASSERT_TRUE(itemCollectionShown) << log().toStdString();
    const QString panel = xdotool({"getactivewindow"}).trimmed();
    // The link is the only item put into the store, so it is the one selected when Space arrives.
    xdotool({"key", "space"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return !previewWindow().isEmpty(); }, kLong)) << log().toStdString();
    ASSERT_FALSE(log().contains("No web preview plugin")) << "the build made the plugin, but the program did not load it\n"
                                                          << log().toStdString();
    // Gets more time than the other waits, since the engine has to be loaded and started before it
    // can ask for the page.
    EXPECT_TRUE(qmtest::waitUntil([&] { return paths.contains("/page"); }, 60s)) << "the page was not loaded\n"
                                                                                  << log().toStdString();
    QThread::msleep(1500);
    if (qEnvironmentVariableIsSet("QM_TEST_SCREENSHOT"))
        qmtest::run("import", {"-window", "root", qEnvironmentVariable("QM_TEST_SCREENSHOT")});
    // The whole list is compared, so a second request for the page or a request for any other
    // path, such as an icon, fails the test.
    EXPECT_EQ(paths, QStringList{"/page"}) << "nothing but the page: " << paths.join(", ").toStdString();
    EXPECT_EQ(xdotool({"getactivewindow"}).trimmed(), panel) << "the web view does not take the focus";
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    // The counterpart of the check at the start: it shows that the name searched for does appear
    // once the engine is loaded, so its absence earlier means something.
    EXPECT_TRUE(maps.readAll().contains("WebEngine"));

    xdotool({"key", "Escape"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return previewWindow().isEmpty(); }, kLong));
    EXPECT_TRUE(viewable(panel));
}

} // namespace
