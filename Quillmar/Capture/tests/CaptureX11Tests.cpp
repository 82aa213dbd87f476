// The capture on a real desktop: another program copies, the monitor stores what it copied with
// the copying application's record; concealed copies and excluded applications store nothing;
// a capture survives the program being killed right after it.
#include "CaptureFixture.h"

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "Platform/Pasteboard/X11Clipboard.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "QuillmarKit/ExcludeRule.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>

using namespace capturetest;
using namespace std::chrono_literals;

namespace {

// The upper limit of a wait; a wait ends as soon as its condition holds.
constexpr auto kLong = 20s;

// A failed ASSERT here returns from this function only, and the calling test carries on.
void installCopierEntry() {
    const QString dir = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(dir);
    const QString icon = qmtest::sandboxDir() + "/copier-icon.png";
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    img.save(icon);
    QFile f(dir + "/qm-copier.desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The copies below are made by xclip for the Copier window: the entry names both, as the
    // owner of the clipboard is the copy's source.
    f.write("[Desktop Entry]\nType=Application\nName=Copier\nStartupWMClass=QmCopier\nExec=/usr/bin/xclip\nIcon=" +
            icon.toUtf8() + "\n");
    f.close();
    // The index is reloaded because the entry was written while the process runs, and lookups by
    // window class or executable depend on it.
    desktop::DesktopEntryIndex::shared().reload();
}

// False also when no application is frontmost. The identifier is the entry's file name without its
// extension: qm-copier.desktop gives "qm-copier".
bool frontmostIs(const QString& id) {
    const auto a = desktop::Workspace::shared().frontmostApplication();
    return a && a->bundleIdentifier == id;
}

// Each test gets a fresh store and a monitor that is not started yet, so it can arrange windows
// and settings before calling start(). Finished captures collect in `outcomes`.
class CaptureOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        resetCaptureSettings();
        sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 0.1);
        installCopierEntry();
        pc = std::make_unique<PersistenceController>(kitfixture::freshStorePath());
        ASSERT_FALSE(kitfixture::load(*pc).has_value());
        general = &pasteboard::Pasteboard::general();
        // The copies come from other processes, so the tests mean something only when the general
        // pasteboard is the X11 clipboard.
        ASSERT_NE(dynamic_cast<pasteboard::X11Clipboard*>(general), nullptr);
        PasteboardMonitor::Environment env;
        // The monitor works with a plain pointer to the store, so the store has to outlive it;
        // TearDown keeps that order.
        env.persistence = pc.get();
        monitor = std::make_unique<PasteboardMonitor>(env);
        QObject::connect(monitor.get(), &PasteboardMonitor::captureFinished,
                         [this](const CaptureSave::Outcome& o) { outcomes.push_back(o); });
    }
    void TearDown() override {
        // The monitor goes first so that no new capture starts, then the background work is
        // finished, and only then is the store it uses destroyed.
        monitor.reset();
        if (pc) pc->waitForBackgroundWork();
        pc.reset();
        resetCaptureSettings();
    }
    // Waits until the monitor has looked at a change made after `before`.
    bool handledAfter(qint64 before) {
        // Both conditions are needed. With `before` at 7, the monitor's count already equals the
        // pasteboard's before the copy arrives; only a count above 7 that the monitor has also
        // reached shows that it looked at the new copy.
        return qmtest::waitUntil([&] {
            const qint64 now = general->changeCount();
            return now > before && monitor->pasteboardCurrentChangeCount() == now;
        }, kLong);
    }
    // Plain values copied out of the stored objects, so that tests can compare them after the
    // background task and its context are done.
    struct Stored {
        QString text, app, appName;
        QStringList types;
        qint64 copyCount = 0;
        bool appHasIcon = false;
    };
    std::vector<Stored> stored() {
        std::vector<Stored> out;
        // The task fills `out` by reference, so the wait below must come before the return.
        pc->performBackgroundTask([&](store::Context& c) {
            for (PasteItem* i : c.fetch<PasteItem>(PasteItem::fetchRequest())) {
                Stored s;
                s.text = i->text();
                s.copyCount = i->copyCount();
                if (Application* a = i->app()) {
                    s.app = a->bundleID();
                    s.appName = a->name();
                    s.appHasIcon = !a->icon().isEmpty();
                }
                // value_or returns a vector by value, which the loop keeps alive although the
                // object from content() is already gone. An item without data yields no types.
                for (const auto& e : i->content(true).itemData.value_or(std::vector<PasteItemDataStruct>{})) s.types << e.type;
                out.push_back(s);
            }
        });
        pc->waitForBackgroundWork();
        return out;
    }

    std::unique_ptr<PersistenceController> pc;
    pasteboard::Pasteboard* general = nullptr;
    std::unique_ptr<PasteboardMonitor> monitor;
    std::vector<CaptureSave::Outcome> outcomes;
};

} // namespace

