// The program on a real desktop: it starts, its icon appears in the tray, what another program
// copies reaches the store, and pausing from the tray menu stops capture until resuming, without
// capturing what was copied while paused. A first start makes its records once; a copied link
// gets its page title; a slow clipboard owner does not hold up the panel.
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/X11Windows.h"
#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "Platform/Pasteboard/tests/ThreadOwner.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "Quillmar/App/tests/ProgramProcess.h"
#include "Quillmar/Capture/tests/LinkTestServer.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QUuid>

#include <xcb/xcb.h>

#include <functional>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 30s;

using qmtest::findPopupMenu;
using qmtest::findTrayIcon;


void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // Copies are kept with the application they were made in: a foreign window is active.
        window = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--class", "QmCopier", "--title", "copier"});
        ASSERT_NE(window->waitForWindow(), 0u) << window->describe();
        home = QDir(qmtest::sandboxDir()).filePath("program-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        qmtest::makeProgramHome(home);
        storePath = home + "/xdg_data_home/Quillmar/Quillmar.sqlite";
        beforeFirstStart();
        ASSERT_NO_FATAL_FAILURE(startProgram());
    }
    void TearDown() override {
        stopProgram();
        if (HasFailure()) std::cerr << log().toStdString();
    }
    // What a test needs in place before the program first starts (installed applications ...).
    virtual void beforeFirstStart() {}
    // Starts the program on this test's folders and waits until its monitor runs (or, for a start
    // with monitoring paused, until its store is loaded).
    void startProgram(bool monitoring = true) {
        QMap<QString, QString> run{{"monitorPasteboardInterval", "0.1"}};
        run.insert(settings); // a test's own settings win
        const int startsBefore = log().count("Starting check pasteboard timer");
        const int loadsBefore = log().count("Loaded the store");
        ASSERT_NO_FATAL_FAILURE(qmtest::startProgram(program, home, qmtest::programEnvironment(home, run), kLong));
        ASSERT_TRUE(qmtest::waitUntil([&] { return QFile::exists(storePath); }, kLong)) << log().toStdString();
        if (!monitoring) {
            ASSERT_TRUE(qmtest::waitUntil([&] { return log().count("Loaded the store") > loadsBefore; }, kLong))
                << log().toStdString();
            return;
        }
        // What is copied before the monitor starts is never captured: wait until it runs.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().count("Starting check pasteboard timer") > startsBefore; }, kLong))
            << log().toStdString();
    }
    // Calls an intent of the program's bus service; answers its result code (-1: no answer).
    static qint64 callIntent(const char* method) {
        QDBusMessage m = QDBusMessage::createMethodCall(desktop::kServiceName, desktop::kServicePath,
                                                        desktop::kServiceInterface, method);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
        return answer.arguments().isEmpty() ? -1 : answer.arguments().constFirst().toLongLong();
    }
    void stopProgram() { qmtest::stopProgram(program); }
    QString log() const { return qmtest::programLog(home); }
    // Waits (checking a few times a second) until `count` stored items have exactly this text.
    bool waitForStored(const QString& text, int count) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < std::chrono::milliseconds(kLong).count()) {
            if (storedWithText(text) == count) return true;
            qmtest::waitUntil([] { return false; }, 250ms);
        }
        return false;
    }
    // How many stored items have exactly this text.
    int storedWithText(const QString& text) {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return -1;
        int n = 0;
        for (PasteItem* item : pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
            if (item->text() == text) ++n;
        return n;
    }
    bool stopMonitorPasteboardStored() {
        defaults::UserDefaults settings(home + "/xdg_config_home/Quillmar/" +
                                        QFileInfo(defaults::UserDefaults::filePathForSuite(platform::appGroupIdentifier())).fileName());
        return settings.boolValue("stopMonitorPasteboard");
    }
    // Opens the tray menu and chooses its first entry (the monitoring switch).
    void chooseMonitoringSwitchFromTheMenu() {
        std::optional<QRect> icon;
        ASSERT_TRUE(qmtest::waitUntil([&] { return (icon = findTrayIcon()).has_value(); }, kLong));
        const QPoint c = icon->center();
        std::optional<QRect> menu;
        // A click can get lost while the desktop is still settling: try again until the menu shows.
        ASSERT_TRUE(qmtest::waitUntil([&] {
            if ((menu = findPopupMenu())) return true;
            xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "3"});
            return qmtest::waitUntil([&] { return (menu = findPopupMenu()).has_value(); }, 3s);
        }, kLong)) << log().toStdString();
        const QRect m = *menu;
        xdotool({"mousemove", QString::number(m.x() + 40), QString::number(m.y() + 14)});
        QThread::msleep(200);
        xdotool({"click", "1"});
        ASSERT_TRUE(qmtest::waitUntil([&] { return !findPopupMenu().has_value(); }, kLong));
    }

    // How many stored objects of one kind there are (-1: the store did not open).
    template <typename Entity> int storedCount() {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return -1;
        return int(pc.viewContext()->fetch<Entity>(Entity::fetchRequest()).size());
    }

    QMap<QString, QString> settings; // set before startProgram()
    std::unique_ptr<qmtest::TestWindowProcess> window;
    QString home;
    QString storePath;
    QProcess program;
};

