#include "Platform/Desktop/Opener.h"

#include "Platform/Core/Logger.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace desktop {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Opener");
    return l;
}

bool startProgram(const QString& name, const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
        log().error("%{public}s is not installed", name);
        return false;
    }
    if (!QProcess::startDetached(program, args)) {
        log().error("Could not start %{public}s", name);
        return false;
    }
    return true;
}
} // namespace

bool openURL(const QUrl& url) {
    if (!url.isValid() || url.scheme().isEmpty()) {
        log().error("Not a URL: %{public}s", platform::redactedURL(url));
        return false;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    if (text.startsWith('-')) return false; // would read as an option
    return startProgram("xdg-open", {text});
}

bool openFile(const QString& path) {
    if (path.isEmpty()) return false;
    return openURL(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void revealFile(const QString& path, std::function<void(bool)> done) { revealFiles({path}, std::move(done)); }

void revealFiles(const QStringList& paths, std::function<void(bool)> done) {
    if (paths.isEmpty()) return;
    QStringList uris;
    for (const QString& p : paths) uris << QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath()).toString(QUrl::FullyEncoded);
    const QString abs = QFileInfo(paths.first()).absoluteFilePath();
    auto fallBack = [abs, done] {
        openFile(QFileInfo(abs).absolutePath());
        if (done) done(false);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return fallBack();
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, fallBack, done] {
        const QDBusPendingReply<> reply = *watcher;
        watcher->deleteLater();
        if (reply.isError()) {
            log().info("No file manager took the file (%{public}s); opening its folder", reply.error().name());
            fallBack();
            return;
        }
        if (done) done(true);
    });
}

OpenDecision openDecision(const QUrl& url) {
    if (!url.isValid()) return OpenDecision::refuse;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return url.host().isEmpty() ? OpenDecision::refuse : OpenDecision::open;
    if (scheme == QLatin1String("mailto")) return OpenDecision::open;
    if (scheme != QLatin1String("file") || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return OpenDecision::refuse;
    const QFileInfo link(url.toLocalFile());
    if (!link.isAbsolute() || !link.exists()) return OpenDecision::refuse;
    const QFileInfo info(link.canonicalFilePath());
    if (info.isDir()) return OpenDecision::open;
    if (!info.isFile()) return OpenDecision::refuse; // sockets, devices, pipes
    if (info.isExecutable()) return OpenDecision::reveal;
    static const QStringList kRunnable = {
        "application/x-executable", "application/x-sharedlib", "application/x-desktop", "application/x-shellscript",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi", "application/vnd.appimage",
        "application/x-java-archive", "application/x-deb", "application/vnd.flatpak.ref", "application/x-pie-executable",
    };
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString& runnable : kRunnable)
        if (type.inherits(runnable)) return OpenDecision::reveal;
    // A desktop entry by name, whatever its content claims.
    if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) return OpenDecision::reveal;
    return OpenDecision::open;
}

bool openSafely(const QUrl& url) {
    switch (openDecision(url)) {
    case OpenDecision::open: return url.isLocalFile() ? openFile(url.toLocalFile()) : openURL(url);
    case OpenDecision::reveal:
        log().info("A file that would run is shown in the file manager instead of being opened");
        revealFile(url.toLocalFile());
        return true;
    case OpenDecision::refuse:
        log().info("Not opened: %{public}s", platform::redactedURL(url));
        return false;
    }
    return false;
}

bool composeMail(const MailDraft& draft) {
    QStringList args{"--utf8"};
    if (!draft.subject.isEmpty()) args << "--subject" << draft.subject;
    if (!draft.body.isEmpty()) args << "--body" << draft.body;
    for (const QString& file : draft.attachments) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable()) {
            log().error("Attachment %{public}s is not a readable file", info.fileName());
            return false;
        }
        args << "--attach" << info.absoluteFilePath();
    }
    for (const QString& to : draft.to) {
        const QString t = to.trimmed();
        if (t.isEmpty() || t.startsWith('-') || !t.contains('@') || t.contains(QRegularExpression("[\\s,;<>]"))) {
            log().error("Not a mail address: %{public}s", t);
            return false;
        }
        args << t;
    }
    return startProgram("xdg-email", args);
}

} // namespace desktop
