/*
 * Tests the notch check from missing input to the stored opt-out, and the order in which a
 * bundle's name is chosen. The fixture stands in for hardware and user: a fake area provider
 * supplies the notch, an alert runner records the box and returns a preset answer, and a log sink
 * collects the messages. Tests then compare log lines, alert count and stored key after calling
 * the check.
 */
#include "NotchWarningKit/NotchWarning.h"

#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using platform::Rect;

namespace {

// The sink and the runner capture this fixture, so TearDown() has to unhook both before the object
// goes away. The opt-out key is removed on both sides of a test, since a leftover value would
// silence the next check.
class NotchWarningTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults::UserDefaults::standard().remove(notch::kDontPromptKey);
        screen = QGuiApplication::primaryScreen();
        ASSERT_TRUE(screen);
        sink = platform::Logger::addSink([this](const platform::LogEntry& e) {
            // The sink may receive messages of other categories, which would upset the line counts
            // and positions the tests rely on.
            if (e.category == "NotchWarningKit") lines << e.message;
        });
        notch::setAlertRunner([this](QMessageBox& box) {
            // Copies what the tests need while the box exists; it is a local of the check and is
            // gone once that returns.
            ++alerts;
            title = box.text();
            message = box.informativeText();
            icon = box.icon();
            buttons.clear();
            for (auto* b : box.buttons()) buttons << b->text();
            return answer;
        });
    }
    void TearDown() override {
        platform::Logger::removeSink(sink);
        notch::setAlertRunner(nullptr);
        notch::setAuxiliaryAreaProvider(nullptr);
        defaults::UserDefaults::standard().remove(notch::kDontPromptKey);
    }
    // A 1440-wide panel at the top with the notch between x = 600 and x = 800.
    void installNotch() {
        // Ignores its argument, so any non-null screen has this notch. It spans x 600 to 800 and y
        // 1050 to 1080.
        notch::setAuxiliaryAreaProvider([](const QScreen*) {
            return notch::AuxiliaryAreas{Rect(0, 1050, 600, 30), Rect(800, 1050, 640, 30)};
        });
    }

    const QScreen* screen = nullptr;
    int sink = 0;
    QStringList lines;
    int alerts = 0;
    int answer = notch::firstButton;
    QString title, message;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

} // namespace

TEST_F(NotchWarningTest, NoNotchNoLogNoAlert) {
    // The frame lies where installNotch() would put the notch, so it is the absent provider that
    // ends this check.
    notch::showNotchWarningIfNeeded(Rect(700, 1050, 22, 22), screen);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(alerts, 0);
    // Missing pieces end the check the same way.
    installNotch();
    // With a notch installed, the missing frame or screen is now the reason for stopping.
    notch::showNotchWarningIfNeeded(std::nullopt, screen);
    notch::showNotchWarningIfNeeded(Rect(700, 1050, 22, 22), nullptr);
    showNotchWarningIfNeeded(static_cast<QSystemTrayIcon*>(nullptr));
    QSystemTrayIcon tray; // no tray on this display: no geometry
    showNotchWarningIfNeeded(&tray);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(alerts, 0);
}

TEST_F(NotchWarningTest, NotchAreaAndOverlap) {
    EXPECT_EQ(notch::notchArea({Rect(0, 1050, 600, 30), Rect(800, 1050, 640, 30)}), Rect(600, 1050, 200, 30));
    installNotch();
    struct Case {
        const char* what;
        Rect frame;
        bool warns;
    };
    // The edge cases turn on single points. A frame at x 799 shares one point of width with the
    // notch, which ends at 800. One at 578 ends at 578 + 22 = 600, and one at y 1028 ends at 1050:
    // both merely touch, and touching is no overlap.
    const Case cases[] = {
        {"inside", Rect(690, 1052, 22, 22), true},
        {"one point over the right edge", Rect(799, 1050, 22, 22), true},
        {"touching the right edge", Rect(800, 1050, 22, 22), false},
        {"touching the left edge", Rect(578, 1050, 22, 22), false},
        {"elsewhere on the panel", Rect(1200, 1050, 22, 22), false},
        {"below the panel", Rect(700, 1028, 22, 22), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines.clear();
        alerts = 0;
        notch::showNotchWarningIfNeeded(c.frame, screen);
        // Fatal, because the next checks index the first two lines. Those two are logged whether
        // or not the frames overlap; the third line comes with an overlap only.
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], "The status item frame is " + platform::rectToString(c.frame));
        EXPECT_EQ(lines[1], "The black hole area is {{600, 1050}, {200, 30}}");
        EXPECT_EQ(lines.contains("The black hole area covered the status item"), c.warns);
        EXPECT_EQ(alerts, c.warns ? 1 : 0);
    }
}

