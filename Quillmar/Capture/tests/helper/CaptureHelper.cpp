// A second program for the capture tests, one line of output per event:
//   copy --class C TYPE=TEXT...  a window of WM_CLASS C that owns the clipboard with those MIME
//                                targets ("ready 0x..." once the window is shown and owns it)
//   store PATH                   the monitor and the store at PATH, as the program runs them:
//                                "monitoring", then "captured <new> <updated>" per saved capture
#include "Platform/Desktop/Workspace.h"
#include "Quillmar/Capture/PasteboardMonitor.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int copy(QApplication& app, const QStringList& args) {
    QString wmClass = "QmCaptureHelper";
    auto* mime = new QMimeData;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--class" && i + 1 < args.size()) {
            wmClass = args[++i];
            continue;
        }
        const qsizetype eq = args[i].indexOf('=');
        if (eq > 0) mime->setData(args[i].left(eq), args[i].mid(eq + 1).toUtf8());
    }
    QWidget window;
    window.setWindowTitle("copier");
    window.resize(200, 60);
    auto* c = app.nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto wid = xcb_window_t(window.winId());
    const QByteArray cls = wmClass.toUtf8() + '\0' + wmClass.toUtf8() + '\0';
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, wid, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(cls.size()),
                        cls.constData());
    xcb_flush(c);
    window.show();
    window.activateWindow();
    // Copy a moment after the window became active, as a user would.
    QTimer::singleShot(300, [mime, wid] {
        QGuiApplication::clipboard()->setMimeData(mime);
        say(QString("ready 0x%1").arg(wid, 0, 16));
    });
    return app.exec();
}

int runStore(QApplication& app, const QString& path) {
    PersistenceController pc(path);
    PasteboardMonitor::Environment env;
    env.persistence = &pc;
    PasteboardMonitor monitor(env);
    QObject::connect(&monitor, &PasteboardMonitor::captureFinished, [](const CaptureSave::Outcome& o) {
        if (o.saved) say(QString("captured %1 %2").arg(o.created.size()).arg(o.updated.size()));
        else say("failed " + (o.error ? o.error->message : QString()));
    });
    desktop::Workspace::shared();
    pc.loadPersistentStores([&](std::optional<store::Error> error) {
        if (error && !pc.isLoaded()) {
            say("cannot open " + error->message);
            app.exit(1);
            return;
        }
        monitor.start();
        say("monitoring");
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == "copy") return copy(app, args.mid(1));
    if (args.value(0) == "store" && args.size() > 1) return runStore(app, args[1]);
    say("usage: copy --class C TYPE=TEXT... | store PATH");
    return 2;
}
