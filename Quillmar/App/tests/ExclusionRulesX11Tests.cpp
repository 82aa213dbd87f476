// An exclusion rule made in the real settings window: a copy from an installed application is
// kept; the user opens Settings from the tray menu, goes to Exclusion Rules, adds the
// application with the + button and the chooser of installed applications, and closes the
// window; from then on that application's copies are not kept, another application's still are.
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/X11Windows.h"
#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Quillmar/App/tests/ProgramProcess.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "Platform/Pasteboard/tests/XclipOwner.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <xcb/xcb.h>

#include <functional>
#include <iostream>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 20s;
// How long one click or key gets to show its effect before it is tried again.
constexpr auto kStep = 3s;

using qmtest::findTrayIcon;
using qmtest::popupMenuShown;
using qmtest::viewableGeometry;


// The active window when it is one of ours (the window manager may name its frame instead).
struct OurWindow {
    xcb_window_t window = 0;
    QString title;
    QRect geometry; // in root coordinates
};
std::optional<OurWindow> activeOfOurs() {
    const auto active = desktop::x11::activeWindow();
    if (!active) return std::nullopt;
    std::function<std::optional<OurWindow>(xcb_window_t, int)> find = [&](xcb_window_t x, int depth) -> std::optional<OurWindow> {
        if (qmtest::isProgramWindow(x)) {
            auto g = viewableGeometry(x);
            if (!g) return std::nullopt;
            return OurWindow{x, desktop::x11::stringProperty(x, "_NET_WM_NAME").value_or(QString()), *g};
        }
        if (depth > 2) return std::nullopt;
        for (xcb_window_t child : qmtest::childWindows(x))
            if (auto found = find(child, depth + 1)) return found;
        return std::nullopt;
    };
    return find(active, 0);
}

QString activeTitleOfOurs() {
    const auto w = activeOfOurs();
    return w ? w->title : QString();
}

void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

// A window's rectangle once the window manager has stopped moving and sizing it (empty while
// it is not on screen).
QRect settledGeometry(xcb_window_t w) {
    std::optional<QRect> last;
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(100);
        const std::optional<QRect> now = viewableGeometry(w);
        if (now && last && *now == *last) return *now;
        last = now;
    }
    return last.value_or(QRect());
}

QString titleOf(xcb_window_t w) { return desktop::x11::stringProperty(w, "_NET_WM_NAME").value_or(QString()); }

// Activates the window unless it is active already (a click may have gone to another window
// while the desktop settled).
void bringToFront(xcb_window_t w) {
    const auto active = activeOfOurs();
    if (active && active->window == w) return;
    xdotool({"windowactivate", "--sync", QString::number(w)});
}

void clickAt(QPoint p) {
    xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
    QThread::msleep(100);
    xdotool({"click", "1"});
}

// Clicks (again, while the desktop settles and a click gets lost) until `done`.
bool clickUntil(const std::function<QPoint()>& where, const std::function<bool()>& done) {
    return qmtest::waitUntil([&] {
        if (done()) return true;
        clickAt(where());
        return qmtest::waitUntil(done, kStep);
    }, kLong);
}

class ExclusionRulesOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        home = QDir(qmtest::sandboxDir()).filePath("program-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        qmtest::makeProgramHome(home);
        storePath = home + "/xdg_data_home/Quillmar/Quillmar.sqlite";

        // The application to exclude, installed before the program starts. Its window has the
        // entry's class; its copies are made by xclip, whose process the entry names too (the
        // owner of the clipboard is a copy's source).
        const QString xclip = QFileInfo(QStandardPaths::findExecutable("xclip")).canonicalFilePath();
        ASSERT_FALSE(xclip.isEmpty()) << "xclip is not installed";
        const QString apps = home + "/xdg_data_home/applications";
        QDir().mkpath(apps);
        QFile entry(apps + "/qm-notes.desktop");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Excluded Notes\nStartupWMClass=QmNotes\nExec=" +
                    xclip.toUtf8() + "\n");
        entry.close();
        notes = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--class", "QmNotes", "--title", "notes"});
        notesWindow = notes->waitForWindow();
        ASSERT_NE(notesWindow, 0u) << notes->describe();

        ASSERT_NO_FATAL_FAILURE(qmtest::startProgram(
            program, home, qmtest::programEnvironment(home, {{"monitorPasteboardInterval", "0.1"}}), kLong));
        // What is copied before the monitor runs is never captured.
        ASSERT_TRUE(qmtest::waitUntil([&] { return log().contains("Starting check pasteboard timer"); }, kLong))
            << log().toStdString();
    }
    void TearDown() override {
        // A picture of the desktop as a failed step left it, where QM_TEST_SCREENSHOT says.
        if (HasFailure() && qEnvironmentVariableIsSet("QM_TEST_SCREENSHOT"))
            qmtest::run("import", {"-window", "root", qEnvironmentVariable("QM_TEST_SCREENSHOT")});
        qmtest::stopProgram(program);
        if (HasFailure()) std::cerr << log().toStdString();
    }
    QString log() const { return qmtest::programLog(home); }

    // The bundle identifiers of the applications of the stored items with this text, one per
    // item ("" for an item without one); none when the store cannot be read.
    QStringList storedSources(const QString& text) const {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return {};
        QStringList out;
        for (PasteItem* item : pc.viewContext()->fetch<PasteItem>(PasteItem::fetchRequest()))
            if (item->text() == text) out << (item->app() ? item->app()->bundleID() : QString());
        return out;
    }
    // The bundle identifiers of the applications with an enabled rule.
    QStringList excludedApplications() const {
        PersistenceController pc(storePath);
        if (kitfixture::load(pc)) return {};
        QStringList out;
        for (ExcludeRule* rule : pc.viewContext()->fetch<ExcludeRule>(ExcludeRule::fetchRequest()))
            if (rule->enabled() && rule->app()) out << rule->app()->bundleID();
        return out;
    }

    void activateNotes() {
        ASSERT_TRUE(qmtest::waitUntil([&] {
            xdotool({"windowactivate", "--sync", QString::number(notesWindow)});
            return desktop::x11::activeWindow() == notesWindow;
        }, kLong));
    }
    // xclip copies `text` while the notes window is active, and stays the owner until the
    // monitor has looked at the copy: stored it, or let it pass for the application's rule.
    void copyInNotes(const QString& text) {
        ASSERT_NO_FATAL_FAILURE(activateNotes());
        const qsizetype passedBefore = log().count("App qm-notes is in the Exclusion Rules, pass");
        qmtest::XclipOwner owner("UTF8_STRING", text.toUtf8());
        ASSERT_TRUE(qmtest::waitUntil([&] {
            return !storedSources(text).isEmpty() ||
                   log().count("App qm-notes is in the Exclusion Rules, pass") > passedBefore;
        }, kLong)) << log().toStdString();
    }
    // A window of another program copies `text`; true once it is stored.
    bool copyInAnotherApplicationAndWaitForIt(const QString& text) {
        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QM_BINARY_DIR "/Quillmar/Capture/qm-capture-helper",
                    {"copy", "--class", "QmOther", "text/plain=" + text});
        const bool ready = qmtest::waitUntil([&] {
            return other.canReadLine() || other.state() == QProcess::NotRunning;
        }, kLong) && other.readLine().startsWith("ready");
        const bool stored = ready && qmtest::waitUntil([&] { return !storedSources(text).isEmpty(); }, kLong);
        other.kill();
        other.waitForFinished(5000);
        return stored;
    }

    // Opens the tray menu and goes down to its entry number `entry` (1: the first) by keyboard.
    void chooseFromTheTrayMenu(int entry) {
        std::optional<QRect> icon;
        ASSERT_TRUE(qmtest::waitUntil([&] { return (icon = findTrayIcon()).has_value(); }, kLong));
        const QPoint c = icon->center();
        ASSERT_TRUE(qmtest::waitUntil([&] {
            if (popupMenuShown()) return true;
            xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "3"});
            return qmtest::waitUntil(popupMenuShown, kStep);
        }, kLong)) << log().toStdString();
        QThread::msleep(200);
        for (int i = 0; i < entry; ++i) xdotool({"key", "Down"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(qmtest::waitUntil([] { return !popupMenuShown(); }, kLong));
    }

    QString home;
    QString storePath;
    std::unique_ptr<qmtest::TestWindowProcess> notes;
    quint32 notesWindow = 0;
    QProcess program;
};