TEST_F(ProgramOnDesktop, StartsWithItsTrayIconAndStoresWhatAnotherProgramCopies) {
    std::optional<QRect> icon;
    ASSERT_TRUE(qmtest::waitUntil([&] { return (icon = findTrayIcon()).has_value(); }, kLong)) << log().toStdString();
    EXPECT_GT(icon->width(), 8);
    EXPECT_LE(icon->width(), 128);

    qmtest::XclipOwner owner("UTF8_STRING", "copied by another program");
    EXPECT_TRUE(waitForStored("copied by another program", 1)) << log().toStdString();

    // The intents reach the running copy from the command line.
    EXPECT_EQ(QProcess::execute(QM_BINARY_DIR "/Quillmar/quillmar", {"--stop-monitoring"}), 0);
    EXPECT_EQ(QProcess::execute(QM_BINARY_DIR "/Quillmar/quillmar", {"--resume-monitoring"}), 0);
    EXPECT_EQ(program.state(), QProcess::Running);
}

// The libraries of what the program does rarely are mapped when it first does it, not at start:
// the PDF library with the first PDF copied (its thumbnail), the crypto library with the first
// update check.
TEST_F(ProgramOnDesktop, MapsThePdfLibraryWithTheFirstPdfCopiedNotAtStart) {
    ASSERT_TRUE(qmtest::waitUntil([&] { return findTrayIcon().has_value(); }, kLong)) << log().toStdString();
    QThread::msleep(1000); // the panel is made ahead meanwhile
    auto mapped = [&] {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
        return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
    };
    const QByteArray atStart = mapped();
    ASSERT_FALSE(atStart.isEmpty());
    EXPECT_FALSE(atStart.contains("libQt6Pdf")) << "no PDF library at start";
    EXPECT_FALSE(atStart.contains("libcrypto.so")) << "no crypto library at start";
#ifdef QM_HAVE_QTPDF
    qmtest::XclipOwner owner("application/pdf", qmtest::onePagePdf());
    std::optional<QByteArray> thumbnail;
    ASSERT_TRUE(qmtest::waitUntil([&] {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return false;
        for (PasteItem* item : pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
            if (item->baseUniformType() == QLatin1String("com.adobe.pdf")) thumbnail = item->thumbnailImage();
        return thumbnail.has_value();
    }, kLong)) << log().toStdString();
    EXPECT_FALSE(thumbnail->isEmpty()) << "the PDF got its thumbnail\n" << log().toStdString();
    EXPECT_TRUE(mapped().contains("libQt6Pdf"));
#endif
}

TEST_F(ProgramOnDesktop, PausingFromTheMenuStopsCaptureAndResumingSkipsWhatWasCopiedMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(chooseMonitoringSwitchFromTheMenu());
    ASSERT_TRUE(qmtest::waitUntil([&] { return stopMonitorPasteboardStored(); }, kLong)) << log().toStdString();
    {
        qmtest::XclipOwner owner("UTF8_STRING", "copied while paused");
        // Give a running monitor every chance to take it (it polls every 0.1 s).
        QThread::msleep(1500);
        EXPECT_EQ(storedWithText("copied while paused"), 0);
        ASSERT_NO_FATAL_FAILURE(chooseMonitoringSwitchFromTheMenu());
        ASSERT_TRUE(qmtest::waitUntil([&] { return !stopMonitorPasteboardStored(); }, kLong)) << log().toStdString();
        QThread::msleep(500);
    }
    qmtest::XclipOwner owner("UTF8_STRING", "copied after resuming");
    EXPECT_TRUE(waitForStored("copied after resuming", 1)) << log().toStdString();
    EXPECT_EQ(storedWithText("copied while paused"), 0);
}

TEST_F(ProgramOnDesktop, IntentsOverTheBusPauseAndResumeAndAnswerSuccessEveryTime) {
    const auto call = &ProgramOnDesktop::callIntent;
    EXPECT_EQ(call(desktop::kStopMonitoringIntent), 4);
    EXPECT_EQ(call(desktop::kStopMonitoringIntent), 4); // again: the same answer
    {
        qmtest::XclipOwner owner("UTF8_STRING", "copied while stopped by an intent");
        QThread::msleep(1500);
        EXPECT_EQ(storedWithText("copied while stopped by an intent"), 0);
    }
    // The intent's pause is not stored.
    EXPECT_FALSE(stopMonitorPasteboardStored());
    EXPECT_EQ(call(desktop::kResumeMonitoringIntent), 4);
    EXPECT_EQ(call(desktop::kResumeMonitoringIntent), 4);
    qmtest::XclipOwner owner("UTF8_STRING", "copied after the resume intent");
    EXPECT_TRUE(waitForStored("copied after the resume intent", 1)) << log().toStdString();
}

// Monitoring paused through the environment holds from the start on; resuming starts it.
TEST_F(ProgramOnDesktop, PausedThroughTheEnvironmentItStartsWithoutCapturing) {
    stopProgram();
    settings.insert("stopMonitorPasteboard", "true");
    const qsizetype timersBefore = log().count("Starting check pasteboard timer");
    ASSERT_NO_FATAL_FAILURE(startProgram(false));
    {
        qmtest::XclipOwner owner("UTF8_STRING", "copied at a paused start");
        // Give a running monitor every chance to take it (it polls every 0.1 s).
        QThread::msleep(1500);
        EXPECT_EQ(storedWithText("copied at a paused start"), 0);
        EXPECT_EQ(log().count("Starting check pasteboard timer"), timersBefore) << log().toStdString();
        EXPECT_EQ(callIntent(desktop::kResumeMonitoringIntent), 4);
        QThread::msleep(500);
    }
    qmtest::XclipOwner owner("UTF8_STRING", "copied after resuming");
    EXPECT_TRUE(waitForStored("copied after resuming", 1)) << log().toStdString();
    EXPECT_EQ(storedWithText("copied at a paused start"), 0);
}

// A terminal emulator by its desktop entry, in the program's applications folder; its window
// (class QmTerminal) is started by the tests.
void installTerminalEntry(const QString& home) {
    const QString apps = home + "/xdg_data_home/applications";
    QDir().mkpath(apps);
    QFile entry(apps + "/qm-terminal.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Test Terminal\nStartupWMClass=QmTerminal\n"
                "Categories=System;TerminalEmulator;\n");
}

bool activeIsOurs() {
    const QString active = qmtest::run("xdotool", {"getactivewindow"});
    return !active.isEmpty() && qmtest::run("xprop", {"-id", active, "WM_CLASS"}).contains("\"Quillmar\"");
}

// The show-interface shortcut is Ctrl+Shift+V, a terminal's paste key: in a terminal emulator
// (by its desktop entry) the key reaches the terminal; elsewhere it opens the panel.
TEST_F(ProgramOnDesktop, ControlShiftVPastesInATerminalAndOpensThePanelElsewhere) {
    ASSERT_NO_FATAL_FAILURE(installTerminalEntry(home));

    qmtest::TestWindowProcess terminal({"--class", "QmTerminal", "--title", "terminal"});
    const quint32 terminalWindow = terminal.waitForWindow();
    ASSERT_NE(terminalWindow, 0u) << terminal.describe();
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Frontmost application changes to qm-terminal"); }, kLong))
        << log().toStdString();
    xdotool({"key", "ctrl+shift+v"});
    EXPECT_TRUE(terminal.waitForLine("key 55 5", kLong)) << terminal.describe();
    // The panel does not come up meanwhile.
    EXPECT_FALSE(qmtest::waitUntil(activeIsOurs, 2s));
    EXPECT_EQ(qmtest::run("xdotool", {"getactivewindow"}).toUInt(), terminalWindow);

    // Another application in front: the shortcut opens the panel, and the window gets no key.
    const quint32 copierWindow = qmtest::run("xdotool", {"search", "--name", "^copier$"}).section('\n', 0, 0).toUInt();
    ASSERT_NE(copierWindow, 0u);
    const qsizetype copierChanges = log().count("Frontmost application changes to QmCopier");
    ASSERT_TRUE(qmtest::waitUntil([&] {
        xdotool({"windowactivate", "--sync", QString::number(copierWindow)});
        return qmtest::run("xdotool", {"getactivewindow"}).toUInt() == copierWindow;
    }, kLong));
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().count("Frontmost application changes to QmCopier") > copierChanges; }, kLong))
        << log().toStdString();
    xdotool({"key", "ctrl+shift+v"});
    EXPECT_TRUE(qmtest::waitUntil(activeIsOurs, kLong)) << log().toStdString();
    EXPECT_FALSE(window->lines().contains("key 55 5")) << window->describe();
}


