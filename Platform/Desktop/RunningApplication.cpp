#include "Platform/Desktop/RunningApplication.h"

#include "Platform/Desktop/X11Windows.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QThread>

namespace desktop {

namespace {

QByteArray pngOf(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool onMainThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Icons by entry path and icon name: rendering one costs far more than looking it up.
QHash<QString, QByteArray>& iconCache() {
    static QHash<QString, QByteArray> cache;
    return cache;
}

} // namespace

QByteArray iconPNGForEntry(const DesktopEntry& entry, int size) {
    Q_ASSERT_X(onMainThread(), "iconPNGForEntry", "icons are rendered on the main thread");
    if (entry.icon.isEmpty() || !onMainThread()) return {};
    const QString key = entry.icon + "|" + QString::number(size);
    if (auto it = iconCache().constFind(key); it != iconCache().constEnd()) return *it;
    QIcon icon;
    if (QFileInfo(entry.icon).isAbsolute()) icon = QIcon(entry.icon);
    else icon = QIcon::fromTheme(entry.icon);
    QByteArray png;
    if (!icon.isNull()) png = pngOf(icon.pixmap(size, size).toImage());
    iconCache().insert(key, png);
    return png;
}

QByteArray iconPNGForFile(const QString& path, int size) {
    auto entry = DesktopEntryIndex::shared().byPath(path);
    return entry ? iconPNGForEntry(*entry, size) : QByteArray();
}

RunningApplication RunningApplication::forDesktopEntry(const DesktopEntry& entry) {
    RunningApplication app;
    app.bundleIdentifier = entry.id;
    app.localizedName = entry.name;
    app.bundlePath = entry.path;
    app.iconPNG = iconPNGForEntry(entry);
    return app;
}

RunningApplication RunningApplication::forWindow(std::uint32_t window) {
    RunningApplication app;
    app.window = window;
    if (!window) return app;
    auto& index = DesktopEntryIndex::shared();
    if (auto pid = x11::cardinalProperty(window, "_NET_WM_PID")) {
        app.processIdentifier = *pid;
        const QString exe = QFileInfo(QString("/proc/%1/exe").arg(*pid)).symLinkTarget();
        app.executablePath = exe;
    }
    const DesktopEntry* entry = nullptr;
    if (auto gtk = x11::stringProperty(window, "_GTK_APPLICATION_ID"); gtk && !gtk->isEmpty()) entry = index.byId(*gtk);
    if (!entry)
        if (auto kde = x11::stringProperty(window, "_KDE_NET_WM_DESKTOP_FILE"); kde && !kde->isEmpty()) entry = index.byId(*kde);
    const auto [instance, wmClass] = x11::wmClass(window);
    if (!entry && (!instance.isEmpty() || !wmClass.isEmpty())) entry = index.byWindowClass(instance, wmClass);
    if (!entry && !app.executablePath.isEmpty()) entry = index.byExecutable(app.executablePath);

    if (entry) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
        app.bundlePath = entry->path;
        app.iconPNG = iconPNGForEntry(*entry);
    } else {
        const QString name = !wmClass.isEmpty() ? wmClass : instance;
        app.bundleIdentifier = name;
        app.localizedName = name;
    }
    if (app.iconPNG.isEmpty()) app.iconPNG = pngOf(x11::windowIcon(window, 128));
    return app;
}

RunningApplication RunningApplication::forSelectionOwner(const char* selection) {
    const x11::Window owner = x11::selectionOwner(selection);
    if (!owner) return {};
    // Owner windows are often hidden helpers without properties of their own; the client
    // leader carries them for the whole client.
    for (const x11::Window w : {owner, x11::clientLeader(owner)}) {
        if (!w) continue;
        const bool described = x11::cardinalProperty(w, "_NET_WM_PID") || !x11::wmClass(w).second.isEmpty() ||
                               x11::stringProperty(w, "_GTK_APPLICATION_ID");
        if (!described) continue;
        RunningApplication app = forWindow(w);
        if (app.processIdentifier == QCoreApplication::applicationPid()) return {};
        if (app.hasBundleIdentifier()) return app;
    }
    // Nothing on the windows: the process behind the owner's connection.
    const auto pid = x11::clientProcess(owner);
    if (!pid || *pid == 0) return {};
    if (qint64(*pid) == QCoreApplication::applicationPid()) return {};
    RunningApplication app;
    app.window = owner;
    app.processIdentifier = *pid;
    app.executablePath = QFileInfo(QString("/proc/%1/exe").arg(*pid)).symLinkTarget();
    // The process that connected is gone (a tool that forks and lets its parent exit, as xclip
    // does): the owner cannot be named, and a record without a name would stand in for the
    // application in front.
    if (app.executablePath.isEmpty()) return {};
    if (const DesktopEntry* entry = app.executablePath.isEmpty() ? nullptr
                                                                 : DesktopEntryIndex::shared().byExecutable(app.executablePath)) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
        app.bundlePath = entry->path;
        app.iconPNG = iconPNGForEntry(*entry);
    } else {
        // A program without a desktop entry goes by the name of its executable.
        app.bundleIdentifier = QFileInfo(app.executablePath).fileName();
        app.localizedName = app.bundleIdentifier;
    }
    return app;
}

QString RunningApplication::logDescription() const {
    return QString("%1 (%2, pid %3)").arg(bundleIdentifier, localizedName).arg(processIdentifier);
}

} // namespace desktop
