#pragma once
// The sound played when a copy was captured, and the desktop's do-not-disturb state that can
// silence it.
//
// A sound name is one of the sounds the program ships ("Frog", the default) or a path to a sound
// file. The sound is played by the desktop's sound player (pw-play, paplay or aplay, started with
// an argument list); without one, nothing is played.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct CaptureSound {
    // The sounds the program ships, by name.
    static const QStringList& shippedSoundNames();
    // The WAV bytes of a shipped sound (none for other names).
    static std::optional<QByteArray> shippedSoundData(const QString& name);
    // The file to play for `name`: a shipped sound (written into the cache folder on first use),
    // else `name` taken as the path of a readable file; none otherwise.
    static std::optional<QString> soundFile(const QString& name);

    // The program and arguments that play `file` at `volume` (0-1); none without a player.
    struct Command {
        QString program;
        QStringList arguments;
    };
    static std::optional<Command> playerCommand(const QString& file, double volume);

    // Plays the sound `name` at `volume`; false when there is nothing to play or no player.
    static bool play(const QString& name, double volume);
};

struct FocusStatus {
    // Asks the desktop whether do-not-disturb is on; `done` runs on the main thread with true
    // only when the desktop says so (no answer, or a desktop that does not tell, counts as off).
    // Reads the notification server's "Inhibited" property, else the desktop settings portal's
    // banner setting.
    static void queryFocused(std::function<void(bool focused)> done);
};