TEST_F(ExclusionRulesOnDesktop, AnApplicationAddedInTheSettingsWindowNoLongerHasItsCopiesKept) {
    ASSERT_NO_FATAL_FAILURE(copyInNotes("copied before the rule"));
    // Kept, and with the application the chooser will offer.
    EXPECT_EQ(storedSources("copied before the rule"), QStringList{"qm-notes"}) << log().toStdString();

    // Stop/resume, the interval submenu, the database view, then "Settings...".
    ASSERT_NO_FATAL_FAILURE(chooseFromTheTrayMenu(4));
    std::optional<OurWindow> shown;
    ASSERT_TRUE(qmtest::waitUntil([&] { return (shown = activeOfOurs()) && shown->title == "General"; }, kLong))
        << "active: " << activeTitleOfOurs().toStdString();
    const xcb_window_t settings = shown->window;
    // Where a point of the settings window is now, relative to a corner; the window in front.
    auto inSettings = [settings](QPoint fromTopLeft, bool fromBottom = false) {
        bringToFront(settings);
        const QRect g = settledGeometry(settings);
        return (fromBottom ? g.bottomLeft() : g.topLeft()) + fromTopLeft;
    };

    // The tab bar's third item, "Exclusion Rules" (the items keep their places whichever tab is
    // shown).
    ASSERT_TRUE(clickUntil([&] { return inSettings(QPoint(198, 25)); },
                           [&] { return titleOf(settings) == "Exclusion Rules"; }))
        << "settings: " << titleOf(settings).toStdString() << ", active: " << activeTitleOfOurs().toStdString();

    // The + button under the list of "By Apps" opens the chooser of installed applications. Its
    // search field has the focus: the application's name leaves its one row at the top of the
    // list; a click selects it and "Add" adds it. A lost click leaves the chooser open, or closes
    // it with nothing chosen: then the steps are taken again.
    auto chooserShown = [] { return activeTitleOfOurs() == "Choose Applications"; };
    EXPECT_TRUE(qmtest::waitUntil([&] {
        if (excludedApplications().contains("qm-notes")) return true;
        if (!chooserShown()) {
            if (!clickUntil([&] { return inSettings(QPoint(44, -37), true); }, chooserShown)) return false;
            QThread::msleep(200);
            xdotool({"type", "--delay", "20", "Excluded Notes"});
        }
        const std::optional<OurWindow> chooser = activeOfOurs();
        if (!chooser) return false;
        const QRect g = settledGeometry(chooser->window);
        clickAt(g.topLeft() + QPoint(80, 45));
        QThread::msleep(200);
        clickAt(g.bottomRight() + QPoint(-223, -24));
        return qmtest::waitUntil([&] { return excludedApplications().contains("qm-notes"); }, kStep);
    }, kLong)) << "rules for: " << excludedApplications().join(", ").toStdString()
               << ", active: " << activeTitleOfOurs().toStdString() << "\n" << log().toStdString();
    // The chooser closed with it, back in the tab.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !chooserShown() && titleOf(settings) == "Exclusion Rules"; }, kLong))
        << "active: " << activeTitleOfOurs().toStdString();

    // Closed with the close button at the right end of the window's title bar.
    ASSERT_TRUE(clickUntil([&] {
        const QPoint corner = inSettings(QPoint(0, 0));
        const std::optional<QRect> frame = viewableGeometry(qmtest::parentWindow(settings));
        const QRect g = settledGeometry(settings);
        return QPoint(g.right() - 12, frame ? (frame->top() + corner.y()) / 2 : corner.y() - 11);
    }, [&] { return !viewableGeometry(settings).has_value(); }))
        << "active: " << activeTitleOfOurs().toStdString();
    EXPECT_TRUE(qmtest::waitUntil([&] { return log().contains("PreferencesWindowController deinit"); }, kLong));

    // The application's copies are no longer kept; another application's still are.
    ASSERT_NO_FATAL_FAILURE(copyInNotes("copied after the rule"));
    EXPECT_TRUE(storedSources("copied after the rule").isEmpty()) << log().toStdString();
    const QString otherCopy = "copied in another application";
    ASSERT_TRUE(copyInAnotherApplicationAndWaitForIt(otherCopy)) << log().toStdString();
    const QStringList otherSources = storedSources(otherCopy);
    ASSERT_EQ(otherSources.size(), 1);
    EXPECT_NE(otherSources.front(), "qm-notes");
    EXPECT_TRUE(storedSources("copied after the rule").isEmpty());
    EXPECT_EQ(storedSources("copied before the rule").size(), 1);
}

} // namespace
