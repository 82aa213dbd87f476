// The global shortcuts against a real X server: the show-interface hot key toggles the panel
// under the tray icon, and the empty-clipboard hot key empties a clipboard another program owns.
#include "Platform/Desktop/Workspace.h"
#include "Platform/Input/GlobalHotKeys.h"
#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/App/GlobalShortcuts.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/App/WindowPlacement.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

using qmtest::run;

namespace {

// The key goes through the X server like a real key press, so the shortcut has to be caught while
// another program has the focus. A Qt event posted inside this process would not test that.
void xdotoolKey(const QString& keys) { run("xdotool", {"key", keys}); }

QIcon squareIcon() {
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkCyan);
    return QIcon(pixmap);
}

// Asks a separate xclip process, so the result is what another program would be given, not what
// this process believes it holds. A null string means empty; the marker text is deliberately not
// empty, so a clipboard owner that hangs cannot pass for an emptied clipboard.
QString clipboardText() {
    QProcess p;
    p.start("xclip", {"-o", "-selection", "clipboard"});
    // Also false when xclip could not be started, which then gives the same marker.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return QStringLiteral("<no answer>");
    }
    // xclip exits with an error when nobody owns the selection, so a failed exit is read as an
    // empty clipboard.
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

struct ShellFixture : testing::Test {
    void SetUp() override {
        sharedDefaults().registerDefaults(appRegisteredDefaults());
        // Values stored by an earlier run would hide the registered defaults, and the placement
        // expected below relies on those defaults.
        for (SettingsKey k : {SettingsKey::appearPosition, SettingsKey::keepState, SettingsKey::floatWindowRect})
            sharedDefaults().remove(rawValue(k));
        shortcuts.registerShortcuts();
    }
    // Runs even when an ASSERT ends the test body early, so the key registrations do not leak into
    // the next test.
    void TearDown() override { shortcuts.unregisterShortcuts(); }

    // The presenter and the shortcuts are given pointers to the members above them. Keep this
    // order: members are built from top to bottom and destroyed in reverse.
    WindowViewModel viewModel;
    WindowPresenter presenter{&viewModel};
    GlobalShortcuts shortcuts{&viewModel, &presenter};
};

TEST_F(ShellFixture, ShowInterfaceShortcutOpensThePanelUnderTheStatusItemAndASecondPressHidesIt) {
    // Compares the whole list, so a second shortcut registered by default would fail here too.
    ASSERT_EQ(shortcuts.registeredGlobalShortcuts(), std::vector<ShortcutKey>{ShortcutKey::showInterface});

    QSystemTrayIcon tray(squareIcon());
    tray.show();
    // The tray embeds the icon some time after show(), and the geometry stays empty until then.
    // The expected panel position is computed from it.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !tray.geometry().isEmpty(); }, std::chrono::seconds(20)))
        << "the tray icon was not embedded";
    presenter.setStatusItem(&tray);

    // Another program's window is active when the shortcut is pressed.
    qmtest::TestWindowProcess other({"--title", "frontmost"});
    const quint32 otherWindow = other.waitForWindow();
    ASSERT_NE(otherWindow, 0u) << other.describe();
    // The key must not be sent before this window is active, since the test later expects the
    // presenter to have remembered exactly this window.
    ASSERT_TRUE(qmtest::waitUntil([&] { return run("xdotool", {"getactivewindow"}).toUInt() == otherWindow; },
                                  std::chrono::seconds(20)));

    xdotoolKey("ctrl+shift+v"); // the default: Shift-Command-V
    ASSERT_TRUE(qmtest::waitUntil([&] { return presenter.isFloatPanelVisible(); }, std::chrono::seconds(10)));
    FloatPanel* panel = presenter.floatPanel();
    EXPECT_EQ(presenter.windowActiveBeforePanel(), otherWindow);
    // It takes the keyboard focus, so that losing it can dismiss it.
    EXPECT_TRUE(qmtest::waitUntil(
        [&] { return run("xdotool", {"getactivewindow"}).toULongLong() == quint64(panel->winId()); },
        std::chrono::seconds(10)));

    // One point under the item, its left edge at the item's, inside the visible frame.
    const platform::Rect item = platform::flippedFromQt(QRectF(tray.geometry()));
    const auto screen = presenter.environment().mainScreen();
    ASSERT_TRUE(screen);
    const platform::Rect visible = screen->visibleFrame;
    const platform::Size size = panel->frame().size;
    // Keeps 20 points free at the right. With a visible width of 1440 and a panel 400 wide, the
    // left edge may be at most 1020: an item at 1300 gives 1020, one at 500 gives 500.
    const double expectedX = std::min(std::max(item.minX(), visible.minX()), visible.maxX() - size.width - 20);
    // Y grows upwards here, so "under the item" is a smaller y and maxY is the panel's top. An
    // item whose minY is 875 gives a top of 874; an item at the very bottom gives the panel's own
    // height above the visible minimum.
    const double expectedTop = std::max(item.minY() - 1, visible.minY() + size.height);
    ASSERT_TRUE(qmtest::waitUntil(
        [&] {
            const platform::Rect f = panel->frame();
            return std::abs(f.minX() - expectedX) < 1 && std::abs(f.maxY() - expectedTop) < 1;
        },
        std::chrono::seconds(10)))
        << platform::rectToString(panel->frame()).toStdString() << " expected top-left " << expectedX << ", "
        << expectedTop << " under " << platform::rectToString(item).toStdString();

    xdotoolKey("ctrl+shift+v");
    EXPECT_TRUE(qmtest::waitUntil([&] { return !presenter.isFloatPanelVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(panel->windowOpacity(), 1.0);
}

TEST_F(ShellFixture, EmptyClipboardShortcutEmptiesAClipboardAnotherProgramOwns) {
    // Command-Option-E.
    sharedDefaults().set(rawValue(ShortcutKey::emptyClipboard),
                         QVariantMap{{"charactersIgnoringModifiers", "e"},
                                     {"keyCode", 14},
                                     {"characters", "´"},
                                     {"modifierFlags", qint64(0x100000 | 0x80000)}});
    // registerShortcuts() is not called again: the changed setting has to be picked up on its own,
    // and a key sent before that would be lost.
    ASSERT_TRUE(qmtest::waitUntil(
        [&] {
            const auto keys = shortcuts.registeredGlobalShortcuts();
            return std::find(keys.begin(), keys.end(), ShortcutKey::emptyClipboard) != keys.end();
        },
        std::chrono::seconds(10)));

    // xclip keeps the selection from a process of its own until someone else takes it.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-i"});
    ASSERT_TRUE(xclip.waitForStarted(5000));
    xclip.write("copied elsewhere");
    // xclip reads its input to the end before it offers the text, so the channel has to be closed.
    xclip.closeWriteChannel();
    // Without this check the final one could pass simply because the text had never reached the
    // clipboard.
    ASSERT_TRUE(qmtest::waitUntil([] { return clipboardText() == "copied elsewhere"; }, std::chrono::seconds(20)));

    xdotoolKey("ctrl+alt+e");
    EXPECT_TRUE(qmtest::waitUntil([] { return clipboardText().isEmpty(); }, std::chrono::seconds(10)))
        << clipboardText().toStdString();
    // SetUp does not clear this setting. Left behind, it would add a second shortcut to the list
    // the first test compares.
    sharedDefaults().remove(rawValue(ShortcutKey::emptyClipboard));
    xclip.waitForFinished(5000);
}

} // namespace
