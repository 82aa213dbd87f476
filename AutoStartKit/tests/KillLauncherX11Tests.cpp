// The quit request to the login launcher, on the session bus of the test's private desktop.
#include "AutoStartKit/AutoStart.h"
#include "testing/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>

#include <gtest/gtest.h>

namespace {

struct TestHelper : AutoStartProtocol<TestHelper> {
    static QString helperSuffix() { return "Helper"; }
};

// Plays the launcher: a connection of its own that may own the launcher's name and counts the
// signals it receives.
class FakeLauncher : public QObject {
    Q_OBJECT
public:
    FakeLauncher() : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-launcher")) {
        bus.connect(QString(), autostart::launcher::kObjectPath, autostart::launcher::kInterface,
                    autostart::launcher::kKillLauncher, this, SLOT(onKill(QString)));
        bus.connect(QString(), "/test", "test.Sentinel", "done", this, SLOT(onSentinel()));
    }
    ~FakeLauncher() override { QDBusConnection::disconnectFromBus("fake-launcher"); }

    // Everything the program's connection sent before this has arrived once it is seen.
    bool flush() {
        const int before = sentinels;
        QDBusConnection::sessionBus().send(QDBusMessage::createSignal("/test", "test.Sentinel", "done"));
        return qmtest::waitUntil([&] { return sentinels > before; }, std::chrono::seconds(10));
    }

    QDBusConnection bus;
    QStringList kills;
    int sentinels = 0;

public slots:
    void onKill(const QString& object) { kills << object; }
    void onSentinel() { ++sentinels; }
};

} // namespace

TEST(KillLauncherTest, SentOnlyWhileTheLauncherRuns) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    FakeLauncher launcher;
    ASSERT_TRUE(launcher.bus.isConnected());

    TestHelper::killLauncherIfRunning();
    EXPECT_FALSE(autostart::Operations::killLauncherIfRunning(TestHelper::helperBundleIdentifier()));
    ASSERT_TRUE(launcher.flush());
    EXPECT_TRUE(launcher.kills.isEmpty());

    ASSERT_TRUE(launcher.bus.registerService(autostart::launcher::kLauncherServiceName));
    ASSERT_TRUE(qmtest::waitUntil([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered("app.quillmar.Quillmar.Helper").value();
    }));
    TestHelper::killLauncherIfRunning();
    ASSERT_TRUE(launcher.flush());
    EXPECT_EQ(launcher.kills, QStringList{"app.quillmar.Quillmar"});

    launcher.bus.unregisterService(autostart::launcher::kLauncherServiceName);
    ASSERT_TRUE(qmtest::waitUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered("app.quillmar.Quillmar.Helper").value();
    }));
    TestHelper::killLauncherIfRunning();
    ASSERT_TRUE(launcher.flush());
    EXPECT_EQ(launcher.kills.size(), 1);
}

#include "KillLauncherX11Tests.moc"