TEST_F(NotchWarningTest, AlertTextsAndAnswers) {
    installNotch();
    // The message is built from the application's display name at the time of the check, so it
    // must be set before the call.
    qApp->setApplicationDisplayName("Quillmar");
    notch::showNotchWarningIfNeeded(Rect(700, 1050, 22, 22), screen);
    ASSERT_EQ(alerts, 1);
    EXPECT_EQ(title, "The status bar icon is covered by the notch and cannot be displayed");
    EXPECT_EQ(message, "Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that Quillmar's "
                       "status bar icons can be displayed properly.");
    EXPECT_EQ(buttons, (QStringList{"OK", "Don't prompt next time"}));
    EXPECT_EQ(icon, QMessageBox::Critical);

    // "OK" changes nothing: the next check warns again.
    EXPECT_FALSE(defaults::UserDefaults::standard().hasStoredValue(notch::kDontPromptKey));
    // The same overlap is answered with the second button this time, which is what stores the key.
    answer = notch::secondButton;
    notch::showNotchWarningIfNeeded(Rect(700, 1050, 22, 22), screen);
    EXPECT_EQ(alerts, 2);
    EXPECT_TRUE(defaults::UserDefaults::standard().boolValue(notch::kDontPromptKey));

    // After "Don't prompt next time" the check does nothing at all.
    lines.clear();
    // Notch and frame are unchanged, so the stored key alone accounts for the silence. No log
    // lines means that the check stopped before it compared any areas.
    notch::showNotchWarningIfNeeded(Rect(700, 1050, 22, 22), screen);
    EXPECT_EQ(alerts, 2);
    EXPECT_TRUE(lines.isEmpty());
}

// Walks the four lookups in order, then the fallback. The number 3 and the empty string mark the
// border between what is skipped and what is accepted.
TEST(BundleDisplayNameTest, FirstStringInOrder) {
    struct Case {
        const char* what;
        QVariantMap localized, info;
        QString expected;
    };
    const Case cases[] = {
        {"localised display name first", {{"CFBundleDisplayName", "Anzeige"}, {"CFBundleName", "Name"}}, {{"CFBundleDisplayName", "Plain"}}, "Anzeige"},
        {"localised name next", {{"CFBundleName", "Name"}}, {{"CFBundleDisplayName", "Plain"}}, "Name"},
        {"plain display name", {}, {{"CFBundleDisplayName", "Plain"}, {"CFBundleName", "PlainName"}}, "Plain"},
        {"only the plain name", {}, {{"CFBundleName", "PlainName"}}, "PlainName"},
        {"an empty string counts", {{"CFBundleDisplayName", ""}}, {{"CFBundleName", "PlainName"}}, ""},
        {"other kinds move on", {{"CFBundleDisplayName", 3}}, {{"CFBundleName", "PlainName"}}, "PlainName"},
        {"nothing", {}, {}, "Unkown App"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ((Bundle{c.localized, c.info}.displayName()), c.expected);
    }
    // Differs from the name the alert test sets, so a value kept from an earlier call would be
    // noticed.
    qApp->setApplicationDisplayName("Quillmar Test");
    EXPECT_EQ(Bundle::main().displayName(), "Quillmar Test");
}
