// The settings window in the real program: opened from the tray menu, switched to the Shortcuts
// tab from the keyboard, a new show-interface shortcut recorded there, and that shortcut then
// opens the panel.
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Desktop/SessionService.h"
#include "Platform/Desktop/X11Windows.h"
#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Quillmar/App/tests/ProgramProcess.h"
#include "Platform/Input/KeyCodes.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <QUuid>

#include <xcb/xcb.h>

#include <functional>
#include <iostream>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 30s;

using qmtest::findTrayIcon;
using qmtest::popupMenuShown;

// The title of the active window when it is one of ours.
QString activeTitleOfOurs() {
    const auto w = desktop::x11::activeWindow();
    if (!w) return {};
    // The window manager may make the active window a frame around ours.
    std::function<QString(xcb_window_t, int)> find = [&](xcb_window_t x, int depth) -> QString {
        if (qmtest::isProgramWindow(x)) return desktop::x11::stringProperty(x, "_NET_WM_NAME").value_or(QString());
        if (depth > 2) return {};
        for (xcb_window_t child : qmtest::childWindows(x))
            if (QString t = find(child, depth + 1); !t.isEmpty()) return t;
        return {};
    };
    return find(w, 0);
}

void xdotool(const QStringList& args) { QProcess::execute("xdotool", args); }

class SettingsWindowOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<qmtest::TestWindowProcess>(QStringList{"--class", "QmOther", "--title", "other"});
        ASSERT_NE(window->waitForWindow(), 0u) << window->describe();
        home = QDir(qmtest::sandboxDir()).filePath("program-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        qmtest::makeProgramHome(home);
        ASSERT_NO_FATAL_FAILURE(qmtest::startProgram(program, home, qmtest::programEnvironment(home), kLong));
    }
    void TearDown() override {
        qmtest::stopProgram(program);
        if (HasFailure()) std::cerr << log().toStdString();
    }
    QString log() const { return qmtest::programLog(home); }
    QVariantMap storedShowInterfaceShortcut() const {
        defaults::UserDefaults settings(home + "/xdg_config_home/Quillmar/" +
                                        QFileInfo(defaults::UserDefaults::filePathForSuite(platform::appGroupIdentifier())).fileName());
        return settings.dictionary(QStringLiteral("shortcuts-select-interface"));
    }
    // Opens the tray menu and goes down to its entry number `entry` (1: the first) by keyboard.
    void chooseFromTheTrayMenu(int entry) {
        std::optional<QRect> icon;
        ASSERT_TRUE(qmtest::waitUntil([&] { return (icon = findTrayIcon()).has_value(); }, kLong));
        const QPoint c = icon->center();
        ASSERT_TRUE(qmtest::waitUntil([&] {
            if (popupMenuShown()) return true;
            xdotool({"mousemove", QString::number(c.x()), QString::number(c.y()), "click", "3"});
            return qmtest::waitUntil(popupMenuShown, 3s);
        }, kLong)) << log().toStdString();
        QThread::msleep(200);
        for (int i = 0; i < entry; ++i) xdotool({"key", "Down"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(qmtest::waitUntil([] { return !popupMenuShown(); }, kLong));
    }

    std::unique_ptr<qmtest::TestWindowProcess> window;
    QString home;
    QProcess program;
};

TEST_F(SettingsWindowOnDesktop, RecordsANewShowInterfaceShortcutThatThenOpensThePanel) {
    // Stop/resume, the interval submenu, the database view, then "Settings...".
    chooseFromTheTrayMenu(4);
    ASSERT_TRUE(qmtest::waitUntil([] { return activeTitleOfOurs() == "General"; }, kLong))
        << "active: " << activeTitleOfOurs().toStdString() << "\n" << log().toStdString();

    xdotool({"key", "ctrl+Next"});
    ASSERT_TRUE(qmtest::waitUntil([] { return activeTitleOfOurs() == "Shortcuts"; }, kLong));

    // The first row (Activate Quillmar) has the focus: Space records, then the new keys.
    xdotool({"key", "space"});
    QThread::msleep(300);
    xdotool({"key", "ctrl+alt+j"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedShowInterfaceShortcut().value("keyCode").toInt() == input::vk::J; },
                                  kLong))
        << log().toStdString();
    EXPECT_EQ(storedShowInterfaceShortcut().value("modifierFlags").toLongLong(),
              qint64(input::flags::Command | input::flags::Option));

    // The shell registered it again: the new keys open the panel.
    const qsizetype shownBefore = log().count("Show panel on");
    xdotool({"key", "ctrl+alt+j"});
    EXPECT_TRUE(qmtest::waitUntil([&] { return log().count("Show panel on") > shownBefore; }, kLong))
        << log().toStdString();

    // Reopening while it is open brings back the same window, at the tab asked for.
    chooseFromTheTrayMenu(4);
    EXPECT_TRUE(qmtest::waitUntil([] { return activeTitleOfOurs() == "General"; }, kLong));
    EXPECT_EQ(log().count("PreferencesWindowController deinit"), 0);
}

} // namespace
