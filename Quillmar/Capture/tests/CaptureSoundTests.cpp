// The capture sound: the shipped sounds, sound files by path, and the player's command line.
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/CaptureSound.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A stand-in sound player on PATH that writes its arguments to a file.
struct FakePlayer {
    // Each player gets a directory of its own, so a log left by an earlier player in the same
    // process is not read as this one's.
    static int& serial() {
        static int n = 0;
        return n;
    }
    // The members initialise in this order: `log` is built from `dir`, and `oldPath` takes PATH
    // before the constructor body replaces it.
    QString dir = platform::paths::privateTempDir() + "/fake-player-" + QString::number(++serial());
    QString log = dir + "/played.txt";
    QByteArray oldPath = qgetenv("PATH");
    explicit FakePlayer(const QString& name) {
        QDir().mkpath(dir);
        QFile::remove(log);
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The shell's printf repeats its format for each argument, so one call with three
        // arguments logs three lines. Appending keeps the lines of earlier calls.
        f.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(log).toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // PATH is replaced rather than extended, so a real player installed on the machine cannot
        // be picked instead of the named one.
        qputenv("PATH", dir.toUtf8());
    }
    ~FakePlayer() { qputenv("PATH", oldPath); }
    QStringList played() const {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace

TEST(CaptureSound, TheShippedSoundIsAPlayableWaveFile) {
    ASSERT_TRUE(CaptureSound::shippedSoundNames().contains("Frog"));
    const auto data = CaptureSound::shippedSoundData("Frog");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(data->startsWith("RIFF"));
    // A wave file starts with "RIFF" and a four-byte size, so the form and first chunk name are at
    // offset 8.
    EXPECT_EQ(data->mid(8, 8), "WAVEfmt ");
    EXPECT_GT(data->size(), 1000);

    const auto file = CaptureSound::soundFile("Frog");
    ASSERT_TRUE(file.has_value());
    QFile f(*file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), *data);
    EXPECT_TRUE(file->startsWith(platform::paths::cacheDir()));
}

TEST(CaptureSound, NamesThatAreNeitherShippedNorReadableFilesGiveNoSound) {
    EXPECT_FALSE(CaptureSound::soundFile("").has_value());
    EXPECT_FALSE(CaptureSound::soundFile("Basso").has_value());
    EXPECT_FALSE(CaptureSound::soundFile("/no/such/sound.wav").has_value());
    EXPECT_FALSE(CaptureSound::soundFile("relative.wav").has_value());
    // The space in the name must survive. Four bytes are no playable wave, yet the path comes back
    // unchanged: a file given by path is not checked for its format.
    const QString own = platform::paths::privateTempDir() + "/own sound.wav";
    QFile f(own);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
    f.close();
    EXPECT_EQ(CaptureSound::soundFile(own), own);
}

TEST(CaptureSound, PlayersGetTheFileAsOneArgumentWithTheVolume) {
    // The file is not created, as only the command is examined. The semicolon and spaces would
    // split it in a shell, so it has to stay a single argument.
    const QString file = platform::paths::privateTempDir() + "/a; rm -rf x.wav";
    {
        FakePlayer p("paplay");
        const auto cmd = CaptureSound::playerCommand(file, 0.5);
        ASSERT_TRUE(cmd.has_value());
        // Full volume is 65536 here: 0.5 gives 32768, and 7.0 is limited to 1.0 and gives 65536.
        EXPECT_EQ(cmd->arguments, (QStringList{"--volume=32768", "--", file}));
        EXPECT_EQ(CaptureSound::playerCommand(file, 7.0)->arguments.first(), "--volume=65536");
    }
    {
        FakePlayer p("pw-play");
        // This player takes the volume as a fraction with three decimals, not as a scaled integer.
        EXPECT_EQ(CaptureSound::playerCommand(file, 0.25)->arguments, (QStringList{"--volume=0.250", "--", file}));
    }
    {
        // PATH now holds one executable whose name is not a known player, so there is no command
        // and playing reports failure.
        FakePlayer p("nothing-here");
        EXPECT_FALSE(CaptureSound::playerCommand(file, 1).has_value());
        EXPECT_FALSE(CaptureSound::play("Frog", 1));
    }
}

TEST(CaptureSound, TheCaptureSoundFollowsTheSettings) {
    FakePlayer p("aplay");
    auto& d = sharedDefaults();
    d.set(SettingsKey::stopPlayingSoundInFocusMode, false);
    d.set(SettingsKey::soundEffectName, "");
    PasteboardMonitor::playCaptureSound();
    d.set(SettingsKey::soundEffectName, "Frog");
    PasteboardMonitor::playCaptureSound();
    // One play logs three arguments, written by another process, hence the wait. The exact
    // comparison below also fails if more than one play was logged by then.
    ASSERT_TRUE(qmtest::waitUntil([&] { return p.played().size() >= 3; }, std::chrono::seconds(20)));
    const QStringList args = p.played();
    EXPECT_EQ(args, (QStringList{"-q", "--", *CaptureSound::soundFile("Frog")}));
    d.remove(SettingsKey::soundEffectName);
    d.remove(SettingsKey::stopPlayingSoundInFocusMode);
}
