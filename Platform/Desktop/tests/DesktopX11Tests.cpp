// The frontmost application, re-activation, the session service, the launcher notice and the
// desktop services, on a private desktop with its own session bus.
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/Notifications.h"
#include "Platform/Desktop/Opener.h"
#include "Platform/Desktop/PowerEvents.h"
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Desktop/X11Windows.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "testing/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

#include <xcb/xcb.h>

using namespace desktop;
using qmtest::TestWindowProcess;

namespace {

// The limit for waits on other processes, the window manager or the bus. A wait ends as soon as
// its condition holds, so a long limit costs time just when something fails.
constexpr auto kLong = std::chrono::seconds(20);

// The id becomes the file name, and it is also the bundleIdentifier the tests expect for a
// matching window. Call it before the window opens. The ASSERT leaves this helper but not the
// calling test, which goes on with a recorded failure.
void installEntry(const QString& id, const QByteArray& body) {
    const QString dir = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(dir);
    QFile f(dir + "/" + id + ".desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Desktop Entry]\nType=Application\n" + body);
}

QString iconFile() {
    const QString path = qmtest::sandboxDir() + "/test-icon.png";
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::red);
    img.save(path);
    return path;
}

// Compares the identifier alone, so a second process with the same class would also match. Where
// the process matters, use frontmostIsProcess.
bool frontmostIs(const QString& bundleId) {
    auto app = Workspace::shared().frontmostApplication();
    return app && app->bundleIdentifier == bundleId;
}

// Collects the workspace's two notices from its construction on. willChange and
// frontmostDuringWill grow together, so the same index in both belongs to the same notice. The
// lambdas hold this object's address and the workspace outlives it, so the destructor must
// disconnect them, and a copy would not receive anything itself.
struct Recorder {
    std::vector<RunningApplication> willChange, didChange;
    std::vector<std::optional<RunningApplication>> frontmostDuringWill;
    QMetaObject::Connection a, b;
    Recorder() {
        auto& ws = Workspace::shared();
        // A lambda connected without a context object runs inside the emit itself, so
        // frontmostApplication() is read at the very moment of the notice and not after the
        // change.
        a = QObject::connect(&ws, &Workspace::frontmostApplicationWillChange, [this](const RunningApplication& prev) {
            willChange.push_back(prev);
            frontmostDuringWill.push_back(Workspace::shared().frontmostApplication());
        });
        b = QObject::connect(&ws, &Workspace::frontmostApplicationDidChange,
                             [this](const RunningApplication& now) { didChange.push_back(now); });
    }
    ~Recorder() {
        QObject::disconnect(a);
        QObject::disconnect(b);
    }
};

// The workspace lives as long as the process: each test waits for its own windows by process, and
// the desktop entries it installed go with it (an entry found by executable would otherwise name
// the next test's windows).
class Frontmost : public ::testing::Test {
protected:
    void TearDown() override { QDir(platform::paths::xdgDataHome() + "/applications").removeRecursively(); }
};

bool frontmostIsProcess(const QString& bundleId, qint64 pid) {
    auto app = Workspace::shared().frontmostApplication();
    return app && app->bundleIdentifier == bundleId && qint64(app->processIdentifier) == pid;
}

} // namespace