TEST_F(CaptureOnDesktop, CopiesOfAnotherProgramArriveOnceWithTheirApplication) {
    qmtest::TestWindowProcess window({"--class", "QmCopier", "--title", "copier"});
    ASSERT_NE(window.waitForWindow(), 0u) << window.describe();
    // The monitor starts only once the Copier window is frontmost, so that the first copy already
    // has its application.
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-copier"); }, kLong));
    monitor->start();

    // The file has to be a real picture: the copy of its URL is expected to carry "public.image"
    // beside "public.file-url".
    const QString file = qmtest::writeTempFile("copied.png", pictureBytes("PNG", 30, 20, Qt::yellow));
    struct Copy {
        const char* target;
        QByteArray data;
        QStringList types;
    };
    const std::vector<Copy> copies = {
        {"UTF8_STRING", "hello from another program", {"public.utf8-plain-text"}},
        {"text/html", "<b>bold</b> words", {"public.html"}},
        {"image/png", pictureBytes("PNG", 30, 20, Qt::yellow), {"public.png"}},
        {"text/uri-list", QUrl::fromLocalFile(file).toEncoded() + "\r\n", {"public.file-url", "public.image"}},
    };
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].target);
        {
            qmtest::XclipOwner owner(copies[i].target, copies[i].data);
            // Waiting for outcome i + 1 while xclip still owns the clipboard keeps the copies
            // apart; the next owner would otherwise replace one that had not been read yet.
            ASSERT_TRUE(qmtest::waitUntil([&] { return outcomes.size() == i + 1; }, kLong));
        }
        EXPECT_TRUE(outcomes.back().saved);
        EXPECT_EQ(outcomes.back().created.size(), 1);
    }
    // A few more ticks: nothing arrives twice.
    QThread::msleep(300);
    // The sleep does not run the event loop, so the due ticks are handled here. A save they start
    // works in the background and may report back through events, hence the wait and the second
    // round.
    QCoreApplication::processEvents();
    pc->waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.size(), copies.size());

    const auto items = stored();
    ASSERT_EQ(items.size(), copies.size());
    // Items are compared by position, so this relies on the fetch returning them in the order they
    // were copied.
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].target);
        EXPECT_EQ(items[i].types, copies[i].types);
        EXPECT_EQ(items[i].copyCount, 1);
        EXPECT_EQ(items[i].app, "qm-copier");
        EXPECT_EQ(items[i].appName, "Copier");
        EXPECT_TRUE(items[i].appHasIcon);
    }
    EXPECT_EQ(items[0].text, "hello from another program");
    // The text of a copied file is its local path, not the URL that was on the clipboard.
    EXPECT_EQ(items[3].text, file);
}

TEST_F(CaptureOnDesktop, ConcealedCopiesAndExcludedApplicationsStoreNothing) {
    monitor->start();
    // A password manager marks its copy; senders use "secret" and other values.
    for (const char* hint : {"secret", "1"}) {
        SCOPED_TRACE(hint);
        const qint64 before = general->changeCount();
        QProcess copier;
        // The helper both shows a window of the Copier class and offers the hint next to the text,
        // then prints "ready". With the hint the text must not be stored, whichever of the two
        // values it has.
        copier.start(QM_BINARY_DIR "/Quillmar/Capture/qm-capture-helper",
                     {"copy", "--class", "QmCopier", QString("x-kde-passwordManagerHint=%1").arg(hint), "text/plain=hunter2"});
        // An exit of the helper also ends the wait, so a failed start shows at the next check
        // instead of after the full time limit.
        ASSERT_TRUE(qmtest::waitUntil([&] { return copier.canReadLine() || copier.state() == QProcess::NotRunning; }, kLong));
        ASSERT_TRUE(copier.readLine().startsWith("ready"));
        ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-copier"); }, kLong));
        // Without this the empty results below would prove little: they could just mean that the
        // monitor had not looked yet.
        EXPECT_TRUE(handledAfter(before));
        EXPECT_EQ(general->availableType({"org.nspasteboard.ConcealedType"}), QString("org.nspasteboard.ConcealedType"));
        copier.kill();
        copier.waitForFinished(5000);
    }
    pc->waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(stored().empty());

    // An application with an enabled exclusion rule.
    qmtest::TestWindowProcess window({"--class", "QmCopier", "--title", "excluded"});
    ASSERT_NE(window.waitForWindow(), 0u);
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-copier"); }, kLong));
    // The rule is saved to the store before the copy is made. It is tied to the application by the
    // same identifier that the desktop entry gives the frontmost window.
    store::Context& view = *pc->viewContext();
    Application* a = view.insert<Application>();
    a->setBundleID("qm-copier");
    ExcludeRule* rule = view.insert<ExcludeRule>();
    rule->setApp(a);
    rule->setEnabled(true);
    ASSERT_FALSE(view.save().has_value());
    const qint64 before = general->changeCount();
    {
        qmtest::XclipOwner owner("UTF8_STRING", "copied in an excluded application");
        EXPECT_TRUE(handledAfter(before));
    }
    pc->waitForBackgroundWork();
    QCoreApplication::processEvents();
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(stored().empty());
}

