/*
 * Plays a capture sound through an external player, and separately asks the desktop whether
 * notifications are held back. A sound name becomes a file on disk, then a command line for the
 * first player found, then a detached process; a step that yields nothing makes play() return
 * false. The built-in sound is computed and kept in the cache folder, because the players take a
 * path. The notification answer arrives later through the event loop, so the calling thread needs
 * one running.
 */
#include "Quillmar/Capture/CaptureSound.h"

#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

void putLE(QByteArray& out, quint32 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xff));
}

// A short croak: two falling low tones with a rough, pulsed envelope, 16-bit mono PCM.
QByteArray synthesizeFrog() {
    constexpr int rate = 22050;
    constexpr double seconds = 0.28;
    const int samples = int(rate * seconds);
    QByteArray pcm;
    pcm.reserve(samples * 2);
    double phase = 0;
    for (int n = 0; n < samples; ++n) {
        const double t = double(n) / rate;
        const bool second = t > 0.14;
        const double local = second ? t - 0.14 : t;
        const double freq = (second ? 210.0 : 260.0) - 300.0 * local;
        // Phase is summed sample by sample because the frequency keeps falling (260 to 218 Hz,
        // then 210 to 168); multiplying the current frequency by t would bend the glide.
        phase += 2 * M_PI * freq / rate;
        // The half sine is near zero at both ends of each tone, which hides the jump between them;
        // the second factor pulses between 0.2 and 1.0 at 45 Hz.
        const double envelope = std::sin(M_PI * std::min(1.0, local / 0.14)) * (0.6 + 0.4 * std::sin(2 * M_PI * 45 * t));
        const double wave = 0.7 * std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.15 * std::sin(3 * phase);
        // The three partials sum to at most 1.15, and 0.6 brings that to 0.69, so the clamp is
        // only a guard for the 16-bit range.
        const auto value = qint16(std::lround(std::clamp(wave * envelope * 0.6, -1.0, 1.0) * 32767));
        putLE(pcm, quint16(value), 2);
    }
    QByteArray wav("RIFF");
    // The size counts what follows these first 8 bytes: 4 for WAVE, 24 for the format chunk, 8 for
    // the data header, then the PCM. 6174 samples make 12348 bytes, so 12384 is written.
    putLE(wav, quint32(36 + pcm.size()), 4);
    wav += "WAVEfmt ";
    putLE(wav, 16, 4);
    putLE(wav, 1, 2);        // PCM
    putLE(wav, 1, 2);        // mono
    putLE(wav, rate, 4);
    putLE(wav, rate * 2, 4); // bytes per second
    putLE(wav, 2, 2);        // block size
    putLE(wav, 16, 2);       // bits
    wav += "data";
    putLE(wav, quint32(pcm.size()), 4);
    return wav + pcm;
}

} // namespace

const QStringList& CaptureSound::shippedSoundNames() {
    static const QStringList names = {QStringLiteral("Frog")};
    return names;
}

std::optional<QByteArray> CaptureSound::shippedSoundData(const QString& name) {
    if (name == QLatin1String("Frog")) {
        static const QByteArray frog = synthesizeFrog();
        return frog;
    }
    return std::nullopt;
}

std::optional<QString> CaptureSound::soundFile(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    if (const auto data = shippedSoundData(name)) {
        const QString dir = platform::paths::cacheDir() + QStringLiteral("/sounds");
        const QString path = dir + "/" + name + QStringLiteral(".wav");
        QFile existing(path);
        // Comparing the bytes reuses a good copy and replaces a stale or cut-off one.
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == *data) return path;
        platform::paths::makePrivateFolder(dir);
        // QSaveFile puts the new file in place only on commit, so a player does not open a
        // half-written one.
        QSaveFile f(path);
        const bool opened = f.open(QIODevice::WriteOnly);
        if (opened) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!opened || f.write(*data) != data->size() || !f.commit()) {
            log().error("Cannot write the sound %{public}s: %{public}s", name, f.errorString());
            return std::nullopt;
        }
        return path;
    }
    const QFileInfo info(name);
    // A relative path is refused, since its meaning would depend on the working directory.
    if (info.isAbsolute() && info.isFile() && info.isReadable()) return info.absoluteFilePath();
    return std::nullopt;
}

std::optional<CaptureSound::Command> CaptureSound::playerCommand(const QString& file, double volume) {
    // std::clamp would let NaN through, so this comes first; infinities also become full volume.
    if (!std::isfinite(volume)) volume = 1.0;
    volume = std::clamp(volume, 0.0, 1.0);
    if (const QString p = QStandardPaths::findExecutable(QStringLiteral("pw-play")); !p.isEmpty())
        return Command{p, {QStringLiteral("--volume=%1").arg(volume, 0, 'f', 3), QStringLiteral("--"), file}};
    // paplay takes an integer where 65536 is full volume, so 0.5 becomes 32768; pw-play above gets
    // 0.500.
    if (const QString p = QStandardPaths::findExecutable(QStringLiteral("paplay")); !p.isEmpty())
        return Command{p, {QStringLiteral("--volume=%1").arg(int(std::lround(volume * 65536))), QStringLiteral("--"), file}};
    if (const QString p = QStandardPaths::findExecutable(QStringLiteral("aplay")); !p.isEmpty())
        return Command{p, {QStringLiteral("-q"), QStringLiteral("--"), file}};
    return std::nullopt;
}

bool CaptureSound::play(const QString& name, double volume) {
    const auto file = soundFile(name);
    if (!file) return false;
    const auto command = playerCommand(*file, volume);
    if (!command) return false;
    // True means the player was started, not that it played the sound.
    return QProcess::startDetached(command->program, command->arguments);
}

void FocusStatus::queryFocused(std::function<void(bool)> done) {
    // The timer and the bus replies race to answer and share this one callback. It is emptied
    // before it is called, so the first answer wins and later ones, even from within the callback,
    // do nothing.
    auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto once = [finish](bool focused) {
        if (!*finish) return;
        auto f = std::move(*finish);
        *finish = nullptr;
        f(focused);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(0, [once] { once(false); });
        return;
    }
    // Never wait long for a desktop that does not answer.
    QTimer::singleShot(1500, [once] { once(false); });

    // Asked only when the notification service gives no boolean. Each call may take 1000 ms, so
    // two unanswered ones could take 2000; the timer above answers false at 1500.
    auto askPortal = [bus, once]() mutable {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                        QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        m << QStringLiteral("org.gnome.desktop.notifications") << QStringLiteral("show-banners");
        auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 1000));
        QObject::connect(w, &QDBusPendingCallWatcher::finished, [once](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<QDBusVariant> reply = *w;
            if (reply.isError()) return once(false);
            QVariant v = reply.value().variant();
            // The portal wraps the value once more.
            if (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
            // Banners switched off count as focused; a value that is not a boolean counts as not
            // focused.
            once(v.metaType().id() == QMetaType::Bool && !v.toBool());
        });
    };

    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("Inhibited");
    auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, 1000));
    QObject::connect(w, &QDBusPendingCallWatcher::finished, [once, askPortal](QDBusPendingCallWatcher* w) mutable {
        w->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *w;
        if (!reply.isError()) {
            const QVariant v = reply.value().variant();
            if (v.metaType().id() == QMetaType::Bool) return once(v.toBool());
        }
        askPortal();
    });
}