TEST_F(Frontmost, ForeignWindowIsReportedWithItsDesktopEntry) {
    // The id differs from the window class, and the Exec path names no real program, so the entry
    // can be found here through StartupWMClass alone.
    installEntry("qm-test-app", "Name=Test Application\nStartupWMClass=QmTestApp\nIcon=" + iconFile().toUtf8() +
                                    "\nExec=/nowhere/qm-test-app\n");
    Workspace::shared(); // starts watching
    Recorder rec;
    TestWindowProcess a({"--class", "QmTestApp", "--title", "A"});
    const quint32 wa = a.waitForWindow();
    ASSERT_NE(wa, 0u) << a.describe();
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-test-app"); }, kLong));
    auto app = *Workspace::shared().frontmostApplication();
    EXPECT_EQ(app.localizedName, "Test Application");
    EXPECT_EQ(app.bundlePath, platform::paths::xdgDataHome() + "/applications/qm-test-app.desktop");
    EXPECT_EQ(app.processIdentifier, a.pid());
    EXPECT_EQ(app.window, wa);
    // The entry names an icon file, and the record must carry image data that can be decoded, not
    // the path.
    EXPECT_TRUE(QImage::fromData(app.iconPNG, "PNG").width() > 0);
    EXPECT_EQ(Workspace::shared().lastForeignActiveWindow(), wa);

    // Another application without an entry: named by its WM_CLASS; the "will change" notice
    // comes first, while the previous application is still frontmost.
    rec.willChange.clear();
    rec.didChange.clear();
    rec.frontmostDuringWill.clear();
    TestWindowProcess b({"--class", "QmOtherApp", "--title", "B"});
    const quint32 wb = b.waitForWindow();
    ASSERT_NE(wb, 0u);
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("QmOtherApp"); }, kLong));
    // One switch must give exactly one notice of each kind. Without the clearing above, the
    // notices for the first window would be counted too.
    ASSERT_EQ(rec.willChange.size(), 1u);
    EXPECT_EQ(rec.willChange[0].bundleIdentifier, "qm-test-app");
    ASSERT_TRUE(rec.frontmostDuringWill[0]);
    EXPECT_EQ(rec.frontmostDuringWill[0]->bundleIdentifier, "qm-test-app");
    ASSERT_EQ(rec.didChange.size(), 1u);
    EXPECT_EQ(rec.didChange[0].bundleIdentifier, "QmOtherApp");
    EXPECT_EQ(rec.didChange[0].localizedName, "QmOtherApp");
    EXPECT_TRUE(rec.didChange[0].bundlePath.isEmpty());
}

TEST_F(Frontmost, ApplicationIdOfTheWindowComesFirst) {
    // Both entries fit the window: the decoy by its class, the other by the application id the
    // window carries. The id has to win.
    installEntry("org.example.GtkApp", "Name=Gtk App\n");
    installEntry("decoy", "Name=Decoy\nStartupWMClass=Unrelated\n");
    Workspace::shared();
    TestWindowProcess a({"--class", "Unrelated", "--gtk-id", "org.example.GtkApp"});
    ASSERT_NE(a.waitForWindow(), 0u);
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("org.example.GtkApp"); }, kLong));
    EXPECT_EQ(Workspace::shared().frontmostApplication()->localizedName, "Gtk App");
}

TEST_F(Frontmost, TheProcessExecutableFindsTheEntryLast) {
    // The entry has no StartupWMClass and the window's class matches no entry, which leaves the
    // executable. The program has to be taken out of a quoted Exec value that goes on with
    // arguments and a field code.
    installEntry("qm-by-exe", "Name=Found By Program\nExec=\"" QM_BINARY_DIR "/Platform/Input/qm-test-window\" --title %u\n");
    Workspace::shared();
    TestWindowProcess a({"--class", "NoEntryHasThisClass"});
    ASSERT_NE(a.waitForWindow(), 0u);
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-by-exe"); }, kLong))
        << Workspace::shared().frontmostApplication().value_or(RunningApplication{}).logDescription().toStdString();
    // Compared by canonical path, so a build directory reached through a symbolic link still
    // matches.
    EXPECT_EQ(Workspace::shared().frontmostApplication()->executablePath,
              QFileInfo(QM_BINARY_DIR "/Platform/Input/qm-test-window").canonicalFilePath());
}