TEST_F(CaptureOnDesktop, ACopyIsCheckedAtOnceABurstAtTheIntervalAndACopyJustBeforeSwitchingBelongsToTheFirst) {
    // The timer never fires here: the owner-change notice and the check on the switch capture.
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 3600.0);
    qmtest::TestWindowProcess a({"--class", "QmCopier", "--title", "A"});
    ASSERT_NE(a.waitForWindow(), 0u);
    ASSERT_TRUE(qmtest::waitUntil([] { return frontmostIs("qm-copier"); }, kLong));
    monitor->start();
    {
        // The first copy after start: checked as soon as the owner changes.
        qmtest::XclipOwner first("UTF8_STRING", "first copy");
        ASSERT_TRUE(qmtest::waitUntil([&] { return outcomes.size() == 1; }, kLong));
    }
    // Within the interval after it, a copy waits (it would be checked when the interval ends).
    const qint64 before = general->changeCount();
    qmtest::XclipOwner owner("UTF8_STRING", "copied in A");
    // Once the count has moved, the new owner is known to this process, so the pause that follows
    // tests the monitor's holding back and not a slow start of xclip.
    ASSERT_TRUE(qmtest::waitUntil([&] { return general->changeCount() > before; }, kLong));
    // A condition that stays false makes this a fixed pause. Unlike a plain sleep it lets events
    // through, so a capture made too early would be seen.
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(outcomes.size(), 1u);

    // The new window takes the focus, which triggers the check. `owner` is still in scope, so the
    // text can be read then, and it must be credited to the window that was in front when it was
    // copied.
    qmtest::TestWindowProcess b({"--class", "QmOtherApp", "--title", "B"});
    ASSERT_NE(b.waitForWindow(), 0u);
    ASSERT_TRUE(qmtest::waitUntil([&] { return outcomes.size() == 2; }, kLong));
    QStringList texts;
    for (const auto& item : stored()) {
        texts << item.text;
        EXPECT_EQ(item.app, "qm-copier") << item.text.toStdString();
    }
    texts.sort();
    EXPECT_EQ(texts, QStringList({"copied in A", "first copy"}));
}

// The monitor runs in a separate program, since a kill must end it without taking the test along.
// This process opens the store only after that.
TEST(CaptureDurability, ACaptureSurvivesAKillRightAfterIt) {
    installCopierEntry();
    resetCaptureSettings();
    sharedDefaults().set(SettingsKey::monitorPasteboardInterval, 0.1);
    qmtest::TestWindowProcess window({"--class", "QmCopier", "--title", "copier"});
    ASSERT_NE(window.waitForWindow(), 0u);

    const QString path = kitfixture::freshStorePath();
    auto startStore = [&](QProcess& p) {
        // Standard output carries the lines the test waits for, while errors go straight to the
        // test's own output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QM_BINARY_DIR "/Quillmar/Capture/qm-capture-helper", {"store", path});
    };
    QStringList lines;
    // Only complete lines are taken, so a line that has arrived in part is not mistaken for
    // another one.
    auto readLines = [&](QProcess& p) {
        while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
    };
    QProcess program;
    startStore(program);
    ASSERT_TRUE(qmtest::waitUntil([&] { readLines(program); return lines.contains("monitoring"); }, kLong)) << lines.join('|').toStdString();
    // The program learns which application is frontmost from the window manager.
    QThread::msleep(300);
    {
        qmtest::XclipOwner owner("UTF8_STRING", "durable words");
        ASSERT_TRUE(qmtest::waitUntil([&] { readLines(program); return lines.contains("captured 1 0"); }, kLong))
            << lines.join('|').toStdString();
        // SIGKILL leaves the program no chance to run destructors or flush anything, so whatever
        // is found below was written before the kill.
        QThread::msleep(100);
        program.kill(); // SIGKILL
        program.waitForFinished(5000);
    }

    // After a restart the item is there and the file is sound.
    sqlite3* db = nullptr;
    // SQLite looks at the file directly before the store's own code opens it, so that opening
    // cannot alter what is checked.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    QString integrity;
    // A sound file gives the single row "ok". Problems come as one or more other rows, which are
    // appended and so differ from it.
    sqlite3_exec(db, "PRAGMA integrity_check", [](void* out, int, char** values, char**) {
        *static_cast<QString*>(out) += QString::fromUtf8(values[0]);
        // Zero lets SQLite go on to the next row; another value would abort the query.
        return 0;
    }, &integrity, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(integrity, "ok");

    PersistenceController pc(path);
    ASSERT_FALSE(kitfixture::load(pc).has_value());
    const auto items = pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), "durable words");
    ASSERT_NE(items[0]->app(), nullptr);
    EXPECT_EQ(items[0]->app()->bundleID(), "qm-copier");

    // The old lines include "monitoring", which would satisfy the next wait at once.
    lines.clear();
    QProcess again;
    // `pc` still has the store open, so this also shows that the program starts beside another
    // user of the same file.
    startStore(again);
    EXPECT_TRUE(qmtest::waitUntil([&] { readLines(again); return lines.contains("monitoring"); }, kLong));
    again.kill();
    again.waitForFinished(5000);
}