// Pasting into a terminal types its paste key, Ctrl+Shift+V, the show-interface shortcut: the
// program's own grab hands it on to the terminal instead of opening the panel again.
TEST_F(ProgramOnDesktop, PastingFromThePanelIntoATerminalReachesIt) {
    ASSERT_NO_FATAL_FAILURE(installTerminalEntry(home));
    {
        qmtest::XclipOwner owner("UTF8_STRING", "echo from the panel");
        ASSERT_TRUE(waitForStored("echo from the panel", 1)) << log().toStdString();
    }
    qmtest::TestWindowProcess terminal({"--class", "QmTerminal", "--title", "terminal"});
    const quint32 terminalWindow = terminal.waitForWindow();
    ASSERT_NE(terminalWindow, 0u) << terminal.describe();
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Frontmost application changes to qm-terminal"); }, kLong))
        << log().toStdString();

    // The shortcut belongs to the terminal now: the panel comes from the tray icon.
    std::optional<QRect> icon;
    ASSERT_TRUE(qmtest::waitUntil([&] { return (icon = findTrayIcon()).has_value(); }, kLong)) << log().toStdString();
    const QPoint c = icon->center();
    ASSERT_TRUE(qmtest::waitUntil([&] {
        if (activeIsOurs()) return true;
        xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "1"});
        return qmtest::waitUntil(activeIsOurs, 3s);
    }, kLong)) << log().toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("did select item count"); }, kLong)) << log().toStdString();

    xdotool({"key", "Return"});
    EXPECT_TRUE(terminal.waitForLine("key 55 5", kLong)) << terminal.describe() << log().toStdString();
    EXPECT_TRUE(qmtest::waitUntil([&] { return qmtest::run("xdotool", {"getactivewindow"}).toUInt() == terminalWindow; }, kLong));
    // The panel does not open again.
    EXPECT_FALSE(qmtest::waitUntil(activeIsOurs, 2s));
}