TEST_F(Frontmost, OwnWindowsNeverCountAndTheForeignWindowIsActivatedAgain) {
    auto& ws = Workspace::shared();
    TestWindowProcess a({"--class", "QmTarget"});
    const quint32 wa = a.waitForWindow();
    ASSERT_NE(wa, 0u);
    // Waits for the window and for the process before the recorder is made. A late notice about
    // this window would otherwise land in the lists that must stay empty below.
    ASSERT_TRUE(qmtest::waitUntil([&] { return ws.activeWindow() == wa && frontmostIsProcess("QmTarget", a.pid()); }, kLong));

    Recorder rec;
    QWidget own;
    own.setWindowTitle("our panel");
    own.resize(200, 100);
    own.show();
    own.activateWindow();
    // Here two notions part: activeWindow() follows our own panel, while frontmostApplication()
    // and lastForeignActiveWindow() stay with the other program. That remembered window is what
    // gets activated again below.
    ASSERT_TRUE(qmtest::waitUntil([&] { return ws.activeWindow() == quint32(own.winId()); }, kLong));
    EXPECT_TRUE(ws.isOwnWindow(quint32(own.winId())));
    EXPECT_TRUE(frontmostIs("QmTarget"));
    EXPECT_EQ(ws.lastForeignActiveWindow(), wa);
    EXPECT_TRUE(rec.willChange.empty());
    EXPECT_TRUE(rec.didChange.empty());

    EXPECT_TRUE(ws.activateAndWait(ws.lastForeignActiveWindow(), std::chrono::seconds(10)));
    // Asks the X server itself, so the result does not rest on what the workspace has recorded.
    EXPECT_EQ(x11::activeWindow(), wa);
    EXPECT_TRUE(rec.willChange.empty()) << "the same application came back";

    // No active window at all (as the window manager says when the desktop is clicked): the
    // application stays frontmost.
    const std::uint32_t none = 0;
    // Plays the window manager's part by writing one 32-bit item with the value 0 to the root
    // window's property, which is how "no active window" is announced.
    xcb_change_property(x11::connection(), XCB_PROP_MODE_REPLACE, x11::rootWindow(), x11::atom("_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &none);
    // xcb keeps requests in a buffer. Without the flush the change might not leave this process,
    // and the wait below could run out.
    xcb_flush(x11::connection());
    ASSERT_TRUE(qmtest::waitUntil([&] { return ws.activeWindow() == 0; }, kLong));
    EXPECT_TRUE(frontmostIs("QmTarget"));
    EXPECT_TRUE(rec.willChange.empty());

    // A window that is gone is not waited for.
    a.process().kill();
    a.process().waitForFinished(5000);
    // The server drops the window some time after the process has died. Asking earlier could find
    // it still there and test a different case.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !x11::windowExists(wa); }, kLong));
    EXPECT_FALSE(ws.activateAndWait(wa, std::chrono::seconds(2)));
}

TEST_F(Frontmost, AProgramWhoseWindowTakesTheNumberOfAClosedOneBecomesFrontmost) {
    auto& ws = Workspace::shared();
    // Held by pointer so that the first program can be ended in the middle of the test, before the
    // second one starts.
    auto first = std::make_unique<TestWindowProcess>(QStringList{"--class", "QmFirst"});
    const quint32 w1 = first->waitForWindow();
    ASSERT_NE(w1, 0u);
    ASSERT_TRUE(qmtest::waitUntil([&] { return ws.activeWindow() == w1 && frontmostIsProcess("QmFirst", first->pid()); }, kLong));

    // The first program quits and a second one opens its window while this process handles no
    // events (as when its main thread is busy): both notices wait, and the X server gives the
    // new window the closed one's number.
    first.reset();
    TestWindowProcess second({"--class", "QmSecond"});
    // This wait and waitForReadyRead below block on the process without running the event loop, so
    // the workspace learns nothing yet. Using waitUntil here would let it see the first window
    // close, and the case would be lost.
    ASSERT_TRUE(second.process().waitForStarted(10000));
    quint32 w2 = 0;
    QElapsedTimer timer;
    timer.start();
    while (!w2 && timer.elapsed() < 20000) {
        second.process().waitForReadyRead(100);
        // The helper reports its window as "ready " and a hexadecimal number: "ready 1a00003"
        // gives 0x1a00003 from the seventh character on. Text that is not a number gives 0, and
        // the loop goes on.
        for (const QString& l : second.lines())
            if (l.startsWith("ready ")) w2 = l.mid(6).toUInt(nullptr, 16);
    }
    ASSERT_NE(w2, 0u) << second.describe();
    while (x11::activeWindow() != w2 && timer.elapsed() < 20000) QThread::msleep(10);
    // Read from the server directly, since the workspace has not handled the change yet.
    ASSERT_EQ(x11::activeWindow(), w2);
    // A precondition of the test: with two different numbers the check below would pass without
    // touching the case it is for.
    ASSERT_EQ(w2, w1) << "the case at hand: one window number for two programs";

    // The window number is the same before and after, so the workspace cannot take an unchanged
    // number to mean an unchanged application. The process id tells the two programs apart.
    ASSERT_TRUE(qmtest::waitUntil([&] { return frontmostIsProcess("QmSecond", second.pid()); }, kLong))
        << Workspace::shared().frontmostApplication().value_or(RunningApplication{}).logDescription().toStdString();
    EXPECT_EQ(ws.lastForeignActiveWindow(), w2);
}

TEST(SingleInstanceX11, ASecondStartForwardsAndExitsBeforeWriting) {
    // This process plays the running application: it holds the service name, so the real program
    // started below finds it taken and forwards its arguments.
    ASSERT_TRUE(SingleInstance::claimOrForward({"test"}));
    ASSERT_TRUE(launcher::isMainApplicationRunning());
    QStringList urls;
    int reopens = 0;
    SessionService::shared().setOpenURLHandler([&](const QString& u) { urls << u; });
    SessionService::shared().setReopenHandler([&] { ++reopens; });

    // Hidden files and subfolders are included, so that a dot file or a nested settings file
    // written by the second start would show up.
    auto filesUnder = [](const QString& dir) {
        QStringList files;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    };
    // Taken after the claim, so that whatever the claim itself may write appears in both lists.
    const QStringList before = filesUnder(platform::paths::xdgConfigHome()) + filesUnder(platform::paths::xdgDataHome());

    QProcess second;
    second.setProgram(QStringLiteral(QM_BINARY_DIR "/Quillmar/quillmar"));
    second.setArguments({"quillmar://show-sync-status"});
    second.start();
    ASSERT_TRUE(second.waitForStarted(10000));
    // The second start needs an answer from this process over the bus. waitForFinished would block
    // the event loop that gives it, so the state is polled while events are handled.
    ASSERT_TRUE(qmtest::waitUntil([&] { return second.state() == QProcess::NotRunning; }, kLong));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The service answers the caller before it runs the handler, so the other process may be gone
    // before the URL arrives here.
    EXPECT_TRUE(qmtest::waitUntil([&] { return !urls.isEmpty(); }));
    EXPECT_EQ(urls, QStringList{"quillmar://show-sync-status"});

    QProcess third;
    // Started without arguments, it asks for a reopen. The count must be exactly 1, so the earlier
    // start with a URL must not have caused one.
    third.start(QStringLiteral(QM_BINARY_DIR "/Quillmar/quillmar"), {});
    ASSERT_TRUE(qmtest::waitUntil([&] { return third.state() == QProcess::NotRunning; }, kLong));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_TRUE(qmtest::waitUntil([&] { return reopens == 1; }));

    const QStringList after = filesUnder(platform::paths::xdgConfigHome()) + filesUnder(platform::paths::xdgDataHome());
    EXPECT_EQ(after, before) << "the second start wrote nothing";
    // Gives the name back, so that later tests can claim it for themselves.
    SingleInstance::release();
    EXPECT_FALSE(launcher::isMainApplicationRunning());
}

TEST(SessionServiceX11, IntentsOverTheBus) {
    ASSERT_TRUE(SingleInstance::claimOrForward({"test"}));
    SessionService::shared().setIntentHandler(kStopMonitoringIntent, [] { return 4; });
    // A second connection with its own name is a separate peer on the bus, so the calls travel the
    // way another program's would.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "intent-caller");
    ASSERT_TRUE(other.isConnected());
    // The service answers on this same thread. A blocking call would wait for itself, so the call
    // is sent asynchronously and events are handled until it finishes. -1 means that no valid int
    // came back.
    auto call = [&](const char* method) {
        QDBusPendingCall pending = other.asyncCall(QDBusMessage::createMethodCall(kServiceName, kServicePath, kServiceInterface, method));
        qmtest::waitUntil([&] { return pending.isFinished(); }, kLong);
        QDBusPendingReply<int> reply = pending;
        return reply.isValid() ? reply.value() : -1;
    };
    EXPECT_EQ(call("StopMonitoringClipboard"), 4);
    // No handler is set for this intent, so the answer is the failure code and not a bus error.
    EXPECT_EQ(call("ResumeMonitoringClipboard"), kIntentResponseFailure);
    QDBusConnection::disconnectFromBus("intent-caller");
    SingleInstance::release();
}

TEST(LauncherNotice, KillLauncherReachesTheLauncherOnlyWithOurObject) {
    EXPECT_FALSE(launcher::isLauncherRunning());
    ASSERT_TRUE(launcher::claimLauncherName());
    EXPECT_TRUE(launcher::isLauncherRunning());
    {
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-launcher");
        EXPECT_FALSE(other.registerService(launcher::kLauncherServiceName)) << "a second launcher cannot take the name";
        QDBusConnection::disconnectFromBus("second-launcher");
    }
    QObject context;
    int killed = 0;
    ASSERT_TRUE(launcher::observeKillLauncher(&context, [&] { ++killed; }));

    // This signal has the same path, interface and name as the real one; just its argument
    // differs. It is sent first, so by the time the real one has been counted this one has had its
    // turn.
    QDBusMessage wrong = QDBusMessage::createSignal(kServicePath, launcher::kSignalInterface, launcher::kSignalName);
    wrong << QString("com.example.Other");
    QDBusConnection::sessionBus().send(wrong);
    ASSERT_TRUE(launcher::postKillLauncher());
    ASSERT_TRUE(qmtest::waitUntil([&] { return killed >= 1; }, kLong));
    // The condition is never true, so this simply handles events for 300 ms. A signal wrongly
    // accepted or delivered twice would raise the count in that time.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(killed, 1);
}

namespace {
// Stand-ins for the desktop's services, on a second bus connection.
class FakeServices : public QObject {
    Q_OBJECT
public:
    QStringList shownItems;
    QString notifiedBody, notifiedImage;
public slots:
    // The slots are exported as bus methods: their names and parameter types form the signatures
    // callers use. The unused parameters must therefore stay, or a call would no longer match.
    void ShowItems(const QStringList& uris, const QString&) { shownItems = uris; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString& body, const QStringList&,
                const QVariantMap& hints, int) {
        notifiedBody = body;
        notifiedImage = hints.value("image-path").toString();
        // An arbitrary id, which the notification test expects back through the callback.
        return 42;
    }
};

// A named connection lives until it is disconnected by that name, not until the last
// QDBusConnection copy goes. The destructor does this, which also gives up the service names it
// held, so a later test does not meet them.
struct FakeBus {
    QDBusConnection bus;
    explicit FakeBus(const QString& name) : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)) {}
    ~FakeBus() { QDBusConnection::disconnectFromBus(bus.name()); }
    // Puts `object` up as the freedesktop service `name` ("org.freedesktop.X" at "/org/freedesktop/X").
    bool serve(const QString& name, QObject* object) {
        const QString path = "/" + QString(name).replace('.', '/');
        // The object goes up before the name is taken, so a caller that sees the name finds the
        // object behind it. The service name is used as the interface name as well.
        return bus.registerObject(path, name, object, QDBusConnection::ExportAllSlots) && bus.registerService(name);
    }
};
} // namespace

