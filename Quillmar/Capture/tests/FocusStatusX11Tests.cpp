// Do-not-disturb on the session bus: the notification server's "Inhibited" property silences
// the capture sound when the setting asks for it.
#include "Platform/Core/Paths.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/CaptureSound.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "testing/TestSupport.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

class FakeNotificationServer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    explicit FakeNotificationServer(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool inhibited() const { return on; }
    bool on = false;
};

namespace {

std::optional<bool> ask() {
    std::optional<bool> answer;
    FocusStatus::queryFocused([&](bool focused) { answer = focused; });
    qmtest::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(10));
    return answer;
}

} // namespace

TEST(FocusStatus, TheNotificationServerDecides) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    // Without a server (and without the settings portal): not focused.
    EXPECT_EQ(ask(), false);

    QObject root;
    auto* server = new FakeNotificationServer(&root);
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/Notifications", &root, QDBusConnection::ExportAdaptors));
    ASSERT_TRUE(bus.registerService("org.freedesktop.Notifications"));
    EXPECT_EQ(ask(), false);
    server->on = true;
    EXPECT_EQ(ask(), true);

    // The capture sound is skipped while do-not-disturb is on and the setting asks for it.
    const QString dir = platform::paths::privateTempDir() + "/focus-player";
    QDir().mkpath(dir);
    const QString log = dir + "/played.txt";
    {
        QFile f(dir + "/aplay");
        f.open(QIODevice::WriteOnly);
        f.write(QString("#!/bin/sh\necho played >> '%1'\n").arg(log).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.toUtf8());
    sharedDefaults().set(SettingsKey::soundEffectName, "Frog");
    sharedDefaults().set(SettingsKey::stopPlayingSoundInFocusMode, true);
    PasteboardMonitor::playCaptureSound();
    // Then with do-not-disturb off: played (the first one would have been written before it).
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    server->on = false;
    PasteboardMonitor::playCaptureSound();
    EXPECT_TRUE(qmtest::waitUntil([&] { return QFile::exists(log); }, std::chrono::seconds(20)));
    qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "played\n");
    qputenv("PATH", oldPath);
    sharedDefaults().remove(SettingsKey::soundEffectName);
    sharedDefaults().remove(SettingsKey::stopPlayingSoundInFocusMode);
    bus.unregisterService("org.freedesktop.Notifications");
}

#include "FocusStatusX11Tests.moc"