// A password manager is installed before the first start.
class FirstStartOnDesktop : public ProgramOnDesktop {
protected:
    void beforeFirstStart() override {
        const QString dir = home + "/xdg_data_home/applications";
        QDir().mkpath(dir);
        QFile entry(dir + "/org.keepassxc.KeePassXC.desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=KeePassXC\nExec=true\n");
    }
};

TEST_F(FirstStartOnDesktop, MakesItsRecordsOnceAndASecondStartNoneMore) {
    // With sync off the first-run records are made as soon as the store is loaded.
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedCount<ExcludeRule>() == 1 && storedCount<PasteStats>() == 1; }, kLong))
        << "rules " << storedCount<ExcludeRule>() << ", statistics " << storedCount<PasteStats>();
    const int lists = storedCount<PasteList>();
    EXPECT_GE(lists, 5); // the four smart lists and the pinned list, beside All

    stopProgram();
    ASSERT_NO_FATAL_FAILURE(startProgram());
    QThread::msleep(1500);
    EXPECT_EQ(storedCount<ExcludeRule>(), 1);
    EXPECT_EQ(storedCount<PasteStats>(), 1);
    EXPECT_EQ(storedCount<PasteList>(), lists);
}

// Link titles are fetched by the running program, not only by the fetcher on its own.
class LinkTitlesOnDesktop : public ProgramOnDesktop {
protected:
    void beforeFirstStart() override { settings["enableLinkPreview"] = "true"; }
};