TEST(DesktopServicesX11, RevealGoesToTheFileManager) {
    FakeBus fake("file-manager");
    FakeServices services;
    ASSERT_TRUE(fake.serve("org.freedesktop.FileManager1", &services));
    std::optional<bool> shown;
    // The # must be encoded in the URI. Left as it is, it would start a fragment, and the path
    // would end at "item".
    revealFile(qmtest::sandboxDir() + "/some dir/item#1.png", [&](bool byFileManager) { shown = byFileManager; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return shown.has_value(); }, kLong));
    EXPECT_TRUE(*shown);
    ASSERT_EQ(services.shownItems.size(), 1);
    EXPECT_EQ(QUrl(services.shownItems[0]).toLocalFile(), qmtest::sandboxDir() + "/some dir/item#1.png");
}

TEST(DesktopServicesX11, NotificationsShowPlainText) {
    FakeBus fake("notifications");
    FakeServices services;
    ASSERT_TRUE(fake.serve("org.freedesktop.Notifications", &services));
    std::optional<std::optional<std::uint32_t>> id;
    showNotification({"Copied", "<b>bold</b> & more", "/tmp/x.png"}, [&](std::optional<std::uint32_t> r) { id = r; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return id.has_value(); }, kLong));
    EXPECT_EQ(*id, 42u);
    // The body may be read as markup by the notification service, so the special characters are
    // escaped and the user sees the text as it was written.
    EXPECT_EQ(services.notifiedBody, "&lt;b&gt;bold&lt;/b&gt; &amp; more");
    EXPECT_EQ(services.notifiedImage, "file:///tmp/x.png");
}