TEST_F(LinkTitlesOnDesktop, ACopiedLinkGetsItsPageTitleAndNeitherQueryNorTitleIsLogged) {
    linktest::Server server([](const linktest::Request&) {
        return linktest::Reply::html("<html><head><title>Loopback Page Marker</title></head><body>x</body></html>");
    });
    const QString link = QString::fromLatin1(server.base()) + "/page?token=QueryMarker42#fragmentMarker";
    qmtest::XclipOwner owner("UTF8_STRING", link.toUtf8());
    auto titleOfLink = [&]() -> QString {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return {};
        for (PasteItem* item : pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
            if (item->text() == link) return item->title();
        return {};
    };
    // The server answers from this process's event loop, which the wait spins.
    EXPECT_TRUE(qmtest::waitUntil([&] { return titleOfLink() == "Loopback Page Marker"; }, kLong))
        << "title \"" << titleOfLink().toStdString() << "\", requests " << server.requests().size();
    EXPECT_FALSE(server.requests().isEmpty());
    const QString logged = log();
    EXPECT_FALSE(logged.contains("QueryMarker42"));
    EXPECT_FALSE(logged.contains("fragmentMarker"));
    EXPECT_FALSE(logged.contains("Loopback Page Marker"));
}

TEST_F(ProgramOnDesktop, ThePanelOpensWhileAnOwnerWithManySlowTargetsIsRead) {
    // Eight text forms, each answered after 0.9 s: reading the whole copy takes longer than the
    // copy deadline, and read on the main thread it would hold the shortcut for seconds.
    qmtest::ThreadOwner slow({{"UTF8_STRING", "slow copy"},
                              {"text/plain;charset=utf-8", "slow copy"},
                              {"text/plain", "slow copy"},
                              {"STRING", "slow copy"},
                              {"TEXT", "slow copy"},
                              {"text/html", "<b>slow copy</b>"},
                              {"text/rtf", "{\\rtf1 slow copy}"},
                              {"text/uri-list", "file:///tmp/slow-copy"}},
                             qmtest::ThreadOwner::Answers, 900ms);
    // The monitor (every 0.1 s here) is reading the copy by now.
    QThread::msleep(600);
    QElapsedTimer shown;
    shown.start();
    qmtest::run("xdotool", {"key", "--clearmodifiers", "ctrl+shift+v"});
    ASSERT_TRUE(qmtest::waitUntil(activeIsOurs, kLong)) << log().toStdString();
    // Far below the seven seconds the owner needs for its answers.
    EXPECT_LT(shown.elapsed(), 3000) << log().toStdString();
}

// Copies that offer only rich text are found by their words, and go back with a plain form, so
// that a plain-text field receives them.
TEST_F(ProgramOnDesktop, RichOnlyCopiesAreStoredWithTheirWordsAndPasteAsPlainText) {
    struct Case {
        const char* target;
        QByteArray data;
        QString words;
    };
    const Case cases[] = {
        {"text/html", "<html><body><b>html only</b> marker</body></html>", "html only marker"},
        {"text/rtf", "{\\rtf1\\ansi {\\b rtf only} marker}", "rtf only marker"},
    };
    const quint32 copier = window->waitForWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        {
            qmtest::XclipOwner owner(c.target, c.data);
            ASSERT_TRUE(qmtest::waitUntil([&] { return storedWithText(c.words) == 1 || storedWithText(c.words + "\n") == 1; }, kLong))
                << log().toStdString();
        }
        ASSERT_TRUE(qmtest::waitUntil([&] {
            xdotool({"windowactivate", "--sync", QString::number(copier)});
            return qmtest::run("xdotool", {"getactivewindow"}).toUInt() == copier;
        }, kLong));
        const qsizetype pastes = window->lines().count("key 55 4");
        xdotool({"key", "--clearmodifiers", "ctrl+shift+v"});
        ASSERT_TRUE(qmtest::waitUntil(activeIsOurs, kLong)) << log().toStdString();
        // The newest item is selected (once the items are in; a panel shown again keeps them):
        // Return pastes it into the window it came from.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("did select item count"); }, kLong)) << log().toStdString();
        xdotool({"key", "Return"});
        ASSERT_TRUE(qmtest::waitUntil([&] { return window->lines().count("key 55 4") > pastes; }, kLong))
            << window->describe() << log().toStdString();
        EXPECT_EQ(QString::fromUtf8(qmtest::xclipRead("UTF8_STRING")).trimmed(), c.words);
        EXPECT_EQ(QString::fromUtf8(qmtest::xclipRead("text/plain")).trimmed(), c.words);
    }
}