TEST(DesktopServicesX11, SleepAndWakeFromLogind) {
    FakeBus fake("logind");
    // The bus is passed to PowerEvents, so the session bus can stand in for the system bus that
    // logind uses. The name is enough, since the test just sends a signal and answers no calls.
    ASSERT_TRUE(fake.bus.registerService("org.freedesktop.login1"));
    PowerEvents events(QDBusConnection::sessionBus());
    ASSERT_TRUE(events.isConnected());
    int sleeps = 0, wakes = 0;
    QObject::connect(&events, &PowerEvents::willSleep, [&] { ++sleeps; });
    QObject::connect(&events, &PowerEvents::didWake, [&] { ++wakes; });
    // The signal's argument is true before sleeping and false after waking. Messages from one
    // connection arrive in order, so once the wake is counted the sleep must have been counted
    // too.
    for (bool start : {true, false}) {
        QDBusMessage s = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        s << start;
        fake.bus.send(s);
    }
    ASSERT_TRUE(qmtest::waitUntil([&] { return wakes == 1; }, kLong));
    EXPECT_EQ(sleeps, 1);
}

#include "DesktopX11Tests.moc"

TEST(ClipboardOwner, TheOwnerIsFoundThroughItsProcessAndNeverUs) {
    // xclip's owner window carries no properties at all: its process names it.
    installEntry("qm-clip-tool", "Name=Clip Tool\nExec=/usr/bin/xclip -selection clipboard\n");
    QProcess xclip;
    // With -quiet xclip stays in the foreground, so the process started here is also the one that
    // owns the selection, and its id can be compared below.
    xclip.start("xclip", {"-quiet", "-selection", "clipboard", "-i"});
    ASSERT_TRUE(xclip.waitForStarted());
    xclip.write("copied by a background tool");
    // xclip reads its input to the end before it takes the selection, so without this it would go
    // on waiting.
    xclip.closeWriteChannel();
    ASSERT_TRUE(qmtest::waitUntil([] { return x11::selectionOwner("CLIPBOARD") != 0; }, kLong));
    RunningApplication owner;
    ASSERT_TRUE(qmtest::waitUntil([&] {
        owner = RunningApplication::forSelectionOwner();
        return owner.isValid();
    }, kLong));
    EXPECT_EQ(owner.processIdentifier, xclip.processId());
    EXPECT_EQ(owner.bundleIdentifier, "qm-clip-tool");
    EXPECT_EQ(owner.localizedName, "Clip Tool");

    // Nobody owns it once the tool is gone.
    xclip.kill();
    xclip.waitForFinished();
    ASSERT_TRUE(qmtest::waitUntil([] { return x11::selectionOwner("CLIPBOARD") == 0; }, kLong));
    EXPECT_FALSE(RunningApplication::forSelectionOwner().isValid());

    // xclip in its usual mode forks and its parent, the process that connected, exits: the
    // owner cannot be named (the application in front stands in), rather than a nameless record.
    QProcess forking;
    forking.start("xclip", {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(forking.waitForStarted());
    forking.write("copied by a forking tool");
    forking.closeWriteChannel();
    // This returns when the parent exits; the forked child goes on holding the selection.
    ASSERT_TRUE(forking.waitForFinished(10000));
    ASSERT_TRUE(qmtest::waitUntil([] { return x11::selectionOwner("CLIPBOARD") != 0; }, kLong));
    EXPECT_FALSE(RunningApplication::forSelectionOwner().isValid());
    // The child is not the process QProcess started, so it has to be ended by name. The selection
    // must be free before the next part takes it.
    QProcess::execute("pkill", {"-x", "xclip"});
    ASSERT_TRUE(qmtest::waitUntil([] { return x11::selectionOwner("CLIPBOARD") == 0; }, kLong));

    // Our own copy is never credited to another application, nor to us.
    xcb_connection_t* c = x11::connection();
    const xcb_window_t mine = xcb_generate_id(c);
    // A selection needs an owner window, but the window need not be shown: this one is 1 by 1 and
    // is never mapped.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, mine, x11::rootWindow(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, mine, x11::atom("CLIPBOARD"), XCB_CURRENT_TIME);
    xcb_flush(c);
    ASSERT_TRUE(qmtest::waitUntil([&] { return x11::selectionOwner("CLIPBOARD") == mine; }, kLong));
    // Shows that the owner's process is known here, so the invalid record below comes from the
    // owner being us and not from a failed lookup.
    EXPECT_EQ(x11::clientProcess(mine), std::uint32_t(QCoreApplication::applicationPid()));
    EXPECT_FALSE(RunningApplication::forSelectionOwner().isValid());
    // Destroying the owner window also gives up the selection.
    xcb_destroy_window(c, mine);
    xcb_flush(c);
}