// Typed at full speed after the panel opens, every letter of a search counts: the first starts
// the search from the item view, the ones right behind it arrive before the field has the focus
// (all at once here, as they do when the program is busy while the user types).
TEST_F(ProgramOnDesktop, ASearchTypedAtFullSpeedKeepsEveryLetter) {
    // The newer item holds the end of the word but not the word.
    for (const char* text : {"hello there", "slow lorry"}) {
        qmtest::XclipOwner owner("UTF8_STRING", text);
        ASSERT_TRUE(waitForStored(text, 1)) << log().toStdString();
    }
    const quint32 copier = window->waitForWindow();
    ASSERT_TRUE(qmtest::waitUntil([&] {
        xdotool({"windowactivate", "--sync", QString::number(copier)});
        return qmtest::run("xdotool", {"getactivewindow"}).toUInt() == copier;
    }, kLong));
    xdotool({"key", "--clearmodifiers", "ctrl+shift+v"});
    ASSERT_TRUE(qmtest::waitUntil(activeIsOurs, kLong)) << log().toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("did select item count"); }, kLong)) << log().toStdString();
    const qsizetype queries = log().count("query changed");
    xdotool({"type", "--delay", "0", "hello"});
    // The queries have settled (each is fetched and its first item selected as it comes).
    qsizetype seen = queries;
    QElapsedTimer quiet;
    quiet.start();
    ASSERT_TRUE(qmtest::waitUntil([&] {
        const qsizetype now = log().count("query changed");
        if (now != seen) seen = now, quiet.restart();
        return seen > queries && quiet.elapsed() > 700;
    }, kLong)) << log().toStdString();
    const qsizetype pastes = window->lines().count("key 55 4");
    xdotool({"key", "Return"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return window->lines().count("key 55 4") > pastes; }, kLong))
        << window->describe() << log().toStdString();
    EXPECT_EQ(QString::fromUtf8(qmtest::xclipRead("UTF8_STRING")), "hello there");
}

} // namespace
